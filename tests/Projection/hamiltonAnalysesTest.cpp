// The Hamilton-based keyword analyses on the projected silicon of Quantum ESPRESSO,
// computed on a 3 x 3 x 3 grid of which time reversal keeps 14 k-points: the
// real-space Hamiltonians must give every H(k) back and obey Hermiticity and the
// trace rule, the k-space COHP matrices must share out the band energies, and the
// files must not depend on the number of threads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/kspaceCohp.h"
#include "LCAO/realSpaceFourierSum.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "common/constants.h"
#include "support/runTervane.h"
#include "support/projectedCrystal.h"

namespace {

constexpr double fourierTolerance = 1e-10;
constexpr double kspaceCohpTolerance = 1e-7;

const pawtest::Calculation& siliconHalfZone() {
  static const pawtest::Calculation calculation{"si_nosym", "qe", "si_nosym"};
  return calculation;
}

//! silicon projected and carried into the orthogonalised basis with its Hamilton matrices,
//! as the driver leaves it before the real-space Hamiltonians; built once for the suite
class HamiltonSilicon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string folder = pawtest::linkedCalculationFolder(siliconHalfZone());
    pawtest::InFolder inFolder(folder, "");
    RunLogCapture quiet;
    std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
    crystal = new LCAOCrystal(paw.get());
    projectAsTheDriverDoes(*paw, *crystal);
    paw.reset();
    crystal->calcDensityMatrices();
    crystal->calcFockianMatrices();
  }
  static void TearDownTestSuite() {
    delete crystal;
    crystal = nullptr;
  }
  static LCAOCrystal* crystal;
};
LCAOCrystal* HamiltonSilicon::crystal = nullptr;

void realSpaceHamiltoniansGiveEveryHkBackAndObeyHermiticityAndTheTraceRule(const LCAOCrystal* crystal) {
  const std::vector<LCAOKpointPtr>& kpoints = crystal->getKpoints();
  ASSERT_EQ(kpoints.size(), 14u);
  const Eigen::Index n = static_cast<Eigen::Index>(crystal->getNumberOfBasisFunctions());
  ASSERT_EQ(n, 8);
  std::vector<Eigen::Vector3d> frac;
  std::vector<double> weights;
  std::vector<const Eigen::MatrixXcd*> hamiltonians;
  for (const LCAOKpointPtr& kpoint : kpoints) {
    frac.push_back(kpoint->getCoordinatesFrac());
    weights.push_back(kpoint->getWeight());
    hamiltonians.push_back(&kpoint->getFockianMatrix(0));
  }
  const std::vector<Eigen::Vector3d> cube = translationCube(1);
  const std::vector<Eigen::MatrixXcd> x = timeReversalSymmetricFourierSum(hamiltonians, frac, weights, cube);

  const Eigen::MatrixXcd& home = x[13];
  EXPECT_LT((home - home.adjoint()).cwiseAbs().maxCoeff(), 1e-12);
  for (std::size_t t = 0; t < cube.size(); ++t)
    EXPECT_LT((x[cube.size() - 1 - t] - x[t].adjoint()).cwiseAbs().maxCoeff(), 1e-12) << cube[t].transpose();

  // Every band counts with its norm: 1 where the bands are orthonormal, less for the empty
  // bands that share the direction the basis cannot hold at the six k-points whose bands do
  // not span it (that direction is left as projected, not scaled up).
  double bandEnergy = 0.0;
  for (const LCAOKpointPtr& kpoint : kpoints) {
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(0);
    const Eigen::VectorXd norms = (c.adjoint() * c).diagonal().real();
    bandEnergy += kpoint->getWeight() * kpoint->getEigenvalues(0).dot(norms);
  }
  EXPECT_NEAR(home.trace().real(), bandEnergy, fourierTolerance);
  // The half grid leaves no imaginary part but what the bands at Gamma carry themselves.
  for (const Eigen::MatrixXcd& matrix : x)
    EXPECT_LE(matrix.imag().cwiseAbs().maxCoeff(),
              kpoints[0]->getWeight() * kpoints[0]->getFockianMatrix(0).imag().cwiseAbs().maxCoeff() + 1e-14);

  for (const LCAOKpointPtr& kpoint : kpoints) {
    Eigen::MatrixXcd back = Eigen::MatrixXcd::Zero(n, n);
    for (std::size_t t = 0; t < cube.size(); ++t)
      back += std::polar(1.0, -twoPi * kpoint->getCoordinatesFrac().dot(cube[t])) * x[t];
    EXPECT_LT((back - kpoint->getFockianMatrix(0)).cwiseAbs().maxCoeff(), fourierTolerance)
        << "k-point " << kpoint->getIndex() + 1;
  }
}

void kspaceCohpMatricesAreSymmetricAndAddUpToTheBandEnergies(const LCAOCrystal* crystal) {
  for (const LCAOKpointPtr& kpoint : crystal->getKpoints()) {
    // H = sum_b' E_b' c_b' c_b'^H in the orthogonalised basis, so band b gets
    // sum_b' E_b' |<c_b|c_b'>|^2: its own energy where the bands are orthonormal
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(0);
    const Eigen::MatrixXd overlapSquares = (c.adjoint() * c).cwiseAbs2();
    for (Eigen::Index b = 0; b < static_cast<Eigen::Index>(kpoint->getNumberOfBands()); ++b) {
      const Eigen::MatrixXd m = kspaceCohpMatrix(kpoint->getFockianMatrix(0), c.col(b));
      EXPECT_NEAR(m.sum(), overlapSquares.row(b).dot(kpoint->getEigenvalues(0)), kspaceCohpTolerance)
          << "k-point " << kpoint->getIndex() + 1 << " band " << b + 1;
      EXPECT_LT((m - m.transpose()).cwiseAbs().maxCoeff(), kspaceCohpTolerance);
    }
  }
}

// The projection is what both checks cost, and each test runs in a process of its own: they
// share one projected crystal, which neither changes.
TEST_F(HamiltonSilicon, RealSpaceHamiltoniansGiveEveryHkBackAndKspaceCohpMatricesShareOutTheBandEnergies) {
  {
    SCOPED_TRACE("RealSpaceHamiltoniansGiveEveryHkBackAndObeyHermiticityAndTheTraceRule");
    realSpaceHamiltoniansGiveEveryHkBackAndObeyHermiticityAndTheTraceRule(crystal);
  }
  {
    SCOPED_TRACE("KspaceCohpMatricesAreSymmetricAndAddUpToTheBandEnergies");
    kspaceCohpMatricesAreSymmetricAndAddUpToTheBandEnergies(crystal);
  }
}

//! the last number of the first data row of an integrated list
double firstIntegratedValue(const std::string& list) {
  std::istringstream in(list);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  const std::size_t last = row.find_last_not_of(' ');
  return std::stod(row.substr(row.find_last_of(' ', last) + 1));
}

TEST(HamiltonAnalysesRun, OneAndEightThreadsWriteTheSameFilesAndTheDistributionsHoldTheIntegratedLists) {
  const std::vector<std::string> files = {"RealSpaceHamiltonians.tervane", "KspaceCOHPBand1.tervane",
                                          "KspaceCOHPBand8.tervane", "BWDF.tervane", "BWDFCOHP.tervane",
                                          "BWDFCOBI.tervane", "ICOOPLIST.tervane", "ICOHPLIST.tervane",
                                          "ICOBILIST.tervane"};
  std::vector<std::vector<std::string>> contents;
  for (const std::string threads : {"OMP_NUM_THREADS=1", "OMP_NUM_THREADS=8"}) {
    const std::string folder = pawtest::linkedCalculationFolder(siliconHalfZone());
    std::ofstream(folder + "/tervanein") << "RealSpaceHamiltonian layers 1\nkspaceCOHP all\nBWDFCOHP\nbwdfCOBI\n";
    const ProgramRun run = runTervaneIn(folder, threads);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_THAT(readWholeFile(folder + "/tervaneout"),
                ::testing::HasSubstr("\ncalculating real-space Hamiltonians... with 27 translation vectors\n"));
    contents.emplace_back();
    for (const std::string& file : files) contents.back().push_back(readWholeFile(folder + "/" + file));
  }
  for (std::size_t f = 0; f < files.size(); ++f) {
    EXPECT_FALSE(contents[0][f].empty()) << files[f];
    EXPECT_EQ(contents[0][f], contents[1][f]) << files[f];
  }
  EXPECT_THAT(contents[0][1], ::testing::StartsWith("#COHP_munujk matrix Spins 1 kpoints 14\n"));
  // The default search finds one bond, so each distribution is one bin holding its value.
  for (std::size_t f = 3; f < 6; ++f) {
    std::istringstream table(contents[0][f]);
    std::vector<double> values;
    double value = 0.0;
    while (table >> value) values.push_back(value);
    ASSERT_EQ(values.size(), 4u) << files[f];
    EXPECT_EQ(values[0], 0.0);
    EXPECT_EQ(values[1], 0.0);
    EXPECT_NEAR(values[3], firstIntegratedValue(contents[0][f + 3]), 1.1e-5) << files[f];
  }
}

}  // namespace
