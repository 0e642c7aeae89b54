// Cost of fitting the interpolating cubic spline through one radial function of a
// PAW data set, and of the Fourier-Bessel transform it is fitted to: every projector
// and partial-wave difference of a crystal takes one of each.
//
// The smeared ABINIT silicon metal (tervane in si_metal_tphysel, the re-smeared occupation
// table included) on a machine at load 13-14, pinned to one or two free cores, processor time
// (task-clock, user and system) as the median of 10-15 runs alternated with the others:
//   one thread:  earlier release 180 ms, before 346 ms, after 289 ms
//   two threads: earlier release 171 ms, before 345 ms, after 303 ms
// (hyperfine, 30 runs, user time: one thread 110 / 238 / 204 ms, two threads 132 / 312 /
// 267 ms; wall time on one thread 144 / 266 / 240 ms.) The cuts, each keeping every output
// byte for byte: no Bessel value where a projector is zero; the Bessel values of one l, grid
// and set of wave numbers evaluated once for all projectors (TwoProjectorsOfOneAngularMomentum:
// 3.6 -> 2.1 ms for s, 21.8 -> 11.8 ms for p); the spline system of a grid factorised once
// (6.2 ms a fit of 2001 points, 44 us on a factorised grid; a silicon data set fits eight);
// the Lagrange values of the augmentation weights shared by the differences of a data set;
// each pseudo partial wave evaluated once per grid in the duality check; data sets read at once.
// What is left on one thread: the table about 53 % (its exps included), the Bessel functions
// about 10 % (half of it the projectors', half the tables of the partial-wave differences, whose
// wave numbers differ from one difference to the next), page faults and the kernel about 9 %, loading the program about
// 2.5 %, reading the data set about 3 %. p projectors cost six times s ones: the library's j_1
// takes the general path (a series with Gamma below x = 1, Bessel's J_{3/2} above) where j_0
// is sin x / x; closed forms of j_1 and j_2 might cost about what j_0 does (an estimate, not
// measured) but do not give the same last bits, so they are not used.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "PAW/radialTransforms.h"

namespace {

void BM_InterpolatingCubicSplineOnALogGrid(benchmark::State& state) {
  const Eigen::Index n = state.range(0);
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));
  const Eigen::ArrayXd radii = 1e-4 * ((15.0 / static_cast<double>(n) * index).exp() - 1.0);
  const Eigen::ArrayXd values = (3.0 * radii).sin() * (-0.8 * radii).exp() * radii.square();
  for (auto _ : state) benchmark::DoNotOptimize(InterpolatingCubicSplineFit(radii).through(values));
}
BENCHMARK(BM_InterpolatingCubicSplineOnALogGrid)->Arg(400)->Arg(1205)->Arg(2001)->Unit(benchmark::kMicrosecond);

// The same on a grid whose system is factorised already, as a data set's second and later
// functions on one grid find it (a silicon data set fits eight on its grid of 2001 points).
void BM_InterpolatingCubicSplineOnAFactorisedGrid(benchmark::State& state) {
  const Eigen::Index n = state.range(0);
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));
  const Eigen::ArrayXd radii = 1e-4 * ((15.0 / static_cast<double>(n) * index).exp() - 1.0);
  const Eigen::ArrayXd values = (3.0 * radii).sin() * (-0.8 * radii).exp() * radii.square();
  benchmark::DoNotOptimize(fitInterpolatingCubicSpline(radii, values));
  for (auto _ : state) benchmark::DoNotOptimize(fitInterpolatingCubicSpline(radii, values));
}
BENCHMARK(BM_InterpolatingCubicSplineOnAFactorisedGrid)->Arg(400)->Arg(1205)->Arg(2001)->Unit(benchmark::kMicrosecond);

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

// Two projectors of one l on one grid of 2001 points (to 42 bohr, vanishing beyond 1.9 and
// 1.7 bohr), as a silicon data set has for s and for p, transformed at 100 wave numbers: with
// their Bessel values evaluated once for both (argument 1) or each evaluating its own (0).
void BM_TwoProjectorsOfOneAngularMomentum(benchmark::State& state) {
  const bool share = state.range(0) != 0;
  const int l = static_cast<int>(state.range(1));
  const Eigen::Index n = 2001;
  const Eigen::ArrayXd index = Eigen::ArrayXd::LinSpaced(n, 0.0, static_cast<double>(n - 1));
  const Eigen::ArrayXd r = 4.33e-4 * ((6.063e-3 * index).exp() - 1.0);
  std::vector<RadialBesselTransformInputs> projectors(2);
  for (std::size_t p = 0; p < 2; ++p) {
    const double cutOff = p == 0 ? 1.9 : 1.7;
    projectors[p].radii = r;
    projectors[p].g = (r * (cutOff - r)).max(0.0) * r.pow(l + 2);
    projectors[p].l = l;
    projectors[p].waveNumbers = equidistantWaveNumbers(100, 8.45);
  }
  for (auto _ : state) {
    const std::vector<std::shared_ptr<const SphericalBesselValues>> shared =
        share ? sharedSphericalBesselValues({&projectors[0], &projectors[1]})
              : std::vector<std::shared_ptr<const SphericalBesselValues>>(2);
    for (std::size_t p = 0; p < 2; ++p) {
      benchmark::DoNotOptimize(radialBesselIntegrals(projectors[p].radii, projectors[p].g, l,
                                                     projectors[p].waveNumbers, 1.0,
                                                     integrateSimpsonRuleOfABINITProjectors, r, shared[p].get()));
    }
  }
}
BENCHMARK(BM_TwoProjectorsOfOneAngularMomentum)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
