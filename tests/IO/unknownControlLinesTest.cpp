/*
 * Tests the warnings for control-file lines that hold no known keyword: each such line draws a
 * warning in the run log naming it, and the end-of-run summary lists each ignored line once;
 * keyword lines, comments, blank lines and an empty file draw none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/parameters.h"
#include "support/controlFileWarnings.h"
#include "utils/resultWarnings.h"

namespace {

//! the run-log lines that warn of control-file lines without a keyword, for the control file bytes
std::string unknownLineWarnings(const std::string& bytes) {
  return controlFileWarnings(bytes, warnOfControlLinesWithoutKeyword);
}

const std::string ending = " holds no keyword that tervane knows and is ignored; docs/guide.md lists the keywords.\n";

}  // namespace

TEST(UnknownControlLines, EachLineWithoutAKeywordDrawsOneWarningNamingIt) {
  // Leading spaces, a CRLF ending, a tab-only line and a trailing "# misspelt" remark are mixed
  // in; the expected warnings quote "gaussianSmearingWdth 0.1" with that remark cut off.
  const std::string control =
      "  CohpSteps   400 \r\n"
      "cohpgenrator from 1.0 to 2.0\n"
      "! a remark on its own line\n"
      "\n"
      "\t\n"
      "gaussianSmearingWdth 0.1 # misspelt\n"
      "XXskipdosXX\n"
      "cohpbetween atom 1 atom 2\n"
      "layers 3\n"
      "cohpgenrator from 1.0 to 2.0";
  // The repeated "cohpgenrator" line draws a warning at each occurrence, in file order.
  EXPECT_EQ(unknownLineWarnings(control), "WARNING: the line \"cohpgenrator from 1.0 to 2.0\" of tervanein" + ending +
                                              "WARNING: the line \"gaussianSmearingWdth 0.1\" of tervanein" + ending +
                                              "WARNING: the line \"layers 3\" of tervanein" + ending +
                                              "WARNING: the line \"cohpgenrator from 1.0 to 2.0\" of tervanein" +
                                              ending);
  // The end-of-run summary repeats each ignored line once.
  const std::vector<std::string> summary = resultChangingWarnings();
  for (const std::string line : {"cohpgenrator from 1.0 to 2.0", "gaussianSmearingWdth 0.1", "layers 3"}) {
    // Summary entries carry no "WARNING: " prefix, and the last character of ending, its newline,
    // is dropped.
    const std::string warning = "the line \"" + line + "\" of tervanein" + ending.substr(0, ending.size() - 1);
    // Exactly one entry, even for the line that occurs twice.
    EXPECT_EQ(std::count(summary.begin(), summary.end(), warning), 1) << line;
  }
}

TEST(UnknownControlLines, KnownLinesAnEmptyFileAndCommentsDrawNone) {
  EXPECT_EQ(unknownLineWarnings(""), "");
  EXPECT_EQ(unknownLineWarnings("# only a comment\n// and another\n\n"), "");
  EXPECT_EQ(unknownLineWarnings("basisset koga\nBWDFCOHP\nskipCOBI\nEwaldSum 0.5\n"), "");
}
