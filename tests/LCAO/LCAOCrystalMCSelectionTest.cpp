// Selection of the multi-centre bonds: the two-atom copies of the two-centre
// bonds, "cobibetween" chains, refused lines, and the "cobigenerator" search
// against a brute-force enumeration of atoms and cells.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/bondLineWarnings.h"
#include "LCAO/mcTestSupport.h"
#include "support/testNames.h"
#include "utils/resultWarnings.h"

namespace {

using ::testing::HasSubstr;
using Eigen::Vector3d;
using mctest::ChainCrystal;

//! Ga1, As2, Ga3 with 1, 4 and 1 functions in the skewed cell
void buildCrystal(ChainCrystal& crystal) {
  crystal.addAtomWithFunctions("ga", Vector3d(0.0, 0.0, 0.0), 1);
  crystal.addAtomWithFunctions("as", Vector3d(0.25, 0.25, 0.25), 4);
  crystal.addAtomWithFunctions("ga", Vector3d(0.5, 0.5, 0.0), 1);
}

TEST(MultiCentreSelection, CopiesEveryTwoCentreBondFirstThenTheChainsOfTheLines) {
  const lcaotest::ControlFileScope control("cobibetween atom 1 atom 2 cell 0 0 1 atom 3\n");
  ChainCrystal crystal(1, 1);
  buildCrystal(crystal);
  const Vector3d T(1, 0, 0);
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, false, &crystal, Vector3d::Zero(), false);
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, true, &crystal, Vector3d::Zero(), false);
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, false, &crystal, Vector3d::Zero(), true);
  crystal.bonds().emplace_back(crystal.getAtom(1), crystal.getAtom(2), 3.5, false, &crystal, T, false);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  const std::vector<MCCOInteraction>& chains = crystal.getMCCOInteractions();
  ASSERT_EQ(chains.size(), 6u);
  const bool orbitalwise[] = {false, true, false, false, false, false};
  const bool absolute[] = {false, false, false, true, false, false};
  for (size_t e = 0; e < 5; ++e) {
    EXPECT_EQ(chains[e].isOrbitalwise(), orbitalwise[e]) << e;
    EXPECT_EQ(chains[e].isAbsolute(), absolute[e]) << e;
  }
  for (size_t e = 0; e < 5; ++e) {
    ASSERT_EQ(chains[e].getNumberOfAtoms(), 2u);
    EXPECT_EQ(chains[e].getDistance().size(), 1);
  }
  // a copy names the bond's second atom first, as the two-centre files do ("As2->Ga1"),
  // and puts the first atom where the bond has it seen from the second: at +T
  EXPECT_EQ(chains[0].getAtomIndex(0), 1);
  EXPECT_EQ(chains[0].getAtomIndex(1), 0);
  EXPECT_EQ(chains[0].getTranslationString(1), "[0 0 0]");
  EXPECT_EQ(chains[0].getDistance()(0), 2.5);
  EXPECT_EQ(chains[4].getTranslation()[1], T);
  EXPECT_EQ(chains[4].getAtomIndex(0), 2);
  EXPECT_EQ(chains[4].getAtomIndex(1), 1);
  EXPECT_EQ(chains[4].getElementSymbolWithAtomIndexForPrinting(0) + "->" +
                chains[4].getElementSymbolWithAtomIndexForPrinting(1),
            crystal.bonds()[3].getElementSymbolWithAtomIndex2ForPrinting() + "->" +
                crystal.bonds()[3].getElementSymbolWithAtomIndex1ForPrinting());
  // the chain joins the same two positions as the bond, whose second atom sits at f2 - T
  const Eigen::Matrix3d lattice = crystal.getUnitCell()->getLatticeReal();
  const Vector3d chainStep =
      lattice * (crystal.getAtom(1)->getCoordinatesFrac() + chains[4].getTranslation()[1] -
                 crystal.getAtom(2)->getCoordinatesFrac() - chains[4].getTranslation()[0]);
  const Vector3d bondStep =
      lattice * (crystal.getAtom(1)->getCoordinatesFrac() - (crystal.getAtom(2)->getCoordinatesFrac() - T));
  EXPECT_TRUE(chainStep.isApprox(bondStep, 1e-12)) << chainStep.transpose() << " / " << bondStep.transpose();

  const MCCOInteraction& chain = chains[5];
  ASSERT_EQ(chain.getNumberOfAtoms(), 3u);
  EXPECT_EQ(chain.getTranslation()[1], Vector3d(0, 0, 1));
  EXPECT_EQ(chain.getTranslation()[2], Vector3d(0, 0, 0));
  const Eigen::Matrix3d L = crystal.getUnitCell()->getLatticeReal();
  const Vector3d p0 = L * crystal.getAtom(0)->getCoordinatesFrac();
  const Vector3d p1 = L * (crystal.getAtom(1)->getCoordinatesFrac() + Vector3d(0, 0, 1));
  const Vector3d p2 = L * crystal.getAtom(2)->getCoordinatesFrac();
  EXPECT_NEAR(chain.getDistance()(0), (p1 - p0).norm(), 1e-12);
  EXPECT_NEAR(chain.getDistance()(1), (p2 - p1).norm(), 1e-12);
  EXPECT_NEAR(chain.getDistance()(2), (p0 - p2).norm(), 1e-12);
  // the absolute copy of the two-centre bond and the chain
  EXPECT_THAT(log.text(), HasSubstr("\nSetting up multi-center interactions... found 2 interactions."));
}

TEST(MultiCentreSelection, WithoutMultiCentreLinesOrWithNoInteractionsSelectsNothing) {
  for (const std::string text : {"cohpbetween atom 1 atom 2\n", "noInteractions\ncobibetween atom 1 atom 2\n"}) {
    const lcaotest::ControlFileScope control(text);
    ChainCrystal crystal(1, 1);
    buildCrystal(crystal);
    crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, false, &crystal, Vector3d::Zero(), false);
    const RunLogCapture log;
    crystal.setupMCCOInteractions();
    EXPECT_TRUE(crystal.getMCCOInteractions().empty());
    EXPECT_EQ(log.text(), "");
  }
}

struct LineCase {
  std::string line;
  //! number of entries the line yields; 0 with the warning lines
  size_t entries;
  std::string keyword;
  //! first warning line after "WARNING: " when it names what is wrong; empty: a syntax error
  std::string reason = "";
};

class ChainLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ChainLines, YieldTheirEntriesOrTheTwoWarningLines) {
  const LineCase& c = GetParam();
  const lcaotest::ControlFileScope control(c.line + "\n");
  ChainCrystal crystal(1, 1);
  buildCrystal(crystal);
  // a two-centre bond, without which no chain is analysed; its two-atom copy comes first
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, false, &crystal, Vector3d::Zero(), false);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  EXPECT_EQ(crystal.getMCCOInteractions().size(), 1 + c.entries);
  const std::string warning = "\nWARNING: " + (c.reason.empty() ? "There is a syntax error in a " + c.keyword +
                                                                     " line in the tervanein file."
                                                               : c.reason) +
                              "\nWARNING: ignoring line \"" + c.line + "\"\n found 0 interactions.";
  if (c.entries == 0) {
    EXPECT_THAT(log.text(), HasSubstr(warning));
  } else {
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("WARNING")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ChainLines,
    ::testing::Values(LineCase{"cobibetween atom 1 atom 2 cell 0 0 1 atom 3", 1, "cobibetween"},
                      LineCase{"COBIBETWEEN Atom 1 ATOM 2 Cell 0 0 1 atom 3 orbitalwise absolute", 3, "cobibetween"},
                      LineCase{"cobibetween atom 1 cell 1 0 0 atom 1", 1, "cobibetween"},
                      LineCase{"cobibetween atom 1 atom 2 atom 3 atom 1 cell 0 1 0", 1, "cobibetween"},
                      LineCase{"cobibetween atom 0 atom 2", 0, "cobibetween",
                               "atom 0 in a cobibetween line of the tervanein file does not exist: the cell has 3 "
                               "atoms, numbered 1 to 3."},
                      LineCase{"cobibetween atom 1 atom 4", 0, "cobibetween",
                               "atom 4 in a cobibetween line of the tervanein file does not exist: the cell has 3 "
                               "atoms, numbered 1 to 3."},
                      LineCase{"cobibetween atom 1 atom 2 cell 1e300 0 0", 0, "cobibetween",
                               "the cell 1e+300 0 0 in a cobibetween line of the tervanein file is no lattice "
                               "translation: whole numbers of size at most 1000000 are."},
                      LineCase{"cobibetween atom 1", 0, "cobibetween"},
                      LineCase{"cobibetween 1 2", 0, "cobibetween"},
                      LineCase{"cobibetween atom 1 atom 2 cell 1 0", 0, "cobibetween"},
                      // a cell between lattice points is no cell
                      LineCase{"cobibetween atom 1 atom 2 cell 0.5 0 0", 0, "cobibetween",
                               "the cell 0.5 0 0 in a cobibetween line of the tervanein file is no lattice "
                               "translation: whole numbers of size at most 1000000 are."},
                      LineCase{"cobigenerator from 2.0 to 3.0 type Ga type As type Ga", 0, "cobigenerator"},
                      LineCase{"cobigenerator from 2.0 to 3.0 angle 20 type Ga type As", 0, "cobigenerator"},
                      LineCase{"cobigenerator from 2.0 to 3.0 angle 20 type Ga type Xx type Ga", 0, "cobigenerator"},
                      LineCase{"cobigenerator to 3.0 angle 20 type Ga type As type Ga", 0, "cobigenerator"},
                      // numbers are read whole: a slip is no number, not the digits before it
                      LineCase{"cobibetween atom 1,5 atom 2", 0, "cobibetween"},
                      LineCase{"cobibetween atom 1 atom 2 cell 0 0 1O atom 3", 0, "cobibetween"},
                      LineCase{"cobigenerator from 2,0 to 3,0 angle 20 type Ga type As type Ga", 0,
                               "cobigenerator"},
                      // an atom and itself in the same cell are no bond, in a pair as in a longer chain
                      LineCase{"cobibetween atom 1 atom 1", 0, "cobibetween",
                               "a cobibetween line of the tervanein file pairs atom 1 with itself in the same cell: "
                               "that is no bond, and its curves would be the atom's on-site terms; a bond to one of "
                               "its images names the image's cell (\"cell 1 0 0\")."},
                      LineCase{"cobibetween atom 2 cell 1 1 0 atom 2 cell 1 1 0 orbitalwise", 0, "cobibetween",
                               "a cobibetween line of the tervanein file pairs atom 2 with itself in the same cell: "
                               "that is no bond, and its curves would be the atom's on-site terms; a bond to one of "
                               "its images names the image's cell (\"cell 1 0 0\")."},
                      LineCase{"cobibetween atom 1 atom 2 atom 1", 0, "cobibetween",
                               "the chain Ga1->As2->Ga1 of a cobibetween line of the tervanein file takes atom 1 in "
                               "the cell 0 0 0 twice: an atom and itself in the same cell are no bond, so a chain "
                               "passes each centre once; an image of an atom names its cell (\"cell 1 0 0\")."},
                      LineCase{"cobibetween atom 2 cell 0 -1 0 atom 1 atom 3 atom 2 cell 0 -1 0", 0, "cobibetween",
                               "the chain As2->Ga1->Ga3->As2 of a cobibetween line of the tervanein file takes atom 2 "
                               "in the cell 0 -1 0 twice: an atom and itself in the same cell are no bond, so a chain "
                               "passes each centre once; an image of an atom names its cell (\"cell 1 0 0\")."},
                      LineCase{"cobibetween atom 1 atom 1 cell 0 0 -1", 1, "cobibetween"},
                      LineCase{"cobibetween atom 1 atom 2 atom 1 cell 0 0 1", 1, "cobibetween"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return readableTestName(info.param.line); });

//! diamond silicon (a = 5.43 A, two atoms, one function each): bonds of sqrt(3)/4 a = 2.351 A
//! at the tetrahedral angle, a bending angle of 180 - 109.47 = 70.53 degrees; the next
//! neighbours at a / sqrt(2) = 3.840 A
void buildDiamond(ChainCrystal& crystal, int functions = 1) {
  Eigen::Matrix3d lattice;
  lattice << 0.0, 0.5, 0.5,  //
      0.5, 0.0, 0.5,         //
      0.5, 0.5, 0.0;
  crystal.setLattice(5.43 * lattice);
  crystal.addAtomWithFunctions("si", Vector3d(0.0, 0.0, 0.0), functions);
  crystal.addAtomWithFunctions("si", Vector3d(0.25, 0.25, 0.25), functions);
}

//! the bond Si1-Si2 in the home cell, without which no chain is analysed; its two-atom
//! copy is the first multi-centre entry
void addBond(ChainCrystal& crystal) {
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.351, false, &crystal, Vector3d::Zero(),
                               false);
}

struct GeneratorCase {
  std::string line;
  //! chains the line finds: each atom is the middle of 4 * 3 / 2 = 6 bond pairs
  size_t chains;
};

class GeneratorLines : public ::testing::TestWithParam<GeneratorCase> {};

// A readable line that finds no chain is quoted in a warning the end-of-run summary repeats,
// and the count that follows it stands on a line of its own.
TEST_P(GeneratorLines, ThatFindNoChainAreNamedInTheSummary) {
  const GeneratorCase& c = GetParam();
  const lcaotest::ControlFileScope control(c.line + "\n");
  ChainCrystal crystal(1, 1);
  buildDiamond(crystal);
  addBond(crystal);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  EXPECT_EQ(crystal.getMCCOInteractions().size(), 1 + c.chains);
  const std::string warning = "the tervanein line \"" + c.line + "\" finds no chain.";
  const std::string found = " found " + std::to_string(c.chains) + " interactions.";
  if (c.chains == 0) {
    EXPECT_EQ(log.text(), "\nSetting up multi-center interactions...\nWARNING: " + warning + "\n" + found);
    EXPECT_EQ(resultChangingWarnings().back(), warning);
  } else {
    EXPECT_EQ(log.text(), "\nSetting up multi-center interactions..." + found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Diamond, GeneratorLines,
    ::testing::Values(GeneratorCase{"cobigenerator from 2.3 to 2.4 type Si type Si type Si angle 80", 12},
                      GeneratorCase{"cobigenerator from 2.3 to 2.4 type Si type Si type Si angle 70", 0},
                      GeneratorCase{"cobigenerator from 2.3 to 2.4 type Si type Si type Si angle 60", 0},
                      GeneratorCase{"cobigenerator from 2.3 to 2.4 type Si type Si type Ge angle 180", 0},
                      GeneratorCase{"cobigenerator from 2.4 to 3.8 type Si type Si type Si angle 180", 0},
                      GeneratorCase{"cobigenerator from 2.4 to 2.3 type Si type Si type Si angle 180", 0}),
    [](const ::testing::TestParamInfo<GeneratorCase>& info) { return readableTestName(info.param.line); });

TEST(MultiCentreSelection, ALineThatFindsNoChainBesideOthersKeepsTheirEntriesAndCount) {
  const std::string none = "cobigenerator from 0.1 to 0.2 type Si type Si type Si angle 180";
  const lcaotest::ControlFileScope control("cobibetween atom 1 atom 7\n" + none +
                                           "\ncobibetween atom 1 atom 2 atom 1 cell 1 0 0\n");
  ChainCrystal crystal(1, 1);
  buildDiamond(crystal);
  addBond(crystal);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  EXPECT_EQ(crystal.getMCCOInteractions().size(), 2u);
  EXPECT_EQ(log.text(),
            "\nSetting up multi-center interactions..."
            "\nWARNING: atom 7 in a cobibetween line of the tervanein file does not exist: the cell has 2 atoms, "
            "numbered 1 to 2.\nWARNING: ignoring line \"cobibetween atom 1 atom 7\""
            "\nWARNING: the tervanein line \"" + none + "\" finds no chain.\n found 1 interaction.");
}

// A chain through an atom without basis functions has no orbital combination: it is skipped
// with a warning, as a two-centre bond is, instead of giving an index of 0.
TEST(MultiCentreSelection, ChainsThroughAnAtomWithoutBasisFunctionsAreSkippedWithAWarning) {
  const lcaotest::ControlFileScope control(
      "cobibetween atom 2 atom 1 atom 2 cell 1 0 0\ncobibetween atom 2 atom 2 cell 1 0 0\n"
      "cobigenerator from 2.0 to 3.0 type Ga type As type Ga angle 180\n");
  ChainCrystal crystal(1, 1);
  crystal.addAtomWithFunctions("ga", Vector3d(0.0, 0.0, 0.0), 0);
  crystal.addAtomWithFunctions("as", Vector3d(0.25, 0.25, 0.25), 4);
  crystal.bonds().emplace_back(crystal.getAtom(1), crystal.getAtom(1), 5.0, false, &crystal, Vector3d(1, 0, 0),
                               false);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  // the copy of the bond and the As-As chain
  ASSERT_EQ(crystal.getMCCOInteractions().size(), 2u);
  EXPECT_EQ(crystal.getMCCOInteractions()[1].getNumberOfAtoms(), 2u);
  EXPECT_THAT(log.text(), HasSubstr("\nWARNING: the chain As2->Ga1->As2 has no basis function on Ga1 and is skipped."));
  // every chain the search finds is named: Ga1 at home, an image of it and As2
  EXPECT_THAT(log.text(), HasSubstr("\nWARNING: the chain Ga1->Ga1->As2 has no basis function on Ga1 and is skipped."));
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("finds no chain")));
  EXPECT_THAT(log.text(), ::testing::EndsWith("and is skipped.\n found 1 interaction."));
}

// Chains are analysed beside the two-centre bonds; without any, a summarised warning says
// that they are not, and what selects a bond.
TEST(MultiCentreSelection, ChainsWithoutATwoCentreBondAreNamedAsNotAnalysed) {
  const std::string warning =
      "no two-centre bond is selected, so the 12 multi-centre bonds of the tervanein file are not analysed and no "
      "COBI file is written: multi-centre bonds are analysed beside two-centre bonds, which a cohpbetween or "
      "cohpgenerator line selects.";
  const lcaotest::ControlFileScope control("cobigenerator from 2.3 to 2.4 type Si type Si type Si angle 80\n");
  ChainCrystal crystal(1, 1);
  buildDiamond(crystal);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  EXPECT_EQ(crystal.getMCCOInteractions().size(), 12u);
  EXPECT_EQ(log.text(), "\nSetting up multi-center interactions... found 12 interactions.\nWARNING: " + warning + "\n");
  EXPECT_EQ(resultChangingWarnings().back(), warning);
}

TEST(MultiCentreSelection, RefusesChainsWhoseCountsOverflowWithAWarning) {
  // 22 centres: 21! does not fit 64 bits; 20 centres of 9 functions: 9^20 combinations do not
  for (const auto& chain : {std::make_pair(22, 1), std::make_pair(20, 9)}) {
    std::string line = "cobibetween";
    for (int i = 0; i < chain.first; ++i) line += " atom 1 cell " + std::to_string(i) + " 0 0";
    const lcaotest::ControlFileScope control(line + "\n");
    ChainCrystal crystal(1, 1);
    crystal.addAtomWithFunctions("ga", Vector3d(0.0, 0.0, 0.0), chain.second);
    const RunLogCapture log;
    crystal.setupMCCOInteractions();
    EXPECT_TRUE(crystal.getMCCOInteractions().empty());
    EXPECT_THAT(log.text(), HasSubstr("\nWARNING: the chain Ga1->Ga1"));
    EXPECT_THAT(log.text(), HasSubstr(" found 0 interactions."));
  }
}

// An orbital-wise chain writes one curve per combination of a function on each centre,
// the product of the centres' function counts; beyond the bound the line is refused before
// any work, with the size named. Every chain keeps its list of combinations, which must fit
// the machine's memory.
struct SizeCase {
  std::string name;
  std::string line;
  //! functions on each atom
  int functions;
  //! entries the line yields (0: refused)
  size_t entries;
  //! the refusal's first line, from its start
  std::string reason = "";
};

class ChainSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ChainSizes, AreBoundedBeforeAnyWork) {
  const SizeCase& c = GetParam();
  const lcaotest::ControlFileScope control(c.line + "\n");
  ChainCrystal crystal(2, 1);
  buildDiamond(crystal, c.functions);
  addBond(crystal);
  const RunLogCapture log;
  crystal.setupMCCOInteractions();
  ASSERT_EQ(crystal.getMCCOInteractions().size(), 1 + c.entries) << log.text();
  for (size_t e = 1; e < crystal.getMCCOInteractions().size(); ++e) {
    const MCCOInteraction& chain = crystal.getMCCOInteractions()[e];
    const double combinations = std::pow(double(c.functions), double(chain.getNumberOfAtoms()));
    EXPECT_EQ(double(chain.getNumberOfCombinations()), combinations);
    if (chain.isOrbitalwise()) {
      EXPECT_EQ(double(chain.getTotalNumberOfInteractions()), combinations);
      EXPECT_LE(combinations, largestOrbitalwiseChainCurves);
    }
  }
  if (c.entries == 0) {
    EXPECT_THAT(log.text(), HasSubstr("\nWARNING: " + c.reason));
    EXPECT_THAT(log.text(), HasSubstr("\nWARNING: ignoring line \"" + c.line + "\"\n found 0 interactions."));
  } else {
    EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("WARNING")));
  }
}

//! a chain of n silicon atoms, each in the next cell along a1
std::string siliconRow(int n, const std::string& words) {
  std::string line = "cobibetween";
  for (int i = 0; i < n; ++i) line += " atom 1 cell " + std::to_string(i) + " 0 0";
  return line + words;
}

INSTANTIATE_TEST_SUITE_P(
    Diamond, ChainSizes,
    ::testing::Values(
        // 9^4 = 6561 curves
        SizeCase{"FourCentresOrbitalwise", siliconRow(4, " orbitalwise"), 9, 2},
        // 9^5 = 59049 curves of two numbers per spin: 236196 numbers a line
        SizeCase{"FiveCentresOrbitalwise", siliconRow(5, " orbitalwise"), 9, 0,
                 "the chain Si1->Si1->Si1->Si1->Si1 of a cobibetween line of the tervanein file would write 59049 "
                 "orbital-wise curves (9 x 9 x 9 x 9 x 9, one per combination of a function on each centre): 236196 "
                 "numbers, some 3 MiB, on every line of COBICAR.tervane, one line per energy point; one orbital-wise "
                 "bond writes at most 10000 curves. Leave out \"orbitalwise\" or take fewer or smaller atoms."},
        SizeCase{"FiveCentresSummed", siliconRow(5, " absolute"), 9, 2},
        SizeCase{"TwoCentresOfOneFunction", siliconRow(2, " orbitalwise"), 1, 2},
        // 9^14 combinations would need tens of TiB
        SizeCase{"FourteenCentres", siliconRow(14, ""), 9, 0,
                 "the chain Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1->Si1 of a cobibetween "
                 "line of the tervanein file has 22876792454961 combinations of a function on each centre"},
        // three centres of 9 functions: 729 curves each
        SizeCase{"GeneratedThreeCentreChainsOrbitalwise", "cobigenerator from 2.3 to 2.4 type Si type Si type Si angle 80 orbitalwise", 9, 24}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- chain search

//! a centre: atom position and cell
typedef std::tuple<int, int, int, int> centre;
//! a chain up to order and common cell shift: its centres sorted after shifting one home,
//! the smallest such list over all centres
typedef std::array<centre, 3> chainKey;

chainKey keyOf(const std::array<std::pair<int, Eigen::Vector3i>, 3>& chain) {
  chainKey best{};
  bool first = true;
  for (const auto& anchor : chain) {
    chainKey key;
    for (int m = 0; m < 3; ++m) {
      const Eigen::Vector3i cell = chain[m].second - anchor.second;
      key[m] = centre(chain[m].first, cell(0), cell(1), cell(2));
    }
    std::sort(key.begin(), key.end());
    if (first || key < best) best = key;
    first = false;
  }
  return best;
}

//! the bending angle at the middle of two bonds of lengths a and b whose ends are c apart,
//! degrees, from the law of cosines: 180 minus the bond angle
double bendingFromLengths(double a, double b, double c) {
  const double cosine = std::max(-1.0, std::min(1.0, (a * a + b * b - c * c) / (2 * a * b)));
  return 180.0 - std::acos(cosine) * 180.0 / 3.141592653589793;
}

struct SearchCase {
  std::string name;
  Eigen::Matrix3d lattice;
  std::vector<std::pair<std::string, Vector3d>> atoms;
  double dmin, dmax;
  int angle;
  std::array<std::string, 3> types;
};

class ChainSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ChainSearch, FindsExactlyTheChainsOfABruteForceEnumerationEachOnce) {
  const SearchCase& c = GetParam();
  const std::string line = "cobigenerator from " + std::to_string(c.dmin) + " to " + std::to_string(c.dmax) +
                           " angle " + std::to_string(c.angle) + " type " + c.types[0] + " type " + c.types[1] +
                           " type " + c.types[2];
  const lcaotest::ControlFileScope control(line + "\n");
  ChainCrystal crystal(1, 1);
  crystal.setLattice(c.lattice);
  for (const auto& atom : c.atoms) crystal.addAtomWithFunctions(atom.first, atom.second, 1);
  crystal.setupMCCOInteractions();

  std::multiset<chainKey> found;
  for (const MCCOInteraction& chain : crystal.getMCCOInteractions()) {
    std::array<std::pair<int, Eigen::Vector3i>, 3> centres;
    for (int m = 0; m < 3; ++m) {
      centres[m] = {chain.getAtomIndex(m), chain.getTranslation()[static_cast<size_t>(m)].cast<int>()};
    }
    found.insert(keyOf(centres));
  }

  // brute force: the first centre at home, the others anywhere within a generous box
  std::array<std::string, 3> wanted = c.types;
  for (std::string& t : wanted) std::transform(t.begin(), t.end(), t.begin(), ::tolower);
  std::sort(wanted.begin(), wanted.end());
  const int R = 4;
  std::vector<std::pair<int, Eigen::Vector3i>> all;
  for (int a = 0; a < static_cast<int>(c.atoms.size()); ++a)
    for (int x = -R; x <= R; ++x)
      for (int y = -R; y <= R; ++y)
        for (int z = -R; z <= R; ++z) all.push_back({a, Eigen::Vector3i(x, y, z)});
  const auto position = [&](const std::pair<int, Eigen::Vector3i>& p) {
    return Vector3d(c.lattice * (c.atoms[static_cast<size_t>(p.first)].second + p.second.cast<double>()));
  };
  const auto inWindow = [&](double d) { return c.dmin <= d && d <= c.dmax; };
  std::set<chainKey> expected;
  for (int i = 0; i < static_cast<int>(c.atoms.size()); ++i) {
    const std::pair<int, Eigen::Vector3i> home(i, Eigen::Vector3i::Zero());
    for (const auto& j : all) {
      const double d1 = (position(j) - position(home)).norm();
      if (d1 > 2 * c.dmax + 1e-9) continue;
      for (const auto& k : all) {
        const double d2 = (position(k) - position(j)).norm();
        const double d3 = (position(home) - position(k)).norm();
        if (std::min({d1, d2, d3}) == 0.0) continue;
        std::array<std::string, 3> symbols = {c.atoms[static_cast<size_t>(i)].first,
                                              c.atoms[static_cast<size_t>(j.first)].first,
                                              c.atoms[static_cast<size_t>(k.first)].first};
        std::sort(symbols.begin(), symbols.end());
        if (symbols != wanted) continue;
        const bool accepted = (inWindow(d1) && inWindow(d2) && bendingFromLengths(d1, d2, d3) <= c.angle) ||
                              (inWindow(d2) && inWindow(d3) && bendingFromLengths(d2, d3, d1) <= c.angle) ||
                              (inWindow(d3) && inWindow(d1) && bendingFromLengths(d3, d1, d2) <= c.angle);
        if (accepted) expected.insert(keyOf({home, j, k}));
      }
    }
  }
  EXPECT_GT(expected.size(), 0u);
  EXPECT_EQ(std::set<chainKey>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), expected.size()) << "a chain was found more than once";
}

Eigen::Matrix3d hexagonal() {
  Eigen::Matrix3d L;
  L << 3.1, -1.55, 0.0,  //
      0.0, 2.6846787517317, 0.0,  //
      0.0, 0.0, 5.0;
  return L;
}

Eigen::Matrix3d triclinic() {
  Eigen::Matrix3d L;
  L << 3.2, 0.9, 0.5,  //
      0.0, 3.0, 0.7,   //
      0.0, 0.0, 3.4;
  return L;
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ChainSearch,
    ::testing::Values(
        SearchCase{"HexagonalStraightAlongC",
                   hexagonal(),
                   {{"ga", Vector3d(0, 0, 0)}, {"as", Vector3d(0, 0, 0.5)}, {"ga", Vector3d(1.0 / 3, 2.0 / 3, 0.25)}},
                   2.0,
                   3.2,
                   1,
                   {"Ga", "As", "Ga"}},
        SearchCase{"HexagonalWideAngle",
                   hexagonal(),
                   {{"ga", Vector3d(0, 0, 0)}, {"as", Vector3d(1.0 / 3, 2.0 / 3, 0.5)}, {"as", Vector3d(0.6, 0.1, 0.3)}},
                   1.5,
                   3.3,
                   100,
                   {"as", "GA", "as"}},
        SearchCase{"TriclinicOneElement",
                   triclinic(),
                   {{"si", Vector3d(0.1, 0.2, 0.3)}, {"si", Vector3d(0.55, 0.6, 0.7)}, {"si", Vector3d(0.8, 0.1, 0.5)}},
                   1.8,
                   3.0,
                   70,
                   {"Si", "Si", "Si"}},
        SearchCase{"TriclinicMixed",
                   triclinic(),
                   {{"bi", Vector3d(0.0, 0.0, 0.0)}, {"te", Vector3d(0.5, 0.4, 0.45)}, {"bi", Vector3d(0.3, 0.8, 0.2)}},
                   2.0,
                   3.4,
                   45,
                   {"Bi", "Te", "Bi"}}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

}  // namespace
