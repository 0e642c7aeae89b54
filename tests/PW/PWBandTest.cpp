// Real-space values of a band's pseudo wavefunction: the grid of the inverse
// FFT against the plane-wave sum written out at the same points.

#include "PW/PWBand.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

#include "PW/PWKpoint.h"
#include "support/stubReader.h"

namespace {

// Two pi, which makes the reciprocal lattice 2 pi (A^-1)^T, whose columns b_j meet the lattice
// columns a_i as a_i . b_j = 2 pi delta_ij.
constexpr double twoPi = 6.283185307179586;

// Serves the coefficients of one band of one spin.
class CoefficientReader : public StubReader {
 public:
  // Handed out whole on every call, whatever band, spin or count is asked for; the constructor
  // sizes it to the number of plane waves.
  Eigen::VectorXcd values;
  void read(std::size_t, std::size_t, std::size_t, Eigen::VectorXcd* coefficients) { *coefficients = values; }
};

// A k-point of an oblique cell whose plane waves are every frequency of the FFT grid
// strictly inside its Nyquist limits, with random coefficients on one band.
struct RandomBand {
  // Its columns are the lattice vectors: the test turns fractional points into Cartesian ones as
  // lattice * point.
  Eigen::Matrix3d lattice;
  Eigen::Vector3i grid;
  PWKpoint kpoint;
  CoefficientReader reader;

  RandomBand(const Eigen::Vector3d& k, const Eigen::Vector3i& fftGrid) : grid(fftGrid), kpoint(k, 1.0, 0) {
    lattice << 0.0, 2.1, 2.0, 2.2, 0.0, 1.9, 2.0, 2.3, 0.1;
    const Eigen::Matrix3d recLattice = twoPi * lattice.inverse().transpose();
    std::vector<std::size_t> positions;
    // Each index runs over -(n-1)/2..(n-1)/2 by integer division: n = 5 gives -2..2, all five
    // frequencies, while n = 6 also gives -2..2 and leaves out frequency 3, which the grid cannot
    // tell from -3; grid {6, 5, 8} thus holds 5 * 5 * 7 = 175 plane waves.
    for (int m3 = -(grid(2) - 1) / 2; m3 <= (grid(2) - 1) / 2; ++m3)
      for (int m2 = -(grid(1) - 1) / 2; m2 <= (grid(1) - 1) / 2; ++m2)
        for (int m1 = -(grid(0) - 1) / 2; m1 <= (grid(0) - 1) / 2; ++m1) {
          const Eigen::Vector3d g(m1, m2, m3);
          // Negative indices wrap to m + n and the first index runs fastest: (m1, m2, m3) = (-1,
          // 1, 0) on {6, 5, 8} lands at 5 + 6 * 1 = 11.
          const std::size_t position = static_cast<std::size_t>((m1 + grid(0)) % grid(0)) +
                                       grid(0) * (static_cast<std::size_t>((m2 + grid(1)) % grid(1)) +
                                                  grid(1) * static_cast<std::size_t>((m3 + grid(2)) % grid(2)));
          kpoint.addGvectorToGrids(g, g + k, recLattice, position);
          positions.push_back(position);
        }
    kpoint.finalizeGrids();
    const int count = static_cast<int>(positions.size());
    // One band over all the plane waves, with normalisation constant 1 / sqrt(V) for the cell
    // volume V = |det lattice|.
    kpoint.setupBands(1, count, 1, 1.0 / std::sqrt(std::abs(lattice.determinant())));
    kpoint.setNumberOfSpins(1);
    // A fixed seed gives the same coefficients, and so the same failing values, on every run.
    std::mt19937 generator(7);
    std::normal_distribution<double> normal;
    reader.values.resize(count);
    for (auto& value : reader.values) value = {normal(generator), normal(generator)};
    kpoint.getBands()[0].setReadingParameters(0, 0, static_cast<readingFuncPtr>(&CoefficientReader::read), &reader);
    // Runs the hook installed just above, which fills the band from reader.values.
    kpoint.loadCoefficientsToMemory();
  }
  PWBand& band() { return kpoint.getBands()[0]; }
};

struct TransformCase {
  const char* name;
  Eigen::Vector3d k;
  Eigen::Vector3i grid;
  Eigen::Vector3i transformSize;
};

class FFTGridValues : public ::testing::TestWithParam<TransformCase> {};

TEST_P(FFTGridValues, EqualTheDirectPlaneWaveSumAtEveryGridPointOfTheTransform) {
  const TransformCase& c = GetParam();
  RandomBand data(c.k, c.grid);
  data.band().FFTpseudoWavefunctionToRealspace(c.grid, c.transformSize, 0);
  const ma3cd& grid = data.band().getRealspacePseudoWavefunction(0);
  // The grid is stored third index first: its first dimension is the third transform size and its
  // last the first.
  ASSERT_EQ(grid.shape()[0], static_cast<std::size_t>(c.transformSize(2)));
  ASSERT_EQ(grid.shape()[2], static_cast<std::size_t>(c.transformSize(0)));

  // every grid point, and the same points one lattice vector away (periodic reading)
  Eigen::MatrixXd points(3, 2 * c.transformSize.prod());
  Eigen::Index column = 0;
  // The second pass moves each point by -1 along the first and +1 along the third lattice vector;
  // both readings are compared at the same Cartesian point, so the grid must be read periodically
  // and still match the direct sum, Bloch phase included.
  for (int shift = 0; shift < 2; ++shift)
    for (int i3 = 0; i3 < c.transformSize(2); ++i3)
      for (int i2 = 0; i2 < c.transformSize(1); ++i2)
        for (int i1 = 0; i1 < c.transformSize(0); ++i1)
          points.col(column++) << double(i1) / c.transformSize(0) - shift, double(i2) / c.transformSize(1),
              double(i3) / c.transformSize(2) + shift;
  const Eigen::VectorXcd fromGrid = data.band().realspaceWavefunctionValueAtPointsFFTFrac(points, 0);
  double largest = 0.0;
  for (Eigen::Index p = 0; p < points.cols(); ++p) {
    const std::complex<double> direct = data.band().realspaceWavefunctionValueAt(data.lattice * points.col(p), 0);
    largest = std::max(largest, std::abs(direct));
    EXPECT_NEAR(std::abs(fromGrid(p) - direct), 0.0, 1e-11) << "point " << points.col(p).transpose();
  }
  // Guards against a pass where both values are zero everywhere and every comparison holds
  // trivially.
  EXPECT_GT(largest, 0.1);
  data.band().freeRealSpacePseudoWavefunction(0);
  EXPECT_EQ(data.band().getRealspacePseudoWavefunction(0).num_elements(), 0u);
}

// The enlarged cases ask for transform sizes above the program's grid, odd ones among them (11, 9,
// 15), so the values are read from a mesh finer than the one the plane-wave positions were
// computed for.
INSTANTIATE_TEST_SUITE_P(
    Grids, FFTGridValues,
    ::testing::Values(TransformCase{"GammaOnTheProgramsGrid", Eigen::Vector3d::Zero(), {6, 5, 8}, {6, 5, 8}},
                      TransformCase{"BlochPhaseOnTheProgramsGrid", {0.25, -0.125, 0.5}, {6, 5, 8}, {6, 5, 8}},
                      TransformCase{"EnlargedInEveryDirection", {0.25, -0.125, 0.5}, {6, 5, 8}, {12, 11, 9}},
                      TransformCase{"EnlargedInOneDirectionOnly", {0.1, 0.2, 0.3}, {4, 7, 5}, {4, 7, 15}}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

// Equal data pointers show that the second transform with unchanged sizes kept the storage of the
// first.
TEST(PWBand, ASecondTransformWithTheSameSizesReusesTheGrid) {
  RandomBand data(Eigen::Vector3d(0.5, 0, 0), Eigen::Vector3i(4, 4, 4));
  data.band().FFTpseudoWavefunctionToRealspace(data.grid, Eigen::Vector3i(8, 8, 8), 0);
  const std::complex<double>* first = data.band().getRealspacePseudoWavefunction(0).data();
  data.band().FFTpseudoWavefunctionToRealspace(data.grid, Eigen::Vector3i(8, 8, 8), 0);
  EXPECT_EQ(data.band().getRealspacePseudoWavefunction(0).data(), first);
}

// No transform has run, so the band holds no real-space grid to read from.
TEST(PWBand, ReadingAnEmptyGridIsAnError) {
  RandomBand data(Eigen::Vector3d::Zero(), Eigen::Vector3i(3, 3, 3));
  try {
    data.band().realspaceWavefunctionValueAtPointsFFTFrac(Eigen::MatrixXd::Zero(3, 1), 0);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "FFT data for visualization is empty");
  }
}

// Transform sizes may not fall below the program's grid in any direction; here only the second one
// does.
TEST(PWBand, ATransformGridCoarserThanTheProgramsGridIsRejected) {
  RandomBand data(Eigen::Vector3d::Zero(), Eigen::Vector3i(6, 6, 6));
  EXPECT_THROW(data.band().FFTpseudoWavefunctionToRealspace(data.grid, Eigen::Vector3i(6, 5, 6), 0), std::logic_error);
}

// A band with no plane waves sums nothing, so any point gives exactly zero.
TEST(PWBand, APlaneWaveSumWithoutPlaneWavesIsZero) {
  PWKpoint kpoint(Eigen::Vector3d::Zero(), 1.0, 0);
  kpoint.finalizeGrids();
  kpoint.setupBands(1, 0, 1, 1.0);
  EXPECT_EQ(kpoint.getBands()[0].realspaceWavefunctionValueAt(Eigen::Vector3d(1, 2, 3), 0), std::complex<double>(0.0));
}

}  // namespace
