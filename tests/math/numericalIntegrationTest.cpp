// The radial integration rules on the grids the DFT programs really use, and
// the radial overlap quadrature on a stand-in projector and basis function.

#include "math/numericalIntegration.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/shared_ptr.hpp>
#include <cmath>
#include <fstream>
#include <vector>

#include "support/sharedData.h"

namespace {

// Antiderivative of r^2 exp(-r).
double r2ExpPrimitive(double r) { return -std::exp(-r) * (r * r + 2.0 * r + 2.0); }

Eigen::ArrayXd r2Exp(const Eigen::ArrayXd& r) { return r.square() * (-r).exp(); }

// The radial grid of the Si data set of a real VASP calculation (Angstrom),
// read where it lies: the numbers after the " grid" line of the POTCAR.
Eigen::ArrayXd vaspPotcarGrid() {
  std::ifstream potcar(sharedDataPath("vasp-data/si-fcc-dos/POTCAR"));
  std::string line;
  while (std::getline(potcar, line) && boost::trim_copy(line) != "grid") {
  }
  std::vector<double> points;
  while (std::getline(potcar, line) && line.find_first_of("abcdfghijklmnopqrstuvwxyz") == std::string::npos) {
    std::istringstream numbers(line);
    double value;
    while (numbers >> value) points.push_back(value);
  }
  return Eigen::Map<Eigen::ArrayXd>(points.data(), static_cast<Eigen::Index>(points.size()));
}

// The logarithmic grid r_i = a (exp(d i) - 1), i = 0 ... n-1, of the ABINIT
// carbon data set C.LDA_PW-JTH.xml (Bohr values, used here as they are).
Eigen::ArrayXd abinitCarbonGrid(Eigen::Index n = 500) {
  const double a = 3.3742401991086247e-03;
  const double d = 2.0145826871905321e-02;
  return a * ((d * Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1))).exp() - 1.0);
}

// The Quantum ESPRESSO mesh r_i = exp(xmin + i dx)/Z of the nickel data set
// Ni.pbe-spn-kjpaw_psl.1.0.0.UPF, with its weights dr/di = r dx.
struct QEMesh {
  Eigen::ArrayXd r, rab;
};
QEMesh qeNickelMesh() {
  const double xmin = -7.0;
  const double dx = 1.25e-2;
  const double zmesh = 28.0;
  const Eigen::Index mesh = 1195;
  QEMesh m;
  m.r = (xmin + dx * Eigen::ArrayXd::LinSpaced(mesh, 0.0, static_cast<double>(mesh - 1))).exp() / zmesh;
  m.rab = m.r * dx;
  return m;
}

TEST(TrapezoidalRule, TooFewPointsGiveZeroAndTwoPointsGiveTheTrapezoid) {
  EXPECT_EQ(integrateTrapezoidalRule(Eigen::ArrayXd(), Eigen::ArrayXd()), 0.0);
  EXPECT_EQ(integrateTrapezoidalRule(Eigen::ArrayXd::Constant(1, 2.0), Eigen::ArrayXd::Constant(1, 5.0)), 0.0);
  Eigen::ArrayXd grid(2), values(2);
  grid << 0.0, 1.0;
  values << 1.0, 3.0;
  EXPECT_EQ(integrateTrapezoidalRule(grid, values), 2.0);
}

TEST(TrapezoidalRule, IsExactForLinearFunctionsOnAnUnevenGrid) {
  Eigen::ArrayXd grid(5), values(5);
  grid << -1.0, -0.2, 0.5, 0.55, 3.0;
  values = 4.0 * grid - 1.0;
  EXPECT_NEAR(integrateTrapezoidalRule(grid, values), (2.0 * 9.0 - 3.0) - (2.0 * 1.0 + 1.0), 1e-14);
}

TEST(TrapezoidalRule, IntegratesRadialFunctionsOnTheVaspGridWithSecondOrderError) {
  const Eigen::ArrayXd grid = vaspPotcarGrid();
  ASSERT_GT(grid.size(), 100);
  const double exact = r2ExpPrimitive(grid(grid.size() - 1)) - r2ExpPrimitive(grid(0));
  const double fine = integrateTrapezoidalRule(grid, r2Exp(grid)) - exact;
  EXPECT_LT(std::fabs(fine), 1e-3 * exact);

  // Every second point: the error of a second-order rule grows fourfold.
  const Eigen::Index half = (grid.size() + 1) / 2;
  Eigen::ArrayXd coarseGrid(half);
  for (Eigen::Index i = 0; i < half; ++i) coarseGrid(i) = grid(2 * i);
  const double coarse = integrateTrapezoidalRule(coarseGrid, r2Exp(coarseGrid)) -
                        (r2ExpPrimitive(coarseGrid(half - 1)) - r2ExpPrimitive(coarseGrid(0)));
  EXPECT_NEAR(coarse / fine, 4.0, 0.1);
}

TEST(TrapezoidalRule, ShorterValuesEndTheSumInsteadOfBeingReadPastTheirEnd) {
  const Eigen::ArrayXd grid = Eigen::ArrayXd::LinSpaced(11, 0.0, 1.0);
  const Eigen::ArrayXd values = Eigen::ArrayXd::Ones(6);
  EXPECT_NEAR(integrateTrapezoidalRule(grid, values), 0.5, 1e-15);
}

TEST(SimpsonRuleLogarithmicGrid, IntegratesRadialFunctionsOnTheAbinitGridForEvenAndOddPointCounts) {
  for (Eigen::Index n : {500, 499}) {
    const Eigen::ArrayXd grid = abinitCarbonGrid(n);
    const double rmax = grid(n - 1);
    // r^2 exp(-r) vanishes at both ends of the grid, where this rule's end
    // weights are not Simpson's.
    const double exact = 2.0 * boost::math::gamma_p(3.0, rmax);
    EXPECT_NEAR(integrateSimpsonRuleLogarithmicGrid(grid, r2Exp(grid)), exact, 1e-9) << n << " points";
    // A more sharply peaked function: r^4 exp(-6 r), 4!/6^5.
    const Eigen::ArrayXd peaked = grid.pow(4) * (-6.0 * grid).exp();
    EXPECT_NEAR(integrateSimpsonRuleLogarithmicGrid(grid, peaked), 24.0 / 7776.0, 1e-10) << n << " points";
  }
}

TEST(SimpsonRuleLogarithmicGrid, LastPointKeepsItsInnerWeight) {
  struct Case {
    Eigen::Index n;
    double weightOverHd;  // weight of the last point divided by h d_(n-1)
  };
  for (const Case c : {Case{9, 2.0 / 3.0}, Case{10, 4.0 / 3.0}}) {
    const Eigen::ArrayXd grid = abinitCarbonGrid(c.n);
    const double A = 3.3742401991086247e-03;
    const double h = 2.0145826871905321e-02;
    Eigen::ArrayXd values = Eigen::ArrayXd::Zero(c.n);
    values(c.n - 1) = 1.0;
    EXPECT_NEAR(integrateSimpsonRuleLogarithmicGrid(grid, values), c.weightOverHd * h * (grid(c.n - 1) + A), 1e-12)
        << c.n << " points";
  }
}

// Simpson's rule counted back from where the values end integrates a quadratic in the index
// exactly: values f(r_i) = P(i) / (h d_i), d_i = r_i + A, make the integral over r that of P
// over i. P(i) = (e - i)(i + 2) vanishes at point e and is cut there, int_0^e P = e^3/6 + e^2;
// P(i) = (i + 1)^2 runs to the last point n - 1, int_0^(n-1) P = (n^3 - 1)/3. Even and odd
// interval counts, with and without zeros after the end.
TEST(SimpsonRuleOfABINITProjectors, IntegratesQuadraticsInTheIndexExactly) {
  struct Case {
    Eigen::Index n;
    Eigen::Index vanishesAt;  // e, or -1 for a quadratic that runs to the last point
  };
  const double A = 3.3742401991086247e-03;
  const double h = 2.0145826871905321e-02;
  for (const Case c : {Case{12, 8}, Case{12, 7}, Case{9, 8}, Case{8, 7}, Case{9, -1}, Case{10, -1}}) {
    const Eigen::ArrayXd grid = abinitCarbonGrid(c.n);
    Eigen::ArrayXd values = Eigen::ArrayXd::Zero(c.n);
    for (Eigen::Index i = 0; i < c.n; ++i) {
      const auto x = static_cast<double>(i);
      const auto e = static_cast<double>(c.vanishesAt);
      const double p = c.vanishesAt < 0 ? (x + 1.0) * (x + 1.0) : (i <= c.vanishesAt ? (e - x) * (x + 2.0) : 0.0);
      values(i) = p / (h * (grid(i) + A));
    }
    const auto last = static_cast<double>(c.vanishesAt < 0 ? c.n - 1 : c.vanishesAt);
    const double exact = c.vanishesAt < 0 ? ((last + 1.0) * (last + 1.0) * (last + 1.0) - 1.0) / 3.0
                                          : last * last * last / 6.0 + last * last;
    EXPECT_NEAR(integrateSimpsonRuleOfABINITProjectors(grid, values), exact, 1e-10 * exact)
        << c.n << " points, vanishing at " << c.vanishesAt;
  }
}

// The pairs of intervals are counted from the end, whatever the parity of the point where the
// values end: the last non-zero value before it weighs 4/3 h d_k, and a last point that is
// not zero, the end itself, weighs 1/3 h d_k. (Counted from r = 0, a last non-zero value at an
// even index weighs 2/3.)
TEST(SimpsonRuleOfABINITProjectors, LastNonZeroValueWeighsAsTheRuleCountedFromTheEnd) {
  struct Case {
    Eigen::Index n;
    Eigen::Index k;       // the one non-zero value
    double weightOverHd;  // its weight divided by h d_k
  };
  const double A = 3.3742401991086247e-03;
  const double h = 2.0145826871905321e-02;
  for (const Case c : {Case{12, 6, 4.0 / 3.0}, Case{12, 7, 4.0 / 3.0}, Case{11, 10, 1.0 / 3.0}, Case{12, 11, 1.0 / 3.0}}) {
    const Eigen::ArrayXd grid = abinitCarbonGrid(c.n);
    Eigen::ArrayXd values = Eigen::ArrayXd::Zero(c.n);
    values(c.k) = 1.0;
    EXPECT_NEAR(integrateSimpsonRuleOfABINITProjectors(grid, values),
                c.weightOverHd * h * (grid(c.k) + A), 1e-12)
        << c.n << " points, value at " << c.k;
  }
}

// The weights of a grid's own equation r_i = a (exp(d i) - 1): with values p(i) / (dr/di), the rule
// integrates the quadratic p(i) = (e - i)(i + 2) over [0, e] exactly where e is even; where e is
// odd, the first interval's trapezoid misses its integral by -p''/12 = 1/6, Simpson's pairs after
// it being exact. A quadratic running to the last point is integrated exactly.
TEST(SimpsonWeightsOfAtompawProjectors, IntegrateQuadraticsByPairsCountedFromTheEndAndATrapezoidAtTheStart) {
  const double a = 3.3742401991086247e-03;
  const double d = 2.0145826871905321e-02;
  struct Case {
    Eigen::Index n;
    Eigen::Index vanishesAt;  // e, or -1 for a quadratic that runs to the last point
    double missed;            // what the rule misses of the integral
  };
  for (const Case c : {Case{12, 8, 0.0}, Case{12, 7, 1.0 / 6.0}, Case{9, 8, 0.0}, Case{8, 7, 1.0 / 6.0},
                       Case{9, -1, 0.0}, Case{4, 3, 1.0 / 6.0}}) {
    Eigen::ArrayXd values = Eigen::ArrayXd::Zero(c.n);
    const auto e = static_cast<double>(c.vanishesAt);
    for (Eigen::Index i = 0; i < c.n; ++i) {
      const auto x = static_cast<double>(i);
      const double p = c.vanishesAt < 0 ? (x + 1.0) * (x + 1.0) : (i <= c.vanishesAt ? (e - x) * (x + 2.0) : 0.0);
      values(i) = p / (a * d * std::exp(d * x));
    }
    const auto last = static_cast<double>(c.vanishesAt < 0 ? c.n - 1 : c.vanishesAt);
    const double exact = c.vanishesAt < 0 ? ((last + 1.0) * (last + 1.0) * (last + 1.0) - 1.0) / 3.0
                                          : last * last * last / 6.0 + last * last;
    const Eigen::ArrayXd w = simpsonWeightsOfAtompawProjectors(a, d, 0, values);
    ASSERT_EQ(w.size(), c.n);
    EXPECT_NEAR((w * values).sum(), exact - c.missed, 1e-12 * exact) << c.n << " points, vanishing at " << c.vanishesAt;
  }
  EXPECT_EQ(simpsonWeightsOfAtompawProjectors(a, d, 0, Eigen::ArrayXd::Ones(2)).size(), 0);
}

TEST(SimpsonRuleLogarithmicGrid, GridsThatAreNotLogarithmicFallBackToTheTrapezoidRule) {
  // A linear grid makes A infinite; fewer than three points leave no h.
  const Eigen::ArrayXd linear = Eigen::ArrayXd::LinSpaced(21, 0.0, 2.0);
  const double result = integrateSimpsonRuleLogarithmicGrid(linear, 3.0 * linear);
  EXPECT_TRUE(std::isfinite(result));
  EXPECT_NEAR(result, 6.0, 1e-13);
  Eigen::ArrayXd two(2);
  two << 0.0, 0.5;
  EXPECT_NEAR(integrateSimpsonRuleLogarithmicGrid(two, Eigen::ArrayXd::Constant(2, 4.0)), 2.0, 1e-15);
  EXPECT_EQ(integrateSimpsonRuleLogarithmicGrid(Eigen::ArrayXd(), Eigen::ArrayXd()), 0.0);
  EXPECT_NEAR(integrateSimpsonRuleOfABINITProjectors(linear, 3.0 * linear), 6.0, 1e-13);
  EXPECT_NEAR(integrateSimpsonRuleOfABINITProjectors(two, Eigen::ArrayXd::Constant(2, 4.0)), 2.0, 1e-15);
  EXPECT_EQ(integrateSimpsonRuleOfABINITProjectors(Eigen::ArrayXd(), Eigen::ArrayXd()), 0.0);
}

TEST(QERule, EmptyValuesGiveZeroWhateverTheWeights) {
  EXPECT_EQ(integrateQERule(Eigen::ArrayXd::Constant(4, 1.0), Eigen::ArrayXd()), 0.0);
}

TEST(QERule, IntegratesRadialFunctionsOnTheQuantumEspressoMesh) {
  const QEMesh mesh = qeNickelMesh();
  EXPECT_NEAR(integrateQERule(mesh.rab, r2Exp(mesh.r)), 2.0, 1e-10);
  const Eigen::ArrayXd peaked = mesh.r.pow(4) * (-6.0 * mesh.r).exp();
  EXPECT_NEAR(integrateQERule(mesh.rab, peaked), 24.0 / 7776.0, 1e-12);
}

// Simpson's rule integrates cubics in the grid index exactly: with values P(i) / (h r_i) the
// rule of VASP's grid r_i = r_0 exp(i h) sums to the integral of P from the first point of its
// pairs to the last point. An even count leaves the first interval out.
TEST(SimpsonRuleOfVASP, IntegratesCubicsInTheIndexExactlyPairsCountedFromTheLastPoint) {
  const auto cubic = [](double x) { return 2.0 + x - 0.5 * x * x + 0.125 * x * x * x; };
  const auto primitive = [](double x) { return 2.0 * x + 0.5 * x * x - x * x * x / 6.0 + x * x * x * x / 32.0; };
  const double r0 = 5.32054236513e-05;
  const double h = 3.0e-2;
  for (const Eigen::Index n : {Eigen::Index{3}, Eigen::Index{4}, Eigen::Index{11}, Eigen::Index{12}, Eigen::Index{353}}) {
    const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));
    const Eigen::ArrayXd grid = r0 * (h * index).exp();
    Eigen::ArrayXd values(n);
    for (Eigen::Index i = 0; i < n; ++i) values(i) = cubic(index(i)) / (h * grid(i));
    const double first = n % 2 == 0 ? 1.0 : 0.0;
    const double exact = primitive(static_cast<double>(n - 1)) - primitive(first);
    EXPECT_NEAR(integrateSimpsonRuleOfVASP(grid, values), exact, 1e-12 * std::abs(exact)) << n << " points";
  }
  EXPECT_EQ(integrateSimpsonRuleOfVASP(Eigen::ArrayXd::Constant(2, 1.0), Eigen::ArrayXd::Constant(2, 1.0)), 0.0);
}

// Quantum ESPRESSO's rule: weights dr/di times 1/3, 4/3, 2/3, ..., 1/3 from the first point; an
// even count leaves the last point out. Cubics in the index come out exactly.
TEST(SimpsonRuleOfQE, IntegratesCubicsInTheIndexExactlyFromTheFirstPoint) {
  const auto cubic = [](double x) { return 1.0 - x + 0.25 * x * x * x; };
  const auto primitive = [](double x) { return x - 0.5 * x * x + x * x * x * x / 16.0; };
  for (const Eigen::Index n : {Eigen::Index{3}, Eigen::Index{4}, Eigen::Index{9}, Eigen::Index{10}}) {
    const Eigen::ArrayXd dr = Eigen::ArrayXd::LinSpaced(n, 1.0, 2.0);
    Eigen::ArrayXd values(n);
    for (Eigen::Index i = 0; i < n; ++i) values(i) = cubic(static_cast<double>(i)) / dr(i);
    const double last = static_cast<double>(n % 2 == 0 ? n - 2 : n - 1);
    EXPECT_NEAR(integrateSimpsonRuleOfQE(dr, values), primitive(last), 1e-12 * std::abs(primitive(last)))
        << n << " points";
  }
  // On the nickel mesh the rule meets the closed forms far closer than the plain sum does.
  const QEMesh mesh = qeNickelMesh();
  EXPECT_NEAR(integrateSimpsonRuleOfQE(mesh.rab, r2Exp(mesh.r)), 2.0, 1e-12);
  const Eigen::ArrayXd peaked = mesh.r.pow(4) * (-6.0 * mesh.r).exp();
  EXPECT_NEAR(integrateSimpsonRuleOfQE(mesh.rab, peaked), 24.0 / 7776.0, 1e-14);
  EXPECT_EQ(integrateSimpsonRuleOfQE(mesh.rab, Eigen::ArrayXd()), 0.0);
}

// Stand-ins with the interface the quadrature relies on: the spline of the
// partial-wave difference and the radial part of a Slater-type function.
struct FakeProjector {
  boost::shared_ptr<Eigen::ArrayXd> _partialwaveGrid;
  double exponent;
  // r times (phi - phi~)(r) = r * r exp(-exponent r)
  double partialwaveDifferenceTimesRValueAt(double r) const { return r * r * std::exp(-exponent * r); }
};
struct FakeSlaterFunction {
  int n;
  double zeta;
  // normalised 1/sqrt((2n)!) (2 zeta)^(n + 1/2) r^(n-1) exp(-zeta r)
  double radialValueAt(double r) const {
    return std::pow(2.0 * zeta, n + 0.5) / std::sqrt(std::tgamma(2.0 * n + 1.0)) * std::pow(r, n - 1) *
           std::exp(-zeta * r);
  }
};

// The overlap integrand is r^(n+2) exp(-(exponent + zeta) r) times the norm.
double exactOverlap(const FakeProjector& p, const FakeSlaterFunction& s, double from, double to) {
  const double k = p.exponent + s.zeta;
  const double norm = std::pow(2.0 * s.zeta, s.n + 0.5) / std::sqrt(std::tgamma(2.0 * s.n + 1.0));
  const double power = s.n + 2.0;
  return norm * std::tgamma(power + 1.0) / std::pow(k, power + 1.0) *
         (boost::math::gamma_p(power + 1.0, k * to) - boost::math::gamma_p(power + 1.0, k * from));
}

TEST(IntegrateQAGS, RadialOverlapOverTheVaspGridMatchesTheClosedForm) {
  const auto grid = boost::make_shared<Eigen::ArrayXd>(vaspPotcarGrid());
  ASSERT_GT(grid->size(), 100);
  const double from = (*grid)(0);
  const double to = (*grid)(grid->size() - 1);
  for (double exponent : {0.8, 3.0}) {
    const auto projector = boost::make_shared<FakeProjector>(FakeProjector{grid, exponent});
    for (FakeSlaterFunction sto : {FakeSlaterFunction{1, 1.2}, FakeSlaterFunction{2, 0.6}, FakeSlaterFunction{4, 5.0}}) {
      const double exact = exactOverlap(*projector, sto, from, to);
      EXPECT_NEAR(integrateQAGS(projector, &sto), exact, std::max(1e-8, 1e-8 * std::fabs(exact)))
          << "exponent " << exponent << " n " << sto.n << " zeta " << sto.zeta;
    }
  }
}

TEST(IntegrateQAGS, IntegrandIsTheProjectorValueTimesTheRadialPartTimesR) {
  FakeProjector projector{nullptr, 1.5};
  FakeSlaterFunction sto{3, 2.0};
  const double r = 0.7;
  EXPECT_DOUBLE_EQ(integrand(r, &projector, &sto),
                   projector.partialwaveDifferenceTimesRValueAt(r) * sto.radialValueAt(r) * r);
  boostIntegrand<FakeProjector, FakeSlaterFunction> f{&projector, &sto};
  EXPECT_EQ(f(r), integrand(r, &projector, &sto));
}

TEST(IntegrateQAGS, ProjectorWithoutGridPointsHasNoOverlap) {
  FakeSlaterFunction sto{1, 1.0};
  const auto noGrid = boost::make_shared<FakeProjector>(FakeProjector{nullptr, 1.0});
  EXPECT_EQ(integrateQAGS(noGrid, &sto), 0.0);
  const auto emptyGrid = boost::make_shared<FakeProjector>(FakeProjector{boost::make_shared<Eigen::ArrayXd>(), 1.0});
  EXPECT_EQ(integrateQAGS(emptyGrid, &sto), 0.0);
}

TEST(IntegrateQAGS, ThreadsComputingAtOnceGetTheSerialResultBitForBit) {
  const auto grid = boost::make_shared<Eigen::ArrayXd>(abinitCarbonGrid());
  const auto projector = boost::make_shared<const FakeProjector>(FakeProjector{grid, 1.1});
  std::vector<FakeSlaterFunction> functions;
  for (int n = 1; n <= 4; ++n)
    for (double zeta : {0.5, 1.0, 2.0, 4.0, 8.0}) functions.push_back({n, zeta});
  std::vector<double> serial(functions.size());
  for (std::size_t i = 0; i < functions.size(); ++i) serial[i] = integrateQAGS(projector, &functions[i]);
  std::vector<double> parallel(functions.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(4)
  for (int i = 0; i < static_cast<int>(functions.size()); ++i)
    parallel[i] = integrateQAGS(projector, &functions[i]);
  EXPECT_EQ(parallel, serial);
}

}  // namespace
