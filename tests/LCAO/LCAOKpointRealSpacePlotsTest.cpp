// Real-space plots of the bands in the local basis: Bloch periodicity, real values
// at Gamma, the plot requests and files on a small crystal of Slater functions, and
// agreement with the plot of the PAW wavefunction of the same band of fcc silicon,
// whose lowest band the basis represents almost completely.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "common/SphericalHarmonic.h"
#include "common/visualizationParameters.h"
#include "lcaoTestSupport.h"
#include "support/projectedCrystal.h"

using namespace lcaotest;

namespace {

using ::testing::HasSubstr;

//! a skewed cell with two atoms of one s and one p shell of single Slater primitives,
//! and k-points at Gamma (real coefficients) and at general points (complex coefficients)
class PlotCrystal : public SyntheticCrystal {
 public:
  explicit PlotCrystal(size_t kpoints = 3) : SyntheticCrystal(1, 8) {
    Eigen::Matrix3d lattice;
    lattice << 3.8, 0.5, 0.0,  //
        0.0, 3.6, 0.4,         //
        0.3, 0.0, 4.0;
    _unitCell->setLatticeReal(lattice);
    _unitCell->setLatticeRec(lattice.inverse().transpose());
    _unitCell->setCellVolumeReal(lattice.determinant());
    for (const Eigen::Vector3d& position : {Eigen::Vector3d(0.1, 0.2, 0.15), Eigen::Vector3d(0.55, 0.6, 0.4)}) {
      const AtomPtr atom = addSyntheticAtom("si", position);
      addSlaterFunction(atom, 0, 0, 1.8);
      for (int m = -1; m <= 1; ++m) addSlaterFunction(atom, 1, m, 1.4);
    }
    const std::vector<Eigen::Vector3d> fracs = {{0, 0, 0}, {0.25, -0.1, 0.3}, {0.5, 0.5, 0}};
    for (size_t k = 0; k < kpoints; ++k) {
      const ProbedKpointPtr kpoint = addKpoint(k < fracs.size() ? fracs[k] : Eigen::Vector3d(0.1, 0.1, 0.1), 0.1);
      Eigen::MatrixXcd c = randomComplex(8, 8, static_cast<unsigned>(40 + k));
      if (k == 0) c = c.real().cast<std::complex<double>>();
      kpoint->setAllCoefficients({c});
    }
  }

 private:
  void addSlaterFunction(const AtomPtr& atom, int l, int m, double zeta) {
    const BungeSTOPtr function = addBasisFunction(atom, l + 2, l, m);
    function->addAlpha(zeta);
    function->addQ(l + 2);
    function->addLinearCombinationCoeff(1.0);
    function->setNumberOfCombinations();
    function->setMappedSphericalHarmonic(boost::make_shared<SphericalHarmonic>(l, m));
  }
};

Eigen::Matrix3Xd randomFractionalPoints(int count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  Eigen::Matrix3Xd points(3, count);
  for (int p = 0; p < count; ++p) points.col(p) << fraction(generator), fraction(generator), fraction(generator);
  return points;
}

//! the lines of a file
std::vector<std::string> fileLines(const std::string& name) {
  std::ifstream file(name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(LCAORealSpacePlot, BandsAreBlochPeriodicAndRealAtGammaWithRealCoefficients) {
  ControlFileScope control("overlapCutOffRadius 5\n");
  PlotCrystal crystal;
  const Eigen::Matrix3Xd points = randomFractionalPoints(12, 3);
  for (size_t k = 0; k < 3; ++k) {
    const ProbedKpoint& kpoint = crystal.kpoint(k);
    for (int band : {0, 5}) {
      Eigen::ArrayXcd home(points.cols());
      kpoint.realspaceWavefunctionValues(band, 0, points, &home);
      ASSERT_GT(home.abs().maxCoeff(), 1e-3);
      for (const Eigen::Vector3d& t : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 1, -1), Eigen::Vector3d(-1, 1, 1)}) {
        Eigen::ArrayXcd shifted(points.cols());
        kpoint.realspaceWavefunctionValues(band, 0, points.colwise() + t, &shifted);
        const std::complex<double> phase = std::polar(1.0, twoPi * kpoint.getCoordinatesFrac().dot(t));
        EXPECT_LT((shifted - phase * home).abs().maxCoeff(), 1e-10 * home.abs().maxCoeff()) << "k " << k;
      }
      if (k == 0) {
        EXPECT_EQ(home.imag().abs().maxCoeff(), 0.0);
      } else {
        EXPECT_GT(home.imag().abs().maxCoeff(), 1e-3);
      }
    }
  }
}

TEST(LCAORealSpacePlot, PointsFartherThanTheCutOffFromEveryImageGetZero) {
  ControlFileScope control("overlapCutOffRadius 0.2\n");
  PlotCrystal crystal;
  // the cell centre is more than 0.2 Angstrom from both atoms and all their images
  Eigen::ArrayXcd values(1);
  crystal.kpoint(1).realspaceWavefunctionValues(2, 0, Eigen::Vector3d(0.35, 0.9, 0.8), &values);
  EXPECT_EQ(values(0), std::complex<double>(0.0, 0.0));
}

struct LCAOPlotRequestCase {
  const char* name;
  std::string request;
  //! the run-log text the request gives
  std::string log;
  //! per band 1 to 8 of k-point 1: 'n' a new plot, '-' no file (the old one removed)
  std::string files;
  //! the description line and the number of points of band 1 along a line; "" for a box
  std::string description;
  size_t points;
};

class LCAOPlotRequests : public ::testing::TestWithParam<LCAOPlotRequestCase> {};

TEST_P(LCAOPlotRequests, WriteOneFilePerRequestedBandOfTheKpointNamedOnly) {
  const LCAOPlotRequestCase& c = GetParam();
  ControlFileScope control("printLCAORealSpaceWavefunction kpoint 1 " + c.request + "\n");
  PlotCrystal crystal(11);
  const std::string prefix = "LCAOWaveFunctionAfterLSO1PlotOfSpin1Kpoint1band";
  for (int band = 1; band <= 8; ++band) std::ofstream(prefix + std::to_string(band)) << "old\n";
  const RunLogCapture log;
  for (size_t k = 0; k < 11; ++k) crystal.kpoint(k).printRealspaceWavefunction("AfterLSO1");
  EXPECT_EQ(log.text(), c.log);
  for (int band = 1; band <= 8; ++band) {
    const std::vector<std::string> lines = fileLines(prefix + std::to_string(band));
    if (c.files[static_cast<size_t>(band - 1)] == '-') {
      EXPECT_FALSE(boost::filesystem::exists(prefix + std::to_string(band))) << band;
      continue;
    }
    ASSERT_GT(lines.size(), 1u) << band;
    if (!c.description.empty() && band == 1) {
      EXPECT_EQ(lines[0], c.description);
      EXPECT_EQ(lines.size(), c.points + 1);
    }
    EXPECT_EQ(lines[0].rfind("#tervane Spin 1 Kpoint 1 band " + std::to_string(band) + " ", 0), 0u) << lines[0];
  }
  // "kpoint 1 " ends with a blank: k-point 11 writes nothing
  for (const auto& entry : boost::filesystem::directory_iterator(".")) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr("Kpoint11band")));
    if (entry.path().filename().string().rfind("LCAOWaveFunction", 0) == 0) boost::filesystem::remove(entry.path());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, LCAOPlotRequests,
    ::testing::Values(
        // |A (0.5, 0, 0)| = 1.906 Angstrom at 10 points per Angstrom: 19 points
        LCAOPlotRequestCase{"AlongALineEveryBand", "coordinates 0 0 0 coordinates 0.5 0 0 pointsPerAngstrom 10", "",
                    "nnnnnnnn", "#tervane Spin 1 Kpoint 1 band 1 19", 19},
        // 0.0762 Angstrom at the default 100 points per Angstrom: 7 points
        LCAOPlotRequestCase{"NegativeDensityIsRefusedAndTheDefaultKept",
                    "coordinates 0 0 0 coordinates 0.02 0 0 pointsPerAngstrom -5",
                    "WARNING: pointsPerAngstrom of the plot request \"printLCAORealSpaceWavefunction kpoint 1 "
                    "coordinates 0 0 0 coordinates 0.02 0 0 pointsPerAngstrom -5\" is not a positive integer; it "
                    "stays 100\n",
                    "nnnnnnnn", "#tervane Spin 1 Kpoint 1 band 1 7", 7},
        LCAOPlotRequestCase{"OnABoxOnlyTheListedBandsThatExist",
                    "box coordinates 0 0 0 coordinates 0.2 0.2 0.2 pointsPerAngstrom 5 bandlist 2 99 0",
                    "WARNING: band number 99 of the plot request \"printLCAORealSpaceWavefunction kpoint 1 box "
                    "coordinates 0 0 0 coordinates 0.2 0.2 0.2 pointsPerAngstrom 5 bandlist 2 99 0\" is not between 1 "
                    "and 8; it is skipped\n"
                    "WARNING: band number 0 of the plot request \"printLCAORealSpaceWavefunction kpoint 1 box "
                    "coordinates 0 0 0 coordinates 0.2 0.2 0.2 pointsPerAngstrom 5 bandlist 2 99 0\" is not between 1 "
                    "and 8; it is skipped\n",
                    "-n------", "", 0},
        LCAOPlotRequestCase{"ALineOfLengthZeroOnlyRemovesTheOldFilesWithAWarning",
                    "coordinates 0.5 0 0 coordinates 0.5 0 0",
                    "WARNING: the plot request \"printLCAORealSpaceWavefunction kpoint 1 coordinates 0.5 0 0 "
                    "coordinates 0.5 0 0\" of tervanein draws a line of length 0 (its two ends are the same point); it "
                    "plots nothing.\n",
                    "--------", "", 0},
        // 0.0005 x |(3.8, 0, 0.3)| = 0.00190591 Angstrom at 100 points per Angstrom: less than one point
        LCAOPlotRequestCase{"ALineShorterThanOnePointOnlyRemovesTheOldFilesWithAWarning",
                    "coordinates 0.5 0 0 coordinates 0.5005 0 0",
                    "WARNING: the plot request \"printLCAORealSpaceWavefunction kpoint 1 coordinates 0.5 0 0 "
                    "coordinates 0.5005 0 0\" of tervanein draws a line of 0.00190591 Angstrom, too short for one "
                    "point at 100 points per Angstrom; it plots nothing.\n",
                    "--------", "", 0}),
    [](const ::testing::TestParamInfo<LCAOPlotRequestCase>& info) { return std::string(info.param.name); });

namespace {

//! the plot files of the local basis in the working folder, by name; removed once read
std::map<std::string, std::string> takeLCAOPlotFiles() {
  std::map<std::string, std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("LCAOWaveFunction", 0) != 0) continue;
    std::ifstream file(name);
    std::ostringstream text;
    text << file.rdbuf();
    files[name] = text.str();
  }
  for (const auto& file : files) boost::filesystem::remove(file.first);
  return files;
}

//! the plot files of both plots of k-point 1 (before and after the re-orthonormalisation)
//! for the given control text, and the run-log text they give
std::map<std::string, std::string> plotsOfKpointOne(const std::string& control, std::string* logText = nullptr) {
  ControlFileScope scope(control);
  PlotCrystal crystal;
  const RunLogCapture log;
  crystal.kpoint(0).printRealspaceWavefunction("BeforeLSO1");
  crystal.kpoint(0).printRealspaceWavefunction("AfterLSO1");
  if (logText) *logText = log.text();
  return takeLCAOPlotFiles();
}

}  // namespace

// Several requests of one k-point: each writes the files it writes alone, the first under
// the names it always had, the n-th with "Request<n>" after the k-point number.
TEST(LCAORealSpacePlot, EveryRequestOfAKpointWritesTheFilesItWritesAlone) {
  const std::vector<std::string> requests = {
      "printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 0.5 0 0 pointsPerAngstrom 10\n",
      "printLCAORealSpaceWavefunction kpoint 1 atom 1 atom 2 pointsPerAngstrom 5\n",
      "printLCAORealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 0.2 0.2 0.2 pointsPerAngstrom 5 "
      "bandlist 2 5\n",
  };
  std::map<std::string, std::string> expected;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    for (const auto& file : plotsOfKpointOne(requests[r])) {
      std::string name = file.first;
      if (r > 0) name.insert(name.find("Kpoint1") + 7, "Request" + std::to_string(r + 1));
      expected[name] = file.second;
    }
  }
  // 8 bands of each line before and after, 2 bands of the box
  ASSERT_EQ(expected.size(), 2u * (8 + 8 + 2));
  EXPECT_EQ(plotsOfKpointOne(requests[0] + requests[1] + requests[2]), expected);
}

// A request that holds no point says so once, quoting it, however often its k-point is
// plotted; it writes nothing.
TEST(LCAORealSpacePlot, ARequestWithoutPointsIsNamedOnceAndWritesNothing) {
  struct Case {
    std::string request;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"atom 1 atom 1", "draws a line of length 0 (its two ends are the same point)"},
      {"coordinates 0 0 0 coordinates 0 0 0 box pointsPerAngstrom 2", plotAtTheOriginOnly},
      {"box bandlist 1", plotAtTheOriginOnly},
  };
  for (const Case& c : cases) {
    const std::string line = "printLCAORealSpaceWavefunction kpoint 1 " + c.request;
    std::string log;
    EXPECT_TRUE(plotsOfKpointOne(line + "\n", &log).empty()) << line;
    EXPECT_EQ(log, "WARNING: the plot request \"" + line + "\" of tervanein " + c.why + "; it plots nothing.\n");
  }
}

// The local basis plots each k-point twice, before and after the re-orthonormalisation; a
// request's warnings are given once.
TEST(LCAORealSpacePlot, TheWarningsOfARequestAreGivenOnceForBothPlots) {
  for (const std::string request : {"box coordinates 0 0 0 coordinates 0.2 0.2 0.2 pointsPerAngstrom 5 bandlist 2 77",
                                    "coordinates 0 0 0 coordinates 0.1 0 0 pointsPerAngstrom 0",
                                    "atom 1 atom 3 coordinates 0 0 0 coordinates 0.1 0 0"}) {
    std::string log;
    const std::map<std::string, std::string> files =
        plotsOfKpointOne("printLCAORealSpaceWavefunction kpoint 1 " + request + "\n", &log);
    EXPECT_FALSE(files.empty()) << request;
    EXPECT_NE(log.find("WARNING: "), std::string::npos) << request;
    EXPECT_EQ(log.find("WARNING: "), log.rfind("WARNING: ")) << log;
  }
}

TEST(LCAORealSpacePlot, AFileThatCannotBeWrittenEndsTheRunWithAnErrorNamingIt) {
  ControlFileScope control("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 0.1 0 0\n");
  PlotCrystal crystal;
  const std::string blocked = "LCAOWaveFunctionBeforeLSO1PlotOfSpin1Kpoint1band3";
  // a folder that cannot be removed stands where the file goes
  boost::filesystem::create_directories(blocked + "/inside");
  const RunLogCapture log;
  EXPECT_THROW(crystal.kpoint(0).printRealspaceWavefunction("BeforeLSO1"), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open " + blocked + " for writing\n"));
  boost::filesystem::remove_all(blocked);
}

// Without re-orthonormalisation the LCAO form of a band is the orthogonal projection of the
// (normalised) PAW band onto the basis, so their difference has the squared norm of the
// band's spilling, 1 - C^H S C, phase included (the projection keeps it). This is a check of
// the whole projection (plane-wave part, augmentation, overlaps) against the wavefunctions
// themselves in real space, for the lowest band at Gamma (well represented) and for the band
// state of the calculation that spills most (an empty band of mostly d character, 83 %). The norms
// are sampled at random points of the cell.
TEST(LCAORealSpacePlot, DiffersFromThePAWWavefunctionByTheSquareRootOfTheBandSpilling) {
  const pawtest::Calculation calculation{"plots-si", "qe", "si"};
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  pawtest::InFolder inFolder(folder, "skipReOrthonormalization\n");
  RunLogCapture quiet;
  std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  LCAOCrystal crystal(paw.get());
  projectAsTheDriverDoes(*paw, crystal);
  ASSERT_LT(crystal.getKpoints()[0]->getCoordinatesFrac().norm(), 1e-12);

  const auto bandSpilling = [&](size_t k, Eigen::Index band) {
    const LCAOKpoint& lcao = *crystal.getKpoints()[k];
    const Eigen::VectorXcd c = lcao.getCoefficientMatrix(0).col(band);
    return 1.0 - (c.adjoint() * lcao.getOverlapMatrix() * c)(0, 0).real();
  };
  size_t worstK = 0;
  Eigen::Index worstBand = 0;
  for (size_t k = 0; k < crystal.getKpoints().size(); ++k)
    for (Eigen::Index b = 0; b < crystal.getKpoints()[k]->getCoefficientMatrix(0).cols(); ++b)
      if (bandSpilling(k, b) > bandSpilling(worstK, worstBand)) {
        worstK = k;
        worstBand = b;
      }

  const Eigen::Matrix3Xd points = randomFractionalPoints(400, 11);
  const Eigen::Matrix3d& lattice = crystal.getUnitCell()->getLatticeReal();
  struct Case {
    size_t k;
    Eigen::Index band;
    double lower, upper;  //!< where the band's spilling must lie
  };
  for (const Case& c : {Case{0, 0, 0.0, 0.02}, Case{worstK, worstBand, 0.15, 1.0}}) {
    SCOPED_TRACE("k-point " + std::to_string(c.k) + " band " + std::to_string(c.band));
    const double spilling = bandSpilling(c.k, c.band);
    ASSERT_GT(spilling, c.lower);
    ASSERT_LT(spilling, c.upper);
    const LCAOKpoint& lcao = *crystal.getKpoints()[c.k];
    PAWKpoint& pawKpoint = *paw->getKpoints()[c.k];
    pawtest::prepareKpoint(*paw, pawKpoint);
    // points in Cartesian coordinates for the PAW band, fractional for the LCAO form
    Eigen::VectorXcd pawValues(points.cols());
    for (Eigen::Index p = 0; p < points.cols(); ++p)
      pawValues(p) = pawKpoint.getBands()[size_t(c.band)].realspaceWavefunctionValueAt(lattice * points.col(p), 0);
    pawKpoint.addAugmentationPartToRealspaceWavefunction(int(c.band), 0, points, pawValues);
    Eigen::ArrayXcd lcaoValues(points.cols());
    lcao.realspaceWavefunctionValues(int(c.band), 0, points, &lcaoValues);
    const double relativeDifference =
        std::sqrt((pawValues.array() - lcaoValues).abs2().sum() / pawValues.squaredNorm());
    // the sampling of 400 points estimates the norms to a few per cent
    EXPECT_NEAR(relativeDifference, std::sqrt(spilling), 0.03 + 0.05 * std::sqrt(spilling));
  }
}
