// Mulliken and Loewdin populations on a synthetic crystal whose bands are
// orthonormal in the basis, so that both partitions must hand out exactly the
// electrons in the bands, and the exact layout of the charge and
// gross-population files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/lcaoTestSupport.h"
#include "common/parameters.h"

namespace {

using lcaotest::ControlFileScope;
using lcaotest::SyntheticCrystal;
using ::testing::HasSubstr;

//! Ga (two functions) and As (three functions), three weighted k-points, an overlap that is
//! random positive definite or the identity, bands orthonormal in it; the first two of the
//! three bands of every spin occupied
std::unique_ptr<SyntheticCrystal> makeCrystal(size_t spins, bool identityOverlap = false) {
  auto crystal = std::make_unique<SyntheticCrystal>(spins, 3, 0.0);
  const AtomPtr gallium = crystal->addSyntheticAtom("ga", Eigen::Vector3d::Zero());
  crystal->addBasisFunction(gallium, 4, 0, 0);
  crystal->addBasisFunction(gallium, 4, 1, 0);
  const AtomPtr arsenic = crystal->addSyntheticAtom("as", Eigen::Vector3d(0.25, 0.25, 0.25));
  crystal->addBasisFunction(arsenic, 4, 0, 0);
  crystal->addBasisFunction(arsenic, 4, 1, 1);
  crystal->addBasisFunction(arsenic, 4, 1, -1);
  const double weights[3] = {0.5, 0.25, 0.25};
  for (int k = 0; k < 3; ++k) {
    lcaotest::ProbedKpointPtr kpoint = crystal->addKpoint(Eigen::Vector3d(0.1 * k, 0.0, 0.2), weights[k]);
    Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(5, 5);
    if (!identityOverlap) {
      const Eigen::MatrixXcd noise = 0.08 * lcaotest::randomComplex(5, 5, 31u + static_cast<unsigned>(k));
      overlap += noise + noise.adjoint();
    }
    kpoint->setOverlapMatrix(overlap);
    std::deque<Eigen::MatrixXcd> coefficients;
    for (size_t s = 0; s < spins; ++s)
      coefficients.push_back(lcaotest::orthonormalBands(overlap, 3, 60u + static_cast<unsigned>(3 * s + k)));
    kpoint->setAllCoefficients(coefficients);
    kpoint->setEigenvalues(std::vector<Eigen::VectorXd>(spins, Eigen::Vector3d(-5.0, -4.0, 8.0)));
    kpoint->setOccupationNumbers(std::vector<Eigen::VectorXd>(spins, Eigen::Vector3d(1.0, 1.0, 0.0)));
  }
  crystal->setNumberOfElectrons(Eigen::Vector2d(3.0, 5.0));
  crystal->calcDensityMatrices();
  return crystal;
}

//! electrons in the bands: 2 occupied bands, (3 - nspins) electrons each, per spin
double bandElectrons(size_t spins) { return 2.0 * (3.0 - static_cast<double>(spins)) * static_cast<double>(spins); }

TEST(LCAOCrystalPopulations, MullikenAndLoewdinChargesSumToValenceMinusBandElectrons) {
  const ControlFileScope control("");
  for (size_t spins : {1u, 2u}) {
    auto crystal = makeCrystal(spins);
    crystal->MullikenPopulationAnalysis();
    // Loewdin reads the diagonal of whatever basis the density matrices are in; in the
    // symmetrically orthogonalised basis the bands stay orthonormal.
    crystal->calcFockianMatrices();
    crystal->calcDensityMatrices();
    crystal->LoewdinPopulationAnalysis();
    const double electrons = bandElectrons(spins);
    EXPECT_NEAR(crystal->getGrossPopulationMulliken().sum(), electrons, 1e-10);
    EXPECT_NEAR(crystal->getGrossPopulationLoewdin().sum(), electrons, 1e-10);
    EXPECT_NEAR(crystal->getMullikenCharge().sum(), 8.0 - electrons, 1e-10);
    EXPECT_NEAR(crystal->getLoewdinCharge().sum(), 8.0 - electrons, 1e-10);
    const Eigen::VectorXd& loewdin = crystal->getGrossPopulationLoewdin();
    EXPECT_NEAR(crystal->getTotalGrossPopulationLoewdin()(0), loewdin(0) + loewdin(1), 1e-12);
    EXPECT_NEAR(crystal->getTotalGrossPopulationLoewdin()(1), loewdin(2) + loewdin(3) + loewdin(4), 1e-12);
    EXPECT_NEAR(crystal->getLoewdinCharge()(0), 3.0 - crystal->getTotalGrossPopulationLoewdin()(0), 1e-12);
    // an orthonormal basis function holds at most two electrons (one per spin channel)
    EXPECT_GE(loewdin.minCoeff(), -1e-12);
    EXPECT_LE(loewdin.maxCoeff(), 2.0 + 1e-12);
  }
}

// With real S and P the Mulliken population of mu is the diagonal element of sum_k w_k P S;
// with S the identity both partitions read the diagonal of P and coincide.
TEST(LCAOCrystalPopulations, MullikenAndLoewdinCoincideForAnOrthonormalBasis) {
  const ControlFileScope control("");
  auto crystal = makeCrystal(1, true);
  crystal->MullikenPopulationAnalysis();
  crystal->LoewdinPopulationAnalysis();
  EXPECT_LT((crystal->getGrossPopulationMulliken() - crystal->getGrossPopulationLoewdin()).cwiseAbs().maxCoeff(),
            1e-12);
  EXPECT_LT((crystal->getMullikenCharge() - crystal->getLoewdinCharge()).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(LCAOCrystalPopulations, MissingDensityMatricesAreAnErrorNotAReadPastThem) {
  const ControlFileScope control("");
  SyntheticCrystal crystal(1, 1);
  crystal.addSimpleBasis(2);
  crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  crystal.setNumberOfElectrons(Eigen::VectorXd::Constant(1, 4.0));
  const RunLogCapture log;
  EXPECT_THROW(crystal.MullikenPopulationAnalysis(), std::runtime_error);
  EXPECT_THROW(crystal.LoewdinPopulationAnalysis(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: a k-point lacks the"));
}

//! a crystal with populations whose numbers are known: set through the analyses on
//! the identity overlap, where they are the diagonal of P
std::unique_ptr<SyntheticCrystal> analysedCrystal() {
  auto crystal = makeCrystal(1, true);
  crystal->MullikenPopulationAnalysis();
  crystal->LoewdinPopulationAnalysis();
  return crystal;
}

std::string fixed2(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

//! value right-aligned in width characters
std::string right(const std::string& value, size_t width) {
  return std::string(width > value.size() ? width - value.size() : 0, ' ') + value;
}

TEST(LCAOCrystalPopulations, ChargeFileListsEveryAtomAndTheTotalInItsFixedColumns) {
  const ControlFileScope control("");
  auto crystal = analysedCrystal();
  std::remove("CHARGE.tervane");
  crystal->writeCHARGEfile("CHARGE.tervane");
  const Eigen::VectorXd& mulliken = crystal->getMullikenCharge();
  const Eigen::VectorXd& loewdin = crystal->getLoewdinCharge();
  const std::string expected =
      "MULLIKEN and LOEWDIN POPULATION ANALYSIS \n\n"
      "  atom#    atom      Mulliken charge       Loewdin charge\n"
      "      1      Ga " +
      right(fixed2(mulliken(0)), 20) + " " + right(fixed2(loewdin(0)), 20) + "\n" + "      2      As " +
      right(fixed2(mulliken(1)), 20) + " " + right(fixed2(loewdin(1)), 20) + "\n\n" + "          total " +
      right(fixed2(mulliken.sum()), 20) + " " + right(fixed2(loewdin.sum()), 20) + "\n";
  EXPECT_EQ(lcaotest::readFile("CHARGE.tervane"), expected);
}

TEST(LCAOCrystalPopulations, GrossPopulationFileListsEveryFunctionUnderItsAtomWithTheAtomTotal) {
  const ControlFileScope control("");
  auto crystal = analysedCrystal();
  std::remove("GROSSPOP.tervane");
  crystal->writeGrossPopulationFile("GROSSPOP.tervane");
  const Eigen::VectorXd& m = crystal->getGrossPopulationMulliken();
  const Eigen::VectorXd& l = crystal->getGrossPopulationLoewdin();
  const Eigen::VectorXd& mt = crystal->getTotalGrossPopulationMulliken();
  const Eigen::VectorXd& lt = crystal->getTotalGrossPopulationLoewdin();
  auto row = [](const std::string& name, double mulliken, double loewdin) {
    return right(name, 15) + " " + right(fixed2(mulliken), 15) + " " + right(fixed2(loewdin), 15) + "\n";
  };
  const std::string blank(15, ' ');
  const std::string expected =
      "Mulliken and Loewdin gross orbital population \n\n"
      "  atom#    atom   basisfunction     Mulliken GP      Loewdin GP\n"
      "      1      Ga" +
      row("4s", m(0), l(0)) + blank + row("4p_z", m(1), l(1)) + blank + row("total", mt(0), lt(0)) + "\n" +
      "      2      As" + row("4s", m(2), l(2)) + blank + row("4p_x", m(3), l(3)) + blank + row("4p_y", m(4), l(4)) +
      blank + row("total", mt(1), lt(1)) + "\n";
  EXPECT_EQ(lcaotest::readFile("GROSSPOP.tervane"), expected);
}

TEST(LCAOCrystalPopulations, SkipKeywordsSuppressOnlyTheirOwnFile) {
  struct Case {
    std::string control;
    bool charge;
    bool gross;
  };
  for (const Case& c : {Case{"skipPopulationAnalysis\n", false, true}, Case{"skipGrossPopulation\n", true, false}}) {
    const ControlFileScope control(c.control);
    auto crystal = analysedCrystal();
    std::remove("CHARGE.tervane");
    std::remove("GROSSPOP.tervane");
    const RunLogCapture log;
    crystal->writeCHARGEfile("CHARGE.tervane");
    crystal->writeGrossPopulationFile("GROSSPOP.tervane");
    EXPECT_EQ(boost::filesystem::exists("CHARGE.tervane"), c.charge) << c.control;
    EXPECT_EQ(boost::filesystem::exists("GROSSPOP.tervane"), c.gross) << c.control;
    EXPECT_EQ(log.text(), std::string("\nSKIPPING writing ") + (c.charge ? "GROSSPOP" : "CHARGE") + ".tervane...");
  }
}

TEST(LCAOCrystalPopulations, ChargeFilesThatCannotBeWrittenAreErrorsNamingThem) {
  const ControlFileScope control("");
  auto crystal = analysedCrystal();
  for (const std::string& name : {std::string("CHARGE.tervane"), std::string("/dev/full")}) {
    boost::filesystem::remove("CHARGE.tervane");
    boost::filesystem::create_directory("CHARGE.tervane");
    const RunLogCapture log;
    EXPECT_THROW(crystal->writeCHARGEfile(name), std::runtime_error) << name;
    EXPECT_THROW(crystal->writeGrossPopulationFile(name == "/dev/full" ? name : "CHARGE.tervane"), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: ")) << name;
    EXPECT_THAT(log.text(), HasSubstr(name)) << name;
    boost::filesystem::remove("CHARGE.tervane");
  }
  // charges not yet computed: an error, not a read past the vectors
  SyntheticCrystal empty(1, 1);
  empty.addSimpleBasis(1);
  const RunLogCapture log;
  EXPECT_THROW(empty.writeCHARGEfile("CHARGE.tervane"), std::runtime_error);
}

}  // namespace
