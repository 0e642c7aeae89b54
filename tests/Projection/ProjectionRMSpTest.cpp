// The RMSp report: its statistics and file blocks against hand values, a band that
// the basis holds exactly (the Bloch sum of one Slater function, whose plane-wave
// moduli the test knows) and the spin-polarised iron calculation, whose report must
// hold one block per k-point and spin.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "Projection/rmspReport.h"
#include "common/parameters.h"

namespace {

using ::testing::HasSubstr;

constexpr double twoPi = 6.283185307179586;
constexpr double kappa = 15.749609945722419;  // (2 pi)^(3/2)

//! one "Band" or "Total" line of the report: the RMSp and the NRMSp
struct ReportLine {
  double rmsp, nrmsp;
};

//! the blocks of a report file: title line, band lines and total line of each
struct ReportBlock {
  std::string title;
  std::vector<ReportLine> bands;
  ReportLine total{0, 0};
};

std::vector<ReportBlock> readReport(const std::string& name) {
  std::ifstream file(name);
  std::vector<ReportBlock> blocks;
  const std::regex band("Band ([0-9]+) RMSp = (\\S+) NRMSp = (\\S+)");
  const std::regex total("Total RMSp = (\\S+) NRMSp = (\\S+)");
  std::smatch match;
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("Root-mean-square", 0) == 0) {
      blocks.push_back({line, {}, {0, 0}});
    } else if (std::regex_match(line, match, band)) {
      EXPECT_EQ(std::stoul(match[1]), blocks.back().bands.size() + 1);
      blocks.back().bands.push_back({std::stod(match[2]), std::stod(match[3])});
    } else if (std::regex_match(line, match, total)) {
      blocks.back().total = {std::stod(match[1]), std::stod(match[2])};
    } else {
      EXPECT_EQ(line, "") << "unexpected line in " << name;
    }
  }
  return blocks;
}

}  // namespace

TEST(RMSpBlock, TotalIsTheRootOfTheMeanOfTheSquaredBandValuesNotTheMeanOfThem) {
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> value(0.0, 2.0);
  Eigen::VectorXd meanSquares(7), lowest(7), highest(7);
  for (Eigen::Index n = 0; n < 7; ++n) {
    meanSquares(n) = value(generator);
    lowest(n) = 0.1 * value(generator);
    highest(n) = 1.0 + value(generator);
  }
  const RMSpBlock block = rmspBlock(meanSquares, lowest, highest);
  double sumOfSquares = 0.0;
  for (Eigen::Index n = 0; n < 7; ++n) {
    EXPECT_NEAR(block.rmsp(n) * block.rmsp(n), meanSquares(n), 1e-14);
    sumOfSquares += block.rmsp(n) * block.rmsp(n);
  }
  EXPECT_NEAR(block.total, std::sqrt(sumOfSquares / 7.0), 1e-12);
  EXPECT_GT(std::abs(block.total - block.rmsp.mean()), 1e-3);
}

TEST(RMSpBlock, NormalisesByTheDifferenceOfTheSquaredExtremeModuli) {
  // bands: RMSp 0.2 and 0.3; moduli from 1 to 2 and from 0.5 to 1.5
  const RMSpBlock block = rmspBlock(Eigen::Vector2d(0.04, 0.09), Eigen::Vector2d(1.0, 0.5), Eigen::Vector2d(2.0, 1.5));
  EXPECT_NEAR(block.normalisedRmsp(0), 0.2 / 3.0, 1e-15);
  EXPECT_NEAR(block.normalisedRmsp(1), 0.3 / 2.0, 1e-15);
  EXPECT_NEAR(block.total, std::sqrt(0.065), 1e-15);
  // over all bands: largest modulus 2, smallest 0.5
  EXPECT_NEAR(block.normalisedTotal, std::sqrt(0.065) / 3.75, 1e-15);
  EXPECT_EQ(rmspFileBlock(3, 2, block),
            "Root-mean-square of the projection (RMSp) for k-point 3 of spin 2\n"
            "Band 1 RMSp = 0.2 NRMSp = 0.0666667\n"
            "Band 2 RMSp = 0.3 NRMSp = 0.15\n"
            "Total RMSp = 0.254951 NRMSp = 0.0679869\n\n");
  // equal extremes: whatever the division gives
  EXPECT_TRUE(std::isinf(rmspBlock(Eigen::VectorXd::Constant(1, 0.01), Eigen::VectorXd::Ones(1),
                                   Eigen::VectorXd::Ones(1)).normalisedRmsp(0)));
}

namespace {

// A simple cubic silicon crystal (a = 4 Angstrom) whose only band is the Bloch sum of the
// atom's 3s function: its plane-wave coefficients are F(k+G_j) exp(-i (k+G_j).R), cut to
// the plane-wave set, the G-vectors of a cube of half-width extent. Built up to the
// projection in the working folder, whose control text it reads.
struct BlochSumBand {
  BlochSumBand(const Eigen::Vector3d& kFrac, const Eigen::Vector3d& position, int extent)
      : reader(boost::make_shared<pawtest::FakeReader>()), paw(reader) {
    reader->positions = {position};
    reader->kpoints = {kFrac};
    reader->electrons = {{"Si", 4.0}};
    reader->valenceOrbitals = {{"Si", {"3s", "3p"}}};
    reader->grid = Eigen::Vector3i::Constant(2 * extent + 1);
    const std::vector<Eigen::Vector3i> planeWaves = pawtest::planeWaveCube(extent);
    reader->planeWaves = {planeWaves};

    paw.setUpPlaneWaves();
    paw.getFermiLevel();
    paw.readProjectors();
    paw.setupProjectors();
    paw.setValConfigs();
    lcao.reset(new LCAOCrystal(&paw));
    {
      RunLogCapture quiet;
      lcao->readBungeSTOs();
      lcao->setupBungeSTOs();
    }
    const BungeSTOPtr s = lcao->getBasisFunctions().at(0);
    coefficients.resize(static_cast<Eigen::Index>(planeWaves.size()));
    for (std::size_t j = 0; j < planeWaves.size(); ++j) {
      const Eigen::Vector3d q = twoPi / 4.0 * (planeWaves[j].cast<double>() + kFrac);
      coefficients(static_cast<Eigen::Index>(j)) =
          s->radialFTValueAt(q.norm()) * std::polar(1.0, -q.dot(4.0 * position));
    }
    coefficients /= coefficients.norm();
    reader->coefficients = {{{coefficients}}};
    paw.preloadCoefficients();
  }
  boost::shared_ptr<pawtest::FakeReader> reader;
  pawtest::CrystalWithReader paw;
  std::unique_ptr<LCAOCrystal> lcao;
  //! the band's plane-wave coefficients, normalised
  Eigen::VectorXcd coefficients;
};

}  // namespace

// The basis holds the band, so the LCAO moduli follow the PAW moduli but for the share of the
// norm the plane-wave set cuts off.
TEST(RMSpReport, IsSmallForABandTheBasisHoldsAndUsesTheModuliOfThePlaneWaveComponents) {
  const std::string folder = makeScratchFolder("rmsp-bloch-sum");
  pawtest::InFolder inFolder(folder, "RMSp\n");
  BlochSumBand crystal(Eigen::Vector3d(0.25, 0.125, 0.0), Eigen::Vector3d(0.3, 0.1, 0.2), 11);
  ASSERT_EQ(crystal.lcao->getBasisFunctions().at(0)->getL(), 0);
  const Eigen::VectorXcd& coefficients = crystal.coefficients;

  Projection projection(&crystal.paw, crystal.lcao.get());
  {
    RunLogCapture quiet;
    projection.projectFromPAWtoLCAO();
  }
  // The PAW moduli: the coefficients over kappa times the normalisation 1/sqrt(V).
  const Eigen::ArrayXd moduli = coefficients.array().abs() * 8.0 / kappa;
  const double rms = std::sqrt(moduli.square().mean());
  const std::vector<ReportBlock> blocks = readReport(rmssFilename);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].title, "Root-mean-square of the projection (RMSp) for k-point 1 of spin 1");
  ASSERT_EQ(blocks[0].bands.size(), 1u);
  const ReportLine band = blocks[0].bands[0];
  EXPECT_GT(band.rmsp, 0.0);
  EXPECT_LT(band.rmsp, 1e-2 * rms);
  const double denominator = moduli.maxCoeff() * moduli.maxCoeff() - moduli.minCoeff() * moduli.minCoeff();
  EXPECT_NEAR(band.nrmsp, band.rmsp / denominator, 1e-5 * band.nrmsp);
  EXPECT_NEAR(blocks[0].total.rmsp, band.rmsp, 1e-5 * band.rmsp);
  // the coefficients exist as soon as the projection ends
  EXPECT_EQ(crystal.lcao->getKpoints()[0]->getNumberOfCoefficientMatrices(), 1u);
}

namespace {

//! the Quantum ESPRESSO iron calculation (two spins, 8 k-points) projected and
//! post-processed with the given control text
struct ProjectedCalculation {
  ProjectedCalculation(const std::string& name, const std::string& control) {
    const pawtest::Calculation calculation{name, "qe", "fe"};
    folder = pawtest::linkedCalculationFolder(calculation);
    pawtest::InFolder inFolder(folder, control);
    RunLogCapture capture;
    paw = pawtest::buildPAWCrystal();
    crystal.reset(new LCAOCrystal(paw.get()));
    crystal->readBungeSTOs();
    crystal->setupBungeSTOs();
    crystal->checkBandAndBasisfunctionCounts();
    Projection projection(paw.get(), crystal.get());
    try {
      projection.projectFromPAWtoLCAO();
      crystal->calcOverlapMatrixReal();
      crystal->postProcessProjection();
    } catch (const std::runtime_error&) {
      failed = true;
    }
    log = capture.text();
  }
  std::string folder, log;
  bool failed = false;
  std::unique_ptr<PAWCrystal> paw;
  std::unique_ptr<LCAOCrystal> crystal;
};

}  // namespace

TEST(RMSpReport, HoldsOneBlockPerKpointAndSpinInKpointOrderWithTotalsOfTheBandValues) {
  const ProjectedCalculation with("rmsp-fe", "RMSp\n");
  ASSERT_FALSE(with.failed) << with.log;
  const std::vector<ReportBlock> blocks = readReport(with.folder + "/" + rmssFilename);
  const std::size_t kpoints = with.crystal->getKpoints().size();
  const std::size_t bands = with.crystal->getNumberOfBands();
  ASSERT_EQ(with.crystal->getNumberOfSpins(), 2u);
  ASSERT_EQ(blocks.size(), 2 * kpoints);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_EQ(blocks[b].title, "Root-mean-square of the projection (RMSp) for k-point " + std::to_string(b / 2 + 1) +
                                   " of spin " + std::to_string(b % 2 + 1));
    ASSERT_EQ(blocks[b].bands.size(), bands);
    double sumOfSquares = 0.0;
    for (const ReportLine& line : blocks[b].bands) {
      EXPECT_GT(line.rmsp, 0.0);
      EXPECT_GT(line.nrmsp, 0.0);
      sumOfSquares += line.rmsp * line.rmsp;
    }
    // six printed digits
    EXPECT_NEAR(blocks[b].total.rmsp, std::sqrt(sumOfSquares / static_cast<double>(bands)), 2e-5 * blocks[b].total.rmsp);
  }
  // the coefficients the report made are those the post-processing went on with
  for (const LCAOKpointPtr& kpoint : with.crystal->getKpoints()) {
    ASSERT_EQ(kpoint->getNumberOfCoefficientMatrices(), 2u);
    EXPECT_EQ(kpoint->getCoefficientMatrix(1).cols(), static_cast<Eigen::Index>(bands));
  }
}

TEST(RMSpReport, AReportThatCannotBeWrittenEndsTheRunWithAnErrorNamingIt) {
  const std::string folder = makeScratchFolder("rmsp-blocked");
  pawtest::InFolder inFolder(folder, "RMSp\n");
  // a folder that cannot be removed stands where the report goes
  boost::filesystem::create_directories(rmssFilename + "/inside");
  BlochSumBand crystal(Eigen::Vector3d(0.25, 0.125, 0.0), Eigen::Vector3d(0.3, 0.1, 0.2), 3);
  Projection projection(&crystal.paw, crystal.lcao.get());
  RunLogCapture log;
  EXPECT_THROW(projection.projectFromPAWtoLCAO(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open RMSp.tervane for appending the RMSp report\n"));
}
