// Where the curves are integrated by Gaussian smearing, the integrated values are read
// off at the Fermi level, which counts the states near it by the Gaussians, not by their
// occupations: under fixed occupations the level is the highest occupied state, which then
// counts half. Whole runs of the test calculations show that the run says so exactly where
// it happens. The warning's two counts are held against independent truths: the electrons
// are the electron count the DFT program states (nelect of ABINIT's main output, nelec of
// Quantum ESPRESSO's data file, NELECT of vasprun.xml; the bands beyond the cut of these runs
// hold less than 0.001 of them), and the integrated DOS is the one DOSCAR.tervane writes at
// the Fermi level, through the whole projection. Without the warning the two agree within
// the warning's tolerance.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! the tolerance of the warning, electrons per cell and channel
constexpr double countTolerance = 0.01;
//! DOSCAR.tervane's five decimals, summed over two channels at most, and the grid point's
//! distance from the Fermi level (below 1e-9 eV)
constexpr double doscarRounding = 2e-5;
//! the warning's four decimals
constexpr double warningRounding = 5e-5;

struct CountCase {
  pawtest::Calculation calculation;
  std::string control;
  //! the electrons per cell the DFT program states
  double electrons;
  //! true where the integrated DOS at the level misses them
  bool warned;
  //! electrons per cell of the states at the level, which the curves count half, where every
  //! other state lies so far from it that it counts whole or not at all; NaN where others count in part
  double atTheLevel;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.calculation.name; }

//! the integrated DOS of each channel at the Fermi level, from DOSCAR.tervane's total block
std::vector<double> integratedDosAtFermiLevel(const std::string& folder) {
  const std::vector<std::string> lines = linesOf(readWholeFile(folder + "/DOSCAR.tervane"));
  const std::vector<double> header = numbersOf(lines.at(5));
  const auto points = static_cast<std::size_t>(header.at(2));
  const double step = (header.at(0) - header.at(1)) / static_cast<double>(points - 1);
  for (std::size_t row = 6; row < 6 + points; ++row) {
    const std::vector<double> values = numbersOf(lines.at(row));
    if (std::abs(values.at(0)) > 0.5 * step) continue;
    const std::size_t spins = (values.size() - 1) / 2;
    return std::vector<double>(values.begin() + 1 + static_cast<long>(spins), values.end());
  }
  ADD_FAILURE() << "no row of DOSCAR.tervane lies at the Fermi level";
  return {};
}

class CountAtFermiLevelRun : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountAtFermiLevelRun, IsToldWithBothCountsWhereTheIntegratedDOSMissesTheOccupations) {
  const CountCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  std::ofstream(folder + "/tervanein") << c.control;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::vector<double> integrated = integratedDosAtFermiLevel(folder);
  ASSERT_FALSE(integrated.empty());
  double total = 0.0;
  for (const double channel : integrated) total += channel;
  if (!std::isnan(c.atTheLevel)) {
    EXPECT_NEAR(total, c.electrons - 0.5 * c.atTheLevel, countTolerance);
  }

  const std::regex warning("\nWARNING: (the integrated values are read off the curves at the Fermi level, where the "
                           "integrated DOS \\(Gaussian smearing of ([0-9.]+) eV, GaussianSmearingWidth\\) is (.*): "
                           "the curves count a state at the level half and each state within about two widths of it "
                           "in part, whatever its occupation, so the integrated DOS and the ICOHP, ICOOP and ICOBI of "
                           "the lists count these states otherwise than the occupations do \\(docs/guide.md, "
                           "\"Integrated values at the Fermi level\"\\)\\.)\n");
  std::smatch match;
  if (!c.warned) {
    EXPECT_FALSE(std::regex_search(log, match, warning)) << log;
    EXPECT_THAT(log, Not(HasSubstr("read off the curves at the Fermi level")));
    if (integrated.size() == 1) {
      EXPECT_NEAR(total, c.electrons, countTolerance);
    }
    return;
  }
  ASSERT_TRUE(std::regex_search(log, match, warning)) << log;
  const std::size_t summary = log.find("\nWarnings above that change the results");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_NE(log.find("\n  - " + match[1].str() + "\n", summary), std::string::npos) << log;

  // Each channel that misses is named with its integrated DOS and its electrons.
  const std::string counts = match[3];
  const std::regex channel("([0-9.]+) per cell( in spin channel ([12]))? against the ([0-9.]+) electrons that (the|its) "
                           "occupations give the kept bands");
  double namedElectrons = 0.0;
  std::size_t named = 0;
  for (auto m = std::sregex_iterator(counts.begin(), counts.end(), channel); m != std::sregex_iterator(); ++m, ++named) {
    const std::size_t s = (*m)[3].matched ? std::stoul((*m)[3]) - 1 : 0;
    ASSERT_LT(s, integrated.size());
    EXPECT_EQ((*m)[3].matched, integrated.size() == 2);
    EXPECT_NEAR(std::stod((*m)[1]), integrated[s], doscarRounding + warningRounding) << "channel " << s + 1;
    EXPECT_GT(std::abs(std::stod((*m)[1]) - std::stod((*m)[4])), countTolerance);
    namedElectrons += std::stod((*m)[4]);
  }
  ASSERT_GT(named, 0u) << counts;
  // With one channel, or with both named, the electrons are the program's count, less what
  // bands beyond the cut hold (0.0007 in the Si metal)
  if (named == integrated.size()) {
    EXPECT_NEAR(namedElectrons, c.electrons, countTolerance);
  }
}

const std::string dosOnly = "noInteractions\n";
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    TestCalculations, CountAtFermiLevelRun,
    ::testing::Values(
        // fixed occupations (occopt 1) on a 4 x 4 x 4 grid: the level is the valence band top at Gamma
        // (triply degenerate, 6 electrons of a k-point of weight 1/64); the next states lie 0.5 eV and more below
        CountCase{{"count-si", "abinit", "si"}, dosOnly, 8.0, true, 6.0 / 64.0},
        // the same with a narrower smearing of the curves, named in the warning
        CountCase{{"count-si-narrow", "abinit", "si"}, dosOnly + "GaussianSmearingWidth 0.05\n", 8.0, true, 6.0 / 64.0},
        // H2 at Gamma alone with fixed occupations: its one occupied state, 2 electrons, counts half
        CountCase{{"count-h2", "qe", "h2"}, dosOnly + "basisfunctions H 1s\n", 2.0, true, 2.0},
        // N2 at Gamma alone with fixed occupations: its highest state, 2 electrons, counts half
        CountCase{{"count-n2", "qe", "n2"}, dosOnly, 10.0, true, 2.0},
        // fixed occupations in two spin channels, each filled up to its own highest state
        CountCase{{"count-si-spin-fixed", "abinit", "si_spin_fixed"}, dosOnly, 8.0, true, nan},
        // a gapped molecule under Gaussian smearing, each channel's level deep in its gap
        CountCase{{"count-o2", "abinit", "o2_triplet"}, dosOnly + "cohpstartenergy -31\n", 12.0, false, 0.0},
        // a metal under ABINIT's Gaussian smearing (occopt 7, tsmear 0.1 Ha), its curves smeared as widely:
        // 0.1 Ha is 2.7211386 eV, and each state then counts in the curves as in the occupations, 0.5 erfc((e - level) / width)
        CountCase{{"count-si-metal-matched", "abinit", "si_metal_gauss"}, dosOnly + "GaussianSmearingWidth 2.7211386\n",
                  4.0, false, nan},
        // the same metal with the curves' default width, 0.2 eV
        CountCase{{"count-si-metal", "abinit", "si_metal_gauss"}, dosOnly, 4.0, true, nan},
        // tetrahedra of Quantum ESPRESSO, whose curves are integrated by Gaussian smearing all the same
        CountCase{{"count-cu-tetra", "qe", "cu_tetra"}, dosOnly + "basisfunctions Cu 4s 3d\n", 11.0, true, nan},
        // VASP's tetrahedra (ISMEAR -5), which integrate the curves too
        CountCase{pawtest::siliconVASP(), dosOnly, 4.0, false, nan}));

// H2 holds one occupied state, at the level, and no other within 10 eV of it: read off at the
// level, its bond's ICOHP, ICOOP and integrated DOS are half of what the same curves hold in
// the middle of the gap, where the state counts whole (to erfc(26) there).
TEST(CountAtFermiLevel, TheOneOccupiedStateOfH2CountsHalfInEveryIntegratedListAtTheLevel) {
  const std::string folder = pawtest::linkedCalculationFolder({"count-h2-lists", "qe", "h2"});
  std::ofstream(folder + "/tervanein") << "basisfunctions H 1s\ncohpgenerator from 0.6 to 0.9 type H type H\n"
                                          "skipCOBI\nskipMadelungEnergy\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  // the middle of the gap between the state at the level and the next, 10.4374 eV above it
  const double gapMiddle = 5.2187;
  for (const std::string type : {"COHP", "COOP"}) {
    // the list's one bond line, after its heading
    double atTheLevel = std::numeric_limits<double>::quiet_NaN();
    for (const std::string& line : linesOf(readWholeFile(folder + "/I" + type + "LIST.tervane"))) {
      const std::vector<std::string> words = wordsOf(line);
      if (words.size() > 1 && words.front() == "1") atTheLevel = std::stod(words.back());
    }
    ASSERT_FALSE(std::isnan(atTheLevel)) << "no bond in I" << type << "LIST.tervane";
    // the curve file: line 2 the counts, then the names, then rows of energy, average, its integral, ...
    const std::vector<std::string> lines = linesOf(readWholeFile(folder + "/" + type + "CAR.tervane"));
    const std::vector<double> counts = numbersOf(lines.at(1));
    const double step = (counts.at(4) - counts.at(3)) / (counts.at(2) - 1.0);
    bool found = false;
    for (std::size_t row = 2 + static_cast<std::size_t>(counts.at(0)); row < lines.size(); ++row) {
      const std::vector<double> values = numbersOf(lines.at(row));
      if (values.size() < 5 || std::abs(values.at(0) - gapMiddle) > 0.5 * step) continue;
      EXPECT_NEAR(2.0 * atTheLevel, values.at(4), 2e-5 + 1e-5 * std::abs(values.at(4))) << type;
      EXPECT_GT(std::abs(values.at(4)), 0.1) << type;
      found = true;
      break;
    }
    EXPECT_TRUE(found) << "no row of " << type << "CAR.tervane in the middle of the gap";
  }
  const std::vector<double> integrated = integratedDosAtFermiLevel(folder);
  ASSERT_EQ(integrated.size(), 1u);
  EXPECT_NEAR(integrated.front(), 1.0, doscarRounding);
}

}  // namespace
