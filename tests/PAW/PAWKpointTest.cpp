// Phase factors, projector characters, the band orthonormality check and the
// full PAW wavefunction in real space, on the real silicon calculation and on
// small k-points whose coefficients the test chooses.

#include "PAW/PAWKpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <omp.h>

#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/PAWCrystal.h"
#include "PAW/Projector.h"
#include "pawTestSupport.h"

namespace {

using ::testing::HasSubstr;

constexpr double twoPi = 6.283185307179586;

// The silicon calculation, built once for all tests of the suite; its folder stays the
// working folder, since the reader loads coefficients from it.
class SiliconKpoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Eigen::setNbThreads(1);
    folder = std::make_unique<pawtest::InFolder>(pawtest::linkedCalculationFolder(pawtest::siliconVASP()), "");
    crystal = pawtest::buildPAWCrystal();
  }
  static void TearDownTestSuite() {
    crystal.reset();
    folder.reset();
  }
  //! k-point index with its coefficients, caches, phases and characters ready
  static PAWKpoint& prepared(std::size_t index) {
    PAWKpoint& kpoint = *crystal->getKpoints().at(index);
    kpoint.freeWavefunctionCharacters();
    pawtest::prepareKpoint(*crystal, kpoint);
    return kpoint;
  }

  //! replaces the control text of the run
  static void useControlText(const std::string& text) {
    std::ofstream("tervanein") << text;
    controlFileAsString.clear();
    readControlFileToMemory();
  }
  void TearDown() override { controlFileAsString.clear(); }

  static std::unique_ptr<pawtest::InFolder> folder;
  static std::unique_ptr<PAWCrystal> crystal;
};
std::unique_ptr<pawtest::InFolder> SiliconKpoints::folder;
std::unique_ptr<PAWCrystal> SiliconKpoints::crystal;

TEST_F(SiliconKpoints, PhaseFactorsAreExpOfIKPlusGDotRInCartesianCoordinates) {
  PAWKpoint& kpoint = *crystal->getKpoints().at(7);
  ASSERT_GT(kpoint.getCoordinatesFrac().norm(), 0.0);
  const UnitCellPtr cell = crystal->getUnitCell();
  const Eigen::Vector3d position(0.13, -0.4, 0.77);
  const Eigen::Vector3d translation(1, -2, 3);
  const auto atom = boost::make_shared<Atom>(0, "Si", position, cell);
  const Eigen::VectorXcd phases = kpoint.calucateExpIGPlusKDotR(atom);
  const auto moved = boost::make_shared<Atom>(0, "Si", position + translation, cell);
  const Eigen::VectorXcd movedPhases = kpoint.calucateExpIGPlusKDotR(moved);
  const std::complex<double> blochFactor = std::polar(1.0, twoPi * kpoint.getCoordinatesFrac().dot(translation));
  const Eigen::Vector3d cartesian = cell->getLatticeReal() * position;
  ASSERT_EQ(phases.size(), static_cast<Eigen::Index>(kpoint.getNumberOfGvectors()));
  for (Eigen::Index j = 0; j < phases.size(); ++j) {
    const Eigen::Vector3d& kPlusG = kpoint.getGPlusKRec()[static_cast<std::size_t>(j)];
    EXPECT_NEAR(std::abs(phases(j) - std::polar(1.0, kPlusG.dot(cartesian))), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(movedPhases(j) - blochFactor * phases(j)), 0.0, 1e-9);
  }
  // the crystal's own atom sits at the origin: every factor is 1
  kpoint.calucateExpIGPlusKDotR(crystal->getAtoms());
  EXPECT_NEAR((kpoint.getExpIGPlusKDotR(0).array() - 1.0).abs().maxCoeff(), 0.0, 1e-15);
}

TEST_F(SiliconKpoints, CharactersEqualTheDirectSumOverThePlaneWaves) {
  for (const std::size_t index : {std::size_t(0), std::size_t(7)}) {
    PAWKpoint& kpoint = prepared(index);
    const std::vector<ProjectorPtr>& projectors = kpoint.getAllProjectors();
    ASSERT_EQ(projectors.size(), 8u);  // Si: two s and two p radial projectors
    const Eigen::MatrixXcd& characters = kpoint.getWavefunctionCharacters(0);
    ASSERT_EQ(characters.rows(), 8);
    ASSERT_EQ(characters.cols(), 8);
    const Eigen::Matrix3d& lattice = crystal->getUnitCell()->getLatticeReal();
    for (std::size_t j = 0; j < projectors.size(); ++j) {
      const Projector& projector = *projectors[j];
      const SphericalHarmonic harmonic(projector.getL(), projector.getM());
      const Eigen::Vector3d atom = lattice * projector.getAtom()->getCoordinatesFrac();
      for (std::size_t n = 0; n < kpoint.getNumberOfBands(); ++n) {
        const PWBand& band = kpoint.getBands()[n];
        std::complex<double> sum = 0.0;
        for (std::size_t i = 0; i < kpoint.getNumberOfGvectors(); ++i) {
          const Eigen::Vector3d& kPlusG = kpoint.getGPlusKRec()[i];
          const std::complex<double> transform =
              projector._projectorRadialFTEvaluationFunction(kPlusG.norm()) * harmonic.value(kPlusG);
          sum += band.getCoefficients(0)(static_cast<Eigen::Index>(i)) * std::polar(1.0, kPlusG.dot(atom)) *
                 std::conj(transform);
        }
        sum *= band.getNormalizationConstant();
        EXPECT_NEAR(std::abs(characters(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(n)) - sum), 0.0,
                    1e-10)
            << "k-point " << index << " projector " << j << " band " << n;
      }
    }
    EXPECT_GT(characters.cwiseAbs().maxCoeff(), 0.1);
  }
}

TEST_F(SiliconKpoints, CharactersAreComputedOnceUntilReleasedAndBandsWithoutCoefficientsGiveZero) {
  PAWKpoint& kpoint = prepared(3);
  const Eigen::MatrixXcd first = kpoint.getWavefunctionCharacters(0);
  const std::complex<double>* storage = kpoint.getWavefunctionCharacters(0).data();
  kpoint.calculateWavefunctionCharacters();
  EXPECT_EQ(kpoint.getWavefunctionCharacters(0).data(), storage);
  kpoint.freeWavefunctionCharacters();
  EXPECT_FALSE(kpoint.hasWavefunctionCharacters());
  kpoint.removeCoefficientsFromMemory();
  kpoint.calculateWavefunctionCharacters();
  EXPECT_TRUE(kpoint.getWavefunctionCharacters(0).isZero(0.0));
  kpoint.freeWavefunctionCharacters();
  kpoint.loadCoefficientsToMemory();
  kpoint.calculateWavefunctionCharacters();
  EXPECT_EQ(kpoint.getWavefunctionCharacters(0), first);
  kpoint.removeCoefficientsFromMemory();
}

TEST_F(SiliconKpoints, RealBandsAreOrthonormalOnlyWithTheAugmentationPart) {
  for (const std::size_t index : {std::size_t(0), std::size_t(42), std::size_t(285)}) {
    PAWKpoint& kpoint = prepared(index);
    const Eigen::Index bands = static_cast<Eigen::Index>(kpoint.getNumberOfBands());
    const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(bands, bands);
    EXPECT_LT((kpoint.getPAWBandOverlaps(0) - identity).cwiseAbs().maxCoeff(), 1e-4) << index;
    EXPECT_GT((kpoint.getBandOverlaps(0) - identity).cwiseAbs().maxCoeff(), 1e-2) << index;
    RunLogCapture log;
    kpoint.checkBandOrthonormality(PAWCrystal::pawOnlyOrthonormalityTolerance);
    EXPECT_EQ(log.text(), "");
    kpoint.removeCoefficientsFromMemory();
  }
}

// VASP made every band's norm 1 in its PAW metric (LREAL = .FALSE., Q_ij by its own rule) and
// wrote the coefficients in single precision: every band of every k-point keeps its norm to
// within what that rounding allows, and the rounding is what is seen: held to double
// precision, the same bands fail.
TEST_F(SiliconKpoints, EveryBandKeepsItsNormInThePAWMetricToWithinTheRoundingOfWAVECAR) {
  // One unit in the last place of a float, whichever way VASP rounds.
  const double single = std::ldexp(1.0, -23);
  double largest = 0.0, share = 0.0;
  std::size_t failingInDouble = 0;
  for (std::size_t index = 0; index < crystal->getKpoints().size(); ++index) {
    PAWKpoint& kpoint = prepared(index);
    const PAWBandNorms found = kpoint.checkBandNorms(single, "the data set \"Si\"", "WAVECAR", "POTCAR");
    EXPECT_EQ(found.error, "") << index;
    largest = std::max(largest, found.largestDeviation);
    share = std::max(share, found.largestShareOfBound);
    if (!kpoint.checkBandNorms(std::ldexp(1.0, -53), "the data set \"Si\"", "WAVECAR", "POTCAR").error.empty()) {
      ++failingInDouble;
    }
    // The norms are those of the PAW overlaps' diagonal.
    if (index % 40 == 0) {
      const Eigen::VectorXd norms = kpoint.bandNormsInPAWMetric()[0];
      const Eigen::VectorXd diagonal = kpoint.getPAWBandOverlaps(0).diagonal().real();
      EXPECT_LT((norms - diagonal).cwiseAbs().maxCoeff(), 1e-13) << index;
    }
    kpoint.removeCoefficientsFromMemory();
    kpoint.freeWavefunctionCharacters();
  }
  EXPECT_LT(share, 1.0);
  EXPECT_GT(largest, 2.0 * std::ldexp(1.0, -53));
  EXPECT_GT(failingInDouble, crystal->getKpoints().size() / 2);
}

// A band whose norm leaves the bound is named with its k-point, its norm and what it means.
TEST_F(SiliconKpoints, ABandScaledBeyondTheRoundingIsNamedWithItsKpointAndNorm) {
  PAWKpoint& kpoint = prepared(0);
  // Band 3 scaled by 1 + 1e-4: its norm grows by 2e-4, far beyond the rounding's 2^-22.
  PWBand& band = kpoint.getBands()[2];
  Eigen::VectorXcd coefficients = band.getCoefficients(0) * (1.0 + 1e-4);
  band.adoptCoefficients(0, coefficients);
  kpoint.freeWavefunctionCharacters();
  kpoint.calculateWavefunctionCharacters();
  const PAWBandNorms found = kpoint.checkBandNorms(std::ldexp(1.0, -23), "the data set \"Si\"", "WAVECAR", "POTCAR");
  EXPECT_THAT(found.error, HasSubstr("band 3 of k-point 1 (0 0 0) has the norm 1.0002"));
  EXPECT_THAT(found.error, HasSubstr("in the PAW metric of the calculation (with the projectors and Q_ij of the data "
                                     "set \"Si\" of POTCAR at the atoms of the structure read)"));
  EXPECT_THAT(found.error, HasSubstr("The structure, the PAW data sets (POTCAR) and the wavefunctions (WAVECAR) are not "
                                     "those of one calculation, or one of them is damaged"));
  EXPECT_NEAR(found.largestDeviation, 2e-4, 2e-7);
  kpoint.removeCoefficientsFromMemory();
  kpoint.freeWavefunctionCharacters();
}

TEST_F(SiliconKpoints, TheFullWavefunctionIsBlochPeriodic) {
  PAWKpoint& kpoint = prepared(11);
  const Eigen::Vector3d k = kpoint.getCoordinatesFrac();
  const Eigen::Matrix3d& lattice = crystal->getUnitCell()->getLatticeReal();
  // points inside the augmentation spheres of the atom at the origin and of its images
  Eigen::MatrixXd points(3, 4);
  points << 0.05, 0.97, 0.5, 0.02, 0.02, 0.01, 0.5, 0.99, -0.03, 0.04, 0.5, 0.96;
  for (const Eigen::Vector3d& translation : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, -1, 1)}) {
    const Eigen::MatrixXd moved = points.colwise() + translation;
    for (int band : {0, 5}) {
      Eigen::VectorXcd values(points.cols()), movedValues(points.cols()), augmentationOnly(points.cols());
      augmentationOnly.setZero();
      for (Eigen::Index p = 0; p < points.cols(); ++p) {
        values(p) = kpoint.getBands()[band].realspaceWavefunctionValueAt(lattice * points.col(p), 0);
        movedValues(p) = kpoint.getBands()[band].realspaceWavefunctionValueAt(lattice * moved.col(p), 0);
      }
      kpoint.addAugmentationPartToRealspaceWavefunction(band, 0, points, values);
      kpoint.addAugmentationPartToRealspaceWavefunction(band, 0, moved, movedValues);
      kpoint.addAugmentationPartToRealspaceWavefunction(band, 0, points, augmentationOnly);
      const std::complex<double> blochFactor = std::polar(1.0, twoPi * k.dot(translation));
      for (Eigen::Index p = 0; p < points.cols(); ++p) {
        EXPECT_NEAR(std::abs(movedValues(p) - blochFactor * values(p)), 0.0, 1e-9 * std::max(1.0, std::abs(values(p))));
      }
      // near the atom the augmentation part matters, halfway between the atoms it is absent
      EXPECT_GT(std::abs(augmentationOnly(0)), 1e-3);
      EXPECT_EQ(augmentationOnly(2), std::complex<double>(0.0));
    }
  }
  kpoint.removeCoefficientsFromMemory();
}

TEST_F(SiliconKpoints, APlotFileThatCannotBeWrittenEndsTheRunWithTheWritersError) {
  // a folder that cannot be removed stands where one band's file should go
  const std::string blocked = "PAWWaveFunctionPlotOfSpin1Kpoint5band3";
  boost::filesystem::create_directories(blocked + "/inside");
  useControlText("printPAWRealSpaceWavefunction kpoint 5 coordinates 0 0 0 coordinates 0.1 0 0\n");
  PAWKpoint& kpoint = prepared(4);
  try {
    kpoint.printRealspaceWavefunction();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), ("could not open " + blocked + " for writing").c_str());
  }
  // the other bands were written: 0.2758 Angstrom at 100 points per Angstrom
  EXPECT_THAT(pawtest::readFile("PAWWaveFunctionPlotOfSpin1Kpoint5band2"),
              ::testing::StartsWith("#tervane Spin 1 Kpoint 5 band 2 27\n"));
  boost::filesystem::remove_all(blocked);
  kpoint.removeCoefficientsFromMemory();
}

struct PlotRequestCase {
  const char* name;
  //! the request's text after "printPAWRealSpaceWavefunction kpoint 6 "
  std::string request;
  //! a warning the request must give ("" for none)
  std::string warning;
  //! per band 1 to 8, what the folder holds afterwards: 'n' a new plot, 'o' the old file, '-' nothing
  std::string files;
};

class SiliconPlotRequests : public SiliconKpoints, public ::testing::WithParamInterface<PlotRequestCase> {};

TEST_P(SiliconPlotRequests, ReplaceOldFilesOnlyByPlotsOfBandsAndAtomsThatExist) {
  const PlotRequestCase& c = GetParam();
  for (int band = 1; band <= 8; ++band) std::ofstream("PAWWaveFunctionPlotOfSpin1Kpoint6band" + std::to_string(band)) << "old";
  useControlText("printPAWRealSpaceWavefunction kpoint 6 " + c.request + "\n");
  PAWKpoint& kpoint = prepared(5);
  RunLogCapture log;
  kpoint.printRealspaceWavefunction();
  if (c.warning.empty()) {
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("WARNING")));
  } else {
    EXPECT_THAT(log.text(), HasSubstr(c.warning));
  }
  std::string files;
  for (int band = 1; band <= 8; ++band) {
    const std::string name = "PAWWaveFunctionPlotOfSpin1Kpoint6band" + std::to_string(band);
    if (!boost::filesystem::exists(name)) {
      files += '-';
      continue;
    }
    files += pawtest::readFile(name) == "old" ? 'o' : 'n';
    boost::filesystem::remove(name);
  }
  EXPECT_EQ(files, c.files);
  kpoint.removeCoefficientsFromMemory();
}

INSTANTIATE_TEST_SUITE_P(
    Requests, SiliconPlotRequests,
    ::testing::Values(
        PlotRequestCase{"AtomNumberBeyondTheCrystal", "atom 1 atom 7",
                        "WARNING: atom number 7 of the plot request \"printPAWRealSpaceWavefunction kpoint 6 atom 1 "
                        "atom 7\" is not between 1 and 1; its atom entry is ignored",
                        "oooooooo"},
        PlotRequestCase{"BandNumbersOutsideTheBands", "box coordinates 0 0 0 coordinates 0.3 0.3 0.3 bandlist 0 2 9",
                        "WARNING: band number 0 of the plot request \"printPAWRealSpaceWavefunction kpoint 6 box "
                        "coordinates 0 0 0 coordinates 0.3 0.3 0.3 bandlist 0 2 9\" is not between 1 and 8; it is "
                        "skipped",
                        "-n------"},
        PlotRequestCase{"CoincidingLineEndsRemoveOldFilesOnlyWithAWarning", "coordinates 0.5 0 0 coordinates 0.5 0 0",
                        "WARNING: the plot request \"printPAWRealSpaceWavefunction kpoint 6 coordinates 0.5 0 0 "
                        "coordinates 0.5 0 0\" of tervanein draws a line of length 0 (its two ends are the same "
                        "point); it plots nothing.",
                        "--------"},
        PlotRequestCase{"NoPointAwayFromTheOriginKeepsOldFilesWithAWarning",
                        "coordinates 0 0 0 coordinates 0 0 0 box pointsPerAngstrom 2",
                        "WARNING: the plot request \"printPAWRealSpaceWavefunction kpoint 6 coordinates 0 0 0 "
                        "coordinates 0 0 0 box pointsPerAngstrom 2\" of tervanein sets no point away from the origin",
                        "oooooooo"},
        PlotRequestCase{"EveryBandAlongALine", "coordinates 0 0 0 coordinates 0 0 0.2", "", "nnnnnnnn"}),
    [](const ::testing::TestParamInfo<PlotRequestCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- threads

// GaAs (Quantum ESPRESSO): 26 projectors on about 850 plane waves and 13 bands, enough
// work for the threaded paths of the characters (two blocks of bands).
class ThreadCounts : public ::testing::TestWithParam<pawtest::Calculation> {};

TEST_P(ThreadCounts, CharactersAndPAWOverlapsAreIdenticalWithOneAndEightThreads) {
  Eigen::setNbThreads(1);
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam()), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const int threads = omp_get_max_threads();
  for (const std::size_t index : {std::size_t(0), std::size_t(3)}) {
    PAWKpoint& kpoint = *crystal->getKpoints().at(index);
    std::vector<Eigen::MatrixXcd> characters, overlaps;
    for (const int count : {1, 8}) {
      omp_set_num_threads(count);
      kpoint.freeWavefunctionCharacters();
      pawtest::prepareKpoint(*crystal, kpoint);
      characters.push_back(kpoint.getWavefunctionCharacters(0));
      overlaps.push_back(kpoint.getPAWBandOverlaps(0));
    }
    EXPECT_EQ(characters[1], characters[0]) << "k-point " << index;
    EXPECT_EQ(overlaps[1], overlaps[0]) << "k-point " << index;
    kpoint.removeCoefficientsFromMemory();
    kpoint.freeWavefunctionCharacters();
  }
  omp_set_num_threads(threads);
}

TEST_P(ThreadCounts, BandNormsInThePAWMetricAreIdenticalWithOneAndEightThreads) {
  Eigen::setNbThreads(1);
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam()), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const int threads = omp_get_max_threads();
  for (const std::size_t index : {std::size_t(0), std::size_t(3)}) {
    PAWKpoint& kpoint = *crystal->getKpoints().at(index);
    std::vector<std::vector<Eigen::VectorXd>> norms;
    std::vector<double> deviations;
    for (const int count : {1, 8}) {
      omp_set_num_threads(count);
      kpoint.freeWavefunctionCharacters();
      pawtest::prepareKpoint(*crystal, kpoint);
      norms.push_back(kpoint.bandNormsInPAWMetric());
      deviations.push_back(kpoint.checkBandNorms(1e-7, "the data sets", "bands", "data sets").largestDeviation);
    }
    EXPECT_EQ(norms[1], norms[0]) << "k-point " << index;
    EXPECT_EQ(deviations[1], deviations[0]) << "k-point " << index;
    kpoint.removeCoefficientsFromMemory();
    kpoint.freeWavefunctionCharacters();
  }
  omp_set_num_threads(threads);
}

INSTANTIATE_TEST_SUITE_P(Calculations, ThreadCounts,
                         ::testing::Values(pawtest::siliconVASP(), pawtest::Calculation{"t-gaas", "qe", "gaas"}),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) {
                           return info.param.program;
                         });

// GaAs (Quantum ESPRESSO) again: its k-points have more plane waves than one block of the
// products, and its two atoms' projectors share radial transforms per element. Each
// character is checked against the projector's own sum over the band's plane waves, each
// plane-wave band overlap against the plain dot product.
TEST(GaAsKpoint, CharactersAndBandOverlapsOverSeveralBlocksOfPlaneWavesEqualTheDirectSums) {
  Eigen::setNbThreads(1);
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(pawtest::Calculation{"blocks-gaas", "qe", "gaas"}), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  PAWKpoint& kpoint = *crystal->getKpoints().at(3);
  pawtest::prepareKpoint(*crystal, kpoint);
  ASSERT_GT(kpoint.getNumberOfGvectors(), static_cast<std::size_t>(PWKpoint::planewaveBlockSize));
  const std::vector<ProjectorPtr>& projectors = kpoint.getAllProjectors();
  const Eigen::MatrixXcd& characters = kpoint.getWavefunctionCharacters(0);
  ASSERT_EQ(characters.rows(), static_cast<Eigen::Index>(projectors.size()));
  for (std::size_t j = 0; j < projectors.size(); ++j) {
    for (std::size_t n = 0; n < kpoint.getNumberOfBands(); ++n) {
      const std::complex<double> direct = projectors[j]->overlap(kpoint.getBands()[n], 0);
      EXPECT_NEAR(std::abs(characters(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(n)) - direct), 0.0,
                  1e-12)
          << "projector " << j << " band " << n;
    }
  }
  EXPECT_GT(characters.cwiseAbs().maxCoeff(), 0.1);
  const Eigen::MatrixXcd overlaps = kpoint.getBandOverlaps(0);
  for (std::size_t m = 0; m < kpoint.getNumberOfBands(); ++m) {
    for (std::size_t n = 0; n < kpoint.getNumberOfBands(); ++n) {
      const std::complex<double> direct = kpoint.getBands()[m].getCoefficients(0).dot(kpoint.getBands()[n].getCoefficients(0));
      EXPECT_NEAR(std::abs(overlaps(static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(n)) - direct), 0.0, 1e-12)
          << "bands " << m << " " << n;
    }
  }
  kpoint.removeCoefficientsFromMemory();
  kpoint.freeWavefunctionCharacters();
}

// ---------------------------------------------------------------- the check on chosen bands

// A k-point without projectors whose three bands have the coefficients of the case, so that
// the PAW overlaps are the plain overlaps.
struct OrthonormalityCase {
  const char* name;
  //! coefficients of the three bands on four plane waves, column by column
  Eigen::Matrix<std::complex<double>, 4, 3> coefficients;
  //! what the check writes with the accuracy 4e-4 and with 8e-4
  std::string warningAt4e4;
  std::string warningAt8e4;
};

Eigen::Matrix<std::complex<double>, 4, 3> unitBands() {
  Eigen::Matrix<std::complex<double>, 4, 3> c = Eigen::Matrix<std::complex<double>, 4, 3>::Zero();
  c(0, 0) = 1.0;
  c(1, 1) = 1.0;
  c(2, 2) = 1.0;
  return c;
}

std::string warning(const std::string& deviation) {
  return "WARNING: PAW bands of k-point 0.25    0  0.5\n"
         "WARNING: only fulfill orthonormality with an accuracy of " +
         deviation +
         "\n"
         "WARNING: " + orthonormalityCheckAdvice + "\n";
}

std::vector<OrthonormalityCase> orthonormalityCases() {
  std::vector<OrthonormalityCase> cases;
  cases.push_back({"ExactlyOrthonormal", unitBands(), "", ""});
  auto longer = unitBands();
  longer(0, 0) = std::sqrt(1.0005);
  cases.push_back({"DiagonalEntry1p0005", longer, warning("0.0005"), ""});
  auto imaginary = unitBands();
  imaginary(1, 0) = std::complex<double>(0.0, 6e-4);  // <band 1|band 0> = -6e-4 i, purely imaginary
  imaginary(0, 0) = std::sqrt(1.0 - 3.6e-7);
  cases.push_back({"ImaginaryOffDiagonalReportedByModulus", imaginary, warning("0.0006"), ""});
  auto onTheLimit = unitBands();
  onTheLimit(0, 1) = 4e-4;  // |<band 0|band 1>| equals the accuracy exactly
  onTheLimit(1, 1) = std::sqrt(1.0 - 1.6e-7);
  cases.push_back({"OffDiagonalModulusEqualToTheAccuracyPasses", onTheLimit, "", ""});
  auto shorter = unitBands();
  // |S - 1| = 7.997e-4 is within 8e-4, but not within 8e-4 times |S| = 0.9992003
  shorter(2, 2) = std::sqrt(1.0 - 7.997e-4);
  cases.push_back({"ShortDiagonalTestedRelativeToItsModulus", shorter, warning("0.0007997"), warning("0.0007997")});
  return cases;
}

class OrthonormalityCheck : public ::testing::TestWithParam<OrthonormalityCase> {};

TEST_P(OrthonormalityCheck, WarnsExactlyWhenTheOverlapsLeaveTheIdentity) {
  const OrthonormalityCase& c = GetParam();
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->kpoints = {Eigen::Vector3d(0.25, 0, 0.5)};
  reader->bands = 3;
  reader->planeWaves = {{Eigen::Vector3i(0, 0, 0), Eigen::Vector3i(1, 0, 0), Eigen::Vector3i(0, 1, 0),
                         Eigen::Vector3i(0, 0, -1)}};
  reader->coefficients = {{{c.coefficients.col(0), c.coefficients.col(1), c.coefficients.col(2)}}};
  reader->volume = 1.0;  // normalisation 1: the overlaps are the coefficients' own
  reader->lattice = Eigen::Matrix3d::Identity();
  pawtest::CrystalWithReader crystal(reader);
  crystal.setUpPlaneWaves();
  crystal.setupProjectors();
  PAWKpoint& kpoint = *crystal.getKpoints()[0];
  kpoint.loadCoefficientsToMemory();
  kpoint.calculateWavefunctionCharacters();
  EXPECT_EQ(kpoint.getWavefunctionCharacters(0).rows(), 0);
  for (const auto& [accuracy, expected] : {std::make_pair(4e-4, c.warningAt4e4), std::make_pair(8e-4, c.warningAt8e4)}) {
    RunLogCapture log;
    const PAWBandOrthonormality found = kpoint.checkBandOrthonormality(accuracy);
    EXPECT_EQ(log.text(), expected) << "accuracy " << accuracy;
    EXPECT_EQ(found.warnings, expected) << "accuracy " << accuracy;
    // the worst deviation the summary counts is the one the warning gives
    if (expected.empty()) {
      EXPECT_EQ(found.largestDeviation, 0.0);
    } else {
      const std::string given = expected.substr(expected.find("accuracy of ") + 12);
      EXPECT_NEAR(found.largestDeviation, std::stod(given), 1e-9) << "accuracy " << accuracy;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bands, OrthonormalityCheck, ::testing::ValuesIn(orthonormalityCases()),
                         [](const ::testing::TestParamInfo<OrthonormalityCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PAWKpointBands, AKpointWithoutBandsPassesTheOrthonormalityCheckSilently) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->bands = 0;
  pawtest::CrystalWithReader crystal(reader);
  crystal.setUpPlaneWaves();
  crystal.setupProjectors();
  PAWKpoint& kpoint = *crystal.getKpoints()[0];
  kpoint.calculateWavefunctionCharacters();
  RunLogCapture log;
  kpoint.checkBandOrthonormality(4e-4);
  EXPECT_EQ(log.text(), "");
}

}  // namespace

// The summary of a run's failed k-points names a data set whose projectors are further from
// dual to its pseudo partial waves than the check allows, beside the usual cause; one within
// the allowance is not named, and a run without failures has no line at all.
TEST(PAWBandOrthonormalitySummary, NamesADataSetWhoseProjectorsAreFurtherFromDualThanTheCheckAllows) {
  PAWBandOrthonormality failed;
  failed.warnings = "WARNING: ...\n";
  failed.largestDeviation = 0.05;
  PAWBandOrthonormalityTally tally(8e-4);
  tally.setDataSetNonDualities({{"Ni.rrkj.xml", 0.027}, {"Ni.bloechl.xml", 2e-5}});
  EXPECT_EQ(tally.summaryLine(), "");
  tally.add(failed);
  tally.add(PAWBandOrthonormality());
  EXPECT_EQ(tally.summaryLine(),
            "the PAW bands of 1 of 2 k-points are orthonormal only to 0.05 at worst (the check allows 0.0008): the "
            "projectors of the PAW data set Ni.rrkj.xml are not dual to its pseudo partial waves (<p~_i|phi~_j> off "
            "the identity by up to 0.027), which can keep the bands of its own calculation from passing this check; "
            "wavefunctions, structure and PAW data sets of different calculations are the other usual cause.");
  tally.setDataSetNonDualities({{"Ni.bloechl.xml", 2e-5}, {"Fe.xml", 8e-4}});
  EXPECT_EQ(tally.summaryLine(),
            "the PAW bands of 1 of 2 k-points are orthonormal only to 0.05 at worst (the check allows 0.0008): "
            "wavefunctions, structure and PAW data sets of different calculations are the usual cause.");
  // Q_ij that a reader worked out from tables of a data set are named after the causes, each once
  tally.setAugmentationChargeSources({"Si.UPF gives Q_ij from its tables", "As.UPF gives Q_ij from its tables"});
  EXPECT_EQ(tally.summaryLine(),
            "the PAW bands of 1 of 2 k-points are orthonormal only to 0.05 at worst (the check allows 0.0008): "
            "wavefunctions, structure and PAW data sets of different calculations are the usual cause. The Q_ij of "
            "the check: Si.UPF gives Q_ij from its tables. The Q_ij of the check: As.UPF gives Q_ij from its tables.");
}

// ---------------------------------------------------------------- ABINIT's own overlap

// ABINIT leaves the bands of a finished run orthonormal under its PAW overlap, whose projectors
// it integrates by Simpson's rule counted back from where each one vanishes. Built the same
// way, the overlap finds them orthonormal to 1e-6 at every k-point and spin; counted from r = 0
// instead, the rule left Ni.GGA-PBE-paw.rrkj.xml (projectors that drop to zero within one grid
// step) at 0.049, Fe-paw-abinit.xml at 2.9e-4, Si_paw_pw_12el.xml at 2.3e-4, the Al data set
// of the earlier form at 9.8e-5, O.xml at 1.4e-5 and Fe.xml at 1.0e-5.
class AbinitBands : public ::testing::TestWithParam<pawtest::Calculation> {};

TEST_P(AbinitBands, AreOrthonormalUnderThePAWOverlapAsAbinitBuildsIt) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam()), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  for (std::size_t index = 0; index < crystal->getKpoints().size(); ++index) {
    PAWKpoint& kpoint = *crystal->getKpoints()[index];
    pawtest::prepareKpoint(*crystal, kpoint);
    for (std::size_t s = 0; s < kpoint.getNumberOfSpins(); ++s) {
      const Eigen::MatrixXcd overlaps = kpoint.getPAWBandOverlaps(static_cast<int>(s));
      const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(overlaps.rows(), overlaps.cols());
      EXPECT_LT((overlaps - identity).cwiseAbs().maxCoeff(), 1e-6) << "k-point " << index << " spin " << s;
    }
    kpoint.removeCoefficientsFromMemory();
    kpoint.freeWavefunctionCharacters();
  }
}

INSTANTIATE_TEST_SUITE_P(DataSetsWhoseProjectorsEndSteeply, AbinitBands,
                         ::testing::Values(pawtest::Calculation{"a-ni-rrkj", "abinit", "ni_rrkj"},
                                           pawtest::Calculation{"a-fe-paw-abinit", "abinit", "fe_paw_abinit"},
                                           pawtest::Calculation{"a-si-two-psp", "abinit", "si_two_psp"},
                                           pawtest::Calculation{"a-al-setup", "abinit", "al_setup"},
                                           pawtest::Calculation{"a-o2-triplet", "abinit", "o2_triplet"},
                                           pawtest::Calculation{"a-fe", "abinit", "fe"}),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) {
                           return info.param.folder;
                         });
