/*
 * Guards the list of recognised control-file keywords from two sides. One test scans every .cpp
 * and .h file under src for calls that query the control file with a named constant, and requires
 * each name to appear in the list's source. Another checks the built list for empty, padded,
 * tab-separated or case-insensitively duplicated entries, and for the formed keywords it must and
 * must not hold. A parameterised suite then feeds sample lines to holdsControlFileKeyword.
 */
#include "common/keywordList.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "LCAO/HybInd/hybIndConstants.h"
#include "common/keywords.h"
#include "support/sharedData.h"

namespace {

//! the whole text of a source file
std::string sourceText(const boost::filesystem::path& path) {
  // Read in binary mode so line endings reach the regex unchanged.
  std::ifstream file(path.string(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// A keyword query whose keyword is missing from the list would draw the unknown-line
// warning for a line the run does read: every constant handed to a control-file query
// anywhere in the program must be listed, by its name in the list's source.
TEST(ControlFileKeywordList, NamesEveryConstantTheProgramQueriesTheControlFileFor) {
  const std::string listSource = sourceText(sourcePath("src/common/keywordList.cpp"));
  // Matches only calls whose first argument is controlFilename and whose second is a bare
  // identifier. Group 2 is the optional template argument, so the constant's name is group 3.
  const std::regex query(
      "(checkForInsensitiveKeywordInFile|readCaseInsensitiveKeywordFromFile(<[^>]*>)?|"
      "readStringAfterInsensitiveKeywordFromFile|readManualBasisSelection|readElementSelectionLines)\\(\\s*controlFilename,\\s*"
      "([A-Za-z_][A-Za-z_0-9]*)\\s*\\)");
  // local names that hold a keyword formed from listed parts
  const std::set<std::string> formedLocally{"keyword"};
  std::set<std::string> queried;
  // Walks the whole source tree, keeping only .cpp and .h files.
  for (boost::filesystem::recursive_directory_iterator file(sourcePath("src")), end; file != end; ++file) {
    const std::string extension = file->path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    const std::string text = sourceText(file->path());
    for (std::sregex_iterator match(text.begin(), text.end(), query), none; match != none; ++match)
      queried.insert((*match)[3].str());
  }
  // A floor on the number of distinct names, so a pattern that stops matching cannot pass with
  // nothing to check.
  EXPECT_GT(queried.size(), 40u) << "the scan found too few queries to be trusted";
  for (const std::string& name : queried) {
    if (formedLocally.count(name)) continue;
    // Word boundaries keep a name from counting when it only appears inside a longer identifier.
    EXPECT_TRUE(std::regex_search(listSource, std::regex("\\b" + name + "\\b"))) << name << " is not listed";
  }
}

TEST(ControlFileKeywordList, HoldsTheFormedKeywordsAndNoPartsOrDuplicates) {
  const std::vector<std::string>& keywords = controlFileKeywords();
  std::set<std::string> lowered;
  for (const std::string& keyword : keywords) {
    EXPECT_FALSE(keyword.empty());
    // The first blank, if any, must be a space, so tabs are rejected. When there is neither, both
    // finds give npos and the check holds.
    EXPECT_EQ(keyword.find_first_of(" \t"), keyword.find(' ')) << keyword;
    EXPECT_NE(keyword.back(), ' ') << keyword;
    std::string lower = keyword;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Duplicates are found after lowercasing, matching the case-insensitive queries.
    EXPECT_TRUE(lowered.insert(lower).second) << keyword << " is listed twice";
  }
  for (const std::string& expected :
       {std::string("RealSpaceOverlap"), std::string("RealSpaceHamiltonian"), std::string("includeOrbitals"),
        std::string("printPAWRealSpaceWavefunction kpoint"), std::string("printLCAORealSpaceWavefunction kpoint"),
        std::string("skipCOBI"), hybIndKeyword, fatBandKeyword})
    EXPECT_TRUE(lowered.count(boost::algorithm::to_lower_copy(expected))) << expected << " is missing";
  // The Slater-Koster prefix and type words only combine into other keywords, so none of them may
  // be listed on its own.
  for (const std::string& part : {slaterKosterKeywordPrefix, slaterKosterTypeHamiltonian, slaterKosterTypeOverlap})
    EXPECT_FALSE(lowered.count(boost::algorithm::to_lower_copy(part))) << part << " only forms other keywords";
}

struct HeldKeywordCase {
  std::string line;
  bool held;
};

class LineHoldsKeyword : public ::testing::TestWithParam<HeldKeywordCase> {};

TEST_P(LineHoldsKeyword, AsTheQueriesWouldFindIt) {
  EXPECT_EQ(holdsControlFileKeyword(GetParam().line), GetParam().held) << GetParam().line;
}

// The cases describe a case-insensitive substring match: a keyword inside a longer word counts. A
// misspelling, a lone fragment such as "RealSpace", a split word or an empty line does not count.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineHoldsKeyword,
    ::testing::Values(HeldKeywordCase{"cohpsteps 400", true}, HeldKeywordCase{"COHPSTEPS 400", true},
                      HeldKeywordCase{"GaussianSmearingWidth 0.1", true},
                      HeldKeywordCase{"gaussiansmearingwidth 0.1", true},
                      // keywords are found inside longer words, as every query finds them
                      HeldKeywordCase{"xxskipDOSyy", true}, HeldKeywordCase{"cohpbetween atom 1 atom 2", true},
                      HeldKeywordCase{"printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0", true},
                      HeldKeywordCase{"RealSpaceOverlap layers 2", true},
                      HeldKeywordCase{"useOrbitalMixingIndicator", true},
                      HeldKeywordCase{"createFatband Ga 4s", true}, HeldKeywordCase{"includeorbitals spd", true},
                      HeldKeywordCase{"cohpgenrator from 1 to 2", false},
                      HeldKeywordCase{"gaussianSmearingWdth 0.1", false}, HeldKeywordCase{"layers 2", false},
                      HeldKeywordCase{"RealSpace", false}, HeldKeywordCase{"Overlap", false},
                      HeldKeywordCase{"skip DOS", false}, HeldKeywordCase{"", false}));
