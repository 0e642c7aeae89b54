// The step users wait for: the transfer matrices of one k-point of the fcc silicon
// calculation, whose dominant work is the complex product of the basis functions'
// plane-wave values (N_G x M) with the band coefficients (N_G x B). The counter
// "productGFLOP/s" is the rate at which the whole step gets through that product's
// 8 M N_G B floating-point operations per spin; the second benchmark gives the machine's
// rate for a bare dense complex product of the same sizes (Eigen, one thread), so the two
// counters side by side show how close the step comes to a pure matrix product.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <deque>
#include <memory>

#include "benchSupport.h"
#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "Projection/Projection.h"
#include "utils/tervaneCout.h"

//! the projection's friend for tests and benchmarks: the transfer matrices of one k-point
class ProjectionTestAccess {
 public:
  static std::deque<Eigen::MatrixXcd> transferMatrix(Projection& projection, PAWKpoint* kpoint) {
    return projection._calculateTransferMatrix(kpoint);
  }
};

namespace {

//! floating-point operations of one complex multiply-add
constexpr double flopsPerComplexMultiplyAdd = 8.0;
//! the k-point of the calculation that is projected (a general one, 126 plane waves)
constexpr std::size_t benchmarkKpoint = 7;

// The silicon calculation presented through links in a scratch folder (its POTCAR is
// licensed and is read where it is), with the PAW and LCAO crystals of a run.
class SiliconProjectionSetUp {
 public:
  SiliconProjectionSetUp() : _folder("vasp-data/si-fcc-dos") {
    controlFileAsString.clear();
    Eigen::setNbThreads(1);

    setUpCrystalsUpToTheProjection(pawCrystal, lcaoCrystal);
    lcaoCrystal->checkBandAndBasisfunctionCounts();
    projection = std::make_unique<Projection>(pawCrystal.get(), lcaoCrystal.get());

    kpoint = pawCrystal->getKpoints().at(benchmarkKpoint).get();
    kpoint->loadCoefficientsToMemory();
    pawCrystal->prepareAndResetRadialFTValuesCache(kpoint);
    pawCrystal->prepareAndResetSphericalHarmonicsCache(kpoint);
    kpoint->calucateExpIGPlusKDotR(pawCrystal->getAtoms());
    kpoint->calculateWavefunctionCharacters();
  }
  ~SiliconProjectionSetUp() {
    projection.reset();
    lcaoCrystal.reset();
    pawCrystal.reset();
  }

  //! 8 M N_G B S: the operations of the dominant product
  double productFlops() const {
    return flopsPerComplexMultiplyAdd * static_cast<double>(lcaoCrystal->getNumberOfBasisFunctions()) *
           static_cast<double>(kpoint->getNumberOfGvectors()) * static_cast<double>(lcaoCrystal->getNumberOfBands()) *
           static_cast<double>(lcaoCrystal->getNumberOfSpins());
  }

  std::unique_ptr<PAWCrystal> pawCrystal;
  std::unique_ptr<LCAOCrystal> lcaoCrystal;
  std::unique_ptr<Projection> projection;
  PAWKpoint* kpoint = nullptr;

 private:
  LinkedCalculationFolder _folder;
};

void BM_TransferMatricesOfOneKpoint(benchmark::State& state) {
  SiliconProjectionSetUp setUp;
  // the projector-sphere overlaps and one-centre integrals are made once per projection
  ProjectionTestAccess::transferMatrix(*setUp.projection, setUp.kpoint);
  for (auto _ : state) {
    std::deque<Eigen::MatrixXcd> transfer = ProjectionTestAccess::transferMatrix(*setUp.projection, setUp.kpoint);
    benchmark::DoNotOptimize(transfer);
  }
  state.counters["productGFLOP/s"] =
      benchmark::Counter(setUp.productFlops() * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel("M=" + std::to_string(setUp.lcaoCrystal->getNumberOfBasisFunctions()) +
                 " N_G=" + std::to_string(setUp.kpoint->getNumberOfGvectors()) +
                 " B=" + std::to_string(setUp.lcaoCrystal->getNumberOfBands()));
}
BENCHMARK(BM_TransferMatricesOfOneKpoint)->Unit(benchmark::kMicrosecond);

void BM_DenseComplexProductOfTheSameSizes(benchmark::State& state) {
  Eigen::setNbThreads(1);
  // the sizes of the silicon k-point: M = 4 basis functions, N_G = 126 plane waves, B = 4 bands
  const Eigen::Index m = state.range(0), planewaves = state.range(1), bands = state.range(2);
  const Eigen::MatrixXcd values = Eigen::MatrixXcd::Random(planewaves, m);
  const Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Random(planewaves, bands);
  Eigen::MatrixXcd product(m, bands);
  for (auto _ : state) {
    product.noalias() = values.adjoint() * coefficients;
    benchmark::DoNotOptimize(product.data());
    benchmark::ClobberMemory();
  }
  state.counters["productGFLOP/s"] =
      benchmark::Counter(flopsPerComplexMultiplyAdd * static_cast<double>(m * planewaves * bands) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DenseComplexProductOfTheSameSizes)->Args({4, 126, 4})->Unit(benchmark::kMicrosecond);

}  // namespace
