// The projection computes the projector characters of every k-point: for one
// k-point of the silicon calculation, with the caches of the radial transforms
// and harmonics cleared first (as at every new k-point) and already filled.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <complex>
#include <vector>

#include "benchSupport.h"
#include "IO/readers.h"
#include "PW/PWKpoint.h"
#include "PAW/PAWCrystal.h"
#include "utils/tervaneCout.h"

namespace {

void BM_CharactersOfOneKpoint(benchmark::State& state) {
  LinkedCalculationFolder folder("vasp-data/si-fcc-dos");
  controlFileAsString.clear();
  PAWCrystal crystal;
  crystal.determineUsedPAWCode();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  crystal.preparePWCoefficientsReading();
  crystal.setupGvectors();
  crystal.readProjectors();
  crystal.setupProjectors();
  PAWKpoint& kpoint = *crystal.getKpoints().at(7);
  kpoint.loadCoefficientsToMemory();
  kpoint.calucateExpIGPlusKDotR(crystal.getAtoms());
  const bool warmCaches = state.range(0) == 1;
  crystal.prepareAndResetRadialFTValuesCache(&kpoint);
  crystal.prepareAndResetSphericalHarmonicsCache(&kpoint);
  for (auto _ : state) {
    if (!warmCaches) {
      state.PauseTiming();
      crystal.prepareAndResetRadialFTValuesCache(&kpoint);
      crystal.prepareAndResetSphericalHarmonicsCache(&kpoint);
      state.ResumeTiming();
    }
    kpoint.freeWavefunctionCharacters();
    kpoint.calculateWavefunctionCharacters();
    benchmark::DoNotOptimize(kpoint.getWavefunctionCharacters(0).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kpoint.getNumberOfGvectors() *
                                               kpoint.getNumberOfBands() * kpoint.getAllProjectors().size()));
  state.SetLabel(warmCaches ? "caches filled" : "caches cleared");
}
BENCHMARK(BM_CharactersOfOneKpoint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

//! the k-point's coefficients read only by ranges, which keeps a pass from pairing plane waves
class PlanewavesInRangesOnly : public PlanewaveCoefficientSource {
 public:
  explicit PlanewavesInRangesOnly(const PWKpoint& kpoint) : _inMemory(kpoint) {}
  void read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
            std::complex<double>* chunk) override {
    _inMemory.read(spin, first, count, numberOfBands, chunk);
  }
  bool holds(std::size_t band, int spin) const override { return _inMemory.holds(band, spin); }
  bool readsConcurrently() const override { return true; }

 private:
  CoefficientsInMemory _inMemory;
};

// At Gamma the plane waves k+G and -(k+G) are taken as pairs (argument 1) or one by one (0).
void BM_CharactersAtGamma(benchmark::State& state) {
  LinkedCalculationFolder folder("vasp-data/si-fcc-dos");
  controlFileAsString.clear();
  PAWCrystal crystal;
  crystal.determineUsedPAWCode();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  crystal.preparePWCoefficientsReading();
  crystal.setupGvectors();
  crystal.readProjectors();
  crystal.setupProjectors();
  PAWKpoint& kpoint = *crystal.getKpoints().at(0);
  std::vector<Eigen::Index> firsts, partners;
  if (!kpoint.planewavePairs(firsts, partners)) {
    state.SkipWithError("the first k-point is not Gamma");
    return;
  }
  kpoint.loadCoefficientsToMemory();
  kpoint.calucateExpIGPlusKDotR(crystal.getAtoms());
  crystal.prepareAndResetRadialFTValuesCache(&kpoint);
  crystal.prepareAndResetSphericalHarmonicsCache(&kpoint);
  CoefficientsInMemory inMemory(kpoint);
  PlanewavesInRangesOnly rangesOnly(kpoint);
  PlanewaveCoefficientSource& source = state.range(0) == 1 ? static_cast<PlanewaveCoefficientSource&>(inMemory)
                                                           : static_cast<PlanewaveCoefficientSource&>(rangesOnly);
  for (auto _ : state) {
    kpoint.freeWavefunctionCharacters();
    kpoint.projectCoefficients(source, nullptr, {});
    benchmark::DoNotOptimize(kpoint.getWavefunctionCharacters(0).data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kpoint.getNumberOfGvectors() *
                                               kpoint.getNumberOfBands() * kpoint.getAllProjectors().size()));
  state.SetLabel(state.range(0) == 1 ? "pairs" : "plane waves one by one");
}
BENCHMARK(BM_CharactersAtGamma)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
