// The whole program on k-point sets of several shapes: the framed warning of a grid reduced
// by symmetry comes exactly for the sets that do not sample the zone evenly, and on a set
// that does and that the point group maps onto itself, the four nearest-neighbour bonds of
// diamond Si, equivalent by symmetry, get one value.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "pawTestSupport.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"

namespace {

//! how far, relative to their size, integrated values of equivalent bonds may lie apart
constexpr double equivalentBondTolerance = 1e-6;

struct KpointSetCase {
  std::string folder;
  //! whether the calculation's k-points were merged by symmetry
  bool reduced;
  //! whether its bands represent the basis at every k-point, so that the bonds' values are
  //! those of the set of k-points alone
  bool bandsHoldTheBasis;
};

class KpointSets : public ::testing::TestWithParam<KpointSetCase> {};

TEST_P(KpointSets, OnlyAReducedSetIsWarnedOfAndAFullSymmetricOneGivesEquivalentBondsOneValue) {
  const KpointSetCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder({"kpoints-" + c.folder, "abinit", c.folder});
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.3 to 2.4 type Si type Si\nuseDecimalPlaces 10\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  for (const std::string warning : {"WARNING: You are using a fully symmetrized k-point grid.",
                                    "the k-point grid is reduced by symmetry"}) {
    EXPECT_EQ(log.find(warning) != std::string::npos, c.reduced) << warning;
  }
  const std::vector<ListedBond> bonds = readListedBonds(folder + "/ICOHPLIST.tervane");
  ASSERT_EQ(bonds.size(), 4u);
  if (c.reduced || !c.bandsHoldTheBasis) return;
  for (const ListedBond& bond : bonds) {
    EXPECT_NEAR(bond.value, bonds.front().value, equivalentBondTolerance * std::abs(bonds.front().value))
        << bond.atomMU << "->" << bond.atomNU;
  }
}

// si: a 4 x 4 x 4 grid reduced by the point group to 8 points; si_k2: a 3 x 3 x 3 grid
// halved by time reversal, whose 8 bands lack a representation of the basis at some
// k-points; si_fourshift: the four points of the four-shift fcc grid, on no diagonal grid
// (they are half of the 2 x 2 x 2 one) but a shifted group of points, with 8 of 10 bands
// converged to full accuracy
INSTANTIATE_TEST_SUITE_P(Abinit, KpointSets,
                         ::testing::Values(KpointSetCase{"si", true, true}, KpointSetCase{"si_k2", false, false},
                                           KpointSetCase{"si_fourshift", false, true}),
                         [](const ::testing::TestParamInfo<KpointSetCase>& info) { return info.param.folder; });

// hcp Si (the ideal c/a, so that its six in-plane and six out-of-plane neighbours lie at one
// distance) on a 2 x 2 x 2 grid shifted by half a step, run with pw.x's nosym_evc: the grid's
// points with their images under the hexagonal rotations, 12 of one weight, which form no grid.
// No point stands for another, so no warning of a reduced grid comes, and the bonds that the
// crystal's symmetry makes equivalent (in-plane ones of either atom, out-of-plane ones) come out
// equal within the 1e-4 eV to which pw.x converged the bands.
TEST(KpointSets, TheShiftedGridWithItsRotatedImagesIsNoReducedOne) {
  const std::string folder = pawtest::linkedCalculationFolder({"kpoints-si_hcp_evc", "qe", "si_hcp_evc"});
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.6 to 2.8 type Si type Si\nuseDecimalPlaces 10\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(log.find("fully symmetrized k-point grid"), std::string::npos);
  EXPECT_EQ(log.find("the k-point grid is reduced by symmetry"), std::string::npos);
  const std::vector<ListedBond> bonds = readListedBonds(folder + "/ICOHPLIST.tervane");
  ASSERT_EQ(bonds.size(), 18u);
  std::vector<double> inPlane, outOfPlane;
  for (const ListedBond& bond : bonds) (bond.atomMU == bond.atomNU ? inPlane : outOfPlane).push_back(bond.value);
  ASSERT_EQ(inPlane.size(), 12u);
  for (const std::vector<double>* equivalent : {&inPlane, &outOfPlane})
    for (const double value : *equivalent) EXPECT_NEAR(value, equivalent->front(), 1e-4);
  EXPECT_GT(std::abs(inPlane.front() - outOfPlane.front()), 1e-2);
}

}  // namespace
