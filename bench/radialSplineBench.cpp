// Cost of fitting the interpolating cubic spline through one radial function of a
// PAW data set, and of the Fourier-Bessel transform it is fitted to: every projector
// and partial-wave difference of a crystal takes one of each.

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

// A projector of order l tabulated on 2001 points to 42 bohr but vanishing beyond 1.9 bohr,
// transformed at 100 wave numbers, as a smeared ABINIT silicon run does for each projector.
void BM_ProjectorFourierBesselTransform(benchmark::State& state) {
  const int l = static_cast<int>(state.range(0));
  const Eigen::Index n = 2001;
  const Eigen::ArrayXd r = Eigen::ArrayXd::LinSpaced(n, 0.0, 42.0);
  const Eigen::ArrayXd g = (r * (1.9 - r)).max(0.0) * r.pow(l + 2);
  const Eigen::ArrayXd q = Eigen::ArrayXd::LinSpaced(100, 0.0, 8.45);
  for (auto _ : state) {
    benchmark::DoNotOptimize(radialBesselIntegrals(r, g, l, q, 1.0, integrateTrapezoidalRule, r));
  }
}
BENCHMARK(BM_ProjectorFourierBesselTransform)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
