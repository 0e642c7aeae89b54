// Bond-weighted distributions of a synthetic crystal of three atoms whose bonds are
// given lengths by hand: every distinct bond (two atoms and the translation between
// them) must land in the one bin that holds its length, with the integrated value its
// own curve shows at the Fermi level; the same bond named again adds nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../IO/runLogCapture.h"
#include "LCAO/COInteraction.h"
#include "hamiltonTestSupport.h"

namespace {

using ::testing::HasSubstr;

//! three atoms with two s functions each, on a 3 x 3 x 3 grid, with non-trivial overlaps,
//! Hamilton and density matrices, a window of 301 points and the Fermi level on the grid
class BondCrystal : public hamiltontest::HamiltonCrystal {
 public:
  explicit BondCrystal(size_t spins) : HamiltonCrystal(spins, 6, 3) {
    std::vector<hamiltontest::RealSpaceMatrices> realSpace;
    for (size_t s = 0; s < spins; ++s) realSpace.push_back(hamiltontest::chosenRealSpaceMatrices(1, 6, 40 + s));
    fillGrid(3, realSpace);
    const hamiltontest::RealSpaceMatrices overlaps = hamiltontest::chosenRealSpaceMatrices(1, 6, 99);
    // The lower half of the bands occupied, so that the density matrices are not zero.
    const Eigen::VectorXd occupations = (Eigen::VectorXd(6) << 1, 1, 1, 0, 0, 0).finished();
    for (const LCAOKpointPtr& kpoint : getKpoints()) {
      lcaotest::ProbedKpoint& probed = static_cast<lcaotest::ProbedKpoint&>(*kpoint);
      probed.setOverlapMatrix(hamiltontest::blochSum(overlaps, kpoint->getCoordinatesFrac()));
      probed.setOccupationNumbers(std::vector<Eigen::VectorXd>(spins, occupations));
      probed.calculateDensityMatrix();
    }
    setStoredWindow(-15.0, 15.0, 301);
    setFermiLevel(0.0);
  }
  //! appends a bond of atoms a1 and a2 (0-based) at the given length
  void addBond(int a1, int a2, double distance, const Eigen::Vector3d& translation, bool orbitalwise = false,
               bool absolute = false) {
    _interactions.emplace_back(getAtom(a1), getAtom(a2), distance, orbitalwise, this, translation, absolute);
  }
};

//! bonds of every kind of repetition, with lengths from 2.0 to 3.0 Angstrom
void addBonds(BondCrystal& crystal) {
  crystal.addBond(0, 1, 2.0, Eigen::Vector3d::Zero());
  crystal.addBond(0, 1, 2.0, Eigen::Vector3d::Zero(), true);  // its orbital-wise copy: counted once
  crystal.addBond(1, 0, 2.0, Eigen::Vector3d(1, 0, 0));      // the same pair to another cell: counted
  crystal.addBond(0, 2, 2.31, Eigen::Vector3d::Zero());
  crystal.addBond(1, 2, 2.65, Eigen::Vector3d::Zero());
  crystal.addBond(0, 0, 3.0, Eigen::Vector3d(1, 0, 0));
  crystal.addBond(1, 2, 2.0, Eigen::Vector3d(0, 1, 0));  // another pair at the same length: counted
  // lengths that the same bond length gives with positions of a few digits: counted, one bin
  crystal.addBond(2, 0, 2.3099999958, Eigen::Vector3d(0, 0, 1));
  // already there: named from the other end, repeated, as an absolute copy
  crystal.addBond(1, 0, 2.0, Eigen::Vector3d::Zero());
  crystal.addBond(0, 1, 2.0, Eigen::Vector3d(-1, 0, 0));
  crystal.addBond(0, 0, 3.0, Eigen::Vector3d(-1, 0, 0));
  crystal.addBond(1, 2, 2.65, Eigen::Vector3d::Zero());
  crystal.addBond(1, 2, 2.65, Eigen::Vector3d::Zero(), false, true);
}

//! the distinct bonds of addBonds, as positions in the crystal's list
const std::vector<std::size_t> distinctBonds = {0, 2, 3, 4, 5, 6, 7};

//! the integrated value of a plain bond at the grid point of the Fermi level (0 eV)
double integratedAtFermiLevel(COInteraction bond, const std::string& type, int spin) {
  const Eigen::ArrayXXd curve =
      type == "COOP" ? bond.getPCOOP(spin) : type == "COHP" ? bond.getPCOHP(spin) : bond.getCOBI(spin);
  return curve(150, 1);
}

std::vector<std::vector<double>> readTable(const std::string& filename) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : hamiltontest::lines(lcaotest::readFile(filename))) {
    std::istringstream in(line);
    rows.emplace_back();
    double value = 0.0;
    while (in >> value) rows.back().push_back(value);
  }
  return rows;
}

struct TypeCase {
  const char* type;
  const char* keywordLine;
  const char* filename;
};

class BondWeightedDistribution : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BondWeightedDistribution, CountsEveryDistinctBondOnceInTheContiguousBinOfItsLength) {
  const TypeCase& c = GetParam();
  lcaotest::ControlFileScope control(std::string("BWDF 0.3\n") + c.keywordLine + "\nuseDecimalPlaces 10\n");
  BondCrystal crystal(2);
  addBonds(crystal);
  std::remove(c.filename);
  crystal.writeBWDF(c.type);

  const std::vector<std::vector<double>> table = readTable(c.filename);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0], std::vector<double>(3, 0.0));
  const std::vector<double> centres = {2.15, 2.45, 2.75, 3.05};
  // Bins [2.0, 2.3), [2.3, 2.6), [2.6, 2.9) and [2.9, 3.2): the bond of 2.31 A has a bin of its own.
  const auto& bonds = crystal.getCOInteractions();
  for (int s = 0; s < 2; ++s) {
    const auto value = [&](std::size_t b) { return integratedAtFermiLevel(bonds[b], c.type, s); };
    const std::vector<double> expected = {value(0) + value(2) + value(6), value(3) + value(7), value(4), value(5)};
    double total = 0.0;
    for (std::size_t r = 1; r <= 4; ++r) {
      ASSERT_EQ(table[r].size(), 3u);
      EXPECT_NEAR(table[r][0], centres[r - 1], 1e-10);
      EXPECT_NEAR(table[r][1 + s], expected[r - 1], 1e-9) << "spin " << s + 1 << " bin " << r;
      total += table[r][1 + s];
    }
    for (std::size_t b : {2, 7}) EXPECT_GT(std::abs(value(b)), 1e-6);
    EXPECT_NEAR(total, expected[0] + expected[1] + expected[2] + expected[3], 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, BondWeightedDistribution,
                         ::testing::Values(TypeCase{"COOP", "", "BWDF.tervane"},
                                           TypeCase{"COHP", "BWDFCOHP", "BWDFCOHP.tervane"},
                                           TypeCase{"COBI", "bwdfCOBI", "BWDFCOBI.tervane"}),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.type); });

TEST(BondWeightedDistribution, ABwdfcohpLineAloneGivesTheOverlapAndHamiltonTablesWithTheDefaultWidth) {
  lcaotest::ControlFileScope control("BWDFCOHP\n");
  BondCrystal crystal(1);
  addBonds(crystal);
  for (const char* name : {"BWDF.tervane", "BWDFCOHP.tervane", "BWDFCOBI.tervane"}) std::remove(name);
  for (const char* type : {"COOP", "COHP", "COBI"}) crystal.writeBWDF(type);
  EXPECT_FALSE(boost::filesystem::exists("BWDFCOBI.tervane"));

  const std::vector<std::vector<double>> table = readTable("BWDFCOHP.tervane");
  // The text "COHP" after "BWDF" is no width: 0.02 A bins from 2.0 A on, the last one
  // holding the bond of 3.0 A.
  ASSERT_GE(table.size(), 51u);
  ASSERT_LE(table.size(), 52u);
  double total = 0.0;
  for (std::size_t r = 1; r < table.size(); ++r) {
    EXPECT_NEAR(table[r][0], 2.0 + (double(r) - 0.5) * 0.02, 1e-5);
    total += table[r][1];
  }
  const auto& bonds = crystal.getCOInteractions();
  double expected = 0.0;
  for (std::size_t b : distinctBonds) expected += integratedAtFermiLevel(bonds[b], "COHP", 0);
  EXPECT_NEAR(total, expected, 5 * 1e-5);
  EXPECT_NE(table.back()[1], 0.0);
  EXPECT_EQ(readTable("BWDF.tervane").size(), table.size());
}

TEST(BondWeightedDistribution, BondsOfOneLengthFillOneBinAndTheTableIsAlignedWithoutAFinalLineEnd) {
  lcaotest::ControlFileScope control("BWDF 0\nuseDecimalPlaces 3\n");
  BondCrystal crystal(1);
  crystal.addBond(0, 1, 2.5, Eigen::Vector3d::Zero());
  crystal.addBond(0, 1, 2.5, Eigen::Vector3d(0, 0, 1));
  crystal.writeBWDF("COOP");
  const std::string text = lcaotest::readFile("BWDF.tervane");
  const std::vector<std::string> lines = hamiltontest::lines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(text.back(), '\n');
  const double value = integratedAtFermiLevel(crystal.getCOInteractions()[0], "COOP", 0) +
                       integratedAtFermiLevel(crystal.getCOInteractions()[1], "COOP", 0);
  ASSERT_EQ(lines[1].size(), lines[0].size());
  // Every entry right-aligned to the widest of the table.
  const std::size_t width = (lines[1].size() - 1) / 2;
  EXPECT_EQ(lines[0], std::string(width - 5, ' ') + "0.000 " + std::string(width - 5, ' ') + "0.000");
  std::istringstream in(lines[1]);
  double distance = 0.0, integrated = 0.0;
  in >> distance >> integrated;
  EXPECT_DOUBLE_EQ(distance, 2.51);
  EXPECT_NEAR(integrated, value, 5e-4);
}

// 2.3 and 2.6 lie one and two widths of 0.3 above 2.0 only up to rounding (2.6 - 2.0 is
// 0.6000000000000001), and 2.5999999996 is the length 2.6 from positions of a few digits:
// the bins still start at whole widths, and the last one takes every bond of the longest length.
TEST(BondWeightedDistribution, LengthsAWholeNumberOfWidthsAboveTheShortestStartTheirBin) {
  lcaotest::ControlFileScope control("BWDF 0.3\nuseDecimalPlaces 10\n");
  BondCrystal crystal(1);
  crystal.addBond(0, 1, 2.0, Eigen::Vector3d::Zero());
  crystal.addBond(0, 2, 2.3, Eigen::Vector3d::Zero());
  crystal.addBond(1, 2, 2.6, Eigen::Vector3d::Zero());
  crystal.addBond(1, 2, 2.5999999996, Eigen::Vector3d(0, 0, 1));
  crystal.writeBWDF("COOP");
  const std::vector<std::vector<double>> table = readTable("BWDF.tervane");
  ASSERT_EQ(table.size(), 3u);
  const auto& bonds = crystal.getCOInteractions();
  const auto value = [&](std::size_t b) { return integratedAtFermiLevel(bonds[b], "COOP", 0); };
  EXPECT_NEAR(table[1][0], 2.15, 1e-10);
  EXPECT_NEAR(table[1][1], value(0), 1e-9);
  EXPECT_NEAR(table[2][0], 2.45, 1e-10);
  EXPECT_NEAR(table[2][1], value(1) + value(2) + value(3), 1e-9);
}

TEST(BondWeightedDistribution, WritesNothingWithoutItsKeywordsAndReportsAnUnwritableFileOrAWrongType) {
  {
    lcaotest::ControlFileScope control("BWDCOHP\n");
    BondCrystal crystal(1);
    addBonds(crystal);
    std::remove("BWDF.tervane");
    crystal.writeBWDF("COOP");
    EXPECT_FALSE(boost::filesystem::exists("BWDF.tervane"));
  }
  lcaotest::ControlFileScope control("BWDF\nbwdfCOBI\n");
  BondCrystal crystal(1);
  addBonds(crystal);
  EXPECT_THROW(crystal.writeBWDF("COXP"), std::runtime_error);
  std::remove("BWDFCOBI.tervane");
  boost::filesystem::create_directory("BWDFCOBI.tervane");
  RunLogCapture log;
  EXPECT_THROW(crystal.writeBWDF("COBI"), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open BWDFCOBI.tervane for writing\n"));
  boost::filesystem::remove("BWDFCOBI.tervane");
}

}  // namespace
