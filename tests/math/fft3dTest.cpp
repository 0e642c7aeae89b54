/*
 * Checks inverseFFT3D against a brute-force inverse DFT on random data for several grid shapes,
 * then checks a single-frequency plane wave and the rejection of a zero-length direction. Every
 * grid is stored with the first index fastest, so point (r1, r2, r3) lies at r1 + n0 (r2 + n1 r3).
 * A match with directInverseDFT shows that the transform uses a positive exponent and divides by
 * nothing.
 */
#include "math/fft3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double twoPi = 6.283185307179586;

//! the inverse DFT written out as its defining triple sum, first index fastest
std::vector<std::complex<double>> directInverseDFT(const std::vector<std::complex<double>>& c, const Eigen::Vector3i& n) {
  std::vector<std::complex<double>> f(c.size());
  for (int r3 = 0; r3 < n(2); ++r3)
    for (int r2 = 0; r2 < n(1); ++r2)
      for (int r1 = 0; r1 < n(0); ++r1) {
        std::complex<double> sum = 0.0;
        for (int m3 = 0; m3 < n(2); ++m3)
          for (int m2 = 0; m2 < n(1); ++m2)
            for (int m1 = 0; m1 < n(0); ++m1) {
              // The casts stop integer division. For example, m1 = 1, r1 = 2 and n0 = 4 add 0.5,
              // which is half a turn.
              const double phase = twoPi * (double(m1 * r1) / n(0) + double(m2 * r2) / n(1) + double(m3 * r3) / n(2));
              sum += c[m1 + n(0) * (m2 + n(1) * m3)] * std::polar(1.0, phase);
            }
        f[r1 + n(0) * (r2 + n(1) * r3)] = sum;
      }
  return f;
}

class InverseFFT3DSizes : public ::testing::TestWithParam<Eigen::Vector3i> {};

TEST_P(InverseFFT3DSizes, EqualsTheDefiningSumWithPositiveExponentAndNoNormalisation) {
  const Eigen::Vector3i n = GetParam();
  // The fixed seed gives the same data on every run, so a failing index can be reproduced.
  std::mt19937 generator(42);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<std::complex<double>> data(static_cast<std::size_t>(n.prod()));
  for (auto& value : data) value = {uniform(generator), uniform(generator)};
  // The reference is computed before the call, because inverseFFT3D overwrites data in place.
  const std::vector<std::complex<double>> expected = directInverseDFT(data, n);
  inverseFFT3D(data.data(), n);
  for (std::size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(std::abs(data[i] - expected[i]), 0.0, 1e-11) << i;
}

// Mixed radices, a prime length (generic butterfly), a degenerate direction and a cube.
INSTANTIATE_TEST_SUITE_P(Grids, InverseFFT3DSizes,
                         ::testing::Values(Eigen::Vector3i(4, 3, 5), Eigen::Vector3i(7, 2, 6), Eigen::Vector3i(1, 6, 1),
                                           Eigen::Vector3i(8, 8, 8), Eigen::Vector3i(9, 10, 1)),
                         [](const ::testing::TestParamInfo<Eigen::Vector3i>& info) {
                           // Each grid names its test case, for example "4x3x5".
                           return std::to_string(info.param(0)) + "x" + std::to_string(info.param(1)) + "x" +
                                  std::to_string(info.param(2));
                         });

TEST(InverseFFT3D, OneFrequencyGivesItsPlaneWaveWithTheFirstDirectionFastest) {
  const Eigen::Vector3i n(6, 4, 5);
  std::vector<std::complex<double>> data(static_cast<std::size_t>(n.prod()), 0.0);
  // frequency (1, -1, 2): grid position (1, 3, 2)
  data[1 + 6 * (3 + 4 * 2)] = 1.0;
  inverseFFT3D(data.data(), n);
  for (int r3 = 0; r3 < 5; ++r3)
    for (int r2 = 0; r2 < 4; ++r2)
      for (int r1 = 0; r1 < 6; ++r1) {
        // The term -r2/4 differs from 3 r2/4 by whole turns, so the value stored at index 3 of n1
        // = 4 reads as frequency -1.
        const std::complex<double> expected = std::polar(1.0, twoPi * (r1 / 6.0 - r2 / 4.0 + 2.0 * r3 / 5.0));
        EXPECT_NEAR(std::abs(data[r1 + 6 * (r2 + 4 * r3)] - expected), 0.0, 1e-13);
      }
}

TEST(InverseFFT3D, RejectsAnEmptyDirection) {
  std::complex<double> value = 1.0;
  // One value is passed with the shape 1 x 0 x 1, and the empty second direction must throw.
  EXPECT_THROW(inverseFFT3D(&value, Eigen::Vector3i(1, 0, 1)), std::invalid_argument);
}

}  // namespace
