// Cost of the real-space Hamiltonians: the time-reversal-symmetric Fourier sum of
// the Hamilton matrices of 256 k-points (half of an 8 x 8 x 8 grid) of 64 basis
// functions back to the cube of translations of one and of two layers. The
// arguments are the number of layers and the number of threads.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <Eigen/Core>

#include <complex>
#include <random>
#include <vector>

#include "LCAO/realSpaceFourierSum.h"

namespace {

void BM_RealSpaceHamiltonians64Functions256Kpoints(benchmark::State& state) {
  const Eigen::Index n = 64;
  std::vector<Eigen::Vector3d> kpoints;
  std::vector<double> weights;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 4; ++k) {
        kpoints.emplace_back(i / 8.0, j / 8.0, k / 8.0);
        weights.push_back(1.0 / 256.0);
      }
  std::mt19937 generator(1);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::vector<Eigen::MatrixXcd> matrices(kpoints.size(), Eigen::MatrixXcd(n, n));
  for (Eigen::MatrixXcd& m : matrices)
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = 0; i < n; ++i) m(i, j) = std::complex<double>(entry(generator), entry(generator));
  std::vector<const Eigen::MatrixXcd*> pointers;
  for (const Eigen::MatrixXcd& m : matrices) pointers.push_back(&m);
  const std::vector<Eigen::Vector3d> translations = translationCube(static_cast<int>(state.range(0)));

  const int savedThreads = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    const std::vector<Eigen::MatrixXcd> sums = timeReversalSymmetricFourierSum(pointers, kpoints, weights, translations);
    benchmark::DoNotOptimize(sums.back().data());
  }
  omp_set_num_threads(savedThreads);
}
BENCHMARK(BM_RealSpaceHamiltonians64Functions256Kpoints)
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({2, 1})
    ->Args({2, 8})
    ->Unit(benchmark::kMillisecond);

}  // namespace
