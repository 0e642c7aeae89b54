// The contracted Slater-type function: radial values, closed-form Fourier-Bessel
// transforms against brute-force radial quadrature, order, description, caches.

#include "LCAO/BungeSTO.h"
#include "LCAO/radialTransformTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/special_functions/factorials.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Pi to double precision, used for the 4π factor of the transforms and for the harmonic factor
// sqrt(3/(4π)).
constexpr double pi = 3.141592653589793;

// One primitive as makeFunction feeds it: the power q of r^(q-1), the exponent zeta, and its
// weight in the contraction.
struct PrimitiveRow {
  int q;
  double zeta;  // 1/Angstrom
  double coefficient;
};

// The cell is cubic with edge 10, so dividing by 10 gives the fractional position, e.g. (1, 2, 3)
// becomes (0.1, 0.2, 0.3). The reciprocal lattice 0.1 and the volume 1000 are set by hand to agree
// with that cell.
AtomPtr makeAtom(int index, const std::string& symbol, const Eigen::Vector3d& cartesian = Eigen::Vector3d::Zero()) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity() * 10.0);
  cell->setLatticeRec(Eigen::Matrix3d::Identity() * 0.1);
  cell->setCellVolumeReal(1000.0);
  return boost::make_shared<Atom>(index, symbol, cartesian / 10.0, cell);
}

// addAlpha, addQ and addLinearCombinationCoeff are called together for each row, so the three
// lists stay aligned by index. setNumberOfCombinations comes after the last row; the tests read it
// back as the row count, 1 for one row. Without an atom the function sits on a new carbon atom at
// the origin.
BungeSTO makeFunction(int n, int l, int m, const std::vector<PrimitiveRow>& primitives, AtomPtr atom = AtomPtr(),
                      const std::string& name = "Koga") {
  BungeSTO function(atom ? atom : makeAtom(0, "c"), n, l, m, name);
  for (const PrimitiveRow& row : primitives) {
    function.addAlpha(row.zeta);
    function.addQ(row.q);
    function.addLinearCombinationCoeff(row.coefficient);
  }
  function.setNumberOfCombinations();
  return function;
}

//! int_0^inf f(r) dr by adaptive Gauss-Kronrod on [0, rMax], beyond which the
//! functions of these tests are below 1e-25
template <typename F>
double radialIntegral(F f, double rMax) {
  // The error estimate is filled in but never checked. The 61-point rule, with up to 20 bisections
  // and a relative tolerance of 1e-13, is meant to stay well inside the 1e-9 to 1e-11 tolerances
  // of the tests.
  double error = 0;
  return boost::math::quadrature::gauss_kronrod<double, 61>::integrate(f, 0.0, rMax, 20, 1e-13, &error);
}

// This is the factor that makes r^(q-1) e^(-zeta r) have ∫ r² R² dr = 1. Example q = 1, zeta = 1:
// 2^1.5 / sqrt(2!) = 2, and 4 · ∫ r² e^(-2r) dr = 4 · 2!/2³ = 1.
double normalisationOf(int q, double zeta) {
  return std::pow(2 * zeta, q + 0.5) / std::sqrt(boost::math::factorial<double>(2 * q));
}

}  // namespace

// The integrand is (r R(r))², so a result of 1 checks the normalisation that radialValueAt
// applies. The upper limit 120/zeta follows the decay length, e.g. zeta = 0.4 integrates out to r
// = 300.
TEST(BungeSTO, ASingleNormalisedPrimitiveHasUnitNorm) {
  for (int q = 1; q <= 7; ++q) {
    for (double zeta : {0.4, 1.7, 9.3}) {
      const BungeSTO function = makeFunction(q, 0, 0, {{q, zeta, 1.0}});
      const double norm =
          radialIntegral([&](double r) { return std::pow(r * function.radialValueAt(r), 2); }, 120.0 / zeta);
      EXPECT_NEAR(norm, 1.0, 1e-11) << "q=" << q << " zeta=" << zeta;
    }
  }
}

// The reference value is rebuilt outside the class from normalisationOf. It mixes q = 1..3 and
// coefficients of both signs, so cancellation near a node is exercised too.
TEST(BungeSTO, RadialValueIsTheSumOfNormalisedPrimitives) {
  const std::vector<PrimitiveRow> rows = {{1, 5.2, 0.3}, {2, 1.9, -0.6}, {3, 0.8, 0.25}};
  const BungeSTO function = makeFunction(2, 0, 0, rows);
  for (double r : {0.0, 0.05, 0.7, 2.5}) {
    double expected = 0;
    for (const auto& row : rows) {
      expected += row.coefficient * normalisationOf(row.q, row.zeta) * std::pow(r, row.q - 1) * std::exp(-row.zeta * r);
    }
    // The relative term covers large values; the tiny absolute term covers points where the
    // expected sum is near zero.
    EXPECT_NEAR(function.radialValueAt(r), expected, 1e-13 * std::abs(expected) + 1e-15) << r;
  }
  // at the nucleus only the q = 1 primitive contributes
  EXPECT_NEAR(function.radialValueAt(0.0), 0.3 * normalisationOf(1, 5.2), 1e-12);
  // the batch over many distances gives the single values to the bit
  const Eigen::ArrayXd distances = Eigen::ArrayXd::LinSpaced(41, 0.0, 4.0);
  // The batch is compared with EXPECT_EQ, so the batch evaluation must do exactly the same
  // arithmetic as the single-value call.
  const Eigen::ArrayXd batch = function.radialValuesAt(distances);
  ASSERT_EQ(batch.size(), distances.size());
  for (Eigen::Index a = 0; a < distances.size(); ++a) EXPECT_EQ(batch(a), function.radialValueAt(distances(a))) << a;
}

// A sum over no primitives must give exactly 0, both in real space and in the transform, including
// at r = 0 and at kappa = 0.
TEST(BungeSTO, AFunctionWithoutPrimitivesIsZeroEverywhere) {
  const BungeSTO empty = makeFunction(3, 2, 0, {});
  EXPECT_EQ(empty.radialValueAt(0.0), 0.0);
  EXPECT_EQ(empty.radialValueAt(1.3), 0.0);
  EXPECT_EQ(empty.radialFTValueAt(0.0), std::complex<double>(0.0, 0.0));
  EXPECT_EQ(empty.radialFTValueAt(2.0), std::complex<double>(0.0, 0.0));
}

TEST(BungeSTO, FourierBesselTransformMatchesBruteForceRadialQuadrature) {
  struct TransformCase {
    int l;
    std::vector<PrimitiveRow> primitives;
  };
  // q - l from 1 to 7: the closed Gegenbauer forms and the series
  const std::vector<TransformCase> cases = {
      {0, {{1, 3.1, 0.5}, {2, 1.2, 0.4}, {3, 0.9, -0.2}}},
      {0, {{6, 2.5, 1.0}, {7, 1.4, 0.3}}},
      {1, {{2, 2.2, 0.6}, {3, 1.1, 0.5}, {5, 1.8, 0.1}}},
      {1, {{7, 2.0, 1.0}}},
      {2, {{3, 2.7, 0.7}, {4, 1.3, 0.4}, {6, 1.9, 0.2}}},
      {3, {{4, 3.3, 0.8}, {5, 1.6, 0.3}, {7, 2.4, 0.2}}},
  };
  // (-i)^l for l = 0..3, indexed by l % 4. The reference is 4π (-i)^l ∫ r² R(r) j_l(κr) dr.
  const std::complex<double> phase[4] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  for (const TransformCase& c : cases) {
    const BungeSTO function = makeFunction(c.l + 1, c.l, 0, c.primitives);
    // At kappa = 0 the Bessel factor is 1 for l = 0 and 0 otherwise. At kappa = 25 the integrand
    // oscillates fast and the transform is small.
    for (double kappa : {0.0, 0.3, 1.7, 6.0, 25.0}) {
      const double integral = radialIntegral(
          [&](double r) {
            return r * r * function.radialValueAt(r) * boost::math::sph_bessel(c.l, kappa * r);
          },
          80.0);
      const std::complex<double> expected = 4 * pi * integral * phase[c.l % 4];
      const std::complex<double> value = function.radialFTValueAt(kappa);
      // The absolute floor of 1e-10 matters at large kappa, where the relative bound alone would
      // be tighter than the quadrature can reach.
      EXPECT_NEAR(value.real(), expected.real(), 1e-10 + 1e-9 * std::abs(expected))
          << "l=" << c.l << " kappa=" << kappa;
      EXPECT_NEAR(value.imag(), expected.imag(), 1e-10 + 1e-9 * std::abs(expected))
          << "l=" << c.l << " kappa=" << kappa;
      // real for even l, purely imaginary for odd l
      EXPECT_EQ(c.l % 2 == 0 ? value.imag() : value.real(), 0.0);
    }
  }
}

TEST(BungeSTO, TransformAtKappaZeroIsTheMomentForSAndVanishesOtherwise) {
  const std::vector<PrimitiveRow> rows = {{1, 2.0, 0.4}, {2, 1.1, 0.7}, {4, 0.7, -0.1}};
  double moment = 0;
  // Because j_0(0) = 1, each primitive adds N·c·∫ r^(q+1) e^(-zeta r) dr = N·c·(q+1)!/zeta^(q+2).
  // Example q = 1, zeta = 2: 2!/2³ = 0.25.
  for (const auto& row : rows) {
    moment += row.coefficient * normalisationOf(row.q, row.zeta) * boost::math::factorial<double>(row.q + 1) /
              std::pow(row.zeta, row.q + 2);
  }
  EXPECT_NEAR(makeFunction(1, 0, 0, rows).radialFTValueAt(0.0).real(), 4 * pi * moment, 1e-11 * 4 * pi * moment);
  const std::vector<PrimitiveRow> higher = {{4, 2.0, 0.4}, {5, 1.1, 0.7}};
  // j_l(0) = 0 for l ≥ 1, so the modulus must be exactly zero.
  for (int l = 1; l <= 3; ++l) EXPECT_EQ(std::abs(makeFunction(l + 1, l, 0, higher).radialFTValueAt(0.0)), 0.0) << l;
}

// The full transform should be the real harmonic at the direction of k+G times the radial
// transform. For l = 1 the radial transform is purely imaginary, so the real part must be exactly
// 0.
TEST(BungeSTO, TransformWithHarmonicIsHarmonicValueTimesRadialTransform) {
  BungeSTO function = makeFunction(2, 1, 1, {{2, 1.5, 1.0}});
  auto harmonic = boost::make_shared<SphericalHarmonic>(1, 1);
  harmonic->prepareAndResetCache(2);
  function.setMappedSphericalHarmonic(harmonic);
  const Eigen::Vector3d kPlusG(0.3, -0.4, 1.2);
  const std::complex<double> value = function.FTValueAt(kPlusG, kPlusG.norm(), 1);
  // The p_x harmonic at k+G: |(0.3, -0.4, 1.2)| = sqrt(1.69) = 1.3, so the factor is sqrt(3/(4π))
  // · 0.3/1.3.
  const double px = std::sqrt(3 / (4 * pi)) * 0.3 / kPlusG.norm();
  EXPECT_NEAR(value.imag(), px * function.radialFTValueAt(kPlusG.norm()).imag(), 1e-14);
  EXPECT_EQ(value.real(), 0.0);
}

TEST(BungeSTO, FactorialBeyondDoubleRangeEndsWithAnError) {
  const BungeSTO function = makeFunction(86, 0, 0, {{86, 20.0, 1.0}});  // (2*86)! > 170!
  // Building the function does not throw; the overflow is reported only when a value is evaluated.
  EXPECT_THROW(function.radialValueAt(1.0), std::runtime_error);
}

// Each case differs first in the key under test. Case 0 puts atom 0 before atom 1 even though its
// n, l and m are higher. Basis set names compare as strings, "Bunge" < "Koga" < "Koga+".
TEST(BungeSTO, BasisOrderIsAtomThenLThenNThenMThenBasisSetName) {
  const AtomPtr first = makeAtom(0, "o"), second = makeAtom(1, "fe");
  struct OrderCase {
    BungeSTO lower, higher;
  };
  const std::vector<OrderCase> cases = {
      {makeFunction(4, 2, 2, {}, first), makeFunction(1, 0, 0, {}, second)},
      {makeFunction(5, 0, 0, {}, first), makeFunction(2, 1, -1, {}, first)},
      {makeFunction(2, 1, 1, {}, first), makeFunction(3, 1, -1, {}, first)},
      {makeFunction(2, 1, -1, {}, first), makeFunction(2, 1, 0, {}, first)},
      {makeFunction(2, 1, 0, {}, first, "Koga"), makeFunction(2, 1, 0, {}, first, "Koga+")},
      {makeFunction(2, 1, 0, {}, first, "Bunge"), makeFunction(2, 1, 0, {}, first, "Koga")},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(cases[i].lower < cases[i].higher) << "case " << i;
    EXPECT_FALSE(cases[i].higher < cases[i].lower) << "case " << i;
    // Comparing through shared pointers must order by the functions themselves, not by their
    // addresses.
    EXPECT_TRUE(boost::make_shared<BungeSTO>(cases[i].lower) < boost::make_shared<BungeSTO>(cases[i].higher));
  }
  const BungeSTO same = makeFunction(2, 1, 0, {}, first);
  // Equal keys with different primitives are not less, so the primitives take no part in the
  // order.
  EXPECT_FALSE(same < makeFunction(2, 1, 0, {{2, 1.0, 1.0}}, first));
}

// Fixed point with six decimals in right-aligned columns: 13.1234567 becomes 13.123457 and
// -0.0123456789 becomes -0.012346.
TEST(BungeSTO, DescriptionTabulatesQAlphaAndCoefficient) {
  const BungeSTO function = makeFunction(2, 1, 0, {{2, 13.1234567, 0.25}, {3, 1.5, -0.0123456789}});
  EXPECT_EQ(function.getBasisFunctionDescription(),
            "q        alpha       coeff\n"
            "2    13.123457    0.250000\n"
            "3     1.500000   -0.012346\n");
}

TEST(BungeSTO, ProjectorOverlapCacheMissesUntilSetAndEmptiesWhenFreed) {
  BungeSTO function = makeFunction(2, 1, 0, {{2, 1.0, 1.0}});
  // stands for a projector: the cache orders keys by their owner only
  const ProjectorPtr projector(boost::make_shared<int>(0), static_cast<Projector*>(nullptr));
  // without an installed cache nothing is kept and every lookup misses
  function.setOverlapWithProjectorToCache(projector, 0.5);
  EXPECT_THAT([&] { function.getOverlapWithProjectorFromCache(projector); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq("value not yet cached")));
  // Freeing caches that were never installed must not throw.
  function.freeProjectorOverlapCache();
  function.freeSTOOverlapCache();

  function.setProjOverlapCache(boost::make_shared<ProjectorOverlapCache>());
  // An installed but empty cache still misses on lookup.
  EXPECT_THROW(function.getOverlapWithProjectorFromCache(projector), std::runtime_error);
  function.setOverlapWithProjectorToCache(projector, 0.75);
  EXPECT_EQ(function.getOverlapWithProjectorFromCache(projector), 0.75);
  // a copy (another m of the same shell) shares the cache
  const BungeSTO copy = function;
  EXPECT_EQ(copy.getOverlapWithProjectorFromCache(projector), 0.75);
  // Freeing through one object empties the cache it shares with the copy, so the copy misses
  // afterwards.
  function.freeProjectorOverlapCache();
  EXPECT_THROW(copy.getOverlapWithProjectorFromCache(projector), std::runtime_error);
}

// A copy gets its own primitive lists and m, but shares the cache and harmonic pointers. Adding a
// row to the copy leaves the original at one combination.
TEST(BungeSTO, CopyHasItsOwnPrimitivesAndSharesCachesAndHarmonic) {
  BungeSTO function = makeFunction(3, 2, 0, {{3, 2.0, 1.0}});
  function.setOverlapCache(boost::make_shared<STOOverlapCache>());
  function.setMappedSphericalHarmonic(boost::make_shared<SphericalHarmonic>(2, 0));
  BungeSTO copy = function;
  copy.setM(-2);
  copy.addAlpha(1.0);
  copy.addQ(3);
  copy.addLinearCombinationCoeff(0.5);
  copy.setNumberOfCombinations();
  EXPECT_EQ(function.getNumberOfCombinations(), 1u);
  EXPECT_EQ(copy.getNumberOfCombinations(), 2u);
  EXPECT_EQ(function.getM(), 0);
  EXPECT_EQ(copy.getOverlapCache(), function.getOverlapCache());
  EXPECT_EQ(copy.getMappedSphericalHarmonic(), function.getMappedSphericalHarmonic());
  EXPECT_EQ(copy.getBasisSetName(), "Koga");
  // No index is assigned on construction or copy, and -1 is what the test expects.
  EXPECT_EQ(copy.getIndex(), -1);
}

namespace {

// Functions share a column when l and the ordered list of (q, zeta, coefficient) match, whatever
// their atom, element or m. Columns are numbered in order of first appearance; the As function
// with gaS therefore reuses column 0.
TEST(RadialTransformTable, EachDistinctRadialPartOnceAndEveryFunctionMatchingItsOwnTransform) {
  // Two atoms of one element with s and p shells (all m), a third atom with other
  // exponents, and functions that differ from a shell only in l, one exponent,
  // one coefficient or the order of their primitives.
  const AtomPtr ga1 = makeAtom(0, "ga");
  const AtomPtr ga2 = makeAtom(1, "ga", Eigen::Vector3d(1, 2, 3));
  const AtomPtr as = makeAtom(2, "as", Eigen::Vector3d(2, 2, 2));
  const std::vector<PrimitiveRow> gaS = {{1, 30.1, -0.2}, {2, 11.5, 0.4}, {4, 1.9, 0.8}};
  const std::vector<PrimitiveRow> gaP = {{2, 14.0, 0.3}, {4, 1.4, 0.9}};
  struct Entry {
    BungeSTO function;
    int expectedColumn;
  };
  std::vector<Entry> entries = {
      {makeFunction(4, 0, 0, gaS, ga1), 0},
      {makeFunction(4, 1, -1, gaP, ga1), 1},
      {makeFunction(4, 1, 0, gaP, ga1), 1},
      {makeFunction(4, 1, 1, gaP, ga1), 1},
      {makeFunction(4, 0, 0, gaS, ga2), 0},
      {makeFunction(4, 1, 1, gaP, ga2), 1},
      {makeFunction(4, 1, 0, {{2, 16.0, 0.3}, {4, 1.6, 0.9}}, as), 2},
      {makeFunction(4, 2, 0, gaP, ga1), 3},                                    // other l
      {makeFunction(4, 1, 0, {{2, 14.0, 0.3}, {4, 1.4, 0.91}}, ga1), 4},        // other coefficient
      {makeFunction(4, 1, 0, {{4, 1.4, 0.9}, {2, 14.0, 0.3}}, ga1), 5},         // other order
      {makeFunction(4, 0, 0, {{1, 30.1, -0.2}, {2, 11.5, 0.4}}, ga2), 6},       // fewer primitives
      {makeFunction(4, 0, 0, gaS, as), 0},
  };
  std::vector<BungeSTOPtr> functions;
  // radialTransformTable takes shared pointers, so each entry is copied into one.
  for (const Entry& e : entries) functions.push_back(boost::make_shared<BungeSTO>(e.function));
  // more points than the table fills on one thread
  const Eigen::VectorXd kappa = Eigen::VectorXd::LinSpaced(4001, 0.0, 40.0);

  const RadialTransformTable table = radialTransformTable(functions, kappa);
  ASSERT_EQ(table.column.size(), functions.size());
  // The twelve functions have seven distinct radial parts, so the table has seven columns.
  EXPECT_EQ(table.values.cols(), 7);
  EXPECT_EQ(table.values.rows(), kappa.size());
  for (std::size_t mu = 0; mu < functions.size(); ++mu) {
    EXPECT_EQ(table.column[mu], entries[mu].expectedColumn) << mu;
    int differing = 0;
    for (Eigen::Index j = 0; j < kappa.size(); ++j) {
      // The check uses exact !=, so every table entry must equal radialFTValueAt bit for bit,
      // whichever thread filled it.
      if (table.values(j, table.column[mu]) != functions[mu]->radialFTValueAt(kappa(j))) ++differing;
    }
    EXPECT_EQ(differing, 0) << mu;
  }
  // An empty function list yields a table with no columns.
  EXPECT_EQ(radialTransformTable({}, kappa).values.cols(), 0);
}

}  // namespace
