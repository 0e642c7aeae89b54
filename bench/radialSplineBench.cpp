// Cost of fitting the interpolating cubic spline through one radial function of a
// PAW data set: every projector and partial-wave difference of a crystal takes one.

#include <benchmark/benchmark.h>

#include "PAW/radialTransforms.h"

namespace {

void BM_InterpolatingCubicSplineOnALogGrid(benchmark::State& state) {
  const Eigen::Index n = state.range(0);
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));
  const Eigen::ArrayXd radii = 1e-4 * ((15.0 / static_cast<double>(n) * index).exp() - 1.0);
  const Eigen::ArrayXd values = (3.0 * radii).sin() * (-0.8 * radii).exp() * radii.square();
  for (auto _ : state) benchmark::DoNotOptimize(fitInterpolatingCubicSpline(radii, values));
}
BENCHMARK(BM_InterpolatingCubicSplineOnALogGrid)->Arg(400)->Arg(1205)->Unit(benchmark::kMicrosecond);

}  // namespace
