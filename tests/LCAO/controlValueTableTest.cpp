// Every numeric value of the control file read by one rule: each keyword with each of the
// ways a number goes wrong (a slip glued to it, a comma, hexadecimal, inf and nan, an
// exponent past the doubles, full-width digits, a fraction or an exponent for a count).
// A form reads as a stated number (0 with a warning when it is none); the keyword then
// uses it, refuses it with an "ERROR: " line, replaces it by its default with a warning,
// or skips it, as its range says.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "utils/resultWarnings.h"
#include "IO/runLogCapture.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/ewaldSum.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "common/visualizationParameters.h"
#include "LCAO/lcaoTestSupport.h"

namespace {

using lcaotest::ControlFileScope;

constexpr double infinity = std::numeric_limits<double>::infinity();
const std::string noNumber = "is not a number; it counts as 0";

//! a way to write a number, and what the rule makes of it
struct Form {
  std::string word;
  //! the number it is where a real number belongs, and the warning (fragment) it draws
  double real;
  std::string realWarning;
  //! the number it is where a count belongs, and the warning it draws
  double count;
  std::string countWarning;
};

const std::vector<Form> forms = {
    {"-5.O", 0, noNumber, 0, noNumber},
    {"2,5", 0, noNumber, 0, noNumber},
    {"1e3x", 0, noNumber, 0, noNumber},
    {"0x10", 0, noNumber, 0, noNumber},
    {"inf", 0, noNumber, 0, noNumber},
    {"nan", 0, noNumber, 0, noNumber},
    {"--3", 0, noNumber, 0, noNumber},
    {".", 0, noNumber, 0, noNumber},
    {"1_000", 0, noNumber, 0, noNumber},
    // full-width digits one and two
    {"\xEF\xBC\x91\xEF\xBC\x92", 0, noNumber, 0, noNumber},
    {"1e400", infinity, "", infinity, ""},
    {"1e308", 1e308, "", 1e308, ""},
    {"7.5", 7.5, "", 7, "is not a whole number; it counts as 7"},
    {"1e1", 10, "", 10, ""},
    {"2e1", 20, "", 20, ""},
    {"+3", 3, "", 3, ""},
    {"-1", -1, "", -1, ""},
    {"0", 0, "", 0, ""},
};

//! what a keyword does with a value
struct Outcome {
  enum Kind { used, refused, skipped } kind;
  //! the value used (also a default that replaces the one written)
  double value = 0;
  //! a fragment of the warning or error line; empty: none is checked
  std::string message;
};

struct NumericKeyword {
  std::string name;
  //! the control file that gives the keyword the word
  std::function<std::string(const std::string&)> control;
  bool count;
  //! the values the keyword takes as written
  std::function<bool(double)> inRange;
  //! what happens to a value outside the range
  std::function<Outcome(double)> outside;
  //! the value the run uses; none when the value is skipped; throws when it is refused
  std::function<std::optional<double>()> valueUsed;
  //! a word that is no number is refused rather than counted as 0
  bool noNumberRefused = false;
};

Outcome refusedWith(const std::string& message) { return Outcome{Outcome::refused, 0, message}; }

std::optional<double> plotField(const std::string& field) {
  bool boxed = false;
  Eigen::Vector3d start = Eigen::Vector3d::Zero(), end = Eigen::Vector3d::Zero();
  int pointsPerAngstrom = 100;
  std::vector<int> bandlist;
  setupVisualizationParameters(lcaoRealWavefunctionPlottingKeyword + "1 ", boxed, start, end, pointsPerAngstrom,
                               bandlist, nullptr);
  if (field == "pointsPerAngstrom") return pointsPerAngstrom;
  if (field == "coordinates") return start(0);
  if (bandlist.empty()) return std::nullopt;
  return bandlist.front() + 1;
}

const std::vector<NumericKeyword>& numericKeywords() {
  static const std::vector<NumericKeyword> keywords = {
      {"cohpsteps", [](const std::string& w) { return "cohpsteps " + w; }, true,
       [](double v) { return v >= 2 && v <= 1e6; }, [](double) { return refusedWith("ERROR: The energy grid"); },
       [] {
         checkControlFileValues();
         return static_cast<double>(readCaseInsensitiveKeywordFromFile<long>(controlFilename, "cohpsteps"));
       }},
      // with the other end at 1000 eV: a grid of 20 points per eV from -49000 eV holds 10^6 points
      {"cohpstartenergy", [](const std::string& w) { return "cohpendenergy 1000\ncohpstartenergy " + w; }, false,
       [](double v) { return v >= -49000 && v < 1000; }, [](double) { return refusedWith("ERROR: The energy"); },
       [] {
         checkControlFileValues();
         return readCaseInsensitiveKeywordFromFile<double>(controlFilename, "cohpstartenergy");
       }},
      {"cohpendenergy", [](const std::string& w) { return "cohpstartenergy -1000\ncohpendenergy " + w; }, false,
       [](double v) { return v > -1000 && v <= 49000; }, [](double) { return refusedWith("ERROR: The energy"); },
       [] {
         checkControlFileValues();
         return readCaseInsensitiveKeywordFromFile<double>(controlFilename, "cohpendenergy");
       }},
      {"GaussianSmearingWidth", [](const std::string& w) { return "GaussianSmearingWidth " + w; }, false,
       [](double v) { return v > 0 && v <= 1000; },
       [](double v) {
         return std::isfinite(v) && v > 1000
                    ? refusedWith("is refused: GaussianSmearingWidth takes a width in eV greater than 0 and at most 1000")
                    : refusedWith("ERROR: \"GaussianSmearingWidth\" must be a positive width in eV.");
       },
       [] {
         double width = 0;
         gaussianSmearingWidthOfControlFile(width);
         return width;
       }},
      {"overlapCutOffRadius", [](const std::string& w) { return "overlapCutOffRadius " + w; }, false,
       [](double v) { return v > 0 && std::isfinite(v); },
       [](double) { return refusedWith("ERROR: overlapCutOffRadius in tervanein is"); },
       [] {
         checkControlFileValues();
         return readCaseInsensitiveKeywordFromFile<double>(controlFilename, forceOverlapCutOffRadiusKeyword);
       }},
      {"useDecimalPlaces", [](const std::string& w) { return "useDecimalPlaces " + w; }, true,
       [](double v) { return v >= 0 && v <= 15; },
       [](double) { return Outcome{Outcome::used, 5, "takes a whole number of decimal places from 0 to 15"}; },
       [] {
         lcaotest::SyntheticCrystal crystal(1, 1);
         return static_cast<double>(crystal._getDecimalPlaces());
       }},
      {"EwaldAccuracy", [](const std::string& w) { return "EwaldAccuracy " + w; }, false,
       [](double v) { return v >= 1 && v <= 16; },
       [](double) { return Outcome{Outcome::used, 6, "WARNING: EwaldAccuracy"}; },
       [] {
         return -std::log10(
             ewaldAccuracyFromExponent(readCaseInsensitiveKeywordFromFile<double>(controlFilename, "EwaldAccuracy")));
       }},
      {"EwaldSum", [](const std::string& w) { return "EwaldSum " + w; }, false,
       [](double v) { return v > 0 && std::isfinite(v); },
       [](double) { return Outcome{Outcome::skipped, 0, "is no splitting parameter"}; },
       []() -> std::optional<double> {
         std::istringstream lines(controlFileAsString);
         const std::vector<double> parameters = readEwaldSplittingParameters(lines);
         if (parameters.size() < 2) return std::nullopt;
         return parameters[1];
       }},
      {"BWDF", [](const std::string& w) { return "BWDF " + w; }, false,
       [](double v) { return v > 0 && v <= 100; },
       [](double) { return Outcome{Outcome::used, 0.02, "BWDF takes a width greater than 0 and at most 100"}; },
       [] { return bwdfBinWidthOfControlFile(0.02); }},
      {"RealSpaceHamiltonian layers", [](const std::string& w) { return "RealSpaceHamiltonian layers " + w; }, true,
       [](double v) { return v >= 0 && v <= 50; },
       [](double) { return refusedWith("ERROR: the line \"RealSpaceHamiltonian layers"); },
       [] { return realSpaceLayersOfControlFile("RealSpaceHamiltonian"); }},
      {"RealSpaceOverlap layers", [](const std::string& w) { return "RealSpaceOverlap layers " + w; }, true,
       [](double v) { return v >= 0 && v <= 50; },
       [](double) { return refusedWith("ERROR: the line \"RealSpaceOverlap layers"); },
       [] { return realSpaceLayersOfControlFile("RealSpaceOverlap"); }},
      // a box starts at 10 points per Angstrom; a plot holds at most 4194304 points
      {"pointsPerAngstrom",
       [](const std::string& w) { return "printLCAORealSpaceWavefunction kpoint 1 box pointsPerAngstrom " + w; },
       true, [](double v) { return v >= 1 && v <= 4194304; },
       [](double v) {
         return v < 1 ? Outcome{Outcome::used, 10, "is not a positive integer; it stays 10"}
                      : refusedWith("more than the 4194304 that can be used");
       },
       [] { return plotField("pointsPerAngstrom"); }},
      // the plot itself skips a band outside the calculation's, band 0 of a slip included
      {"bandlist", [](const std::string& w) { return "printLCAORealSpaceWavefunction kpoint 1 box bandlist " + w; },
       true, [](double v) { return v > -2147483648.0 && v <= 2147483647.0; },
       [](double) { return Outcome{Outcome::skipped, 0, "is no band; it is skipped"}; },
       [] { return plotField("bandlist"); }},
      // a calculation of 64 k-points
      {"kpoint", [](const std::string& w) { return "printLCAORealSpaceWavefunction kpoint " + w + " box"; }, true,
       [](double v) { return v >= 1 && v <= 64; },
       [](double) { return Outcome{Outcome::skipped, 0, "but the calculation has 64 k-points, numbered from 1"}; },
       []() -> std::optional<double> {
         warnOfPlotRequestsOfNoKpoint(lcaoRealWavefunctionPlottingKeyword, 64);
         for (int k = 0; k < 64; ++k)
           if (!plotRequestKeyword(lcaoRealWavefunctionPlottingKeyword, k).empty()) return k + 1;
         return std::nullopt;
       }},
      // a slip in a coordinate would move the plot: refused; the plot refuses infinite ends
      {"coordinates",
       [](const std::string& w) {
         return "printLCAORealSpaceWavefunction kpoint 1 coordinates " + w + " 0 0 coordinates 1 1 1";
       },
       false, [](double) { return true; }, [](double) { return Outcome{Outcome::used, 0, ""}; },
       [] { return plotField("coordinates"); }, true},
  };
  return keywords;
}

}  // namespace

TEST(ControlValueTable, EveryNumericKeywordReadsEveryFormByOneRule) {
  for (const NumericKeyword& keyword : numericKeywords()) {
    for (const Form& form : forms) {
      const std::string control = keyword.control(form.word);
      SCOPED_TRACE(control);
      const double read = keyword.count ? form.count : form.real;
      const std::string readWarning = keyword.count ? form.countWarning : form.realWarning;
      Outcome expected{Outcome::used, read, readWarning};
      if (keyword.noNumberRefused && readWarning == noNumber) {
        expected = refusedWith("ERROR: Could not read three numbers");
      } else if (!keyword.inRange(read)) {
        expected = keyword.outside(read);
      }

      const ControlFileScope scope(control + "\n");
      const RunLogCapture log;
      std::optional<double> used;
      bool refused = false;
      try {
        used = keyword.valueUsed();
      } catch (const std::exception&) {
        refused = true;
      }
      const std::string text = log.text();
      switch (expected.kind) {
        case Outcome::refused:
          EXPECT_TRUE(refused) << text;
          break;
        case Outcome::skipped:
          EXPECT_FALSE(refused) << text;
          EXPECT_FALSE(used.has_value()) << *used;
          break;
        case Outcome::used:
          EXPECT_FALSE(refused) << text;
          ASSERT_TRUE(used.has_value()) << text;
          if (keyword.name == "EwaldAccuracy") {
            EXPECT_NEAR(*used, expected.value, 1e-9);
          } else {
            EXPECT_EQ(*used, expected.value);
          }
          break;
      }
      // the word read as a number, or quoted as none
      if (!readWarning.empty() && !(keyword.noNumberRefused && readWarning == noNumber)) {
        EXPECT_THAT(text, ::testing::HasSubstr("\"" + form.word + "\" after \"")) << text;
      }
      if (!expected.message.empty()) {
        EXPECT_THAT(text, ::testing::HasSubstr(expected.message));
      }
      // a value replaced or skipped for its range changes the run: the summary at the end repeats it
      if (!keyword.inRange(read) && expected.kind != Outcome::refused && !expected.message.empty()) {
        const std::vector<std::string> summary = resultChangingWarnings();
        const std::string prefix = "WARNING: ";
        const std::string fragment = expected.message.compare(0, prefix.size(), prefix) == 0
                                         ? expected.message.substr(prefix.size())
                                         : expected.message;
        EXPECT_TRUE(std::any_of(summary.begin(), summary.end(), [&](const std::string& line) {
          return line.find(fragment) != std::string::npos;
        })) << fragment;
      }
      // a value used as written draws no warning
      if (expected.kind == Outcome::used && expected.message.empty()) {
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("WARNING"))) << text;
      }
    }
  }
}

TEST(ControlValueTable, AWindowThatStartsAboveItsEndIsTurnedRoundWithAWarning) {
  const ControlFileScope scope("cohpstartenergy 5\ncohpendenergy -5\n");
  const RunLogCapture log;
  warnOfTurnedEnergyWindow(5, -5);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("WARNING: the energy window from 5 to -5 eV (cohpstartenergy and "
                                               "cohpendenergy in tervanein) starts above its end; it is taken from "
                                               "-5 to 5 eV."));
}
