// The crystal's local basis: radial functions chosen per atom, expanded over m
// onto the shared harmonics, sorted into the basis order, grouped into shared
// caches and reported one line per element.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "LCAO/basisCrystalSupport.h"
#include "embeddedBasis/bungeBasis.h"

using ::testing::ElementsAre;
using basistest::AtomSite;
using basistest::BasisCrystal;

namespace {

// Every test builds a crystal, chooses or installs radial functions, and then calls
// setupBungeSTOs, which sorts them, expands them over m and installs caches.
class CrystalBasis : public ::testing::Test {
 protected:
  // buildBasis and several tests write controlFileAsString directly, so it is cleared here to keep
  // one test's keywords out of the next.
  void TearDown() override { controlFileAsString.clear(); }

  //! a 5 Angstrom cubic cell with one atom per symbol, in this order
  static BasisCrystal cubicCrystal(const std::vector<std::string>& symbols,
                                   const std::map<std::string, std::set<std::string>>& valConfigs = {}) {
    std::vector<AtomSite> atoms;
    // Atom i sits at (0.2 i, 0.1 i, 0), so no two atoms share a position; the first one is at the
    // origin.
    for (size_t i = 0; i < symbols.size(); ++i) atoms.push_back({symbols[i], Eigen::Vector3d(0.2 * i, 0.1 * i, 0.0)});
    return BasisCrystal(5.0 * Eigen::Matrix3d::Identity(), atoms, valConfigs);
  }

  //! the basis as "<atom index>:<name>/<basis set>", in basis order
  static std::vector<std::string> labels(const BasisCrystal& crystal) {
    std::vector<std::string> result;
    for (const BungeSTOPtr& f : crystal.getBasisFunctions()) {
      // For example, the first p function of atom 0 from the Bunge set reads "0:2p_y/Bunge".
      result.push_back(std::to_string(f->getAtom()->getIndex()) + ":" + f->getName() + "/" + f->getBasisSetName());
    }
    return result;
  }

  //! the crystal's basis chosen from the control text and set up
  static void buildBasis(BasisCrystal& crystal, const std::string& control) {
    // The control text must be set before readBungeSTOs reads it, and setup can only sort and
    // expand what reading has added.
    controlFileAsString = control;
    crystal.readBungeSTOs();
    crystal.setupBungeSTOs();
  }
};

}  // namespace

TEST_F(CrystalBasis, BasisIsOrderedByAtomThenAngularMomentumThenShellThenM) {
  BasisCrystal crystal = cubicCrystal({"o", "na"});
  buildBasis(crystal, "usecorebasisfunctions\nincludeOrbitals sp");
  // Core 1s comes before 2s and 3s, every s comes before any p on the same atom, and atom 0 is
  // complete before atom 1 starts.
  EXPECT_THAT(labels(crystal),
              ElementsAre("0:1s/Bunge", "0:2s/Bunge", "0:2p_y/Bunge", "0:2p_z/Bunge", "0:2p_x/Bunge",  //
                          "1:1s/Bunge", "1:2s/Bunge", "1:3s/Bunge", "1:2p_y/Bunge", "1:2p_z/Bunge", "1:2p_x/Bunge"));
}

TEST_F(CrystalBasis, BasisSetNameIsTheLastKeyAndAtomsComeFirstWhateverTheInputOrder) {
  BasisCrystal crystal = cubicCrystal({"c", "c"});
  const AtomPtr first = crystal.getAtom(0), second = crystal.getAtom(1);
  // Builds a radial function with a single primitive: one exponent, a q equal to n and a
  // coefficient of 1. setNumberOfCombinations is called after the primitives are added.
  auto radial = [](const AtomPtr& atom, int n, int l, const std::string& set) {
    auto f = boost::make_shared<BungeSTO>(atom, n, l, 0, set);
    f->addAlpha(1.0);
    f->addQ(n);
    f->addLinearCombinationCoeff(1.0);
    f->setNumberOfCombinations();
    return f;
  };
  // The functions go in out of order on purpose, with the second atom first and 3p before 2s, to
  // show that setup's sort is what fixes the order.
  crystal.basis() = {radial(second, 2, 1, "Koga"), radial(first, 2, 0, "Koga"), radial(first, 3, 1, "Bunge"),
                     radial(first, 2, 0, "Bunge"), radial(first, 2, 1, "Bunge")};
  RunLogCapture log;
  crystal.setupBungeSTOs();
  // Functions with equal atom, l and n are ordered by basis set name, so 2s Bunge comes before 2s
  // Koga.
  EXPECT_THAT(labels(crystal),
              ElementsAre("0:2s/Bunge", "0:2s/Koga", "0:2p_y/Bunge", "0:2p_z/Bunge", "0:2p_x/Bunge", "0:3p_y/Bunge",
                          "0:3p_z/Bunge", "0:3p_x/Bunge", "1:2p_y/Koga", "1:2p_z/Koga", "1:2p_x/Koga"));
}

TEST_F(CrystalBasis, IndicesArePositionsAndEachAtomListsItsOwnFunctionsInBasisOrder) {
  BasisCrystal crystal = cubicCrystal({"fe", "o", "fe"});
  buildBasis(crystal, "includeOrbitals spd");
  const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
  // Each iron atom gives 4s, three 3p and five 3d functions, which makes 9. Oxygen gives 2s and
  // three 2p functions, which makes 4.
  ASSERT_EQ(basis.size(), 9u + 4u + 9u);
  std::vector<std::vector<BungeSTO*>> expectedPerAtom(3);
  for (size_t i = 0; i < basis.size(); ++i) {
    EXPECT_EQ(basis[i]->getIndex(), static_cast<int>(i));
    // Functions are collected per atom in basis order, so each atom's local list must match its
    // share of the basis both in membership and in order.
    expectedPerAtom[static_cast<size_t>(basis[i]->getAtom()->getIndex())].push_back(basis[i].get());
  }
  for (int a = 0; a < 3; ++a) EXPECT_EQ(crystal.getAtom(a)->getLocalBasisFunctions(), expectedPerAtom[a]) << a;
}

TEST_F(CrystalBasis, EveryMOfARadialFunctionSharesTheOneHarmonicOfItsLM) {
  BasisCrystal crystal = cubicCrystal({"u"});
  const AtomPtr atom = crystal.getAtom(0);
  // a harmonic the PAW projectors made already is reused, not made again
  const SphericalHarmonicPtr projectorsPz = boost::make_shared<SphericalHarmonic>(1, 0);
  crystal.harmonics()[{1, 0}] = projectorsPz;
  std::vector<BungeSTOPtr> radial;
  // One radial function per l from 0 to 3, with n = l + 4. After setup these expand to 1 + 3 + 5 +
  // 7 = 16 functions.
  for (int l = 0; l <= 3; ++l) {
    radial.push_back(boost::make_shared<BungeSTO>(atom, l + 4, l, 0, "Koga"));
    radial.back()->addAlpha(2.0 + l);
    radial.back()->addQ(l + 4);
    radial.back()->addLinearCombinationCoeff(1.0);
    radial.back()->setNumberOfCombinations();
  }
  crystal.basis() = radial;
  RunLogCapture log;
  crystal.setupBungeSTOs();

  const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
  ASSERT_EQ(basis.size(), 1u + 3u + 5u + 7u);
  size_t position = 0;
  for (int l = 0; l <= 3; ++l) {
    // Within one radial function, m runs from -l to l in basis order.
    for (int m = -l; m <= l; ++m, ++position) {
      const BungeSTO& f = *basis[position];
      EXPECT_EQ(f.getL(), l);
      EXPECT_EQ(f.getM(), m);
      ASSERT_TRUE(f.getMappedSphericalHarmonic());
      EXPECT_EQ(f.getMappedSphericalHarmonic(), crystal.harmonics().at({l, m})) << l << " " << m;
      // the copies carry the radial function's primitives
      EXPECT_EQ(f.getAlphas(), radial[static_cast<size_t>(l)]->getAlphas());
      EXPECT_EQ(f.getQs(), radial[static_cast<size_t>(l)]->getQs());
      // the radial function itself becomes the m = 0 member
      if (m == 0) {
        EXPECT_EQ(basis[position], radial[static_cast<size_t>(l)]);
      }
    }
  }
  // The harmonic placed in the map beforehand must still be the same object, so setup reused it
  // rather than replacing it.
  EXPECT_EQ(crystal.harmonics().at({1, 0}), projectorsPz);
  // Sixteen entries means one harmonic for each (l, m) with l up to 3, with none made twice.
  EXPECT_EQ(crystal.harmonics().size(), 16u);
}

TEST_F(CrystalBasis, OneContractedOrbitalOfOneElementSharesOnePairOfCaches) {
  // two iron atoms; sodium with 1s, 2s and 3s (equal l, different shells)
  BasisCrystal crystal = cubicCrystal({"fe", "na", "fe", "o"});
  buildBasis(crystal, "usecorebasisfunctions\nincludeOrbitals spd");
  const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
  for (const BungeSTOPtr& a : basis) {
    ASSERT_TRUE(a->getOverlapCache());
    ASSERT_TRUE(a->getProjOverlapCache());
    for (const BungeSTOPtr& b : basis) {
      // m plays no part in the grouping, so all m members of one shell share caches. Iron atoms
      // share with each other, while sodium's 1s, 2s and 3s each get their own pair.
      const bool sameGroup = a->getN() == b->getN() && a->getL() == b->getL() &&
                             a->getBasisSetName() == b->getBasisSetName() &&
                             a->getAtom()->getAtomicNumber() == b->getAtom()->getAtomicNumber();
      EXPECT_EQ(a->getOverlapCache() == b->getOverlapCache(), sameGroup) << a->getName() << " " << b->getName();
      EXPECT_EQ(a->getProjOverlapCache() == b->getProjOverlapCache(), sameGroup) << a->getName() << " " << b->getName();
    }
  }
}

TEST_F(CrystalBasis, FreeingTheProjectorOverlapsEmptiesEveryCacheButKeepsItInstalled) {
  BasisCrystal crystal = cubicCrystal({"fe", "na", "fe"});
  buildBasis(crystal, "usecorebasisfunctions\nincludeOrbitals spd");
  // stands for a projector: the cache orders keys by their owner only
  const ProjectorPtr projector(boost::make_shared<int>(0), static_cast<Projector*>(nullptr));
  for (const BungeSTOPtr& f : crystal.getBasisFunctions()) f->setOverlapWithProjectorToCache(projector, 0.5);
  for (const BungeSTOPtr& f : crystal.getBasisFunctions())
    ASSERT_EQ(f->getOverlapWithProjectorFromCache(projector), 0.5);

  // After freeing, a lookup throws, yet every function still holds a non-null cache.
  crystal.freeOverlapBetweenBasisfunctionAndProjectorCache();
  for (const BungeSTOPtr& f : crystal.getBasisFunctions()) {
    EXPECT_TRUE(f->getProjOverlapCache()) << f->getName();
    EXPECT_THROW(f->getOverlapWithProjectorFromCache(projector), std::runtime_error) << f->getName();
  }
  // a crystal without functions has nothing to free
  BasisCrystal empty = cubicCrystal({});
  empty.freeOverlapBetweenBasisfunctionAndProjectorCache();
}

// Element symbols are padded to two characters. The leading space in " O" sorts before 'F', so
// oxygen's line comes before iron's.
TEST_F(CrystalBasis, LogGivesOneLinePerElementInByteOrder) {
  struct LogCase {
    std::vector<std::string> symbols;
    std::string control;
    std::string expected;
  };
  const std::vector<LogCase> cases = {
      {{"fe", "o", "fe"},
       "includeOrbitals spd",
       " O (Bunge) 2s 2p_y 2p_z 2p_x \n"
       "Fe (Bunge) 4s 3p_y 3p_z 3p_x 3d_xy 3d_yz 3d_z^2 3d_xz 3d_x^2-y^2 \n"},
      {{"fe", "o"},
       "basisfunctions fe cationic\nbasisfunctions o 2p",
       " O (Bunge) 2p_y 2p_z 2p_x \n"
       "Fe (Koga+) 4s 3p_y 3p_z 3p_x 3d_xy 3d_yz 3d_z^2 3d_xz 3d_x^2-y^2 \n"},
      {{"na"}, "usecorebasisfunctions\nincludeOrbitals s", "Na (Bunge) 1s 2s 3s \n"},
  };
  for (const LogCase& c : cases) {
    BasisCrystal crystal = cubicCrystal(c.symbols);
    controlFileAsString = c.control;
    // Reading happens before the capture starts, so the expected text is setup's log alone.
    crystal.readBungeSTOs();
    RunLogCapture log;
    crystal.setupBungeSTOs();
    EXPECT_EQ(log.text(), c.expected) << c.control;
  }
}

TEST_F(CrystalBasis, WithoutFunctionsTheBasisStaysEmptyAndTheLogGetsOneEmptyLine) {
  // readBungeSTOs is never called, so setup has no radial functions to work on.
  BasisCrystal crystal = cubicCrystal({"si"});
  RunLogCapture log;
  crystal.setupBungeSTOs();
  EXPECT_TRUE(crystal.getBasisFunctions().empty());
  EXPECT_TRUE(crystal.getAtom(0)->getLocalBasisFunctions().empty());
  EXPECT_EQ(log.text(), "\n");
}

TEST_F(CrystalBasis, TheChoiceReadsTheCrystalsValenceConfigurations) {
  BasisCrystal crystal = cubicCrystal({"fe"}, {{"fe", {"4s", "3d"}}});
  controlFileAsString = "userecommendedbasisfunctions";
  RunLogCapture log;
  crystal.readBungeSTOs();
  // Before setup the basis holds only the radial functions, each standing as its m = 0 member, so
  // 3d appears once as 3d_z^2.
  EXPECT_THAT(labels(crystal), ElementsAre("0:4s/Bunge", "0:3d_z^2/Bunge"));
}

TEST_F(CrystalBasis, ABasisTextAddsItsChosenRadialFunctionsToTheCrystal) {
  BasisCrystal crystal = cubicCrystal({"o", "c"});
  // Functions from a basis text are appended in call order and not sorted. The second call,
  // limited to 1s, therefore lands after the 2s and 2p_z of the first.
  crystal._addContractedBasisFunctions(getBungeBasisFileAsString("Z006.sto"), "sp", "Bunge", {}, false,
                                       crystal.getAtom(1));
  crystal._addContractedBasisFunctions(getBungeBasisFileAsString("Z006.sto"), "s", "Bunge", {"1s"}, false,
                                       crystal.getAtom(1));
  EXPECT_THAT(labels(crystal), ElementsAre("1:2s/Bunge", "1:2p_z/Bunge", "1:1s/Bunge"));
  // The same text given for the oxygen atom at index 0 throws instead of adding functions.
  EXPECT_THROW(crystal._addContractedBasisFunctions(getBungeBasisFileAsString("Z006.sto"), "s", "Bunge", {}, false,
                                                    crystal.getAtom(0)),
               std::runtime_error);
}
