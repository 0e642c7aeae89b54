// The whole program with bond requests: from the control file to the bonding-curve
// files and integrated lists, checked against sum rules, the band energy printed by
// the DFT program, lattice symmetry and the thread count.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "common/constants.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! a curve file split into its parts
struct CurveFile {
  int curves = 0;  //!< N + 1 of line 2
  int spins = 0;
  int points = 0;
  double fermiLevel = 0.0;
  std::vector<std::string> titles;          //!< "Average" and one per curve
  std::vector<std::vector<double>> table;  //!< one row per grid point
};

CurveFile readCurveFile(const std::string& path) {
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  CurveFile file;
  if (lines.size() < 3) return file;
  const std::vector<double> header = numbersOf(lines[1]);
  file.curves = static_cast<int>(header[0]);
  file.spins = static_cast<int>(header[1]);
  file.points = static_cast<int>(header[2]);
  file.fermiLevel = header[5];
  for (int c = 0; c < file.curves && size_t(2 + c) < lines.size(); ++c) file.titles.push_back(lines[size_t(2 + c)]);
  for (size_t r = size_t(2 + file.curves); r < lines.size(); ++r) file.table.push_back(numbersOf(lines[r]));
  return file;
}

//! the row whose energy is 0 (the Fermi level)
size_t fermiRow(const CurveFile& file) {
  for (size_t r = 0; r < file.table.size(); ++r)
    if (file.table[r][0] == 0.0) return r;
  return file.table.size();
}

//! column of the value (integral: + 1) of curve c (0-based, the average excluded) of spin s
size_t curveColumn(const CurveFile& file, int spin, int c) {
  return size_t(1 + spin * (2 * (file.curves - 1) + 2) + 2 + 2 * c);
}

//! runs tervane in a linked copy of calculation with control text; returns the folder
std::string runWithControl(const pawtest::Calculation& calculation, const std::string& control,
                           const std::string& environment = "") {
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  std::ofstream(folder + "/tervanein") << control;
  const ProgramRun run = runTervaneIn(folder, environment);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << readWholeFile(folder + "/tervaneout");
  return folder;
}

const pawtest::Calculation& qe(const std::string& name) {
  static std::map<std::string, pawtest::Calculation> calculations;
  auto found = calculations.find(name);
  if (found == calculations.end()) found = calculations.emplace(name, pawtest::Calculation{name, "qe", name}).first;
  return found->second;
}

TEST(BondRun, NearestNeighboursOfFccSiliconGiveThreeCurveFilesAndListsOfEqualBonds) {
  const std::string folder =
      runWithControl(pawtest::siliconVASP(), "cohpgenerator from 2.0 to 3.0\nuseDecimalPlaces 8\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("setting up CO interactions... found 12 interactions."));
  EXPECT_THAT(log, Not(HasSubstr("You did not specify any COHP pairs")));
  for (const std::string type : {"COOP", "COHP", "COBI"}) {
    const CurveFile file = readCurveFile(folder + "/" + type + "CAR.tervane");
    ASSERT_EQ(file.curves, 13) << type;
    EXPECT_EQ(file.spins, 1);
    ASSERT_EQ(file.table.size(), size_t(file.points));
    EXPECT_EQ(file.titles[0], "Average");
    EXPECT_THAT(file.titles[1], ::testing::MatchesRegex("No\\.1:Si1->Si1\\(2\\.75[0-9]*\\)"));
    const std::vector<std::string> list = linesOf(readWholeFile(folder + "/I" + type + "LIST.tervane"));
    ASSERT_EQ(list.size(), 13u) << type;
    EXPECT_THAT(list[0], HasSubstr("I" + type + " (at) eF   for spin  1"));
    // The search runs over t3, t2, t1 ascending, so bond c and bond 11 - c are the same
    // image at T and -T: identical curves. (The calculation's grid is reduced by the
    // point group, so the real-space elements of images that only the point group
    // relates are not equal; the full-zone grid of si_nosym checks those.)
    const size_t fermi = fermiRow(file);
    ASSERT_LT(fermi, file.table.size());
    EXPECT_GT(std::abs(file.table[fermi][curveColumn(file, 0, 0) + 1]), 1e-3) << type;
    for (int c = 0; c < 6; ++c) {
      for (const auto& row : file.table) {
        EXPECT_NEAR(row[curveColumn(file, 0, c)], row[curveColumn(file, 0, 11 - c)], 1e-7) << type << " bond " << c;
        EXPECT_NEAR(row[curveColumn(file, 0, c) + 1], row[curveColumn(file, 0, 11 - c) + 1], 1e-7) << type;
      }
    }
  }
}

TEST(BondRun, BondAndItsMirrorWithOppositeTranslationGiveIdenticalCurves) {
  const std::string folder = runWithControl(qe("si_nosym"),
                                            "cohpbetween atom 1 atom 2 cell 1 0 0\n"
                                            "cohpbetween atom 2 atom 1 cell -1 0 0\n"
                                            "useDecimalPlaces 10\n");
  EXPECT_THAT(readWholeFile(folder + "/tervaneout"), HasSubstr(" found 2 interactions."));
  for (const std::string type : {"COOP", "COHP", "COBI"}) {
    const CurveFile file = readCurveFile(folder + "/" + type + "CAR.tervane");
    ASSERT_EQ(file.curves, 3) << type;
    double largest = 0.0;
    for (const auto& row : file.table) {
      // bond (1, 2, T) and bond (2, 1, -T)
      EXPECT_NEAR(row[curveColumn(file, 0, 0)], row[curveColumn(file, 0, 1)], 1e-9) << type;
      EXPECT_NEAR(row[curveColumn(file, 0, 0) + 1], row[curveColumn(file, 0, 1) + 1], 1e-9) << type;
      largest = std::max(largest, std::abs(row[curveColumn(file, 0, 0) + 1]));
    }
    EXPECT_GT(largest, 1e-4) << type;
  }
}

//! relative agreement of curves that only the point group relates, on calculations made
//! without symmetry (the eigenvectors at related k-points are converged independently)
constexpr double symmetryTolerance = 1e-4;

//! the largest deviation of curves 1 to 3 from curve 0 (values and integrals) at energies up
//! to highestEnergy (eV relative to the Fermi level), relative to the largest value and the
//! largest integral of curve 0 there
struct SymmetryDeviation {
  double values = 0.0;
  double integrals = 0.0;
  double largestIntegral = 0.0;
};

SymmetryDeviation deviationOfFourBonds(const CurveFile& file,
                                       double highestEnergy = std::numeric_limits<double>::infinity()) {
  SymmetryDeviation deviation;
  double largestValue = 0.0;
  for (const auto& row : file.table) {
    if (row[0] > highestEnergy) continue;
    largestValue = std::max(largestValue, std::abs(row[curveColumn(file, 0, 0)]));
    deviation.largestIntegral = std::max(deviation.largestIntegral, std::abs(row[curveColumn(file, 0, 0) + 1]));
  }
  for (const auto& row : file.table) {
    if (row[0] > highestEnergy) continue;
    for (int c = 1; c < 4; ++c) {
      deviation.values = std::max(deviation.values,
                                  std::abs(row[curveColumn(file, 0, c)] - row[curveColumn(file, 0, 0)]) / largestValue);
      deviation.integrals =
          std::max(deviation.integrals, std::abs(row[curveColumn(file, 0, c) + 1] - row[curveColumn(file, 0, 0) + 1]) /
                                            deviation.largestIntegral);
    }
  }
  return deviation;
}

struct FourBondCase {
  const char* calculation;
  const char* control;
  const char* bondTitle;  //!< pattern of the titles of the four bonds
};

void PrintTo(const FourBondCase& c, std::ostream* os) { *os << c.calculation; }

class FourEquivalentBonds : public ::testing::TestWithParam<FourBondCase> {};

// The four nearest neighbours of the first atom of diamond Si and of zincblende GaAs are
// related by the site's point group, and both grids are full zones (time reversal only)
// that the point group maps onto themselves: the curves must agree point by point.
TEST_P(FourEquivalentBonds, GiveIdenticalCOOPCOHPAndCOBICurves) {
  const FourBondCase& c = GetParam();
  const std::string folder = runWithControl(qe(c.calculation), c.control);
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr(" found 4 interactions."));
  EXPECT_THAT(log, Not(HasSubstr("could not be orthonormalized")));
  for (const std::string type : {"COOP", "COHP", "COBI"}) {
    const CurveFile file = readCurveFile(folder + "/" + type + "CAR.tervane");
    ASSERT_EQ(file.curves, 5) << type;
    for (int b = 1; b <= 4; ++b) EXPECT_THAT(file.titles[size_t(b)], ::testing::MatchesRegex(c.bondTitle)) << type;
    const SymmetryDeviation deviation = deviationOfFourBonds(file);
    EXPECT_LT(deviation.values, symmetryTolerance) << type;
    EXPECT_LT(deviation.integrals, symmetryTolerance) << type;
    EXPECT_GT(deviation.largestIntegral, 1e-2) << type;
  }
}

INSTANTIATE_TEST_SUITE_P(
    FullZoneGrids, FourEquivalentBonds,
    ::testing::Values(FourBondCase{"si_full", "cohpgenerator from 2.0 to 2.5 type Si type Si\nuseDecimalPlaces 10\n",
                                   "No\\.[1-4]:Si2->Si1\\(2\\.35.*\\)"},
                      FourBondCase{"gaas_nosym",
                                   "cohpgenerator from 2.3 to 2.6 type Ga type As\nuseDecimalPlaces 10\n"
                                   "basisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\n",
                                   "No\\.[1-4]:As2->Ga1\\(2\\.44.*\\)"}),
    [](const ::testing::TestParamInfo<FourBondCase>& info) { return std::string(info.param.calculation); });

// On the 3 x 3 x 3 grid of si_nosym the eight lowest bands at six k-points do not span the
// space of the eight basis functions (a basis combination belongs to a representation that
// only higher bands carry), so their projections are linearly dependent. Without the
// re-orthonormalisation the overlap populations and bond indices of the occupied bands
// agree: the Bloch phases and the Fourier sum treat the four bonds alike.
TEST(BondRun, WithoutReorthonormalisationTheOccupiedBandsGiveSymmetricBondsOnAnyFullGrid) {
  const std::string folder = runWithControl(qe("si_nosym"),
                                            "cohpgenerator from 2.0 to 2.5 type Si type Si\n"
                                            "skipReOrthonormalization\nskipCOHP\nuseDecimalPlaces 10\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr(" found 4 interactions."));
  EXPECT_THAT(log, Not(HasSubstr("could not be orthonormalized")));
  for (const std::string type : {"COOP", "COBI"}) {
    const SymmetryDeviation deviation =
        deviationOfFourBonds(readCurveFile(folder + "/" + type + "CAR.tervane"), 0.0);
    EXPECT_LT(deviation.values, symmetryTolerance) << type;
    EXPECT_LT(deviation.integrals, symmetryTolerance) << type;
  }
}

// With the re-orthonormalisation the six k-points are named in a warning and their occupied
// bands are orthonormalised among themselves, so no noise of the empty bands reaches them:
// the four bonds agree below the Fermi level (they differed by up to 1 % when the noise was
// scaled up). What is left, some 3e-4 of the largest value, comes from the well-conditioned
// k-points, whose symmetric transformation mixes all eight bands, the eighth being at some
// k-points one of a degenerate pair that the band count cuts.
TEST(BondRun, ReorthonormalisedBandsThatDoNotSpanTheBasisStillGiveSymmetricBonds) {
  constexpr double cutMultipletTolerance = 1e-3;
  const std::string folder = runWithControl(qe("si_nosym"),
                                            "cohpgenerator from 2.0 to 2.5 type Si type Si\n"
                                            "skipCOHP\nuseDecimalPlaces 10\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr(" found 4 interactions."));
  EXPECT_THAT(log, HasSubstr("WARNING: k-points of spin 1: 5 8 11 12 13 14\n"));
  for (const std::string type : {"COOP", "COBI"}) {
    const SymmetryDeviation deviation =
        deviationOfFourBonds(readCurveFile(folder + "/" + type + "CAR.tervane"), 0.0);
    EXPECT_LT(deviation.values, cutMultipletTolerance) << type;
    EXPECT_LT(deviation.integrals, symmetryTolerance) << type;
    EXPECT_GT(deviation.largestIntegral, 1e-2) << type;
  }
}

TEST(BondRun, ZincblendeBondsSelectedByTypeAndAnOrbitalwisePairAreWrittenInRequestOrder) {
  const std::string folder = runWithControl(qe("gaas"),
                                            "cohpbetween atom 1 atom 2 orbitalwise\n"
                                            "cohpgenerator from 2.3 to 2.6 type Ga type As\n"
                                            "useDecimalPlaces 8\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr(" found 6 interactions."));
  // GaAs holds fewer bands than basis functions: the overlap populations are the analysis
  const std::vector<std::string> list = linesOf(readWholeFile(folder + "/ICOOPLIST.tervane"));
  ASSERT_GE(list.size(), 2u);
  EXPECT_THAT(list[1], ::testing::StartsWith("      1          As2          Ga1      2.44"));
  const CurveFile file = readCurveFile(folder + "/COOPCAR.tervane");
  EXPECT_FALSE(boost::filesystem::exists(folder + "/COHPCAR.tervane"));
  // plain, orbital-wise pairs, then the four generated bonds
  const int pairs = file.curves - 1 - 1 - 4;
  EXPECT_GT(pairs, 0);
  const size_t fermi = fermiRow(file);
  ASSERT_LT(fermi, file.table.size());
  const double plain = file.table[fermi][curveColumn(file, 0, 0) + 1];
  double pairSum = 0.0;
  for (int p = 0; p < pairs; ++p) pairSum += file.table[fermi][curveColumn(file, 0, 1 + p) + 1];
  EXPECT_NEAR(pairSum, plain, 1e-6);
  EXPECT_GT(plain, 0.05);  // bonding: positive overlap population
  const std::vector<std::string> titles(file.titles.end() - 4, file.titles.end());
  for (const std::string& title : titles) EXPECT_THAT(title, ::testing::MatchesRegex("No\\.[2-5]:As2->Ga1\\(2\\.44.*\\)"));
}

TEST(BondRun, SpinPolarisedIronWritesBothSpinChannels) {
  const std::string folder = runWithControl(qe("fe"), "cohpgenerator from 2.3 to 2.6\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr(" found 8 interactions."));
  const CurveFile file = readCurveFile(folder + "/COHPCAR.tervane");
  EXPECT_EQ(file.curves, 9);
  EXPECT_EQ(file.spins, 2);
  ASSERT_FALSE(file.table.empty());
  EXPECT_EQ(file.table[0].size(), size_t(1 + 2 * (2 * 8 + 2)));
  const std::string list = readWholeFile(folder + "/ICOHPLIST.tervane");
  EXPECT_THAT(list, HasSubstr("for spin  1\n"));
  EXPECT_THAT(list, HasSubstr("for spin  2\n"));
  EXPECT_EQ(linesOf(list).size(), 18u);
}

//! eigenvalues (eV), weights (normalised) and the highest occupied level (eV) of a QE calculation
struct QEBands {
  std::vector<std::vector<double>> energies;
  std::vector<double> weights;
  double highestOccupied = 0.0;
};

QEBands readQEBands(const std::string& xmlPath) {
  const std::string xml = readWholeFile(xmlPath);
  QEBands bands;
  std::smatch match;
  if (std::regex_search(xml, match, std::regex("<highestOccupiedLevel>([^<]+)</highestOccupiedLevel>"))) {
    bands.highestOccupied = std::stod(match[1]) * HartreeToElectronVolt;
  }
  const std::regex point("<k_point weight=\"([^\"]+)\">[^<]*</k_point>\\s*<npw>[^<]*</npw>\\s*<eigenvalues[^>]*>([^<]+)<");
  double total = 0.0;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), point); it != std::sregex_iterator(); ++it) {
    bands.weights.push_back(std::stod((*it)[1]));
    total += bands.weights.back();
    std::vector<double> energies = numbersOf((*it)[2]);
    for (double& e : energies) e *= HartreeToElectronVolt;
    bands.energies.push_back(energies);
  }
  for (double& w : bands.weights) w /= total;
  return bands;
}

TEST(BondRun, AllBondsOfTheBornVonKarmanCellSumToTheTotalDOSAndTheBandEnergy) {
  // The 3 x 3 x 3 grid of si_nosym spans the zone up to time reversal, so the real-space
  // elements are periodic over 3 x 3 x 3 cells: every ordered atom pair in every cell of that
  // block together with the on-site terms must give back the total DOS (COOP) and the band
  // energy (COHP in the orthonormalised basis). An atom and itself in its own cell are no
  // bond; its image three cells on, which the grid folds onto it, gives its on-site terms.
  std::string control = "useDecimalPlaces 10\n";
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j)
      for (int t1 = -1; t1 <= 1; ++t1)
        for (int t2 = -1; t2 <= 1; ++t2)
          for (int t3 = -1; t3 <= 1; ++t3) {
            const bool home = i == j && t1 == 0 && t2 == 0 && t3 == 0;
            control += "cohpbetween atom " + std::to_string(i) + " atom " + std::to_string(j) + " cell " +
                       std::to_string(home ? 3 : t1) + " " + std::to_string(t2) + " " + std::to_string(t3) + "\n";
          }
  const std::string folder = runWithControl(qe("si_nosym"), control);
  EXPECT_THAT(readWholeFile(folder + "/tervaneout"), HasSubstr("(11.51741 A) shows the on-site terms of Si2"));
  const CurveFile coop = readCurveFile(folder + "/COOPCAR.tervane");
  ASSERT_EQ(coop.curves, 109);
  const std::vector<std::string> doscar = linesOf(readWholeFile(folder + "/DOSCAR.tervane"));
  ASSERT_GT(doscar.size(), size_t(6 + coop.points));
  double largestDOS = 0.0, largestIntegral = 0.0;
  for (int r = 0; r < coop.points; ++r) {
    const std::vector<double> total = numbersOf(doscar[size_t(6 + r)]);
    largestDOS = std::max(largestDOS, std::abs(total[1]));
    largestIntegral = std::max(largestIntegral, std::abs(total[2]));
  }
  for (int r = 0; r < coop.points; ++r) {
    const std::vector<double> total = numbersOf(doscar[size_t(6 + r)]);
    ASSERT_NEAR(total[0], coop.table[size_t(r)][0], 1e-9);
    EXPECT_NEAR(108.0 * coop.table[size_t(r)][1], total[1], 1e-6 * largestDOS) << "row " << r;
    EXPECT_NEAR(108.0 * coop.table[size_t(r)][2], total[2], 1e-6 * largestIntegral) << "row " << r;
  }

  const QEBands bands = readQEBands(sourcePath("tests/data/qe/si_nosym/si_nosym.save/data-file-schema.xml"));
  ASSERT_EQ(bands.weights.size(), 14u);
  const CurveFile cohp = readCurveFile(folder + "/COHPCAR.tervane");
  const size_t fermi = fermiRow(cohp);
  ASSERT_LT(fermi, cohp.table.size());
  EXPECT_NEAR(cohp.fermiLevel, bands.highestOccupied, 1e-4);
  double bandEnergy = 0.0;
  const double inverseWidth = 5.0;  // sigma 0.2 eV, the default Gaussian smearing
  for (size_t k = 0; k < bands.weights.size(); ++k) {
    for (double e : bands.energies[k]) {
      bandEnergy += bands.weights[k] * 2.0 * e * 0.5 * (1.0 + std::erf((bands.highestOccupied - e) * inverseWidth));
    }
  }
  const double icohp = 108.0 * cohp.table[fermi][2];
  EXPECT_NEAR(icohp, bandEnergy, 1e-6 * std::abs(bandEnergy));
}

TEST(BondRun, OneAndEightThreadsWriteTheSameCurves) {
  const std::string control = "cohpgenerator from 2.0 to 3.0 orbitalwise\nuseDecimalPlaces 12\n";
  const std::string one = runWithControl(pawtest::siliconVASP(), control, "OMP_NUM_THREADS=1");
  const std::string eight = runWithControl(pawtest::siliconVASP(), control, "OMP_NUM_THREADS=8");
  for (const std::string name :
       {"COOPCAR.tervane", "COHPCAR.tervane", "COBICAR.tervane", "ICOHPLIST.tervane", "DOSCAR.tervane"}) {
    const std::string a = readWholeFile(one + "/" + name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, readWholeFile(eight + "/" + name)) << name;
  }
}

TEST(BondRun, WithoutBondLinesTheDefaultSearchWarnsAndFccSiliconEndsAfterThePopulations) {
  const std::string folder = runWithControl(pawtest::siliconVASP(), "");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("setting up CO interactions...\n"
                             "WARNING: You did not specify any COHP pairs in the tervanein file. As default\n"
                             "WARNING: I will try to find any pairs between 1.0 and 3.0 A distance,\n"
                             "WARNING: but that might be wrong. If you want pCOHPs or pCOOPs, change the tervanein!\n"
                             " found 0 interactions."));
  EXPECT_FALSE(boost::filesystem::exists(folder + "/COOPCAR.tervane"));
  EXPECT_FALSE(boost::filesystem::exists(folder + "/CHARGE.tervane"));
  EXPECT_TRUE(boost::filesystem::exists(folder + "/DOSCAR.tervane"));
}

TEST(BondRun, ABondLineThatFindsNoBondIsQuotedAndSummedUpBeforeTheDefaultSearch) {
  // fcc silicon's one atom has its nearest images 3.87 A away: nothing between 2.3 and 2.4 A
  const std::string line = "cohpgenerator from 2.3 to 2.4 type Si type Si";
  const std::string folder = runWithControl(pawtest::siliconVASP(), line + "\n");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("setting up CO interactions...\n"
                             "WARNING: the tervanein line \"" + line + "\" finds no bond.\n"
                             "WARNING: The bond lines of the tervanein file, named above, found no bond. As default\n"
                             "WARNING: I will try to find any pairs between 1.0 and 3.0 A distance,\n"));
  EXPECT_THAT(log, Not(HasSubstr("You did not specify any COHP pairs")));
  EXPECT_THAT(log, HasSubstr("\n  - the tervanein line \"" + line + "\" finds no bond.\n"));
}

}  // namespace
