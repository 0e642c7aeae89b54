// Hamilton matrices in the local basis: with as many re-orthonormalised bands
// as basis functions every formula gives back the band energies as its
// eigenvalues (in the metric of the basis it works in); the orthogonalisation
// keeps the band overlaps; the dumps have their exact text.

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <string>
#include <vector>

#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

typedef std::complex<double> cd;
constexpr double tolerance = 1e-9;

struct HamiltonCase {
  std::string what;
  std::string control;
  bool orthogonalised;  // the basis is carried into the orthogonalised one
  bool inOverlapMetric;  // H x = e S x rather than H x = e x
};

class HamiltonMatrix : public ::testing::TestWithParam<HamiltonCase> {};

Eigen::VectorXd sorted(Eigen::VectorXd values) {
  std::sort(values.data(), values.data() + values.size());
  return values;
}

}  // namespace

TEST_P(HamiltonMatrix, HasTheBandEnergiesAsEigenvalues) {
  const HamiltonCase& c = GetParam();
  ControlFileScope control("");
  const Eigen::Index n = 4;
  SyntheticCrystal crystal(2, static_cast<size_t>(n));
  crystal.addSimpleBasis(static_cast<int>(n));
  const std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(n, 51);
  crystal.setRealOverlapAlongA1(overlaps);
  const Eigen::Vector3d frac(0.2, -0.35, 0.05);
  const ProbedKpointPtr kpoint = crystal.addKpoint(frac, 1.0);
  const Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, frac);
  std::vector<Eigen::VectorXd> energies = {Eigen::Vector4d(-7.5, -2.25, 0.5, 4.0),
                                           Eigen::Vector4d(-6.0, 1.0, -3.0, 2.5)};
  // projected bands that are not orthonormal, re-orthonormalised as in the post-processing
  kpoint->setTransferMatrix({sk * randomComplex(n, n, 52), sk * randomComplex(n, n, 53)});
  kpoint->setEigenvalues(energies);
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(n), Eigen::VectorXd::Ones(n)});
  kpoint->calculateCoefficientMatrixFromTransferMatrix();
  kpoint->calculateSpilling();
  ASSERT_EQ(kpoint->orthonormalizeBands(), 2);
  const std::deque<Eigen::MatrixXcd> before = {kpoint->getCoefficientMatrix(0), kpoint->getCoefficientMatrix(1)};

  controlFileAsString = c.control;
  kpoint->calculateFockianMatrix();

  ASSERT_EQ(kpoint->fockianMatrices().size(), 2u);
  const Eigen::MatrixXcd& s = kpoint->getOverlapMatrix();
  if (c.orthogonalised)
    EXPECT_TRUE(s.isIdentity(0.0));
  else
    EXPECT_TRUE(s.isApprox(sk, 1e-12));
  for (int spin = 0; spin < 2; ++spin) {
    const Eigen::MatrixXcd& h = kpoint->getFockianMatrix(spin);
    const Eigen::MatrixXcd& coefficients = kpoint->getCoefficientMatrix(spin);
    // band overlaps survive the change of basis
    EXPECT_TRUE((coefficients.adjoint() * s * coefficients).isApprox(Eigen::MatrixXcd::Identity(n, n), 1e-10));
    if (!c.orthogonalised) {
      EXPECT_EQ(coefficients, before[static_cast<size_t>(spin)]);
    }
    const Eigen::MatrixXcd reduced = c.inOverlapMetric ? Eigen::MatrixXcd(s.partialPivLu().solve(h)) : h;
    const Eigen::ComplexEigenSolver<Eigen::MatrixXcd> eigen(reduced);
    Eigen::VectorXd found = eigen.eigenvalues().real();
    EXPECT_TRUE(eigen.eigenvalues().imag().isZero(tolerance));
    EXPECT_TRUE(sorted(found).isApprox(sorted(energies[static_cast<size_t>(spin)]), tolerance))
        << sorted(found).transpose();
  }
}

INSTANTIATE_TEST_SUITE_P(LCAOKpointHamilton, HamiltonMatrix,
                         ::testing::Values(HamiltonCase{"Orthogonalised", "", true, false},
                                           HamiltonCase{"AsProjected", "doNotOrthogonalizeBasis\n", false, true},
                                           HamiltonCase{"FromInverseCoefficients", "FORCEV1HMATRIX\n", true, false},
                                           HamiltonCase{"FromInverseCoefficientsAsProjected",
                                                        "doNotOrthogonalizeBasis\nforceV1HMatrix\n", false, false}),
                         [](const ::testing::TestParamInfo<HamiltonCase>& info) { return info.param.what; });

TEST(LCAOKpointHamilton, OrthogonalisedHamiltonIsHermitianRebuiltInPlaceAndReleasedOnRequest) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 3);
  crystal.addSimpleBasis(3);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  const Eigen::MatrixXcd s = blochSumAlongA1(chainOverlaps(3, 54), Eigen::Vector3d(0.3, 0, 0));
  kpoint->setOverlapMatrix(s);
  kpoint->setAllCoefficients({randomComplex(3, 3, 55)});
  kpoint->setEigenvalues({Eigen::Vector3d(-1.0, 0.5, 2.0)});
  kpoint->calculateFockianMatrix();
  const Eigen::MatrixXcd h = kpoint->getFockianMatrix(0);
  EXPECT_TRUE(h.isApprox(h.adjoint(), 1e-12));
  // a second call in the orthogonalised basis builds the same matrix in its place
  kpoint->calculateFockianMatrix();
  ASSERT_EQ(kpoint->fockianMatrices().size(), 1u);
  EXPECT_TRUE(kpoint->getFockianMatrix(0).isApprox(h, 1e-12));
  kpoint->freeFockianMatrix();
  EXPECT_TRUE(kpoint->fockianMatrices().empty());
}

TEST(LCAOKpointHamilton, MatrixDumpsHaveTheirExactFormat) {
  ControlFileScope control("writeMatricesToFile\n");
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(1);
  crystal.addKpoint(Eigen::Vector3d::Zero(), 0.5);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0, 0), 0.5);
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(1, 1));
  kpoint->setAllCoefficients({Eigen::MatrixXcd::Constant(1, 1, cd(0.5, 0.5))});
  kpoint->setEigenvalues({Eigen::VectorXd::Constant(1, -2.5)});
  kpoint->calculateFockianMatrix();

  const std::string bandsHeader = "       basisfunction       band 1\n";
  EXPECT_EQ(readFile("coefficientMatricesLSO2.tervane"),
            "coefficient matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
            " Real parts\n" +
                bandsHeader +
                "              Si1_1s   0.50000000\n"
                "coefficient matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
                " Imag parts\n" +
                bandsHeader + "              Si1_1s   0.50000000\n");
  // |0.5 + 0.5i|^2 (-2.5)
  EXPECT_EQ(readFile("hamiltonMatrices.tervane"),
            "Hamiltonian matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
            " Real parts\n"
            "       basisfunction               Si1_1s\n"
            "              Si1_1s          -1.25000000\n"
            "Hamiltonian matrix for spin 1 kpoint 2 at 0.5   0   0 \n"
            " Imag parts\n"
            "       basisfunction               Si1_1s\n"
            "              Si1_1s           0.00000000\n");

  // without orthogonalisation no coefficients are dumped
  std::remove("coefficientMatricesLSO2.tervane");
  kpoint->freeFockianMatrix();
  controlFileAsString = "writeMatricesToFile\ndoNotOrthogonalizeBasis\n";
  kpoint->calculateFockianMatrix();
  EXPECT_EQ(readFile("coefficientMatricesLSO2.tervane"), "");
}

// A band left out at the cut is a zero column, and C_s has no inverse: the formula from the
// inverse coefficients takes the kept bands' pseudo-inverse, which for orthonormal kept bands
// gives the default formula's matrix instead of one of non-finite numbers.
TEST(LCAOKpointHamilton, InverseCoefficientsFormulaPassesOverBandsLeftOutAtTheCut) {
  ControlFileScope control("forceV1HMatrix\n");
  SyntheticCrystal crystal(1, 4);
  crystal.addSimpleBasis(4);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  Eigen::MatrixXcd c = Eigen::HouseholderQR<Eigen::MatrixXcd>(randomComplex(4, 4, 56)).householderQ();
  c.col(3).setZero();
  const Eigen::Vector4d energies(-4.0, -1.0, 0.5, 0.5);
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(4, 4));
  kpoint->setAllCoefficients({c});
  kpoint->setEigenvalues({energies});
  kpoint->calculateFockianMatrix();
  const Eigen::MatrixXcd& h = kpoint->getFockianMatrix(0);
  EXPECT_TRUE(h.allFinite());
  EXPECT_TRUE(h.isApprox(c * energies.asDiagonal() * c.adjoint(), 1e-12));
}
