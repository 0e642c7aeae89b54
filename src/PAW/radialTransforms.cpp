#include "PAW/radialTransforms.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "utils/errors.h"

Spline1DPtr fitInterpolatingCubicSpline(const Eigen::Ref<const Eigen::ArrayXd>& abscissae,
                                        const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = abscissae.size();
  std::string problem;
  if (values.size() != n) {
    problem = std::to_string(n) + " abscissae but " + std::to_string(values.size()) + " values";
  } else if (n < minimumSplinePoints) {
    problem = "only " + std::to_string(n) + " points, at least " + std::to_string(minimumSplinePoints) + " needed";
  } else if (!((abscissae.tail(n - 1) - abscissae.head(n - 1)) > 0.0).all()) {
    problem = "abscissae that do not increase";
  }
  if (!problem.empty()) {
    printErrorLine("cubic spline of a radial function: " + problem);
    throw std::invalid_argument("cubic spline of a radial function: " + problem);
  }
  // The knots of the interpolation are the running means of three neighbouring
  // abscissae, with the end knots pinned to 0 and 1; abscissae outside [0, 1] would
  // then give a knot vector that is not sorted, so they are mapped onto [0, 1] first.
  constexpr Eigen::Index degree = 3;
  const double first = abscissae(0);
  const double range = abscissae(n - 1) - first;
  const Spline1D::KnotVectorType parameters = ((abscissae - first) / range).matrix().transpose();
  Spline1D::KnotVectorType unitKnots;
  Eigen::KnotAveraging(parameters, degree, unitKnots);

  // The collocation matrix of the B-splines at the abscissae has at most degree + 1
  // neighbouring entries per row around the diagonal: factorised in its own order it
  // keeps that band, O(n) where a dense factorisation costs O(n^3) (over a second for
  // the data sets of one crystal). The system is the one a dense fit solves, so the
  // spline is the same up to rounding.
  Eigen::SparseMatrix<double> collocation(n, n);
  collocation.reserve(Eigen::VectorXi::Constant(n, static_cast<int>(degree + 1)));
  collocation.insert(0, 0) = 1.0;
  collocation.insert(n - 1, n - 1) = 1.0;
  for (Eigen::Index i = 1; i < n - 1; ++i) {
    const Eigen::Index span = Spline1D::Span(parameters(i), degree, unitKnots);
    const auto basis = Spline1D::BasisFunctions(parameters(i), degree, unitKnots);
    for (Eigen::Index k = 0; k <= degree; ++k) {
      if (basis(k) != 0.0) collocation.insert(i, span - degree + k) = basis(k);
    }
  }
  collocation.makeCompressed();
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::NaturalOrdering<int>> solver;
  solver.compute(collocation);
  if (solver.info() != Eigen::Success) {
    printErrorLine("cubic spline of a radial function: the interpolation system is singular");
    throw std::invalid_argument("cubic spline of a radial function: the interpolation system is singular");
  }
  const Eigen::VectorXd controls = solver.solve(values.matrix());

  // The knots are made over the abscissae mapped onto [0, 1]; a B-spline does not change
  // when its knots and its argument undergo the same affine map, so mapping the knots
  // back gives the same spline as a function of the abscissae themselves.
  Spline1D::KnotVectorType knots = (unitKnots.array() * range + first).matrix();
  knots.tail(degree + 1).setConstant(abscissae(n - 1));
  return boost::make_shared<Spline1D>(knots, controls.transpose());
}

Eigen::ArrayXd equidistantWaveNumbers(Eigen::Index count, double last) {
  Eigen::ArrayXd points(count);
  for (Eigen::Index j = 0; j < count; ++j) points(j) = static_cast<double>(j) * last / static_cast<double>(count - 1);
  if (count > 0) points(count - 1) = last;
  return points;
}

double interpolateReciprocalTableVASP(const Eigen::Ref<const Eigen::ArrayXd>& table, double tableDensity, int l,
                                      double kappa) {
  if (!(kappa >= 0.0)) {
    throw std::domain_error("reciprocal projector table: wave number " + std::to_string(kappa) + " is negative");
  }
  // A density below 0 (a table whose wave numbers fall) would index before the table's start.
  if (!(tableDensity >= 0.0)) {
    throw std::domain_error("reciprocal projector table: point density " + std::to_string(tableDensity) +
                            " is negative");
  }
  const Eigen::Index n = table.size();
  const double x = kappa * tableDensity + 1.0;
  // Compared as a double first, so that a huge wave number never overflows the index.
  if (x >= static_cast<double>(n - 1)) return 0.0;
  const Eigen::Index i = static_cast<Eigen::Index>(x);
  const double t = x - static_cast<double>(i);
  const double v2 = table(i - 1);
  const double v3 = table(i);
  const double v4 = table(i + 1);
  double v1;
  if (i >= 2) {
    v1 = table(i - 2);
  } else {
    v1 = (l % 2 == 0) ? table(1) : -table(1);
  }
  const double t1 = (6.0 * v3 - 2.0 * v1 - 3.0 * v2 - v4) / 6.0;
  const double t2 = (v1 + v3 - 2.0 * v2) / 2.0;
  const double t3 = (v4 - v1 + 3.0 * (v2 - v3)) / 6.0;
  return v2 + t * (t1 + t * (t2 + t * t3));
}

namespace {

//! Boost.Math evaluates the Bessel functions of a double argument in long double unless
//! told otherwise: several times slower, for digits that the double tables then drop
typedef boost::math::policies::policy<boost::math::policies::promote_double<false>> doublePrecisionPolicy;

}  // namespace

double sphericalBesselJ(unsigned l, double x) { return boost::math::sph_bessel(l, x, doublePrecisionPolicy()); }

namespace {

//! one wave number's integral into integral; the failure, if any, is returned rather than
//! thrown, since an exception must not leave the task that computes it. (Kept out of the
//! task's body: a try block inside a taskloop is more than some compilers handle.)
std::exception_ptr besselIntegralInto(double& integral, const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                      const Eigen::Ref<const Eigen::ArrayXd>& g, unsigned order, double q,
                                      Eigen::Index points, const radialIntegrationRule& rule,
                                      const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid) {
  try {
    Eigen::ArrayXd integrand(points);
    // Projectors are tabulated far beyond the sphere they vanish outside; a zero of g needs no
    // Bessel function. Its product keeps the sign of g times +0, which the sums cannot tell
    // from that of g times the Bessel value unless every term of the integral is a zero.
    for (Eigen::Index k = 0; k < points; ++k) {
      integrand(k) = g(k) == 0.0 ? g(k) * 0.0 : g(k) * sphericalBesselJ(order, q * radii(k));
    }
    integral = rule(ruleGrid, integrand);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

Eigen::ArrayXd radialBesselIntegrals(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                     const Eigen::Ref<const Eigen::ArrayXd>& g, int l,
                                     const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale,
                                     radialIntegrationRule rule, const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid) {
  if (rule == nullptr) throw std::bad_function_call();
  const Eigen::Index points = std::min(radii.size(), g.size());
  const unsigned order = static_cast<unsigned>(l);
  const Eigen::Index count = waveNumbers.size();
  for (Eigen::Index j = 0; j < count; ++j) {
    const double q = argumentScale * waveNumbers(j);
    if (!(q >= 0.0)) {
      throw std::domain_error("radial Fourier-Bessel transform: wave number " + std::to_string(q) + " is negative");
    }
  }
  // Each wave number's integral is a task of its own, so that the transforms of a few
  // projectors set up side by side share all threads; outside a parallel region the
  // loop runs on the calling thread. Every integral is computed alone, in one order, on
  // any number of threads. A failure must not leave its task: the first by wave number
  // is raised afterwards, as a plain loop would raise it.
  Eigen::ArrayXd integrals(count);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
#pragma omp taskloop grainsize(4) shared(integrals, failures)
  for (Eigen::Index j = 0; j < count; ++j) {
    failures[static_cast<std::size_t>(j)] =
        besselIntegralInto(integrals(j), radii, g, order, argumentScale * waveNumbers(j), points, rule, ruleGrid);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return integrals;
}
