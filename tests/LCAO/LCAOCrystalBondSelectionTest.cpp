// Selection of the two-centre bonds from control-file lines, and the periodic pair
// search against a brute-force enumeration of lattice translations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "LCAO/bondTestSupport.h"
#include "IO/runLogCapture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using bondtest::BondCrystal;

typedef std::tuple<int, int, int, int, int> bondKey;  //!< atom 1, atom 2, translation

// Reduces bonds to comparable keys; translations are whole numbers, so the int casts lose nothing,
// and a bond stored twice collapses into one key.
std::set<bondKey> keysOf(const std::vector<COInteraction>& bonds) {
  std::set<bondKey> keys;
  for (const COInteraction& bond : bonds) {
    const Eigen::Vector3d t = bond.getTranslation();
    keys.emplace(bond.getAtomIndex1(), bond.getAtomIndex2(), int(t(0)), int(t(1)), int(t(2)));
  }
  return keys;
}

//! every pair i <= j and translation t with |t_k| <= reach whose length lies in [dmin, dmax]
std::set<bondKey> bruteForce(const BondCrystal& crystal, double dmin, double dmax, int reach) {
  // Only i <= j is enumerated, and the pair of an atom with itself at t = 0 has d = 0, so it drops
  // out whenever dmin > 0.
  std::set<bondKey> keys;
  const Eigen::Matrix3d lattice = crystal.getUnitCell()->getLatticeReal();
  for (int i = 0; i < crystal.getAtomSize(); ++i)
    for (int j = i; j < crystal.getAtomSize(); ++j)
      for (int t1 = -reach; t1 <= reach; ++t1)
        for (int t2 = -reach; t2 <= reach; ++t2)
          for (int t3 = -reach; t3 <= reach; ++t3) {
            // The shift runs from atom j to atom i moved by t in fractional coordinates; the
            // lattice turns it into a Cartesian length.
            const Eigen::Vector3d shift = crystal.getAtom(size_t(i))->getCoordinatesFrac() -
                                          crystal.getAtom(size_t(j))->getCoordinatesFrac() +
                                          Eigen::Vector3d(t1, t2, t3);
            const double d = (lattice * shift).norm();
            // Both ends are inclusive, so a bond of exactly dmax is expected, such as the six
            // images at 5.0 of a 5.0 cubic cell searched up to 5.0.
            if (dmin <= d && d <= dmax) keys.emplace(i, j, t1, t2, t3);
          }
  return keys;
}

//! a crystal of lattice with atoms at the fractional positions, each with one s function
void addAtoms(BondCrystal& crystal, const std::vector<Eigen::Vector3d>& positions) {
  // Elements cycle Ga, As, Ga, As with the index, and each atom gets one function with arguments
  // 4, 0, 0.
  const char* elements[] = {"ga", "as", "ga", "as"};
  for (size_t a = 0; a < positions.size(); ++a) {
    const AtomPtr atom = crystal.addAtom(elements[a % 4], positions[a]);
    crystal.addBasisFunction(atom, 4, 0, 0);
  }
}

// A cell and the longest bond length to search; the shortest is 0.5 in the test.
struct SearchCase {
  std::string name;
  Eigen::Matrix3d lattice;
  double dmax;
};

// A hexagonal cell with a = 3.2 and c = 5.2: a2 = (-1.6, 2.77) also has length 3.2 and lies at 120
// degrees to a1.
Eigen::Matrix3d hexagonal() {
  Eigen::Matrix3d l;
  l.col(0) << 3.2, 0.0, 0.0;
  l.col(1) << -1.6, 3.2 * std::sqrt(3.0) / 2.0, 0.0;
  l.col(2) << 0.0, 0.0, 5.2;
  return l;
}

//! a strongly oblique cell: a2 nearly parallel to a1, so bonds need large t2 with t1 opposite
Eigen::Matrix3d obliqueTriclinic() {
  Eigen::Matrix3d l;
  l.col(0) << 3.0, 0.0, 0.0;
  // a2 - a1 = (-0.1, 0.6) has length about 0.61, so short bonds combine large opposite t1 and t2.
  l.col(1) << 2.9, 0.6, 0.0;
  l.col(2) << 1.1, 0.7, 3.9;
  return l;
}

class PairSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PairSearch, FindsTheSameBondsAsBruteForceEnumeration) {
  const SearchCase& c = GetParam();
  BondCrystal crystal(c.lattice, 1, 1);
  // Four atoms at general fractional positions, alternating Ga and As.
  addAtoms(crystal, {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.33, 0.67, 0.5),
                     Eigen::Vector3d(0.9, 0.1, 0.25), Eigen::Vector3d(0.5, 0.95, 0.05)});
  // Bonds from 0.5 to dmax are generated, the same bounds the brute force uses; the fifth argument
  // is the largest unsigned long.
  crystal.generate(0.5, c.dmax, false, true, std::numeric_limits<unsigned long>::max(), "", "");
  // Every translation up to 14 cells along each axis is tried, 29^3 per atom pair.
  const std::set<bondKey> expected = bruteForce(crystal, 0.5, c.dmax, 14);
  // Guards against a window so short that both sides are empty and equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(keysOf(crystal.getCOInteractions()), expected);
  // The set compares which bonds were found; the size check also catches a bond stored twice,
  // which the set would merge.
  EXPECT_EQ(crystal.getCOInteractions().size(), expected.size());
  // every stored distance is the bond's length with its translation
  for (const COInteraction& bond : crystal.getCOInteractions()) {
    EXPECT_NEAR(bond.getDistance(), bond.getAtom1()->transDistanceFrom(bond.getAtom2(), bond.getTranslation()),
                1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, PairSearch,
                         ::testing::Values(SearchCase{"Hexagonal", hexagonal(), 6.0},
                                           SearchCase{"ObliqueTriclinic", obliqueTriclinic(), 4.5},
                                           SearchCase{"ObliqueTriclinicShort", obliqueTriclinic(), 2.0}),
                         [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

//! a zincblende-like cubic crystal: Ga1, As2, Ga3 (one s function each), control text and log capture
class Selection : public ::testing::Test {
 protected:
  // Cubic cell of 5.0 with Ga1 at 0, As2 at (1/4, 1/4, 1/4) and Ga3 at (1/2, 1/2, 0): inside the
  // cell Ga1-As2 and As2-Ga3 are 5 * sqrt(3)/4 ≈ 2.165 apart and Ga1-Ga3 about 3.54, so a 1.0 to
  // 3.0 search inside the cell finds 2 bonds.
  Selection() : crystal(bondtest::cubicLattice(5.0), 1, 1) {
    addAtoms(crystal, {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.25, 0.25, 0.25),
                       Eigen::Vector3d(0.5, 0.5, 0.0)});
  }
  //! runs the selection on text and returns what it logged
  std::string select(const std::string& text) {
    // The control text and the log capture are set up before setupCOInteractions and live until
    // the log is read, so the selection reads text and all it writes is returned.
    bondtest::ControlText control(text);
    const RunLogCapture log;
    crystal.setupCOInteractions();
    return log.text();
  }
  BondCrystal crystal;
};

// One control text, the number of bonds it must leave selected, and a piece that the log must
// contain.
struct LineCase {
  std::string name;
  std::string text;
  size_t entries;
  std::string logged;
};

// gtest builds the fixture anew for each case, so every case starts with no bonds.
class SelectionLines : public Selection, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SelectionLines, SelectWhatTheLinesSay) {
  const LineCase& c = GetParam();
  const std::string log = select(c.text);
  EXPECT_EQ(crystal.getCOInteractions().size(), c.entries) << log;
  EXPECT_THAT(log, HasSubstr(c.logged));
}

// Log pieces shared by the cases; each warning begins with a line end.
const std::string cohpbetweenWarning = "\nWARNING: There is a syntax error in a cohpbetween line in the tervanein file.";
const std::string generatorWarning = "\nWARNING: There is a syntax error in a cohpgenerator line in the tervanein file.";
const std::string unusedLinesWarning =
    "\nWARNING: None of the bond lines of the tervanein file, named above, could be used. As default";
const std::string defaultSearchLines =
    "\nWARNING: I will try to find any pairs between 1.0 and 3.0 A distance,"
    "\nWARNING: but that might be wrong. If you want pCOHPs or pCOOPs, change the tervanein!\n";

// Atoms are numbered from 1 in the lines, so atom 0 and atom 4 of 3 are refused; a cell must be
// three whole numbers of size at most 1000000, so -1000000 is taken and 1000001 refused. A refused
// line is ignored while the next line still selects its bond. With the fixture's distances, from
// 2.0 to 2.5 withincell finds the two Ga-As bonds of 2.165. When every line is refused or finds
// nothing, the default 1.0 to 3.0 search runs and finds 2.
INSTANTIATE_TEST_SUITE_P(
    ControlLines, SelectionLines,
    ::testing::Values(
        LineCase{"PlainPair", "cohpbetween atom 1 atom 2\n", 1, " found 1 interaction."},
        LineCase{"OrbitalwiseAndAbsoluteCopies", "cohpbetween atom 1 atom 2 orbitalwise absolute\n", 3,
                 " found 3 interactions."},
        LineCase{"CaseInsensitive", "COHPBETWEEN Atom 1 ATOM 2 Cell 0 0 1\n", 1, " found 1 interaction."},
        LineCase{"MissingSecondAtom", "cohpbetween atom 1\ncohpbetween atom 1 atom 2\n", 1,
                 cohpbetweenWarning + "\nWARNING: ignoring line \"cohpbetween atom 1\""},
        LineCase{"AtomZero", "cohpbetween atom 0 atom 2\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: atom 0 in a cohpbetween line of the tervanein file does not exist"},
        LineCase{"AtomPastTheEnd", "cohpbetween atom 1 atom 4\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: atom 4 in a cohpbetween line of the tervanein file does not exist"},
        LineCase{"ShortCell", "cohpbetween atom 1 atom 2 cell 1 0\ncohpbetween atom 1 atom 2\n", 1,
                 cohpbetweenWarning},
        LineCase{"CellThatIsNoLatticeTranslation", "cohpbetween atom 1 atom 2 cell 0.5 0 0\ncohpbetween atom 1 atom 2\n",
                 1, "\nWARNING: the cell 0.5 0 0 in a cohpbetween line of the tervanein file is no lattice translation"},
        LineCase{"GeneratorWithinCell", "cohpgenerator from 2.0 to 2.5 withincell\n", 2, " found 2 interactions."},
        LineCase{"GeneratorToBeforeFrom", "cohpgenerator to 2.5 from 2.0\ncohpbetween atom 1 atom 2\n", 1,
                 generatorWarning},
        LineCase{"GeneratorAroundPastTheEnd", "cohpgenerator from 2 to 2.5 around 4\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: atom 4 in a cohpgenerator line of the tervanein file does not exist"},
        LineCase{"GeneratorAroundZeroFindsNone", "cohpgenerator from 2 to 2.5 around 0\ncohpbetween atom 1 atom 2\n",
                 1, " found 1 interaction."},
        LineCase{"GeneratorSingleType", "cohpgenerator from 2 to 2.5 type Ga As\ncohpbetween atom 1 atom 2\n", 1,
                 generatorWarning},
        LineCase{"GeneratorUnknownElement", "cohpgenerator from 2 to 2.5 type Xq type As\ncohpbetween atom 1 atom 2\n",
                 1, generatorWarning},
        LineCase{"GeneratorAbsurdRangeIsRefused", "cohpgenerator from 0 to 1e9\ncohpbetween atom 1 atom 2\n", 1,
                 generatorWarning},
        // numbers are read whole: a decimal comma or a slip is no number, not the digits before it
        LineCase{"GeneratorDecimalCommas", "cohpgenerator from 2,0 to 2,5\ncohpbetween atom 1 atom 2\n", 1,
                 generatorWarning + "\nWARNING: ignoring line \"cohpgenerator from 2,0 to 2,5\""},
        LineCase{"GeneratorLetterForDigit", "cohpgenerator from 2.0 to 2.O\ncohpbetween atom 1 atom 2\n", 1,
                 generatorWarning},
        LineCase{"AtomNumberWithFraction", "cohpbetween atom 1.5 atom 2\ncohpbetween atom 1 atom 2\n", 1,
                 cohpbetweenWarning},
        LineCase{"CellWithTrailingText", "cohpbetween atom 1 atom 2 cell 0 0 1x\ncohpbetween atom 1 atom 2\n", 1,
                 cohpbetweenWarning},
        // lines that were given and refused are no missing request: the default search says so
        LineCase{"OnlyInvalidLinesGetTheDefaultSearch", "cohpbetween atom 1 atom 2 cell 1 0\n", 2,
                 cohpbetweenWarning + "\nWARNING: ignoring line \"cohpbetween atom 1 atom 2 cell 1 0\"" +
                     unusedLinesWarning + defaultSearchLines + " found 2 interactions."},
        LineCase{"EveryLineRefused", "cohpgenerator from 2,0 to 2,5\ncohpbetween atom 1 atom 9\n", 2,
                 "\nWARNING: ignoring line \"cohpbetween atom 1 atom 9\"" + unusedLinesWarning + defaultSearchLines},
        LineCase{"RefusedLineBesideOneThatFindsNoBond", "cohpbetween atom 1 atom 9\ncohpgenerator from 0.1 to 0.2\n", 2,
                 "\nWARNING: the tervanein line \"cohpgenerator from 0.1 to 0.2\" finds no bond." + unusedLinesWarning +
                     defaultSearchLines + " found 2 interactions."},
        LineCase{"LineThatFindsNoBondAfterARefusedOne", "cohpgenerator from 0.1 to 0.2\ncohpbetween atom 1 atom 9\n", 2,
                 "\nWARNING: ignoring line \"cohpbetween atom 1 atom 9\"" + unusedLinesWarning},
        // a missing atom is named, with the atoms there are; the report takes a line of its own
        LineCase{"MissingAtomIsNamed", "cohpbetween atom 1 atom 9\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: atom 9 in a cohpbetween line of the tervanein file does not exist: the cell has 3 "
                 "atoms, numbered 1 to 3.\nWARNING: ignoring line \"cohpbetween atom 1 atom 9\"\n found 1 "
                 "interaction."},
        LineCase{"MissingAroundAtomIsNamed", "cohpgenerator from 2 to 2.5 around 4\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: atom 4 in a cohpgenerator line of the tervanein file does not exist"},
        // cells no machine can place an atom in: refused with what a cell must be
        LineCase{"HugeCell", "cohpbetween atom 2 atom 1 cell 1e300 0 0\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: the cell 1e+300 0 0 in a cohpbetween line of the tervanein file is no lattice "
                 "translation: whole numbers of size at most 1000000 are.\nWARNING: ignoring line"},
        LineCase{"InfiniteCell", "cohpbetween atom 2 atom 1 cell 0 -inf 0\ncohpbetween atom 1 atom 2\n", 1,
                 cohpbetweenWarning},
        LineCase{"CellJustPastTheLargest", "cohpbetween atom 2 atom 1 cell 0 0 1000001\ncohpbetween atom 1 atom 2\n",
                 1, "in a cohpbetween line of the tervanein file is no lattice translation"},
        // the cell as written: whole numbers in full, others in their shortest exact form
        LineCase{"CellPastTheLargestIsQuotedInFull",
                 "cohpbetween atom 2 atom 1 cell 0 -2000000 1000001\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: the cell 0 -2000000 1000001 in a cohpbetween line of the tervanein file is no lattice "
                 "translation: whole numbers of size at most 1000000 are.\nWARNING: ignoring line"},
        LineCase{"FractionBesideTheLargestIsQuotedExactly",
                 "cohpbetween atom 2 atom 1 cell 0.1 1000000 -0.25\ncohpbetween atom 1 atom 2\n", 1,
                 "\nWARNING: the cell 0.1 1000000 -0.25 in a cohpbetween line of the tervanein file is no lattice "
                 "translation"},
        // a line that finds no bond is quoted, and the default search says the lines found none
        LineCase{"GeneratorThatFindsNoBondIsQuotedBeforeTheDefaultSearch",
                 "cohpgenerator from 0.1 to 0.2 type Ga type As\n", 2,
                 "WARNING: the tervanein line \"cohpgenerator from 0.1 to 0.2 type Ga type As\" finds no bond.\n"
                 "WARNING: The bond lines of the tervanein file, named above, found no bond. As default\n"
                 "WARNING: I will try to find any pairs between 1.0 and 3.0 A distance,"},
        LineCase{"GeneratorThatFindsNoBondBesideOneThatDoes", "cohpgenerator from 0.1 to 0.2\ncohpbetween atom 1 atom 2\n",
                 1, "WARNING: the tervanein line \"cohpgenerator from 0.1 to 0.2\" finds no bond.\n found 1 interaction."},
        LineCase{"LargestCellIsTaken", "cohpbetween atom 2 atom 1 cell 0 -1000000 0\n", 1, " found 1 interaction."}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Asking for As2 in cell 1 0 0 stores translation -1 0 0; As2 moved by +a1 sits at (1.25, 0.25,
// 0.25) * 5, about 6.50 from Ga1.
TEST_F(Selection, CellOfTheSecondAtomIsStoredNegated) {
  select("cohpbetween atom 1 atom 2 cell 1 0 0\n");
  ASSERT_EQ(crystal.getCOInteractions().size(), 1u);
  const COInteraction& bond = crystal.getCOInteractions().front();
  EXPECT_EQ(bond.getTranslation(), Eigen::Vector3d(-1.0, 0.0, 0.0));
  // from Ga1 at 0 to As2 moved by +a1: (1.25, 0.25, 0.25) a
  EXPECT_NEAR(bond.getDistance(), 5.0 * std::sqrt(1.25 * 1.25 + 2 * 0.0625), 1e-12);
}

TEST_F(Selection, TypesMatchEitherAtomOrderAndAroundKeepsOnlyItsAtom) {
  // Only Ga-As pairs at 2.165 fall in 2.0 to 2.5, and naming As before Ga still finds both of
  // them.
  select("cohpgenerator from 2.0 to 2.5 type As type Ga\n");
  const size_t typed = crystal.getCOInteractions().size();
  EXPECT_EQ(typed, 2u);  // each Ga has one As image at sqrt(3)/4 a = 2.165 A in the simple cubic cell
  for (const COInteraction& bond : crystal.getCOInteractions()) {
    EXPECT_NE(bond.getAtom1()->getElementSymbol(), bond.getAtom2()->getElementSymbol());
  }
  // Cleared so that the second selection is counted alone.
  crystal.clearInteractions();
  // around 3 is Ga3, index 2 counted from 0; its one bond in the window is the one to As2 at
  // 2.165.
  select("cohpgenerator from 2.0 to 2.5 around 3\n");
  EXPECT_EQ(crystal.getCOInteractions().size(), 1u);
  for (const COInteraction& bond : crystal.getCOInteractions()) {
    EXPECT_TRUE(bond.getAtomIndex1() == 2 || bond.getAtomIndex2() == 2);
  }
}

// An atom and itself in its own cell are no bond: a window from 0 takes every image of the
// atom but never the atom itself.
TEST_F(Selection, GeneratorFromZeroTakesBothImagesOfEveryAtomButNeverTheAtomItself) {
  // orbital stores each bond twice, first plain and then orbitalwise with the same translation, so
  // the loop walks in steps of 2 and reads both entries.
  select("cohpgenerator from 0 to 5.0 orbital\n");
  const auto& bonds = crystal.getCOInteractions();
  size_t selfAtHome = 0, images = 0;
  for (size_t b = 0; b < bonds.size(); b += 2) {
    EXPECT_FALSE(bonds[b].isOrbitalwise());
    EXPECT_TRUE(bonds[b + 1].isOrbitalwise());
    EXPECT_EQ(bonds[b].getTranslation(), bonds[b + 1].getTranslation());
    // Only Ga1 with itself is counted: at distance 0 it would be the atom itself, otherwise one of
    // its images.
    if (bonds[b].getAtomIndex1() == 0 && bonds[b].getAtomIndex2() == 0) {
      if (bonds[b].getDistance() == 0.0) ++selfAtHome;
      else ++images;
    }
  }
  EXPECT_EQ(selfAtHome, 0u);
  EXPECT_EQ(images, 6u);  // +-a1, +-a2, +-a3 at exactly 5.0 A
  // the rest is what an enumeration of pairs at a positive distance finds
  EXPECT_EQ(keysOf(bonds), bruteForce(crystal, 1e-9, 5.0, 3));
}

struct ZeroLengthCase {
  std::string name;
  std::string text;
  //! bonds the lines select
  size_t entries;
  //! what the log holds: the line that asks only for the atom with itself is quoted
  std::string logged;
};

class LinesAskingForAnAtomWithItself : public Selection, public ::testing::WithParamInterface<ZeroLengthCase> {};

// Whatever the lines say, no selected bond has length 0 or pairs an atom with itself at
// translation zero.
TEST_P(LinesAskingForAnAtomWithItself, NeverSelectABondOfLengthZero) {
  const ZeroLengthCase& c = GetParam();
  const std::string log = select(c.text);
  EXPECT_EQ(crystal.getCOInteractions().size(), c.entries) << log;
  for (const COInteraction& bond : crystal.getCOInteractions()) {
    EXPECT_GT(bond.getDistance(), 0.0);
    EXPECT_FALSE(bond.getAtomIndex1() == bond.getAtomIndex2() && bond.getTranslation().isZero())
        << bond.getAtomIndex1();
  }
  EXPECT_THAT(log, HasSubstr(c.logged));
}

// Logged when a cohpbetween line pairs an atom with itself with no cell or with cell 0 0 0.
const std::string selfPairing = "\nWARNING: a cohpbetween line of the tervanein file pairs atom 1 with itself in the same "
                                "cell: that is no bond, and its curves would be the atom's on-site terms; a bond to one "
                                "of its images names the image's cell (\"cell 1 0 0\").";

// cell 0 -1 0 names an image 5.0 away, which is a bond. A window from 0 inside the cell finds the
// two Ga-As bonds but no zero-length self pair; a window from -1 to 0 between Ga and Ga finds only
// such pairs, so it is quoted as finding no bond and the default search brings 2.
INSTANTIATE_TEST_SUITE_P(
    ControlLines, LinesAskingForAnAtomWithItself,
    ::testing::Values(
        ZeroLengthCase{"PairOfAnAtomWithItselfIsRefused", "cohpbetween atom 1 atom 1\ncohpbetween atom 1 atom 2\n", 1,
                       selfPairing + "\nWARNING: ignoring line \"cohpbetween atom 1 atom 1\"\n found 1 interaction."},
        ZeroLengthCase{"ExplicitHomeCellIsTheSame", "cohpbetween atom 1 atom 1 cell 0 0 0 orbitalwise\n", 2,
                       selfPairing + "\nWARNING: ignoring line \"cohpbetween atom 1 atom 1 cell 0 0 0 orbitalwise\"" +
                           unusedLinesWarning},
        ZeroLengthCase{"AtomWithItsImageIsABond", "cohpbetween atom 1 atom 1 cell 0 -1 0\n", 1, " found 1 interaction."},
        ZeroLengthCase{"WindowFromZeroInsideTheCell", "cohpgenerator from 0 to 3 withincell\n", 2,
                       " found 2 interactions."},
        ZeroLengthCase{"WindowAroundZeroFindsNoBond", "cohpgenerator from 0 to 0.5\ncohpbetween atom 1 atom 2\n", 1,
                       "WARNING: the tervanein line \"cohpgenerator from 0 to 0.5\" finds no bond.\n found 1 "
                       "interaction."},
        ZeroLengthCase{"WindowAroundZeroInsideTheCellFindsNoBond", "cohpgenerator from -1 to 0 withincell type Ga type Ga\n",
                       2, "WARNING: the tervanein line \"cohpgenerator from -1 to 0 withincell type Ga type Ga\" finds no "
                          "bond.\nWARNING: The bond lines of the tervanein file, named above, found no bond."}),
    [](const ::testing::TestParamInfo<ZeroLengthCase>& info) { return info.param.name; });

// noInteractions wins over the cohpbetween line after it: nothing is selected and nothing is
// logged, not even the count.
TEST_F(Selection, NoInteractionsSelectsNothingAndWritesNothing) {
  const std::string log = select("noInteractions\ncohpbetween atom 1 atom 2\n");
  EXPECT_TRUE(crystal.getCOInteractions().empty());
  EXPECT_EQ(log, "");
}

// Empty control text: the default 1.0 to 3.0 search inside the cell finds Ga1-As2 and As2-Ga3,
// stored with zero translation and the lower index first.
TEST_F(Selection, DefaultSearchFindsPairsInsideTheCellWithThreeWarnings) {
  const std::string log = select("");
  // the log stands at a line's start here, so the warning needs no line end before it
  EXPECT_EQ(log,
            "WARNING: You did not specify any COHP pairs in the tervanein file. As default"
            "\nWARNING: I will try to find any pairs between 1.0 and 3.0 A distance,"
            "\nWARNING: but that might be wrong. If you want pCOHPs or pCOOPs, change the tervanein!\n"
            " found 2 interactions.");
  for (const COInteraction& bond : crystal.getCOInteractions()) {
    EXPECT_EQ(bond.getTranslation(), Eigen::Vector3d::Zero());
    EXPECT_LT(bond.getAtomIndex1(), bond.getAtomIndex2());
  }
}

//! Ga1 without basis functions and As2 with one s function; runs the selection on the
//! control text and returns what it logged
std::string selectWithoutGaBasis(BondCrystal& crystal, const std::string& text) {
  // Ga1 gets no addBasisFunction call, so any bond that involves Ga1 has no pair of basis
  // functions.
  crystal.addAtom("ga", Eigen::Vector3d::Zero());
  const AtomPtr as = crystal.addAtom("as", Eigen::Vector3d(0.25, 0.25, 0.25));
  crystal.addBasisFunction(as, 4, 0, 0);
  bondtest::ControlText control(text);
  const RunLogCapture log;
  crystal.setupCOInteractions();
  return log.text();
}

// Ga1-As2 is skipped for Ga1's missing basis, while As2 with its image in cell 1 0 0, 5.0 away,
// stays: 1 bond.
TEST(SelectionWithoutBasis, BondOfAnAtomWithoutBasisFunctionsIsSkippedWithAWarning) {
  BondCrystal crystal(bondtest::cubicLattice(5.0), 1, 1);
  const std::string log =
      selectWithoutGaBasis(crystal, "cohpbetween atom 1 atom 2\ncohpbetween atom 2 atom 2 cell 1 0 0\n");
  EXPECT_EQ(crystal.getCOInteractions().size(), 1u);
  // the count stands on a line of its own after the warning, not at the warning's end
  EXPECT_THAT(log, HasSubstr("WARNING: the bond Ga1-As2 has no pair of basis functions and is skipped.\n"
                             " found 1 interaction."));
}

// When the only line's one bond is skipped, that line counts as unusable and the default search
// follows its warning.
TEST(SelectionWithoutBasis, LinesWhoseOnlyBondIsSkippedAreNamedBeforeTheDefaultSearch) {
  BondCrystal crystal(bondtest::cubicLattice(5.0), 1, 1);
  EXPECT_THAT(selectWithoutGaBasis(crystal, "cohpbetween atom 1 atom 2\n"),
              HasSubstr("has no pair of basis functions and is skipped." + unusedLinesWarning));
}

}  // namespace
