// The whole program on one crystal described by different unit cells: the standard fcc
// cell of diamond Si and zincblende GaAs, and oblique cells of the same lattice (integer
// changes of the lattice vectors with determinant 1, atoms re-wrapped), computed on the same
// unshifted full k-point grid, which is the same set of k-points in any basis of the lattice;
// and the standard Si cell with its origin moved off the atoms by a step of its FFT grids
// (1/18 of the lattice vectors, 1 2 5 of them), so that the DFT calculation is the same one
// and only the Bloch phases of the basis functions and the wrapping of the atoms change.
// Bonds, their integrated populations, charges and spillings are properties of the crystal:
// every description must give the standard cell's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

//! agreement asked of every number, relative (charges: relative to one electron when smaller)
constexpr double descriptionTolerance = 1e-5;

//! the control file: the default settings, bonds by length, and enough printed digits
const std::string control =
    "cohpgenerator from 2.2 to 2.5\n"
    "useDecimalPlaces 10\n"
    "kpointwiseSpilling\n";

//! the basis of each crystal: the default one for Si (8 functions, 10 bands); GaAs holds 14
//! bands, and its default basis (18 functions, As 3d included) would cut degenerate bands
//! at the zone centre, leaving a set of bands that no description fixes
std::string basisLinesOf(const std::string& calculation) {
  return calculation.rfind("gaas", 0) == 0 ? "basisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\n" : "";
}

//! an integrated value of one bond, keyed by what does not depend on the cell description
struct BondValue {
  std::string elements;  //!< the two element symbols, sorted and joined
  double distance = 0.0;
  double value = 0.0;
};

bool operator<(const BondValue& a, const BondValue& b) {
  return std::tie(a.elements, a.distance, a.value) < std::tie(b.elements, b.distance, b.value);
}

//! the bonds of an integrated list ("ICOHPLIST.tervane" ...), sorted by elements, length, value
std::vector<BondValue> readIntegratedList(const std::string& path) {
  std::vector<BondValue> bonds;
  for (const ListedBond& bond : readListedBonds(path))
    bonds.push_back({bond.elements, std::stod(bond.length), bond.value});
  std::sort(bonds.begin(), bonds.end());
  return bonds;
}

//! what a run gives that does not depend on the cell description
struct CrystalResults {
  std::string log;
  std::map<std::string, std::vector<BondValue>> lists;  //!< per analysis type
  //! per element, the Mulliken and the Loewdin charges of its atoms, each sorted
  std::map<std::string, std::vector<double>> mulliken, loewdin;
  //! the total and the charge spilling of every k-point (percent), each sorted
  std::vector<double> kpointSpillings, kpointChargeSpillings;
};

CrystalResults runOn(const std::string& calculation, const std::string& extraControl) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::Calculation{calculation, "qe", calculation});
  std::ofstream(folder + "/tervanein") << control << basisLinesOf(calculation) << extraControl;
  const ProgramRun run = runTervaneIn(folder);
  CrystalResults results;
  results.log = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << results.log;
  for (const std::string type : {"COHP", "COOP", "COBI"})
    results.lists[type] = readIntegratedList(folder + "/I" + type + "LIST.tervane");
  for (const std::string& line : linesOf(readWholeFile(folder + "/CHARGE.tervane"))) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.size() != 4 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    results.mulliken[words[1]].push_back(std::stod(words[2]));
    results.loewdin[words[1]].push_back(std::stod(words[3]));
  }
  for (auto* charges : {&results.mulliken, &results.loewdin})
    for (auto& element : *charges) std::sort(element.second.begin(), element.second.end());
  const std::regex spills("Kpoint [0-9]+ of spin [0-9]+ spills: ([^%]+)% and ([^%]+)% \\(charge\\)");
  for (auto it = std::sregex_iterator(results.log.begin(), results.log.end(), spills); it != std::sregex_iterator();
       ++it) {
    results.kpointSpillings.push_back(std::stod((*it)[1]));
    results.kpointChargeSpillings.push_back(std::stod((*it)[2]));
  }
  std::sort(results.kpointSpillings.begin(), results.kpointSpillings.end());
  std::sort(results.kpointChargeSpillings.begin(), results.kpointChargeSpillings.end());
  return results;
}

//! the results of a calculation with extra control lines, run once per test program
const CrystalResults& resultsOf(const std::string& calculation, const std::string& extraControl) {
  static std::map<std::string, CrystalResults> cache;
  const std::string key = calculation + "\n" + extraControl;
  auto found = cache.find(key);
  if (found == cache.end()) found = cache.emplace(key, runOn(calculation, extraControl)).first;
  return found->second;
}

double relativeDifference(double a, double b, double floor = 0.0) {
  return std::abs(a - b) / std::max({std::abs(a), std::abs(b), floor});
}

//! the largest relative difference of two equally long lists, compared entry by entry
double largestDifference(const std::vector<double>& a, const std::vector<double>& b, double floor = 0.0) {
  double largest = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, relativeDifference(a[i], b[i], floor));
  return largest;
}

struct DescriptionCase {
  const char* standard;
  const char* skewed;
  size_t bonds;  //!< bonds between 2.2 and 2.5 Angstrom
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.skewed; }

const auto descriptions = ::testing::Values(
    DescriptionCase{"si_cell", "si_skew1", 4}, DescriptionCase{"si_cell", "si_skew2", 4},
    DescriptionCase{"si_cell", "si_skew3", 4}, DescriptionCase{"si_cell", "si_shifted", 4},
    DescriptionCase{"gaas_cell", "gaas_skew1", 4},
    DescriptionCase{"gaas_cell", "gaas_skew2", 4}, DescriptionCase{"gaas_cell", "gaas_skew3", 4});

std::string caseName(const ::testing::TestParamInfo<DescriptionCase>& info) { return info.param.skewed; }

void expectSameCrystal(const DescriptionCase& c, const std::string& extraControl) {
  const CrystalResults& standard = resultsOf(c.standard, extraControl);
  const CrystalResults& skewed = resultsOf(c.skewed, extraControl);

  for (const std::string type : {"COHP", "COOP", "COBI"}) {
    const std::vector<BondValue>& expected = standard.lists.at(type);
    const std::vector<BondValue>& found = skewed.lists.at(type);
    ASSERT_EQ(expected.size(), c.bonds) << type;
    ASSERT_EQ(found.size(), expected.size()) << type;
    for (size_t b = 0; b < found.size(); ++b) {
      EXPECT_EQ(found[b].elements, expected[b].elements) << type;
      EXPECT_NEAR(found[b].distance, expected[b].distance, 1e-5) << type;
      EXPECT_LT(relativeDifference(found[b].value, expected[b].value), descriptionTolerance)
          << type << " bond " << b << ": " << found[b].value << " in " << c.skewed << ", " << expected[b].value
          << " in " << c.standard;
    }
  }

  for (auto charges : {&CrystalResults::mulliken, &CrystalResults::loewdin}) {
    const auto& expected = standard.*charges;
    const auto& found = skewed.*charges;
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& element : expected) {
      ASSERT_EQ(found.count(element.first), 1u) << element.first;
      ASSERT_EQ(found.at(element.first).size(), element.second.size());
      EXPECT_LT(largestDifference(found.at(element.first), element.second, 1.0), descriptionTolerance)
          << element.first << ": " << ::testing::PrintToString(found.at(element.first)) << " against "
          << ::testing::PrintToString(element.second);
    }
  }

  ASSERT_FALSE(standard.kpointSpillings.empty());
  ASSERT_EQ(skewed.kpointSpillings.size(), standard.kpointSpillings.size());
  // printed to six digits
  EXPECT_LT(largestDifference(skewed.kpointSpillings, standard.kpointSpillings), 2e-5);
  EXPECT_LT(largestDifference(skewed.kpointChargeSpillings, standard.kpointChargeSpillings), 2e-5);
}

class SameCrystalInAnotherCell : public ::testing::TestWithParam<DescriptionCase> {};

// At 30 Angstrom the overlaps have converged, so the values of centre pairs beyond the
// radius that a cell keeps no longer count; every pair within it must be there in any cell.
TEST_P(SameCrystalInAnotherCell, GivesTheStandardCellsBondsChargesAndSpillingsAtAConvergedOverlapRadius) {
  expectSameCrystal(GetParam(), "overlapCutOffRadius 30\n");
}

// At the default radius the overlaps have not converged (diffuse shells still overlap by
// 1e-4 at 12 Angstrom), so the cut must keep the same centre pairs in every description.
TEST_P(SameCrystalInAnotherCell, GivesTheStandardCellsBondsChargesAndSpillingsAtTheDefaultSettings) {
  expectSameCrystal(GetParam(), "");
}

INSTANTIATE_TEST_SUITE_P(FccDescriptions, SameCrystalInAnotherCell, descriptions, caseName);

}  // namespace
