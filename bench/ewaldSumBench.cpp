// Cost of the Ewald sums at the end of a run: a 64-atom rock-salt supercell
// (2 x 2 x 2 conventional cubes), Mulliken and Loewdin charges, the default
// splitting parameter and accuracy. The argument is the number of threads.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Core>

#include "LCAO/ewaldSum.h"

namespace {

void BM_EwaldSumRockSalt64Atoms(benchmark::State& state) {
  const double a = 5.64;  // Angstrom, conventional cube
  const Eigen::Vector3d fcc[4] = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  const Eigen::Matrix3d lattice = 2.0 * a * Eigen::Matrix3d::Identity();
  Eigen::Matrix3Xd positions(3, 64);
  Eigen::MatrixXd charges(64, 2);
  Eigen::Index atom = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        for (int ion = 0; ion < 2; ++ion)
          for (const Eigen::Vector3d& site : fcc) {
            const Eigen::Vector3d shift = ion == 0 ? Eigen::Vector3d::Zero() : Eigen::Vector3d(0.5, 0, 0);
            positions.col(atom) = a * (site + shift + Eigen::Vector3d(i, j, k));
            const double sign = ion == 0 ? 1.0 : -1.0;
            charges.row(atom++) << 0.9 * sign, 0.7 * sign;
          }

  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const EwaldSums sums =
        calcEwaldSums(lattice, positions, charges, ewaldDefaultSplittingParameter, ewaldDefaultAccuracy);
    benchmark::DoNotOptimize(sums.madelungEnergies.data());
  }
  omp_set_num_threads(savedThreads);
}
BENCHMARK(BM_EwaldSumRockSalt64Atoms)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
