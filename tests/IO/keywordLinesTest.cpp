// The line of a control-file keyword is a line whose first word is the keyword: its values
// come from that line alone, whatever other keyword holds its name inside a longer one and
// whichever of the two lines comes first.

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "IO/readers.h"
#include "LCAO/controlValueChecks.h"
#include "common/keywordList.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "support/controlFileWarnings.h"

namespace {

//! loads bytes as the control file of the queries that follow
void loadControl(const std::string& bytes) {
  {
    std::ofstream file(controlFilename, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  controlFileAsString.clear();
  readControlFileToMemory();
}

//! every warning the start of a run gives about the lines of keywords, for the control file bytes
std::string lineWarnings(const std::string& bytes) {
  return controlFileWarnings(bytes, [] {
    warnOfControlLinesWithoutKeyword();
    warnOfKeywordsGluedToText();
    warnOfRepeatedSingleValueKeywords();
    warnOfExtraWordsAfterValues();
  });
}

//! values a keyword takes, as a line of it may give them
std::string sampleValues(const ControlKeyword& keyword) {
  switch (keyword.takes) {
    case ControlKeyword::presence:
      return "";
    case ControlKeyword::values:
      return keyword.count == 4 ? " 0 0 1 45" : keyword.count == 2 ? " layers 1" : " 0.05";
    case ControlKeyword::restOfLine:
      return " koga";
    case ControlKeyword::lines:
      return " Ga 4s 4p";
  }
  return "";
}

//! the pairs (shorter, longer) of the table where the longer keyword holds the shorter one
std::vector<std::pair<const ControlKeyword*, const ControlKeyword*>> containedKeywords() {
  std::vector<std::pair<const ControlKeyword*, const ControlKeyword*>> pairs;
  for (const ControlKeyword& shorter : controlKeywordTable())
    for (const ControlKeyword& longer : controlKeywordTable())
      if (&shorter != &longer && endOfInsensitiveKeyword(longer.name, shorter.name) != std::string::npos)
        pairs.emplace_back(&shorter, &longer);
  return pairs;
}

//! checks that keyword, whose line in the control file is line, reads that line alone
void expectReadFromItsLine(const ControlKeyword& keyword, const std::string& line) {
  SCOPED_TRACE(keyword.name);
  EXPECT_TRUE(checkForInsensitiveKeywordInFile(controlFilename, keyword.name));
  if (keyword.takes == ControlKeyword::presence) return;
  EXPECT_EQ(controlLineOfKeyword(keyword.name), line);
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword.name), sampleValues(keyword));
  if (keyword.takes == ControlKeyword::lines) {
    const std::vector<ElementSelectionLine> lines = readElementSelectionLines(controlFilename, keyword.name);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front().element, "ga");
    EXPECT_EQ(lines.front().text, line);
  }
}

}  // namespace

// The scan finds the keywords the table holds inside others today; a keyword added later
// that holds or is held in another is covered by the test below without being named here.
TEST(KeywordLines, TheScanFindsTheKeywordsHeldInsideOthers) {
  std::vector<std::string> found;
  for (const auto& pair : containedKeywords()) found.push_back(pair.first->name + " in " + pair.second->name);
  for (const std::string expected :
       {"BWDF in BWDFCOHP", "BWDF in bwdfCOBI", "basisfunctions in writeBasisFunctions",
        "basisfunctions in usecorebasisfunctions", "basisfunctions in userecommendedbasisfunctions"})
    EXPECT_NE(std::find(found.begin(), found.end(), expected), found.end()) << expected;
}

// Each keyword held in a longer one, and the longer one, read their own lines in either
// order and in any letter case, and no warning calls either line repeated, glued or unread.
TEST(KeywordLines, AKeywordHeldInsideAnotherIsReadFromItsOwnLineWhicheverComesFirst) {
  const auto pairs = containedKeywords();
  ASSERT_FALSE(pairs.empty());
  for (const auto& pair : pairs) {
    const ControlKeyword& shorter = *pair.first;
    const ControlKeyword& longer = *pair.second;
    for (const bool upper : {false, true}) {
      const std::string longerName = upper ? boost::algorithm::to_upper_copy(longer.name) : longer.name;
      const std::string shorterLine = shorter.name + sampleValues(shorter);
      const std::string longerLine = longerName + sampleValues(longer);
      for (const std::string& control : {shorterLine + "\n" + longerLine + "\n", longerLine + "\n" + shorterLine + "\n"}) {
        SCOPED_TRACE(control);
        loadControl(control);
        expectReadFromItsLine(shorter, shorterLine);
        expectReadFromItsLine(longer, longerLine);
        EXPECT_EQ(lineWarnings(control), "");
      }
    }
  }
}

// Keywords that share a part without one holding the other ("Overlap" of RealSpaceOverlap and
// overlapCutOffRadius, "RealSpace" of the plot requests) read their own lines in either order.
TEST(KeywordLines, KeywordsThatShareAPartReadTheirOwnLinesInEitherOrder) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"RealSpaceOverlap layers 1", "overlapCutOffRadius 15"},
      {"RealSpaceOverlap layers 2", "printPAWRealSpaceWavefunction kpoint 1 atom 1 atom 2"},
      {"RealSpaceHamiltonian layers 3", "printLCAORealSpaceWavefunction kpoint 2 atom 1 atom 2"}};
  for (const auto& pair : pairs) {
    for (const std::string& control : {pair.first + "\n" + pair.second + "\n", pair.second + "\n" + pair.first + "\n"}) {
      SCOPED_TRACE(control);
      loadControl(control);
      for (const std::string& line : {pair.first, pair.second}) {
        const std::string keyword = line.substr(0, line.find(' '));
        EXPECT_EQ(controlLineOfKeyword(keyword), line);
      }
      EXPECT_EQ(realSpaceLayersOfControlFile(pair.first.substr(0, pair.first.find(' '))),
                pair.first.back() - '0');
      EXPECT_EQ(lineWarnings(control), "");
    }
  }
  loadControl("RealSpaceOverlap layers 1\noverlapCutOffRadius 15\n");
  EXPECT_EQ(readCaseInsensitiveKeywordFromFile<double>(controlFilename, forceOverlapCutOffRadiusKeyword), 15.0);
}

// The bin width of the bond-weighted distribution comes from the BWDF line, also when a
// BWDFCOHP or bwdfCOBI line stands before it; without a BWDF line the default holds.
TEST(KeywordLines, TheBinWidthComesFromTheBWDFLineWhereverTheLongerKeywordsStand) {
  const double defaultWidth = 0.02;
  struct Case {
    std::string control;
    double width;
  };
  for (const Case& c : {Case{"BWDFCOHP\nBWDF 0.05\n", 0.05}, Case{"bwdfCOBI\nBWDFCOHP\nbwdf 0.05\n", 0.05},
                        Case{"BWDF 0.05\nBWDFCOHP\n", 0.05}, Case{"BWDFCOHP\n", defaultWidth},
                        Case{"BWDFCOHP 0.05\n", defaultWidth}, Case{"skipDOS BWDF 0.05\n", defaultWidth}}) {
    SCOPED_TRACE(c.control);
    loadControl(c.control);
    EXPECT_TRUE(checkForInsensitiveKeywordInFile(controlFilename, bwdfKeyword));
    EXPECT_EQ(bwdfBinWidthOfControlFile(defaultWidth), c.width);
  }
}

// A line is a keyword's line when its first word is the keyword: the first such line gives the
// value, a glued or later-standing keyword gives none, and the warnings say which line is read.
TEST(KeywordLines, TheFirstLineThatBeginsWithTheKeywordGivesItsValueAndTheOthersAreNamed) {
  const std::string glued =
      "WARNING: the line \"cohpsteps=500\" of tervanein: \"cohpsteps\" runs on into \"=500\" without a blank or tab "
      "between them, so this line is not read as a cohpsteps line (a cohpsteps line begins with the keyword, and a "
      "blank or tab separates it from its value).\n";
  struct Case {
    std::string control;
    long points;  //!< cohpsteps as read, 0 for none
    std::string warnings;
  };
  const std::vector<Case> cases = {
      {"cohpsteps=500\ncohpsteps 400\n", 400, glued},
      {"cohpsteps 400\ncohpsteps=500\n", 400, glued},
      {"cohpsteps=500\n", 0, glued},
      {"COHPSTEPS 300\ncohpsteps 400\n", 300,
       "WARNING: the line \"cohpsteps 400\" of tervanein is not applied: cohpsteps is read from its first line "
       "alone, \"COHPSTEPS 300\"; give one line of it.\n"},
      {"skipDOS cohpsteps 400\n", 0,
       "WARNING: the line \"skipDOS cohpsteps 400\" of tervanein holds \"cohpsteps\" but does not begin with it, so "
       "cohpsteps reads nothing from this line (a keyword's values are read from a line that begins with it).\n"},
      {"GaussianSmearingWidth 0.1 cohpsteps 400\ncohpsteps 200\n", 200,
       "WARNING: the line \"GaussianSmearingWidth 0.1 cohpsteps 400\" of tervanein holds \"cohpsteps\" but does not "
       "begin with it, so cohpsteps reads nothing from this line (a keyword's values are read from a line that "
       "begins with it).\n"
       "WARNING: the line \"GaussianSmearingWidth 0.1 cohpsteps 400\" of tervanein is read as \"GaussianSmearingWidth "
       "0.1\": GaussianSmearingWidth takes one value, and \"400\" after it is ignored.\n"},
      {"BWDF 0.05\nBWDF 0.1\n", 0,
       "WARNING: the line \"BWDF 0.1\" of tervanein is not applied: BWDF is read from its first line alone, "
       "\"BWDF 0.05\"; give one line of it.\n"},
      {"skipDOS cohpbetween atom 1 atom 2\n", 0,
       "WARNING: the line \"skipDOS cohpbetween atom 1 atom 2\" of tervanein holds \"cohpbetween\" but does not begin "
       "with it, so cohpbetween reads nothing from this line (a keyword's values are read from a line that begins "
       "with it).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    EXPECT_EQ(lineWarnings(c.control), c.warnings);
    loadControl(c.control);
    const std::optional<double> points = controlNumberOfKeyword(energyRangePointsKeyword, true);
    EXPECT_EQ(points.value_or(0.0), static_cast<double>(c.points));
  }
  loadControl("BWDF 0.05\nBWDF 0.1\n");
  EXPECT_EQ(bwdfBinWidthOfControlFile(0.02), 0.05);
}
