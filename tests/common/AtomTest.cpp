/*
 * Checks UnitCell and Atom together: a cell keeps whatever lattices and volume are set on it, and
 * an Atom normalises its element symbol, looks up its atomic number, and turns fractional
 * coordinates into Cartesian ones through its cell's real lattice. The DiamondSilicon fixture
 * builds a face-centred cubic primitive cell with two silicon atoms that share one UnitCellPtr, so
 * a later change to the cell can be compared with atoms already built. Distances are checked with
 * and without lattice translations against the known neighbour shells of diamond.
 * Default-constructed atoms have index -1 and coordinates -1, and asking one for a distance is
 * expected to throw.
 */
#include "common/Atom.h"

#include <gtest/gtest.h>

#include <Eigen/LU>
#include <boost/make_shared.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/UnitCell.h"

namespace {

//! comparison of distances computed from a few products and one square root, Angstrom
constexpr double distanceTolerance = 1e-12;

// Silicon in the diamond structure: face-centred cubic primitive cell, two
// atoms at (0, 0, 0) and (1/4, 1/4, 1/4).
class DiamondSilicon : public ::testing::Test {
 protected:
  // Lattice constant in Angstrom, the unit of distanceTolerance; every expected distance below is
  // a multiple of it.
  const double a = 5.43;

  void SetUp() override {
    cell = boost::make_shared<UnitCell>();
    Eigen::Matrix3d lattice;
    lattice.col(0) << 0.0, a / 2, a / 2;
    lattice.col(1) << a / 2, 0.0, a / 2;
    lattice.col(2) << a / 2, a / 2, 0.0;
    cell->setLatticeReal(lattice);
    // The reciprocal lattice is set as the inverse transpose with no factor of 2 pi, so column i
    // of the real lattice dotted with column j of this one gives 1 when i equals j and 0
    // otherwise.
    cell->setLatticeRec(lattice.inverse().transpose());
    // The volume is the determinant of the lattice: (a/2)^3 times det [[0,1,1],[1,0,1],[1,1,0]],
    // that is (a^3/8) * 2 = a^3/4.
    cell->setCellVolumeReal(a * a * a / 4);
    first = boost::make_shared<Atom>(0, "Si", Eigen::Vector3d(0.0, 0.0, 0.0), cell);
    // Lower case here and "Si" above; symbols are lower-cased on construction, so both atoms get
    // atomic number 14.
    second = boost::make_shared<Atom>(1, "si", Eigen::Vector3d(0.25, 0.25, 0.25), cell);
  }

  UnitCellPtr cell;
  AtomPtr first;
  AtomPtr second;
};

}  // namespace

TEST(UnitCell, StartsWithZeroLatticesAndVolumeAndKeepsWhatIsSet) {
  UnitCell cell;
  // isZero(0.0) demands that every entry be exactly zero, not merely small.
  EXPECT_TRUE(cell.getLatticeReal().isZero(0.0));
  EXPECT_TRUE(cell.getLatticeRec().isZero(0.0));
  EXPECT_EQ(cell.getCellVolumeReal(), 0.0);
  const Eigen::Matrix3d lattice = 2.0 * Eigen::Matrix3d::Identity();
  cell.setLatticeReal(lattice);
  cell.setLatticeRec(0.5 * Eigen::Matrix3d::Identity());
  cell.setCellVolumeReal(8.0);
  EXPECT_EQ(cell.getLatticeReal(), lattice);
  EXPECT_EQ(cell.getLatticeRec(), 0.5 * Eigen::Matrix3d::Identity());
  EXPECT_EQ(cell.getCellVolumeReal(), 8.0);
}

TEST(Atom, DefaultAtomIsAnUnplacedPlaceholder) {
  const Atom atom;
  EXPECT_EQ(atom.getIndex(), -1);
  EXPECT_EQ(atom.getElementSymbol(), "");
  EXPECT_EQ(atom.getElementSymbolForPrinting(), "");
  EXPECT_EQ(atom.getAtomicNumber(), 0);
  EXPECT_EQ(atom.getCoordinatesFrac(), Eigen::Vector3d::Constant(-1.0));
  EXPECT_EQ(atom.getCoordinatesReal(), Eigen::Vector3d::Constant(-1.0));
  EXPECT_TRUE(atom.getLocalBasisFunctions().empty());
}

TEST(Atom, SymbolsAreTrimmedAndLowerCasedAndPrintedCapitalised) {
  struct symbolCase {
    std::string given;
    std::string stored;
    std::string printed;
    int atomicNumber;
  };
  const std::vector<symbolCase> cases = {
      {" Fe", "fe", "Fe", 26}, {"MN", "mn", "Mn", 25}, {"o\t\n", "o", "O", 8}, {"  Ga  ", "ga", "Ga", 31}};
  const UnitCellPtr cell = boost::make_shared<UnitCell>();
  for (const symbolCase& row : cases) {
    // Every row uses index 3 and the same empty cell; whitespace around the symbol, tabs and
    // newlines included, is stripped before it is lower-cased for storage and capitalised for
    // printing.
    const Atom atom(3, row.given, Eigen::Vector3d::Zero(), cell);
    EXPECT_EQ(atom.getIndex(), 3);
    EXPECT_EQ(atom.getElementSymbol(), row.stored);
    EXPECT_EQ(atom.getElementSymbolForPrinting(), row.printed);
    EXPECT_EQ(atom.getAtomicNumber(), row.atomicNumber);
  }
}

TEST(Atom, UnknownSymbolOrMissingCellFailsConstruction) {
  const UnitCellPtr cell = boost::make_shared<UnitCell>();
  try {
    Atom atom(0, "xx", Eigen::Vector3d::Zero(), cell);
    ADD_FAILURE() << "\"xx\" made an atom";
  } catch (const std::out_of_range& error) {
    // The expected text is the one a Boost bimap's at() gives for an absent key, so the test also
    // fixes which lookup reports an unknown symbol.
    EXPECT_STREQ(error.what(), "bimap<>: invalid key");
  }
  // A null UnitCellPtr is refused even when the symbol is valid.
  EXPECT_THROW(Atom(0, "fe", Eigen::Vector3d::Zero(), UnitCellPtr()), std::invalid_argument);
}

TEST_F(DiamondSilicon, CartesianPositionIsLatticeTimesFractionalCoordinates) {
  // The three lattice columns add up to (a, a, a), so a quarter of each gives (a/4, a/4, a/4).
  EXPECT_TRUE(second->getCoordinatesReal().isApprox(Eigen::Vector3d(a / 4, a / 4, a / 4), distanceTolerance));
  EXPECT_EQ(second->getAtomicNumber(), 14);
}

// Cartesian coordinates are fixed when the atom is built; doubling the shared lattice afterwards
// leaves them unchanged, so atoms have to be built after their cell is final.
TEST_F(DiamondSilicon, CartesianPositionIsNotUpdatedWhenTheCellChangesLater) {
  const Eigen::Vector3d before = second->getCoordinatesReal();
  cell->setLatticeReal(2.0 * cell->getLatticeReal());
  EXPECT_EQ(second->getCoordinatesReal(), before);
}

TEST_F(DiamondSilicon, NeighbourShellDistancesMatchTheDiamondStructure) {
  // Nearest neighbours at a sqrt(3)/4, reached from the first atom with the
  // translations 0 and the three unit vectors; (1, 1, 0) reaches the third
  // shell at a sqrt(11)/4, (-1, 0, 0) a sqrt(19)/4 and (1, 1, 1) 3 sqrt(3) a/4;
  // an atom and its own image along a1 are |a1| apart.
  struct translationCase {
    Eigen::Vector3d translation;
    double distance;
  };
  const std::vector<translationCase> cases = {
      {Eigen::Vector3d(0, 0, 0), a * std::sqrt(3.0) / 4},  {Eigen::Vector3d(1, 0, 0), a * std::sqrt(3.0) / 4},
      {Eigen::Vector3d(0, 1, 0), a * std::sqrt(3.0) / 4},  {Eigen::Vector3d(0, 0, 1), a * std::sqrt(3.0) / 4},
      {Eigen::Vector3d(1, 1, 0), a * std::sqrt(11.0) / 4}, {Eigen::Vector3d(-1, 0, 0), a * std::sqrt(19.0) / 4},
      {Eigen::Vector3d(1, 1, 1), 3 * std::sqrt(3.0) * a / 4},
  };
  for (const translationCase& row : cases) {
    // The expected values fit the first atom being moved by t, or the second by -t: for t = (1, 0,
    // 0) the first sits at (0, a/2, a/2) and the difference to (a/4, a/4, a/4) is (-a/4, a/4,
    // a/4), length a sqrt(3)/4; for t = (-1, 0, 0) it is (-a/4, -3a/4, -3a/4), length a
    // sqrt(19)/4.
    EXPECT_NEAR(first->transDistanceFrom(second, row.translation), row.distance, distanceTolerance)
        << row.translation.transpose();
  }
  // Without a translation the result is the nearest-neighbour distance, and it is the same in both
  // directions.
  EXPECT_NEAR(first->distanceFrom(second, false), a * std::sqrt(3.0) / 4, distanceTolerance);
  EXPECT_NEAR(first->distanceFrom(second, false), second->distanceFrom(first, false), distanceTolerance);
  EXPECT_NEAR(first->transDistanceFrom(first, Eigen::Vector3d(1, 0, 0)), a / std::sqrt(2.0), distanceTolerance);
  // An atom is exactly zero away from itself.
  EXPECT_EQ(first->distanceFrom(first, false), 0.0);
}

TEST(Atom, PlaceholderAtomCannotMeasureDistances) {
  const AtomPtr placeholder = boost::make_shared<Atom>();
  // A default atom has no cell, so asking for a distance throws std::logic_error instead of
  // returning a number.
  EXPECT_THROW(placeholder->distanceFrom(placeholder, false), std::logic_error);
}

TEST(Atom, LocalBasisFunctionListIsReturnedAsACopy) {
  Atom atom;
  // The atom only stores the pointer, so any address stands in for a basis function.
  int marker = 0;
  BungeSTO* const someFunction = reinterpret_cast<BungeSTO*>(&marker);
  atom.addBasisFunction(someFunction);
  // The list comes back by value: growing this local vector leaves the atom's own list at one
  // entry.
  std::vector<BungeSTO*> list = atom.getLocalBasisFunctions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], someFunction);
  list.push_back(nullptr);
  EXPECT_EQ(atom.getLocalBasisFunctions().size(), 1u);
}
