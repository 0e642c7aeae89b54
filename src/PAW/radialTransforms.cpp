#include "PAW/radialTransforms.h"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "utils/errors.h"

namespace {

//! the problem of abscissae that no interpolating spline can pass through, empty when none
std::string abscissaeProblem(const Eigen::Ref<const Eigen::ArrayXd>& abscissae) {
  const Eigen::Index n = abscissae.size();
  if (n < minimumSplinePoints) {
    return "only " + std::to_string(n) + " points, at least " + std::to_string(minimumSplinePoints) + " needed";
  }
  if (!((abscissae.tail(n - 1) - abscissae.head(n - 1)) > 0.0).all()) return "abscissae that do not increase";
  return std::string();
}

[[noreturn]] void refuseSpline(const std::string& problem) {
  printErrorLine("cubic spline of a radial function: " + problem);
  throw std::invalid_argument("cubic spline of a radial function: " + problem);
}

//! whether a and b hold the same doubles, bit for bit
bool sameBits(const Eigen::Ref<const Eigen::ArrayXd>& a, const Eigen::Ref<const Eigen::ArrayXd>& b) {
  return a.size() == b.size() &&
         (a.size() == 0 || std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0);
}

}  // namespace

InterpolatingCubicSplineFit::InterpolatingCubicSplineFit(const Eigen::Ref<const Eigen::ArrayXd>& abscissae)
    : _abscissae(abscissae) {
  const std::string problem = abscissaeProblem(abscissae);
  if (!problem.empty()) refuseSpline(problem);
  const Eigen::Index n = abscissae.size();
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
  _solver.compute(collocation);
  if (_solver.info() != Eigen::Success) refuseSpline("the interpolation system is singular");

  // The knots are made over the abscissae mapped onto [0, 1]; a B-spline does not change
  // when its knots and its argument undergo the same affine map, so mapping the knots
  // back gives the same spline as a function of the abscissae themselves.
  _knots = (unitKnots.array() * range + first).matrix();
  _knots.tail(degree + 1).setConstant(abscissae(n - 1));
}

Spline1DPtr InterpolatingCubicSplineFit::through(const Eigen::Ref<const Eigen::ArrayXd>& values) const {
  if (values.size() != _abscissae.size()) {
    refuseSpline(std::to_string(_abscissae.size()) + " abscissae but " + std::to_string(values.size()) + " values");
  }
  const Eigen::VectorXd controls = _solver.solve(values.matrix());
  return boost::make_shared<Spline1D>(_knots, controls.transpose());
}

bool InterpolatingCubicSplineFit::isOn(const Eigen::Ref<const Eigen::ArrayXd>& abscissae) const {
  return sameBits(abscissae, _abscissae);
}

Spline1DPtr fitInterpolatingCubicSpline(const Eigen::Ref<const Eigen::ArrayXd>& abscissae,
                                        const Eigen::Ref<const Eigen::ArrayXd>& values) {
  if (values.size() != abscissae.size()) {
    refuseSpline(std::to_string(abscissae.size()) + " abscissae but " + std::to_string(values.size()) + " values");
  }
  // A data set's partial waves, pseudo partial waves and differences all lie on one grid:
  // its system is factorised once for all of them. Only systems that could be factorised are
  // kept, so abscissae that cannot carry a spline meet their refusal at every call.
  constexpr std::size_t keptFits = 8;
  static std::mutex keptFitsMutex;
  static std::vector<std::shared_ptr<const InterpolatingCubicSplineFit>> kept;
  std::shared_ptr<const InterpolatingCubicSplineFit> fit;
  {
    const std::lock_guard<std::mutex> lock(keptFitsMutex);
    const auto found = std::find_if(kept.begin(), kept.end(), [&abscissae](const auto& candidate) {
      return candidate->isOn(abscissae);
    });
    if (found != kept.end()) fit = *found;
  }
  if (!fit) {
    fit = std::make_shared<const InterpolatingCubicSplineFit>(abscissae);
    const std::lock_guard<std::mutex> lock(keptFitsMutex);
    if (kept.size() == keptFits) kept.erase(kept.begin());
    kept.push_back(fit);
  }
  return fit->through(values);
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
                                      const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid, const double* bessel) {
  try {
    Eigen::ArrayXd integrand(points);
    // Projectors are tabulated far beyond the sphere they vanish outside; a zero of g needs no
    // Bessel function. Its product keeps the sign of g times +0, which the sums cannot tell
    // from that of g times the Bessel value unless every term of the integral is a zero.
    if (bessel != nullptr) {
      for (Eigen::Index k = 0; k < points; ++k) integrand(k) = g(k) == 0.0 ? g(k) * 0.0 : g(k) * bessel[k];
    } else {
      for (Eigen::Index k = 0; k < points; ++k) {
        integrand(k) = g(k) == 0.0 ? g(k) * 0.0 : g(k) * sphericalBesselJ(order, q * radii(k));
      }
    }
    integral = rule(ruleGrid, integrand);
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

//! the wave numbers as the transforms hand them to the Bessel function
Eigen::ArrayXd scaledWaveNumbers(const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale) {
  Eigen::ArrayXd arguments(waveNumbers.size());
  for (Eigen::Index j = 0; j < waveNumbers.size(); ++j) arguments(j) = argumentScale * waveNumbers(j);
  return arguments;
}

//! one column's values into column; the failure, if any, is returned rather than thrown
std::exception_ptr besselColumnInto(double* column, const Eigen::Ref<const Eigen::ArrayXd>& radii, unsigned order,
                                    double q) {
  try {
    for (Eigen::Index k = 0; k < radii.size(); ++k) column[k] = sphericalBesselJ(order, q * radii(k));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

namespace {

//! the values, or none where they cannot be evaluated (kept out of the task that makes them)
std::shared_ptr<const SphericalBesselValues> besselValuesOrNone(const Eigen::Ref<const Eigen::ArrayXd>& radii, int l,
                                                                const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers,
                                                                double argumentScale) {
  try {
    return std::make_shared<const SphericalBesselValues>(radii, l, waveNumbers, argumentScale);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

SphericalBesselValues::SphericalBesselValues(const Eigen::Ref<const Eigen::ArrayXd>& radii, int l,
                                             const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale)
    : _l(l), _radii(radii), _arguments(scaledWaveNumbers(waveNumbers, argumentScale)) {
  if (l < 0) throw std::domain_error("spherical Bessel function of negative order " + std::to_string(l));
  const unsigned order = static_cast<unsigned>(l);
  const Eigen::Index count = _arguments.size();
  _values.resize(_radii.size(), count);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
#pragma omp taskloop grainsize(4) shared(failures)
  for (Eigen::Index j = 0; j < count; ++j) {
    failures[static_cast<std::size_t>(j)] = besselColumnInto(_values.col(j).data(), _radii, order, _arguments(j));
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

bool SphericalBesselValues::covers(const Eigen::Ref<const Eigen::ArrayXd>& radii, int l,
                                   const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale) const {
  return l == _l && radii.size() <= _radii.size() && sameBits(radii, _radii.head(radii.size())) &&
         sameBits(scaledWaveNumbers(waveNumbers, argumentScale), _arguments);
}

Eigen::Index radialBesselPointsNeeded(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                      const Eigen::Ref<const Eigen::ArrayXd>& g) {
  Eigen::Index needed = std::min(radii.size(), g.size());
  while (needed > 0 && g(needed - 1) == 0.0) --needed;
  return needed;
}

std::vector<std::shared_ptr<const SphericalBesselValues>> sharedSphericalBesselValues(
    const std::vector<const RadialBesselTransformInputs*>& transforms) {
  struct Group {
    const RadialBesselTransformInputs* longest;  // the member that needs the most radii
    Eigen::Index needed;
    Eigen::ArrayXd arguments;
    std::vector<std::size_t> members;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < transforms.size(); ++i) {
    const RadialBesselTransformInputs& transform = *transforms[i];
    const Eigen::Index needed = radialBesselPointsNeeded(transform.radii, transform.g);
    Eigen::ArrayXd arguments = scaledWaveNumbers(transform.waveNumbers, transform.argumentScale);
    if (needed == 0 || transform.l < 0 || !(arguments >= 0.0).all()) continue;
    // Members agree on the radii each of them needs; the table runs over the longest need.
    auto joins = [&](const Group& group) {
      const Eigen::Index common = std::min(needed, group.needed);
      return group.longest->l == transform.l && sameBits(group.arguments, arguments) &&
             sameBits(group.longest->radii.head(common), transform.radii.head(common));
    };
    const auto group = std::find_if(groups.begin(), groups.end(), joins);
    if (group == groups.end()) {
      groups.push_back(Group{&transform, needed, std::move(arguments), {i}});
      continue;
    }
    group->members.push_back(i);
    if (needed > group->needed) {
      group->longest = &transform;
      group->needed = needed;
    }
  }
  std::vector<std::shared_ptr<const SphericalBesselValues>> shared(transforms.size());
  std::vector<std::shared_ptr<const SphericalBesselValues>> made(groups.size());
  // The tables are tasks of their own, whose wave numbers are tasks again, so that a few
  // tables share every thread. Values that cannot be evaluated are left to the transforms,
  // which meet the same failure in their own place.
#pragma omp parallel
#pragma omp single
  for (std::size_t n = 0; n < groups.size(); ++n) {
    if (groups[n].members.size() < 2) continue;
#pragma omp task firstprivate(n) shared(groups, made)
    made[n] = besselValuesOrNone(groups[n].longest->radii.head(groups[n].needed), groups[n].longest->l,
                                 groups[n].longest->waveNumbers, groups[n].longest->argumentScale);
  }
  for (std::size_t n = 0; n < groups.size(); ++n) {
    for (const std::size_t i : groups[n].members) shared[i] = made[n];
  }
  return shared;
}

Eigen::ArrayXd radialBesselIntegrals(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                     const Eigen::Ref<const Eigen::ArrayXd>& g, int l,
                                     const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale,
                                     radialIntegrationRule rule, const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid,
                                     const SphericalBesselValues* shared) {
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
  if (shared != nullptr &&
      !shared->covers(radii.head(radialBesselPointsNeeded(radii.head(points), g.head(points))), l, waveNumbers,
                      argumentScale)) {
    shared = nullptr;
  }
  Eigen::ArrayXd integrals(count);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
#pragma omp taskloop grainsize(4) shared(integrals, failures)
  for (Eigen::Index j = 0; j < count; ++j) {
    failures[static_cast<std::size_t>(j)] =
        besselIntegralInto(integrals(j), radii, g, order, argumentScale * waveNumbers(j), points, rule, ruleGrid,
                           shared != nullptr ? shared->column(j) : nullptr);
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return integrals;
}
