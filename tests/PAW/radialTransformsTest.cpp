// The radial kernels against closed forms: cubic splines and VASP's four-point
// interpolation reproduce cubic polynomials exactly, and the Fourier-Bessel
// integrals of Gaussians equal their analytic transforms on the radial grids
// of ABINIT and Quantum ESPRESSO.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/constants/constants.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/radialTransforms.h"

namespace {

constexpr double polynomialTolerance = 1e-10;

double cubic(double x) { return 0.3 * x * x * x - 2.0 * x * x + x - 0.7; }

TEST(InterpolatingCubicSpline, ReproducesACubicPolynomialInsideAndBeyondItsAbscissae) {
  // Uneven abscissae, like a logarithmic radial grid.
  Eigen::ArrayXd x(12);
  for (int i = 0; i < 12; ++i) x(i) = 0.05 * (std::exp(0.3 * i) - 1.0);
  Eigen::ArrayXd y = x.unaryExpr(std::ref(cubic));
  const Spline1DPtr spline = fitInterpolatingCubicSpline(x, y);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(splineValueAt(*spline, x(i)), y(i), polynomialTolerance);
  for (double at : {0.013, 0.5 * (x(5) + x(6)), x(11) - 1e-3, x(11) + 0.2, -0.05}) {
    EXPECT_NEAR(splineValueAt(*spline, at), cubic(at), polynomialTolerance * 100) << at;
  }
}

// The spline of a dense collocation solve through the same knots: the interpolation as
// the linear-algebra library's spline fitting builds it, on abscissae mapped onto [0, 1].
struct DenseInterpolation {
  double first, range;
  Spline1D unit;
  DenseInterpolation(const Eigen::ArrayXd& x, const Eigen::ArrayXd& y)
      : first(x(0)),
        range(x(x.size() - 1) - x(0)),
        unit(Eigen::SplineFitting<Spline1D>::Interpolate(y.matrix().transpose(), 3,
                                                          ((x - x(0)) / (x(x.size() - 1) - x(0))).matrix().transpose())) {}
  double operator()(double at) const { return unit((at - first) / range)(0); }
};

TEST(InterpolatingCubicSpline, DrawsTheCurveOfTheDenseCollocationSolveOnLongRadialGrids) {
  // Logarithmic radial grids as long as those of the data sets, with an oscillating
  // tail that decays over many orders of magnitude, and a coarse uneven grid.
  struct Case {
    std::string name;
    Eigen::ArrayXd x;
  };
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(1205, 0.0, 1204.0);
  const std::vector<Case> cases = {
      {"1205-point logarithmic grid", 1e-4 * ((0.0125 * index).exp() - 1.0)},
      {"400-point log grid starting off zero", 2e-5 * (0.033 * index.head(400)).exp()},
      {"9 uneven points", (Eigen::ArrayXd(9) << 0.0, 0.1, 0.15, 0.4, 0.45, 0.9, 1.7, 1.71, 3.0).finished()},
  };
  for (const Case& c : cases) {
    const Eigen::ArrayXd y = (3.0 * c.x).sin() * (-0.8 * c.x).exp() * c.x.square() + 0.1 * (-c.x).exp();
    const Spline1DPtr spline = fitInterpolatingCubicSpline(c.x, y);
    const DenseInterpolation dense(c.x, y);
    const double scale = y.abs().maxCoeff();
    const Eigen::Index n = c.x.size();
    for (Eigen::Index i = 0; i + 1 < n; i += std::max<Eigen::Index>(1, n / 97)) {
      for (double t : {0.0, 0.3, 0.77}) {
        const double at = c.x(i) + t * (c.x(i + 1) - c.x(i));
        EXPECT_NEAR(splineValueAt(*spline, at), dense(at), 1e-12 * scale)
            << c.name << " at " << at;
      }
      EXPECT_NEAR(splineValueAt(*spline, c.x(i)), y(i), 1e-12 * scale) << c.name << " through point " << i;
    }
    EXPECT_NEAR(splineValueAt(*spline, c.x(n - 1)), y(n - 1), 1e-12 * scale) << c.name << " through the last point";
  }
}

TEST(InterpolatingCubicSpline, RefusesTablesItCannotInterpolate) {
  struct Case {
    std::string name;
    Eigen::ArrayXd x, y;
  };
  const std::vector<Case> cases = {
      {"lengths differ", Eigen::ArrayXd::LinSpaced(5, 0, 1), Eigen::ArrayXd::Zero(4)},
      {"three points", Eigen::ArrayXd::LinSpaced(3, 0, 1), Eigen::ArrayXd::Zero(3)},
      {"abscissae repeat", (Eigen::ArrayXd(4) << 0, 1, 1, 2).finished(), Eigen::ArrayXd::Zero(4)},
  };
  for (const Case& c : cases) {
    // refused at every call, also on abscissae that carried a spline before
    if (c.x.size() >= minimumSplinePoints && c.x.size() != c.y.size()) {
      fitInterpolatingCubicSpline(c.x, Eigen::ArrayXd::Zero(c.x.size()));
    }
    for (int call = 0; call < 2; ++call) {
      RunLogCapture log;
      EXPECT_THROW(fitInterpolatingCubicSpline(c.x, c.y), std::invalid_argument) << c.name;
      EXPECT_EQ(log.text().rfind("ERROR: cubic spline of a radial function: ", 0), 0u) << c.name << log.text();
    }
  }
}

TEST(InterpolatingCubicSpline, IsTheSameToTheBitOnAGridWhoseSystemIsFactorisedAlready) {
  // The functions of a data set on its one grid, fitted in turn among fits on other grids:
  // each spline is the one fitted on its own.
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(2001, 0.0, 2000.0);
  const Eigen::ArrayXd grid = 4.33e-4 * ((6.063e-3 * index).exp() - 1.0);
  const Eigen::ArrayXd other = 1e-4 * ((0.0125 * index.head(1205)).exp() - 1.0);
  for (int function = 0; function < 6; ++function) {
    const Eigen::ArrayXd y = ((1.0 + function) * grid).sin() * (-0.8 * grid).exp() * grid.pow(function % 3);
    const Spline1DPtr kept = fitInterpolatingCubicSpline(grid, y);
    fitInterpolatingCubicSpline(other, (other * function).cos());
    const Spline1DPtr fresh = InterpolatingCubicSplineFit(grid).through(y);
    ASSERT_EQ(kept->knots().size(), fresh->knots().size());
    ASSERT_EQ(kept->ctrls().size(), fresh->ctrls().size());
    EXPECT_EQ(std::memcmp(kept->knots().data(), fresh->knots().data(), sizeof(double) * kept->knots().size()), 0);
    EXPECT_EQ(std::memcmp(kept->ctrls().data(), fresh->ctrls().data(), sizeof(double) * kept->ctrls().size()), 0)
        << "function " << function;
  }
}

// VASP's table of N values at the wave numbers j / density.
Eigen::ArrayXd tableOf(const std::function<double(double)>& f, int n, double density) {
  Eigen::ArrayXd table(n);
  for (int j = 0; j < n; ++j) table(j) = f(j / density);
  return table;
}

TEST(VASPTableInterpolation, ReproducesACubicPolynomialBetweenTheTablePoints) {
  const double density = 5.0;  // 100 points up to 20
  const Eigen::ArrayXd table = tableOf(cubic, 100, density);
  for (double kappa : {0.2, 0.31, 1.0, 7.77, 13.05, 19.5}) {
    EXPECT_NEAR(interpolateReciprocalTableVASP(table, density, 0, kappa), cubic(kappa), polynomialTolerance * 1e3)
        << kappa;
  }
  EXPECT_EQ(interpolateReciprocalTableVASP(table, density, 0, 0.0), table(0));
}

TEST(VASPTableInterpolation, BelowTheFirstSpacingMirrorsTheTableWithTheParityOfL) {
  // An odd (even) function is reproduced near 0 only when the mirrored point carries the
  // sign of odd (even) l.
  const double density = 5.0;
  const auto odd = [](double q) { return q * q * q - 2.0 * q; };
  const auto even = [](double q) { return 1.0 - 3.0 * q * q; };
  for (double kappa : {0.01, 0.1, 0.19}) {
    EXPECT_NEAR(interpolateReciprocalTableVASP(tableOf(odd, 100, density), density, 1, kappa), odd(kappa),
                polynomialTolerance);
    EXPECT_NEAR(interpolateReciprocalTableVASP(tableOf(even, 100, density), density, 2, kappa), even(kappa),
                polynomialTolerance);
  }
  // V1 = -table[1] for odd l: with a table that is 0 except at index 1, the value at a
  // point inside the first spacing changes sign with the parity.
  Eigen::ArrayXd spike = Eigen::ArrayXd::Zero(100);
  spike(1) = 1.0;
  const double t = 0.5;
  const double evenValue = interpolateReciprocalTableVASP(spike, density, 0, t / density);
  const double oddValue = interpolateReciprocalTableVASP(spike, density, 1, t / density);
  // V1 enters only through T1, T2 and T3: (-2 t + 3 t^2 - t^3) V1 / 6 ... summed with V3 = 1.
  const double withoutV1 = t * (1.0 + t * (0.5 + t * (-0.5)));
  const double v1Weight = t * (-2.0 / 6.0 + t * (0.5 + t * (-1.0 / 6.0)));
  EXPECT_NEAR(evenValue, withoutV1 + v1Weight, 1e-15);
  EXPECT_NEAR(oddValue, withoutV1 - v1Weight, 1e-15);
}

TEST(VASPTableInterpolation, IsZeroFromTheSecondToLastTablePointOn) {
  const double density = 5.0;
  const Eigen::ArrayXd table = Eigen::ArrayXd::Constant(100, 2.0);
  EXPECT_EQ(interpolateReciprocalTableVASP(table, density, 0, 19.6), 0.0);
  EXPECT_EQ(interpolateReciprocalTableVASP(table, density, 0, 25.0), 0.0);
  EXPECT_EQ(interpolateReciprocalTableVASP(table, density, 0, 1e300), 0.0);
  EXPECT_NEAR(interpolateReciprocalTableVASP(table, density, 0, 19.5), 2.0, 1e-14);
  // x = 98.5 reads table[96] .. table[99]: only those four points matter.
  Eigen::ArrayXd end = Eigen::ArrayXd::Constant(100, 1e6);
  end.tail(4) << 1.0, 2.0, 3.0, 4.0;
  EXPECT_NEAR(interpolateReciprocalTableVASP(end, density, 0, 19.5), 2.5, 1e-12);
  EXPECT_EQ(interpolateReciprocalTableVASP(Eigen::ArrayXd(), 0.0, 0, 0.0), 0.0);
  EXPECT_THROW(interpolateReciprocalTableVASP(table, density, 0, -0.1), std::domain_error);
  EXPECT_THROW(interpolateReciprocalTableVASP(table, density, 0, std::nan("")), std::domain_error);
}

// int_0^inf r^(l+2) exp(-a r^2) j_l(q r) dr = sqrt(pi) q^l exp(-q^2 / 4a) / (2^(l+2) a^(l+3/2))
double gaussianBesselIntegral(int l, double a, double q) {
  const double pi = boost::math::constants::pi<double>();
  return std::sqrt(pi) * std::pow(q, l) * std::exp(-q * q / (4.0 * a)) / (std::pow(2.0, l + 2) * std::pow(a, l + 1.5));
}

struct RadialGrid {
  std::string name;
  Eigen::ArrayXd r;
  //! what the rule takes as its grid: the radii, or the weights dr
  Eigen::ArrayXd ruleGrid;
  radialIntegrationRule rule;
};

std::vector<RadialGrid> radialGrids() {
  std::vector<RadialGrid> grids;
  // ABINIT's JTH silicon grid r_i = a (exp(d i) - 1), Angstrom.
  const double a = 4.3309254207421976e-04 * 0.5291772085900001;
  const double d = 6.0632955890390769e-03;
  const Eigen::ArrayXd abinit = a * ((d * Eigen::ArrayXd::LinSpaced(2001, 0.0, 2000.0)).exp() - 1.0);
  grids.push_back({"ABINIT", abinit, abinit, integrateSimpsonRuleLogarithmicGrid});
  // Quantum ESPRESSO's mesh r_i = exp(xmin + i dx) / Z with weights r dx.
  const Eigen::ArrayXd qe =
      (-7.0 + 1.25e-2 * Eigen::ArrayXd::LinSpaced(1141, 0.0, 1140.0)).exp() / 14.0 * 0.5291772085900001;
  grids.push_back({"QuantumESPRESSO", qe, qe * 1.25e-2, integrateQERule});
  return grids;
}

TEST(RadialBesselIntegrals, EqualTheAnalyticTransformOfGaussiansOnRealRadialGrids) {
  const double width = 2.5;  // 1/Angstrom^2
  const Eigen::ArrayXd q = (Eigen::ArrayXd(6) << 0.0, 0.7, 2.0, 4.5, 8.0, 11.0).finished();
  for (const RadialGrid& grid : radialGrids()) {
    for (int l = 0; l <= 3; ++l) {
      const Eigen::ArrayXd g = grid.r.pow(l + 2) * (-width * grid.r.square()).exp();
      const Eigen::ArrayXd integrals = radialBesselIntegrals(grid.r, g, l, q, 1.0, grid.rule, grid.ruleGrid);
      for (Eigen::Index j = 0; j < q.size(); ++j) {
        EXPECT_NEAR(integrals(j), gaussianBesselIntegral(l, width, q(j)), 1e-8)
            << grid.name << " l=" << l << " q=" << q(j);
      }
      // The argument scale multiplies the wave numbers.
      const Eigen::ArrayXd scaled = radialBesselIntegrals(grid.r, g, l, q / 3.0, 3.0, grid.rule, grid.ruleGrid);
      EXPECT_TRUE(scaled.isApprox(integrals, 1e-13)) << grid.name;
    }
  }
}

// j_l(x) in long double: its power series sum_k (-x^2/2)^k x^l / (k! (2l + 2k + 1)!!) where
// that converges quickly, the closed forms in sin and cos beyond.
long double sphericalBesselReference(int l, long double x) {
  if (x < 2.0L) {
    long double term = 1.0L;
    for (int i = 1; i <= l; ++i) term *= x / (2.0L * i + 1.0L);
    long double sum = term;
    for (int k = 1; k < 40; ++k) {
      term *= -x * x / (2.0L * k * (2.0L * (l + k) + 1.0L));
      sum += term;
    }
    return sum;
  }
  const long double s = std::sin(x), c = std::cos(x);
  switch (l) {
    case 0: return s / x;
    case 1: return s / (x * x) - c / x;
    case 2: return (3.0L / (x * x) - 1.0L) * s / x - 3.0L * c / (x * x);
    default: return (15.0L / (x * x * x) - 6.0L / x) * s / x - (15.0L / (x * x) - 1.0L) * c / x;
  }
}

TEST(SphericalBesselJ, AgreesWithItsClosedFormsToTheDigitsOfADouble) {
  // The transforms take the Bessel functions up to q r of about 100 and, at small q r,
  // where j_l falls off as (q r)^l, need them without loss of relative accuracy.
  for (int l = 0; l <= 3; ++l) {
    double largestError = 0.0;
    for (int i = 0; i <= 20000; ++i) {
      const double x = 0.005 * i + 1e-3 * (i % 7);
      const long double reference = sphericalBesselReference(l, x);
      largestError = std::max(largestError, static_cast<double>(std::fabs(sphericalBesselJ(l, x) - reference)));
    }
    EXPECT_LT(largestError, 2e-15) << "l=" << l;
    for (const double x : {1e-8, 1e-4, 0.03}) {
      const double reference = static_cast<double>(sphericalBesselReference(l, x));
      EXPECT_NEAR(sphericalBesselJ(l, x), reference, 1e-15 * std::fabs(reference)) << "l=" << l << " x=" << x;
    }
  }
  EXPECT_EQ(sphericalBesselJ(0, 0.0), 1.0);
  EXPECT_EQ(sphericalBesselJ(2, 0.0), 0.0);
}

TEST(RadialBesselIntegrals, AreTheRuleAppliedToEveryPointEvenWhereTheFunctionVanishes) {
  // A function tabulated far beyond where it vanishes: its transforms must be bit for bit
  // the rule applied to g(r) j_l(q r) at every point, zeros included (where j_l < 0 too).
  const Eigen::Index n = 801;
  const Eigen::ArrayXd r = Eigen::ArrayXd::LinSpaced(n, 0.0, 40.0);
  Eigen::ArrayXd g = (r * (2.0 - r)).max(0.0) * r.square();
  g(3) = -0.0;
  const Eigen::ArrayXd q = Eigen::ArrayXd::LinSpaced(61, 0.0, 12.0);
  for (int l = 0; l <= 3; ++l) {
    const Eigen::ArrayXd integrals = radialBesselIntegrals(r, g, l, q, 1.0, integrateTrapezoidalRule, r);
    for (Eigen::Index j = 0; j < q.size(); ++j) {
      Eigen::ArrayXd integrand(n);
      for (Eigen::Index k = 0; k < n; ++k) integrand(k) = g(k) * sphericalBesselJ(l, q(j) * r(k));
      const double expected = integrateTrapezoidalRule(r, integrand);
      EXPECT_EQ(std::memcmp(&integrals(j), &expected, sizeof(double)), 0)
          << "l=" << l << " q=" << q(j) << ": " << integrals(j) << " vs " << expected;
    }
  }
}

//! whether two tables hold the same doubles, bit for bit
bool sameBits(const Eigen::ArrayXd& a, const Eigen::ArrayXd& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
}

//! a transform on a logarithmic grid of a function that vanishes beyond cutOff
RadialBesselTransformInputs transformOnLogGrid(Eigen::Index points, int l, double cutOff, double lastWaveNumber,
                                               double argumentScale) {
  RadialBesselTransformInputs inputs;
  inputs.radii = Eigen::ArrayXd(points);
  for (Eigen::Index k = 0; k < points; ++k) inputs.radii(k) = 4.3e-4 * (std::exp(0.0061 * static_cast<double>(k)) - 1.0);
  inputs.g = (inputs.radii * (cutOff - inputs.radii)).max(0.0) * inputs.radii.pow(l + 2) *
             (1.0 + 0.3 * std::sin(static_cast<double>(l) + cutOff) * inputs.radii);
  inputs.l = l;
  inputs.waveNumbers = Eigen::ArrayXd::LinSpaced(37, 0.0, lastWaveNumber);
  inputs.argumentScale = argumentScale;
  return inputs;
}

Eigen::ArrayXd transformed(const RadialBesselTransformInputs& inputs, const SphericalBesselValues* shared) {
  return radialBesselIntegrals(inputs.radii, inputs.g, inputs.l, inputs.waveNumbers, inputs.argumentScale,
                               integrateSimpsonRuleOfABINITProjectors, inputs.radii, shared);
}

TEST(SharedSphericalBesselValues, AreTheBesselFunctionItselfBitForBit) {
  const RadialBesselTransformInputs inputs = transformOnLogGrid(900, 2, 1.9, 8.45, 2.0 * M_PI);
  const SphericalBesselValues values(inputs.radii, 2, inputs.waveNumbers, inputs.argumentScale);
  for (Eigen::Index j = 0; j < inputs.waveNumbers.size(); ++j) {
    for (Eigen::Index k = 0; k < inputs.radii.size(); ++k) {
      const double expected = sphericalBesselJ(2, (inputs.argumentScale * inputs.waveNumbers(j)) * inputs.radii(k));
      const double held = values(k, j);
      ASSERT_EQ(std::memcmp(&held, &expected, sizeof(double)), 0) << "k=" << k << " j=" << j;
    }
  }
}

TEST(SharedSphericalBesselValues, JoinOnlyTransformsOfOneOrderRadiiAndWaveNumbers) {
  // Projectors of one data set: two s and two p functions vanishing at different radii on
  // one grid tabulated to different lengths, one s function at other wave numbers, one d
  // function alone, one at the same wave numbers scaled otherwise, and one on other radii.
  std::vector<RadialBesselTransformInputs> inputs = {
      transformOnLogGrid(2001, 0, 1.9, 8.45, 1.0), transformOnLogGrid(1500, 0, 1.7, 8.45, 1.0),
      transformOnLogGrid(2001, 1, 1.9, 8.45, 1.0), transformOnLogGrid(2001, 1, 1.5, 8.45, 1.0),
      transformOnLogGrid(2001, 0, 1.9, 8.40, 1.0), transformOnLogGrid(2001, 2, 1.9, 8.45, 1.0),
      transformOnLogGrid(2001, 1, 1.9, 8.45, 2.0), transformOnLogGrid(2001, 1, 1.9, 8.45, 1.0)};
  inputs[7].radii *= 1.0 + 1e-15;
  std::vector<const RadialBesselTransformInputs*> requests;
  for (const RadialBesselTransformInputs& transform : inputs) requests.push_back(&transform);
  const std::vector<std::shared_ptr<const SphericalBesselValues>> shared = sharedSphericalBesselValues(requests);
  ASSERT_EQ(shared.size(), inputs.size());
  ASSERT_TRUE(shared[0] && shared[2]);
  EXPECT_EQ(shared[0], shared[1]);
  EXPECT_EQ(shared[2], shared[3]);
  EXPECT_NE(shared[0], shared[2]);
  for (std::size_t i = 4; i < inputs.size(); ++i) EXPECT_FALSE(shared[i]) << i;
  // Each transform is the one that evaluates its own Bessel values, to the bit; values of
  // another order, other radii or other wave numbers are not taken.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Eigen::ArrayXd own = transformed(inputs[i], nullptr);
    EXPECT_TRUE(sameBits(transformed(inputs[i], shared[i].get()), own)) << i;
    for (std::size_t other : {0, 2}) EXPECT_TRUE(sameBits(transformed(inputs[i], shared[other].get()), own)) << i;
  }
}

TEST(SharedSphericalBesselValues, AreLeftToTheTransformsWhereTheyCannotBeEvaluated) {
  // A damaged grid with a negative radius: the shared values are not made, and each
  // transform meets the Bessel function's own refusal.
  std::vector<RadialBesselTransformInputs> inputs = {transformOnLogGrid(400, 1, 0.2, 8.45, 1.0),
                                                     transformOnLogGrid(400, 1, 0.2, 8.45, 1.0)};
  for (RadialBesselTransformInputs& transform : inputs) {
    transform.radii(5) = -transform.radii(5);
    transform.g(5) = 1.0;
  }
  const std::vector<std::shared_ptr<const SphericalBesselValues>> shared =
      sharedSphericalBesselValues({&inputs[0], &inputs[1]});
  EXPECT_FALSE(shared[0]);
  EXPECT_FALSE(shared[1]);
  EXPECT_THROW(transformed(inputs[0], nullptr), std::domain_error);
}

TEST(RadialBesselIntegrals, RefuseNegativeWaveNumbers) {
  const Eigen::ArrayXd r = Eigen::ArrayXd::LinSpaced(10, 0.0, 1.0);
  const Eigen::ArrayXd q = (Eigen::ArrayXd(2) << 1.0, -1.0).finished();
  EXPECT_THROW(radialBesselIntegrals(r, r, 0, q, 1.0, integrateTrapezoidalRule, r), std::domain_error);
}

TEST(EquidistantWaveNumbers, RunFromZeroToExactlyTheLastValue) {
  const Eigen::ArrayXd q = equidistantWaveNumbers(100, 19.8421228800786942);
  ASSERT_EQ(q.size(), 100);
  EXPECT_EQ(q(0), 0.0);
  EXPECT_EQ(q(99), 19.8421228800786942);
  EXPECT_NEAR(q(50) - q(49), 19.8421228800786942 / 99.0, 1e-14);
}

}  // namespace
