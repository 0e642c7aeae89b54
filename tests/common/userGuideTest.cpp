// The user guide, docs/guide.md, is the reference a user has: every note of the run
// log that sends the reader to one of its sections must find that section, and its
// links must lead somewhere.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "common/keywordList.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

std::string guideText() { return readWholeFile(sourcePath("docs/guide.md")); }

//! the titles of the guide's headings of every level
std::set<std::string> headingTitles(const std::string& guide) {
  std::set<std::string> titles;
  const std::regex heading("^#+ +(.+?) *$");
  std::istringstream lines(guide);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, heading)) titles.insert(match[1].str());
  }
  return titles;
}

//! the link target a Markdown viewer gives a heading: lower case, blanks become
//! hyphens, and every other character but letters, digits and hyphens is dropped
std::string anchorOf(const std::string& title) {
  std::string anchor;
  for (const char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-') {
      anchor += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}


//! the keywords of the guide's reference table: the code span that opens each row of
//! the chapter "Keyword reference"
std::vector<std::string> referenceKeywords(const std::string& guide) {
  const std::size_t start = guide.find("\n## Keyword reference\n");
  if (start == std::string::npos) return {};
  const std::size_t end = guide.find("\n## ", start + 1);
  std::istringstream lines(guide.substr(start, end == std::string::npos ? std::string::npos : end - start));
  const std::regex row("^\\| `([^`]+)` \\|");
  std::vector<std::string> keywords;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, row)) keywords.push_back(match[1].str());
  }
  return keywords;
}

}  // namespace

TEST(UserGuideAnchors, FollowTheViewersRuleForHeadings) {
  EXPECT_EQ(anchorOf("A full k-point grid"), "a-full-k-point-grid");
  EXPECT_EQ(anchorOf("Quantum ESPRESSO"), "quantum-espresso");
  EXPECT_EQ(anchorOf("What it does (and why)"), "what-it-does-and-why");
}

// The notes are written where the message is, as userGuideSection("title"); the scan
// finds every one of them, so a renamed heading breaks this test, not the user's search.
TEST(UserGuide, EverySectionTheRunLogNamesIsAHeadingOfTheGuide) {
  const std::set<std::string> titles = headingTitles(guideText());
  const std::regex note("userGuideSection\\(\\s*\"([^\"]+)\"\\s*\\)");
  std::set<std::string> named;
  for (boost::filesystem::recursive_directory_iterator file(sourcePath("src")), end; file != end; ++file) {
    const std::string extension = file->path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    const std::string text = readWholeFile(file->path().string());
    for (std::sregex_iterator match(text.begin(), text.end(), note), none; match != none; ++match)
      named.insert((*match)[1].str());
  }
  EXPECT_GE(named.size(), 3u) << "the scan found too few notes to be trusted";
  for (const std::string& title : named) EXPECT_EQ(titles.count(title), 1u) << "no heading \"" << title << "\"";
}

TEST(UserGuide, EveryLinkInsideTheGuideLeadsToAHeading) {
  const std::string guide = guideText();
  std::set<std::string> anchors;
  for (const std::string& title : headingTitles(guide)) anchors.insert(anchorOf(title));
  const std::regex link("\\]\\(#([^)]+)\\)");
  int links = 0;
  for (std::sregex_iterator match(guide.begin(), guide.end(), link), none; match != none; ++match, ++links)
    EXPECT_EQ(anchors.count((*match)[1].str()), 1u) << "the link #" << (*match)[1].str() << " leads nowhere";
  EXPECT_GT(links, 10);
}

// The table is the only place a user learns the keywords: one the program reads but the
// table lacks cannot be found, one the table lists but the program ignores misleads.
// Both lists are compared as written, letter case included.
TEST(UserGuide, KeywordReferenceListsExactlyTheKeywordsOfTheProgram) {
  const std::vector<std::string> table = referenceKeywords(guideText());
  const std::set<std::string> documented(table.begin(), table.end());
  EXPECT_EQ(documented.size(), table.size()) << "a keyword has two rows";
  const std::vector<std::string>& known = controlFileKeywords();
  const std::set<std::string> program(known.begin(), known.end());
  ASSERT_GT(program.size(), 40u);
  for (const std::string& keyword : program)
    EXPECT_EQ(documented.count(keyword), 1u) << keyword << " is read by the program but missing from the guide";
  for (const std::string& keyword : documented)
    EXPECT_EQ(program.count(keyword), 1u) << keyword << " is in the guide but the program does not know it";
}
