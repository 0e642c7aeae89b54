// Orbital-pair bonding curves against closed forms of tight-binding models.

#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <cmath>
#include <string>
#include <vector>

#include "LCAO/bondTestSupport.h"

namespace {

using bondtest::BondCrystal;

//! the row of the grid whose energy (relative to the Fermi level 0) is closest to 0
Eigen::Index fermiRow(const BondCrystal& crystal) {
  // energyGrid(min, max, points) builds the window's energies relative to the Fermi level;
  // minCoeff on their absolute values writes the index of the one nearest 0 into row.
  Eigen::Index row = 0;
  energyGrid(crystal.getEnergyRangeMin(), crystal.getEnergyRangeMax(), crystal.getEnergyRangePoints())
      .abs()
      .minCoeff(&row);
  return row;
}

//! two s-type sites in a large cubic cell at the zone centre: H = [[0, t], [t, 0]] and
//! S = [[1, s], [s, 1]], the bonding state (energy t/(1 + s)) doubly occupied
void fillTwoSiteModel(BondCrystal& crystal, double t, double s) {
  // Both atoms sit in the same cell, so the bond between functions 0 and 1 is read with
  // translation zero.
  const AtomPtr a = crystal.addAtom("h", Eigen::Vector3d(0.0, 0.0, 0.0));
  const AtomPtr b = crystal.addAtom("h", Eigen::Vector3d(0.1, 0.0, 0.0));
  crystal.addBasisFunction(a, 1, 0, 0);
  crystal.addBasisFunction(b, 1, 0, 0);
  bondtest::BondKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
  Eigen::MatrixXcd h(2, 2), overlap(2, 2);
  // With t = -2 the bonding state is (1, 1)/sqrt(2(1 + s)) at t/(1 + s): -2 for s = 0 and about
  // -1.54 for s = 0.3.
  h << 0.0, t, t, 0.0;
  overlap << 1.0, s, s, 1.0;
  Eigen::VectorXd occupations(2);
  // Only the lowest state is occupied; the closed forms below carry a factor 2 on its coefficient
  // products, e.g. s = 0.3: 2 * 0.3/(2 * 1.3) = 0.3/1.3.
  occupations << 1.0, 0.0;
  bondtest::solveKpoint(*kpoint, h, overlap, occupations);
  // The window -6 to 6 holds both states (the upper one at -t/(1 - s), at most about 2.86) and
  // starts below them, so row 0 has nothing integrated yet.
  crystal.setWindow(-6.0, 6.0, 241);
}

// One closed form: the curve kind, the ordered pair of basis functions mu, nu, the overlap s, and
// the value that column 1 of the curve must reach at the Fermi row.
struct TwoSiteCase {
  std::string name;
  double overlap;
  bondCurveKind kind;
  int mu, nu;
  double expected;  //!< integral up to the Fermi level
};

class TwoSiteModel : public ::testing::TestWithParam<TwoSiteCase> {};

TEST_P(TwoSiteModel, IntegratedPairCurveMatchesClosedForm) {
  const TwoSiteCase& c = GetParam();
  const double t = -2.0;
  BondCrystal crystal(bondtest::cubicLattice(10.0), 1, 2);
  fillTwoSiteModel(crystal, t, c.overlap);
  const Eigen::Vector3d T = Eigen::Vector3d::Zero();
  curve result;
  // Each kind reads the same pair through its own getter; column 1 of the result is the running
  // integral that is checked below.
  switch (c.kind) {
    case bondCurveKind::overlapPopulation:
      result = crystal.getPCOOP(0, c.mu, c.nu, T);
      break;
    case bondCurveKind::hamiltonPopulation:
      result = crystal.getPCOHP(0, c.mu, c.nu, T);
      break;
    case bondCurveKind::bondIndex:
      result = crystal.getCOBI(0, c.mu, c.nu, T);
      break;
  }
  ASSERT_EQ(result.rows(), 241);
  // 1234.0 marks the cases that expect t, which only this test body knows:
  // HamiltonPopulationIsHopping then expects -2.0.
  const double closedForm = c.expected == 1234.0 ? t : c.expected;
  EXPECT_NEAR(result(fermiRow(crystal), 1), closedForm, 1e-9);
  // Below every state the integral is zero.
  EXPECT_NEAR(result(0, 1), 0.0, 1e-12);
}

// Traced through the bonding vector: ICOHP = 2 * (1/2) * t = t, COBI of the full bond is 1, and
// with s = 0.3 the pair overlap population is 2 * 0.3/(2 * 1.3) ≈ 0.231 and the on-site one 2 *
// 1/(2 * 1.3) ≈ 0.769.
INSTANTIATE_TEST_SUITE_P(
    ClosedForms, TwoSiteModel,
    ::testing::Values(
        // 1234 stands for t: ICOHP = t per ordered pair in an orthonormal basis
        TwoSiteCase{"HamiltonPopulationIsHopping", 0.0, bondCurveKind::hamiltonPopulation, 0, 1, 1234.0},
        TwoSiteCase{"HamiltonPopulationOfReversedPair", 0.0, bondCurveKind::hamiltonPopulation, 1, 0, 1234.0},
        TwoSiteCase{"BondIndexIsOne", 0.0, bondCurveKind::bondIndex, 0, 1, 1.0},
        TwoSiteCase{"BondIndexOfReversedPair", 0.0, bondCurveKind::bondIndex, 1, 0, 1.0},
        TwoSiteCase{"OnSiteBondIndexIsOne", 0.0, bondCurveKind::bondIndex, 0, 0, 1.0},
        TwoSiteCase{"OverlapPopulationIsSOverOnePlusS", 0.3, bondCurveKind::overlapPopulation, 0, 1, 0.3 / 1.3},
        TwoSiteCase{"OnSiteOverlapPopulationIsOneOverOnePlusS", 0.3, bondCurveKind::overlapPopulation, 1, 1,
                    1.0 / 1.3},
        TwoSiteCase{"OrthonormalBasisHasNoOverlapPopulation", 0.0, bondCurveKind::overlapPopulation, 0, 1, 0.0}),
    [](const ::testing::TestParamInfo<TwoSiteCase>& info) { return info.param.name; });

TEST(ChainModel, BondsToBothNeighboursIntegrateToTheHoppingEnergyOfTheOccupiedBand) {
  // Truth from the model's own eigenvectors: Re(conj(a) h b) = (E + gap/2 (|a|^2 - |b|^2)) / 2
  // for the occupied band (a, b), E its energy; both bonds together carry f_s sum_k w_k times it.
  const int n = 4;
  const double gap = 4.0, t = -0.7;
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(crystal, n, gap, t, false);
  crystal.setWindow(-6.0, 6.0, 241);
  double truth = 0.0;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(0);
    const double energy = kpoint->getEigenvalues(0)(0);
    // 2.0 is the f_s and 0.5 the halving of the formula above; column 0 of the coefficients is the
    // occupied band, c(0, 0) its A and c(1, 0) its B amplitude.
    truth += 2.0 * kpoint->getWeight() * 0.5 * (energy + gap / 2 * (std::norm(c(0, 0)) - std::norm(c(1, 0))));
  }
  const curve home = crystal.getPCOHP(0, 0, 1, Eigen::Vector3d::Zero());
  // The bond reached through translation (1, 0, 0); together with the home-cell bond these are the
  // two bonds of the comment above.
  const curve previous = crystal.getPCOHP(0, 0, 1, Eigen::Vector3d(1.0, 0.0, 0.0));
  const Eigen::Index row = fermiRow(crystal);
  EXPECT_NEAR(home(row, 1) + previous(row, 1), truth, 1e-9);
  // The two neighbours are equivalent by the mirror of the chain.
  EXPECT_NEAR(home(row, 1), previous(row, 1), 1e-9);
  // A site and the B two cells away share no hopping: zero curve.
  const curve far = crystal.getPCOHP(0, 0, 1, Eigen::Vector3d(-1.0, 0.0, 0.0));
  // Every entry must vanish, not only the one at the Fermi row.
  EXPECT_NEAR(far.abs().maxCoeff(), 0.0, 1e-12);
}

TEST(ChainModel, GaussianAndTetrahedronIntegrationAgreeAtTheFermiLevelOfAnInsulator) {
  BondCrystal withTetrahedra(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(withTetrahedra, 4, 4.0, -0.7, true);
  withTetrahedra.setWindow(-6.0, 6.0, 241);
  BondCrystal gaussian(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(gaussian, 4, 4.0, -0.7, false);
  gaussian.setWindow(-6.0, 6.0, 241);
  // Both crystals share the window, so one row serves both; inside the gap of 4 the integrals are
  // flat, which lets the two methods agree to 1e-4.
  const Eigen::Index row = fermiRow(gaussian);
  for (const Eigen::Vector3d& T : {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(1.0, 0.0, 0.0)}) {
    const double tetrahedronCOHP = withTetrahedra.getPCOHP(0, 0, 1, T)(row, 1);
    const double gaussianCOHP = gaussian.getPCOHP(0, 0, 1, T)(row, 1);
    EXPECT_NEAR(tetrahedronCOHP, gaussianCOHP, 1e-4);
    // Keeps the agreement from passing with both curves zero.
    EXPECT_GT(std::abs(gaussianCOHP), 0.1);
    EXPECT_NEAR(withTetrahedra.getCOBI(0, 0, 1, T)(row, 1), gaussian.getCOBI(0, 0, 1, T)(row, 1), 1e-4);
  }
}

TEST(ChainModel, CurvesAreTheSameForOneAndEightThreads) {
  for (bool tetrahedra : {false, true}) {
    BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
    bondtest::fillChainModel(crystal, 5, 1.0, -0.9, tetrahedra);
    crystal.setWindow(-4.0, 4.0, 161);
    // The previous thread count is kept and restored, so later tests run with it.
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const curve one = crystal.getCOBI(0, 0, 1, Eigen::Vector3d(1.0, 0.0, 0.0));
    const std::vector<curve> pairsOne =
        crystal.orbitalPairCurves(0, {{0, 1}, {1, 0}, {0, 0}}, {0.3, -0.2, 0.5}, Eigen::Vector3d::Zero(), true);
    omp_set_num_threads(8);
    const curve eight = crystal.getCOBI(0, 0, 1, Eigen::Vector3d(1.0, 0.0, 0.0));
    const std::vector<curve> pairsEight =
        crystal.orbitalPairCurves(0, {{0, 1}, {1, 0}, {0, 0}}, {0.3, -0.2, 0.5}, Eigen::Vector3d::Zero(), true);
    omp_set_num_threads(threads);
    // Exact equality: the curves must not depend on how the work is split between threads, for
    // Gaussian and tetrahedron integration alike.
    EXPECT_TRUE((one == eight).all()) << "tetrahedra " << tetrahedra;
    for (size_t p = 0; p < pairsOne.size(); ++p) EXPECT_TRUE((pairsOne[p] == pairsEight[p]).all());
  }
}

TEST(OrbitalPairCurves, SummedCurveIsTheSumOfThePairCurves) {
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(crystal, 3, 1.0, -0.9, false);
  crystal.setWindow(-4.0, 4.0, 161);
  const std::vector<std::pair<int, int>> pairs = {{0, 1}, {1, 0}, {0, 0}, {1, 1}};
  const std::vector<double> elements = {0.3, -0.2, 0.5, 0.0};
  const Eigen::Vector3d T(1.0, 0.0, 0.0);
  // true returns one curve per pair, false a single curve that must be their sum.
  const std::vector<curve> each = crystal.orbitalPairCurves(0, pairs, elements, T, true);
  const std::vector<curve> summed = crystal.orbitalPairCurves(0, pairs, elements, T, false);
  ASSERT_EQ(each.size(), 4u);
  ASSERT_EQ(summed.size(), 1u);
  // The sum is built on the same 161 rows and two columns as the curves.
  curve total = curve::Zero(161, 2);
  for (const curve& c : each) total += c;
  EXPECT_LT((total - summed.front()).abs().maxCoeff(), 1e-12);
  // a pair without real-space element gives the zero curve
  EXPECT_EQ(each[3].abs().maxCoeff(), 0.0);
}

TEST(OrbitalPairCurves, RequestsOutsideTheBasisOrSpinsAreRefused) {
  BondCrystal crystal(bondtest::cubicLattice(3.0), 1, 2);
  bondtest::fillChainModel(crystal, 2, 1.0, -0.9, false);
  crystal.setWindow(-4.0, 4.0, 161);
  // Spin 1 does not exist in this crystal, and function 2 lies outside the basis.
  EXPECT_THROW(crystal.getPCOOP(1, 0, 1, Eigen::Vector3d::Zero()), std::runtime_error);
  EXPECT_THROW(crystal.getPCOOP(0, 0, 2, Eigen::Vector3d::Zero()), std::runtime_error);
  // A list of pairs with no element for each pair is refused as well.
  EXPECT_THROW(crystal.orbitalPairCurves(0, {{0, 1}}, {}, Eigen::Vector3d::Zero(), false), std::runtime_error);
}

}  // namespace
