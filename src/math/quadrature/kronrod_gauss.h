#pragma once
// The 21-point Gauss-Kronrod kernel of the adaptive quadrature: one
// application integrates f over one interval with 21 evaluations and
// estimates its own error from the embedded 10-point Gauss rule.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "math/quadrature/error_estimator.h"

//! 21-point Gauss-Kronrod rule with its embedded 10-point Gauss rule
class kronrod_gauss {
 public:
  //! number of integrand evaluations per application
  static constexpr int numberOfPoints = 21;
  //! number of Kronrod abscissae on [0, 1], the centre included
  static constexpr int numberOfKronrodAbscissae = 11;
  //! number of Gauss abscissae on (0, 1]
  static constexpr int numberOfGaussAbscissae = 5;

  //! the rule with nodes and weights taken from Boost.Math's tables
  kronrod_gauss();

  //! integral of f over [a, b] by the Kronrod rule; the error record goes to estimate
  template <class Function>
  double operator()(Function& f, double a, double b, error_estimator& estimate) const;

  //! Kronrod abscissae x_0 > x_1 > ... > x_10 = 0 on [0, 1]; odd indices are the Gauss abscissae
  const std::array<double, numberOfKronrodAbscissae>& kronrodAbscissae() const { return _xk; }
  //! Kronrod weights wk_0 ... wk_10 belonging to the abscissae above
  const std::array<double, numberOfKronrodAbscissae>& kronrodWeights() const { return _wk; }
  //! Gauss weights wg_0 ... wg_4 of the abscissae x_1, x_3, ..., x_9
  const std::array<double, numberOfGaussAbscissae>& gaussWeights() const { return _wg; }

 private:
  //! Kronrod abscissae, outermost first
  std::array<double, numberOfKronrodAbscissae> _xk;
  //! Kronrod weights, same order
  std::array<double, numberOfKronrodAbscissae> _wk;
  //! Gauss weights, outermost Gauss node first
  std::array<double, numberOfGaussAbscissae> _wg;
};

namespace kronrodGaussConstants {
//! spacing of doubles at 1
constexpr double epsilon = std::numeric_limits<double>::epsilon();
//! round-off floor of an estimate relative to the integral of |f|: 50 epsilon
constexpr double roundoffFloor = 50.0 * epsilon;
//! below this integral of |f| (DBL_MIN / (50 epsilon)) the floor is not applied
constexpr double smallestFlooredResabs = std::numeric_limits<double>::min() / roundoffFloor;
//! scale in the error sharpening (200 |K - G| / resasc)^1.5
constexpr double errorSharpeningScale = 200.0;
constexpr double errorSharpeningPower = 1.5;
}  // namespace kronrodGaussConstants

template <class Function>
double kronrod_gauss::operator()(Function& f, double a, double b, error_estimator& estimate) const {
  using namespace kronrodGaussConstants;
  constexpr int centre = numberOfKronrodAbscissae - 1;
  const double p = (a + b) * 0.5;
  const double h = (b - a) * 0.5;
  const double fp = f(p);

  double resk = _wk[centre] * fp;
  double resg = 0.0;
  double resabs = _wk[centre] * std::fabs(fp);
  std::array<double, centre> fLeft;
  std::array<double, centre> fRight;
  // The Gauss nodes first, the outermost one leading, then the Kronrod-only nodes.
  for (int j = 1; j < centre; j += 2) {
    const double f1 = f(p - h * _xk[j]);
    const double f2 = f(p + h * _xk[j]);
    fLeft[j] = f1;
    fRight[j] = f2;
    resg += _wg[(j - 1) / 2] * (f1 + f2);
    resk += _wk[j] * (f1 + f2);
    resabs += _wk[j] * (std::fabs(f1) + std::fabs(f2));
  }
  for (int j = 0; j < centre; j += 2) {
    const double f1 = f(p - h * _xk[j]);
    const double f2 = f(p + h * _xk[j]);
    fLeft[j] = f1;
    fRight[j] = f2;
    resk += _wk[j] * (f1 + f2);
    resabs += _wk[j] * (std::fabs(f1) + std::fabs(f2));
  }

  const double mean = resk * 0.5;
  double resasc = _wk[centre] * std::fabs(fp - mean);
  for (int j = 0; j < centre; ++j)
    resasc += _wk[j] * (std::fabs(fLeft[j] - mean) + std::fabs(fRight[j] - mean));

  resabs *= std::fabs(h);
  resasc *= std::fabs(h);
  const double result = resk * h;
  double abserr = std::fabs((resk - resg) * h);
  if (abserr != 0.0 && resasc != 0.0)
    abserr = resasc * std::min(1.0, std::pow(errorSharpeningScale * abserr / resasc, errorSharpeningPower));
  if (resabs > smallestFlooredResabs) abserr = std::max(abserr, roundoffFloor * resabs);

  estimate.abserr = abserr;
  estimate.resabs = resabs;
  estimate.resasc = resasc;
  estimate.m_roundoff = roundoffFloor * resabs >= abserr;
  estimate.m_residual_roundoff = resasc != abserr;
  return result;
}
