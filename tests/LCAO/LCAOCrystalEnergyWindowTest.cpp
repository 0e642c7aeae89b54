// The energy window of all energy-resolved outputs: where its ends and point
// count come from, that the Fermi level becomes a grid point without changing
// the step, that "forceenergyrange" keeps the window exactly, that a run loading
// the archive gets the saving run's window back, and that a window without width
// or with fewer than two points is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "IO/QCProgramInterface.h"
#include "IO/runLogCapture.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

// Every synthetic crystal here has this Fermi level, and the cases give their ends relative to it,
// so an expected absolute end is fermiLevel plus the case's lower or upper value.
constexpr double fermiLevel = 3.2;

//! a reader that knows only the energy window of its calculation, or none
class WindowReader : public QCProgramInterface {
 public:
  // With hasWindow false, both window getters throw. The cases built that way expect the -20/20 eV
  // defaults and their warnings, so the code under test must take the throw as "no window" rather
  // than let it escape.
  WindowReader(bool hasWindow, double minimum, double maximum)
      : _hasWindow(hasWindow), _minimum(minimum), _maximum(maximum) {}
  // The ends are returned as given, with no check of order or width; the cases pass (10, -10) and
  // (3, 3) to show that a reversed or zero-width window from the calculation counts as none.
  double getEnergyMinimumForAnalysis() override {
    if (!_hasWindow) throw std::runtime_error("no window");
    return _minimum;
  }
  double getEnergyMaximumForAnalysis() override {
    if (!_hasWindow) throw std::runtime_error("no window");
    return _maximum;
  }

  // Only this override and the two window getters return normally; every other one goes through
  // unused(), so any other call from determineEnergyRange fails the test with a logic_error
  // instead of passing a made-up value.
  bool areAllFilesReadable() override { return true; }
  int getNumberOfSpins() override { return unused<int>(); }
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd*, Eigen::VectorXd*) override { return unused<int>(); }
  int getNumberOfBands() override { return unused<int>(); }
  Eigen::Matrix3d getLatticeReal() override { return unused<Eigen::Matrix3d>(); }
  Eigen::Matrix3d getLatticeRec() override { return unused<Eigen::Matrix3d>(); }
  double getCellVolume() override { return unused<double>(); }
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override { return unused<std::vector<Eigen::Vector3d>>(); }
  std::vector<std::string> getElementNames() override { return unused<std::vector<std::string>>(); }
  double getFermiLevel() override { return unused<double>(); }
  double getCutOffEnergy() override { return unused<double>(); }
  std::vector<int> getNumberOfPlanewavesAtKpoint() override { return unused<std::vector<int>>(); }
  Eigen::Vector3i getSizeOfGvectorGrid() override { return unused<Eigen::Vector3i>(); }
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>*) override { unused<int>(); }
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>*) override { unused<int>(); }
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>*) override {
    unused<int>();
  }
  void setupAugmentation(Augmentation*) override { unused<int>(); }
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>*) override { return unused<Tetrahedra>(); }
  // This getter also throws, so the point count never comes from the reader: the cases expect it
  // from cohpsteps in the control text or from the default of twenty per eV.
  int getEnergyStepsForAnalysis() override { return unused<int>(); }
  std::map<std::string, std::set<std::string>> getValConfigs() override {
    return unused<std::map<std::string, std::set<std::string>>>();
  }
  int useSymm() override { return unused<int>(); }
  std::string moreConvergedBandsAdvice(std::size_t) const override { return unused<std::string>(); }

 private:
  // unused<T>() never returns; the template only gives each override a return expression of the
  // right type.
  template <typename T>
  static T unused() {
    throw std::logic_error("the energy window asks the reader only for its window");
  }
  bool _hasWindow;
  double _minimum, _maximum;
};

// The exact run log expected when forceenergyrange is set; no other line may appear in that case.
const std::string forcedLog =
    "You insist on using your exact energy ranges as given in the tervanein file.\n"
    "Please note that the integrated lists (ICOHPLIST, ICOOPLIST, ICOBILIST) are written only if 0.0 is a point of "
    "the energy scale!\n";
// Each warning starts with its own newline. The one-end cases split this text at upperWarning to
// keep only the warning for the end that still falls back.
const std::string noReaderWindowLog =
    "\nWARNING: Cannot determine lower end of energy range for bonding analysis. Defaulting to -20 eV.\n"
    "\nWARNING: Cannot determine upper end of energy range for bonding analysis. Defaulting to  20 eV.\n";
//! where the upper end's warning begins
const std::string upperWarning = "\nWARNING: Cannot determine upper";

// One row of the parameterized suite. For cases that are not forced, points is the step count plus
// one, but step is the requested width over the step count minus one. For example, -10..5 eV with
// 300 steps gives 301 points of 15/299 eV, so the grid spans one step more than asked.
struct WindowCase {
  std::string what;
  // Loaded as the control file for the test through ControlFileScope.
  std::string control;
  bool readerHasWindow;
  double readerMinimum, readerMaximum;
  // When true, the crystal gets an f function, which multiplies the default point count by five
  // (1501 instead of 301 points for -10..5 eV).
  bool fFunctions;
  double lower, upper;  // the requested ends, relative to the Fermi level
  int points;           // stored number of points
  double step;          // eV
  // When true, both ends must equal the requested ones; otherwise the test checks only bounds and
  // that the Fermi level falls on a grid point.
  bool forced;
  // The whole run log expected from determineEnergyRange, compared for equality, so an extra
  // warning fails the case.
  std::string log;
};

// This fixture carries no state; each test builds its own crystal, reader and control scope from
// GetParam().
class EnergyWindow : public ::testing::TestWithParam<WindowCase> {};

//! a crystal with an s function and, when asked, an f function
SyntheticCrystal windowCrystal(bool fFunctions) {
  // Only the Fermi level passed here matters to the expectations; every window below is placed
  // relative to it.
  SyntheticCrystal crystal(1, 1, fermiLevel);
  const AtomPtr atom = crystal.addSyntheticAtom("ce", Eigen::Vector3d::Zero());
  crystal.addBasisFunction(atom, 6, 0, 0);
  // addBasisFunction is called with 3 as the third argument, which windowCrystal's title comment
  // names the f function.
  if (fFunctions) crystal.addBasisFunction(atom, 4, 3, -3);
  return crystal;
}

}  // namespace

TEST_P(EnergyWindow, PutsTheFermiLevelOnTheGridUnlessForced) {
  const WindowCase& c = GetParam();
  ControlFileScope control(c.control);
  SyntheticCrystal crystal = windowCrystal(c.fFunctions);
  WindowReader reader(c.readerHasWindow, c.readerMinimum, c.readerMaximum);
  // The capture is made before determineEnergyRange so that every warning that call prints is in
  // log.text().
  const RunLogCapture log;
  crystal.determineEnergyRange(&reader);
  EXPECT_EQ(log.text(), c.log);

  const double min = crystal.getEnergyRangeMin();
  const double max = crystal.getEnergyRangeMax();
  // ASSERT rather than EXPECT: a wrong count, for example 1, would make the division by c.points -
  // 1 below meaningless.
  ASSERT_EQ(crystal.getEnergyRangePoints(), c.points);
  const double step = (max - min) / (c.points - 1);
  EXPECT_NEAR(step, c.step, 1e-12);
  // A forced window is kept as given, so no grid alignment of the Fermi level is required and the
  // test ends here.
  if (c.forced) {
    EXPECT_NEAR(min, fermiLevel + c.lower, 1e-12);
    EXPECT_NEAR(max, fermiLevel + c.upper, 1e-12);
    return;
  }
  // the window covers the requested one and reaches at most one step beyond it
  EXPECT_LE(min, fermiLevel + c.lower + 1e-12);
  // The 1e-12 slack on these bounds absorbs floating rounding; the window may start at most one
  // step below the requested start.
  EXPECT_GT(min, fermiLevel + c.lower - step - 1e-12);
  EXPECT_GE(max, fermiLevel + c.upper - 1e-12);
  EXPECT_LT(max, fermiLevel + c.upper + step);
  // The Fermi level's distance from min, counted in steps, must be whole. With the defaults, d =
  // 40/799 and min = F - 20 - d/2, so the index is (20 + d/2)/d = 399.5 + 0.5 = 400.
  const double fermiIndex = (fermiLevel - min) / step;
  EXPECT_NEAR(fermiIndex, std::round(fermiIndex), 1e-8);
}

// A run that loads the archive determines the window again from what the crystal keeps;
// with the same control text it must come back bit for bit, however the ends were given.
TEST_P(EnergyWindow, TheSameControlTextGivesTheSameWindowAgainAfterAnArchiveLoad) {
  const WindowCase& c = GetParam();
  ControlFileScope control(c.control);
  SyntheticCrystal crystal = windowCrystal(c.fFunctions);
  WindowReader reader(c.readerHasWindow, c.readerMinimum, c.readerMaximum);
  const RunLogCapture log;
  // The first determination uses the reader, like the run that writes the archive; the calls below
  // pass no reader, like a run that loads it.
  crystal.determineEnergyRange(&reader);
  const double min = crystal.getEnergyRangeMin(), max = crystal.getEnergyRangeMax();
  const int points = crystal.getEnergyRangePoints();
  // Two passes check that a window determined from the crystal's own result is a fixed point, not
  // just equal after one reload; `<< load` tells which pass failed.
  for (int load = 0; load < 2; ++load) {
    crystal.determineEnergyRange();
    // EXPECT_EQ on doubles on purpose: the ends must come back bit for bit, not merely within a
    // tolerance.
    EXPECT_EQ(crystal.getEnergyRangeMin(), min) << load;
    EXPECT_EQ(crystal.getEnergyRangeMax(), max) << load;
    EXPECT_EQ(crystal.getEnergyRangePoints(), points) << load;
  }
}

// Case names become test names through the generator, so each `what` must be unique and a valid
// identifier. A reader window of -99..99 shows that control-file ends win over the calculation.
// Point counts follow twenty per eV: -15..10 eV is 25 eV, so 500 steps and 501 points; one end
// from each side gives -15..2.5, 17.5 eV, so 351 points. A window that is reversed or has no width
// falls back to -20..20, and an end given alone keeps the other end's default together with that
// end's warning only.
INSTANTIATE_TEST_SUITE_P(
    LCAOCrystalEnergyWindow, EnergyWindow,
    ::testing::Values(
        WindowCase{"EndsFromControlFile", "cohpstartenergy -10\ncohpendenergy 5\n", true, -99, 99, false, -10, 5, 301,
                   15.0 / 299, false, ""},
        WindowCase{"FiveTimesTheStepsWithFFunctions", "cohpstartenergy -10\ncohpendenergy 5\n", true, -99, 99, true,
                   -10, 5, 1501, 15.0 / 1499, false, ""},
        // turned round, and the run log says so
        WindowCase{"ReversedEnds", "COHPstartEnergy 5\nCOHPEndEnergy -10\n", true, -99, 99, false, -10, 5, 301,
                   15.0 / 299, false,
                   "WARNING: the energy window from 5 to -10 eV (cohpstartenergy and cohpendenergy in tervanein) "
                   "starts above its end; it is taken from -10 to 5 eV.\n"},
        WindowCase{"StepsFromControlFile", "cohpstartenergy -10\ncohpendenergy 10\ncohpsteps 200\n", true, -99, 99,
                   false, -10, 10, 201, 20.0 / 199, false, ""},
        WindowCase{"ForcedWindowStaysExact", "cohpstartenergy -10\ncohpendenergy 10\ncohpsteps 201\nforceenergyrange\n",
                   true, -99, 99, false, -10, 10, 201, 0.1, true, forcedLog},
        WindowCase{"EndsFromTheCalculation", "", true, -15, 10, false, -15, 10, 501, 25.0 / 499, false, ""},
        WindowCase{"OneEndFromEach", "cohpendenergy 2.5\n", true, -15, 10, false, -15, 2.5, 351, 17.5 / 349, false,
                   ""},
        WindowCase{"DefaultsWithWarnings", "", false, 0, 0, false, -20, 20, 801, 40.0 / 799, false,
                   noReaderWindowLog},
        // VASP's unset window (EMIN 10, EMAX -10) is none; one end from the control file
        // keeps the default of the other, with its warning.
        WindowCase{"UnsetVASPWindowIsNone", "", true, 10, -10, false, -20, 20, 801, 40.0 / 799, false,
                   noReaderWindowLog},
        WindowCase{"WindowWithoutWidthIsNone", "", true, 3, 3, false, -20, 20, 801, 40.0 / 799, false,
                   noReaderWindowLog},
        WindowCase{"StartAloneKeepsTheDefaultEnd", "cohpstartenergy -5\n", true, 10, -10, false, -5, 20, 501,
                   25.0 / 499, false, noReaderWindowLog.substr(noReaderWindowLog.find(upperWarning))},
        WindowCase{"EndAloneKeepsTheDefaultStart", "cohpendenergy 5\n", true, 10, -10, false, -20, 5, 501,
                   25.0 / 499, false, noReaderWindowLog.substr(0, noReaderWindowLog.find(upperWarning))},
        WindowCase{"StartAloneWithoutAnyWindow", "cohpstartenergy -5\n", false, 0, 0, false, -5, 20, 501,
                   25.0 / 499, false, noReaderWindowLog.substr(noReaderWindowLog.find(upperWarning))}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return info.param.what; });

TEST(LCAOCrystalEnergyWindow, DefaultWindowHasTheFermiLevelAtPoint400) {
  ControlFileScope control("");
  SyntheticCrystal crystal = windowCrystal(false);
  WindowReader reader(false, 0, 0);
  crystal.determineEnergyRange(&reader);
  const double d = 40.0 / 799;
  EXPECT_EQ(crystal.getEnergyRangePoints(), 801);
  EXPECT_NEAR(crystal.getEnergyRangeMin(), fermiLevel - 20 - d / 2, 1e-12);
  EXPECT_NEAR(crystal.getEnergyRangeMax(), fermiLevel + 20 + d / 2, 1e-12);
  EXPECT_NEAR(crystal.getEnergyRangeMin() + 400 * d, fermiLevel, 1e-12);
}

// With an empty control file and no reader, the window stored by setStoredWindow is what
// determineEnergyRange falls back to; its 15 eV width gives the same 301 points as
// EndsFromControlFile.
TEST(LCAOCrystalEnergyWindow, StoredWindowIsTheFallbackAfterAnArchiveLoad) {
  ControlFileScope control("");
  SyntheticCrystal crystal = windowCrystal(false);
  crystal.setStoredWindow(fermiLevel - 10.0, fermiLevel + 5.0, 7);
  crystal.determineEnergyRange();
  EXPECT_EQ(crystal.getEnergyRangePoints(), 301);
  EXPECT_LE(crystal.getEnergyRangeMin(), fermiLevel - 10.0);
  EXPECT_GT(crystal.getEnergyRangeMin(), fermiLevel - 10.0 - 15.0 / 299 - 1e-12);
  EXPECT_GE(crystal.getEnergyRangeMax(), fermiLevel + 5.0);

  // Setting the control text directly inside the scope changes it for the next determination only;
  // the start now comes from the control file while the end still comes from the stored window.
  controlFileAsString = "cohpstartenergy -2\n";
  crystal.setStoredWindow(fermiLevel - 10.0, fermiLevel + 2.0, 7);
  crystal.determineEnergyRange();
  // 80 steps of 4/79 eV, 0 half a step from the requested ends: both move out by half a step
  EXPECT_EQ(crystal.getEnergyRangePoints(), 81);
  EXPECT_NEAR(crystal.getEnergyRangeMin(), fermiLevel - 2.0 - 2.0 / 79, 1e-12);
  EXPECT_NEAR(crystal.getEnergyRangeMax(), fermiLevel + 2.0 + 2.0 / 79, 1e-12);
}

// Equal start and end in the control file make determineEnergyRange throw invalid_argument, and
// the point count staying 0 shows that no partial window is stored.
TEST(LCAOCrystalEnergyWindow, WindowWithoutWidthIsRefused) {
  ControlFileScope control("cohpstartenergy 2\ncohpendenergy 2\n");
  SyntheticCrystal crystal = windowCrystal(false);
  WindowReader reader(true, -10, 10);
  try {
    crystal.determineEnergyRange(&reader);
    // Reached only if no exception was thrown; FAIL() then ends the test.
    FAIL() << "no error";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(),
                 "Energy range for bonding analysis is invalid, check COHPStartEnergy and COHPEndEnergy,");
  }
  EXPECT_EQ(crystal.getEnergyRangePoints(), 0);
}

TEST(LCAOCrystalEnergyWindow, GridOfFewerThanTwoPointsIsAClearError) {
  for (const std::string& control :
       {std::string("cohpstartenergy -1\ncohpendenergy 1\ncohpsteps 1\nforceenergyrange\n"),
        std::string("cohpstartenergy -1\ncohpendenergy 1\ncohpsteps 0\n"),
        std::string("cohpstartenergy -0.02\ncohpendenergy 0.02\n")}) {
    ControlFileScope scope(control);
    SyntheticCrystal crystal = windowCrystal(false);
    WindowReader reader(true, -10, 10);
    const RunLogCapture log;
    EXPECT_THROW(crystal.determineEnergyRange(&reader), std::invalid_argument) << control;
    // rfind with a start of 0 can only match at position 0, so this checks that the log begins
    // with the error text.
    EXPECT_EQ(log.text().rfind("ERROR: The energy grid for bonding analysis needs at least 2 points; cohpsteps, "
                               "cohpstartenergy and cohpendenergy in tervanein give ",
                               0),
              0u)
        << log.text();
    // After the refusal no window may be left behind.
    EXPECT_EQ(crystal.getEnergyRangePoints(), 0);
  }
}

// dynamicEnergySteps returns steps, not points: 15 eV × 20 = 300, five times that with an f
// function, and 0.049 × 20 = 0.98 is truncated to 0.
TEST(LCAOCrystalEnergyWindow, DefaultPointCountIsTwentyPerElectronVolt) {
  EXPECT_EQ(windowCrystal(false).dynamicEnergySteps(-10, 5), 300);
  EXPECT_EQ(windowCrystal(true).dynamicEnergySteps(-10, 5), 1500);
  EXPECT_EQ(windowCrystal(false).dynamicEnergySteps(0, 0.049), 0);
}
