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

// ---------------------------------------------------------------- multi-centre bonds

//! one line of NcICOBILIST.tervane: its number, value and centres (atom index from 0, cell)
struct ListedChain {
  int number = 0;
  double value = 0.0;
  std::string label;
  std::vector<std::pair<int, Eigen::Vector3d>> centres;
};

std::vector<ListedChain> readChains(const std::string& path) {
  std::vector<ListedChain> chains;
  const std::regex row("^ *([0-9]+) +([0-9]+) +(\\S+) +(.*)$");
  const std::regex centre("[A-Z][a-z]?([0-9]+)\\[ *(-?[0-9]+) +(-?[0-9]+) +(-?[0-9]+)\\]");
  for (const std::string& line : linesOf(readWholeFile(path))) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    ListedChain chain;
    chain.number = std::stoi(m[1]);
    chain.value = std::stod(m[3]);
    chain.label = m[4];
    for (auto it = std::sregex_iterator(chain.label.begin(), chain.label.end(), centre); it != std::sregex_iterator();
         ++it) {
      chain.centres.emplace_back(std::stoi((*it)[1]) - 1,
                                 Eigen::Vector3d(std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])));
    }
    EXPECT_EQ(chain.centres.size(), static_cast<size_t>(std::stoi(m[2]))) << line;
    chains.push_back(chain);
  }
  return chains;
}

//! true when a link of the chain, centre to centre and the last back to the first, has an image
//! over the translations of a 2 x 2 x 2 block shorter than itself. The cells are first brought
//! near home by whole blocks, which changes no link's images.
bool hasAliasedLink(const ListedChain& chain) {
  const size_t n = chain.centres.size();
  for (size_t m = 0; m < n; ++m) {
    const auto& from = chain.centres[m];
    const auto& to = chain.centres[(m + 1) % n];
    const Eigen::Vector3d cells = to.second - from.second;
    const Eigen::Vector3d sites = siliconSites[size_t(to.first)] - siliconSites[size_t(from.first)];
    const Eigen::Vector3d vector = siliconLattice * (sites + cells);
    const Eigen::Vector3d near = siliconLattice * (sites + cells - 2.0 * (cells / 2.0).array().floor().matrix());
    if (shortestImage(near, 2) < vector.norm() - 1e-4) return true;
  }
  return false;
}

TEST(AliasedBondRun, ChainsThroughFarCellsAreNamedAndShowTheNumbersOfTheirImages) {
  const std::string folder = runWith("si_cell",
                                     "cohpbetween atom 1 atom 2\n"
                                     "cobibetween atom 1 atom 2\n"
                                     "cobibetween atom 1 atom 2 cell 2 0 0\n"
                                     "cobibetween atom 1 atom 2 cell 1000000 0 0\n"
                                     "cobibetween atom 2 atom 1 cell 0 -1 0\n"
                                     "cobibetween atom 2 atom 1 cell 0 -3 0\n"
                                     "cobibetween atom 1 atom 2 atom 1 cell 2 0 0\n"
                                     "useDecimalPlaces 10\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::vector<ListedChain> chains = readChains(folder + "/NcICOBILIST.tervane");
  // the copy of the two-centre bond and the six chains
  ASSERT_EQ(chains.size(), 7u) << readWholeFile(folder + "/NcICOBILIST.tervane");

  // the 2 x 2 x 2 grid repeats every Bloch sum after two cells along each lattice vector
  EXPECT_NEAR(chains[2].value, chains[1].value, 1e-9);
  EXPECT_NEAR(chains[3].value, chains[1].value, 1e-9);
  EXPECT_NEAR(chains[5].value, chains[4].value, 1e-9);
  EXPECT_GT(std::abs(chains[1].value), 1e-3);

  std::set<int> aliased;
  for (const ListedChain& chain : chains)
    if (hasAliasedLink(chain)) aliased.insert(chain.number);
  std::set<int> named;
  const std::regex line("WARNING:   COBICAR\\.tervane No\\.([0-9]+): ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    named.insert(std::stoi((*it)[1]));
  EXPECT_EQ(named, aliased);
  EXPECT_TRUE(aliased.count(3) && aliased.count(4) && aliased.count(7) && !aliased.count(1) && !aliased.count(2));
  EXPECT_THAT(log, HasSubstr("WARNING: The 2 x 2 x 2 k-point grid of the calculation tells lattice translations apart"));
  EXPECT_THAT(log, HasSubstr("its link Si1[2 0 0]->Si1[0 0 0] (7.67827 A) shows the on-site terms of Si1"));

  // cells are whole numbers, written in full
  for (const char* file : {"NcICOBILIST.tervane", "COBICAR.tervane"}) {
    const std::string text = readWholeFile(folder + "/" + file);
    EXPECT_THAT(text, HasSubstr("Si2[1000000       0       0]")) << file;
    EXPECT_THAT(text, Not(HasSubstr("e+06"))) << file;
  }
}

}  // namespace
