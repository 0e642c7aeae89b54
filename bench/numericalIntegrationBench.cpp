// Cost of the radial integrals that the projection repeats for every pair of
// projector and basis function.

#include <benchmark/benchmark.h>

#include <cmath>

#include "math/gegenbauer.h"
#include "math/numericalIntegration.h"
#include "math/power.h"

namespace {

// A radial overlap integrand shaped like r (phi - phi~) times r R(r) r on [0, 2.5] Angstrom.
void BM_AdaptiveRadialOverlap(benchmark::State& state) {
  const adaptive<kronrod_gauss> driver(overlapQuadratureRelativeAccuracy, overlapQuadratureAbsoluteAccuracy,
                                       overlapQuadratureMaxIntervals);
  auto f = [](double r) { return r * r * std::exp(-1.7 * r) * (1.0 - r / 2.5) * optPosIntPow(r, 3) * std::exp(-2.2 * r); };
  for (auto _ : state) {
    double result = 0.0;
    double errorSum = 0.0;
    driver.integrate(f, 0.0, 2.5, result, errorSum);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_AdaptiveRadialOverlap);

void BM_SimpsonRuleOnA500PointLogGrid(benchmark::State& state) {
  const Eigen::Index n = 500;
  const Eigen::ArrayXd grid =
      3.3742401991086247e-03 * ((2.0145826871905321e-02 * Eigen::ArrayXd::LinSpaced(n, 0.0, n - 1.0)).exp() - 1.0);
  const Eigen::ArrayXd values = grid.square() * (-grid).exp();
  for (auto _ : state) benchmark::DoNotOptimize(integrateSimpsonRuleLogarithmicGrid(grid, values));
}
BENCHMARK(BM_SimpsonRuleOnA500PointLogGrid);

void BM_GegenbauerClosedFormDegree5(benchmark::State& state) {
  double z = 0.3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(gegenbauer_polynomial(5, 2.5, z));
    z += 1e-9;
  }
}
BENCHMARK(BM_GegenbauerClosedFormDegree5);

}  // namespace
