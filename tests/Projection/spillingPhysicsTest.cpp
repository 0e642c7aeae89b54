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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <regex>

#include <Eigen/Core>

#include "PAW/PAWCrystal.h"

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


// Molecules and a layer whose PAW spheres overlap at their bonds (N2 1.10 A, O2 1.21 A, h-BN
// 1.45 A): what the overlapping spheres may add to the rebuilt band's norm is bounded pair by pair
// over the part of each sphere that the other reaches, which leaves the least spilling of every
// band within a few tenths of a per cent of 0 (the partial waves' incompleteness) and never above
// the spilling the run gives that band.
struct OverlapFloorCase {
  pawtest::Calculation calculation;
  double least;  //!< the least floor may be no lower, as a fraction
};

class OverlappingSpheres : public ::testing::TestWithParam<OverlapFloorCase> {};

TEST_P(OverlappingSpheres, LeaveEveryBandAFloorNearZeroAndBelowItsSpilling) {
  const std::string folder = pawtest::linkedCalculationFolder(GetParam().calculation);
  const std::string control = "bandwiseSpilling\ndoNotUseAbsoluteSpilling\nnoInteractions\nskipDOS\n";
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::vector<std::vector<double>> blocks = bandwiseSpillings(folder + "/bandwiseSpilling.tervane");
  pawtest::InFolder inFolder(folder, control);
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  ASSERT_FALSE(crystal->getSphereOverlaps().empty());
  const std::size_t spins = static_cast<std::size_t>(crystal->getNumberOfSpins());
  ASSERT_EQ(blocks.size(), crystal->getKpoints().size() * spins);
  double leastFloor = 1.0, leastSpilling = 1.0;
  for (std::size_t k = 0; k < crystal->getKpoints().size(); ++k) {
    PAWKpoint& kpoint = *crystal->getKpoints()[k];
    pawtest::prepareKpoint(*crystal, kpoint);
    const std::vector<Eigen::VectorXd> floors = kpoint.tightSpillingFloors(0.0);
    ASSERT_EQ(floors.size(), spins);
    for (std::size_t s = 0; s < spins; ++s) {
      const std::vector<double>& spillings = blocks[k * spins + s];
      ASSERT_LE(spillings.size(), static_cast<std::size_t>(floors[s].size()));
      for (std::size_t b = 0; b < spillings.size(); ++b) {
        const double floor = floors[s](static_cast<Eigen::Index>(b)), spilling = spillings[b] / 100.0;
        // the file prints per cent to a few decimals
        EXPECT_LE(floor, spilling + 1e-6) << "k-point " << k + 1 << " spin " << s + 1 << " band " << b + 1;
        leastFloor = std::min(leastFloor, floor);
        leastSpilling = std::min(leastSpilling, spilling);
      }
    }
    kpoint.freeWavefunctionCharacters();
    kpoint.removeCoefficientsFromMemory();
  }
  EXPECT_GE(leastFloor, GetParam().least);
  EXPECT_LE(leastFloor, leastSpilling);
}

INSTANTIATE_TEST_SUITE_P(Runs, OverlappingSpheres,
                         ::testing::Values(OverlapFloorCase{pawtest::Calculation{"q-hbn", "qe", "hbn"}, -0.003},
                                           OverlapFloorCase{pawtest::Calculation{"q-n2", "qe", "n2"}, -0.003},
                                           OverlapFloorCase{pawtest::Calculation{"a-o2", "abinit", "o2_triplet"}, -0.003}),
                         [](const ::testing::TestParamInfo<OverlapFloorCase>& info) {
                           return info.param.calculation.name.substr(2);
                         });

}  // namespace
