// Semicore shells of the JTH data sets on whole runs of the ABINIT test calculations:
// bcc Fe, whose data set fills 3s beside 4s, gets a default basis without 3s, and its
// 3s and 3p bands lie below the default window of -20 eV; GaAs takes its window from
// _DOS_AT0001, whose absolute range, placed around the Fermi level, leaves the Ga 3d
// bands below it; silicon has neither. The electrons the window misses are counted
// independently from ABINIT's _EIG file: the weight of every band below the window's
// lower end, fully occupied (2 electrons without spin, 1 per spin channel; the .abo
// lists these deep bands as full).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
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

TEST_P(SemicoreRun, FilledShellsWithoutFunctionAndOccupiedBandsBelowTheWindowAreNamedWithTheirElectrons) {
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
                         "window, which starts at ([-0-9.]+) eV \\(relative to the Fermi level\\): every curve and "
                         "integrated value misses their ([0-9.]+) electrons per cell; cohpstartenergy ([-0-9]+) in "
                         "tervanein takes them in\\.)\n");
  std::smatch match;
  if (expected.electrons == 0.0) {
    EXPECT_FALSE(std::regex_search(log, match, below)) << log;
    return;
  }
  ASSERT_TRUE(std::regex_search(log, match, below)) << log;
  EXPECT_NEAR(std::stod(match[7]), expected.electrons, 2e-4 * expected.electrons);
  EXPECT_NEAR(std::stod(match[3]), expected.lowest, 0.01);
  EXPECT_NEAR(std::stod(match[5]), expected.highest, 0.01);
  // the window is aligned to its grid by less than a step
  EXPECT_NEAR(std::stod(match[6]), c.windowLowerEnd, 0.1);
  ASSERT_NE(summary, std::string::npos);
  EXPECT_NE(log.find("\n  - " + match[1].str() + "\n", summary), std::string::npos) << log;

  // The start the warning names takes every one of them in.
  std::ofstream(folder + "/tervanein") << c.control << "cohpstartenergy " << match[8] << "\n";
  const ProgramRun wider = runTervaneIn(folder);
  ASSERT_EQ(wider.exitStatus, 0) << wider.standardError;
  EXPECT_THAT(readWholeFile(folder + "/tervaneout"), Not(HasSubstr("lie below the energy window")));
}

INSTANTIATE_TEST_SUITE_P(
    ABINIT, SemicoreRun,
    ::testing::Values(
        SemicoreCase{{"semicore-fe", "abinit", "fe"},
                     "includeOrbitals spd\n",
                     -20.0,
                     "The PAW data set of Fe holds electrons in 3s, which the default basis of Fe (4s 3p 3d) has no "
                     "function of: their bands are projected onto other shells. basisfunctions Fe 3s 4s 3p 3d adds "
                     "it (basisfunctions Fe 3s 3p 3d where the crystal leaves 4s empty)."},
        SemicoreCase{{"semicore-gaas", "abinit", "gaas"}, "includeOrbitals spd\n", -0.5 * HartreeToElectronVolt, ""},
        SemicoreCase{{"semicore-si", "abinit", "si"}, "includeOrbitals sp\n", -20.0, ""}),
    [](const ::testing::TestParamInfo<SemicoreCase>& info) { return info.param.calculation.folder; });

}  // namespace
