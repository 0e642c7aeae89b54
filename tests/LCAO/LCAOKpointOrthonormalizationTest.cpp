// Loewdin re-orthonormalisation of the projected bands: the new band overlaps
// are the identity, the new bands are C O^-1/2 with the Hermitian inverse
// square root, the identity test keeps its tolerance edges, and failing spin
// channels leave their exact block in the band-overlaps file. Bands that do not
// span the basis (a near-null direction of O) are orthonormalised occupied bands
// first, without scaling the null direction up, and are named in one warning.

#include <gtest/gtest.h>
#include <omp.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

typedef std::complex<double> cd;

//! occurrences of text in file
size_t count(const std::string& file, const std::string& text) {
  size_t found = 0;
  for (size_t at = file.find(text); at != std::string::npos; at = file.find(text, at + 1)) ++found;
  return found;
}

}  // namespace

TEST(LCAOKpointOrthonormalization, ReOrthonormalisedBandOverlapsAreTheIdentity) {
  ControlFileScope control("");
  SyntheticCrystal crystal(2, 3);
  crystal.addSimpleBasis(4);
  const std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(4, 41);
  crystal.setRealOverlapAlongA1(overlaps);
  const Eigen::Vector3d frac(0.3, 0.25, -0.1);
  const ProbedKpointPtr kpoint = crystal.addKpoint(frac, 1.0);
  const Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, frac);
  const std::deque<Eigen::MatrixXcd> projected = {randomComplex(4, 3, 42), randomComplex(4, 3, 43)};
  kpoint->setTransferMatrix({sk * projected[0], sk * projected[1]});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(3), Eigen::VectorXd::Ones(3)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();

  EXPECT_EQ(kpoint->orthonormalizeBands(), 2);

  EXPECT_TRUE(kpoint->bandOverlaps().empty());
  EXPECT_EQ(readFile("bandOverlaps.tervane"), "");
  for (int s = 0; s < 2; ++s) {
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(s);
    EXPECT_TRUE((c.adjoint() * sk * c).isApprox(Eigen::MatrixXcd::Identity(3, 3), 1e-10));
    const Eigen::MatrixXcd oldOverlaps = projected[s].adjoint() * sk * projected[s];
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(oldOverlaps);
    EXPECT_TRUE(c.isApprox(projected[s] * eigen.operatorInverseSqrt(), 1e-10));
  }
}

TEST(LCAOKpointOrthonormalization, OrthonormalBandsStayAsTheyAre) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 2);
  crystal.addSimpleBasis(3);
  const std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(3, 44);
  crystal.setRealOverlapAlongA1(overlaps);
  const Eigen::Vector3d frac(0.125, 0, 0);
  const ProbedKpointPtr kpoint = crystal.addKpoint(frac, 1.0);
  const Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, frac);
  const Eigen::MatrixXcd bands = orthonormalBands(sk, 2, 45);
  kpoint->setTransferMatrix({sk * bands});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(2)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();
  EXPECT_EQ(kpoint->orthonormalizeBands(), 1);
  EXPECT_TRUE(kpoint->getCoefficientMatrix(0).isApprox(bands, 1e-12));
}

namespace {

struct IdentityCase {
  std::string what;
  Eigen::Index row, col;
  cd value;
  bool passes;
};

class IdentityTest : public ::testing::TestWithParam<IdentityCase> {};

}  // namespace

TEST_P(IdentityTest, KeepsItsToleranceOnModuli) {
  const IdentityCase& c = GetParam();
  Eigen::MatrixXcd overlaps = Eigen::MatrixXcd::Identity(3, 3);
  overlaps(c.row, c.col) = c.value;
  EXPECT_EQ(bandOverlapsAreOrthonormal(overlaps, LCAOKpoint::orthonormalityTolerance), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    LCAOKpointOrthonormalization, IdentityTest,
    ::testing::Values(IdentityCase{"Identity", 0, 0, cd(1, 0), true},
                      IdentityCase{"DiagonalJustAbove", 1, 1, cd(1 + 9e-6, 0), true},
                      IdentityCase{"DiagonalJustBelow", 1, 1, cd(1 - 9e-6, 0), true},
                      IdentityCase{"DiagonalTooLarge", 1, 1, cd(1 + 2e-5, 0), false},
                      IdentityCase{"OffDiagonalAtTolerance", 0, 2, cd(1e-5, 0), true},
                      IdentityCase{"OffDiagonalTooLarge", 2, 0, cd(0, 1.5e-5), false},
                      IdentityCase{"DiagonalWithPhase", 2, 2, std::polar(1.0, 0.7), true},
                      IdentityCase{"NotANumber", 0, 1, cd(std::numeric_limits<double>::quiet_NaN(), 0), false}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.what; });

TEST(LCAOKpointOrthonormalization, BandOverlapsBlockHasItsExactFormat) {
  Eigen::MatrixXcd overlaps(2, 2);
  overlaps << cd(1, 0), cd(0, 0.5), cd(0, -0.5), cd(0.75, 0);
  EXPECT_EQ(bandOverlapsFileBlock(0, Eigen::Vector3d(0.5, 0.25, 0), overlaps),
            "Overlap Matrix (abs) of the orthonormalized projected bands for spin 1\n"
            " at k-point  0.5 0.25    0\n"
            "maxDeviation is: 0.5\n"
            "   1  0.5\n"
            " 0.5 0.75\n");
  // a diagonal modulus below 1 deviates by its distance from 1
  EXPECT_EQ(bandOverlapsFileBlock(1, Eigen::Vector3d::Zero(), Eigen::MatrixXcd::Constant(1, 1, cd(0, 0.75))),
            "Overlap Matrix (abs) of the orthonormalized projected bands for spin 2\n"
            " at k-point 0 0 0\n"
            "maxDeviation is: 0.25\n"
            "0.75\n");
}

TEST(LCAOKpointOrthonormalization, ABandTheBasisCannotHoldIsTheLargestDeviation) {
  // 0.0001 where 1 is due outweighs every small off-diagonal element: such a k-point
  // fails the orthonormality test and its block must not pass for a good one.
  Eigen::MatrixXcd overlaps = Eigen::MatrixXcd::Identity(3, 3);
  overlaps(2, 2) = cd(1e-4, 0);
  overlaps(0, 1) = overlaps(1, 0) = cd(6.2e-6, 0);
  EXPECT_FALSE(bandOverlapsAreOrthonormal(overlaps, 1e-5));
  const std::string block = bandOverlapsFileBlock(0, Eigen::Vector3d::Zero(), overlaps);
  EXPECT_NE(block.find("\nmaxDeviation is: 0.9999\n"), std::string::npos) << block;
}

TEST(LCAOKpointOrthonormalization, FailingSpinChannelIsWrittenAndNotCounted) {
  ControlFileScope control("writeMatricesToFile\n");
  SyntheticCrystal crystal(2, 2);
  crystal.addSimpleBasis(2);
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(2, 2)});
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 1.0);
  // spin 1 holds the same empty band twice: its overlaps are singular, and the copy that
  // the basis cannot hold is not scaled up to a band of its own
  Eigen::MatrixXcd twice(2, 2);
  twice << cd(1, 0), cd(1, 0), cd(0, 0), cd(0, 0);
  kpoint->setTransferMatrix({twice, randomComplex(2, 2, 46)});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Zero(2), Eigen::VectorXd::Ones(2)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();

  EXPECT_EQ(kpoint->orthonormalizeBands(), 1);

  const std::string blocks = readFile("bandOverlaps.tervane");
  EXPECT_EQ(blocks.rfind("Overlap Matrix (abs) of the orthonormalized projected bands for spin 1\n"
                         " at k-point 0.5   0   0\n"
                         "maxDeviation is: ",
                         0),
            0u)
      << blocks;
  EXPECT_EQ(count(blocks, "Overlap Matrix"), 1u);
  EXPECT_TRUE(kpoint->bandOverlaps().empty());
  // the re-orthonormalised coefficients of both spins are dumped, passed or failed
  const std::string dump = readFile("coefficientMatricesLSO1.tervane");
  EXPECT_EQ(count(dump, "coefficient matrix for spin 1 kpoint 1 at 0.5   0   0 \n Real parts\n"), 1u);
  EXPECT_EQ(count(dump, "coefficient matrix for spin 2 kpoint 1 at 0.5   0   0 \n Imag parts\n"), 1u);
  EXPECT_EQ(count(dump, "coefficient matrix"), 4u);
}

TEST(LCAOKpointOrthonormalization, BandOverlapsThatCannotBeWrittenAreAnError) {
  ControlFileScope control("");
  boost::filesystem::create_directory("bandOverlaps.tervane");
  SyntheticCrystal crystal(1, 2);
  crystal.addSimpleBasis(2);
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(2, 2)});
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  Eigen::MatrixXcd twice(2, 2);
  twice << cd(1, 0), cd(1, 0), cd(0, 0), cd(0, 0);
  kpoint->setTransferMatrix({twice});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Zero(2)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();
  const RunLogCapture log;
  EXPECT_THROW(kpoint->orthonormalizeBands(), std::runtime_error);
  EXPECT_EQ(log.text(), "ERROR: could not append the band overlaps to bandOverlaps.tervane\n");
  boost::filesystem::remove("bandOverlaps.tervane");
}

namespace {

//! S-orthonormal vectors u_0 .. u_3 of a four-function basis at a general k-point and the
//! projected bands built from them: two occupied bands, and two empty ones that are
//! nearly the same vector, so that O has a near-null direction in which only a 1e-7
//! trace of u_3 and u_0 is left (noise); u_3 itself is carried by no band
struct NearlyDependentBands {
  std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(4, 81);
  Eigen::Vector3d frac = Eigen::Vector3d(0.2, 0.1, 0.0);
  Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, frac);
  Eigen::MatrixXcd u = orthonormalBands(sk, 4, 82);
  Eigen::MatrixXcd bands = Eigen::MatrixXcd(4, 4);
  Eigen::VectorXd occupations = Eigen::Vector4d(1.0, 0.5, 0.0, 0.0);

  NearlyDependentBands() {
    bands.col(0) = 0.95 * u.col(0);
    bands.col(1) = 0.9 * u.col(1) + 0.2 * u.col(2);
    bands.col(2) = 0.8 * u.col(2);
    bands.col(3) = 0.6 * u.col(2) + 1e-7 * u.col(3) + cd(0, 1e-7) * u.col(0);
  }
};

}  // namespace

TEST(LCAOKpointOrthonormalization, NearNullDirectionIsNotScaledUpAndOccupiedBandsAreExactlyOrthonormal) {
  ControlFileScope control("");
  const NearlyDependentBands d;
  SyntheticCrystal crystal(2, 4);
  crystal.addSimpleBasis(4);
  crystal.setRealOverlapAlongA1(d.overlaps);
  const ProbedKpointPtr kpoint = crystal.addKpoint(d.frac, 1.0);
  // spin 2 is well conditioned and must come out as the plain symmetric orthonormalisation
  const Eigen::MatrixXcd wellConditioned = Eigen::MatrixXcd::Identity(4, 4) + 0.2 * randomComplex(4, 4, 83);
  kpoint->setTransferMatrix({d.sk * d.bands, d.sk * wellConditioned});
  kpoint->setOccupationNumbers({d.occupations, d.occupations});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();

  std::vector<RankDeficientBands> deficient;
  // the empty near-null band keeps its tiny norm, so spin 1 fails the identity test
  EXPECT_EQ(kpoint->orthonormalizeBands(&deficient), 1);

  ASSERT_EQ(deficient.size(), 1u);
  EXPECT_EQ(deficient[0].kpoint, 0u);
  EXPECT_EQ(deficient[0].spin, 0u);
  EXPECT_LT(std::abs(deficient[0].smallestEigenvalue), 1e-12);

  const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(0);
  const Eigen::MatrixXcd overlaps = c.adjoint() * d.sk * c;
  // occupied bands: exactly orthonormal, and the Loewdin transform of the occupied pair alone
  EXPECT_TRUE(overlaps.topLeftCorner(2, 2).isApprox(Eigen::MatrixXcd::Identity(2, 2), 1e-12));
  const Eigen::MatrixXcd occupied = d.bands.leftCols(2);
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> occupiedRoot(occupied.adjoint() * d.sk * occupied);
  EXPECT_TRUE(c.leftCols(2).isApprox(occupied * occupiedRoot.operatorInverseSqrt(), 1e-10));
  // the electron count sum_b f_b <c_b|S|c_b> is kept
  EXPECT_NEAR((overlaps.diagonal().real().array() * d.occupations.array()).sum(), d.occupations.sum(), 1e-12);
  // the empty bands are orthogonal to the occupied ones, and the direction no band carries
  // (u_3) stays at the size of the noise instead of becoming a whole band
  EXPECT_LT(overlaps.topRightCorner(2, 2).cwiseAbs().maxCoeff(), 1e-12);
  for (Eigen::Index b = 0; b < 4; ++b) EXPECT_LT(std::abs((d.u.col(3).adjoint() * d.sk * c.col(b))(0)), 1e-6) << b;
  // one empty direction is a unit band, the other keeps a norm of the noise
  const Eigen::VectorXd emptyNorms =
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(overlaps.bottomRightCorner(2, 2)).eigenvalues();
  EXPECT_LT(emptyNorms(0), 1e-12);
  EXPECT_NEAR(emptyNorms(1), 1.0, 1e-12);

  // the well-conditioned spin channel: C O^-1/2 to 1e-10
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> root(wellConditioned.adjoint() * d.sk * wellConditioned);
  EXPECT_TRUE(kpoint->getCoefficientMatrix(1).isApprox(wellConditioned * root.operatorInverseSqrt(), 1e-10));
}

// On more than one thread the decompositions of a rank-deficient channel are made ahead,
// side by side; the coefficients are the same to the last bit as on one thread.
TEST(LCAOKpointOrthonormalization, RankDeficientChannelsGiveTheSameBitsOnOneAndEightThreads) {
  ControlFileScope control("");
  const NearlyDependentBands d;
  const int threads = omp_get_max_threads();
  std::vector<Eigen::MatrixXcd> results;
  for (const int count : {1, 8}) {
    omp_set_num_threads(count);
    SyntheticCrystal crystal(1, 4);
    crystal.addSimpleBasis(4);
    crystal.setRealOverlapAlongA1(d.overlaps);
    const ProbedKpointPtr kpoint = crystal.addKpoint(d.frac, 1.0);
    kpoint->setTransferMatrix({d.sk * d.bands});
    kpoint->setOccupationNumbers({d.occupations});
    kpoint->calculateCoefficientMatrixFromTransferMatrix();
    kpoint->calculateSpilling();
    std::vector<RankDeficientBands> deficient;
    kpoint->orthonormalizeBands(&deficient);
    EXPECT_EQ(deficient.size(), 1u) << count;
    results.push_back(kpoint->getCoefficientMatrix(0));
  }
  omp_set_num_threads(threads);
  EXPECT_EQ(results[0], results[1]);
}

namespace {

//! at the Gamma point of an orthonormal basis of three functions two occupied bands are
//! e_0 + reach e_2 and e_0 - reach e_2 (unnormalised), the empty band e_1; the bands
//! after the re-orthonormalisation, and the channel as reported
struct SharedDirection {
  Eigen::MatrixXcd bands;
  std::vector<RankDeficientBands> deficient;
  int passed;
};
SharedDirection bandsSharingOneDirection(std::complex<double> reach) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 3);
  crystal.addSimpleBasis(3);
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(3, 3)});
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  Eigen::MatrixXcd bands = Eigen::MatrixXcd::Zero(3, 3);
  bands(0, 0) = 1.0;
  bands(0, 1) = 1.0;
  bands(2, 0) = reach;
  bands(2, 1) = -reach;
  bands(1, 2) = 1.0;
  kpoint->setTransferMatrix({bands});
  kpoint->setOccupationNumbers({Eigen::Vector3d(1.0, 1.0, 0.0)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();
  SharedDirection result;
  result.passed = kpoint->orthonormalizeBands(&result.deficient);
  result.bands = kpoint->getCoefficientMatrix(0);
  return result;
}

}  // namespace

// The difference of the two occupied bands is the combination the basis cannot hold, and e_2
// the one basis direction no band spans. Where the projections reach into e_2 (by 1e-2 of a
// band, and whatever its phase), they fix what the combination takes: e_2, so that the occupied
// pair holds its electrons; the empty band stays as it is.
TEST(LCAOKpointOrthonormalization, OccupiedBandsReachingTheFreeDirectionTakeIt) {
  for (const std::complex<double> reach : {std::complex<double>(1e-2, 0), std::polar(1e-2, 2.0)}) {
    const SharedDirection run = bandsSharingOneDirection(reach);
    const Eigen::MatrixXcd& c = run.bands;
    EXPECT_EQ(run.passed, 1) << reach;
    ASSERT_EQ(run.deficient.size(), 1u) << reach;
    EXPECT_NEAR(run.deficient.front().occupationNotHeld, 0.0, 1e-12) << reach;
    EXPECT_TRUE((c.adjoint() * c).isApprox(Eigen::MatrixXcd::Identity(3, 3), 1e-12)) << reach;
    const Eigen::MatrixXcd occupiedProjector = c.leftCols(2) * c.leftCols(2).adjoint();
    EXPECT_TRUE(occupiedProjector.isApprox(Eigen::Vector3cd(1, 0, 1).asDiagonal().toDenseMatrix(), 1e-12)) << reach;
    EXPECT_TRUE(c.col(2).isApprox(Eigen::Vector3cd(0, 1, 0), 1e-12)) << reach;
  }
}

// Where they do not reach it (not at all, or by no more than the error of wave functions), the
// phase e_2 would take is no choice of the calculation: the combination keeps its projection,
// the bands share e_0, the channel is not orthonormal, and the electron it misses is named.
TEST(LCAOKpointOrthonormalization, OccupiedBandsNotReachingTheFreeDirectionKeepTheirProjection) {
  for (const double reach : {0.0, 1e-9, 1e-5}) {
    const SharedDirection run = bandsSharingOneDirection(reach);
    const Eigen::MatrixXcd& c = run.bands;
    EXPECT_EQ(run.passed, 0) << reach;
    ASSERT_EQ(run.deficient.size(), 1u) << reach;
    EXPECT_NEAR(run.deficient.front().occupationNotHeld, 1.0, 1e-9) << reach;
    EXPECT_NEAR(std::abs(c(2, 0)), reach, 1e-12) << reach;
    EXPECT_NEAR(std::abs(c(0, 0)), std::sqrt(0.5), 1e-9) << reach;
    EXPECT_NEAR(std::abs(c(0, 1)), std::sqrt(0.5), 1e-9) << reach;
    EXPECT_TRUE(c.col(2).isApprox(Eigen::Vector3cd(0, 1, 0), 1e-12)) << reach;
  }
}

namespace {

//! the lines of the warning after the smallest eigenvalue's, whatever the channels
const std::string twoSetsExplained =
    "WARNING: level were orthonormalized among themselves and the others against them; band combinations\n"
    "WARNING: the basis cannot hold were not scaled up. Only as many bands as basis functions are kept,\n"
    "WARNING: so more bands alone do not change this. A band the basis cannot hold has taken the place\n"
    "WARNING: of one it can.\n";

//! electrons not held under tetrahedron weights, of which `above` lie above the level
ElectronsNotHeld underTetrahedra(double total, double above) {
  ElectronsNotHeld notHeld(total);
  notHeld.aboveLevel = above;
  notHeld.tetrahedronWeights = true;
  notHeld.basisAdvice = "The basis of Cu has no p function.";
  return notHeld;
}

struct WarningCase {
  std::string what;
  std::vector<RankDeficientBands> channels;
  size_t spins, kpoints;
  std::string text;
  ElectronsNotHeld electronsNotHeld = 0.0;
};

class RankDeficiencyWarningTest : public ::testing::TestWithParam<WarningCase> {};

std::vector<RankDeficientBands> manyKpoints() {
  std::vector<RankDeficientBands> channels;
  for (size_t k = 0; k < 25; ++k) channels.push_back(RankDeficientBands{k, 1, 1e-4 + 1e-6 * static_cast<double>(k)});
  channels.push_back(RankDeficientBands{3, 0, 2.5e-11});
  return channels;
}

}  // namespace

TEST_P(RankDeficiencyWarningTest, NamesTheKpointsAndTheSmallestEigenvalue) {
  EXPECT_EQ(rankDeficiencyWarning(GetParam().channels, GetParam().spins, GetParam().kpoints, GetParam().electronsNotHeld),
            GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    LCAOKpointOrthonormalization, RankDeficiencyWarningTest,
    ::testing::Values(
        WarningCase{"None", {}, 1, 14, ""},
        WarningCase{"OneSpin",
                    {{12, 0, 9.164e-7}, {4, 0, 4.9e-4}, {7, 0, -1.9e-6}},
                    1,
                    14,
                    "WARNING: The kept bands do not span the local basis at 3 of 14 k-points: their band overlaps are\n"
                    "WARNING: nearly singular (smallest eigenvalue -1.9E-06 at k-point 8 of spin 1). There the bands up "
                    "to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: k-points of spin 1: 5 8 13\n"},
        WarningCase{"TwoSpinsAndALongList",
                    manyKpoints(),
                    2,
                    30,
                    "WARNING: The kept bands do not span the local basis at 26 of 60 k-point spin channels: their band "
                    "overlaps are\n"
                    "WARNING: nearly singular (smallest eigenvalue 2.5E-11 at k-point 4 of spin 1). There the bands up "
                    "to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: k-points of spin 1: 4\n"
                    "WARNING: k-points of spin 2: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 and 5 more\n"},
        // what the bands left as projected take from the charges, Bloechl's negative weights included;
        // below the threshold of an occupied band it is not named
        WarningCase{"ElectronsNotHeld",
                    {{53, 0, -1.2e-16}},
                    1,
                    125,
                    "WARNING: The kept bands do not span the local basis at 1 of 125 k-points: their band overlaps "
                    "are\n"
                    "WARNING: nearly singular (smallest eigenvalue -1.2E-16 at k-point 54 of spin 1). There the bands "
                    "up to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: Band combinations that the basis cannot hold carry -0.0153 electrons per cell of the "
                    "occupations, which the charges leave out, and so hold 0.0153 electrons per cell more than the "
                    "occupations.\n"
                    "WARNING: k-points of spin 1: 54\n",
                    -0.01531},
        // under tetrahedra the part above the level is the scheme's: named as such, and the basis
        // advice is given only for a rest beyond it
        WarningCase{"MostlyTetrahedronWeightsAboveTheLevel",
                    {{0, 0, 1e-3}},
                    1,
                    1,
                    "WARNING: The kept bands do not span the local basis at 1 of 1 k-points: their band overlaps are\n"
                    "WARNING: nearly singular (smallest eigenvalue 1.0E-03 at k-point 1 of spin 1). There the bands up "
                    "to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: Band combinations that the basis cannot hold carry 0.1400 electrons per cell of the "
                    "occupations, which the charges miss.\n"
                    "WARNING: Of them, 0.1300 electrons per cell are weights that the tetrahedron method gives states "
                    "above the Fermi level, which the basis holds only in part: a smearing run of the same bands gives "
                    "those states next to no weight, so its charges are free of this share, and no basis function is "
                    "needed for it.\n"
                    "WARNING: The basis of Cu has no p function.\n"
                    "WARNING: k-points of spin 1: 1\n",
                    underTetrahedra(0.14, 0.13)},
        WarningCase{"OnlyTetrahedronWeightsAboveTheLevel",
                    {{0, 0, 1e-3}},
                    1,
                    1,
                    "WARNING: The kept bands do not span the local basis at 1 of 1 k-points: their band overlaps are\n"
                    "WARNING: nearly singular (smallest eigenvalue 1.0E-03 at k-point 1 of spin 1). There the bands up "
                    "to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: Band combinations that the basis cannot hold carry -0.0500 electrons per cell of the "
                    "occupations, which the charges leave out, and so hold 0.0500 electrons per cell more than the "
                    "occupations.\n"
                    "WARNING: Of them, -0.0500 electrons per cell are weights that the tetrahedron method gives states "
                    "above the Fermi level, which the basis holds only in part: a smearing run of the same bands gives "
                    "those states next to no weight, so its charges are free of this share, and no basis function is "
                    "needed for it.\n"
                    "WARNING: k-points of spin 1: 1\n",
                    underTetrahedra(-0.05, -0.05)},
        WarningCase{"ElectronsBelowTheThreshold",
                    {{0, 0, 1e-3}},
                    1,
                    1,
                    "WARNING: The kept bands do not span the local basis at 1 of 1 k-points: their band overlaps are\n"
                    "WARNING: nearly singular (smallest eigenvalue 1.0E-03 at k-point 1 of spin 1). There the bands up "
                    "to the Fermi\n" +
                    twoSetsExplained +
                    "WARNING: k-points of spin 1: 1\n",
                    9e-5}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return info.param.what; });

TEST(LCAOKpointOrthonormalization, RankDeficiencyNeedsASmallEigenvalueRelativeToTheLargest) {
  struct Case {
    double smallest, largest;
    bool deficient;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{0.17, 0.99, false}, Case{0.0099, 1.0, true}, Case{0.011, 1.0, false},
                        Case{-1e-17, 1.0, true}, Case{1e-4, 1e-3, false}, Case{0.0, 0.0, true}, Case{nan, 1.0, false}})
    EXPECT_EQ(bandOverlapsAreRankDeficient(BandOverlapSpectrum{c.smallest, c.largest}), c.deficient)
        << c.smallest << " " << c.largest;
  Eigen::MatrixXcd overlaps = Eigen::Vector3cd(0.5, 2.0, 1.0).asDiagonal();
  overlaps(0, 2) = cd(0, 0.1);
  overlaps(2, 0) = cd(0, -0.1);
  const BandOverlapSpectrum spectrum = bandOverlapSpectrum(overlaps);
  // the eigenvalues of [[0.5, 0.1i], [-0.1i, 1]] are 0.75 -+ sqrt(0.0725)
  EXPECT_NEAR(spectrum.smallest, 0.75 - std::sqrt(0.0725), 1e-14);
  EXPECT_NEAR(spectrum.largest, 2.0, 1e-14);
}
