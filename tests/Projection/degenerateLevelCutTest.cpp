// The plane-wave programs return the bands of a degenerate level in whatever mixture their
// solver ends with. Mixing every level by a random unitary before the projection must leave
// all that the result files are made of unchanged, also where the band cut falls inside a
// level and where a level holds electrons. And in h-BN, whose cut falls inside the doubly
// degenerate level at K, bonds and atoms that symmetry makes equal must get equal numbers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/QR>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "support/integratedLists.h"
#include "support/randomMatrices.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;

//! agreement asked of the mixed and the unmixed calculation, relative to the largest entry
constexpr double invarianceTolerance = 1e-8;

//! reaches the transfer matrices that the projection leaves in a k-point
struct TransferMatrices : LCAOKpoint {
  static std::deque<Eigen::MatrixXcd>& of(LCAOKpoint& kpoint) { return kpoint.*(&TransferMatrices::_transferMatrix); }
};

//! everything the result files are built from: per k-point the Hamilton and density
//! matrices, and per degenerate level of the kept bands sum_b C_b C_b^H (the energy curves
//! of a level weigh its bands alike); the spillings and the charges
struct ResultSources {
  std::vector<Eigen::MatrixXcd> hamiltonians, projectedDensities, orthogonalDensities, levelProjectors;
  std::vector<double> spillings, charges;
  std::vector<size_t> bandsLeftOut;
  std::string log;
};

//! joins bands first to last (from 0) of energies into one level at their mean energy
void joinBands(Eigen::VectorXd& energies, Eigen::Index first, Eigen::Index last) {
  if (last >= energies.size()) return;
  energies.segment(first, last - first + 1).setConstant(energies.segment(first, last - first + 1).mean());
}

//! a random unitary matrix of size n
Eigen::MatrixXcd randomUnitary(Eigen::Index n, unsigned seed) {
  return Eigen::HouseholderQR<Eigen::MatrixXcd>(randomComplex(n, n, seed)).householderQ() *
         Eigen::MatrixXcd::Identity(n, n);
}

//! the degenerate levels of energies as (first band, band count)
std::vector<std::pair<Eigen::Index, Eigen::Index>> levelsOf(const Eigen::VectorXd& energies) {
  const std::vector<size_t> index = degenerateLevels(energies, LCAOKpoint::degenerateLevelTolerance);
  std::vector<std::pair<Eigen::Index, Eigen::Index>> levels;
  for (Eigen::Index b = 0; b < energies.size(); ++b) {
    if (b == 0 || index[static_cast<size_t>(b)] != index[static_cast<size_t>(b - 1)]) levels.push_back({b, 0});
    ++levels.back().second;
  }
  return levels;
}

//! Projects every band of the calculation; on every k-point joins the two lowest bands
//! (occupied) into one level, and on every other k-point also the last band the cut keeps
//! and the first it drops; gives each level one energy and one occupation; with mix, turns
//! the bands of each level by a random unitary; then cuts the bands and runs the analyses
//! in the driver's order.
ResultSources analyse(const pawtest::Calculation& calculation, const std::string& control, bool mix) {
  ResultSources result;
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  pawtest::InFolder inFolder(folder, control);
  std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  LCAOCrystal crystal(paw.get());
  const RunLogCapture log;
  crystal.readBungeSTOs();
  crystal.setupBungeSTOs();
  const auto basis = static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions());
  EXPECT_GT(static_cast<Eigen::Index>(crystal.getNumberOfBands()), basis) << "the cut needs a band beyond it";
  {
    Projection projection(paw.get(), &crystal);
    projection.projectFromPAWtoLCAO();
  }
  paw.reset();

  unsigned seed = 37;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    std::vector<Eigen::VectorXd> energies = kpoint->getEigenvalueLists();
    std::vector<Eigen::VectorXd> occupations = kpoint->getOccupationNumberLists();
    std::deque<Eigen::MatrixXcd>& transfer = TransferMatrices::of(*kpoint);
    for (size_t s = 0; s < energies.size(); ++s) {
      joinBands(energies[s], 0, 1);
      if (kpoint->getIndex() % 2 == 0) joinBands(energies[s], basis - 1, basis);
      Eigen::MatrixXcd turn = Eigen::MatrixXcd::Identity(transfer[s].cols(), transfer[s].cols());
      for (const auto& level : levelsOf(energies[s])) {
        energies[s].segment(level.first, level.second).setConstant(energies[s].segment(level.first, level.second).mean());
        occupations[s].segment(level.first, level.second)
            .setConstant(occupations[s].segment(level.first, level.second).mean());
        if (mix && level.second > 1)
          turn.block(level.first, level.first, level.second, level.second) = randomUnitary(level.second, ++seed);
      }
      transfer[s] = transfer[s] * turn;
    }
    kpoint->setEigenvalues(energies);
    kpoint->setOccupationNumbers(occupations);
  }
  crystal.setNumberOfBands(static_cast<size_t>(basis));
  crystal.calcOverlapMatrixReal();
  crystal.postProcessProjection();

  crystal.calcDensityMatrices();
  crystal.MullikenPopulationAnalysis();
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    result.projectedDensities.push_back(kpoint->getDensityMatrix());
    for (size_t s = 0; s < kpoint->getNumberOfCoefficientMatrices(); ++s) {
      result.bandsLeftOut.push_back(kpoint->getBandsLeftOut(s));
      result.spillings.push_back(kpoint->getSpilling()(static_cast<Eigen::Index>(s)));
      result.spillings.push_back(kpoint->getChargeSpilling()(static_cast<Eigen::Index>(s)));
      const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(static_cast<int>(s));
      for (const auto& level : levelsOf(kpoint->getEigenvalues(static_cast<int>(s)))) {
        const Eigen::MatrixXcd bands = c.middleCols(level.first, level.second);
        result.levelProjectors.push_back(bands * bands.adjoint());
      }
    }
  }
  crystal.calcFockianMatrices();
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints())
    for (size_t s = 0; s < kpoint->getNumberOfFockianMatrices(); ++s)
      result.hamiltonians.push_back(kpoint->getFockianMatrix(static_cast<int>(s)));
  crystal.calcDensityMatrices();
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) result.orthogonalDensities.push_back(kpoint->getDensityMatrix());
  crystal.LoewdinPopulationAnalysis();
  for (const Eigen::VectorXd* charges : {&crystal.getMullikenCharge(), &crystal.getLoewdinCharge()})
    result.charges.insert(result.charges.end(), charges->data(), charges->data() + charges->size());
  result.log = log.text();
  return result;
}

//! the largest difference of two lists of matrices, relative to the largest entry of the first
double largestRelativeDifference(const std::vector<Eigen::MatrixXcd>& a, const std::vector<Eigen::MatrixXcd>& b) {
  EXPECT_EQ(a.size(), b.size());
  double scale = 0.0, difference = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    scale = std::max(scale, a[i].cwiseAbs().maxCoeff());
    difference = std::max(difference, (a[i] - b[i]).cwiseAbs().maxCoeff());
  }
  return scale > 0.0 ? difference / scale : difference;
}

struct GaugeCase {
  pawtest::Calculation calculation;
  std::string control;
};

void PrintTo(const GaugeCase& c, std::ostream* os) { *os << c.calculation.name; }

class MixedDegenerateLevels : public ::testing::TestWithParam<GaugeCase> {};

}  // namespace

TEST_P(MixedDegenerateLevels, LeaveEveryResultUnchangedAlsoWhereTheCutFallsInsideALevel) {
  const GaugeCase& c = GetParam();
  const ResultSources plain = analyse(c.calculation, c.control, false);
  const ResultSources mixed = analyse(c.calculation, c.control, true);

  // the cut moved at every other k-point, and the run says so once
  EXPECT_THAT(mixed.log, HasSubstr(" the last kept band is degenerate with the first ignored one (within 0.001 eV)"));
  EXPECT_EQ(mixed.bandsLeftOut, plain.bandsLeftOut);
  EXPECT_GT(*std::max_element(plain.bandsLeftOut.begin(), plain.bandsLeftOut.end()), 0u);
  EXPECT_EQ(std::count(plain.bandsLeftOut.begin(), plain.bandsLeftOut.end(), 0u) > 0, true);

  EXPECT_LT(largestRelativeDifference(plain.hamiltonians, mixed.hamiltonians), invarianceTolerance);
  EXPECT_LT(largestRelativeDifference(plain.projectedDensities, mixed.projectedDensities), invarianceTolerance);
  EXPECT_LT(largestRelativeDifference(plain.orthogonalDensities, mixed.orthogonalDensities), invarianceTolerance);
  EXPECT_LT(largestRelativeDifference(plain.levelProjectors, mixed.levelProjectors), invarianceTolerance);
  ASSERT_EQ(plain.spillings.size(), mixed.spillings.size());
  for (size_t i = 0; i < plain.spillings.size(); ++i)
    EXPECT_NEAR(mixed.spillings[i], plain.spillings[i], invarianceTolerance * std::max(1.0, std::abs(plain.spillings[i])));
  ASSERT_EQ(plain.charges.size(), mixed.charges.size());
  for (size_t i = 0; i < plain.charges.size(); ++i)
    EXPECT_NEAR(mixed.charges[i], plain.charges[i], invarianceTolerance) << "charge " << i;
}

INSTANTIATE_TEST_SUITE_P(
    ThreeReaders, MixedDegenerateLevels,
    ::testing::Values(GaugeCase{{"hbn", "qe", "hbn"}, ""},
                      GaugeCase{{"gaas", "abinit", "gaas"}, "basisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\n"},
                      GaugeCase{{"si", "vasp", "si-fcc-dos"}, ""}),
    [](const ::testing::TestParamInfo<GaugeCase>& info) { return info.param.calculation.name; });

namespace {

//! agreement asked of bonds and atoms that symmetry makes equal, relative
constexpr double equivalenceTolerance = 1e-4;

//! the integrated values of an integrated list, grouped by the two elements and the length
std::map<std::string, std::vector<double>> bondGroups(const std::string& path) {
  std::map<std::string, std::vector<double>> groups;
  for (const ListedBond& bond : readListedBonds(path)) groups[bond.elements + " at " + bond.length].push_back(bond.value);
  return groups;
}

}  // namespace

// AA' stacked h-BN (P6_3/mmc): its two B atoms are equivalent, as are its two N atoms, and
// all bonds between the same two elements with the same length are. On the 3 x 3 x 1 grid
// the cut after the 16th band (16 basis functions) falls inside the doubly degenerate level
// at K and K'; left out whole, it no longer tells the equivalent atoms apart.
TEST(CutInsideALevelAtK, GivesEquivalentBondsOfBoronNitrideOneValueAndEquivalentAtomsOneCharge) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::Calculation{"hbn-run", "qe", "hbn"});
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 1.2 to 3.4\nuseDecimalPlaces 8\n";
  const ProgramRun run = runTervaneIn(folder);
  const std::string log = readWholeFile(folder + "/tervaneout");
  ASSERT_EQ(run.exitStatus, 0) << run.standardError << log;
  EXPECT_THAT(log, HasSubstr("INFO: At 2 of 9 k-points the last kept band is degenerate with the first ignored one"));

  for (const std::string type : {"COHP", "COOP", "COBI"}) {
    const std::map<std::string, std::vector<double>> groups = bondGroups(folder + "/I" + type + "LIST.tervane");
    ASSERT_GE(groups.size(), 5u) << type;
    for (const auto& group : groups) {
      const auto extremes = std::minmax_element(group.second.begin(), group.second.end());
      const double scale = std::max(std::abs(*extremes.first), std::abs(*extremes.second));
      EXPECT_LE(*extremes.second - *extremes.first, equivalenceTolerance * scale)
          << type << " " << group.first << ": " << ::testing::PrintToString(group.second);
    }
  }

  std::map<std::string, std::vector<double>> charges;
  for (const std::string& line : linesOf(readWholeFile(folder + "/CHARGE.tervane"))) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.size() != 4 || !std::isdigit(static_cast<unsigned char>(words[0][0]))) continue;
    charges[words[1] + " Mulliken"].push_back(std::stod(words[2]));
    charges[words[1] + " Loewdin"].push_back(std::stod(words[3]));
  }
  ASSERT_EQ(charges.size(), 4u);
  for (const auto& element : charges) {
    ASSERT_EQ(element.second.size(), 2u) << element.first;
    EXPECT_NEAR(element.second[0], element.second[1], equivalenceTolerance) << element.first;
  }
}
