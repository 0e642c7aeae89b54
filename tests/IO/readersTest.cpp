/*
 * Tests the readers of the control file and of the DFT programs' output files. Each test writes
 * bytes to disk, runs a reader on them, and compares its answer, its exception message or its
 * logged warning with the expected text. Control-file tests go through loadControlFile, which
 * rewrites the file at controlFilename and refreshes the shared normalised copy
 * controlFileAsString; later queries naming controlFilename answer from that copy, while other
 * names, even "./tervanein", are read as written. Table-driven suites cover normalisation, word
 * splitting, keyword queries, exact marker lookups and single-line reads, and the separator and
 * glued-keyword tests take their lines from the keyword table of docs/guide.md. Tests reuse file
 * names in the working directory, so each writes its file before reading it.
 */
#include "IO/readers.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/keywordList.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "IO/runLogCapture.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

// Binary mode with truncation puts "\r\n", lone "\r" and bytes above 127 on disk exactly as a case
// spells them, and leaves nothing of an earlier test's longer file behind; the stream closes on
// return, so the file is complete before any reader opens it.
void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream file(name, std::ios::out | std::ios::binary | std::ios::trunc);
  file << bytes;
}

// Every test starts from a freshly read control file: the text is cleared
// first because reading appends.
void loadControlFile(const std::string& bytes) {
  writeFile(controlFilename, bytes);
  controlFileAsString.clear();
  // readControlFileToMemory fills controlFileAsString from the file on disk; queries naming
  // controlFilename then answer from this normalised text, as
  // ControlBufferReadsTheNormalisedTextExactly and ControlFileNamedWithFolderIsReadRaw show.
  readControlFileToMemory();
}

// Deleting and then reloading leaves the shared text as a run without a control file sees it; when
// no file exists, std::remove merely fails and the reload still runs.
void removeControlFile() {
  std::remove(controlFilename.c_str());
  controlFileAsString.clear();
  readControlFileToMemory();
}

// ---------------------------------------------------------------------------
// Normalisation of the control file

struct NormalisationCase {
  // Becomes the test's name through the lambda that closes the instantiation, so it must be unique
  // in the table and hold only letters, digits or underscores.
  std::string name;
  // Bytes written to the control file unchanged.
  std::string raw;
  // The whole of controlFileAsString expected after loading raw.
  std::string normalised;
};

// Adds nothing of its own; it binds NormalisationCase as the parameter of the suite below.
class ControlFileNormalisation : public ::testing::TestWithParam<NormalisationCase> {};

// The whole text is compared, so one stray blank or line end anywhere fails the case.
TEST_P(ControlFileNormalisation, GivesTheNormalisedText) {
  loadControlFile(GetParam().raw);
  EXPECT_EQ(controlFileAsString, GetParam().normalised);
}

// Together the cases show that, once comments are cut, each run of white space becomes one line
// end when it holds a "\n" or "\r", and one blank otherwise. Worked: "\n\n  a  \n\n \t \n\tb\t\n"
// has three runs, each with a line end, giving "\na\nb\n", while the run in "   a\n" has none and
// stays as one blank. A marker of any kind cuts to the end of its line, and a form feed ends the
// comment but counts as a blank, so "a ! x\fb\n" gives "a b\n".
INSTANTIATE_TEST_SUITE_P(
    LineEndsCommentsAndWhiteSpace, ControlFileNormalisation,
    ::testing::Values(
        NormalisationCase{"Unchanged", "cohpstartenergy -10\ncohpendenergy 5\n",
                          "cohpstartenergy -10\ncohpendenergy 5\n"},
        NormalisationCase{"WindowsLineEnds", "a b\r\nc d\r\n", "a b\nc d\n"},
        NormalisationCase{"LoneCarriageReturnEndsALine", "a\rb\r", "a\nb\n"},
        NormalisationCase{"CarriageReturnBeforeWindowsLineEnd", "a\r\r\nb", "a\nb"},
        NormalisationCase{"LastLineWithoutLineEndStays", "a\nb", "a\nb"},
        NormalisationCase{"EmptyFile", "", ""},
        NormalisationCase{"ExclamationComment", "cohpsteps 400 ! remark\nx\n", "cohpsteps 400\nx\n"},
        NormalisationCase{"HashLineDeletedWhole", "a\n# cohpbetween atom 1 atom 2\nb\n", "a\nb\n"},
        NormalisationCase{"DoubleSlashComment", "cohpbetween atom 1 atom 2 // Ga-As\n",
                          "cohpbetween atom 1 atom 2\n"},
        NormalisationCase{"SingleSlashIsNoComment", "a/b // c\n", "a/b\n"},
        NormalisationCase{"MarkerInsideValueCutsIt", "loadProjectionFromFile my#file.tervane\n",
                          "loadProjectionFromFile my\n"},
        NormalisationCase{"FirstMarkerOfAnyKindCuts", "a // b ! c # d\ne # f // g\n", "a\ne\n"},
        NormalisationCase{"CommentWithWindowsLineEnd", "x # c\r\ny\r\n", "x\ny\n"},
        NormalisationCase{"FormFeedEndsComment", "a ! x\fb\n", "a b\n"},
        NormalisationCase{"BlankLinesAndLineBordersGo", "\n\n  a  \n\n \t \n\tb\t\n", "\na\nb\n"},
        NormalisationCase{"RunsOfBlanksBecomeOne", "a  \t b   c\n", "a b c\n"},
        NormalisationCase{"SingleTabBecomesABlank", "cohpsteps\t400\n", "cohpsteps 400\n"},
        NormalisationCase{"FirstLineKeepsOneLeadingBlank", "   a\n", " a\n"},
        NormalisationCase{"LastLineKeepsOneTrailingBlank", "a\nb   ", "a\nb "},
        NormalisationCase{"LetterCaseKept", "CohpStartEnergy -10\n", "CohpStartEnergy -10\n"},
        NormalisationCase{"OnlyCommentsGiveOneLineEnd", "# a\n! b\n// c\n", "\n"},
        // "\xC3\x85" is a UTF-8 capital A with ring: its second byte must not end a comment
        NormalisationCase{"CommentRunsOverNonAsciiBytes", "a # \xC3\x85 b\nc\n", "a\nc\n"},
        NormalisationCase{"NonAsciiBytesAreNoWhiteSpace", "title \xC3\x85  x\xA0\xA0y\n",
                          "title \xC3\x85 x\xA0\xA0y\n"},
        NormalisationCase{"VerticalTabRunsBecomeOneBlank", "a\v\vb\n", "a b\n"}),
    [](const ::testing::TestParamInfo<NormalisationCase>& info) { return info.param.name; });

// A missing file gives an empty text, the state the queries treat as a run without a control file.
TEST(ControlFileNormalisationTest, MissingControlFileLeavesTheTextEmpty) {
  removeControlFile();
  EXPECT_TRUE(controlFileAsString.empty());
}

TEST(ControlFileNormalisationTest, DirectoryNamedLikeTheControlFileLeavesTheTextEmpty) {
  // The file left by an earlier test goes first so that create_directory can make a new directory
  // at that path; the ASSERT stops the test if it cannot.
  std::remove(controlFilename.c_str());
  ASSERT_TRUE(boost::filesystem::create_directory(controlFilename));
  controlFileAsString.clear();
  readControlFileToMemory();
  EXPECT_TRUE(controlFileAsString.empty());
  // A keyword query on the control file's name finds nothing in this case either.
  EXPECT_FALSE(checkForInsensitiveKeywordInFile(controlFilename, "a"));
  // Removing the directory lets later tests write a regular file under the same name again.
  boost::filesystem::remove(controlFilename);
}

// A control file the user meant to give but the run cannot read is named, never taken
// silently for a run without one.
TEST(ControlFileNormalisationTest, SymbolicLinkThatLeadsNowhereIsNamedAndLeavesTheTextEmpty) {
  // Two broken links: one to a name that does not exist, and one to controlFilename, which makes
  // the link point at itself.
  for (const std::string& target : {std::string("no-such-control-file"), controlFilename}) {
    std::remove(controlFilename.c_str());
    // create_symlink takes the target first and the new link second, so the link is what stands
    // under controlFilename.
    boost::filesystem::create_symlink(target, controlFilename);
    controlFileAsString.clear();
    // Each pass makes its own capture, before the read, so the warning that
    // readControlFileToMemory writes is in its text.
    const RunLogCapture log;
    readControlFileToMemory();
    EXPECT_TRUE(controlFileAsString.empty()) << target;
    // Only the start and the end of the warning are checked, so the text between them is left
    // free.
    EXPECT_NE(log.text().find("WARNING: tervanein is a symbolic link that leads to no file ("), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("; the run goes on as with an empty control file.\n"), std::string::npos);
    std::remove(controlFilename.c_str());
  }
  // After the links, a plain missing file must be silent: the empty log is what separates an
  // absent control file from one that cannot be read.
  const RunLogCapture log;
  removeControlFile();
  EXPECT_EQ(log.text(), "");
}

// ---------------------------------------------------------------------------
// Blanks and tabs separate words alike

namespace {

//! the example line of every keyword of the guide's reference table (its last column)
std::vector<std::string> guideExampleLines() {
  const std::string guide = readWholeFile(sourcePath("docs/guide.md"));
  // The slice runs from the "## Keyword reference" heading to the next second-level heading, or to
  // the end of the guide when none follows; without the heading, start is npos and substr throws
  // std::out_of_range, failing the test.
  const std::size_t start = guide.find("\n## Keyword reference\n");
  const std::size_t end = guide.find("\n## ", start + 1);
  std::istringstream lines(guide.substr(start, end - start));
  // A row counts when its first cell is a backquoted keyword and its last cell a backquoted
  // example, each with one blank on either side; the capture is the last cell's text, so "|
  // `cohpsteps` | ... | `cohpsteps 400` |" gives "cohpsteps 400". Header and separator rows, and
  // rows spaced otherwise, do not match and are dropped without notice.
  const std::regex row("^\\| `[^`]+` \\|.*\\| `([^`]+)` \\|$");
  std::vector<std::string> examples;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // regex_match must match the whole line, which the ^ and $ of the pattern also require.
    if (std::regex_match(line, match, row)) examples.push_back(match[1].str());
  }
  return examples;
}

//! line with every blank replaced by separator
std::string withSeparator(const std::string& line, const std::string& separator) {
  // Each blank is replaced by the whole separator string and other characters stay, so "cohpsteps
  // 400" with "\t\t" becomes "cohpsteps\t\t400".
  std::string text;
  for (const char c : line) text += c == ' ' ? separator : std::string(1, c);
  return text;
}

//! what every query of the program reads from the control file, for each keyword; with
//! quotedLines, each selection line as quoted too
std::string everyAnswer(bool quotedLines = true) {
  // One line per keyword of controlFileKeywords(), in its order, records presence, the rest of the
  // line in brackets and, for line-kind keywords, each selection line in angle brackets; two
  // snapshots are equal only when each of these queries answered alike.
  std::string answers;
  for (const std::string& keyword : controlFileKeywords()) {
    // As the query table shows, presence is also found for a keyword glued to more text or inside
    // a longer word.
    answers += keyword + (checkForInsensitiveKeywordInFile(controlFilename, keyword) ? " present" : " absent");
    answers += " [" + readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword) + "]";
    // only the keywords of one item per line are read line by line
    const ControlKeyword* entry = controlKeywordEntry(keyword);
    // A keyword with no table entry is handled like any keyword that does not read lines: the
    // selection reader is not called for it.
    if (entry == nullptr || entry->takes != ControlKeyword::lines) {
      answers += "\n";
      continue;
    }
    for (const ElementSelectionLine& line : readElementSelectionLines(controlFilename, keyword)) {
      answers += " <" + line.element + ":";
      for (const std::string& word : line.words) answers += " " + word;
      // An entry reads " <element: word word>", followed by "|" and the line as written only when
      // quotedLines is set.
      answers += (quotedLines ? "|" + line.text : std::string()) + ">";
    }
    answers += "\n";
  }
  return answers;
}

}  // namespace

TEST(WordSeparators, TheGuideHasAnExampleLineForEveryKeyword) {
  // A row the regex drops, or a keyword of the program with no row, makes the counts differ; only
  // the counts are compared, not which keywords the rows name.
  EXPECT_EQ(guideExampleLines().size(), controlFileKeywords().size());
}

// Each example line of the guide, with its blanks turned into tabs or into runs of blanks
// and tabs, and with white space before and after it, reads exactly as the line itself.
TEST(WordSeparators, TabsAndRunsOfBlanksReadAsOneBlankInEveryExampleLine) {
  // With no example lines every loop below would pass without checking anything, so an empty list
  // fails at once.
  const std::vector<std::string> examples = guideExampleLines();
  ASSERT_FALSE(examples.empty());
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    // The plain example, as the line after a "skipDOS" line, gives the reference text and snapshot
    // each variant is held to.
    loadControlFile("skipDOS\n" + example + "\n");
    const std::string text = controlFileAsString;
    const std::string answers = everyAnswer();
    // Word count of the plain example, the figure every variant must reproduce.
    const std::size_t words = wordsOfLine(example).size();
    // Five separators: a tab, two tabs, a blank and a tab in both orders, and a long mixed run.
    for (const std::string separator : {"\t", "\t\t", " \t", "\t ", "  \t \t  "}) {
      // Three variants per separator: blanks inside replaced, the unchanged line wrapped in the
      // separator, and the replaced line with the separator before it and a tab after it.
      for (const std::string& variant : {withSeparator(example, separator), separator + example + separator,
                                         separator + withSeparator(example, separator) + "\t"}) {
        SCOPED_TRACE("separator of " + std::to_string(separator.size()) + " characters");
        // Splitting ignores the separator: "cohpsteps\t \t400" still gives the two words
        // "cohpsteps" and "400".
        EXPECT_EQ(wordsOfLine(variant).size(), words);
        EXPECT_EQ(wordsOfLine(variant), wordsOfLine(example));
        // Each variant is loaded in the same place after the "skipDOS" line, so only its own white
        // space differs from the reference.
        loadControlFile("skipDOS\n" + variant + "\n");
        // a leading or trailing blank is kept as one blank, as the line itself would keep it
        if (variant.front() != '\t' && variant.front() != ' ') {
          // A variant that starts with a word normalises to the same text, for example
          // "cohpsteps\t400" to "cohpsteps 400", so every answer of the snapshot must agree too.
          EXPECT_EQ(controlFileAsString, text);
          EXPECT_EQ(everyAnswer(), answers);
        } else {
          // A variant starting with white space is compared only by the words of the whole
          // normalised text.
          EXPECT_EQ(wordsOfLine(controlFileAsString), wordsOfLine(text));
        }
      }
    }
  }
}

namespace {

//! the warnings of keywords glued to more text that the control file bytes draw
std::string gluedKeywordWarnings(const std::string& bytes) {
  // The capture is made after loading, so the returned text holds only what
  // warnOfKeywordsGluedToText writes, not warnings from reading the file.
  loadControlFile(bytes);
  const RunLogCapture log;
  warnOfKeywordsGluedToText();
  return log.text();
}

//! line with its keyword (which begins it) glued to what follows by glue
std::string gluedExample(const std::string& example, const std::string& keyword, const std::string& glue) {
  // Drops the character after the keyword, which the guide's rows have as a blank, and puts the
  // glue in its place; a line that is the keyword alone gets "1" as its value. Worked: "cohpsteps
  // 400" with "=" gives "cohpsteps=400", and a lone switch with ":" gives the switch followed by
  // ":1".
  const std::string rest = example.substr(keyword.size());
  return keyword + glue + (rest.empty() ? "1" : rest.substr(1));
}

//! the keyword of controlFileKeywords() that begins line, the longest when several do
std::string keywordBeginning(const std::string& line) {
  std::string found;
  // An end equal to the keyword's length means the match starts at the line's first character;
  // when one keyword is the start of a longer one that also begins the line, the longer one is
  // kept. An empty result means no keyword begins the line.
  for (const std::string& keyword : controlFileKeywords())
    if (endOfInsensitiveKeyword(line, keyword) == keyword.size() && keyword.size() > found.size()) found = keyword;
  return found;
}

//! everyAnswer without the lines as quoted, which differ in the glued text
std::string everyValue() { return everyAnswer(false); }

}  // namespace

TEST(GluedKeywords, NoExampleLineOfTheGuideDrawsTheWarning) {
  // A guide row keeps a blank between keyword and value, so none may draw the warning.
  for (const std::string& example : guideExampleLines()) EXPECT_EQ(gluedKeywordWarnings(example + "\n"), "") << example;
  // Words that hold a keyword inside or at the start of a longer word are keywords of their own
  // here and draw no warning.
  EXPECT_EQ(gluedKeywordWarnings("BWDFCOHP\nbwdfCOBI\nwriteBasisFunctions\nusecorebasisfunctions\n"), "");
}

// Every keyword of the guide's table, glued to its value by "=", by ":" or directly, makes a line
// that is none of the keyword's: a switch reads as the keyword alone, a keyword that reads its
// line reads nothing from it. The one warning quotes the line as written and says which.
TEST(GluedKeywords, EveryKeywordGluedToItsValueGivesItNoValueWithAWarningQuotingTheLine) {
  for (const std::string& example : guideExampleLines()) {
    const std::string keyword = keywordBeginning(example);
    // Every example row must begin with a keyword of the program, or the glued line built below
    // would test nothing.
    ASSERT_FALSE(keyword.empty()) << example;
    const ControlKeyword* entry = controlKeywordEntry(keyword);
    ASSERT_NE(entry, nullptr) << keyword;
    // Presence-kind keywords are switches: glued text after them is ignored, while for other kinds
    // it makes the line unreadable.
    const bool switchAlone = entry->takes == ControlKeyword::presence;
    // The reference is the keyword alone on its line, which a glued switch must reproduce exactly.
    loadControlFile(keyword + "\n");
    const std::string alone = everyValue();
    // "x" glues a letter, turning the keyword into the start of a longer word.
    for (const std::string glue : {"=", ":", "x"}) {
      const std::string line = gluedExample(example, keyword, glue);
      SCOPED_TRACE(line);
      const std::string warnings = gluedKeywordWarnings(line + "\n");
      // The glued text up to the next blank, or to the end of the line, since a find that gives
      // npos makes substr take the rest; "cohpsteps=400" gives "=400".
      const std::string rest = line.substr(keyword.size(), line.find(' ', keyword.size()) - keyword.size());
      const std::string consequence =
          switchAlone ? "so it is read as if nothing followed it on this line (a blank or tab separates a keyword "
                        "from its value)."
                      : "so this line is not read as a " + keyword + " line (a " + keyword +
                            " line begins with the keyword, and a blank or tab separates it from its value).";
      // The warning must match to the byte, with one of two endings chosen by the keyword's kind.
      EXPECT_EQ(warnings, "WARNING: the line \"" + line + "\" of tervanein: \"" + keyword + "\" runs on into \"" +
                              rest + "\" without a blank or tab between them, " + consequence + "\n");
      if (switchAlone) {
        // Compared through everyValue, as the quoted lines differ in the glued text.
        EXPECT_EQ(everyValue(), alone);
      } else {
        // For keywords with values, each way of reading the line finds nothing at all.
        EXPECT_EQ(controlLineOfKeyword(keyword), "");
        EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword), "");
        EXPECT_TRUE(readElementSelectionLines(controlFilename, keyword).empty());
      }
    }
  }
}

TEST(GluedKeywords, NumbersGluedToTheirKeywordAreNotRead) {
  // Eight numeric keywords, given by their constants, each glued to "8" four ways.
  for (const std::string& keyword : {energyRangePointsKeyword, energyRangeStartKeyword, energyRangeEndKeyword,
                                     gaussianSmearingWidthKeyword, forceOverlapCutOffRadiusKeyword, bwdfKeyword,
                                     decimalPlacesForOutputFiles, EwaldAccuracyKeyword}) {
    // "= " shows that a blank after the glue does not help, since "=" still touches the keyword,
    // and "" glues the digit straight on.
    for (const std::string glue : {"=", "= ", ":", ""}) {
      const std::string line = keyword + glue + "8";
      loadControlFile(line + "\n");
      // No number is taken from the glued line.
      EXPECT_FALSE(controlNumberOfKeyword(keyword, false)) << line;
      // The typed read throws, as no line begins with the keyword as a word of its own.
      EXPECT_THROW(readCaseInsensitiveKeywordFromFile<double>(controlFilename, keyword), std::runtime_error) << line;
      // Only the start of the warning, which quotes the line, is checked here.
      EXPECT_NE(gluedKeywordWarnings(line + "\n").find("WARNING: the line \"" + line + "\""), std::string::npos);
    }
    // after a blank or a tab the number is read
    for (const std::string separator : {" ", "\t", " \t "}) {
      // With any white space between keyword and value, the 8 is read.
      loadControlFile(keyword + separator + "8\n");
      EXPECT_EQ(controlNumberOfKeyword(keyword, false), 8.0) << keyword;
    }
  }
}

// A character pasted from a web page or a document that shows as a blank but is none is named
// in the warning, which would otherwise seem to speak of a blank that is there.
TEST(GluedKeywords, ACharacterThatLooksLikeABlankIsNamed) {
  struct Case {
    std::string bytes;
    std::string name;
  };
  // Each case pairs the bytes of one character with the name the warning must give for it.
  for (const Case& c :
       {Case{"\xC2\xA0", "U+00A0, a no-break space"}, Case{"\xE2\x80\xAF", "U+202F, a narrow no-break space"},
        Case{"\xE2\x80\x89", "U+2009, a thin space"}, Case{"\xE3\x80\x80", "U+3000, an ideographic space"}}) {
    SCOPED_TRACE(c.name);
    // The character stands where the blank between keyword and value belongs.
    const std::string line = "cohpsteps" + c.bytes + "500";
    const std::string warnings = gluedKeywordWarnings(line + "\n");
    // After the usual glued-keyword text, one more sentence names the character and tells the user
    // to type a blank.
    EXPECT_EQ(warnings,
              "WARNING: the line \"" + line + "\" of tervanein: \"cohpsteps\" runs on into \"" + c.bytes +
                  "500\" without a blank or tab between them, so this line is not read as a cohpsteps line (a "
                  "cohpsteps line begins with the keyword, and a blank or tab separates it from its value). The "
                  "character after the keyword is " +
                  c.name + ", which looks like a blank but is none; type a blank there.\n");
    loadControlFile(line + "\n");
    // The line yields no number for energyRangePointsKeyword.
    EXPECT_FALSE(controlNumberOfKeyword(energyRangePointsKeyword, true));
  }
  // other text glued to a keyword is not named so
  EXPECT_EQ(gluedKeywordWarnings("cohpsteps=500\n").find("looks like a blank"), std::string::npos);
}

struct WordsCase {
  std::string name;
  std::string line;
  // Expected words in order; empty for a line of white space alone.
  std::vector<std::string> words;
};

class LineWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(LineWords, AreTheTextsBetweenRunsOfWhiteSpace) {
  // Leading and trailing runs give no empty words, as the "Runs" case shows.
  EXPECT_EQ(wordsOfLine(GetParam().line), GetParam().words);
}

// "OtherWhiteSpace" shows that vertical tab, form feed and carriage return separate words like
// blanks, while bytes above 127 stay inside the words they touch.
INSTANTIATE_TEST_SUITE_P(
    Separators, LineWords,
    ::testing::Values(WordsCase{"Empty", "", {}}, WordsCase{"WhiteSpaceAlone", " \t \t", {}},
                      WordsCase{"OneWord", "skipCOBI", {"skipCOBI"}},
                      WordsCase{"Blanks", "basisfunctions Si 3s 3p", {"basisfunctions", "Si", "3s", "3p"}},
                      WordsCase{"Tabs", "basisfunctions\tSi\t3s\t3p", {"basisfunctions", "Si", "3s", "3p"}},
                      WordsCase{"Runs", "\t basisfunctions \t\tSi  3s\t 3p \t", {"basisfunctions", "Si", "3s", "3p"}},
                      WordsCase{"OtherWhiteSpace", "a\vb\fc\rd", {"a", "b", "c", "d"}},
                      WordsCase{"NonAsciiBytesAreLetters", "x\xA0\xA0y \xC3\x85", {"x\xA0\xA0y", "\xC3\x85"}}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return info.param.name; });

TEST(WordSeparators, ATabAfterTheElementOrBetweenShellsSelectsAsABlankDoes) {
  // Tabs after the element, between the shells and in runs around the keyword; each line must give
  // one element with two shells.
  for (const std::string line : {"basisfunctions Si 3s\t3p\n", "basisfunctions\tSi\t3s 3p\n",
                                  "basisfunctions \t Si \t3s\t\t3p\t\n"}) {
    loadControlFile(line);
    // The selection maps each element name, in lower case, to its set of shells; at() throws
    // std::out_of_range if "si" is absent, which fails the test.
    const auto selection = readManualBasisSelection(controlFilename, manualBasisFunctionSelectionKeyword);
    ASSERT_EQ(selection.size(), 1u) << line;
    EXPECT_EQ(selection.at("si"), (std::set<std::string>{"3p", "3s"})) << line;
  }
  // After normalisation the tabs are blanks; the keyword constant runs up to the k-point number,
  // as the expected rest shows, so its own inner blank matches the first tab.
  loadControlFile("printPAWRealSpaceWavefunction\tkpoint\t2 atom 1 atom 2\n");
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(controlFilename, pawRealWavefunctionPlottingKeyword),
            "2 atom 1 atom 2");
}

// ---------------------------------------------------------------------------
// Keyword queries on the control file

enum class Query { presence, real, integer, unsignedInteger, text, rest };

struct QueryCase {
  std::string name;
  std::string controlFile;
  // Picks the reader, and so which expected field applies.
  Query query;
  std::string keyword;
  std::string expectedText;  // presence: "true"/"false"; text and rest: the value
  // Compared exactly; the values used are whole or exactly representable numbers.
  double expectedNumber;     // real, integer and unsigned reads
  std::string expectedError; // non-empty: the query throws std::runtime_error with this text
};

class ControlFileQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ControlFileQuery, AnswersAsTheControlFileSays) {
  const QueryCase& c = GetParam();
  loadControlFile(c.controlFile);
  const std::string& f = controlFilename;
  // Holds the typed read, so that one try and catch below serves all four types.
  std::function<void()> run;
  switch (c.query) {
    // Presence and rest return at once, so their expectedError is never checked.
    case Query::presence:
      EXPECT_EQ(checkForInsensitiveKeywordInFile(f, c.keyword) ? "true" : "false", c.expectedText);
      return;
    case Query::rest:
      EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(f, c.keyword), c.expectedText);
      return;
    case Query::real:
      run = [&] { EXPECT_DOUBLE_EQ(readCaseInsensitiveKeywordFromFile<double>(f, c.keyword), c.expectedNumber); };
      break;
    case Query::integer:
      // An int compared with a double is exact for whole values such as 400.
      run = [&] { EXPECT_EQ(readCaseInsensitiveKeywordFromFile<int>(f, c.keyword), c.expectedNumber); };
      break;
    case Query::unsignedInteger:
      run = [&] {
        EXPECT_EQ(readCaseInsensitiveKeywordFromFile<unsigned long>(f, c.keyword), c.expectedNumber);
      };
      break;
    case Query::text:
      run = [&] { EXPECT_EQ(readCaseInsensitiveKeywordFromFile<std::string>(f, c.keyword), c.expectedText); };
      break;
  }
  if (c.expectedError.empty()) {
    // With no error expected, an exception that escapes fails the test through the framework.
    run();
  } else {
    try {
      run();
      // Reached only if the read returned, although an error was expected.
      ADD_FAILURE() << "expected the error: " << c.expectedError;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.expectedError);
    }
  }
}

// The read found the keyword as its line's first word but nothing follows it on that line, as in
// "cohpsteps\n".
const std::string noValue = "unable to read the value to keyword ";
// No line begins with the keyword as a word, as when it is missing or glued; both prefixes end
// with the keyword and " from tervanein".
const std::string noKeyword = "unable to read the keyword ";

// Several rows set readers against each other: presence finds a glued keyword or one inside
// "BWDFCOHP", while typed reads of a glued line throw. Bad numbers do not throw: "many" gives 0,
// "400.7" gives 400 as an int, "-3" gives 0 unsigned. The last two rows show that trailing blanks
// go: "kpoint 1  \n" normalises to "kpoint 1\n", so a query ending in "1 " finds no blank to
// match, and in "kpoint 10" the blank after "1" is missing.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ControlFileQuery,
    ::testing::Values(
        QueryCase{"MixedCaseKeywordWithComment", "CohpStartEnergy -10 ! start\n", Query::real,
                  "cohpstartenergy", "", -10, ""},
        QueryCase{"LowerCaseKeywordWithoutComment", "cohpstartenergy -10\n", Query::real,
                  "cohpstartenergy", "", -10, ""},
        QueryCase{"UpperCaseQueryOfLowerCaseLine", "cohpendenergy 5\n", Query::real, "COHPENDENERGY",
                  "", 5, ""},
        QueryCase{"HashLineIsGone", "# cohpstartenergy -10\n", Query::presence, "cohpstartenergy",
                  "false", 0, ""},
        QueryCase{"BondLineKeepsPartBeforeDoubleSlash", "cohpbetween atom 1 atom 2 // Ga-As\nx\n",
                  Query::rest, "cohpbetween", " atom 1 atom 2", 0, ""},
        QueryCase{"WindowsLineEndsAccepted", "cohpsteps 400\r\ncohpstartenergy -7.5\r\n", Query::real,
                  "cohpstartenergy", "", -7.5, ""},
        QueryCase{"BlankLinesAndRunsOfBlanksIgnored", "\n\n   cohpsteps    300   \n\n", Query::integer,
                  "cohpsteps", "", 300, ""},
        QueryCase{"TabBeforeNumberReadsAsNumber", "cohpsteps\t400\n", Query::integer, "cohpsteps", "",
                  400, ""},
        QueryCase{"TabBeforeNumberIsABlankInText", "cohpsteps\t400\n", Query::rest, "cohpsteps", " 400",
                  0, ""},
        // a keyword glued to more text is not the first word of its line: the line is none of the keyword's
        QueryCase{"EqualsSignGluedToKeywordGivesNoValue", "cohpsteps=500\n", Query::integer, "cohpsteps", "",
                  0, noKeyword + "cohpsteps from tervanein"},
        QueryCase{"DigitsGluedToKeywordGiveNoValue", "cohpsteps500\n", Query::integer, "cohpsteps", "", 0,
                  noKeyword + "cohpsteps from tervanein"},
        QueryCase{"GluedRealGivesNoValue", "overlapCutOffRadius=15\n", Query::real, forceOverlapCutOffRadiusKeyword,
                  "", 0, noKeyword + "overlapCutOffRadius from tervanein"},
        QueryCase{"GluedTextGivesNoValue", "basissetkoga\n", Query::text, basissetSelectionKeyword, "", 0,
                  noKeyword + "basisset from tervanein"},
        QueryCase{"GluedRestIsEmpty", "kspaceCOHP=all\n", Query::rest, kspaceCohpMatrixKeyword, "", 0, ""},
        QueryCase{"GluedKeywordStillCounts", "useDecimalPlaces=8\n", Query::presence, decimalPlacesForOutputFiles,
                  "true", 0, ""},
        QueryCase{"AGluedLineIsNoLineOfTheKeywordSoTheNextOneIsRead", "cohpsteps=500\ncohpsteps 400\n",
                  Query::integer, "cohpsteps", "", 400, ""},
        QueryCase{"BWDFFoundInBWDFCOHP", "BWDFCOHP\n", Query::presence, bwdfKeyword, "true", 0, ""},
        QueryCase{"BasisFunctionsFoundInWriteBasisFunctions", "writeBasisFunctions\n", Query::presence,
                  manualBasisFunctionSelectionKeyword, "true", 0, ""},
        QueryCase{"SkipTypeFormedAtRunTime", "SKIPcoop\n", Query::presence, "skip" + pCOOPtype, "true",
                  0, ""},
        QueryCase{"KeywordEndingItsLineHasNoValue", "cohpsteps\n", Query::integer, "cohpsteps", "", 0,
                  noValue + "cohpsteps from tervanein"},
        QueryCase{"LettersReadAsZero", "cohpsteps many\n", Query::integer, "cohpsteps", "", 0, ""},
        QueryCase{"FractionTruncatedForInteger", "cohpsteps 400.7\n", Query::integer, "cohpsteps", "",
                  400, ""},
        // read whole: the 2 before the exponent is not the count meant
        QueryCase{"ExponentFormForInteger", "cohpsteps 2e3\n", Query::integer, "cohpsteps", "", 2000, ""},
        QueryCase{"FirstLineWins", "cohpstartenergy -10\ncohpstartenergy -5\n", Query::real,
                  "cohpstartenergy", "", -10, ""},
        QueryCase{"ValueOnNextLineIsNotRead", "cohpstartenergy\n-5\n", Query::real, "cohpstartenergy", "",
                  0, noValue + "cohpstartenergy from tervanein"},
        QueryCase{"MissingKeywordThrows", "cohpsteps 400\n", Query::real, "cohpstartenergy", "", 0,
                  noKeyword + "cohpstartenergy from tervanein"},
        QueryCase{"TextValueKeepsLeadingBlank", "loadProjectionFromFile run1.tervane\n", Query::text,
                  serializationLoadKeyword, " run1.tervane", 0, ""},
        QueryCase{"TextValueOfKeywordEndingItsLineThrows", "saveProjectionToFile\n", Query::text,
                  serializationSaveKeyword, "", 0, noValue + "saveProjectionToFile from tervanein"},
        QueryCase{"RestOfKeywordEndingItsLineIsEmpty", "saveProjectionToFile\n", Query::rest,
                  serializationSaveKeyword, "", 0, ""},
        QueryCase{"RestOfMissingKeywordIsEmpty", "a\n", Query::rest, "kspaceCOHP", "", 0, ""},
        QueryCase{"KeywordOnLastLineWithoutLineEnd", "a\ncohpendenergy 12", Query::real,
                  "cohpendenergy", "", 12, ""},
        QueryCase{"UnitWordAfterNumberIgnored", "cohpstartenergy -10 eV\n", Query::real,
                  "cohpstartenergy", "", -10, ""},
        QueryCase{"UnitGluedToNumberIsNoNumber", "cohpstartenergy -10eV\n", Query::real, "cohpstartenergy",
                  "", 0, ""},
        QueryCase{"ExponentFormForReals", "EwaldAccuracy 1.5e1\n", Query::real, "EwaldAccuracy", "", 15,
                  ""},
        QueryCase{"LeadingDecimalPoint", "BWDF .05\n", Query::real, "BWDF", "", 0.05, ""},
        QueryCase{"UnsignedReadsDecimalPlaces", "useDecimalPlaces 7\n", Query::unsignedInteger,
                  decimalPlacesForOutputFiles, "", 7, ""},
        QueryCase{"NegativeUnsignedReadsAsZeroNotWrapped", "useDecimalPlaces -3\n",
                  Query::unsignedInteger, decimalPlacesForOutputFiles, "", 0, ""},
        QueryCase{"EmptyKeywordNeverFound", "a\n", Query::presence, "", "false", 0, ""},
        QueryCase{"KeywordAcrossLinesNotFound", "cohp\nsteps 4\n", Query::presence, "cohpsteps", "false",
                  0, ""},
        QueryCase{"PlotRequestOfKpoint1NotInKpoint10",
                  "printPAWRealSpaceWavefunction kpoint 10 box\n", Query::presence,
                  pawRealWavefunctionPlottingKeyword + "1 ", "false", 0, ""},
        QueryCase{"PlotRequestNeedsSomethingAfterTheNumber", "printPAWRealSpaceWavefunction kpoint 1  \n",
                  Query::presence, pawRealWavefunctionPlottingKeyword + "1 ", "false", 0, ""}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST(ControlFileQueryTest, MissingControlFileGivesDefaultsEverywhere) {
  // With no control file, presence is false, the rest and the selection are empty, and a typed
  // read throws.
  removeControlFile();
  EXPECT_FALSE(checkForInsensitiveKeywordInFile(controlFilename, skipDOSKeyword));
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(controlFilename, basissetSelectionKeyword), "");
  EXPECT_TRUE(readManualBasisSelection(controlFilename, manualBasisFunctionSelectionKeyword).empty());
  try {
    readCaseInsensitiveKeywordFromFile<double>(controlFilename, energyRangeStartKeyword);
    ADD_FAILURE() << "a missing control file must make the read fail";
  } catch (const std::runtime_error& error) {
    // The message shows the keyword text that energyRangeStartKeyword holds, and the file name.
    EXPECT_EQ(std::string(error.what()), "unable to read the keyword cohpstartenergy from tervanein");
  }
}

TEST(ControlFileQueryTest, LaterLineWithSameElementReplacesTheEarlierSelection) {
  // Worked: Ga's first line gives {4s, 4p}, then "BASISFUNCTIONS ga 3d" replaces it with {3d}
  // instead of adding to it; keywords match in any letter case, and elements are keyed in lower
  // case, so "Ga" and "ga" are one element.
  loadControlFile("basisfunctions Ga 4s 4p 4s\nBASISFUNCTIONS ga 3d\nbasisFunctions As 4s 4p\n");
  const auto selection = readManualBasisSelection(controlFilename, manualBasisFunctionSelectionKeyword);
  ASSERT_EQ(selection.size(), 2u);
  EXPECT_EQ(selection.at("ga"), (std::set<std::string>{"3d"}));
  EXPECT_EQ(selection.at("as"), (std::set<std::string>{"4p", "4s"}));
}

TEST(ControlFileQueryTest, SelectionMergesDuplicatesAndLowersLetters) {
  // "4S" is lowered to "4s" and merges with the other "4s", leaving two shells; the keyword is a
  // plain string, so the reader takes any keyword of this line form.
  loadControlFile("createFatband Ga 4S 4p 4s\n");
  const auto selection = readManualBasisSelection(controlFilename, "createFatband");
  ASSERT_EQ(selection.size(), 1u);
  EXPECT_EQ(selection.at("ga"), (std::set<std::string>{"4p", "4s"}));
}

TEST(ControlFileQueryTest, ALongerKeywordThatHoldsTheKeywordIsNoLineOfIt) {
  // "writeBasisFunctions" holds the keyword but does not begin with it, so no selection is read,
  // though a presence query finds it.
  loadControlFile("writeBasisFunctions\n");
  EXPECT_TRUE(readManualBasisSelection(controlFilename, manualBasisFunctionSelectionKeyword).empty());
}

TEST(ControlFileQueryTest, ControlBufferReadsTheNormalisedTextExactly) {
  loadControlFile("a  b ! c\r\n\r\nd");
  // The buffer must deliver the normalised text, here "a b\nd" from "a  b ! c\r\n\r\nd", not the
  // bytes on disk.
  const auto buffer = readingBuffer(controlFilename);
  // Drains the buffer to its end through istreambuf_iterator over the raw buffer pointer.
  const std::string delivered{std::istreambuf_iterator<char>(buffer.get()), std::istreambuf_iterator<char>()};
  EXPECT_EQ(delivered, "a b\nd");
  EXPECT_EQ(delivered, controlFileAsString);
}

TEST(ControlFileQueryTest, ControlFileNamedWithFolderIsReadRaw) {
  loadControlFile("cohpsteps 400 ! comment\r\n");
  // Only the exact name controlFilename selects the normalised copy; the same file as
  // "./tervanein" keeps its comment and "\r" in the rest.
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile("./tervanein", "cohpsteps"), " 400 ! comment\r");
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile(controlFilename, "cohpsteps"), " 400");
}

TEST(ControlFileQueryTest, OtherFileIsReadWithoutNormalisation) {
  // Worked: "KEY" finds "  Key\t 5 # x" in any letter case; the number skips the white space and
  // stops at the next blank, giving 5, and the first line is read, not "key 6". The rest keeps the
  // tab, the comment and the "\r".
  writeFile("other.txt", "  Key\t 5 # x\r\nkey 6");
  EXPECT_DOUBLE_EQ(readCaseInsensitiveKeywordFromFile<double>("other.txt", "KEY"), 5);
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile("other.txt", "key"), "\t 5 # x\r");
}

TEST(ControlFileQueryTest, UnreadableOtherFileBehavesAsEmpty) {
  // A file that cannot be opened answers as an empty one, and the typed read's error names the
  // file as given.
  EXPECT_FALSE(checkForInsensitiveKeywordInFile("no-such-file", "a"));
  EXPECT_EQ(readStringAfterInsensitiveKeywordFromFile("no-such-file", "a"), "");
  EXPECT_TRUE(readManualBasisSelection("no-such-file", "a").empty());
  try {
    readCaseInsensitiveKeywordFromFile<int>("no-such-file", "a");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "unable to read the keyword a from no-such-file");
  }
}

TEST(ControlFileQueryTest, OnlyAsciiLettersFoldCase) {
  // Latin-1 bytes for a-grave and A-grave: not folded by the classic locale.
  loadControlFile("\xC0x 1\n");
  // The ASCII letter still matches in either case, while the byte before it must match exactly.
  EXPECT_TRUE(checkForInsensitiveKeywordInFile(controlFilename, "\xC0X"));
  // A query whose first byte differs finds nothing, as bytes above 127 are compared unchanged.
  EXPECT_FALSE(checkForInsensitiveKeywordInFile(controlFilename, "\xE0x"));
}

TEST(ControlFileQueryTest, ConcurrentQueriesAllSeeTheSameAnswers) {
  loadControlFile("cohpstartenergy -10\ncohpsteps 401\nbasisfunctions Ga 4s 4p\n");
  int wrong = 0;
#pragma omp parallel for reduction(+ : wrong)
  // 2000 passes of four queries each on the one shared control text.
  for (int i = 0; i < 2000; ++i) {
    if (readCaseInsensitiveKeywordFromFile<double>(controlFilename, "cohpstartenergy") != -10) ++wrong;
    if (readCaseInsensitiveKeywordFromFile<int>(controlFilename, "cohpsteps") != 401) ++wrong;
    if (readManualBasisSelection(controlFilename, "basisfunctions").at("ga").size() != 2) ++wrong;
    if (checkForInsensitiveKeywordInFile(controlFilename, "skipCOHP")) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ControlFileQueryTest, ANumericValueThatIsNoNumberCountsAsZeroWithOneWarningPerKeyword) {
  struct Case {
    std::string line;
    std::string keyword;
    double value;
    // Whether exactly one warning is expected for the two reads.
    bool warned;
  };
  // "nan" and "inf" count as no number, and in "xyz 5" the 5 after the first word is not used.
  const std::vector<Case> cases = {
      {"cohpstartenergy nan", "cohpstartenergy", 0.0, true},
      {"cohpendenergy xyz 5", "cohpendenergy", 0.0, true},
      {"GaussianSmearingWidth inf", "GaussianSmearingWidth", 0.0, true},
      // a number followed by a unit word is the number
      {"cohpstartenergy -10 eV", "cohpstartenergy", -10.0, false},
      // a number with a slip in it is no number, not the digits before the slip
      {"cohpstartenergy -5.O", "cohpstartenergy", 0.0, true},
      {"cohpendenergy 2,5", "cohpendenergy", 0.0, true},
      {"EwaldAccuracy 3e", "EwaldAccuracy", 0.0, true},
      {"cohpendenergy 1.5.2", "cohpendenergy", 0.0, true},
  };
  {
    // "BWDF" inside "BWDFCOHP" has no value of its own: it reads as "BWDF" alone, without a warning
    loadControlFile("BWDFCOHP 0.02\n");
    const RunLogCapture log;
    // "BWDF" is only the start of the word "BWDFCOHP", not the line's first word, so the typed
    // read throws.
    EXPECT_THROW(readCaseInsensitiveKeywordFromFile<double>(controlFilename, bwdfKeyword), std::runtime_error);
    EXPECT_FALSE(controlNumberOfKeyword(bwdfKeyword, false));
    // No value was read, so there is nothing to warn about.
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    loadControlFile(c.line + "\n");
    const RunLogCapture log;
    // A value that is not a number gives exactly 0.0.
    EXPECT_EQ(readCaseInsensitiveKeywordFromFile<double>(controlFilename, c.keyword), c.value);
    // read again, as the stations do: still one warning
    EXPECT_EQ(readCaseInsensitiveKeywordFromFile<double>(controlFilename, c.keyword), c.value);
    const std::string text = log.text();
    const std::string warning = "WARNING: the value ";
    // The first warning must exist exactly when one is expected; a second search from one past it
    // must then find nothing.
    const std::size_t first = text.find(warning);
    EXPECT_EQ(first != std::string::npos, c.warned) << text;
    if (c.warned) {
      // The warning ties the value to its keyword and says it counts as 0.
      EXPECT_NE(text.find("after \"" + c.keyword + "\" in tervanein is not a number; it counts as 0"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;
    }
  }
  // The whole-number reads warn alike; a count written as a real number is that number, cut to a
  // whole one with a warning when it has a fraction.
  struct CountCase {
    std::string value;
    long expected;
    // Expected warning ending; the full text is built at its use.
    std::string warning;  // empty: none
  };
  // "400.5" is cut to 400 with a warning, "2e3" is the whole number 2000 and draws none, "1e99"
  // lies beyond long and counts as 0, and "4O0" has a letter between its digits.
  const std::vector<CountCase> counts = {
      {"many", 0, "is not a number; it counts as 0"},
      {"400.5", 400, "is not a whole number; it counts as 400"},
      {"2e3", 2000, ""},
      {"1e99", 0, "is not a number; it counts as 0"},
      {"4O0", 0, "is not a number; it counts as 0"},
  };
  for (const CountCase& count : counts) {
    loadControlFile("cohpsteps " + count.value + "\n");
    const RunLogCapture log;
    EXPECT_EQ(readCaseInsensitiveKeywordFromFile<long>(controlFilename, "cohpsteps"), count.expected) << count.value;
    // Quotes the value as written; for a case without a warning this text goes unused.
    const std::string warning = "WARNING: the value \"" + count.value + "\" after \"cohpsteps\" in tervanein " + count.warning;
    if (count.warning.empty())
      EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    else
      EXPECT_NE(log.text().find(warning), std::string::npos) << log.text();
  }
}

// ---------------------------------------------------------------------------
// stringToValues

TEST(StringToValuesTest, ReadsTheLeadingNumberAndIgnoresTheRest) {
  // A string comes back unchanged, blanks included.
  EXPECT_EQ(stringToValues<std::string>(" as is "), " as is ");
  // Leading blanks are skipped and the number stops where it cannot go on: "-2.5e-1x" gives -0.25,
  // "3e" gives 3 because an "e" without digits is no exponent, and "." or blanks alone give 0.
  EXPECT_DOUBLE_EQ(stringToValues<double>("  -2.5e-1x"), -0.25);
  EXPECT_DOUBLE_EQ(stringToValues<double>("3e"), 3);
  EXPECT_DOUBLE_EQ(stringToValues<double>("+4."), 4);
  EXPECT_DOUBLE_EQ(stringToValues<double>("."), 0);
  EXPECT_DOUBLE_EQ(stringToValues<double>("   "), 0);
  // Integers stop at the first non-digit, so "1e5" gives 1 and "0x10" gives 0, unlike
  // readCaseInsensitiveKeywordFromFile<int>, which reads "2e3" as 2000.
  EXPECT_EQ(stringToValues<int>("-12abc"), -12);
  EXPECT_EQ(stringToValues<int>("1e5"), 1);
  EXPECT_EQ(stringToValues<int>("0x10"), 0);
  EXPECT_EQ(stringToValues<unsigned long>("+8"), 8u);
  // An empty string gives 0.
  EXPECT_EQ(stringToValues<unsigned long>(""), 0u);
}

// ---------------------------------------------------------------------------
// Case-sensitive lookups in the DFT programs' files

const std::string vasprunLines =
    "<modeling>\n"
    " <generator>\n"
    "  <i name=\"version\" type=\"string\">5.4.4.18Apr17-6-g9f103f2a35  </i>\n"
    " </generator>\n"
    "  <i type=\"int\" name=\"NBANDS\">    99</i>\n"
    " <parameters>\n"
    "   <i type=\"int\" name=\"NBANDS\">     8</i>\n"
    "   <i type=\"int\" name=\"ISPIN\">     2</i>\n"
    "   <i name=\"POTIM\">      0.50000000</i>\n"
    " </parameters>\n"
    "  <i name=\"efermi\">      9.89496700 </i>\n"
    "E-fermi :\n"
    "E-fermi :\n";

struct LookupCase {
  std::string name;
  std::string fileText;
  // Matched in the letter case given; a run of blanks in it matches a run of white space, as the
  // EndOfMarker test shows.
  std::string marker;
  std::string type;  // "int", "double" or "text"
  std::string expectedText;
  double expectedNumber;
  std::string expectedError;
};

class ExactLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ExactLookup, ReadsTheValueAfterTheFirstMarker) {
  const LookupCase& c = GetParam();
  // One file name serves each case and is rewritten here.
  writeFile("lookup.txt", c.fileText);
  try {
    if (c.type == "int") {
      EXPECT_EQ(readKeywordFromFile<int>("lookup.txt", c.marker), c.expectedNumber);
    } else if (c.type == "double") {
      EXPECT_DOUBLE_EQ(readKeywordFromFile<double>("lookup.txt", c.marker), c.expectedNumber);
    } else {
      EXPECT_EQ(readKeywordFromFile<std::string>("lookup.txt", c.marker), c.expectedText);
    }
    // Reached only after a read that returned, so no error may have been expected.
    EXPECT_TRUE(c.expectedError.empty()) << "expected the error: " << c.expectedError;
  } catch (const std::runtime_error& error) {
    // A throw when none was expected fails here, against the empty expectedError.
    EXPECT_EQ(std::string(error.what()), c.expectedError);
  }
}

// The vasprun text holds NBANDS twice, 99 before the parameters section and 8 inside it, and two
// "E-fermi :" lines with no number. The rows show the first matching line decides:
// "FirstOfTwoLinesWins" gives 0 from "abc", though "2" follows on the next line. Numbers stop at
// "</i>", and a text value is the first word after the marker, so the blanks before "</i>" are not
// in it.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ExactLookup,
    ::testing::Values(
        LookupCase{"IntBeforeClosingTag", vasprunLines, "<i type=\"int\" name=\"ISPIN\">", "int", "", 2, ""},
        LookupCase{"OtherLetterCaseNotFound", vasprunLines, "<i type=\"int\" name=\"ispin\">", "int", "", 0,
                   "unable to read the keyword <i type=\"int\" name=\"ispin\"> from lookup.txt"},
        LookupCase{"RealBeforeClosingTag", vasprunLines, "<i name=\"efermi\">", "double", "", 9.894967, ""},
        LookupCase{"TextIsTheFirstWord", vasprunLines, "<i name=\"version\" type=\"string\">", "text",
                   "5.4.4.18Apr17-6-g9f103f2a35", 0, ""},
        LookupCase{"FirstLineDecidesEvenWithoutNumber", vasprunLines, "E-fermi :", "double", "", 0, ""},
        LookupCase{"MarkerEndingLineGivesZeroInt", "nkpt=\n", "nkpt=", "int", "", 0, ""},
        LookupCase{"MarkerEndingLineGivesEmptyText", "version\n", "version", "text", "", 0, ""},
        LookupCase{"FirstOfTwoLinesWins", "nsppol = abc\nnsppol = 2\n", "nsppol =", "int", "", 0, ""},
        LookupCase{"CarriageReturnDoesNotDisturbNumber", "nsppol = 2\r\n", "nsppol =", "int", "", 2, ""},
        LookupCase{"LastLineWithoutLineEndIsRead", "a\nFermi energy :  0.25", "Fermi energy :", "double",
                   "", 0.25, ""},
        LookupCase{"MarkerWithBlanks", "   ISYM   =      2    0-nonsym\n", "ISYM   =", "int", "", 2, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST(ExactLookupTest, MissingFileReportsTheMarkerAndTheFile) {
  try {
    // A missing file draws the same message as a missing marker.
    readKeywordFromFile<double>("absent.xml", "E-fermi :");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "unable to read the keyword E-fermi : from absent.xml");
  }
}

TEST(ExactLookupTest, SectionMarkerHidesEarlierLines) {
  writeFile("vasprun.xml", vasprunLines);
  // Skipping to the "<parameters>" line first passes over the NBANDS line before it, giving 8, not
  // 99.
  EXPECT_EQ(readKeywordFromFileAfterSkippingToKeyword("vasprun.xml", "<i type=\"int\" name=\"NBANDS\">",
                                                      "<parameters>"),
            8);
}

TEST(ExactLookupTest, MarkerOnTheSectionLineItselfIsNotSeen) {
  writeFile("f.txt", "<parameters> NBANDS 3\nNBANDS 4\n");
  // The search starts on the line after the section line, so "NBANDS 3" on that line is not seen
  // and 4 is read.
  EXPECT_EQ(readKeywordFromFileAfterSkippingToKeyword("f.txt", "NBANDS", "<parameters>"), 4);
}

TEST(ExactLookupTest, MissingSectionReportsTheValueMarker) {
  writeFile("f.txt", "  <i type=\"int\" name=\"NBANDS\">    8</i>\n");
  for (const std::string& file : {std::string("f.txt"), std::string("absent.txt")}) {
    try {
      readKeywordFromFileAfterSkippingToKeyword(file, "<i type=\"int\" name=\"NBANDS\">", "<parameters>");
      ADD_FAILURE() << "expected an error";
    } catch (const std::runtime_error& error) {
      // Whether the section or the file is missing, the message names the value marker, not the
      // section marker.
      EXPECT_EQ(std::string(error.what()),
                "unable to read the keyword <i type=\"int\" name=\"NBANDS\"> from " + file);
    }
  }
}

TEST(ExactLookupTest, MissingValueAfterSectionThrows) {
  writeFile("f.txt", "<parameters>\nother\n");
  // A section that is found but has no value marker after it throws as well.
  EXPECT_THROW(readKeywordFromFileAfterSkippingToKeyword("f.txt", "NBANDS", "<parameters>"), std::runtime_error);
}

struct SingleLineCase {
  std::string name;
  std::string fileText;
  // Counted from 1.
  int linenumber;
  std::string expected;
  bool throws;
};

class SingleLine : public ::testing::TestWithParam<SingleLineCase> {};

TEST_P(SingleLine, GivesThatLineOrRefusesBeyondTheEnd) {
  const SingleLineCase& c = GetParam();
  writeFile("lines.txt", c.fileText);
  if (c.throws) {
    try {
      readSingleLineFromFile("lines.txt", c.linenumber);
      ADD_FAILURE() << "expected an error";
    } catch (const std::invalid_argument& error) {
      // Past the last line the reader throws std::invalid_argument with this fixed message.
      EXPECT_EQ(std::string(error.what()), "linenumber to readSingleLineFromFile was > filesize");
    }
  } else {
    EXPECT_EQ(readSingleLineFromFile("lines.txt", c.linenumber), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SingleLine,
    ::testing::Values(SingleLineCase{"SecondLineOfKpoints", "K-Points\n 0\nMonkhorst Pack\n", 2, " 0", false},
                      SingleLineCase{"FirstLine", "K-Points\n 0\n", 1, "K-Points", false},
                      SingleLineCase{"CarriageReturnKept", "a\r\nb\r\n", 1, "a\r", false},
                      SingleLineCase{"EmptyLineAfterFinalLineEnd", "a\n", 2, "", false},
                      SingleLineCase{"LastLineWithoutLineEndTooFar", "a", 2, "", true},
                      SingleLineCase{"FarBeyondTheEnd", "a\nb\n", 5, "", true}),
    [](const ::testing::TestParamInfo<SingleLineCase>& info) { return info.param.name; });

TEST(SingleLineTest, MissingFileGivesEmptyFirstLineAndRefusesLaterOnes) {
  EXPECT_EQ(readSingleLineFromFile("absent", 1), "");
  EXPECT_THROW(readSingleLineFromFile("absent", 2), std::invalid_argument);
}

TEST(SingleLineTest, LineNumbersBelowOneAreRejected) {
  writeFile("lines.txt", "a\n");
  // Line numbers start at 1, so 0 throws std::invalid_argument.
  EXPECT_THROW(readSingleLineFromFile("lines.txt", 0), std::invalid_argument);
}

TEST(ForwardUntilKeywordTest, SuccessReturnsTheLineAndStandsAfterIt) {
  writeFile("abinit.out", "head\n outvars: echo values\n ecut 10\n ngfft 4 4 4\n");
  std::ifstream file("abinit.out");
  // The returned line has no line end, and the stream stands just past it, so the next getline
  // reads the line after.
  EXPECT_EQ(forwardIfstreamUntilKeyword(file, " ecut "), " ecut 10");
  std::string next;
  std::getline(file, next);
  EXPECT_EQ(next, " ngfft 4 4 4");
}

TEST(ForwardUntilKeywordTest, MarkerOnlyOnLastLineWithoutLineEndIsNotFoundAndStreamStays) {
  writeFile("abinit.out", "head\nbody\n ngfft 4 4 4");
  std::ifstream file("abinit.out");
  std::string first;
  std::getline(file, first);
  try {
    // The marker is only on a last line without line end, so the search fails.
    forwardIfstreamUntilKeyword(file, " ngfft ");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "keyword  ngfft  not found");
  }
  // After the failure the stream is good again and back where the search began, just after "head",
  // so the next line is "body".
  ASSERT_TRUE(file.good());
  std::string next;
  std::getline(file, next);
  EXPECT_EQ(next, "body");
}

TEST(ForwardUntilKeywordTest, FailedSearchThenLaterMarkerSucceedsFromTheSameStart) {
  writeFile("abinit.out", "a\n acell 1 1 1\n rprim 1 0 0\n typat 1\n");
  std::ifstream file("abinit.out");
  EXPECT_EQ(forwardIfstreamUntilKeyword(file, " rprim"), " rprim 1 0 0");
  // The search moves only forward: "acell" lies before the position left after the "rprim" line,
  // so it throws, and the failure leaves that position, from which "typat" is found.
  EXPECT_THROW(forwardIfstreamUntilKeyword(file, " acell"), std::runtime_error);
  EXPECT_EQ(forwardIfstreamUntilKeyword(file, " typat"), " typat 1");
}

// ---------------------------------------------------------------------------
// The lookups against what VASP itself printed in a real run

TEST(ExactLookupOnVaspRunTest, VasprunAgreesWithOutcarAndKpoints) {
  const std::string folder = sharedDataPath("vasp-data/si-fcc-dos");
  // When sharedDataPath gives an empty path, the test returns with no checks made.
  if (folder.empty()) return;
  const std::string vasprun = folder + "/vasprun.xml";
  const std::string outcar = folder + "/OUTCAR";
  // Values read from vasprun.xml must agree with OUTCAR written by the same run.
  EXPECT_EQ(readKeywordFromFile<int>(vasprun, "<i type=\"int\" name=\"ISPIN\">"), 1);
  EXPECT_EQ(readKeywordFromFile<int>(vasprun, "<i type=\"int\" name=\"ISYM\">"),
            readKeywordFromFile<int>(outcar, "ISYM   ="));
  // NBANDS in vasprun.xml is taken from the parameters section, past the earlier NBANDS tag.
  EXPECT_EQ(readKeywordFromFileAfterSkippingToKeyword(vasprun, "<i type=\"int\" name=\"NBANDS\">", "<parameters>"),
            readKeywordFromFile<int>(outcar, "NBANDS="));
  // OUTCAR prints the Fermi level with four decimals, vasprun.xml with eight.
  EXPECT_NEAR(readKeywordFromFile<double>(vasprun, "<i name=\"efermi\">"),
              readKeywordFromFile<double>(outcar, "E-fermi :"), 5e-5);
  EXPECT_EQ(readKeywordFromFile<std::string>(vasprun, "<i name=\"version\" type=\"string\">"), "5.4.1");
  // The second line of KPOINTS keeps its leading blank.
  EXPECT_EQ(readSingleLineFromFile(folder + "/KPOINTS", 2), " 0");
}

}  // namespace

// A tag of an XML file is the same tag whatever white space separates its words.
TEST(EndOfMarker, RunsOfBlanksInTheMarkerMatchRunsOfAnyWhiteSpace) {
  struct Case {
    std::string line;
    std::string marker;
    // Index just past the match, or npos when there is none.
    std::string::size_type end;
  };
  const std::string tag = "<i name=\"ENCUT\">";
  // Worked: the 16-character tag starts at 2 in the first line and ends at 18; in the third, "
  // <i" is 4 characters, the run " \t \r\n" 5 more, and the 13 of name="ENCUT"> end at 22. "ISYM
  // =" matches "ISYM =" in "   ISYM = 2", ending at 9. A blank at a marker's edge needs white
  // space in the line: " ecut" skips "pawecutdg" and ends at 17 but finds nothing in "ecut 12",
  // and "ixc " finds nothing in "ixc".
  const std::vector<Case> cases = {
      {"  <i name=\"ENCUT\">    240.0</i>", tag, 18},
      {"  <i\tname=\"ENCUT\">    240.0</i>", tag, 18},
      {"  <i \t \r\nname=\"ENCUT\">", tag, 22},
      {"  <iname=\"ENCUT\">", tag, std::string::npos},
      {"  <i name=\"ENMAX\"> <i name=\"ENCUT\">", tag, 35},
      {"<varray name=\"tetrahedronlist\"\ttype=\"int\"\t>", "<varray name=\"tetrahedronlist\"  type=\"int\" >", 43},
      {"   ISYM = 2", "ISYM   =", 9},
      {"pawecutdg 24 ecut 12", " ecut", 17},
      {"ecut 12", " ecut", std::string::npos},
      {"ixc\t7", "ixc ", 4},
      {"ixc", "ixc ", std::string::npos},
      {"E-fermi :   9.8950", "E-fermi :", 9},
      {"anything", "", std::string::npos},
      {"anything", " \t", std::string::npos},
  };
  // An empty marker, or one of white space alone, finds nothing; a failure prints the line and
  // marker.
  for (const Case& c : cases) EXPECT_EQ(endOfMarker(c.line, c.marker), c.end) << c.line << " / " << c.marker;
}
