// The multi-centre bond descriptor: its orbital combinations, permutation counts
// and labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LCAO/MCCOInteraction.h"
#include "LCAO/mcTestSupport.h"

namespace {

using Eigen::Vector3d;
using mctest::ChainCrystal;
using mctest::chainOf;

//! Bi1 (1 function), Te2 (4), Bi3 (9)
void buildLabelledCrystal(ChainCrystal& crystal) {
  // The crystal sets no case on element symbols. The titles below print "bi" as "Bi" with a
  // 1-based atom number.
  crystal.addAtomWithFunctions("bi", Vector3d(0.0, 0.0, 0.0), 1);
  crystal.addAtomWithFunctions("te", Vector3d(0.5, 0.5, 0.0), 4);
  crystal.addAtomWithFunctions("bi", Vector3d(0.5, 0.0, 0.5), 9);
}

TEST(MCCOInteraction, ListsCombinationsWithTheLastCentreRunningFastest) {
  ChainCrystal crystal(1, 1);
  buildLabelledCrystal(crystal);
  // The chain takes atom indices and one cell per centre. An optional last flag makes it
  // orbitalwise.
  const MCCOInteraction chain = chainOf(crystal, {0, 1, 2}, {Vector3d::Zero(), Vector3d::Zero(), Vector3d::Zero()});
  const std::vector<Eigen::VectorXi>& list = chain.getBasisFunctionList();
  // 1 * 4 * 9 = 36 combinations, one function from each centre.
  ASSERT_EQ(chain.getNumberOfCombinations(), 36);
  ASSERT_EQ(list.size(), 36u);
  // first functions: Bi1 at 0, Te2 at 1, Bi3 at 5
  EXPECT_EQ(list[0], Eigen::Vector3i(0, 1, 5));
  EXPECT_EQ(list[1], Eigen::Vector3i(0, 1, 6));
  EXPECT_EQ(list[8], Eigen::Vector3i(0, 1, 13));
  // The middle centre advances only after the last centre has run through its 9 functions, 5 to
  // 13.
  EXPECT_EQ(list[9], Eigen::Vector3i(0, 2, 5));
  EXPECT_EQ(list[35], Eigen::Vector3i(0, 4, 13));
  // Without the orbitalwise flag, the whole chain is one interaction. With the flag, each of the
  // 36 combinations counts separately.
  EXPECT_EQ(chain.getTotalNumberOfInteractions(), 1u);
  EXPECT_EQ(chainOf(crystal, {0, 1, 2}, {Vector3d::Zero(), Vector3d::Zero(), Vector3d::Zero()}, true)
                .getTotalNumberOfInteractions(),
            36u);
}

TEST(MCCOInteraction, OneAtomInTwoCellsPairsEveryFunctionWithEveryFunctionItselfIncluded) {
  ChainCrystal crystal(1, 1);
  buildLabelledCrystal(crystal);
  // Te2 appears in two cells, so its 4 functions pair 4 * 4 = 16 ways, same-function pairs
  // included.
  const MCCOInteraction chain = chainOf(crystal, {1, 1}, {Vector3d::Zero(), Vector3d(1, 0, 0)});
  ASSERT_EQ(chain.getBasisFunctionList().size(), 16u);
  EXPECT_EQ(chain.getBasisFunctionList()[0], Eigen::Vector2i(1, 1));
  // Entry 5 is 5 / 4 = 1 and 5 % 4 = 1 past Te2's first function, index 1, so both centres use
  // function 2.
  EXPECT_EQ(chain.getBasisFunctionList()[5], Eigen::Vector2i(2, 2));
}

struct PermutationCase {
  std::string name;
  std::vector<int> atoms;
  std::vector<Vector3d> cells;
  size_t permutations;
};

class Permutations : public ::testing::TestWithParam<PermutationCase> {};

TEST_P(Permutations, CountDistinctArrangementsOfTheCentresDividedByEqualCentres) {
  ChainCrystal crystal(1, 1);
  buildLabelledCrystal(crystal);
  const PermutationCase& c = GetParam();
  EXPECT_EQ(chainOf(crystal, c.atoms, c.cells).getNumberOfPermutations(), c.permutations);
}

const Vector3d o(0, 0, 0), x(1, 0, 0), y(0, 1, 0);
// One atom twice in one cell gives no arrangement at all. The same atom in two cells counts as two
// distinct centres, so that case gives 2, like three distinct centres. Two, three and four
// distinct centres give 1, 2 and 6.
INSTANTIATE_TEST_SUITE_P(
    Chains, Permutations,
    ::testing::Values(PermutationCase{"TwoDistinct", {0, 1}, {o, o}, 1},
                      PermutationCase{"OneAtomTwiceInOneCell", {0, 0}, {o, o}, 0},
                      PermutationCase{"ThreeDistinct", {0, 1, 2}, {o, o, o}, 2},
                      PermutationCase{"TwoOfThreeEqual", {0, 1, 0}, {o, o, o}, 1},
                      PermutationCase{"SameAtomInTwoCells", {0, 1, 0}, {o, o, x}, 2},
                      PermutationCase{"FourDistinct", {0, 1, 2, 0}, {o, o, o, x}, 6},
                      PermutationCase{"TwoPairs", {0, 1, 0, 1}, {o, o, o, o}, 1},
                      // 20! still fits a 64-bit count: a 21-centre chain of distinct centres
                      PermutationCase{"TwentyOneCentres",
                                      std::vector<int>(21, 0),
                                      [] {
                                        std::vector<Vector3d> cells;
                                        for (int i = 0; i < 21; ++i) cells.emplace_back(i, 0, 0);
                                        return cells;
                                      }(),
                                      2432902008176640000ULL}),
    [](const ::testing::TestParamInfo<PermutationCase>& info) { return info.param.name; });

// isIn returns the position of the triple whose atom and cell both match, or -1 if no triple
// matches.
TEST(MCCOInteraction, IsInComparesAtomsByIdentityAndCellsExactly) {
  ChainCrystal crystal(1, 1);
  buildLabelledCrystal(crystal);
  // Each triple holds an atom, a cell and a count. Both counts here are 1.
  std::vector<MCCOInteraction::centreCount> triples = {
      MCCOInteraction::centreCount(crystal.getAtom(0), o, 1), MCCOInteraction::centreCount(crystal.getAtom(1), x, 1)};
  EXPECT_EQ(MCCOInteraction::isIn(triples, crystal.getAtom(1), x), 1);
  EXPECT_EQ(MCCOInteraction::isIn(triples, crystal.getAtom(1), o), -1);
  // atom 3 is bismuth like atom 1, but another atom
  EXPECT_EQ(MCCOInteraction::isIn(triples, crystal.getAtom(2), o), -1);
}

TEST(MCCOInteraction, TitlesNameEveryCentreWithItsCellAndOrbitalwiseEveryFunction) {
  ChainCrystal crystal(1, 1);
  buildLabelledCrystal(crystal);
  const std::vector<Vector3d> cells = {o, Vector3d(0, 0, 1), x};
  // The title starts with "No." and the given number. It then names each centre as symbol, 1-based
  // atom number and cell, joined by "->".
  EXPECT_EQ(chainOf(crystal, {0, 1, 0}, cells).getTitle(4), "No.4:Bi1[0 0 0]->Te2[0 0 1]->Bi1[1 0 0]\n");
  const MCCOInteraction orbitalwise = chainOf(crystal, {0, 1, 0}, cells, true);
  const std::string title = orbitalwise.getTitle(4);
  // Bi1 has one function and Te2 has four, so the orbitalwise chain has 1 * 4 * 1 = 4
  // combinations, each on its own line.
  EXPECT_EQ(std::count(title.begin(), title.end(), '\n'), 4);
  EXPECT_EQ(title.substr(0, title.find('\n') + 1), "No.4:Bi1[0 0 0][1s]->Te2[0 0 1][1s]->Bi1[1 0 0][1s]\n");
  EXPECT_NE(title.find("No.4:Bi1[0 0 0][1s]->Te2[0 0 1][2p_x]->Bi1[1 0 0][1s]\n"), std::string::npos);
  // A single interaction's title leaves out the number and the cells.
  EXPECT_EQ(orbitalwise.getTitleOfSingleInteraction(1), "Bi1[1s]->Te2[2p_y]->Bi1[1s]");

  const MCCOInteraction cellLabels = chainOf(crystal, {0, 1, 2}, {Vector3d(1, 0, -1), -o, Vector3d(-0.0, -0.0, -1)});
  // All entries of one cell share one width, set by the longest entry. A negative zero keeps its
  // sign, so -o prints as "[-0 -0 -0]".
  EXPECT_EQ(cellLabels.getTranslationString(0), "[ 1  0 -1]");
  EXPECT_EQ(cellLabels.getTranslationString(1), "[-0 -0 -0]");
  EXPECT_EQ(cellLabels.getTranslationString(2), "[-0 -0 -1]");
  EXPECT_EQ(cellLabels.getElementSymbolWithAtomIndexForPrinting(2), "Bi3");
  // the largest cells a line may name are written in full, as whole numbers
  const MCCOInteraction farCells =
      chainOf(crystal, {0, 1, 2}, {Vector3d(1000000, 0, -1000000), Vector3d(999999, 123456, 7), o});
  // -1000000 takes 8 characters, so the 0 is padded to 8 as well. The second cell's widest entry,
  // 999999, gives width 6.
  EXPECT_EQ(farCells.getTranslationString(0), "[ 1000000        0 -1000000]");
  EXPECT_EQ(farCells.getTranslationString(1), "[999999 123456      7]");
  EXPECT_EQ(farCells.getTitle(1), "No.1:Bi1[ 1000000        0 -1000000]->Te2[999999 123456      7]->Bi3[0 0 0]\n");
  EXPECT_EQ(cellLabels.getAtomIndex(1), 1);
}

TEST(MCCOInteraction, ChainWithoutCombinationsGivesAZeroCurveOfTheUsualShape) {
  ChainCrystal crystal(1, 1);
  crystal.addAtomWithFunctions("bi", Vector3d(0.0, 0.0, 0.0), 2);
  crystal.addAtomWithFunctions("te", Vector3d(0.5, 0.5, 0.0), 0);
  // The stored window has 11 points, and that sets the row count of the curves below.
  crystal.setStoredWindow(-5.0, 5.0, 11);
  MCCOInteraction chain = chainOf(crystal, {0, 1}, {o, o});
  // Te2 has no functions, so no combination exists. getNcCOBI must still return an all-zero array
  // of 11 rows and 2 columns.
  EXPECT_EQ(chain.getNumberOfCombinations(), 0);
  const Eigen::ArrayXXd curves = chain.getNcCOBI(0);
  EXPECT_EQ(curves.rows(), 11);
  EXPECT_EQ(curves.cols(), 2);
  EXPECT_EQ(curves.abs().maxCoeff(), 0.0);
}

}  // namespace
