// Cost of one contribution to an energy curve: the innermost work of every
// density-of-states and bonding analysis, repeated per tetrahedron (or
// k-point), band and orbital pair.

#include <benchmark/benchmark.h>

#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"

namespace {

// The default window of a calculation without one: -20 to 20 eV, here on 2000 points.
constexpr double windowMin = -20.0;
constexpr double windowMax = 20.0;
constexpr Eigen::Index gridPoints = 2000;

// A band spanning 2.4 eV of a tetrahedron in the middle of the window: about
// 120 rows in the three polynomial regions, the upper half of the grid in the
// constant one.
void tetrahedronContribution(benchmark::State& state, tetrahedronIntegrator integrator) {
  curve result = curve::Zero(gridPoints, 2);
  const double energies[4] = {-3.1, -2.4, -1.9, -0.7};
  for (auto _ : state) {
    integrator(0.25e-3, energies, windowMin, windowMax, &result);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * gridPoints);
}

void BM_TetrahedronIntegrationOn2000PointGrid(benchmark::State& state) {
  tetrahedronContribution(state, &tetrahedronIntegration);
}
BENCHMARK(BM_TetrahedronIntegrationOn2000PointGrid);

void BM_TetrahedronIntegrationIncludingDirectOn2000PointGrid(benchmark::State& state) {
  tetrahedronContribution(state, &tetrahedronIntegrationIncludingDirect);
}
BENCHMARK(BM_TetrahedronIntegrationIncludingDirectOn2000PointGrid);

// One band state at the default width, sigma = 0.2 eV.
void BM_GaussianSmearingIntegrationOn2000PointGrid(benchmark::State& state) {
  curve result = curve::Zero(gridPoints, 2);
  for (auto _ : state) {
    gaussianSmearingIntegration(0.5e-2, -2.13, windowMin, windowMax, 5.0, &result);
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * gridPoints);
}
BENCHMARK(BM_GaussianSmearingIntegrationOn2000PointGrid);

}  // namespace
