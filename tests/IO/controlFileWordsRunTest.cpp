// The whole program on a small calculation, run with control files that say the same in
// other words: tabs or runs of blanks for blanks, a keyword glued to its value; and a run
// that selects no bond, which must say which analyses it leaves out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "utils/runSafety.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! the result files (*.tervane and the plots) a run left in folder, by name
std::map<std::string, std::string> resultFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (boost::filesystem::is_symlink(entry.symlink_status()) || !boost::filesystem::is_regular_file(entry.status()) ||
        (entry.path().extension() != ".tervane" && name.rfind("PAWWaveFunction", 0) != 0)) {
      continue;
    }
    files[name] = readWholeFile(entry.path().string());
  }
  return files;
}

struct ControlRun {
  std::map<std::string, std::string> files;  //!< the result files
  std::string log;                           //!< the run log
};

//! runs tervane on a linked copy of the calculation with the control file text
ControlRun runWithControlFile(const pawtest::Calculation& calculation, const std::string& name,
                              const std::string& control) {
  pawtest::Calculation copy = calculation;
  copy.name = name;
  const std::string folder = pawtest::linkedCalculationFolder(copy);
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  return {resultFiles(folder), readWholeFile(folder + "/tervaneout")};
}

//! the "WARNING: " lines of a run log
std::string warningLines(const std::string& log) {
  std::string lines;
  std::size_t start = 0;
  while ((start = log.find("WARNING: ", start)) != std::string::npos) {
    const std::size_t end = log.find('\n', start);
    lines += log.substr(start, end - start) + "\n";
    start = end == std::string::npos ? log.size() : end;
  }
  return lines;
}

const pawtest::Calculation silicon{"words-si", "qe", "si"};

//! a control file that uses keywords of every kind of line: values, element lines, bond
//! lines, a list and a plot request
const std::string blankSeparated =
    "basisfunctions Si 3s 3p\n"
    "cohpbetween atom 1 atom 2 cell 0 0 1 orbitalwise\n"
    "cohpgenerator from 2.0 to 2.5 type Si type Si\n"
    "cobibetween atom 1 atom 2 atom 1 cell 1 0 0\n"
    "EwaldSum 1.5 2.5\n"
    "useDecimalPlaces 7\n"
    "cohpsteps 301\n"
    "BWDF 0.05\n"
    "BWDFCOHP\n"
    "printPAWRealSpaceWavefunction kpoint 2 atom 1 atom 2\n";

}  // namespace

TEST(ControlFileWords, TabsAndRunsOfBlanksWriteTheSameResultFilesAsSingleBlanks) {
  const ControlRun blanks = runWithControlFile(silicon, "words-blanks", blankSeparated);
  std::string tabs;
  std::string runs;
  for (const char c : blankSeparated) {
    tabs += c == ' ' ? std::string("\t") : std::string(1, c);
    runs += c == ' ' ? std::string(" \t\t ") : c == '\n' ? std::string("\t\n") : std::string(1, c);
  }
  for (const std::string name : {"ICOHPLIST.tervane", "ICOBILIST.tervane", "MadelungEnergies.tervane",
                                  "BWDF.tervane", "BWDFCOHP.tervane"})
    EXPECT_EQ(blanks.files.count(name), 1u) << name;
  bool plotted = false;
  for (const auto& file : blanks.files) plotted = plotted || file.first.rfind("PAWWaveFunction", 0) == 0;
  EXPECT_TRUE(plotted);
  // the values as written: 7 decimals
  ASSERT_EQ(blanks.files.count("ICOHPLIST.tervane"), 1u);
  EXPECT_TRUE(std::regex_search(blanks.files.at("ICOHPLIST.tervane"), std::regex("-[0-9]+\\.[0-9]{7}([^0-9]|$)")));
  EXPECT_THAT(blanks.log, Not(HasSubstr("runs on into")));

  for (const auto& variant : {std::make_pair(std::string("tabs"), tabs), std::make_pair(std::string("runs"), runs)}) {
    SCOPED_TRACE(variant.first);
    const ControlRun other = runWithControlFile(silicon, "words-" + variant.first, variant.second);
    ASSERT_EQ(other.files.size(), blanks.files.size());
    for (const auto& file : blanks.files) EXPECT_TRUE(other.files.at(file.first) == file.second) << file.first;
    EXPECT_EQ(warningLines(other.log), warningLines(blanks.log));
  }
}

// A value glued to its keyword is not read: the run is the run of the keyword alone, and a
// warning that the summary repeats quotes each line.
TEST(ControlFileWords, ValuesGluedToTheirKeywordsGiveTheDefaultsAndAreQuoted) {
  const std::string bond = "cohpbetween atom 1 atom 2\n";
  const ControlRun alone = runWithControlFile(silicon, "words-alone", bond + "useDecimalPlaces\nBWDF\n");
  const ControlRun glued = runWithControlFile(
      silicon, "words-glued",
      bond + "useDecimalPlaces=8\nBWDF=0.05\ncohpsteps=500\noverlapCutOffRadius=15\nEwaldAccuracy=8\n"
             "EwaldSum=1.5\ncohpbetween=atom 1 atom 1 cell 0 0 1\n");
  ASSERT_EQ(glued.files.size(), alone.files.size());
  for (const auto& file : alone.files) EXPECT_TRUE(glued.files.at(file.first) == file.second) << file.first;
  const std::string summary = glued.log.substr(glued.log.find("Warnings above that change the results"));
  for (const std::string line : {"useDecimalPlaces=8", "BWDF=0.05", "cohpsteps=500", "overlapCutOffRadius=15",
                                  "EwaldAccuracy=8", "EwaldSum=1.5", "cohpbetween=atom 1 atom 1 cell 0 0 1"}) {
    const std::string keyword = line.substr(0, line.find('='));
    const std::string warning = "the line \"" + line + "\" of tervanein: \"" + keyword + "\" runs on into \"" +
                                line.substr(keyword.size(), line.find(' ') - keyword.size()) + "\" without a blank";
    EXPECT_THAT(glued.log, HasSubstr("WARNING: " + warning)) << line;
    EXPECT_THAT(summary, HasSubstr("  - " + warning)) << line;
  }
}

// Words after a keyword's values are not read: the run is the run of the values alone, and
// a warning that the summary repeats names the words.
TEST(ControlFileWords, WordsAfterTheValuesAreNamedAndChangeNoResult) {
  struct Line {
    std::string values;  //!< the keyword and its values
    std::string extra;   //!< words after them
    std::string takes;   //!< what the keyword takes, as the warning says
  };
  const std::vector<Line> lines = {
      {"cohpsteps 301", "400", "one value"},
      {"cohpstartenergy -8", "eV", "one value"},
      {"cohpendenergy 4", "5", "one value"},
      {"GaussianSmearingWidth 0.1", "eV", "one value"},
      {"useDecimalPlaces 7", "9", "one value"},
      {"overlapCutOffRadius 10", "12", "one value"},
      {"EwaldAccuracy 8", "9", "one value"},
      {"BWDF 0.05", "0.1", "one value"},
      {"basisRotation 0 0 1 45", "90", "four values"},
      {"RealSpaceHamiltonian layers 1", "2", "\"layers <n>\""},
  };
  std::string values = "cohpbetween atom 1 atom 2\n";
  std::string extra = values;
  for (const Line& line : lines) {
    values += line.values + "\n";
    extra += line.values + " " + line.extra + "\n";
  }
  const ControlRun plain = runWithControlFile(silicon, "words-values", values);
  const ControlRun more = runWithControlFile(silicon, "words-extra", extra);
  for (const std::string name : {"ICOHPLIST.tervane", "BWDF.tervane", "MadelungEnergies.tervane",
                                  "RealSpaceHamiltonians.tervane"})
    EXPECT_EQ(plain.files.count(name), 1u) << name;
  ASSERT_EQ(more.files.size(), plain.files.size());
  for (const auto& file : plain.files) EXPECT_TRUE(more.files.at(file.first) == file.second) << file.first;
  EXPECT_THAT(plain.log, Not(HasSubstr("after it is ignored")));
  const std::string summary = more.log.substr(more.log.find("Warnings above that change the results"));
  for (const Line& line : lines) {
    const std::string keyword = line.values.substr(0, line.values.find(' '));
    const std::string warning = "the line \"" + line.values + " " + line.extra + "\" of tervanein is read as \"" +
                                line.values + "\": " + keyword + " takes " + line.takes + ", and \"" + line.extra +
                                "\" after it is ignored.\n";
    EXPECT_THAT(more.log, HasSubstr("\nWARNING: " + warning)) << line.values;
    EXPECT_THAT(summary, HasSubstr("  - " + warning)) << line.values;
  }
}

// A keyword's values come from the first line that begins with it: the order of its line and
// of a longer keyword that holds it does not matter, and a glued line before it is no line of
// it. The runs write the result files of the plain control file.
TEST(ControlFileWords, AKeywordIsReadFromItsOwnLineWhicheverLinesStandBeforeIt) {
  const std::string bond = "cohpbetween atom 1 atom 2\n";
  const ControlRun plain = runWithControlFile(silicon, "words-own", bond + "BWDF 0.05\nBWDFCOHP\ncohpsteps 401\n");
  const ControlRun other = runWithControlFile(silicon, "words-own-other",
                                              bond + "cohpsteps=500\nBWDFCOHP\nBWDF 0.05\ncohpsteps 401\n");
  const ControlRun width = runWithControlFile(silicon, "words-own-width", bond + "BWDF\nBWDFCOHP\ncohpsteps 401\n");
  ASSERT_EQ(plain.files.count("BWDF.tervane"), 1u);
  ASSERT_EQ(plain.files.count("BWDFCOHP.tervane"), 1u);
  ASSERT_EQ(other.files.size(), plain.files.size());
  for (const auto& file : plain.files) EXPECT_TRUE(other.files.at(file.first) == file.second) << file.first;
  // the width of the BWDF line is applied: the default bins differ
  EXPECT_FALSE(width.files.at("BWDF.tervane") == plain.files.at("BWDF.tervane"));
  EXPECT_THAT(other.log, Not(HasSubstr("is not applied")));
  EXPECT_THAT(other.log, HasSubstr("WARNING: the line \"cohpsteps=500\" of tervanein: \"cohpsteps\" runs on into"));
}

// A one-atom cell has no pair of atoms inside the cell: the default search finds no bond.
TEST(NoBondSelected, TheRunWritesTheDOSAndNamesTheAnalysesItLeavesOutAndHowToSelectBonds) {
  const pawtest::Calculation iron{"words-fe", "qe", "fe"};
  const std::string warning =
      "no bond is selected, so no bond analysis is written: no COOP, COHP or COBI curves, lists or distributions, "
      "no CHARGE.tervane, GROSSPOP.tervane, SitePotentials.tervane or MadelungEnergies.tervane. The default "
      "search takes pairs inside the cell only; bonds to atoms in neighbouring cells are selected by a line "
      "\"cohpgenerator from <d1> to <d2>\" in tervanein (docs/guide.md, \"Which bonds are analysed\").";

  const ControlRun none = runWithControlFile(iron, "words-fe-none", "");
  EXPECT_THAT(none.log, HasSubstr(" found 0 interactions."));
  EXPECT_THAT(none.log, HasSubstr("\nWARNING: " + warning + "\n"));
  EXPECT_THAT(none.log.substr(none.log.find("Warnings above that change the results")), HasSubstr("  - " + warning));
  EXPECT_EQ(none.files.count("DOSCAR.tervane"), 1u);
  for (const std::string name : {"COOPCAR.tervane", "COHPCAR.tervane", "ICOHPLIST.tervane", "CHARGE.tervane",
                                  "GROSSPOP.tervane", "MadelungEnergies.tervane", "SitePotentials.tervane"})
    EXPECT_EQ(none.files.count(name), 0u) << name;

  // the bonds across the cell's faces, selected as the warning says
  const ControlRun across = runWithControlFile(iron, "words-fe-across", "cohpgenerator from 2.0 to 2.6\n");
  EXPECT_THAT(across.log, Not(HasSubstr("no bond is selected")));
  for (const std::string name : {"ICOHPLIST.tervane", "CHARGE.tervane", "MadelungEnergies.tervane"})
    EXPECT_EQ(across.files.count(name), 1u) << name;

  // asked for: no warning
  const ControlRun asked = runWithControlFile(iron, "words-fe-asked", "noInteractions\n");
  EXPECT_THAT(asked.log, Not(HasSubstr("no bond is selected")));
  EXPECT_EQ(asked.files.count("DOSCAR.tervane"), 1u);
}

// A bond line that cannot be used changes which bonds the results hold: the summary at the
// end of the run names it, and says when the default search stands in for every line.
TEST(NoBondSelected, SkippedBondLinesAndTheDefaultSearchInTheirPlaceAreInTheSummary) {
  const std::string defaultSearch =
      "  - no bond line of tervanein selected a bond, so the results hold the bonds of the default search instead: "
      "the pairs of atoms inside the cell between 1.0 and 3.0 Angstrom apart.\n";
  struct Case {
    std::string name;
    std::string control;
    std::vector<std::string> skipped;  //!< the summary line of each skipped line
    bool defaultSearch;                //!< whether the default search chose the bonds
  };
  const std::string missingAtom =
      "  - the tervanein line \"cohpbetween atom 1 atom 7\" is ignored: atom 7 in a cohpbetween line of the "
      "tervanein file does not exist: the cell has 2 atoms, numbered 1 to 2.\n";
  const std::string unreadable =
      "  - the tervanein line \"cohpgenerator from 2,0 to 2,5\" is ignored: it cannot be read (see the cohpgenerator "
      "syntax in docs/guide.md).\n";
  const std::string chain =
      "  - the tervanein line \"cobibetween atom 1 atom 9\" is ignored: atom 9 in a cobibetween line of the "
      "tervanein file does not exist: the cell has 2 atoms, numbered 1 to 2.\n";
  const std::vector<Case> cases{
      {"every-line-skipped", "cohpbetween atom 1 atom 7\ncohpgenerator from 2,0 to 2,5\n", {missingAtom, unreadable},
       true},
      {"one-line-left", "cohpbetween atom 1 atom 7\ncohpbetween atom 1 atom 2\ncobibetween atom 1 atom 9\n",
       {missingAtom, chain}, false},
      {"generator-finds-none", "cohpgenerator from 5.0 to 6.0 withincell\n", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlRun run = runWithControlFile(silicon, "words-skipped-" + c.name, c.control);
    const std::string::size_type heading = run.log.find("Warnings above that change the results");
    ASSERT_NE(heading, std::string::npos);
    const std::string summary = run.log.substr(heading);
    for (const std::string& line : c.skipped) EXPECT_THAT(summary, HasSubstr(line));
    if (c.defaultSearch) {
      EXPECT_THAT(summary, HasSubstr(defaultSearch));
    } else {
      EXPECT_THAT(summary, Not(HasSubstr(defaultSearch)));
    }
    EXPECT_EQ(run.files.count("ICOHPLIST.tervane"), 1u);
  }
}
