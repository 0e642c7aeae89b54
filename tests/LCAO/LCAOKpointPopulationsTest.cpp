// The element-wise product of a k-point's overlap and density matrices, whose
// entries are the k-point's share of the Mulliken populations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <complex>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/lcaoTestSupport.h"

namespace {

using lcaotest::ProbedKpointPtr;
using lcaotest::SyntheticCrystal;
using ::testing::HasSubstr;

typedef std::complex<double> cd;

constexpr double tolerance = 1e-12;

TEST(LCAOKpointPopulations, ProductIsTakenEntryByEntryWithoutConjugateOrTranspose) {
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(2);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 0.5);
  Eigen::MatrixXcd overlap(2, 2);
  overlap << cd(1, 0), cd(0.1, 0.2), cd(0.1, -0.2), cd(1, 0);
  kpoint->setOverlapMatrix(overlap);
  // one band c = (1 + 2i, 3 - i) with occupation 1, one spin: P(0, 1) = 2 conj(c0) c1 = 2 (1 - 7i)
  kpoint->setAllCoefficients({(Eigen::MatrixXcd(2, 1) << cd(1, 2), cd(3, -1)).finished()});
  kpoint->setOccupationNumbers({Eigen::VectorXd::Ones(1)});
  kpoint->calculateDensityMatrix();

  // (0.1 + 0.2i) 2 (1 - 7i) = 3 - i and (0.1 - 0.2i) 2 (1 + 7i) = 3 + i; the weight 0.5 is not applied
  Eigen::MatrixXcd expected(2, 2);
  expected << cd(10, 0), cd(3, -1), cd(3, 1), cd(20, 0);
  EXPECT_TRUE(kpoint->calculateDSmatrix().isApprox(expected, tolerance)) << kpoint->calculateDSmatrix();
}

TEST(LCAOKpointPopulations, RowsSumToTheDiagonalOfSPTransposedAndAllEntriesToTheBandElectrons) {
  // With bands orthonormal in S, sum_mu,nu S(mu, nu) P(mu, nu) = sum_b (3 - nspins) f_b (C^H S C)_bb
  // counts the electrons in the bands; row mu alone is (S P^T)(mu, mu).
  for (size_t spins : {1u, 2u}) {
    SyntheticCrystal crystal(spins, 3);
    crystal.addSimpleBasis(5);
    const Eigen::MatrixXcd noise = 0.08 * lcaotest::randomComplex(5, 5, 17u);
    const Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(5, 5) + noise + noise.adjoint();
    const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.1, 0.0, 0.3), 0.25);
    kpoint->setOverlapMatrix(overlap);
    std::deque<Eigen::MatrixXcd> coefficients;
    for (size_t s = 0; s < spins; ++s)
      coefficients.push_back(lcaotest::orthonormalBands(overlap, 3, 40u + static_cast<unsigned>(s)));
    kpoint->setAllCoefficients(coefficients);
    kpoint->setOccupationNumbers(std::vector<Eigen::VectorXd>(spins, Eigen::Vector3d(1.0, 0.5, 0.0)));
    kpoint->calculateDensityMatrix();

    const Eigen::MatrixXcd product = kpoint->calculateDSmatrix();
    const Eigen::VectorXcd diagonal = (overlap * kpoint->getDensityMatrix().transpose()).diagonal();
    EXPECT_TRUE(product.rowwise().sum().isApprox(diagonal, tolerance)) << "spins " << spins;
    const double electrons = 1.5 * (3.0 - static_cast<double>(spins)) * static_cast<double>(spins);
    EXPECT_NEAR(product.sum().real(), electrons, tolerance) << "spins " << spins;
    EXPECT_NEAR(product.sum().imag(), 0.0, tolerance) << "spins " << spins;
  }
}

TEST(LCAOKpointPopulations, OverlapAndDensityOfDifferentShapeAreAnErrorNotAReadPastThem) {
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(3);
  const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(3, 3));
  RunLogCapture log;
  EXPECT_THROW(kpoint->calculateDSmatrix(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: k-point 1 holds a 3 x 3 overlap matrix but a 0 x 0 density matrix."));
}

}  // namespace
