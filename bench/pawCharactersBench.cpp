// The projection computes the projector characters of every k-point: for one
// k-point of the silicon calculation, with the caches of the radial transforms
// and harmonics cleared first (as at every new k-point) and already filled.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include "benchSupport.h"
#include "IO/readers.h"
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

}  // namespace
