// The projection computes the projector characters of every k-point: for one
// k-point of the silicon calculation, with the caches of the radial transforms
// and harmonics cleared first (as at every new k-point) and already filled.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <complex>
#include <memory>
#include <vector>

#include "benchSupport.h"
#include "IO/readers.h"
#include "PW/PWKpoint.h"
#include "support/planewavesInRangesOnly.h"
#include "PAW/PAWCrystal.h"
#include "utils/tervaneCout.h"

namespace {

//! the crystal of the calculation in the working folder up to its projectors, as a run sets it up
std::unique_ptr<PAWCrystal> crystalWithProjectors() {
  controlFileAsString.clear();
  auto made = std::make_unique<PAWCrystal>();
  PAWCrystal& crystal = *made;
  crystal.determineUsedPAWCode();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  crystal.preparePWCoefficientsReading();
  crystal.setupGvectors();
  crystal.readProjectors();
  crystal.setupProjectors();
  return made;
}

void BM_CharactersOfOneKpoint(benchmark::State& state) {
  LinkedCalculationFolder folder("vasp-data/si-fcc-dos");
  const std::unique_ptr<PAWCrystal> made = crystalWithProjectors();
  PAWCrystal& crystal = *made;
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

// At Gamma the plane waves k+G and -(k+G) are taken as pairs (argument 1) or one by one (0).
void BM_CharactersAtGamma(benchmark::State& state) {
  LinkedCalculationFolder folder("vasp-data/si-fcc-dos");
  const std::unique_ptr<PAWCrystal> made = crystalWithProjectors();
  PAWCrystal& crystal = *made;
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
