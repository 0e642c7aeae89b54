// Calculations whose kept bands do not span the local basis at some k-points (a basis
// combination belongs to a representation that only higher bands carry): N2 in a box,
// whose eighth band is a box state instead of the sigma* combination; silicon on a
// 3 x 3 x 3 grid, where six k-points lack a representation; and a one-atom iron cell
// whose tenth band at some k-points is p-like while the basis has no 4p. Atoms that
// symmetry makes equal must get equal populations, a one-atom cell must stay neutral,
// the electrons must all be kept, and the run must name the k-points concerned.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/pawTestSupport.h"
#include "support/projectedCrystal.h"

namespace {

using ::testing::HasSubstr;

//! populations are compared to a thousandth of an electron
constexpr double chargeTolerance = 1e-3;

struct DeficientCase {
  pawtest::Calculation calculation;
  std::string control;
  //! the warning's list of k-points, as the run log writes it
  std::string kpointList;
};

void PrintTo(const DeficientCase& c, std::ostream* os) { *os << c.calculation.name; }

//! the crystal after the post-processing, the Mulliken analysis, the Hamilton matrices and
//! the Loewdin analysis, in the driver's order; the run log of the post-processing
struct AnalysedCrystal {
  std::unique_ptr<LCAOCrystal> crystal;
  std::string log;
  //! per k-point, spin and atom: sum_(mu on atom) Re (S(k) o P(k)) row sums, before the
  //! Hamilton step (the Mulliken gross populations of that k-point alone)
  std::vector<std::vector<double>> kpointPopulations;
};

AnalysedCrystal analyse(const DeficientCase& c) {
  AnalysedCrystal result;
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  pawtest::InFolder inFolder(folder, c.control);
  std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  result.crystal.reset(new LCAOCrystal(paw.get()));
  {
    const RunLogCapture log;
    projectAsTheDriverDoes(*paw, *result.crystal);
    result.log = log.text();
  }
  paw.reset();
  LCAOCrystal& crystal = *result.crystal;
  crystal.calcDensityMatrices();
  crystal.MullikenPopulationAnalysis();
  const size_t atoms = static_cast<size_t>(crystal.getNumberOfElectrons().size());
  const Eigen::Index perAtom = static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions() / atoms);
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    const Eigen::VectorXd rows = kpoint->calculateDSmatrix().real().rowwise().sum();
    std::vector<double> populations;
    for (size_t a = 0; a < atoms; ++a)
      populations.push_back(rows.segment(static_cast<Eigen::Index>(a) * perAtom, perAtom).sum());
    result.kpointPopulations.push_back(populations);
  }
  crystal.calcFockianMatrices();
  crystal.calcDensityMatrices();
  crystal.LoewdinPopulationAnalysis();
  return result;
}

class BandsNotSpanningTheBasis : public ::testing::TestWithParam<DeficientCase> {};

}  // namespace

// Both atoms of N2 and of diamond silicon are related by inversion (with time reversal
// for the k-points of silicon), so every k-point gives them the same population.
TEST_P(BandsNotSpanningTheBasis, EquivalentAtomsGetEqualChargesAndNoElectronIsLost) {
  const DeficientCase& c = GetParam();
  const AnalysedCrystal analysed = analyse(c);
  const LCAOCrystal& crystal = *analysed.crystal;
  EXPECT_THAT(analysed.log, HasSubstr("WARNING: The kept bands do not span the local basis at "));
  EXPECT_THAT(analysed.log, HasSubstr(c.kpointList));

  const Eigen::VectorXd& mulliken = crystal.getMullikenCharge();
  const Eigen::VectorXd& loewdin = crystal.getLoewdinCharge();
  ASSERT_EQ(mulliken.size(), 2);
  EXPECT_NEAR(mulliken(0), mulliken(1), chargeTolerance);
  EXPECT_NEAR(loewdin(0), loewdin(1), chargeTolerance);
  // the cells are neutral and every occupied band keeps its electrons
  EXPECT_NEAR(mulliken.sum(), 0.0, 1e-6);
  EXPECT_NEAR(loewdin.sum(), 0.0, 1e-6);
  for (size_t k = 0; k < analysed.kpointPopulations.size(); ++k)
    EXPECT_NEAR(analysed.kpointPopulations[k][0], analysed.kpointPopulations[k][1], chargeTolerance) << "k-point "
                                                                                                      << k + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BandsNotSpanningTheBasis,
    ::testing::Values(DeficientCase{{"n2", "qe", "n2"}, "", "WARNING: k-points of spin 1: 1\n"},
                      DeficientCase{{"si_nosym", "qe", "si_nosym"}, "", "WARNING: k-points of spin 1: 5 8 11 12 13 14\n"}),
    [](const ::testing::TestParamInfo<DeficientCase>& info) { return info.param.calculation.name; });

// The iron cell holds one atom, so its charge is the electrons lost. The bands up to the
// Fermi level keep theirs; the smearing gives electrons to bands above it too, and what of
// those the basis cannot hold the run names: that and nothing else is the charge.
TEST(BandsNotSpanningTheBasisOfOneAtom, IronLosesJustTheElectronsTheRunNames) {
  const DeficientCase c{{"fe", "abinit", "fe"}, "basisfunctions Fe 3s 3p 3d 4s\n", "WARNING: k-points of spin 1: "};
  const AnalysedCrystal analysed = analyse(c);
  const LCAOCrystal& crystal = *analysed.crystal;
  EXPECT_THAT(analysed.log, HasSubstr(c.kpointList));
  ASSERT_EQ(crystal.getNumberOfBasisFunctions(), 10u);
  const std::string named = "WARNING: Band combinations that the basis cannot hold carry ";
  const size_t at = analysed.log.find(named);
  ASSERT_NE(at, std::string::npos) << analysed.log;
  const double notHeld = std::stod(analysed.log.substr(at + named.size()));
  EXPECT_GT(notHeld, 0.01);
  // printed to 4 decimals; the charges share a level's occupations out among its bands
  EXPECT_NEAR(crystal.getMullikenCharge()(0), notHeld, 1e-4);
  EXPECT_NEAR(crystal.getLoewdinCharge()(0), notHeld, 1e-4);
}

TEST(BandsNotSpanningTheBasisOfOneAtom, IronBandsAreOrthonormalWhereTheirOverlapsWereWellConditioned) {
  const std::string folder = pawtest::linkedCalculationFolder({"fe", "abinit", "fe"});
  pawtest::InFolder inFolder(folder, "basisfunctions Fe 3s 3p 3d 4s\nskipReOrthonormalization\n");
  std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
  LCAOCrystal crystal(paw.get());
  {
    const RunLogCapture quiet;
    projectAsTheDriverDoes(*paw, crystal);
  }
  paw.reset();
  size_t wellConditioned = 0, deficient = 0;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    // the re-orthonormalisation of this k-point alone, as the post-processing runs it
    LCAOKpoint copy(*kpoint);
    copy.calculateSpilling();
    std::vector<RankDeficientBands> named;
    copy.orthonormalizeBands(&named);
    const Eigen::MatrixXcd& sk = kpoint->getOverlapMatrix();
    for (int s = 0; s < 2; ++s) {
      const Eigen::MatrixXcd& before = kpoint->getCoefficientMatrix(s);
      const bool isDeficient = bandOverlapsAreRankDeficient(bandOverlapSpectrum(before.adjoint() * sk * before));
      (isDeficient ? deficient : wellConditioned) += 1;
      const Eigen::MatrixXcd& after = copy.getCoefficientMatrix(s);
      const Eigen::MatrixXcd overlaps = after.adjoint() * sk * after;
      Eigen::Index occupied = 0;
      while (occupied < overlaps.rows() &&
             std::abs(kpoint->getOccupationNumbers(s)(occupied)) > LCAOKpoint::occupiedBandThreshold)
        ++occupied;
      const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(occupied, occupied);
      const Eigen::MatrixXcd occupiedOverlaps = overlaps.topLeftCorner(occupied, occupied);
      if (!isDeficient) {
        EXPECT_TRUE(occupiedOverlaps.isApprox(identity, 1e-8)) << "k-point " << kpoint->getIndex() + 1 << " spin "
                                                               << s + 1;
      } else {
        // each combination of the occupied bands is orthonormal, or, where the projections do
        // not fix what it would take, keeps its projected length (never scaled up), and then
        // its electrons are named
        const Eigen::VectorXd values =
            Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(0.5 * (occupiedOverlaps + occupiedOverlaps.adjoint()))
                .eigenvalues();
        for (Eigen::Index i = 0; i < values.size(); ++i)
          EXPECT_TRUE(std::abs(values(i) - 1.0) < 1e-8 || values(i) < 2 * LCAOKpoint::rankDeficiencyThreshold)
              << "k-point " << kpoint->getIndex() + 1 << " spin " << s + 1 << ": " << values(i);
        if (values(0) < 1.0 - 1e-8) {
          double notHeld = 0.0;
          for (const RankDeficientBands& channel : named)
            if (channel.spin == static_cast<size_t>(s)) notHeld = channel.occupationNotHeld;
          EXPECT_GT(notHeld, 0.0) << "k-point " << kpoint->getIndex() + 1 << " spin " << s + 1;
        }
      }
      if (!isDeficient) {
        EXPECT_TRUE(bandOverlapsAreOrthonormal(overlaps, LCAOKpoint::orthonormalityTolerance))
            << "k-point " << kpoint->getIndex() + 1 << " spin " << s + 1;
      }
    }
  }
  EXPECT_GT(wellConditioned, 0u);
  EXPECT_GT(deficient, 0u);
}
