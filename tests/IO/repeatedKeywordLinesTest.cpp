#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/parameters.h"
#include "support/controlFileWarnings.h"
#include "utils/resultWarnings.h"

namespace {

//! the run-log lines that warn of repeated one-value keywords, for the control file bytes
std::string repeatedLineWarnings(const std::string& bytes) {
  return controlFileWarnings(bytes, warnOfRepeatedSingleValueKeywords);
}

//! the warning for the later line of a keyword whose first line is first
std::string warning(const std::string& later, const std::string& keyword, const std::string& first) {
  return "WARNING: the line \"" + later + "\" of tervanein is not applied: " + keyword +
         " is read from its first line alone, \"" + first + "\"; give one line of it.\n";
}

}  // namespace

// A keyword that takes one value is read from its first line: a later line asking for
// another value is a request the run does not honour, and says so.
TEST(RepeatedKeywordLines, EveryLaterLineOfAOneValueKeywordThatDiffersIsNamed) {
  struct Case {
    std::string control;
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {"cohpsteps 100\ncohpsteps 200\n", warning("cohpsteps 200", "cohpsteps", "cohpsteps 100")},
      {"saveProjectionToFile a.tervane\nsaveProjectionToFile b.tervane\n",
       warning("saveProjectionToFile b.tervane", "saveProjectionToFile", "saveProjectionToFile a.tervane")},
      {"loadProjectionFromFile\nloadProjectionFromFile other.tervane\n",
       warning("loadProjectionFromFile other.tervane", "loadProjectionFromFile", "loadProjectionFromFile")},
      {"  OverlapCutOffRadius\t10\noverlapCutOffRadius 8\noverlapcutoffradius 6\n",
       warning("overlapCutOffRadius 8", "overlapCutOffRadius", "OverlapCutOffRadius 10") +
           warning("overlapcutoffradius 6", "overlapCutOffRadius", "OverlapCutOffRadius 10")},
      {"RealSpaceOverlap\nRealSpaceOverlap layers 1\nRealSpaceHamiltonian layers 2\nRealSpaceHamiltonian\n",
       warning("RealSpaceOverlap layers 1", "RealSpaceOverlap", "RealSpaceOverlap") +
           warning("RealSpaceHamiltonian", "RealSpaceHamiltonian", "RealSpaceHamiltonian layers 2")},
      {"EwaldAccuracy 4\nGaussianSmearingWidth 0.1\nEwaldAccuracy 8\nuseDecimalPlaces 3\nuseDecimalPlaces 8\n",
       warning("EwaldAccuracy 8", "EwaldAccuracy", "EwaldAccuracy 4") +
           warning("useDecimalPlaces 8", "useDecimalPlaces", "useDecimalPlaces 3")},
      {"cohpstartenergy -5\ncohpendenergy 5\ncohpstartenergy -10\nbasisset koga\nbasisset bunge\n",
       warning("cohpstartenergy -10", "cohpstartenergy", "cohpstartenergy -5") +
           warning("basisset bunge", "basisset", "basisset koga")},
      {"BWDF 0.05\nBWDFCOHP\nBWDF 0.1\n", warning("BWDF 0.1", "BWDF", "BWDF 0.05")},
      // a glued line is no line of its keyword: the line after it is the first
      {"cohpsteps=500\ncohpsteps 400\n", ""},
      // the same request twice loses nothing, whatever blanks separate its words
      {"cohpsteps 100\ncohpsteps   100\n\tcohpsteps 100 \n", ""},
      // keywords that take many lines, and longer keywords that begin with a one-value one
      {"cohpbetween atom 1 atom 2\ncohpbetween atom 1 atom 2 cell 1 0 0\nbasisfunctions Si 3s\nbasisfunctions O 2s\n"
       "EwaldSum 1\nEwaldSum 2\nkspaceCOHP\nkspaceCOHPx\nBWDF 0.1\nBWDFCOHP\n",
       ""},
      {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(repeatedLineWarnings(c.control), c.warnings);
  }
  // The end-of-run summary repeats the warning.
  const std::vector<std::string> summary = resultChangingWarnings();
  const std::string last = warning("basisset bunge", "basisset", "basisset koga");
  EXPECT_NE(std::find(summary.begin(), summary.end(), last.substr(9, last.size() - 10)), summary.end());
}
