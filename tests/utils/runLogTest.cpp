// The run log seen from outside: what a user finds on the terminal and in "tervaneout";
// and the shipped example, whose full k-point grid keeps symmetry-equivalent bonds,
// atoms and orbitals equal.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

// The shipped example calculation runs from start to end.
std::string exampleCopy(const std::string& name) {
  const std::string folder = makeScratchFolder(name);
  boost::filesystem::path example(sourcePath("examples/calculation"));
  for (const auto& entry : boost::filesystem::recursive_directory_iterator(example)) {
    const auto target = boost::filesystem::path(folder) / boost::filesystem::relative(entry.path(), example);
    if (boost::filesystem::is_directory(entry.path())) {
      boost::filesystem::create_directories(target);
    } else {
      boost::filesystem::copy_file(entry.path(), target);
    }
  }
  return folder;
}

TEST(RunLog, RunWritesTheSameFramingLinesToTerminalAndFile) {
  const std::string folder = exampleCopy("run-log-example");
  // three threads where the test may use three processors, else as many as it may use, so
  // that the count asked for is the count the run reports
  const int threads = std::min(3, omp_get_num_procs());
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=" + std::to_string(threads));
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string file = readWholeFile(folder + "/tervaneout");
  // The progress bars of the projection and of the total DOS (each its opening line end,
  // scale and stars) are for the terminal alone; everything else is the same on both.
  const std::string bar = "\n0%   10   20   30   40   50   60   70   80   90   100%\n"
                          "|----|----|----|----|----|----|----|----|----|----|\n" +
                          std::string(51, '*') + "\n";
  std::string terminal = run.standardOutput;
  for (std::size_t barStart = terminal.find(bar); barStart != std::string::npos; barStart = terminal.find(bar))
    terminal.erase(barStart, bar.size());
  EXPECT_EQ(terminal, file);

  std::vector<std::string> lines;
  boost::split(lines, file, boost::is_any_of("\n"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(boost::starts_with(lines[0], "TERVANE v4.1.0 (")) << lines[0];
  EXPECT_TRUE(boost::ends_with(lines[0], ")")) << lines[0];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex("starting on host .+ on \\d{4}-\\d\\d-\\d\\d at \\d\\d:\\d\\d:\\d\\d .* using " +
                           std::to_string(threads) + (threads == 1 ? " thread" : " threads"))))
      << lines[3];
  EXPECT_TRUE(std::regex_search(
      file, std::regex("\nfinished in \\d+ h [ \\d]\\d min [ \\d]\\d s [ \\d]{2}\\d ms of wall time\n")))
      << file;
  EXPECT_NE(file.find(" ms of wall time\n            0 h "), std::string::npos);
  EXPECT_NE(file.find(" ms of sys  time\n"), std::string::npos);
}

//! the lines of a result file from the first one that begins with header on, up to the
//! next empty line, each split into its blank-separated words
std::vector<std::vector<std::string>> tableAfter(const std::string& text, const std::string& header) {
  std::istringstream lines(text);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  bool inTable = false;
  while (std::getline(lines, line)) {
    boost::trim(line);
    if (!inTable) {
      inTable = boost::starts_with(line, header);
      continue;
    }
    if (line.empty()) break;
    std::vector<std::string> words;
    boost::split(words, line, boost::is_any_of(" "), boost::token_compress_on);
    rows.push_back(words);
  }
  return rows;
}

//! a value of an integrated list (five decimals) in units of its last printed digit
long long inLastPrintedDigits(const std::string& printed) { return std::llround(std::stod(printed) * 1e5); }

// The four bonds of an atom of diamond silicon are related by its site symmetry, the two
// atoms by the inversion centre between them, and its three p functions by the cubic
// point group: on the whole k-point grid each of them comes out equal to the last printed digit.
// Printed to ten decimals, the four ICOHP of -4.52250 eV lie within 1.6e-6 eV of each other;
// two values that close still print as neighbouring digits where they straddle a half.
TEST(ShippedExample, EquivalentBondsAtomsAndOrbitalsAgreeToTheLastPrintedDigit) {
  const std::string folder = exampleCopy("shipped-example");
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(log.find("fully symmetrized"), std::string::npos);

  struct BondList {
    const char* file;
    const char* header;
    double lowest, highest;  // where the value of a Si-Si bond lies
  };
  for (const BondList& list : {BondList{"ICOHPLIST.tervane", "COHP#", -6.0, -3.0},
                               BondList{"ICOOPLIST.tervane", "COOP#", 0.2, 0.5},
                               BondList{"ICOBILIST.tervane", "COBI#", 0.8, 1.0}}) {
    SCOPED_TRACE(list.file);
    const auto rows = tableAfter(readWholeFile(folder + "/" + list.file), list.header);
    ASSERT_EQ(rows.size(), 4u);
    std::set<std::string> translations;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[1], "Si2");
      EXPECT_EQ(row[2], "Si1");
      EXPECT_EQ(row[3], rows[0][3]);  // the distance
      EXPECT_LE(std::llabs(inLastPrintedDigits(row[7]) - inLastPrintedDigits(rows[0][7])), 1)  // the integrated value
          << row[7] << " " << rows[0][7];
      translations.insert(row[4] + " " + row[5] + " " + row[6]);
    }
    EXPECT_EQ(translations.size(), 4u);
    EXPECT_NEAR(std::stod(rows[0][3]), 2.35098, 1e-5);  // a sqrt(3) / 4, a = 10.26 bohr
    EXPECT_GT(std::stod(rows[0][7]), list.lowest);
    EXPECT_LT(std::stod(rows[0][7]), list.highest);
  }

  const auto charges = tableAfter(readWholeFile(folder + "/CHARGE.tervane"), "atom#");
  ASSERT_GE(charges.size(), 2u);
  for (std::size_t column : {2u, 3u}) {  // Mulliken, Loewdin
    EXPECT_NEAR(std::stod(charges[0][column]), 0.0, 0.005);
    EXPECT_NEAR(std::stod(charges[1][column]), 0.0, 0.005);
  }

  // Per atom: 3s, three p functions and the total, as label, Mulliken and Loewdin population.
  std::vector<std::vector<std::string>> populations;
  {
    std::istringstream lines(readWholeFile(folder + "/GROSSPOP.tervane"));
    std::string line;
    while (std::getline(lines, line) && line.find("basisfunction") == std::string::npos) {
    }
    while (std::getline(lines, line)) {
      boost::trim(line);
      if (line.empty()) continue;
      std::vector<std::string> words;
      boost::split(words, line, boost::is_any_of(" "), boost::token_compress_on);
      populations.emplace_back(words.end() - 3, words.end());
    }
  }
  ASSERT_EQ(populations.size(), 10u);
  EXPECT_EQ(populations[0][0], "3s");
  for (std::size_t p : {2u, 3u}) {  // p_z and p_x as p_y
    EXPECT_EQ(populations[p], (std::vector<std::string>{populations[p][0], populations[1][1], populations[1][2]}));
  }
  EXPECT_EQ(populations[4], (std::vector<std::string>{"total", "4.00", "4.00"}));  // the four valence electrons
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(populations[row + 5], populations[row]) << row;
}

// The example is the calculation the guide asks for: more bands than the 8 functions of
// its basis, so the band cut falls below bands of the calculation and its first run warns
// only of its control file (which leaves the basis to the default) and, of the calculation,
// only that its integrated values are read off the curves at its Fermi level: under fixed
// occupations pw.x puts that level on the highest occupied state, which the curves count half.
TEST(ShippedExample, RunWarnsOfNothingInTheCalculation) {
  const std::string folder = exampleCopy("shipped-example-warnings");
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_NE(log.find("INFO: the PAW bands from 9 and upwards will be ignored.\n"), std::string::npos) << log;
  const std::set<std::string> controlFileWarnings = {
      "WARNING: You did not specify your basis with the includeOrbitals in the tervanein file.",
      "WARNING: Thus I will default to includeOrbitals spdf. Make sure this is ok!"};
  const std::string readOffAtLevel = "the integrated values are read off the curves at the Fermi level";
  std::istringstream lines(log);
  std::string line;
  bool summary = false;
  while (std::getline(lines, line)) {
    if (line.find("change the results") != std::string::npos) {
      summary = true;
      continue;
    }
    if (summary) {
      if (line.compare(0, 4, "  - ") != 0) break;
      EXPECT_NE(line.find(readOffAtLevel), std::string::npos) << line;
    } else if (line.find("WARNING") != std::string::npos && line.find(readOffAtLevel) == std::string::npos) {
      EXPECT_EQ(controlFileWarnings.count(line), 1u) << line;
    }
  }
}

//! how often text occurs in log, and how often not at the start of a line
std::pair<int, int> occurrences(const std::string& log, const std::string& text) {
  int all = 0, inside = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    ++all;
    if (at > 0 && log[at - 1] != '\n') ++inside;
  }
  return {all, inside};
}

// A message never hangs on the end of a progress line, and a control value that cannot be
// used is reported once, however many files it shapes. The projecting run reaches the
// decimal places first after the Ewald files' progress message (every earlier file
// skipped); the loading run sets the energy window right after its bond search.
TEST(RunLog, MessagesBeginTheirOwnLineAndAnUnusableValueIsReportedOnce) {
  const std::string folder = exampleCopy("run-log-message-lines");
  const std::string decimals = "WARNING: \"useDecimalPlaces\" takes a whole number";
  struct Run {
    const char* name;
    const char* control;
  };
  for (const Run& r :
       {Run{"projecting", "cohpgenerator from 2.3 to 2.4 type Si type Si\nuseDecimalPlaces 20\nsaveProjectionToFile\n"
                          "skipDOS\nskipCOOP\nskipCOHP\nskipCOBI\n"},
        Run{"loading", "loadProjectionFromFile\ncohpbetween atom 1 atom 2\ncobibetween atom 1 atom 2\n"
                       "forceenergyrange\nuseDecimalPlaces 20\n"}}) {
    SCOPED_TRACE(r.name);
    std::ofstream(folder + "/tervanein") << r.control;
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string log = readWholeFile(folder + "/tervaneout");
    EXPECT_EQ(occurrences(log, decimals), std::make_pair(1, 0)) << log;
    for (const char* start : {"WARNING: ", "INFO: ", "You insist"}) EXPECT_EQ(occurrences(log, start).second, 0) << log;
  }
  EXPECT_NE(readWholeFile(folder + "/tervaneout").find("\nYou insist on using your exact energy ranges"),
            std::string::npos);
}

TEST(RunLog, FolderWithoutCalculationFailsAfterItsErrorLines) {
  const std::string folder = makeScratchFolder("run-log-empty");
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, readWholeFile(folder + "/tervaneout"));
  EXPECT_TRUE(boost::starts_with(run.standardOutput, "TERVANE v")) << run.standardOutput;
  EXPECT_NE(run.standardOutput.find(
                "detecting used PAW program...\n"
                "ERROR: could not determine which program was used for the quantum-chemical calculation.\n"
                "ERROR: Make sure all required files are in the working directory and are not empty.\n"
                "ERROR: VASP needs OUTCAR"),
            std::string::npos)
      << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find("finished in"), std::string::npos);
}

TEST(RunLog, OneThreadIsSingular) {
  const std::string folder = makeScratchFolder("run-log-one-thread");
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
  EXPECT_NE(run.standardOutput.find(" using 1 thread\n"), std::string::npos);
}

TEST(RunLog, SecondRunReplacesTheOldLog) {
  const std::string folder = makeScratchFolder("run-log-replace");
  {
    std::ofstream old(folder + "/tervaneout");
    old << std::string(100000, 'x');
  }
  runTervaneIn(folder);
  const std::string file = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(file.find('x' + std::string(20, 'x')), std::string::npos);
  EXPECT_TRUE(boost::starts_with(file, "TERVANE v"));
}

TEST(RunLog, UnwritableFolderReportsOnStandardErrorAndFails) {
  // A working folder that has been removed cannot take any file, even for root.
  const std::string folder = makeScratchFolder("run-log-gone");
  const ProgramRun run =
      runShell("cd '" + folder + "' && rmdir '" + folder + "' && '" + tervaneBinary() + "'");
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput, "");
  // The run lock is the first file a run makes.
  EXPECT_NE(run.standardError.find("ERROR: cannot take the run lock .tervane.lock of this folder: No such file or "
                                   "directory"),
            std::string::npos)
      << run.standardError;
}

}  // namespace
