// The two-centre bond descriptor: its orbital pairs, titles, order and curves.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LCAO/bondTestSupport.h"

namespace {

using bondtest::BondCrystal;

//! Ga1 with 4 functions (4s, 4p) and As2 with 9 (4s, 4p, 4d) in a cubic cell
class GaAsBond : public ::testing::Test {
 protected:
  // Functions get indices in the order addBasisFunction is called: Ga takes 0..3 and As takes
  // 4..12. The pair tests depend on this.
  GaAsBond() : crystal(bondtest::cubicLattice(5.6), 1, 13) {
    ga = crystal.addAtom("ga", Eigen::Vector3d(0.0, 0.0, 0.0));
    as = crystal.addAtom("as", Eigen::Vector3d(0.25, 0.25, 0.25));
    // The loop runs once, for m = 0.
    for (int m = 0; m < 1; ++m) crystal.addBasisFunction(ga, 4, 0, 0);
    for (int m = -1; m <= 1; ++m) crystal.addBasisFunction(ga, 4, 1, m);
    crystal.addBasisFunction(as, 4, 0, 0);
    for (int m = -1; m <= 1; ++m) crystal.addBasisFunction(as, 4, 1, m);
    for (int m = -2; m <= 2; ++m) crystal.addBasisFunction(as, 4, 2, m);
  }
  BondCrystal crystal;
  AtomPtr ga, as;
};

TEST_F(GaAsBond, PairListHoldsEveryCombinationFirstAtomOuter) {
  const COInteraction bond(ga, as, 2.5, false, &crystal, Eigen::Vector3d::Zero(), false);
  const auto& pairs = bond.getBasisFunctionList();
  ASSERT_EQ(pairs.size(), 36u);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pairs[static_cast<size_t>(i)], std::make_pair(0, 4 + i));
  EXPECT_EQ(pairs[9], std::make_pair(1, 4));
  EXPECT_EQ(bond.getTotalNumberOfInteractions(), 1u);
  const COInteraction orbitalwise(ga, as, 2.5, true, &crystal, Eigen::Vector3d::Zero(), false);
  EXPECT_EQ(orbitalwise.getTotalNumberOfInteractions(), 36u);
}

TEST_F(GaAsBond, TitlesNameTheSecondAtomFirst) {
  const COInteraction bond(ga, as, 2.5, false, &crystal, Eigen::Vector3d::Zero(), false);
  // The second atom comes first, with the arrow pointing to the first atom, and the length in
  // parentheses.
  EXPECT_EQ(bond.getTitle(3), "No.3:As2->Ga1(2.5)");
  EXPECT_EQ(bond.getElementSymbolWithAtomIndex1ForPrinting(), "Ga1");
  EXPECT_EQ(bond.getElementSymbolWithAtomIndex2ForPrinting(), "As2");
  const COInteraction whole(ga, as, 3.0, false, &crystal, Eigen::Vector3d::Zero(), false);
  EXPECT_EQ(whole.getTitle(1), "No.1:As2->Ga1(3)");
  const COInteraction tail(ga, as, 2.4, false, &crystal, Eigen::Vector3d::Zero(), false);
  // 2.5 and 3 print briefly, but 2.4 is not exact in binary and prints with 17 significant digits.
  EXPECT_EQ(tail.getTitle(1), "No.1:As2->Ga1(2.3999999999999999)");
  const COInteraction orbitalwise(ga, as, 2.5, true, &crystal, Eigen::Vector3d::Zero(), false);
  const std::string title = orbitalwise.getTitle(2);
  // One line per pair: 36 lines joined by 35 newlines, with none after the last.
  EXPECT_EQ(title.substr(0, title.find('\n')), "No.2:As2[4s]->Ga1[4s](2.5)");
  EXPECT_EQ(std::count(title.begin(), title.end(), '\n'), 35);
  EXPECT_NE(title.back(), '\n');
}

// Equality ignores atom order, the orbital-wise flag and the translation, as the equal "swapped"
// bond shows. The order sorts first by length, then by the sorted pair of atom indices.
TEST_F(GaAsBond, OrderIsAStrictWeakOrderConsistentWithEquality) {
  const AtomPtr third = crystal.addAtom("ga", Eigen::Vector3d(0.5, 0.5, 0.0));
  const COInteraction a(ga, as, 2.5, false, &crystal, Eigen::Vector3d::Zero(), false);
  const COInteraction swapped(as, ga, 2.5, true, &crystal, Eigen::Vector3d(1, 0, 0), false);
  const COInteraction longer(ga, as, 2.6, false, &crystal, Eigen::Vector3d::Zero(), false);
  const COInteraction otherPair(ga, third, 2.5, false, &crystal, Eigen::Vector3d::Zero(), false);
  const COInteraction reversedOther(third, as, 2.5, false, &crystal, Eigen::Vector3d::Zero(), false);
  EXPECT_TRUE(a == swapped);
  EXPECT_FALSE(a < swapped);
  EXPECT_FALSE(swapped < a);
  EXPECT_TRUE(a < longer);
  EXPECT_FALSE(longer < a);
  // atoms 1-2 before 1-3 before 2-3 at equal length, whatever the atom order in the bond
  EXPECT_TRUE(a < otherPair);
  EXPECT_TRUE(otherPair < reversedOther);
  EXPECT_FALSE(reversedOther < otherPair);
  // A NaN length must sort after every finite length. Plain < on NaN is false both ways, which
  // would break the strict weak order a std::set needs.
  const COInteraction undefined(ga, as, std::nan(""), false, &crystal, Eigen::Vector3d::Zero(), false);
  EXPECT_TRUE(longer < undefined);
  EXPECT_FALSE(undefined < longer);
  const std::set<COInteraction> distinct = {longer, reversedOther, a, swapped, otherPair, undefined};
  // a and swapped are equivalent, so six inserts leave five elements, with a first.
  ASSERT_EQ(distinct.size(), 5u);
  EXPECT_TRUE(*distinct.begin() == a);
  const COInteraction copy(a);
  EXPECT_TRUE(copy == a);
  // A copy keeps the same crystal pointer.
  EXPECT_EQ(copy.getCrystal(), &crystal);
}

// This bond has a single orbital pair, so its orbital-wise COBI must equal the summed one. The
// absolute flag must leave pCOHP as it is and turn COBI into its elementwise modulus.
TEST(COInteractionCurves, OrbitalwiseColumnsSumToThePlainCurveAndAbsoluteOnlyChangesCOBI) {
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(crystal, 4, 1.0, -0.9, false);
  crystal.setWindow(-4.0, 4.0, 161);
  const AtomPtr a = crystal.getAtom(0);
  const AtomPtr b = crystal.getAtom(1);
  const Eigen::Vector3d T(1.0, 0.0, 0.0);
  COInteraction plain(a, b, 1.5, false, &crystal, T, false);
  COInteraction orbitalwise(a, b, 1.5, true, &crystal, T, false);
  COInteraction absolute(a, b, 1.5, false, &crystal, T, true);
  const Eigen::ArrayXXd summed = plain.getCOBI(0);
  const Eigen::ArrayXXd columns = orbitalwise.getCOBI(0);
  ASSERT_EQ(summed.cols(), 2);
  ASSERT_EQ(columns.cols(), 2);  // one pair: one column pair
  EXPECT_LT((summed - columns).abs().maxCoeff(), 1e-12);
  EXPECT_TRUE((absolute.getPCOHP(0) == plain.getPCOHP(0)).all());
  EXPECT_LT((absolute.getCOBI(0) - plain.getCOBI(0).abs()).abs().maxCoeff(), 1e-12);
  // the bond equals the crystal's pair kernel
  EXPECT_LT((plain.getPCOHP(0) - crystal.getPCOHP(0, 0, 1, T).cast<double>()).abs().maxCoeff(), 1e-12);
}

// The bond joins an atom to its own image one lattice vector away (length 3.0). The pair list
// holds just the one self pair, and the curve has one row per window point, 161.
TEST(COInteractionCurves, BondOfAtomWithItsImageSumsAllPairsIncludingItself) {
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(crystal, 3, 1.0, -0.9, false);
  crystal.setWindow(-4.0, 4.0, 161);
  const AtomPtr a = crystal.getAtom(0);
  COInteraction self(a, a, 3.0, true, &crystal, Eigen::Vector3d(1.0, 0.0, 0.0), false);
  EXPECT_EQ(self.getBasisFunctionList().size(), 1u);
  EXPECT_EQ(self.getPCOOP(0).rows(), 161);
}

}  // namespace
