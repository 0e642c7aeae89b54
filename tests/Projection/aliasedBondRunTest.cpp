// The whole program warns about bonds that the calculation's k-point grid folds onto
// shorter ones: on the 2 x 2 x 2 grid of si_cell every Bloch sum repeats after 2 x 2 x 2
// cells, so a bond outside the Wigner-Seitz cell of that block shows a shorter one's numbers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! the lattice of si_cell and si_full (vectors as columns, Angstrom) and the atoms' fractional positions
constexpr double bohrInAngstrom = 0.529177210903;
const Eigen::Matrix3d siliconLattice = [] {
  const double a = 10.26 * bohrInAngstrom;
  Eigen::Matrix3d lattice;
  lattice.col(0) = a * Eigen::Vector3d(-0.5, 0.0, 0.5);
  lattice.col(1) = a * Eigen::Vector3d(0.0, 0.5, 0.5);
  lattice.col(2) = a * Eigen::Vector3d(-0.5, 0.5, 0.0);
  return lattice;
}();
const std::vector<Eigen::Vector3d> siliconSites = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.25)};

struct ListedBond {
  int number = 0;
  double distance = 0.0;
  Eigen::Vector3d vector;  //!< Cartesian, Angstrom
  double value = 0.0;
};

//! the bonds of ICOHPLIST.tervane with their vectors from the second atom to the first's image
std::vector<ListedBond> readBonds(const std::string& path) {
  std::vector<ListedBond> bonds;
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> w = wordsOf(lines[i]);
    if (w.size() < 8) continue;
    const int mu = std::stoi(w[1].substr(2)) - 1, nu = std::stoi(w[2].substr(2)) - 1;
    const Eigen::Vector3d t(std::stod(w[4]), std::stod(w[5]), std::stod(w[6]));
    ListedBond bond;
    bond.number = std::stoi(w[0]);
    bond.distance = std::stod(w[3]);
    bond.vector = siliconLattice * (siliconSites[size_t(mu)] - t - siliconSites[size_t(nu)]);
    bond.value = std::stod(w[7]);
    bonds.push_back(bond);
  }
  return bonds;
}

//! the length of the shortest image of vector over the translations of grid x grid x grid
//! cells, by enumeration of a block of translations far larger than needed
double shortestImage(const Eigen::Vector3d& vector, int grid) {
  double shortest = vector.norm();
  for (int m1 = -6; m1 <= 6; ++m1)
    for (int m2 = -6; m2 <= 6; ++m2)
      for (int m3 = -6; m3 <= 6; ++m3)
        shortest = std::min(shortest, (vector - grid * siliconLattice * Eigen::Vector3d(m1, m2, m3)).norm());
  return shortest;
}

std::string runWith(const std::string& calculation, const std::string& control) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::Calculation{calculation, "qe", calculation});
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << readWholeFile(folder + "/tervaneout");
  return folder;
}

const char* const longBonds =
    "cohpgenerator from 2.2 to 6.0\n"
    "cohpbetween atom 1 atom 1 cell 2 0 0\n"
    "useDecimalPlaces 10\n";

TEST(AliasedBondRun, OnACoarseGridTheWarningNamesExactlyTheBondsOutsideTheBlocksWignerSeitzCell) {
  const std::string folder = runWith("si_cell", longBonds);
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::vector<ListedBond> bonds = readBonds(folder + "/ICOHPLIST.tervane");
  ASSERT_EQ(bonds.size(), 65u);  // the numbers of every bond asked for are kept

  std::set<int> outside;
  for (const ListedBond& bond : bonds) {
    ASSERT_NEAR(bond.vector.norm(), bond.distance, 1e-4) << "bond " << bond.number;
    if (shortestImage(bond.vector, 2) < bond.vector.norm() - 1e-4) outside.insert(bond.number);
  }
  std::set<int> named;
  const std::regex line("WARNING:   No\\.([0-9]+): ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    named.insert(std::stoi((*it)[1]));
  EXPECT_EQ(named, outside);
  EXPECT_EQ(outside.size(), 13u);  // twelve 5.92 A Si-Si bonds and the self-image at 7.68 A
  EXPECT_THAT(log, HasSubstr("WARNING: The 2 x 2 x 2 k-point grid of the calculation tells lattice translations apart"));
  EXPECT_THAT(log, HasSubstr("No.65: Si1->Si1 (7.67827 A) shows the on-site terms of Si1"));
  EXPECT_EQ(log.find("WARNING: The 2 x 2 x 2 k-point grid"), log.rfind("WARNING: The 2 x 2 x 2 k-point grid"));

  // What the warning says holds: a named bond shows the numbers of its shorter image.
  for (const ListedBond& bond : bonds) {
    if (outside.count(bond.number) == 0) continue;
    const double image = shortestImage(bond.vector, 2);
    if (image < 2.2) continue;  // the image is not in the list
    bool same = false;
    for (const ListedBond& other : bonds)
      if (std::abs(other.distance - image) < 1e-4 && std::abs(other.value - bond.value) < 1e-7) same = true;
    EXPECT_TRUE(same) << "bond " << bond.number << " (" << bond.distance << " A, " << bond.value << " eV)";
  }
}

TEST(AliasedBondRun, NoBondIsNamedOnAGridFineEnoughOrForBondsInsideTheBlock) {
  // the 4 x 4 x 4 grid of si_full (half the zone): 6 A is inside its block
  EXPECT_THAT(readWholeFile(runWith("si_full", "cohpgenerator from 2.2 to 6.0\n") + "/tervaneout"),
              Not(HasSubstr("k-point grid of the calculation")));
  // nearest neighbours on the 2 x 2 x 2 grid
  EXPECT_THAT(readWholeFile(runWith("si_cell", "cohpgenerator from 2.2 to 2.5\n") + "/tervaneout"),
              Not(HasSubstr("k-point grid of the calculation")));
}

}  // namespace
