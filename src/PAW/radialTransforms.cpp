#include "PAW/radialTransforms.h"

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
  // The fitting pins the end knots to 0 and 1, so abscissae outside [0, 1] would give a
  // knot vector that is not sorted. The fit is made over the abscissae mapped onto
  // [0, 1]; a B-spline does not change when its knots and its argument undergo the same
  // affine map, so mapping the knots back gives the same spline as a function of the
  // abscissae themselves.
  typedef Eigen::SplineFitting<Spline1D> Fitting;
  const double first = abscissae(0);
  const double range = abscissae(n - 1) - first;
  const Eigen::RowVectorXd points = values.matrix().transpose();
  const Eigen::RowVectorXd parameters = ((abscissae - first) / range).matrix().transpose();
  const Spline1D unitSpline = Fitting::Interpolate(points, 3, parameters);
  Spline1D::KnotVectorType knots = (unitSpline.knots().array() * range + first).matrix();
  knots.tail(4).setConstant(abscissae(n - 1));
  return boost::make_shared<Spline1D>(knots, unitSpline.ctrls());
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

Eigen::ArrayXd radialBesselIntegrals(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                     const Eigen::Ref<const Eigen::ArrayXd>& g, int l,
                                     const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale,
                                     radialIntegrationRule rule, const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid) {
  if (rule == nullptr) throw std::bad_function_call();
  const Eigen::Index points = std::min(radii.size(), g.size());
  const unsigned order = static_cast<unsigned>(l);
  Eigen::ArrayXd integrals(waveNumbers.size());
  Eigen::ArrayXd integrand(points);
  for (Eigen::Index j = 0; j < waveNumbers.size(); ++j) {
    const double q = argumentScale * waveNumbers(j);
    if (!(q >= 0.0)) {
      throw std::domain_error("radial Fourier-Bessel transform: wave number " + std::to_string(q) + " is negative");
    }
    for (Eigen::Index k = 0; k < points; ++k) integrand(k) = g(k) * boost::math::sph_bessel(order, q * radii(k));
    integrals(j) = rule(ruleGrid, integrand);
  }
  return integrals;
}
