// Densities of states, densities of energy and populations of real calculations,
// projected as a run projects them: fcc silicon from VASP (tetrahedra) and GaAs
// from Quantum ESPRESSO and ABINIT (Gaussian smearing). Sum rules tie them to
// numbers that do not pass through the projected densities: the band energies,
// occupations and valence electron counts of the DFT calculation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "support/projectedCrystal.h"

namespace {

//! what the analyses of one calculation gave, gathered in one pass in the order of a run
struct AnalysedCalculation {
  int spins = 0;
  double fermiLevel = 0.0;
  double Emin = 0.0, Emax = 0.0;
  int points = 0;
  bool tetrahedra = false;
  //! the row of the grid where integrals are read: the Fermi level (tetrahedra), or the
  //! grid point nearest the middle of the gap (smearing)
  Eigen::Index countRow = 0;
  //! valence electrons of the data sets, summed over the atoms
  double valenceElectrons = 0.0;
  //! sum_k w_k (3 - nspins) sum_n f_n over the bands kept
  double bandElectrons = 0.0;
  //! sum_k w_k (3 - nspins) sum_n f_n e_n, eV
  double bandEnergy = 0.0;
  //! per spin: the per-orbital DOS, with 1 and with 8 threads
  std::vector<std::vector<curve>> orbitalDOS, orbitalDOSEightThreads;
  //! per spin: the DOS of the band energies alone (every state weight 1 times spin factor)
  std::vector<curve> bandDOS;
  //! per spin: the pair-wise sum over partners of function 0
  std::vector<curve> pairwiseFirstOrbital;
  //! per spin: the total density of energy in the orthogonalised basis
  std::vector<curve> densityOfEnergy;
  //! per spin: the density of energy of the band energies alone (every state weighted by its energy)
  std::vector<curve> bandDOE;
  Eigen::VectorXd mullikenGross, mullikenCharge, loewdinGross, loewdinCharge;
  std::vector<std::string> atomSymbols;
};

//! the crystal of a run, with its tetrahedra in view
class ProbedCrystal : public LCAOCrystal {
 public:
  using LCAOCrystal::LCAOCrystal;
  const Tetrahedra& getTetrahedra() const { return _tetrahedra; }
};

//! the DOS of the band energies alone, integrated by the crystal's method: every state of
//! weight 1, or, with energyWeighted, of weight its band energy (the density of energy)
curve bandEnergyDOS(ProbedCrystal& crystal, int spin, bool energyWeighted) {
  const int points = crystal.getEnergyRangePoints();
  const double Emin = crystal.getEnergyRangeMin(), Emax = crystal.getEnergyRangeMax();
  const double spinFactor = 3.0 - static_cast<double>(crystal.getNumberOfSpins());
  const auto bands = static_cast<Eigen::Index>(crystal.getNumberOfBands());
  // Every band counts with its norm <c_b|S|c_b> in the basis: 1 for re-orthonormalised
  // bands, less for an empty band that the basis cannot hold at a k-point whose bands
  // do not span it (that band is left as projected, not scaled up).
  std::map<const LCAOKpoint*, Eigen::VectorXd> norms;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(spin);
    norms[kpoint.get()] = (c.adjoint() * kpoint->getOverlapMatrix() * c).diagonal().real();
  }
  curve result = curve::Zero(points, 2);
  if (crystal.getTetrahedra().empty()) {
    const double inverseWidth =
        1.0 / readCaseInsensitiveKeywordFromFile<double>(controlFilename, gaussianSmearingWidthKeyword);
    for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
      for (Eigen::Index n = 0; n < bands; ++n) {
        const double e = kpoint->getEigenvalues(spin)(n);
        gaussianSmearingIntegration(
            kpoint->getWeight() * spinFactor * norms[kpoint.get()](n) * (energyWeighted ? e : 1.0), e, Emin, Emax,
            inverseWidth, &result);
      }
    }
    finalizeGaussianSmearingIntegration(Emin, Emax, &result);
    return result;
  }
  for (const tetrahedron& t : crystal.getTetrahedra()) {
    for (Eigen::Index n = 0; n < bands; ++n) {
      double e[4];
      double cornerSum = 0.0;
      for (int c = 0; c < 4; ++c) {
        const LCAOKpoint* corner = static_cast<const LCAOKpoint*>(t.corner[c]);
        e[c] = corner->getEigenvalues(spin)(n);
        cornerSum += norms[corner](n) * (energyWeighted ? e[c] : 1.0);
      }
      std::sort(e, e + 4);
      if (!(e[0] < Emax)) continue;
      tetrahedronIntegration(0.25 * spinFactor * t.weight * cornerSum, e, Emin, Emax, &result);
    }
  }
  finalizeTetrahedronItegration(Emin, Emax, &result);
  return result;
}

//! projects the calculation as a run does and runs the analyses in the order of a run
AnalysedCalculation analyse(const pawtest::Calculation& calculation, const std::string& control) {
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  pawtest::InFolder inFolder(folder, control);
  RunLogCapture quiet;
  std::unique_ptr<PAWCrystal> pawCrystal = pawtest::buildPAWCrystal();
  ProbedCrystal crystal(pawCrystal.get());
  projectAsTheDriverDoes(*pawCrystal, crystal);
  pawCrystal.reset();

  AnalysedCalculation result;
  result.spins = static_cast<int>(crystal.getNumberOfSpins());
  result.fermiLevel = crystal.getFermiLevel();
  result.Emin = crystal.getEnergyRangeMin();
  result.Emax = crystal.getEnergyRangeMax();
  result.points = crystal.getEnergyRangePoints();
  result.tetrahedra = !crystal.getTetrahedra().empty();
  result.valenceElectrons = crystal.getNumberOfElectrons().sum();
  const double spinFactor = 3.0 - result.spins;
  double highestOccupied = -1e300, lowestEmpty = 1e300;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    for (int s = 0; s < result.spins; ++s) {
      const Eigen::VectorXd f = kpoint->getOccupationNumbers(s).head(crystal.getNumberOfBands());
      const Eigen::VectorXd e = kpoint->getEigenvalues(s).head(crystal.getNumberOfBands());
      result.bandElectrons += kpoint->getWeight() * spinFactor * f.sum();
      result.bandEnergy += kpoint->getWeight() * spinFactor * f.dot(e);
      for (Eigen::Index n = 0; n < e.size(); ++n) {
        if (f(n) > 0.5) highestOccupied = std::max(highestOccupied, e(n));
        if (f(n) < 0.5) lowestEmpty = std::min(lowestEmpty, e(n));
      }
    }
  }
  const Eigen::ArrayXd grid = energyGrid(result.Emin, result.Emax, result.points);
  const double countAt = result.tetrahedra ? result.fermiLevel : 0.5 * (highestOccupied + lowestEmpty);
  (grid - countAt).abs().minCoeff(&result.countRow);
  for (const AtomPtr& atom : crystal.getAtoms()) result.atomSymbols.push_back(atom->getElementSymbolForPrinting());

  // the projected basis: DOS and Mulliken populations
  crystal.setupProjectedMatrix("DOS");
  const int threads = omp_get_max_threads();
  for (int s = 0; s < result.spins; ++s) {
    omp_set_num_threads(1);
    result.orbitalDOS.push_back(crystal.getOrbitalPDOS(s));
    omp_set_num_threads(8);
    result.orbitalDOSEightThreads.push_back(crystal.getOrbitalPDOS(s));
    omp_set_num_threads(threads);
    result.bandDOS.push_back(bandEnergyDOS(crystal, s, false));
    curve pairwise = curve::Zero(result.points, 2);
    for (int j = 0; j < static_cast<int>(crystal.getNumberOfBasisFunctions()); ++j)
      pairwise += crystal.getPDOS(s, 0, j);
    result.pairwiseFirstOrbital.push_back(pairwise);
  }
  crystal.freePDOS();
  crystal.calcDensityMatrices();
  crystal.MullikenPopulationAnalysis();
  result.mullikenGross = crystal.getGrossPopulationMulliken();
  result.mullikenCharge = crystal.getMullikenCharge();

  // the orthogonalised basis: density of energy and Loewdin populations
  crystal.calcFockianMatrices();
  crystal.calcDensityMatrices();
  crystal.setupProjectedMatrix("COHP");
  for (int s = 0; s < result.spins; ++s) {
    result.densityOfEnergy.push_back(crystal.getEBand(s));
    result.bandDOE.push_back(bandEnergyDOS(crystal, s, true));
  }
  crystal.freeFockianMatrices();
  crystal.freePCOHP();
  crystal.LoewdinPopulationAnalysis();
  result.loewdinGross = crystal.getGrossPopulationLoewdin();
  result.loewdinCharge = crystal.getLoewdinCharge();
  return result;
}

struct RealCase {
  pawtest::Calculation calculation;
  std::string control;
  //! whether the calculation is GaAs, whose charges have a known sign
  bool galliumArsenide;
};

//! the sum of the orbital curves of spin
curve totalDOS(const AnalysedCalculation& result, int spin) {
  curve sum = curve::Zero(result.points, 2);
  for (const curve& orbital : result.orbitalDOS[static_cast<size_t>(spin)]) sum += orbital;
  return sum;
}

void totalDosEqualsTheDosOfTheBandEnergiesOfTheOrthonormalisedBands(const AnalysedCalculation& result) {
  for (int s = 0; s < result.spins; ++s) {
    const curve fromBands = result.bandDOS[static_cast<size_t>(s)];
    const double scale0 = fromBands.col(0).abs().maxCoeff(), scale1 = fromBands.col(1).abs().maxCoeff();
    EXPECT_LT((totalDOS(result, s).col(0) - fromBands.col(0)).abs().maxCoeff(), 1e-5 * scale0);
    EXPECT_LT((totalDOS(result, s).col(1) - fromBands.col(1)).abs().maxCoeff(), 1e-5 * scale1);
  }
}

void integratedTotalDosCountsTheElectronsInTheBands(const AnalysedCalculation& result) {
  double counted = 0.0;
  for (int s = 0; s < result.spins; ++s) counted += totalDOS(result, s)(result.countRow, 1);
  EXPECT_NEAR(counted, result.valenceElectrons, 1e-3 * result.valenceElectrons);
  EXPECT_NEAR(result.bandElectrons, result.valenceElectrons, 1e-6 * result.valenceElectrons);
}

void perOrbitalCurveEqualsTheSumOfItsPairCurves(const AnalysedCalculation& result) {
  for (int s = 0; s < result.spins; ++s) {
    const curve& pairwise = result.pairwiseFirstOrbital[static_cast<size_t>(s)];
    const curve& fast = result.orbitalDOS[static_cast<size_t>(s)][0];
    EXPECT_LT((fast - pairwise).abs().maxCoeff(), 1e-12 * pairwise.abs().maxCoeff());
  }
}

void dosIsTheSameWithOneAndEightThreads(const AnalysedCalculation& result) {
  for (int s = 0; s < result.spins; ++s) {
    const std::vector<curve>& one = result.orbitalDOS[static_cast<size_t>(s)];
    const std::vector<curve>& eight = result.orbitalDOSEightThreads[static_cast<size_t>(s)];
    ASSERT_EQ(one.size(), eight.size());
    for (size_t mu = 0; mu < one.size(); ++mu)
      EXPECT_LE((one[mu] - eight[mu]).abs().maxCoeff(), 1e-12 * one[mu].abs().maxCoeff()) << mu;
  }
}

// With orthonormal bands and H = C E C^H in the orthogonalised basis, the orbital weights of
// the density of energy of a state add up to its band energy.
void totalDensityOfEnergyEqualsTheDensityOfEnergyOfTheBandEnergies(const AnalysedCalculation& result) {
  for (int s = 0; s < result.spins; ++s) {
    const curve& fromBands = result.bandDOE[static_cast<size_t>(s)];
    const curve& total = result.densityOfEnergy[static_cast<size_t>(s)];
    EXPECT_LT((total.col(0) - fromBands.col(0)).abs().maxCoeff(), 1e-5 * fromBands.col(0).abs().maxCoeff());
    EXPECT_LT((total.col(1) - fromBands.col(1)).abs().maxCoeff(), 1e-5 * fromBands.col(1).abs().maxCoeff());
  }
}

// Exact for the smeared insulators. fcc silicon with one atom is a metal: the tetrahedra
// weight the bands that cross the Fermi level by their volume below it, the DFT program's
// occupations by its own corrected weights, which moves the sum by some tenths of a percent.
void integratedDensityOfEnergyIsTheOccupationWeightedBandEnergy(const AnalysedCalculation& result) {
  double integrated = 0.0;
  for (int s = 0; s < result.spins; ++s)
    integrated += result.densityOfEnergy[static_cast<size_t>(s)](result.countRow, 1);
  const double tolerance = result.tetrahedra ? 1e-2 : 1e-6;
  EXPECT_NEAR(integrated, result.bandEnergy, tolerance * std::abs(result.bandEnergy));
}

void mullikenAndLoewdinChargesSumToValenceMinusBandElectrons(const AnalysedCalculation& result) {
  const double expected = result.valenceElectrons - result.bandElectrons;
  EXPECT_NEAR(result.mullikenCharge.sum(), expected, 1e-6);
  EXPECT_NEAR(result.loewdinCharge.sum(), expected, 1e-6);
}

void loewdinPopulationsLieBetweenZeroAndTwo(const AnalysedCalculation& result) {
  EXPECT_GE(result.loewdinGross.minCoeff(), 0.0);
  EXPECT_LE(result.loewdinGross.maxCoeff(), 2.0);
}

// Exact for the smeared insulators, whose states carry the k-point weights and occupations of
// the Mulliken sums. fcc silicon is a metal integrated on tetrahedra: the bands that cross the
// Fermi level count there by their volume below it, in the Mulliken sums by the DFT program's
// corrected occupations, some tenths of a percent apart.
void mullikenPopulationOfAnOrbitalIsItsIntegratedProjectedDosAtTheFermiLevel(const AnalysedCalculation& result) {
  const double tolerance = result.tetrahedra ? 1e-2 : 1e-6;
  for (Eigen::Index mu = 0; mu < result.mullikenGross.size(); ++mu) {
    double integrated = 0.0;
    for (int s = 0; s < result.spins; ++s)
      integrated += result.orbitalDOS[static_cast<size_t>(s)][static_cast<size_t>(mu)](result.countRow, 1);
    EXPECT_NEAR(integrated, result.mullikenGross(mu), tolerance) << mu;
  }
}

// Mulliken's partition gives gallium fewer electrons than its valence. Loewdin's, in the
// orthogonalised basis, leaves both atoms within some 0.05 of neutral, with a sign that
// differs between the two fixtures, so only its balance is a truth here.
void mullikenGalliumIsPositiveAndArsenicNegative(const AnalysedCalculation& result) {
  ASSERT_EQ(result.atomSymbols, (std::vector<std::string>{"Ga", "As"}));
  EXPECT_GT(result.mullikenCharge(0), 0.0);
  EXPECT_LT(result.mullikenCharge(1), 0.0);
  EXPECT_NEAR(result.loewdinCharge(0), -result.loewdinCharge(1), 1e-3);
}

class RealCalculation : public ::testing::TestWithParam<RealCase> {};

// One projection per calculation is what these checks cost: each reads its truth off the
// same analysed run.
TEST_P(RealCalculation, DensitiesAndPopulationsObeyTheSumRulesOfTheBandsAndValenceElectrons) {
  const AnalysedCalculation result = analyse(GetParam().calculation, GetParam().control);
  const std::vector<std::pair<const char*, void (*)(const AnalysedCalculation&)>> checks = {
      {"TotalDosEqualsTheDosOfTheBandEnergiesOfTheOrthonormalisedBands",
       totalDosEqualsTheDosOfTheBandEnergiesOfTheOrthonormalisedBands},
      {"IntegratedTotalDosCountsTheElectronsInTheBands", integratedTotalDosCountsTheElectronsInTheBands},
      {"PerOrbitalCurveEqualsTheSumOfItsPairCurves", perOrbitalCurveEqualsTheSumOfItsPairCurves},
      {"DosIsTheSameWithOneAndEightThreads", dosIsTheSameWithOneAndEightThreads},
      {"TotalDensityOfEnergyEqualsTheDensityOfEnergyOfTheBandEnergies",
       totalDensityOfEnergyEqualsTheDensityOfEnergyOfTheBandEnergies},
      {"IntegratedDensityOfEnergyIsTheOccupationWeightedBandEnergy",
       integratedDensityOfEnergyIsTheOccupationWeightedBandEnergy},
      {"MullikenAndLoewdinChargesSumToValenceMinusBandElectrons",
       mullikenAndLoewdinChargesSumToValenceMinusBandElectrons},
      {"LoewdinPopulationsLieBetweenZeroAndTwo", loewdinPopulationsLieBetweenZeroAndTwo},
      {"MullikenPopulationOfAnOrbitalIsItsIntegratedProjectedDosAtTheFermiLevel",
       mullikenPopulationOfAnOrbitalIsItsIntegratedProjectedDosAtTheFermiLevel},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.first);
    check.second(result);
  }
  if (GetParam().galliumArsenide) {
    SCOPED_TRACE("MullikenGalliumIsPositiveAndArsenicNegative");
    mullikenGalliumIsPositiveAndArsenicNegative(result);
  }
}

INSTANTIATE_TEST_SUITE_P(Calculations, RealCalculation,
                         ::testing::Values(RealCase{{"dos-si-vasp", "vasp", "si-fcc-dos"}, "", false},
                                           RealCase{{"dos-gaas-qe", "qe", "gaas"},
                                                    "GaussianSmearingWidth 0.02\nuserecommendedbasisfunctions\n",
                                                    true},
                                           RealCase{{"dos-gaas-abinit", "abinit", "gaas"},
                                                    "GaussianSmearingWidth 0.02\nuserecommendedbasisfunctions\n",
                                                    true}),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                           std::string name = info.param.calculation.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
