// The control-file values a run refuses are checked at its start: a bad one ends the run
// before any DFT file is read, with the message the step that uses it gives.

#include "LCAO/controlValueChecks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "utils/errors.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ValueCase {
  std::string name;
  std::string control;
  //! the run-log text of the refusal; empty when the values are accepted
  std::string log;
  //! the text of the exception that ends the run; empty for an accepted control file
  std::string reason;
};

class EarlyValueCheck : public ::testing::TestWithParam<ValueCase> {};

}  // namespace

TEST_P(EarlyValueCheck, RefusesABadValueWithTheMessageOfItsStep) {
  const ValueCase& c = GetParam();
  controlFileAsString = c.control;
  const RunLogCapture log;
  std::string reason;
  try {
    checkControlFileValues();
  } catch (const std::exception& error) {
    reason = error.what();
  }
  controlFileAsString.clear();
  EXPECT_EQ(reason, c.reason);
  EXPECT_EQ(log.text(), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    ControlFiles, EarlyValueCheck,
    ::testing::Values(
        ValueCase{"Empty", "", "", ""},
        ValueCase{"GoodValues",
                  "GaussianSmearingWidth 0.05\ncohpstartenergy -10\ncohpendenergy 5\ncohpsteps 400\nbasisset Koga ",
                  "", ""},
        ValueCase{"OneEndOfTheWindowOnly", "cohpstartenergy 3", "", ""},
        ValueCase{"SmearingWidthOfLetters", "GaussianSmearingWidth abc",
                  "WARNING: the value \"abc\" after \"GaussianSmearingWidth\" in tervanein is not a number; it counts "
                  "as 0\nERROR: \"GaussianSmearingWidth\" must be a positive width in eV.\n",
                  "\"GaussianSmearingWidth\" must be a positive width in eV."},
        ValueCase{"NegativeSmearingWidth", "gaussiansmearingwidth -0.1",
                  "ERROR: \"GaussianSmearingWidth\" must be a positive width in eV.\n",
                  "\"GaussianSmearingWidth\" must be a positive width in eV."},
        ValueCase{"OnePointGrid", "cohpsteps 1",
                  "ERROR: The energy grid for bonding analysis needs at least 2 points; cohpsteps, cohpstartenergy "
                  "and cohpendenergy in tervanein give 1.\n",
                  "energy grid for bonding analysis has fewer than 2 points"},
        ValueCase{"GridBeyondAnInt", "cohpsteps 3000000000",
                  "ERROR: The energy grid for bonding analysis would have 3000000000 points, more than the "
                  "2147483646 that can be used; check cohpsteps and cohpstartenergy and cohpendenergy in "
                  "tervanein.\n",
                  "The energy grid for bonding analysis would have 3000000000 points, more than the 2147483646 "
                  "that can be used; check cohpsteps and cohpstartenergy and cohpendenergy in tervanein."},
        ValueCase{"WindowWithoutWidth", "cohpstartenergy 2\ncohpendenergy 2", "",
                  "Energy range for bonding analysis is invalid, check COHPStartEnergy and COHPEndEnergy,"},
        ValueCase{"UnknownBasisSet", "basisset STO-3G",
                  "ERROR: You have manually selected a basisset (sto-3g) that is not supported.\n",
                  "invalid basisset selection"},
        ValueCase{"BasisSetWithoutName", "basisset", "",
                  "unable to read the value to keyword basisset from tervanein"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// The built program in a folder that holds no calculation: a bad value is refused before
// the program looks for one.
TEST(EarlyValueCheck, ABadValueEndsTheRunBeforeTheCalculationIsLookedFor) {
  const std::string folder = makeScratchFolder("earlyValueCheck");
  std::ofstream(folder + "/tervanein") << "cohpbetween atom 1 atom 2\nGaussianSmearingWidth abc\n";
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\nERROR: \"GaussianSmearingWidth\" must be a positive width in eV.\n"));
  EXPECT_THAT(log, Not(HasSubstr("detecting used PAW program")));
}

// A RealSpace line with words but no "layers" writes the home cell alone, as without a count,
// and says so once, quoting the line.
TEST(RealSpaceLayers, WordsWithoutTheLayersWordAreNamedOnceAndWriteTheHomeCell) {
  struct Case {
    std::string line;
    std::string why;  //!< empty: no warning
  };
  for (const std::string keyword : {"RealSpaceHamiltonian", "RealSpaceOverlap"}) {
    for (const Case& c : {Case{keyword + " layers", ""}, Case{keyword + " 2", "holds no \"layers <n>\""},
                          Case{keyword + " layer 2", "holds no \"layers <n>\""}, Case{keyword, ""},
                          Case{keyword + " layers 2", ""}}) {
      SCOPED_TRACE(c.line);
      controlFileAsString = c.line + "\n";
      const RunLogCapture log;
      const int layers = realSpaceLayersOfControlFile(keyword);
      EXPECT_EQ(realSpaceLayersOfControlFile(keyword), layers);
      EXPECT_EQ(layers, c.line == keyword + " layers 2" ? 2 : 0);
      EXPECT_EQ(log.text(), c.why.empty() ? std::string()
                                          : "WARNING: the line \"" + c.line + "\" of tervanein " + c.why +
                                                ", so the matrices of the home cell alone (layers 0) are written.\n");
    }
  }
  controlFileAsString.clear();
}
