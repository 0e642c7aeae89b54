// Bond-weighted distributions of whole runs on Quantum ESPRESSO crystals. Each table must
// hold, per spin, the integrated values of the distinct bonds of the matching integrated
// list, each bond once however often and from whichever end the list names it; and a
// supercell, whose k-point grid folds onto the primitive cell's, must give the primitive
// cell's table per atom.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

//! every bond from 2.2 to 4.0 Angstrom (nearest and next-nearest neighbours of the
//! crystals below), the first-nearest one named again from its other end with its
//! orbital-wise and absolute copies, tables of 0.05 Angstrom, enough printed digits
const std::string control =
    "cohpgenerator from 2.2 to 4.0\n"
    "BWDF 0.05\n"
    "BWDFCOHP\n"
    "bwdfCOBI\n"
    "useDecimalPlaces 10\n";

struct TableCase {
  const char* calculation;
  const char* extraControl;
  size_t atoms;
  size_t distinctBonds;  //!< between 2.2 and 4.0 Angstrom: half the neighbours of every atom
  size_t spins;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.calculation; }

//! 4 nearest and 12 next-nearest neighbours per atom in diamond Si and zincblende GaAs,
//! 8 and 6 in bcc Fe; the GaAs basis leaves out As 3d, whose band cut no cell fixes
const std::vector<TableCase> tableCases = {
    {"si_cell", "cohpbetween atom 2 atom 1 orbitalwise absolute\n", 2, 16, 1},
    {"si_super", "cohpbetween atom 2 atom 1 orbitalwise absolute\n", 4, 32, 1},
    {"gaas_cell", "cohpbetween atom 2 atom 1 orbitalwise\nbasisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\n", 2,
     16, 1},
    {"fe", "cohpbetween atom 1 atom 1 cell 1 0 0\n", 1, 7, 2},
};

//! a table row: the bin's distance and the value of each spin
using Table = std::vector<std::vector<double>>;

//! what a run leaves: its three tables and the integrated lists, per type
struct RunResults {
  std::map<std::string, Table> tables;
  std::map<std::string, std::vector<ListedBond>> lists;
};

const std::map<std::string, std::string> tableFiles = {
    {"COOP", "BWDF.tervane"}, {"COHP", "BWDFCOHP.tervane"}, {"COBI", "BWDFCOBI.tervane"}};

//! the results of a calculation, run once per test program
const RunResults& resultsOf(const TableCase& c) {
  static std::map<std::string, RunResults> cache;
  auto found = cache.find(c.calculation);
  if (found != cache.end()) return found->second;
  const std::string folder =
      pawtest::linkedCalculationFolder(pawtest::Calculation{c.calculation, "qe", c.calculation});
  std::ofstream(folder + "/tervanein") << control << c.extraControl;
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << readWholeFile(folder + "/tervaneout");
  RunResults results;
  for (const auto& type : tableFiles) {
    for (const std::string& line : linesOf(readWholeFile(folder + "/" + type.second)))
      results.tables[type.first].push_back(numbersOf(line));
    results.lists[type.first] = readListedBonds(folder + "/I" + type.first + "LIST.tervane");
  }
  return cache.emplace(c.calculation, results).first->second;
}

//! the number of an atom label ("Si12" gives 12)
int atomNumber(const std::string& label) { return std::stoi(label.substr(label.find_first_of("0123456789"))); }

//! a bond as its two atoms and the translation between them: the line of atom a in the home
//! cell with atom b at translation t names the bond of b in the home cell with a at -t
std::tuple<int, int, std::array<long, 3>> identityOf(const ListedBond& bond) {
  int a = atomNumber(bond.atomMU), b = atomNumber(bond.atomNU);
  std::array<long, 3> forward = bond.translation, backward{};
  for (size_t k = 0; k < 3; ++k) backward[k] = -forward[k];
  if (a > b) {
    std::swap(a, b);
    std::swap(forward, backward);
  }
  if (a == b) forward = std::max(forward, backward);
  return std::make_tuple(a, b, forward);
}

class BondWeightedDistributionRun : public ::testing::TestWithParam<TableCase> {};

TEST_P(BondWeightedDistributionRun, AddsUpTheDistinctBondsOfTheIntegratedListEachOnce) {
  const TableCase& c = GetParam();
  const RunResults& results = resultsOf(c);
  for (const auto& type : tableFiles) {
    const Table& table = results.tables.at(type.first);
    ASSERT_GE(table.size(), 2u) << type.second;
    for (size_t s = 1; s <= c.spins; ++s) {
      // the first line of each bond in the list; orbital pairs ("Si2_3s") are parts of a bond
      std::set<std::tuple<int, int, std::array<long, 3>>> seen;
      double expected = 0.0;
      size_t lines = 0;
      for (const ListedBond& bond : results.lists.at(type.first)) {
        if (bond.spin != static_cast<int>(s) || bond.atomMU.find('_') != std::string::npos) continue;
        ++lines;
        if (seen.insert(identityOf(bond)).second) expected += bond.value;
      }
      EXPECT_EQ(seen.size(), c.distinctBonds) << type.first << " spin " << s;
      EXPECT_GT(lines, seen.size()) << "the list names some bond twice";
      double total = 0.0;
      for (size_t r = 1; r < table.size(); ++r) {
        ASSERT_EQ(table[r].size(), 1 + c.spins) << type.second << " row " << r;
        total += table[r][s];
      }
      EXPECT_NEAR(total, expected, 1e-8 * static_cast<double>(table.size() + seen.size()))
          << type.second << " spin " << s;
      EXPECT_GT(std::abs(expected), 1e-3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Crystals, BondWeightedDistributionRun, ::testing::ValuesIn(tableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           return std::string(info.param.calculation);
                         });

TEST(BondWeightedDistributionRun, ASupercellGivesThePrimitiveCellsTablePerAtom) {
  const TableCase& primitive = tableCases[0];
  const TableCase& supercell = tableCases[1];
  const RunResults& small = resultsOf(primitive);
  const RunResults& large = resultsOf(supercell);
  for (const auto& type : tableFiles) {
    const Table& expected = small.tables.at(type.first);
    const Table& found = large.tables.at(type.first);
    ASSERT_EQ(found.size(), expected.size()) << type.second;
    ASSERT_GT(expected.size(), 3u) << type.second;
    size_t filled = 0;
    for (size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(found[r].size(), 2u);
      EXPECT_NEAR(found[r][0], expected[r][0], 1e-6) << type.second << " row " << r;
      const double perAtom = expected[r][1] / static_cast<double>(primitive.atoms);
      EXPECT_NEAR(found[r][1] / static_cast<double>(supercell.atoms), perAtom, 1e-5 * std::max(1.0, std::abs(perAtom)))
          << type.second << " row " << r;
      if (std::abs(perAtom) > 1e-3) ++filled;
    }
    // the nearest and the next-nearest neighbours
    EXPECT_EQ(filled, 2u) << type.second;
  }
}

// An atom and itself in its own cell are no bond: a window from 0 lists the bonds of the
// window and nothing at length 0, and the table keeps its first row of zeros at 0 with every
// other filled row at a bond's length.
TEST(BondWeightedDistributionRun, AWindowFromZeroHoldsNoBondOfLengthZero) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::Calculation{"si_cell", "qe", "si_cell"});
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 0.0 to 2.4\nBWDF\nBWDFCOHP\nuseDecimalPlaces 10\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << readWholeFile(folder + "/tervaneout");
  const std::vector<ListedBond> bonds = readListedBonds(folder + "/ICOHPLIST.tervane");
  // the four nearest neighbours of each of the two atoms, each bond from one end
  ASSERT_EQ(bonds.size(), 4u);
  for (const ListedBond& bond : bonds) EXPECT_NEAR(std::stod(bond.length), 2.35, 0.05) << bond.atomMU;
  for (const auto& type : {std::make_pair("COOP", "BWDF.tervane"), std::make_pair("COHP", "BWDFCOHP.tervane")}) {
    const std::string file = type.second;
    // the four bonds are distinct: the table adds up their integrated values
    double listed = 0.0;
    for (const ListedBond& bond : readListedBonds(folder + "/I" + type.first + "LIST.tervane")) listed += bond.value;
    const std::vector<std::string> lines = linesOf(readWholeFile(folder + "/" + file));
    ASSERT_GE(lines.size(), 2u) << file;
    EXPECT_EQ(numbersOf(lines[0]), std::vector<double>({0.0, 0.0})) << file;
    double total = 0.0;
    for (size_t r = 1; r < lines.size(); ++r) {
      const std::vector<double> row = numbersOf(lines[r]);
      ASSERT_EQ(row.size(), 2u) << file;
      if (row[1] != 0.0) {
        EXPECT_NEAR(row[0], 2.35, 0.05) << file << " row " << r;
      }
      total += row[1];
    }
    EXPECT_GT(std::abs(total), 1e-3) << file;
    EXPECT_NEAR(total, listed, 1e-8) << file;
  }
}

}  // namespace
