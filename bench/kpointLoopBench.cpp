// The k-point loop of the projection as a whole, on the Quantum ESPRESSO GaAs fixture
// without symmetry (14 k-points, about 850 plane waves, 14 bands): the k-points run one
// per thread, so the time at all threads against one thread shows how the loop scales.
// Beside it, the dense complex products that dominate one k-point at the sizes of the
// 16-atom GaAs case (6760 plane waves, 144 basis functions and 288 projectors, 88 bands):
// the tables against the coefficients block by block as the projection does them, and the
// band overlaps of the orthonormality check, with their rates in GFLOP/s.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <omp.h>

#include <algorithm>
#include <memory>
#include <string>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "PW/PWKpoint.h"
#include "Projection/Projection.h"
#include "benchSupport.h"
#include "utils/tervaneCout.h"

namespace {

//! floating-point operations of one complex multiply-add
constexpr double flopsPerComplexMultiplyAdd = 8.0;

//! the PAW and LCAO crystals of a run up to the projection, first k-point loaded
struct RunUpToTheProjection {
  RunUpToTheProjection() {
    controlFileAsString.clear();
    setUpCrystalsUpToTheProjection(pawCrystal, lcaoCrystal);
    lcaoCrystal->checkBandAndBasisfunctionCounts();
    pawCrystal->getKpoints().front()->loadCoefficientsToMemory();
  }
  std::unique_ptr<PAWCrystal> pawCrystal;
  std::unique_ptr<LCAOCrystal> lcaoCrystal;
};

void BM_ProjectionOfEveryKpoint(benchmark::State& state) {
  LinkedCalculationFolder folder(std::string(TERVANE_SOURCE_DIR) + "/tests/data/qe/gaas_nosym");
  Eigen::setNbThreads(1);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(state.range(0) == 0 ? threads : static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    RunUpToTheProjection run;
    Projection projection(run.pawCrystal.get(), run.lcaoCrystal.get());
    state.ResumeTiming();
    projection.projectFromPAWtoLCAO();
    benchmark::DoNotOptimize(run.lcaoCrystal->getKpoints().back().get());
  }
  omp_set_num_threads(threads);
  state.SetLabel(state.range(0) == 0 ? "all threads" : "one thread");
}
BENCHMARK(BM_ProjectionOfEveryKpoint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

//! the sizes of the 16-atom GaAs case
constexpr Eigen::Index largePlanewaves = 6760;
constexpr Eigen::Index largeRows = 144 + 288;
constexpr Eigen::Index largeBands = 88;

void BM_TablesTimesCoefficientsBlockByBlock(benchmark::State& state) {
  Eigen::setNbThreads(1);
  const Eigen::MatrixXcd table = Eigen::MatrixXcd::Random(largeRows, largePlanewaves);
  const Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Random(largePlanewaves, largeBands);
  Eigen::MatrixXcd product(largeRows, largeBands);
  for (auto _ : state) {
    product.setZero();
    for (Eigen::Index first = 0; first < largePlanewaves; first += PWKpoint::planewaveBlockSize) {
      const Eigen::Index count = std::min(PWKpoint::planewaveBlockSize, largePlanewaves - first);
      product.noalias() += table.middleCols(first, count) * coefficients.middleRows(first, count);
    }
    benchmark::DoNotOptimize(product.data());
    benchmark::ClobberMemory();
  }
  state.counters["GFLOP/s"] = benchmark::Counter(
      flopsPerComplexMultiplyAdd * static_cast<double>(largeRows * largePlanewaves * largeBands) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TablesTimesCoefficientsBlockByBlock)->Unit(benchmark::kMillisecond);

void BM_BandOverlapsOfTheOrthonormalityCheck(benchmark::State& state) {
  Eigen::setNbThreads(1);
  const Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Random(largePlanewaves, largeBands);
  Eigen::MatrixXcd overlaps(largeBands, largeBands);
  for (auto _ : state) {
    overlaps.noalias() = coefficients.adjoint() * coefficients;
    benchmark::DoNotOptimize(overlaps.data());
    benchmark::ClobberMemory();
  }
  state.counters["GFLOP/s"] = benchmark::Counter(
      flopsPerComplexMultiplyAdd * static_cast<double>(largeBands * largePlanewaves * largeBands) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BandOverlapsOfTheOrthonormalityCheck)->Unit(benchmark::kMillisecond);

}  // namespace
