/*
 * Checks Crystal's empty defaults, what a copy shares with its source, and the virtual setter and
 * getter that derived crystals override. filledCrystal writes the protected members directly: a
 * cubic cell with two atoms, spin, k-point and band counts, a Fermi level, one spherical harmonic
 * in a shared map, valence configurations and _useSymm. That lets a copy be compared member by
 * member. The tests expect a copy to hold the same cell, atom and harmonic-map pointers as its
 * source, while its counts, atom list, configurations and tetrahedra are its own. Kpoint and
 * tetrahedron defaults are checked as well.
 */
#include "common/Crystal.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <memory>
#include <utility>

#include "common/Kpoint.h"
#include "common/tetrahedron.h"

namespace {

// A crystal filled the way the plane-wave crystal fills it, through the
// protected members.
class filledCrystal : public Crystal {
 public:
  filledCrystal() {
    // A cube of edge 3.0; the second atom at fractional (0.5, 0.5, 0.5) is placed through this
    // cell.
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(3.0 * Eigen::Matrix3d::Identity());
    addAtom(boost::make_shared<Atom>(0, "na", Eigen::Vector3d::Zero(), _unitCell));
    addAtom(boost::make_shared<Atom>(1, "cl", Eigen::Vector3d::Constant(0.5), _unitCell));
    _numberOfSpins = 2;
    _numberOfKpoints = 4;
    _numberOfBands = 16;
    _fermiLevel = -1.25;
    // element_type is the map type the pointer holds, so this allocates one fresh, empty map that
    // copies of the crystal are expected to share.
    _sphericalHarmonicsMap = boost::make_shared<mapIntIntYlmPtr::element_type>();
    (*_sphericalHarmonicsMap)[std::make_pair(1, -1)] = boost::make_shared<SphericalHarmonic>(1, -1);
    _valConfigs["na"] = {"3s"};
    _valConfigs["cl"] = {"3s", "3p"};
    // A value no default gives, so a copy that keeps it shows the member was copied.
    _useSymm = -1;
  }
  // These expose protected members so that the tests can compare a copy with its source.
  const mapIntIntYlmPtr& harmonics() const { return _sphericalHarmonicsMap; }
  const Tetrahedra& tetrahedra() const { return _tetrahedra; }
  int useSymm() const { return _useSymm; }
};

// A derived crystal that lowers the band count its own way, as the LCAO crystal does.
class halvingCrystal : public filledCrystal {
 public:
  // Overrides the virtual setter, so 10 requested bands are stored as 5.
  void setNumberOfBands(size_t numberOfBands) override { _numberOfBands = numberOfBands / 2; }
  double getFermiLevel() override { return 7.0; }
};

class probeKpoint : public Kpoint {
 public:
  // Sets the protected index and weight directly; the tetrahedron below keeps only the addresses
  // of these k-points.
  probeKpoint(int index, double weight) {
    _index = index;
    _weight = weight;
  }
};

}  // namespace

TEST(Crystal, DefaultCrystalIsEmpty) {
  Crystal crystal;
  EXPECT_FALSE(crystal.getUnitCell());
  EXPECT_TRUE(crystal.getAtoms().empty());
  EXPECT_EQ(crystal.getNumberOfSpins(), 0u);
  EXPECT_EQ(crystal.getNumberOfKpoints(), 0u);
  EXPECT_EQ(crystal.getNumberOfBands(), 0u);
  EXPECT_EQ(crystal.getFermiLevel(), 0.0);
  EXPECT_TRUE(crystal.getValConfigs().empty());
  // With no harmonic map created yet, clearing must not fail.
  crystal.clearYlmMap();  // no map yet: nothing to clear
}

TEST(Crystal, CopySharesCellAtomsAndHarmonicsButOwnsCountsAndConfigurations) {
  filledCrystal source;
  // The weights 0.5 + 0.25 + 0.125 + 0.125 add up to 1.
  probeKpoint k0(0, 0.5), k1(1, 0.25), k2(2, 0.125), k3(3, 0.125);
  tetrahedron oneTetrahedron;
  oneTetrahedron.corner[0] = &k0;
  oneTetrahedron.corner[1] = &k1;
  oneTetrahedron.corner[2] = &k2;
  oneTetrahedron.corner[3] = &k3;
  oneTetrahedron.weight = 6.0;
  source.setTetrahedra(Tetrahedra(1, oneTetrahedron));

  // The copy is expected to point at the same unit cell, atom objects and harmonic map as the
  // source, but to carry its own values for counts, configurations and tetrahedra.
  filledCrystal copy(source);
  EXPECT_EQ(copy.getUnitCell(), source.getUnitCell());
  ASSERT_EQ(copy.getAtoms().size(), 2u);
  EXPECT_EQ(copy.getAtoms()[1], source.getAtoms()[1]);
  EXPECT_EQ(copy.harmonics(), source.harmonics());
  EXPECT_EQ(copy.getNumberOfSpins(), 2u);
  EXPECT_EQ(copy.getNumberOfKpoints(), 4u);
  EXPECT_EQ(copy.getNumberOfBands(), 16u);
  EXPECT_EQ(copy.getFermiLevel(), -1.25);
  EXPECT_EQ(copy.useSymm(), -1);
  EXPECT_EQ(copy.getValConfigs(), source.getValConfigs());
  ASSERT_EQ(copy.tetrahedra().size(), 1u);
  // Tetrahedron corners are copied as raw addresses, so they still point at the k-points on this
  // stack.
  EXPECT_EQ(copy.tetrahedra()[0].corner[3], &k3);
  EXPECT_EQ(copy.tetrahedra()[0].weight, 6.0);

  // Changing the band count, the atom list and the tetrahedra on the copy must leave the source as
  // it was built.
  copy.setNumberOfBands(8);
  copy.addAtom(boost::make_shared<Atom>());
  copy.setTetrahedra(Tetrahedra());
  EXPECT_EQ(source.getNumberOfBands(), 16u);
  EXPECT_EQ(source.getAtoms().size(), 2u);
  EXPECT_EQ(source.tetrahedra().size(), 1u);
}

TEST(Crystal, ClearingTheHarmonicMapOfACopyEmptiesTheSourcesMapToo) {
  filledCrystal source;
  // A second owner of the harmonic, so its use count shows when the map lets go of it.
  const SphericalHarmonicPtr heldElsewhere = source.harmonics()->at(std::make_pair(1, -1));
  filledCrystal copy(source);
  // Both crystals hold one map, so clearing through the copy empties the source's map too; the map
  // object itself stays and only its entries go.
  copy.clearYlmMap();
  ASSERT_TRUE(source.harmonics());
  EXPECT_TRUE(source.harmonics()->empty());
  EXPECT_EQ(copy.harmonics(), source.harmonics());
  // Once the shared map is emptied, only heldElsewhere still owns the harmonic.
  EXPECT_EQ(heldElsewhere.use_count(), 1);
}

TEST(Crystal, GetAtomsAndGetValConfigsReturnNewContainers) {
  filledCrystal crystal;
  std::vector<AtomPtr> atoms = crystal.getAtoms();
  atoms.push_back(boost::make_shared<Atom>());
  EXPECT_EQ(crystal.getAtoms().size(), 2u);
  std::map<std::string, std::set<std::string>> configurations = crystal.getValConfigs();
  // Changing the returned copies leaves the crystal with two atoms and the chlorine set at {3p,
  // 3s}, which a std::set orders alphabetically whatever the insertion order.
  configurations["cl"].insert("3d");
  EXPECT_EQ(crystal.getValConfigs().at("cl"), (std::set<std::string>{"3p", "3s"}));
}

TEST(Crystal, DerivedCrystalsOverrideBandCountAndFermiLevelThroughTheBase) {
  // The calls go through a Crystal pointer, so the results show that both setNumberOfBands and
  // getFermiLevel reach the derived overrides.
  std::unique_ptr<Crystal> crystal = std::make_unique<halvingCrystal>();
  crystal->setNumberOfBands(10);
  EXPECT_EQ(crystal->getNumberOfBands(), 5u);
  EXPECT_EQ(crystal->getFermiLevel(), 7.0);
}

TEST(Kpoint, DefaultKpointSitsAtGammaWithoutWeightOrIndex) {
  const Kpoint kpoint;
  EXPECT_EQ(kpoint.getCoordinatesFrac(), Eigen::Vector3d::Zero());
  EXPECT_EQ(kpoint.getWeight(), 0.0);
  EXPECT_EQ(kpoint.getIndex(), -1);
}

TEST(Tetrahedron, DefaultTetrahedronHasNoCornersAndNoWeight) {
  const tetrahedron empty;
  // All corner pointers start null and the weight starts at 0.
  for (Kpoint* corner : empty.corner) EXPECT_EQ(corner, nullptr);
  EXPECT_EQ(empty.weight, 0.0);
}
