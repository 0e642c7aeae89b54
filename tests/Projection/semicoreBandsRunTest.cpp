// Semicore shells of the JTH data sets on whole runs of the ABINIT test calculations:
// bcc Fe, whose data set fills 3s beside 4s, gets a default basis without 3s, and its
// 3s and 3p bands lie below the default window of -20 eV; GaAs takes its window from
// _DOS_AT0001, whose absolute range, placed around the Fermi level, leaves the Ga 3d
// bands below it; silicon has neither. The electrons below the window are counted
// independently from ABINIT's _EIG file: the weight of every band below the window's
// lower end, fully occupied (2 electrons without spin, 1 per spin channel; the .abo
// lists these deep bands as full). What the warning says of them is held against a run
// whose window starts low enough to show them, on the same energy grid: the integrated
// lists are the same, the curves agree from the old start on, and the integrated DOS
// at the old start already holds their electrons.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "common/constants.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! the electrons per cell in bands below fermi + lowerEnd (eV) of an ABINIT _EIG file,
//! every such band full; the lowest and highest of their energies, eV from the Fermi level
struct BandsBelow {
  double electrons = 0.0;
  double lowest = 1e300;
  double highest = -1e300;
};
BandsBelow bandsBelowWindow(const std::string& eigFile, double lowerEndFromFermi) {
  BandsBelow below;
  const std::vector<std::string> lines = linesOf(readWholeFile(eigFile));
  double fermi = 0.0, weight = 0.0;
  int spins = 1, bandsLeft = 0;
  for (const std::string& line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, std::regex("Fermi \\(or HOMO\\) energy \\(hartree\\) = +([-0-9.]+)"))) {
      fermi = std::stod(match[1]) * HartreeToElectronVolt;
    } else if (line.find("SPIN UP") != std::string::npos) {
      spins = 2;
    } else if (std::regex_search(line, match, std::regex("nband= *([0-9]+), wtk= *([0-9.]+)"))) {
      bandsLeft = std::stoi(match[1]);
      weight = std::stod(match[2]);
    } else if (bandsLeft > 0) {
      for (const double hartree : numbersOf(line)) {
        --bandsLeft;
        const double energy = hartree * HartreeToElectronVolt - fermi;
        if (energy >= lowerEndFromFermi) continue;
        below.electrons += weight * (spins == 2 ? 1.0 : 2.0);
        below.lowest = std::min(below.lowest, energy);
        below.highest = std::max(below.highest, energy);
      }
    }
  }
  return below;
}

//! the rows of numbers of an energy-resolved file from line firstRow (from 0) on, rows of
//! one energy grid; the number of the grid's points is rows.size()
std::vector<std::vector<double>> numberRows(const std::string& path, std::size_t firstRow, std::size_t rows) {
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  std::vector<std::vector<double>> table;
  for (std::size_t l = firstRow; l < lines.size() && table.size() < rows; ++l) table.push_back(numbersOf(lines[l]));
  return table;
}

//! the window of a run as DOSCAR.tervane's line 6 gives it: absolute ends, points, Fermi level (eV)
struct Grid {
  double upper = 0.0, lower = 0.0, fermi = 0.0;
  std::size_t points = 0;
  double step() const { return (upper - lower) / static_cast<double>(points - 1); }
};
Grid gridOf(const std::string& folder) {
  const std::vector<double> line = numbersOf(linesOf(readWholeFile(folder + "/DOSCAR.tervane")).at(5));
  return Grid{line.at(0), line.at(1), line.at(3), static_cast<std::size_t>(line.at(2))};
}

//! the rows of the curves of a COXPCAR file (after its line of counts and its curve names)
std::vector<std::vector<double>> curveRows(const std::string& path) {
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  const std::vector<double> counts = numbersOf(lines.at(1));
  return numberRows(path, 2 + static_cast<std::size_t>(counts.at(0)), static_cast<std::size_t>(counts.at(2)));
}

//! every number of an integrated list, line by line
std::vector<double> listValues(const std::string& path) {
  std::vector<double> values;
  for (const std::string& line : linesOf(readWholeFile(path))) {
    const std::vector<std::string> words = wordsOf(line);
    if (!words.empty() && std::isdigit(static_cast<unsigned char>(words.front()[0]))) values.push_back(std::stod(words.back()));
  }
  return values;
}

//! that every row of narrow (a window from a higher start) is the row of wide at its energy,
//! both on grids of the given step; returns the rows of wide below narrow's first
std::size_t expectSameRowsFromNarrowStart(const std::vector<std::vector<double>>& narrow,
                                          const std::vector<std::vector<double>>& wide, double step,
                                          const std::string& what) {
  if (narrow.empty() || wide.empty()) {
    ADD_FAILURE() << what << ": no rows";
    return 0;
  }
  const double offset = (narrow.front().at(0) - wide.front().at(0)) / step;
  const auto below = static_cast<std::size_t>(std::lround(offset));
  EXPECT_NEAR(offset, static_cast<double>(below), 0.01) << what << ": the grids do not share their points";
  // The grid's alignment may add the point above the upper end instead of the one below the start.
  EXPECT_GE(wide.size(), below + narrow.size()) << what;
  EXPECT_LE(wide.size(), below + narrow.size() + 1) << what;
  for (std::size_t r = 0; r < narrow.size() && below + r < wide.size(); ++r) {
    const std::vector<double>& a = narrow[r];
    const std::vector<double>& b = wide[below + r];
    if (a.size() != b.size()) {
      ADD_FAILURE() << what << " row " << r << ": " << a.size() << " and " << b.size() << " columns";
      return below;
    }
    for (std::size_t c = 0; c < a.size(); ++c) {
      if (std::abs(a[c] - b[c]) <= 2e-5 + 1e-7 * std::abs(a[c])) continue;
      ADD_FAILURE() << what << " row " << r << " column " << c << ": " << a[c] << " and " << b[c];
      return below;
    }
  }
  return below;
}

struct SemicoreCase {
  pawtest::Calculation calculation;
  std::string control;
  //! the lower end of the window ABINIT's files give, eV from the Fermi level
  double windowLowerEnd;
  //! the warning on a filled shell the default basis lacks; "" for none
  std::string missingShellWarning;
};

void PrintTo(const SemicoreCase& c, std::ostream* os) { *os << c.calculation.name; }

class SemicoreRun : public ::testing::TestWithParam<SemicoreCase> {};

TEST_P(SemicoreRun, FilledShellsWithoutFunctionAndOccupiedBandsBelowTheWindowAreNamedAsNoCurveShowsThem) {
  const SemicoreCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  std::ofstream(folder + "/tervanein") << c.control;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::size_t summary = log.find("\nWarnings above that change the results");

  if (c.missingShellWarning.empty()) {
    EXPECT_THAT(log, Not(HasSubstr("holds electrons in"))) << log;
  } else {
    const std::size_t warning = log.find("\nWARNING: " + c.missingShellWarning + "\n");
    ASSERT_NE(warning, std::string::npos) << log;
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(warning, summary);
    EXPECT_NE(log.find("\n  - " + c.missingShellWarning + "\n", summary), std::string::npos) << log;
  }

  const BandsBelow expected =
      bandsBelowWindow(folder + "/" + c.calculation.folder + "_o_EIG", c.windowLowerEnd);
  const std::regex below("\nWARNING: (Occupied bands (at|from) ([-0-9.]+)( to ([-0-9.]+))? eV lie below the energy "
                         "window, which starts at ([-0-9.]+) eV \\(relative to the Fermi level\\): no curve shows "
                         "their ([0-9.]+) electrons per cell, but every integrated value counts them, the integrated "
                         "columns of the curve files included; cohpstartenergy ([-0-9]+) in tervanein shows them in "
                         "the curves\\.)\n");
  std::smatch match;
  if (expected.electrons == 0.0) {
    EXPECT_FALSE(std::regex_search(log, match, below)) << log;
    return;
  }
  ASSERT_TRUE(std::regex_search(log, match, below)) << log;
  const double electrons = std::stod(match[7]);
  EXPECT_NEAR(electrons, expected.electrons, 2e-4 * expected.electrons);
  EXPECT_NEAR(std::stod(match[3]), expected.lowest, 0.01);
  EXPECT_NEAR(std::stod(match[5]), expected.highest, 0.01);
  // the window is aligned to its grid by less than a step
  EXPECT_NEAR(std::stod(match[6]), c.windowLowerEnd, 0.1);
  ASSERT_NE(summary, std::string::npos);
  EXPECT_NE(log.find("\n  - " + match[1].str() + "\n", summary), std::string::npos) << log;
  // The start it names lies more than five smearing widths (0.2 eV) below the lowest band.
  const double suggested = std::stod(match[8]);
  EXPECT_LE(suggested, expected.lowest - 1.0);

  // The integrated DOS of the run starts at the electrons below its window.
  const Grid narrow = gridOf(folder);
  const std::vector<std::vector<double>> narrowDos = numberRows(folder + "/DOSCAR.tervane", 6, narrow.points);
  const std::size_t spins = (narrowDos.at(0).size() - 1) / 2;
  double integratedAtStart = 0.0;
  for (std::size_t s = 0; s < spins; ++s) integratedAtStart += narrowDos.at(0).at(1 + spins + s);
  // It counts them as far as the basis holds them: a band whose character no basis function
  // has keeps only its projection where the projections do not say which combination no band
  // holds it would take, and what that leaves out of the charges the run names.
  const std::string named = "WARNING: Band combinations that the basis cannot hold carry ";
  const std::size_t namedAt = log.find(named);
  const double notHeld = namedAt == std::string::npos ? 0.0 : std::stod(log.substr(namedAt + named.size()));
  EXPECT_LE(integratedAtStart, electrons + 1e-3 * electrons);
  EXPECT_GE(integratedAtStart, electrons - 1e-3 * electrons - std::max(0.0, notHeld));
  std::map<std::string, std::vector<double>> narrowLists;
  std::map<std::string, std::vector<std::vector<double>>> narrowCurves;
  for (const std::string type : {"COHP", "COOP", "COBI"}) {
    if (std::ifstream(folder + "/I" + type + "LIST.tervane")) narrowLists[type] = listValues(folder + "/I" + type + "LIST.tervane");
    if (std::ifstream(folder + "/" + type + "CAR.tervane")) narrowCurves[type] = curveRows(folder + "/" + type + "CAR.tervane");
  }
  ASSERT_FALSE(narrowLists.empty()) << "no bond is analysed";

  // A window from the grid point at or just below the named start, on the same grid: it
  // reaches the same upper end with as many more points as it starts steps lower.
  const double step = narrow.step();
  const double start = narrow.lower - narrow.fermi;
  const long more = static_cast<long>(std::ceil((start - suggested) / step - 1e-6));
  char window[256];
  std::snprintf(window, sizeof window, "cohpstartenergy %.12f\ncohpendenergy %.12f\ncohpsteps %zu\n",
                start - static_cast<double>(more) * step, narrow.upper - narrow.fermi,
                narrow.points + static_cast<std::size_t>(more));
  std::ofstream(folder + "/tervanein") << c.control << window;
  const ProgramRun wider = runTervaneIn(folder);
  ASSERT_EQ(wider.exitStatus, 0) << wider.standardError;
  EXPECT_THAT(readWholeFile(folder + "/tervaneout"), Not(HasSubstr("lie below the energy window")));
  const Grid wide = gridOf(folder);
  EXPECT_NEAR(wide.step(), step, 1e-9);

  for (const auto& list : narrowLists) {
    const std::vector<double> values = listValues(folder + "/I" + list.first + "LIST.tervane");
    ASSERT_EQ(values.size(), list.second.size()) << list.first;
    for (std::size_t v = 0; v < values.size(); ++v) EXPECT_NEAR(values[v], list.second[v], 2e-5) << list.first << " " << v;
  }
  for (const auto& curve : narrowCurves)
    expectSameRowsFromNarrowStart(curve.second, curveRows(folder + "/" + curve.first + "CAR.tervane"), step, curve.first + "CAR");
  const std::vector<std::vector<double>> wideDos = numberRows(folder + "/DOSCAR.tervane", 6, wide.points);
  const std::size_t rowsBelow = expectSameRowsFromNarrowStart(narrowDos, wideDos, step, "DOSCAR");
  // Below the old start the wider window shows the bands: its integrated DOS rises there from 0.
  ASSERT_GT(rowsBelow, 0u);
  double integratedAtWideStart = 0.0;
  for (std::size_t s = 0; s < spins; ++s) integratedAtWideStart += wideDos.at(0).at(1 + spins + s);
  EXPECT_NEAR(integratedAtWideStart, 0.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    ABINIT, SemicoreRun,
    ::testing::Values(
        SemicoreCase{{"semicore-fe", "abinit", "fe"},
                     "includeOrbitals spd\ncohpgenerator from 2.0 to 2.6\n",
                     -20.0,
                     "The PAW data set of Fe holds electrons in 3s, which the default basis of Fe (4s 3p 3d) has no "
                     "function of: their bands are projected onto other shells. basisfunctions Fe 3s 4s 3p 3d adds "
                     "it (basisfunctions Fe 3s 3p 3d where the crystal leaves 4s empty)."},
        SemicoreCase{{"semicore-gaas", "abinit", "gaas"}, "includeOrbitals spd\n", -0.5 * HartreeToElectronVolt, ""},
        SemicoreCase{{"semicore-si", "abinit", "si"}, "includeOrbitals sp\n", -20.0, ""}),
    [](const ::testing::TestParamInfo<SemicoreCase>& info) { return info.param.calculation.folder; });

}  // namespace
