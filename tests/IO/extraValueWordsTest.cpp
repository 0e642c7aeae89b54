// A keyword that takes a fixed number of values reads them from the words right after it;
// more words on its line are not read, and the run names them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/parameters.h"
#include "support/controlFileWarnings.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "utils/resultWarnings.h"

namespace {

//! the run-log lines that name words left over after a keyword's values, for the control file bytes
std::string extraWordWarnings(const std::string& bytes) {
  return controlFileWarnings(bytes, warnOfExtraWordsAfterValues);
}

//! the warning for the line, read as its beginning, whose keyword takes what
std::string warning(const std::string& line, const std::string& readAs, const std::string& keyword,
                    const std::string& what, const std::string& ignored) {
  return "WARNING: the line \"" + line + "\" of tervanein is read as \"" + readAs + "\": " + keyword + " takes " +
         what + ", and \"" + ignored + "\" after it is ignored.\n";
}

std::string oneValue(const std::string& line, const std::string& readAs, const std::string& keyword,
                     const std::string& ignored) {
  return warning(line, readAs, keyword, "one value", ignored);
}

}  // namespace

TEST(ExtraValueWords, WordsAfterTheValuesOfAKeywordAreNamed) {
  struct Case {
    std::string control;
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {"cohpsteps 300 400\n", oneValue("cohpsteps 300 400", "cohpsteps 300", "cohpsteps", "400")},
      {"cohpstartenergy -10 eV\n", oneValue("cohpstartenergy -10 eV", "cohpstartenergy -10", "cohpstartenergy", "eV")},
      // the words as blanks separate them, one blank between two
      {"COHPENDENERGY\t5  6 7\n", oneValue("COHPENDENERGY 5 6 7", "COHPENDENERGY 5", "cohpendenergy", "6 7")},
      {"GaussianSmearingWidth 0.1 eV\n",
       oneValue("GaussianSmearingWidth 0.1 eV", "GaussianSmearingWidth 0.1", "GaussianSmearingWidth", "eV")},
      {"useDecimalPlaces 8 9\n", oneValue("useDecimalPlaces 8 9", "useDecimalPlaces 8", "useDecimalPlaces", "9")},
      {"overlapCutOffRadius 10 12\n",
       oneValue("overlapCutOffRadius 10 12", "overlapCutOffRadius 10", "overlapCutOffRadius", "12")},
      {"EwaldAccuracy 8 9\n", oneValue("EwaldAccuracy 8 9", "EwaldAccuracy 8", "EwaldAccuracy", "9")},
      {"BWDF 0.05 0.1\n", oneValue("BWDF 0.05 0.1", "BWDF 0.05", "BWDF", "0.1")},
      // a value that is no number is still the value; what follows it is not read
      {"cohpsteps 3x 4\n", oneValue("cohpsteps 3x 4", "cohpsteps 3x", "cohpsteps", "4")},
      {"basisRotation 0 0 1 45 90\n",
       warning("basisRotation 0 0 1 45 90", "basisRotation 0 0 1 45", "basisRotation", "four values", "90")},
      {"RealSpaceHamiltonian layers 1 2\n",
       warning("RealSpaceHamiltonian layers 1 2", "RealSpaceHamiltonian layers 1", "RealSpaceHamiltonian",
               "\"layers <n>\"", "2")},
      {"RealSpaceOverlap layers 1 cells\n",
       warning("RealSpaceOverlap layers 1 cells", "RealSpaceOverlap layers 1", "RealSpaceOverlap", "\"layers <n>\"",
               "cells")},
      // only the line that is read, the first, is named: later lines are warned of as repeated
      {"cohpsteps 300 400\ncohpsteps 300 500\n", oneValue("cohpsteps 300 400", "cohpsteps 300", "cohpsteps", "400")},
      {"cohpsteps 300\ncohpsteps 300 500\n", ""},
      // a word holding a keyword is that keyword, read wherever it stands
      {"BWDF 0.05 BWDFCOHP\n", ""},
      {"BWDF 0.05 bwdfCOBI 7\n", oneValue("BWDF 0.05 bwdfCOBI 7", "BWDF 0.05", "BWDF", "7")},
      // glued keywords and lines without "layers" are warned of by their own rules
      {"cohpsteps=300 400\nBWDFCOHP 0.1\nRealSpaceHamiltonian 2 3\n", ""},
      // the values alone, a comment after them, and keywords whose lines hold many words
      {"cohpsteps 300 ! 400\nBWDF\nbasisRotation 0 0 1 45\nRealSpaceOverlap\nRealSpaceHamiltonian layers 1\n"
       "basisfunctions Si 3s 3p\nincludeOrbitals s p\nEwaldSum 1 2\nkspaceCOHP all\ncreateFatband Si 3s 3p\n"
       "cohpbetween atom 1 atom 2 cell 0 0 1 orbitalwise\nsaveProjectionToFile a b.tervane\n",
       ""},
      {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(extraWordWarnings(c.control), c.warnings);
  }
  // The end-of-run summary repeats the warning.
  const std::vector<std::string> summary = resultChangingWarnings();
  const std::string last = oneValue("BWDF 0.05 bwdfCOBI 7", "BWDF 0.05", "BWDF", "7");
  EXPECT_NE(std::find(summary.begin(), summary.end(), last.substr(9, last.size() - 10)), summary.end());
}

// The example of every keyword in the guide's keyword reference is a valid line.
TEST(ExtraValueWords, NoExampleLineOfTheGuideIsWarnedOf) {
  const std::string guide = readWholeFile(sourcePath("docs/guide.md"));
  std::istringstream lines(guide);
  std::size_t examples = 0;
  for (std::string row; std::getline(lines, row);) {
    // a row of the keyword table: "| `keyword` | syntax | what it does | `example` |"
    const std::string end = "` |";
    if (row.rfind("| `", 0) != 0 || row.size() < end.size() ||
        row.compare(row.size() - end.size(), end.size(), end) != 0)
      continue;
    const std::string::size_type start = row.rfind("| `", row.size() - end.size());
    if (start == 0) continue;
    const std::string line = row.substr(start + 3, row.size() - end.size() - start - 3);
    SCOPED_TRACE(line);
    EXPECT_EQ(extraWordWarnings(line + "\n"), "");
    ++examples;
  }
  EXPECT_GT(examples, 50u);
}
