// From transfer matrices to coefficients, band overlaps and spillings: the
// overlap matrix against a direct Bloch sum, spillings against their closed
// forms for bands built with known overlaps, and the exact text of the matrix
// dumps and the band-wise spilling file.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <stdexcept>

#include "IO/runLogCapture.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

// Serves both as the relative precision of isApprox and as the absolute margin of EXPECT_NEAR.
constexpr double tolerance = 1e-12;
typedef std::complex<double> cd;

//! a crystal of n s functions on one atom with the chain overlaps, one k-point at frac
struct Chain {
  SyntheticCrystal crystal;
  std::vector<Eigen::MatrixXd> overlaps;
  ProbedKpointPtr kpoint;
  // Computed independently by blochSumAlongA1 from the same overlaps and k-point, so the tests can
  // hold the k-point's own S(k) against it.
  Eigen::MatrixXcd sk;  // S(k) by the direct Bloch sum

  // The arguments are the spin count, band count, number of s functions n, fractional k-point and
  // the seed passed to chainOverlaps; the k-point is added with weight 1.
  Chain(size_t spins, size_t bands, Eigen::Index n, const Eigen::Vector3d& frac, unsigned seed = 11)
      : crystal(spins, bands), overlaps(chainOverlaps(n, seed)) {
    crystal.addSimpleBasis(static_cast<int>(n));
    crystal.setRealOverlapAlongA1(overlaps);
    kpoint = crystal.addKpoint(frac, 1.0);
    sk = blochSumAlongA1(overlaps, frac);
  }
};

}  // namespace

TEST(LCAOKpointCoefficients, OverlapMatrixIsTheBlochSumOfTheRealSpaceOverlaps) {
  ControlFileScope control("");
  for (const Eigen::Vector3d& frac : {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.3, -0.2, 0.45)}) {
    Chain chain(1, 2, 3, frac);
    // One spin: a random 3 x 2 transfer matrix (3 basis functions by 2 bands, seed 7). Only S(k)
    // is checked here, so its values do not matter.
    chain.kpoint->setTransferMatrix({randomComplex(3, 2, 7)});
    chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
    const Eigen::MatrixXcd& s = chain.kpoint->getOverlapMatrix();
    EXPECT_TRUE(s.isApprox(chain.sk, tolerance)) << "k = " << frac.transpose() << "\n" << s;
    // S(k) must be Hermitian at every k-point; at Gamma this also means the summed real matrix is
    // symmetric.
    EXPECT_TRUE(s.isApprox(s.adjoint(), tolerance));
  }
  // at Gamma every phase is 1: the real matrix sum_T S_T^T
  Chain gamma(1, 2, 3, Eigen::Vector3d::Zero());
  gamma.kpoint->setTransferMatrix({randomComplex(3, 2, 7)});
  gamma.kpoint->calculateCoefficientMatrixFromTransferMatrix();
  // Sums the three overlaps indexed here and transposes the result, to match the orientation the
  // k-point uses.
  const Eigen::MatrixXd sum = (gamma.overlaps[0] + gamma.overlaps[1] + gamma.overlaps[2]).transpose();
  EXPECT_TRUE(gamma.kpoint->getOverlapMatrix().real().isApprox(sum, tolerance));
  EXPECT_TRUE(gamma.kpoint->getOverlapMatrix().imag().isZero(tolerance));
}

TEST(LCAOKpointCoefficients, CoefficientsReproduceTheTransferMatricesThroughTheOverlap) {
  ControlFileScope control("");
  Chain chain(2, 2, 3, Eigen::Vector3d(0.1, 0.2, 0.3));
  // Two spins, each with its own 3 x 2 transfer matrix, so the solve is checked spin by spin.
  const Eigen::MatrixXcd t0 = randomComplex(3, 2, 21), t1 = randomComplex(3, 2, 22);
  chain.kpoint->setTransferMatrix({t0, t1});
  chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
  // The coefficients C solve S(k) C = T, so multiplying them back by the reference S(k) must give
  // each transfer matrix again.
  EXPECT_TRUE((chain.sk * chain.kpoint->getCoefficientMatrix(0)).isApprox(t0, tolerance));
  EXPECT_TRUE((chain.sk * chain.kpoint->getCoefficientMatrix(1)).isApprox(t1, tolerance));
  // The transfer matrices are released once the coefficients are made.
  EXPECT_TRUE(chain.kpoint->transferMatrices().empty());

  // a second call neither changes nor dumps anything
  const Eigen::MatrixXcd before = chain.kpoint->getCoefficientMatrix(0);
  // The dump keyword is switched on only after the first call. The second call finds no transfer
  // matrices left, so it must neither rebuild the coefficients nor write an overlap dump.
  controlFileAsString = "writeMatricesToFile\n";
  chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
  EXPECT_EQ(chain.kpoint->getCoefficientMatrix(0), before);
  EXPECT_EQ(readFile("overlapMatrices.tervane"), "");
}

// Without setRealOverlapAlongA1 there are no real-space overlaps to build S(k) from, and the call
// must throw std::logic_error rather than solve with an empty matrix.
TEST(LCAOKpointCoefficients, CoefficientsWithoutRealSpaceOverlapsAreRefused) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(1);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  kpoint->setTransferMatrix({Eigen::MatrixXcd::Ones(1, 1)});
  EXPECT_THROW(kpoint->calculateCoefficientMatrixFromTransferMatrix(), std::logic_error);
}

namespace {

struct SpillingCase {
  std::string what;
  std::string control;
  // n_b fixes the diagonal of the band overlap matrix that the test builds. The closed forms below
  // are computed from it.
  Eigen::VectorXd bandNorms;    // O_bb of the projected bands (off-diagonals 0)
  Eigen::VectorXd occupations;  // per band
  double spilling;              // closed form
  double chargeSpilling;        // closed form
};

// Fills an Eigen vector from a brace list, in the list's order; an empty list gives a vector of
// size 0.
Eigen::VectorXd vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double x : values) v(i++) = x;
  return v;
}

class Spillings : public ::testing::TestWithParam<SpillingCase> {};

}  // namespace

// Bands sqrt(n_b) u_b with u_b orthonormal in S(k) have band overlaps diag(n_b),
// so the spillings are the means of |1 - n_b| over all and over the occupied bands.
TEST_P(Spillings, EqualTheClosedFormOfTheBandNorms) {
  const SpillingCase& c = GetParam();
  ControlFileScope control(c.control);
  const Eigen::Index bands = c.bandNorms.size();
  // The band count comes from the case. With 3 basis functions, at most 3 bands can be orthonormal
  // in S(k).
  Chain chain(1, static_cast<size_t>(bands), 3, Eigen::Vector3d(0.35, 0.1, -0.2));
  const Eigen::MatrixXcd u = orthonormalBands(chain.sk, bands, 31);
  // Scaling column b by sqrt(n_b) makes C^H S C = diag(n_b).
  const Eigen::MatrixXcd coefficients = u * c.bandNorms.cwiseSqrt().asDiagonal();
  // Giving T = S(k) C means the coefficient solve recovers exactly this C.
  chain.kpoint->setTransferMatrix({chain.sk * coefficients});
  chain.kpoint->setOccupationNumbers({c.occupations});

  chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
  chain.kpoint->calculateSpilling();

  // Index 0 is the only spin.
  EXPECT_NEAR(chain.kpoint->getSpilling()(0), c.spilling, tolerance);
  EXPECT_NEAR(chain.kpoint->getChargeSpilling()(0), c.chargeSpilling, tolerance);
  const Eigen::MatrixXcd& overlaps = chain.kpoint->bandOverlaps()[0];
  // The band overlaps must come back as diag(n_b), checked at the looser 1e-10.
  EXPECT_TRUE(overlaps.isApprox(Eigen::MatrixXcd(c.bandNorms.cast<cd>().asDiagonal()), 1e-10));
}

// Worked cases: norms (0.9, 0.6) spill 0.1 and 0.4, mean 0.25. With only band 1 occupied the
// charge spilling is 0.1. An occupation of exactly 1e-4 counts as empty, but 1.1e-4 counts as
// occupied (0.25). Norms (1.2, 0.9) give |−0.2| and 0.1, mean 0.15. Signed, they give −0.2 and
// 0.1, mean −0.05, and band 1 alone gives −0.2. The case names become the test names.
INSTANTIATE_TEST_SUITE_P(
    LCAOKpointCoefficients, Spillings,
    ::testing::Values(SpillingCase{"ExactlySpannedBandsSpillNothing", "", vec({1, 1}), vec({2, 0}), 0.0, 0.0},
                      SpillingCase{"DeficientBands", "", vec({0.9, 0.6}), vec({1, 0}), 0.25, 0.1},
                      SpillingCase{"OccupationAtThresholdCountsAsEmpty", "", vec({0.9, 0.6}), vec({1, 1e-4}), 0.25,
                                   0.1},
                      SpillingCase{"OccupationAboveThresholdCountsAsOccupied", "", vec({0.9, 0.6}),
                                   vec({1, 1.1e-4}), 0.25, 0.25},
                      SpillingCase{"AbsoluteSpillingsOfOvercompleteBands", "", vec({1.2, 0.9}), vec({1, 1}), 0.15,
                                   0.15},
                      SpillingCase{"SignedSpillingsOfOvercompleteBands", "doNotUseAbsoluteSpilling\n",
                                   vec({1.2, 0.9}), vec({1, 0}), -0.05, -0.2}),
    [](const ::testing::TestParamInfo<SpillingCase>& info) { return info.param.what; });

// Bands of norms 0.9 and 1.15 (spillings 0.1 and -0.15) against floors of exact overlaps: a band
// at or above its floor passes; one below it by no more than the left-out overlaps' bound times
// |C_b|^2 (here n_b |u_b|^2) is noted as moved by the cut; one below by more is refused, naming
// both numbers.
struct FloorCase {
  const char* what;
  // Floor for band 2; band 1's floor is always 0, and its spilling of 0.1 passes it.
  double secondFloor;
  // Bound on the left-out overlaps, handed to setLeftOutOverlapBound; its allowance is this times
  // |C_b|^2.
  double bound;
  // The expected outcome: noted in the shortfall, or refused by a runtime_error.
  bool noted, refused;
};

class SpillingFloors : public ::testing::TestWithParam<FloorCase> {};

TEST_P(SpillingFloors, PassNoteOrRefuseByTheLeftOutOverlaps) {
  const FloorCase& c = GetParam();
  ControlFileScope control("");
  Chain chain(1, 2, 3, Eigen::Vector3d(0.35, 0.1, -0.2));
  // The 7.0 is the cut-off radius, which the refusal message must quote as "7 Angstrom".
  chain.crystal.setLeftOutOverlapBound(7.0, c.bound);
  const Eigen::MatrixXcd u = orthonormalBands(chain.sk, 2, 31);
  const Eigen::VectorXd norms = vec({0.9, 1.15});
  const Eigen::MatrixXcd coefficients = u * norms.cwiseSqrt().asDiagonal();
  chain.kpoint->setTransferMatrix({chain.sk * coefficients});
  chain.kpoint->setOccupationNumbers({vec({2, 0})});
  // Band 2 spills 1 − 1.15 = −0.15. Against a floor of −0.15 it passes. Against −0.1 it falls 0.05
  // short, which a bound of 1e3 |C_2|^2 covers; 1e-6 |C_2|^2 and 0 do not cover it, so those cases
  // are refused.
  chain.kpoint->setSpillingFloors({vec({0.0, c.secondFloor})}, "the test's data sets");
  chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
  if (c.refused) {
    try {
      chain.kpoint->calculateSpilling();
      // Reached only if calculateSpilling returned without throwing.
      FAIL() << "not refused";
    } catch (const std::runtime_error& error) {
      const std::string text = error.what();
      // The message counts bands and k-points from 1 and gives the spilling in percent.
      EXPECT_NE(text.find("band 2 of k-point 1 spills -15 %"), std::string::npos) << text;
      EXPECT_NE(text.find("overlapCutOffRadius 7 Angstrom"), std::string::npos) << text;
    }
    return;
  }
  chain.kpoint->calculateSpilling();
  const LCAOKpoint::CutOverlapShortfall& shortfall = chain.kpoint->getCutOverlapShortfall();
  EXPECT_EQ(shortfall.found, c.noted);
  if (c.noted) {
    // |C_2|^2 = n_2 |u_2|^2, where u_2 is the orthonormal band before scaling.
    const double coefficientNorm = norms(1) * u.col(1).squaredNorm();
    // The shortfall record counts bands from 0, unlike the message.
    EXPECT_EQ(shortfall.band, 1);
    EXPECT_NEAR(shortfall.spilling, -0.15, 1e-12);
    EXPECT_NEAR(shortfall.coefficientNorm, coefficientNorm, 1e-12);
    // The allowance is bound × |C_b|^2. Its margin grows with the norm because the 1e3 bound makes
    // the allowance large.
    EXPECT_NEAR(shortfall.allowance, c.bound * coefficientNorm, 1e-9 * coefficientNorm);
  }
}

// |C_2|^2 = 1.15 |u_2|^2; the bounds are chosen against that from far on either side
INSTANTIATE_TEST_SUITE_P(LCAOKpointCoefficients, SpillingFloors,
                         ::testing::Values(FloorCase{"AtTheFloor", -0.15, 0.0, false, false},
                                           FloorCase{"BelowTheFloorWithinTheLeftOutOverlaps", -0.1, 1e3, true, false},
                                           FloorCase{"BelowTheFloorBeyondTheLeftOutOverlaps", -0.1, 1e-6, false, true},
                                           FloorCase{"BelowTheFloorWithNothingLeftOut", -0.1, 0.0, false, true}),
                         [](const ::testing::TestParamInfo<FloorCase>& info) { return info.param.what; });

TEST(LCAOKpointCoefficients, BandThatIsTheBlochSumOfOneBasisFunctionSpillsNothing) {
  ControlFileScope control("");
  for (Eigen::Index mu = 0; mu < 3; ++mu) {
    Chain chain(1, 1, 3, Eigen::Vector3d(0.4, -0.3, 0.1));
    // <chi_nu|psi> for psi the normalised Bloch sum of function mu
    const Eigen::MatrixXcd transfer = chain.sk.col(mu) / std::sqrt(chain.sk(mu, mu).real());
    chain.kpoint->setTransferMatrix({transfer});
    chain.kpoint->setOccupationNumbers({vec({2.0})});
    chain.kpoint->calculateCoefficientMatrixFromTransferMatrix();
    chain.kpoint->calculateSpilling();
    EXPECT_NEAR(chain.kpoint->getSpilling()(0), 0.0, tolerance) << "function " << mu;
    EXPECT_NEAR(chain.kpoint->getChargeSpilling()(0), 0.0, tolerance) << "function " << mu;
    // the coefficients hold that one function alone
    Eigen::VectorXcd expected = Eigen::VectorXcd::Zero(3);
    expected(mu) = 1.0 / std::sqrt(chain.sk(mu, mu).real());
    EXPECT_TRUE(chain.kpoint->getCoefficientMatrix(0).col(0).isApprox(expected, tolerance));
  }
}

TEST(LCAOKpointCoefficients, BandwiseSpillingFileHoldsOnePercentBlockPerSpin) {
  ControlFileScope control("bandwiseSpilling\n");
  // Two spins and two bands. The first k-point exists only so the probed one is k-point 2 in the
  // file.
  SyntheticCrystal crystal(2, 2);
  crystal.addSimpleBasis(2);
  // A single identity overlap over two s functions. The expected file takes each band's norm to be
  // the square of its diagonal transfer entry.
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(2, 2)});
  crystal.addKpoint(Eigen::Vector3d::Zero(), 0.5);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 0.5);
  // band norms (0.75, 0.5) in spin 0 and (0.9, 1) in spin 1
  kpoint->setTransferMatrix({Eigen::MatrixXcd(Eigen::Vector2cd(cd(std::sqrt(0.75)), cd(std::sqrt(0.5))).asDiagonal()),
                             Eigen::MatrixXcd(Eigen::Vector2cd(cd(std::sqrt(0.9)), cd(1.0)).asDiagonal())});
  kpoint->setOccupationNumbers({vec({1, 1}), vec({1, 1})});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();

  // k-points counted from 1, spins from 0
  EXPECT_EQ(readFile("bandwiseSpilling.tervane"),
            "Spillings at k point 2 of spin 0 in %\n"
            "25\n"
            "50\n"
            "Spillings at k point 2 of spin 1 in %\n"
            "10\n"
            " 0\n");
  // Indexed (band, spin): band 2 of spin 0 spills 0.5, and band 1 of spin 1 spills 0.1.
  EXPECT_NEAR(kpoint->bandwiseSpilling()(1, 0), 0.5, tolerance);
  EXPECT_NEAR(kpoint->bandwiseSpilling()(0, 1), 0.1, tolerance);

  // without the keyword no band-wise values are kept or written
  controlFileAsString.clear();
  // Removes the earlier output so an empty read means nothing was written this time.
  std::remove("bandwiseSpilling.tervane");
  // A weight-0 k-point with unit transfer matrices. Its bands spill nothing, but no row should be
  // kept either way.
  const ProbedKpointPtr other = crystal.addKpoint(Eigen::Vector3d::Zero(), 0.0);
  other->setTransferMatrix({Eigen::MatrixXcd::Identity(2, 2), Eigen::MatrixXcd::Identity(2, 2)});
  other->setOccupationNumbers({vec({1, 1}), vec({1, 1})});
  other->calculateCoefficientMatrixFromTransferMatrix();
  other->calculateSpilling();
  EXPECT_EQ(other->bandwiseSpilling().size(), 0);
  EXPECT_EQ(readFile("bandwiseSpilling.tervane"), "");
}

TEST(LCAOKpointCoefficients, MatrixDumpsHaveTheirExactFormat) {
  ControlFileScope control("writeMatricesToFile\n");
  SyntheticCrystal crystal(1, 2);
  crystal.addSimpleBasis(1);
  // With one function and a unit overlap, S(k) = 1 and the coefficients equal the transfer matrix.
  // The coefficient dump therefore repeats its numbers.
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(1, 1)});
  crystal.addKpoint(Eigen::Vector3d::Zero(), 0.5);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 0.5);
  Eigen::MatrixXcd transfer(1, 2);
  transfer << cd(0.5, -0.25), cd(-1.5, 0.75);
  kpoint->setTransferMatrix({transfer});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();

  // Each matrix is written as a real block and then an imaginary block, each with the k-point
  // line, counted from 1, and a header row. Values have eight decimals; spins in these dumps count
  // from 1.
  EXPECT_EQ(readFile("overlapMatrices.tervane"),
            "overlap matrix for kpoint 2 at 0.5   0   0 \n"
            " Real parts\n"
            "       basisfunction               Si1_1s\n"
            "              Si1_1s           1.00000000\n"
            "overlap matrix for kpoint 2 at 0.5   0   0 \n"
            " Imag parts\n"
            "       basisfunction               Si1_1s\n"
            "              Si1_1s           0.00000000\n");
  const std::string bandsHeader = "       basisfunction       band 1       band 2\n";
  EXPECT_EQ(readFile("transferMatrices.tervane"),
            "transfer matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
            " Real parts\n" +
                bandsHeader +
                "              Si1_1s   0.50000000  -1.50000000\n"
                "transfer matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
                " Imag parts\n" +
                bandsHeader + "              Si1_1s  -0.25000000   0.75000000\n");
  EXPECT_EQ(readFile("coefficientMatrices.tervane"),
            "coefficient matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
            " Real parts\n" +
                bandsHeader +
                "              Si1_1s   0.50000000  -1.50000000\n"
                "coefficient matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
                " Imag parts\n" +
                bandsHeader + "              Si1_1s  -0.25000000   0.75000000\n");
}

// A result file in the way of a folder of the same name cannot be written: the run stops
// with an "ERROR: " line naming it instead of losing the matrices or the table.
TEST(LCAOKpointCoefficients, MatrixDumpsAndBasisTableThatCannotBeWrittenAreErrorsNamingThem) {
  // A directory with the output file's name makes opening or creating that file fail; the two
  // names test the dump path and the basis table path.
  for (const std::string name : {"overlapMatrices.tervane", "basisFunctions.tervane"}) {
    ControlFileScope control("writeMatricesToFile\nwriteBasisFunctions\n");
    boost::filesystem::create_directory(name);
    SyntheticCrystal crystal(1, 1);
    crystal.addSimpleBasis(1);
    crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(1, 1)});
    const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
    kpoint->setTransferMatrix({Eigen::MatrixXcd::Constant(1, 1, cd(0.5, 0.0))});
    {
      // Collects what the run logs while it is in scope, so each expected "ERROR: " line is
      // compared on its own.
      const RunLogCapture log;
      if (name == "basisFunctions.tervane") {
        EXPECT_THROW(crystal.writeBasisfunctionsToFile(), std::runtime_error);
        EXPECT_EQ(log.text(), "ERROR: could not create basisFunctions.tervane\n");
      } else {
        EXPECT_THROW(kpoint->calculateCoefficientMatrixFromTransferMatrix(), std::runtime_error);
        EXPECT_EQ(log.text(), "ERROR: could not open overlapMatrices.tervane for appending\n");
      }
    }
    // Removes the directory again so the next name, and any later test, can write the file.
    boost::filesystem::remove(name);
  }
}
