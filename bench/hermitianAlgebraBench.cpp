// The dense steps of a large cell's k-point after the projection, at the order of the
// 128-atom silicon cell at Gamma (512 basis functions and 512 bands): the coefficients
// S(k)^-1 T from Cholesky factors (real at Gamma, complex elsewhere) against an LU
// decomposition, and the band overlaps' eigenvalues alone (all that rank-deficient bands
// need) against the whole eigen-decomposition, at one thread and at all.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <Eigen/QR>
#include <omp.h>

#include <complex>
#include <random>

#include "math/blockedDenseAlgebra.h"
#include "support/randomMatrices.h"

namespace {

constexpr Eigen::Index order = 512;

//! an overlap-like Hermitian positive definite matrix, eigenvalues from 0.05 to 3
Eigen::MatrixXcd overlapLike(bool real) {
  const Eigen::HouseholderQR<Eigen::MatrixXcd> qr(randomComplex(order, order, 5));
  Eigen::MatrixXcd q = qr.householderQ() * Eigen::MatrixXcd::Identity(order, order);
  if (real) {
    const Eigen::HouseholderQR<Eigen::MatrixXd> realQr(randomComplex(order, order, 6).real());
    q = (realQr.householderQ() * Eigen::MatrixXd::Identity(order, order)).cast<std::complex<double>>();
  }
  const Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(order, 0.05, 3.0);
  return q * values.asDiagonal() * q.adjoint();
}

//! threads from the benchmark's argument: 0 for all
void setThreads(const benchmark::State& state) {
  omp_set_num_threads(state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1)));
}

void BM_CoefficientsByCholeskyFactors(benchmark::State& state) {
  setThreads(state);
  const Eigen::MatrixXcd s = overlapLike(state.range(0) != 0);
  const Eigen::MatrixXcd transfer = randomComplex(order, order, 7);
  for (auto _ : state) {
    const Eigen::MatrixXcd coefficients = PositiveDefiniteSolver(s).solve(transfer);
    benchmark::DoNotOptimize(coefficients.data());
  }
  omp_set_num_threads(omp_get_num_procs());
}
// (real S at Gamma, threads)
BENCHMARK(BM_CoefficientsByCholeskyFactors)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CoefficientsByLUDecomposition(benchmark::State& state) {
  setThreads(state);
  const Eigen::MatrixXcd s = overlapLike(state.range(0) != 0);
  const Eigen::MatrixXcd transfer = randomComplex(order, order, 7);
  for (auto _ : state) {
    const Eigen::PartialPivLU<Eigen::MatrixXcd> decomposition(s);
    const Eigen::MatrixXcd coefficients = blockedSolve(decomposition, transfer);
    benchmark::DoNotOptimize(coefficients.data());
  }
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_CoefficientsByLUDecomposition)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BandOverlapEigenvaluesAlone(benchmark::State& state) {
  setThreads(state);
  const Eigen::MatrixXcd overlaps = overlapLike(false);
  for (auto _ : state) {
    const HermitianEigenDecomposition values = hermitianEigenvalues(overlaps);
    benchmark::DoNotOptimize(values.values.data());
  }
  omp_set_num_threads(omp_get_num_procs());
}
BENCHMARK(BM_BandOverlapEigenvaluesAlone)->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BandOverlapWholeDecomposition(benchmark::State& state) {
  setThreads(state);
  const Eigen::MatrixXcd overlaps = overlapLike(state.range(0) != 0);
  for (auto _ : state) {
    const HermitianEigenDecomposition whole = hermitianEigenDecomposition(overlaps);
    benchmark::DoNotOptimize(whole.vectors.data());
  }
  omp_set_num_threads(omp_get_num_procs());
}
// (real matrix, threads)
BENCHMARK(BM_BandOverlapWholeDecomposition)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
