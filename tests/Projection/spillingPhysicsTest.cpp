// Where the spilling of a real calculation comes from. The one-atom fcc silicon of the
// VASP data keeps four bands per k-point for its four s and p functions; near the zone
// centre and boundary some of these four lie 5 to 20 eV above the Fermi level and carry
// much d character, which no s or p function holds. One state even carries a
// representation of the site group that no s or p function has: it has no projection on
// the basis at all, whatever the radial shape of the basis functions. So the total
// spilling (the mean over all kept band states) is several per cent, while the occupied
// states, which carry the bonds, are held well. That such large band spillings are real,
// not an artefact of the projection, is checked in real space by the LCAO plot tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <regex>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/damagedRun.h"
#include "support/sharedData.h"

namespace {

//! per k-point (in file order) the band spillings in per cent
std::vector<std::vector<double>> bandwiseSpillings(const std::string& path) {
  std::istringstream text(readWholeFile(path));
  std::vector<std::vector<double>> blocks;
  std::string line;
  while (std::getline(text, line)) {
    if (line.rfind("Spillings at k point", 0) == 0) {
      blocks.emplace_back();
    } else if (!blocks.empty()) {
      blocks.back().push_back(std::stod(line));
    }
  }
  return blocks;
}

TEST(SpillingPhysics, FccSiliconLosesStatesOfDCharacterButHoldsItsLowestBandAndItsCharge) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::siliconVASP());
  std::ofstream(folder + "/tervanein") << "bandwiseSpilling\nnoInteractions\nskipDOS\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::vector<std::vector<double>> blocks = bandwiseSpillings(folder + "/bandwiseSpilling.tervane");
  ASSERT_EQ(blocks.size(), 286u);

  size_t lost = 0;
  double lowestBandWorst = 0.0;
  for (const std::vector<double>& block : blocks) {
    ASSERT_EQ(block.size(), 4u);
    lowestBandWorst = std::max(lowestBandWorst, block[0]);
    for (double spilling : block) {
      EXPECT_GE(spilling, 0.0);
      EXPECT_LE(spilling, 100.0 + 1e-3);
      if (spilling > 99.0) ++lost;
    }
  }
  // a state of d symmetry: nothing of it is in the basis
  EXPECT_GT(lost, 0u);
  // the s-like lowest band is represented to within 2 % at every k-point
  EXPECT_LT(lowestBandWorst, 2.0);
  // the occupied states lose less than half of what all kept states lose on average
  const std::string log = readWholeFile(folder + "/tervaneout");
  std::smatch total, charge;
  ASSERT_TRUE(std::regex_search(log, total, std::regex("abs\\. total  spilling: +([0-9.]+)%")));
  ASSERT_TRUE(std::regex_search(log, charge, std::regex("abs\\. charge spilling: +([0-9.]+)%")));
  EXPECT_LT(std::stod(charge[1]), 0.5 * std::stod(total[1]));
}

// No basis holds more of a band than the norm of the all-electron band rebuilt from its
// projections, as long as its overlaps S(k) are those of its functions. Summed within a radius
// they are not, and a band may then appear to hold more: diamond silicon's bands summed over
// first neighbours only (4 Angstrom) spill down to -259 %, barium's with its diffuse 6s at the
// default 12 Angstrom to -1.6 %. The run says so, by how much at least, and names a radius at
// which the overlaps left out can move the band by no more than a hundredth of a point; taken,
// that radius holds every spilling at or above what exact overlaps allow.
struct CutCase {
  const char* name;
  const char* program;
  const char* folder;
  const char* radiusLine;
};

class OverlapsCutShortOfWhatABandNeeds : public ::testing::TestWithParam<CutCase> {};

TEST_P(OverlapsCutShortOfWhatABandNeeds, AreNamedAndTheRadiusNamedHoldsTheSpillings) {
  const CutCase& cut = GetParam();
  const std::string folder = copyCalculationFolder(
      sourcePath(std::string("tests/data/") + cut.program + "/" + cut.folder), std::string("spilling-cut-") + cut.name);
  if (std::string(cut.program) == "abinit") {
    // the data sets beside the run, as its files file names them
    const std::string files = folder + "/" + cut.folder + ".files";
    std::istringstream lines(readWholeFile(files));
    std::ostringstream rewritten;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (number > 5 && line.compare(0, 7, "../psp/") == 0) {
        line = line.substr(7);
        std::ofstream(folder + "/" + line) << readWholeFile(sourcePath("tests/data/abinit/psp/" + line));
      }
      rewritten << line << "\n";
    }
    std::ofstream(files, std::ios::trunc) << rewritten.str();
  }
  const std::string quiet = "skipCOOP\nskipCOBI\nskipDOS\nskipMadelungEnergy\nnoInteractions\n";
  std::ofstream(folder + "/tervanein", std::ios::trunc) << cut.radiusLine << quiet;
  const ProgramRun shortRun = runTervaneIn(folder);
  ASSERT_EQ(shortRun.exitStatus, 0) << shortRun.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  std::smatch warning;
  ASSERT_TRUE(std::regex_search(
      log, warning,
      std::regex("WARNING: band [0-9]+ of k-point [0-9]+ spills (-[0-9.]+) %, below the (-?[0-9.e-]+) % that exact "
                 "overlaps S\\(k\\) allow[^\n]*by at least ([0-9.e-]+) percentage points\\. Beyond ([0-9]+) Angstrom "
                 "[^\n]*set overlapCutOffRadius ([0-9]+) in tervanein\\.")))
      << log;
  const double spilling = std::stod(warning[1]), floor = std::stod(warning[2]), movement = std::stod(warning[3]);
  EXPECT_LT(spilling, floor);
  EXPECT_NEAR(movement, floor - spilling, 1e-5 * std::abs(floor - spilling) + 1e-6);
  EXPECT_EQ(warning[4], warning[5]);
  EXPECT_NE(log.find("move the spillings below what exact overlaps allow"), std::string::npos);

  std::ofstream(folder + "/tervanein", std::ios::trunc) << "overlapCutOffRadius " << warning[5] << "\n" << quiet;
  const ProgramRun widerRun = runTervaneIn(folder);
  EXPECT_EQ(widerRun.exitStatus, 0) << widerRun.standardError;
  const std::string widerLog = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(widerLog.find("ERROR: "), std::string::npos);
  EXPECT_EQ(widerLog.find("exact overlaps"), std::string::npos) << widerLog;
}

INSTANTIATE_TEST_SUITE_P(Runs, OverlapsCutShortOfWhatABandNeeds,
                         ::testing::Values(CutCase{"si_first_neighbours", "qe", "si", "overlapCutOffRadius 4\n"},
                                           CutCase{"si_5", "qe", "si", "overlapCutOffRadius 5\n"},
                                           CutCase{"ba_default", "abinit", "ba_bcc", "userecommendedbasisfunctions\n"}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
