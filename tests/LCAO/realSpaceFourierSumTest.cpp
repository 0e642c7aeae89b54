// The Fourier sum back to real space, checked against real-space matrices chosen
// first: k-point matrices built from them by the Bloch sum must give them back.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <omp.h>

#include <complex>
#include <random>
#include <tuple>
#include <vector>

#include "LCAO/realSpaceFourierSum.h"
#include "common/constants.h"
#include "hamiltonTestSupport.h"

namespace {

constexpr double sumTolerance = 1e-10;

using hamiltontest::blochSum;
using hamiltontest::chosenRealSpaceMatrices;

//! a Gamma-centred grid of n1 x n2 x n3 k-points with equal weights; with half set, only one
//! of every pair k, -k (modulo the grid) is kept, with the pair's weight
struct Grid {
  std::vector<Eigen::Vector3d> kpoints;
  std::vector<double> weights;
};
Grid gammaCentredGrid(int n1, int n2, int n3, bool half) {
  Grid grid;
  std::vector<Eigen::Vector3i> taken;
  const double weight = 1.0 / (n1 * n2 * n3);
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j)
      for (int k = 0; k < n3; ++k) {
        const Eigen::Vector3i index(i, j, k);
        const Eigen::Vector3i partner((n1 - i) % n1, (n2 - j) % n2, (n3 - k) % n3);
        if (half) {
          bool seen = false;
          for (std::size_t p = 0; p < taken.size(); ++p)
            if (taken[p] == partner) {
              grid.weights[p] += weight;
              seen = true;
            }
          if (seen) continue;
        }
        taken.push_back(index);
        // Coordinates in (-1/2, 1/2], as the DFT programs give them.
        Eigen::Vector3d frac(double(i) / n1, double(j) / n2, double(k) / n3);
        for (int c = 0; c < 3; ++c)
          if (frac(c) > 0.5) frac(c) -= 1.0;
        grid.kpoints.push_back(frac);
        grid.weights.push_back(weight);
      }
  return grid;
}

TEST(TranslationCube, RunsFromMinusToPlusLayersWithTheLastComponentFastest) {
  EXPECT_TRUE(translationCube(-1).empty());
  ASSERT_EQ(translationCube(0).size(), 1u);
  EXPECT_EQ(translationCube(0)[0], Eigen::Vector3d::Zero());
  const std::vector<Eigen::Vector3d> cube = translationCube(1);
  ASSERT_EQ(cube.size(), 27u);
  EXPECT_EQ(cube[0], Eigen::Vector3d(-1, -1, -1));
  EXPECT_EQ(cube[1], Eigen::Vector3d(-1, -1, 0));
  EXPECT_EQ(cube[2], Eigen::Vector3d(-1, -1, 1));
  EXPECT_EQ(cube[3], Eigen::Vector3d(-1, 0, -1));
  EXPECT_EQ(cube[13], Eigen::Vector3d::Zero());
  EXPECT_EQ(cube[26], Eigen::Vector3d(1, 1, 1));
  EXPECT_EQ(translationCube(2).size(), 125u);
}

struct GridCase {
  const char* name;
  bool half;
};

class FourierSumOnGammaCentredGrid : public ::testing::TestWithParam<GridCase> {};

// On a 3 x 3 x 3 grid the cube of one layer is one whole period, so the sum inverts
// the Bloch sum exactly; a half grid with pair weights must do the same.
TEST_P(FourierSumOnGammaCentredGrid, RecoversTheRealSpaceMatricesAndTheirBlochSums) {
  const Eigen::Index n = 5;
  const auto realSpace = chosenRealSpaceMatrices(1, n, 11);
  const Grid grid = gammaCentredGrid(3, 3, 3, GetParam().half);
  EXPECT_EQ(grid.kpoints.size(), GetParam().half ? 14u : 27u);
  std::vector<Eigen::MatrixXcd> hamiltonians;
  for (const Eigen::Vector3d& k : grid.kpoints) hamiltonians.push_back(blochSum(realSpace, k));
  std::vector<const Eigen::MatrixXcd*> pointers;
  for (const Eigen::MatrixXcd& h : hamiltonians) pointers.push_back(&h);

  const std::vector<Eigen::Vector3d> cube = translationCube(1);
  const std::vector<Eigen::MatrixXcd> sums =
      timeReversalSymmetricFourierSum(pointers, grid.kpoints, grid.weights, cube);
  ASSERT_EQ(sums.size(), cube.size());
  for (std::size_t t = 0; t < cube.size(); ++t) {
    const auto key = std::make_tuple(int(cube[t](0)), int(cube[t](1)), int(cube[t](2)));
    EXPECT_LT((sums[t] - realSpace.at(key).cast<std::complex<double>>()).cwiseAbs().maxCoeff(), sumTolerance)
        << cube[t].transpose();
  }
  // The Bloch sum of the result is every H(k) of the grid again.
  const Grid whole = gammaCentredGrid(3, 3, 3, false);
  for (const Eigen::Vector3d& k : whole.kpoints) {
    Eigen::MatrixXcd back = Eigen::MatrixXcd::Zero(n, n);
    for (std::size_t t = 0; t < cube.size(); ++t)
      back += std::polar(1.0, -twoPi * k.dot(cube[t])) * sums[t];
    EXPECT_LT((back - blochSum(realSpace, k)).cwiseAbs().maxCoeff(), sumTolerance) << k.transpose();
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, FourierSumOnGammaCentredGrid,
                         ::testing::Values(GridCase{"whole", false}, GridCase{"halfByTimeReversal", true}),
                         [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST(TimeReversalFourierSum, FindsThePartnerOfEveryKpointOfAWholeGridButOnlyTheInvariantOnesOfAHalfGrid) {
  for (const bool present : timeReversalPartnersPresent(gammaCentredGrid(3, 3, 3, false).kpoints)) EXPECT_TRUE(present);
  const std::vector<bool> half = timeReversalPartnersPresent(gammaCentredGrid(3, 3, 3, true).kpoints);
  ASSERT_EQ(half.size(), 14u);
  EXPECT_TRUE(half[0]);
  for (std::size_t k = 1; k < half.size(); ++k) EXPECT_FALSE(half[k]) << k;
  // k and -k differ by a reciprocal lattice vector at the zone boundary.
  const std::vector<bool> boundary =
      timeReversalPartnersPresent({Eigen::Vector3d(0.5, 0.0, -0.5), Eigen::Vector3d(0.25, 0.5, 0.0),
                                   Eigen::Vector3d(-0.25, 0.5 + 1e-9, 1.0)});
  EXPECT_EQ(boundary, std::vector<bool>({true, true, true}));
}

// A half grid whose matrix at the invariant point Gamma is not real (as projected DFT bands
// leave it, to the accuracy of the DFT program): every listed H(k) must still come back.
TEST(TimeReversalFourierSum, KeepsTheImaginaryPartOfSelfPartneredKpointsSoEveryListedMatrixComesBack) {
  const Eigen::Index n = 4;
  const auto realSpace = chosenRealSpaceMatrices(1, n, 17);
  const Grid grid = gammaCentredGrid(3, 3, 3, true);
  std::vector<Eigen::MatrixXcd> hamiltonians;
  for (const Eigen::Vector3d& k : grid.kpoints) hamiltonians.push_back(blochSum(realSpace, k));
  Eigen::MatrixXcd noise = Eigen::MatrixXcd::Zero(n, n);
  noise(0, 1) = std::complex<double>(0.0, 3e-5);
  noise(1, 0) = std::conj(noise(0, 1));
  hamiltonians[0] += noise;
  std::vector<const Eigen::MatrixXcd*> pointers;
  for (const Eigen::MatrixXcd& h : hamiltonians) pointers.push_back(&h);
  const std::vector<Eigen::Vector3d> cube = translationCube(1);
  const std::vector<Eigen::MatrixXcd> sums =
      timeReversalSymmetricFourierSum(pointers, grid.kpoints, grid.weights, cube);
  for (std::size_t k = 0; k < grid.kpoints.size(); ++k) {
    Eigen::MatrixXcd back = Eigen::MatrixXcd::Zero(n, n);
    for (std::size_t t = 0; t < cube.size(); ++t)
      back += std::polar(1.0, -twoPi * grid.kpoints[k].dot(cube[t])) * sums[t];
    EXPECT_LT((back - hamiltonians[k]).cwiseAbs().maxCoeff(), sumTolerance) << k;
  }
  // Only Gamma's own imaginary part remains, with Gamma's weight.
  for (const Eigen::MatrixXcd& x : sums)
    EXPECT_LT((x.imag() - noise.imag() / 27.0).cwiseAbs().maxCoeff(), sumTolerance);
}

TEST(TimeReversalFourierSum, WithoutKpointsOrTranslationsGivesZerosOrNothing) {
  EXPECT_TRUE(timeReversalSymmetricFourierSum({}, {}, {}, {}).empty());
  const std::vector<Eigen::MatrixXcd> none = timeReversalSymmetricFourierSum({}, {}, {}, translationCube(0));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].size(), 0);
}

// The columns are summed in several blocks, shared out among the threads.
TEST(TimeReversalFourierSum, GivesTheSameBitsWithOneAndEightThreads) {
  const Eigen::Index n = 40;
  const Grid grid = gammaCentredGrid(4, 4, 4, true);
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::vector<Eigen::MatrixXcd> matrices(grid.kpoints.size(), Eigen::MatrixXcd(n, n));
  for (Eigen::MatrixXcd& m : matrices)
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = 0; i < n; ++i) m(i, j) = std::complex<double>(entry(generator), entry(generator));
  std::vector<const Eigen::MatrixXcd*> pointers;
  for (const Eigen::MatrixXcd& m : matrices) pointers.push_back(&m);

  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto one = timeReversalSymmetricFourierSum(pointers, grid.kpoints, grid.weights, translationCube(1));
  omp_set_num_threads(8);
  const auto eight = timeReversalSymmetricFourierSum(pointers, grid.kpoints, grid.weights, translationCube(1));
  omp_set_num_threads(threads);
  ASSERT_EQ(one.size(), eight.size());
  for (std::size_t t = 0; t < one.size(); ++t) EXPECT_TRUE(one[t] == eight[t]) << t;
}

}  // namespace
