// The LCAO k-point as a type: construction from a plane-wave k-point, copies,
// the matrix-element functions of the analyses, the band cut and the density
// matrix against hand-computed values.

#include <gtest/gtest.h>

#include <complex>
#include <vector>

#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

constexpr double tolerance = 1e-12;
typedef std::complex<double> cd;

}  // namespace

// A crystal built with 1 spin and 7 bands hands its band count to each k-point it adds, while the
// coordinates and weight come from the values passed to addKpoint. The default-constructed
// LCAOKpoint has no crystal, 0 bands and index -1.
TEST(LCAOKpoint, TakesBandCountFromCrystalAndCoordinatesAndWeightFromPlaneWaveKpoint) {
  SyntheticCrystal crystal(1, 7);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.25, -0.5, 0.125), 0.375);
  EXPECT_EQ(kpoint->getNumberOfBands(), 7u);
  EXPECT_EQ(kpoint->getCoordinatesFrac(), Eigen::Vector3d(0.25, -0.5, 0.125));
  EXPECT_EQ(kpoint->getWeight(), 0.375);
  EXPECT_EQ(kpoint->getIndex(), 0);
  EXPECT_EQ(kpoint->getLCAOCrystal(), &crystal);
  // The stored reciprocal coordinates are still zero after construction, because they are only
  // filled in once getCoordinatesRec is called, as the next test checks.
  EXPECT_TRUE(kpoint->storedCoordinatesRec().isZero(0.0));
  EXPECT_EQ(kpoint->getSpilling().size(), 0);

  const LCAOKpoint empty;
  EXPECT_EQ(empty.getLCAOCrystal(), nullptr);
  EXPECT_EQ(empty.getNumberOfBands(), 0u);
  EXPECT_EQ(empty.getIndex(), -1);
}

TEST(LCAOKpoint, ReciprocalCoordinatesAreTheReciprocalLatticeTimesTheFractionalOnes) {
  SyntheticCrystal crystal(1, 1);
  const Eigen::Vector3d frac(0.25, -0.5, 0.125);
  const ProbedKpointPtr kpoint = crystal.addKpoint(frac, 1.0);
  // rec is read from skewedCell(), so the test expects the crystal's k-points to use that cell's
  // reciprocal lattice.
  const Eigen::Matrix3d rec = skewedCell()->getLatticeRec();
  EXPECT_TRUE(kpoint->getCoordinatesRec().isApprox(rec * frac, tolerance));
  // Checked after getCoordinatesRec, so the stored copy must now hold the same product as the
  // returned value.
  EXPECT_TRUE(kpoint->storedCoordinatesRec().isApprox(rec * frac, tolerance));

  // The Gamma point has all-zero fractional coordinates, so the product must be exactly zero and
  // the tolerance is 0.0.
  const ProbedKpointPtr gamma = crystal.addKpoint(Eigen::Vector3d::Zero(), 0.0);
  EXPECT_TRUE(gamma->getCoordinatesRec().isZero(0.0));
  EXPECT_TRUE(gamma->getCoordinatesRec().isZero(0.0));
}

TEST(LCAOKpoint, ElementFunctionsConjugateTheRowFunction) {
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(2);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  Eigen::MatrixXcd c(2, 1);
  c << cd(1, 2), cd(3, -1);
  kpoint->setAllCoefficients({c});
  Eigen::MatrixXcd s(2, 2);
  // S is Hermitian: S(0, 1) = 0.5 + 0.25i and S(1, 0) = 0.5 - 0.25i.
  s << cd(2, 0), cd(0.5, 0.25), cd(0.5, -0.25), cd(3, 0);
  kpoint->setOverlapMatrix(s);

  // C(1) conj(C(0)) = (3 - i)(1 - 2i) = 1 - 7i, worked by hand
  EXPECT_EQ(kpoint->getCoeffMatrixRealElementOnTheFly(0, 0, 0, 1), cd(1, -7));
  // Swapping the last two indices gives the conjugate of the element above: 1 + 7i.
  EXPECT_EQ(kpoint->getCoeffMatrixRealElementOnTheFly(0, 0, 1, 0), cd(1, 7));
  // Diagonal elements are |C(mu)|^2: |1 + 2i|^2 = 5 and |3 - i|^2 = 10.
  EXPECT_EQ(kpoint->getCoeffMatrixRealElementOnTheFly(0, 0, 0, 0), cd(5, 0));
  EXPECT_EQ(kpoint->getCoeffMatrixRealElementOnTheFly(0, 0, 1, 1), cd(10, 0));
  // diagonal: |C(mu)|^2 Re S(mu, mu); off-diagonal: Re((1 - 7i)(0.5 + 0.25i)) = 0.5 + 1.75
  EXPECT_DOUBLE_EQ(kpoint->getDosMatrixRealElementOnTheFly(0, 0, 0, 0), 10.0);
  EXPECT_DOUBLE_EQ(kpoint->getDosMatrixRealElementOnTheFly(0, 0, 1, 1), 30.0);
  EXPECT_DOUBLE_EQ(kpoint->getDosMatrixRealElementOnTheFly(0, 0, 0, 1), 2.25);
}

// The copy points to the same crystal and unit cell as the original. Overwriting the copy's
// overlap and coefficients must leave the original's values unchanged.
TEST(LCAOKpoint, CopyKeepsCrystalAndUnitCellButOwnsItsMatrices) {
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(1);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 0.5);
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(1, 1));
  kpoint->setAllCoefficients({Eigen::MatrixXcd::Constant(1, 1, cd(0.5, 0.5))});

  ProbedKpoint copy(*kpoint);
  copy.setOverlapMatrix(Eigen::MatrixXcd::Constant(1, 1, cd(7, 0)));
  copy.setCoefficientMatrix(Eigen::MatrixXcd::Zero(1, 1), 0);

  EXPECT_EQ(copy.getLCAOCrystal(), &crystal);
  EXPECT_EQ(copy.unitCell().get(), kpoint->unitCell().get());
  EXPECT_EQ(copy.getWeight(), 0.5);
  EXPECT_EQ(kpoint->getOverlapMatrix()(0, 0), cd(1, 0));
  EXPECT_EQ(kpoint->getCoefficientMatrix(0)(0, 0), cd(0.5, 0.5));
}

TEST(LCAOKpoint, LoweringTheBandCountKeepsTheLeadingBands) {
  SyntheticCrystal crystal(2, 4);
  crystal.addSimpleBasis(3);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  const Eigen::MatrixXcd t = randomComplex(3, 4, 1);
  const Eigen::VectorXd energies = Eigen::VectorXd::LinSpaced(4, -3.0, 2.0);
  const Eigen::VectorXd occupations = Eigen::VectorXd::LinSpaced(4, 1.0, 0.0);
  kpoint->setTransferMatrix({t, 2.0 * t});
  kpoint->setEigenvalues({energies, energies});
  kpoint->setOccupationNumbers({occupations, occupations});
  kpoint->setAllCoefficients({t, t});
  kpoint->setBandOverlaps({randomComplex(4, 4, 2), randomComplex(4, 4, 3)});

  // The band count is set on the crystal, not on the k-point. The checks below expect the cut to
  // reach the k-point's per-spin data, with 4 bands cut to 2.
  crystal.setNumberOfBands(2);

  EXPECT_EQ(crystal.getNumberOfBands(), 2u);
  EXPECT_EQ(kpoint->getNumberOfBands(), 2u);
  // Matrices with bands as columns keep their first two columns, per-band vectors keep their first
  // two entries, and band overlaps keep their top-left 2x2 block.
  EXPECT_EQ(kpoint->transferMatrices()[1], 2.0 * t.leftCols(2));
  EXPECT_EQ(kpoint->getCoefficientMatrix(0), t.leftCols(2));
  EXPECT_EQ(kpoint->getEigenvalues(1), energies.head(2));
  EXPECT_EQ(kpoint->getOccupationNumbers(0), occupations.head(2));
  EXPECT_EQ(kpoint->bandOverlaps()[1], randomComplex(4, 4, 3).topLeftCorner(2, 2));
}

namespace {

// One cut case. next is the energy of the first dropped band, atCut counts the kept bands that lie
// in next's degenerate level, and levels gives the level index of each band.
struct LevelCase {
  std::string what;
  std::vector<double> energies;  // eV, ascending
  double next;                   // the first band beyond the cut, eV
  size_t atCut;                  // bands of the level at the cut among energies
  std::vector<size_t> levels;    // the level of every band
};

// gtest calls this to print a failing parameter, so only the case's name is shown.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.what; }

class DegenerateLevels : public ::testing::TestWithParam<LevelCase> {};

}  // namespace

TEST_P(DegenerateLevels, JoinNeighboursCloserThanTheTolerance) {
  const LevelCase& c = GetParam();
  const Eigen::VectorXd energies = Eigen::Map<const Eigen::VectorXd>(c.energies.data(), c.energies.size());
  // With next = 0.5 + 4e-6 and energies ending in 0.5, the last kept band joins next's level, so
  // atCut is 1.
  EXPECT_EQ(bandsOfLevelAtCut(energies, c.next, LCAOKpoint::degenerateLevelTolerance), c.atCut);
  EXPECT_EQ(degenerateLevels(energies, LCAOKpoint::degenerateLevelTolerance), c.levels);
}

// The triplet case joins bands 8e-4 apart, and its outer span of 1.6e-3 is larger than the 1.5e-3
// gap that stays unjoined. So levels chain through neighbours and are not measured from a level's
// first band. Together the cases place degenerateLevelTolerance between 8e-4 and 1.5e-3.
INSTANTIATE_TEST_SUITE_P(
    Cuts, DegenerateLevels,
    ::testing::Values(LevelCase{"InAGap", {-3.0, -1.0, 0.5}, 0.7, 0, {0, 1, 2}},
                      LevelCase{"InsideAPair", {-3.0, -1.0, 0.5}, 0.5 + 4e-6, 1, {0, 1, 2}},
                      LevelCase{"InsideATriplet", {-3.0, 0.5 - 8e-4, 0.5}, 0.5 + 8e-4, 2, {0, 1, 1}},
                      LevelCase{"JustBeyondTheTolerance", {-3.0, -1.0, 0.5}, 0.5 + 1.5e-3, 0, {0, 1, 2}},
                      LevelCase{"ThroughEveryBand", {0.5, 0.5, 0.5}, 0.5, 3, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.what; });

// The cut remembers the first band it drops, so that a split level is found afterwards,
// and leaves the split level's kept bands out: zero columns, no part of the spillings.
TEST(LCAOKpoint, ACutInsideADegenerateLevelLeavesTheWholeLevelOut) {
  const ControlFileScope control("");
  SyntheticCrystal crystal(1, 4);
  crystal.addSimpleBasis(3);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  const Eigen::MatrixXcd c = randomComplex(3, 4, 5);
  // The last two energies differ by 2e-5, so they form one level. Cutting to 3 bands keeps only
  // one of them.
  kpoint->setEigenvalues({(Eigen::VectorXd(4) << -3.0, -1.0, 0.5, 0.5 + 2e-5).finished()});
  kpoint->setOccupationNumbers({(Eigen::VectorXd(4) << 1.0, 1.0, 0.0, 0.0).finished()});
  kpoint->setAllCoefficients({c});
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(3, 3));

  crystal.setNumberOfBands(3);
  // The returned list holds, for each spin, the number of kept bands of the split level: one band
  // here, for the single spin.
  ASSERT_EQ(kpoint->leaveOutLevelAtCut(), std::vector<size_t>{1});
  EXPECT_EQ(kpoint->keptBands(0), 2);
  // The dropped band of the split level keeps its place as a zero column. The first two columns
  // stay untouched.
  EXPECT_TRUE(kpoint->getCoefficientMatrix(0).col(2).isZero(0.0));
  EXPECT_EQ(kpoint->getCoefficientMatrix(0).leftCols(2), c.leftCols(2));

  kpoint->calculateSpilling();
  // With the identity overlap, each band's kept norm is the diagonal of C^H C. The spilling is the
  // mean of |1 - norm| over the 2 remaining bands only.
  const Eigen::ArrayXd kept = (c.leftCols(2).adjoint() * c.leftCols(2)).diagonal().real().array();
  EXPECT_NEAR(kpoint->getSpilling()(0), (1.0 - kept).abs().mean(), 1e-12);
  EXPECT_NEAR(kpoint->getChargeSpilling()(0), (1.0 - kept).abs().mean(), 1e-12);
}

namespace {

// Input for one density-matrix case. The number of coefficient columns sets the crystal's band
// count, and the number of rows sets the basis size.
struct DensityCase {
  std::string what;
  size_t spins;
  std::vector<Eigen::MatrixXcd> coefficients;  // one per spin
  std::vector<Eigen::VectorXd> occupations;    // one per spin
  Eigen::MatrixXcd expected;                   // worked by hand
};

// Eigen's comma initializer fills row by row, so b is element (0, 1) and c is element (1, 0).
Eigen::MatrixXcd matrix2(cd a, cd b, cd c, cd d) {
  Eigen::MatrixXcd m(2, 2);
  m << a, b, c, d;
  return m;
}
Eigen::MatrixXcd column(std::initializer_list<cd> values) {
  Eigen::MatrixXcd m(static_cast<Eigen::Index>(values.size()), 1);
  Eigen::Index i = 0;
  for (const cd& v : values) m(i++, 0) = v;
  return m;
}
Eigen::VectorXd occ(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

class DensityMatrix : public ::testing::TestWithParam<DensityCase> {};

}  // namespace

TEST_P(DensityMatrix, EqualsHandWorkedValue) {
  const DensityCase& c = GetParam();
  const Eigen::Index n = c.coefficients.front().rows();
  // The crystal is sized from the first spin's coefficients even when spins is 0, so the no-spin
  // case still gets a 2-function basis.
  SyntheticCrystal crystal(c.spins, static_cast<size_t>(c.coefficients.front().cols()));
  crystal.addSimpleBasis(static_cast<int>(n));
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  kpoint->setAllCoefficients(std::deque<Eigen::MatrixXcd>(c.coefficients.begin(), c.coefficients.end()));
  kpoint->setOccupationNumbers(c.occupations);

  kpoint->calculateDensityMatrix();
  // isApprox is a relative test, so an all-zero expectation is checked for exact zero instead.
  EXPECT_TRUE(kpoint->getDensityMatrix().isApprox(c.expected, tolerance) ||
              (c.expected.isZero(0.0) && kpoint->getDensityMatrix().isZero(0.0)))
      << kpoint->getDensityMatrix();
  // The density matrix is square in the basis size n, even when it is zero.
  EXPECT_EQ(kpoint->getDensityMatrix().rows(), n);

  // a second call rebuilds, it does not add
  kpoint->calculateDensityMatrix();
  EXPECT_TRUE(kpoint->getDensityMatrix().isApprox(c.expected, tolerance) ||
              (c.expected.isZero(0.0) && kpoint->getDensityMatrix().isZero(0.0)));
}

INSTANTIATE_TEST_SUITE_P(
    LCAOKpoint, DensityMatrix,
    ::testing::Values(
        // one function, one band, one spin: 2 f |c|^2 = 2 * 0.5 * 5
        DensityCase{"OneFunctionOneBand", 1, {column({cd(1, 2)})}, {occ({0.5})},
                    Eigen::MatrixXcd::Constant(1, 1, cd(5, 0))},
        // P(0, 1) = 2 f conj(c0) c1 = 2 * 1 * (1 - 2i)(3 - i) = 2 (1 - 7i); P(1, 0) its conjugate
        DensityCase{"RowCarriesTheConjugate", 1, {column({cd(1, 2), cd(3, -1)})}, {occ({1.0})},
                    matrix2(cd(10, 0), cd(2, -14), cd(2, 14), cd(20, 0))},
        // two spins: each spin once, added; spin 0 as above with f = 1 gives (5, 1 - 7i; ., 10),
        // spin 1 c = (1, i), f = 0.5 gives (0.5, 0.5i; ., 0.5)
        DensityCase{"TwoSpinsAddOnce", 2, {column({cd(1, 2), cd(3, -1)}), column({cd(1, 0), cd(0, 1)})},
                    {occ({1.0}), occ({0.5})},
                    matrix2(cd(5.5, 0), cd(1, -6.5), cd(1, 6.5), cd(10.5, 0))},
        // two bands of one spin add their weighted contributions
        DensityCase{"BandsAdd", 1, {matrix2(cd(1, 0), cd(0, 1), cd(0, 0), cd(1, 0))}, {occ({1.0, 0.25})},
                    matrix2(cd(2.5, 0), cd(0, -0.5), cd(0, 0.5), cd(0.5, 0))},
        DensityCase{"EmptyBandsGiveZero", 1, {randomComplex(3, 2, 4)}, {occ({0.0, 0.0})},
                    Eigen::MatrixXcd::Zero(3, 3)},
        DensityCase{"NoSpinChannelGivesZero", 0, {randomComplex(2, 1, 5)}, {occ({1.0})},
                    Eigen::MatrixXcd::Zero(2, 2)}),
    [](const ::testing::TestParamInfo<DensityCase>& info) { return info.param.what; });
