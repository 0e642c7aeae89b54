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
// projections, as long as its overlaps S(k) are those of its functions. Summed over first
// neighbours only, they are not: diamond silicon's bands then spill down to -115 %, below the
// least its projections allow, and the run is refused; the radius the refusal advises is taken.
TEST(SpillingPhysics, OverlapsCutShortOfTheNeighboursABandNeedsAreRefusedAndALargerRadiusIsTaken) {
  const std::string folder = copyCalculationFolder(sourcePath("tests/data/qe/si"), "spilling-floor-si");
  const std::string quiet = "skipCOOP\nskipCOBI\nskipDOS\nskipMadelungEnergy\n";
  std::ofstream(folder + "/tervanein", std::ios::trunc) << "overlapCutOffRadius 4\n" << quiet;
  const ProgramRun shortRun = runTervaneIn(folder);
  EXPECT_NE(shortRun.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  std::smatch refusal;
  ASSERT_TRUE(std::regex_search(log, refusal,
                                std::regex("ERROR: band 5 of k-point 5 spills (-[0-9.]+) %, below (-[0-9.]+) %")))
      << log;
  EXPECT_LT(std::stod(refusal[1]), std::stod(refusal[2]));
  EXPECT_NE(log.find("a larger radius takes them in"), std::string::npos);

  std::ofstream(folder + "/tervanein", std::ios::trunc) << "overlapCutOffRadius 8\n" << quiet;
  const ProgramRun widerRun = runTervaneIn(folder);
  EXPECT_EQ(widerRun.exitStatus, 0) << widerRun.standardError;
  EXPECT_EQ(readWholeFile(folder + "/tervaneout").find("ERROR: "), std::string::npos);
}

}  // namespace
