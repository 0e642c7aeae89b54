// Loewdin re-orthonormalisation of the projected bands: the new band overlaps
// are the identity, the new bands are C O^-1/2 with the Hermitian inverse
// square root, the identity test keeps its tolerance edges, and failing spin
// channels leave their exact block in the band-overlaps file.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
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
  // the deviation is not made absolute: a single band whose modulus is below 1 gives a negative value
  EXPECT_EQ(bandOverlapsFileBlock(1, Eigen::Vector3d::Zero(), Eigen::MatrixXcd::Constant(1, 1, cd(0, 0.75))),
            "Overlap Matrix (abs) of the orthonormalized projected bands for spin 2\n"
            " at k-point 0 0 0\n"
            "maxDeviation is: -0.25\n"
            "0.75\n");
}

TEST(LCAOKpointOrthonormalization, FailingSpinChannelIsWrittenAndNotCounted) {
  ControlFileScope control("writeMatricesToFile\n");
  SyntheticCrystal crystal(2, 2);
  crystal.addSimpleBasis(2);
  crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(2, 2)});
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 1.0);
  // spin 1 holds the same band twice: its overlaps are singular and cannot be orthonormalised
  Eigen::MatrixXcd twice(2, 2);
  twice << cd(1, 0), cd(1, 0), cd(0, 0), cd(0, 0);
  kpoint->setTransferMatrix({twice, randomComplex(2, 2, 46)});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(2), Eigen::VectorXd::Ones(2)});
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
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(2)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();
  const RunLogCapture log;
  EXPECT_THROW(kpoint->orthonormalizeBands(), std::runtime_error);
  EXPECT_EQ(log.text(), "ERROR: could not append the band overlaps to bandOverlaps.tervane\n");
  boost::filesystem::remove("bandOverlaps.tervane");
}
