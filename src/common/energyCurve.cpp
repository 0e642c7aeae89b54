#include "common/energyCurve.h"

Eigen::ArrayXd energyGrid(double Emin, double Emax, Eigen::Index N) {
  // The library's spacing already counts the interior points from the end of
  // larger magnitude, which keeps the point nearest zero closest to its exact value.
  return Eigen::ArrayXd::LinSpaced(N, Emin, Emax);
}

void differentiateRunningIntegral(double Emin, double Emax, curve* result) {
  const int N = static_cast<int>(result->rows());
  if (N < 2) return;
  const double step = (Emax - Emin) / (N - 1);
  const double inverseStep = 1.0 / step;
  const Eigen::Index intervals = N - 1;
  result->col(0).tail(intervals) = (result->col(1).tail(intervals) - result->col(1).head(intervals)) * inverseStep;
}
