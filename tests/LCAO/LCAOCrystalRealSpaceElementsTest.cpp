// The k-point Fourier sum back to real space against matrices built from known
// real-space matrices on a full k-grid.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

#include "LCAO/bondTestSupport.h"

namespace {

using bondtest::BondCrystal;

//! real-space matrices x(T) for T = (t, 0, 0), t = -2 ... 2 (N = 3), arbitrary and non-symmetric
std::map<int, Eigen::MatrixXd> realSpaceMatrices() {
  // The fixed seed gives the same matrices on every run, so a failing element can be reproduced.
  std::mt19937 generator(7);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::map<int, Eigen::MatrixXd> x;
  for (int t = -2; t <= 2; ++t) {
    Eigen::MatrixXd m(3, 3);
    // The single linear index fills all 9 entries, column by column. No symmetry is imposed, so a
    // transposed or mirrored result shows up as a mismatch.
    for (int i = 0; i < 9; ++i) m(i) = entry(generator);
    x[t] = m;
  }
  return x;
}

//! a crystal on a full n x 2 x 1 grid whose overlap matrices are X(k) = sum_T exp(-2 pi i k.T) x(T)
void fillFromRealSpace(BondCrystal& crystal, int n, const std::map<int, Eigen::MatrixXd>& x) {
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 2; ++j) {
      // Only the first fractional component carries a phase, because every T here lies along x.
      // The weights 1/(2n) of the 2n k-points add up to 1.
      const Eigen::Vector3d frac(double(i) / n, 0.5 * j, 0.0);
      bondtest::BondKpointPtr kpoint = crystal.addKpoint(frac, 1.0 / (2 * n));
      Eigen::MatrixXcd matrix = Eigen::MatrixXcd::Zero(3, 3);
      // Each translation t adds exp(-2 pi i k_x t) x(t). With n = 7 the phases of t and t + 7
      // coincide, so the grid can only tell apart translations that are less than 7 apart.
      for (const auto& entry : x) matrix += std::polar(1.0, -bondtest::twoPi * frac(0) * entry.first) * entry.second;
      kpoint->setOverlapMatrix(matrix);
      // The density is X(k)^H, which is the Bloch sum of the transposed x(T) with the opposite
      // phase.
      kpoint->setDensity(matrix.adjoint());
    }
  }
}

// On the 7-point grid the inverse sum of the difference t - t' vanishes unless it is a multiple of
// 7. With |t| <= 2 the differences run from -4 to 4, so only t' = t survives.
TEST(FourierSum, RecoversTheRealSpaceMatricesOfAFullGrid) {
  const auto x = realSpaceMatrices();
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 1);
  fillFromRealSpace(crystal, 7, x);
  for (const auto& entry : x) {
    const Eigen::Vector3d T(entry.first, 0.0, 0.0);
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        const std::complex<double> element =
            crystal.fourierTransformNumberToRealspace(LCAOCrystal::overlapMatrixGetter(), T, 0, a, b, 1.0);
        EXPECT_NEAR(element.real(), entry.second(a, b), 1e-12) << "T " << entry.first << " (" << a << "," << b << ")";
        // The imaginary part is compared exactly, not within a tolerance.
        EXPECT_EQ(element.imag(), 0.0);
      }
    }
  }
  // beyond the range of x (and within the grid's period) there is nothing
  const std::complex<double> far = crystal.fourierTransformNumberToRealspace(
      LCAOCrystal::overlapMatrixGetter(), Eigen::Vector3d(3.0, 0.0, 0.0), 0, 0, 1, 1.0);
  EXPECT_NEAR(far.real(), 0.0, 1e-12);
}

TEST(FourierSum, ExchangedIndicesOfAHermitianMatrixEqualTheOppositeTranslation) {
  const auto x = realSpaceMatrices();
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 1);
  fillFromRealSpace(crystal, 5, x);
  // This getter ignores the spin index and returns the density matrix instead of the overlap.
  const LCAOCrystal::kpointMatrixGetter hermitian = [](const LCAOKpoint& k, int) -> const Eigen::MatrixXcd& {
    return k.getDensityMatrix();
  };
  // make the density matrices Hermitian: X + X^H
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    auto& own = static_cast<bondtest::BondKpoint&>(*kpoint);
    // X + X^H is Hermitian at each k, so its real-space element (a, b) at T is the complex
    // conjugate of element (b, a) at -T. Their real parts therefore agree.
    const Eigen::MatrixXcd sum = own.getOverlapMatrix() + own.getOverlapMatrix().adjoint();
    own.setDensity(sum);
  }
  const Eigen::Vector3d T(1.0, 0.0, 0.0);
  const double ab = crystal.fourierTransformNumberToRealspace(hermitian, T, 0, 0, 2, 1.0).real();
  const double baOpposite = crystal.fourierTransformNumberToRealspace(hermitian, -T, 0, 2, 0, 1.0).real();
  // Only the product of the factor and T enters the phase, so factor -1 at -T must equal factor 1
  // at T.
  const double abNegativeFactor = crystal.fourierTransformNumberToRealspace(hermitian, -T, 0, 0, 2, -1.0).real();
  EXPECT_NEAR(ab, baOpposite, 1e-12);
  EXPECT_NEAR(ab, abNegativeFactor, 1e-12);
}

TEST(FourierSum, BatchedElementsEqualSingleElementsInRequestOrder) {
  const auto x = realSpaceMatrices();
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 1);
  fillFromRealSpace(crystal, 6, x);
  std::vector<LCAOCrystal::realSpaceElementRequest> requests;
  for (int t = -2; t <= 2; ++t)
    for (int a = 0; a < 3; ++a) requests.push_back({Eigen::Vector3d(t, 0.0, 0.0), a, 2 - a});
  // A duplicate of the first request makes 16. The batch must answer each request on its own, in
  // order, without merging repeats.
  requests.push_back(requests.front());
  const auto batched = crystal.fourierTransformNumbersToRealspace(LCAOCrystal::densityMatrixGetter(), requests, 0, 1.0);
  ASSERT_EQ(batched.size(), requests.size());
  for (size_t r = 0; r < requests.size(); ++r) {
    const auto single = crystal.fourierTransformNumberToRealspace(
        LCAOCrystal::densityMatrixGetter(), requests[r].translation, 0, requests[r].row, requests[r].column, 1.0);
    EXPECT_NEAR(batched[r].real(), single.real(), 1e-14);
  }
}

// Without k-points the result is an exact zero, not the outcome of dividing by a count of zero.
TEST(FourierSum, NoKpointsGiveZero) {
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 1);
  const auto element =
      crystal.fourierTransformNumberToRealspace(LCAOCrystal::overlapMatrixGetter(), Eigen::Vector3d::Zero(), 0, 0, 0, 1.0);
  EXPECT_EQ(element, std::complex<double>(0.0, 0.0));
}

TEST(FourierSum, MissingMatricesAndIndicesOutsideThemAreRefusedWithAnError) {
  const auto x = realSpaceMatrices();
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 1);
  // The 3-point grid mixes up translations, but this test only checks the errors.
  fillFromRealSpace(crystal, 3, x);
  // no Hamilton matrices are held
  EXPECT_THROW(crystal.fourierTransformNumberToRealspace(LCAOCrystal::fockianMatrixGetter(), Eigen::Vector3d::Zero(),
                                                          0, 0, 0, 1.0),
               std::runtime_error);
  // Index 3 is one past the last row or column of the 3 x 3 matrices.
  EXPECT_THROW(crystal.fourierTransformNumberToRealspace(LCAOCrystal::overlapMatrixGetter(), Eigen::Vector3d::Zero(),
                                                          0, 0, 3, 1.0),
               std::runtime_error);
  // Negative indices are refused as well.
  EXPECT_THROW(crystal.fourierTransformNumberToRealspace(LCAOCrystal::overlapMatrixGetter(), Eigen::Vector3d::Zero(),
                                                          0, -1, 0, 1.0),
               std::runtime_error);
}

}  // namespace
