// The projection computes the projector characters of every k-point: for one
// k-point of the silicon calculation, with the caches of the radial transforms
// and harmonics cleared first (as at every new k-point) and already filled.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include "IO/readers.h"
#include "PAW/PAWCrystal.h"
#include "utils/tervaneCout.h"

namespace {

// The silicon calculation (286 k-points, 8 bands, one atom) presented through links in a
// scratch folder: its POTCAR is licensed and is read where it is.
class SiliconFolder {
 public:
  SiliconFolder() {
    const boost::filesystem::path source = boost::filesystem::path(TERVANE_SHARED_DIR) / "vasp-data/si-fcc-dos";
    _folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%");
    boost::filesystem::create_directories(_folder);
    for (const char* name : {"OUTCAR", "CONTCAR", "POTCAR", "WAVECAR", "vasprun.xml", "KPOINTS", "IBZKPT"}) {
      boost::filesystem::create_symlink(source / name, _folder / name);
    }
    _home = boost::filesystem::current_path();
    boost::filesystem::current_path(_folder);
    if (!tervaneCoutPtr) initializeOutputStreams();
    controlFileAsString.clear();
  }
  ~SiliconFolder() {
    boost::filesystem::current_path(_home);
    boost::filesystem::remove_all(_folder);
  }

 private:
  boost::filesystem::path _folder, _home;
};

void BM_CharactersOfOneKpoint(benchmark::State& state) {
  SiliconFolder folder;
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
