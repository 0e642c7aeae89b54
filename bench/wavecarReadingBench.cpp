// Reading one k-point's band coefficients from WAVECAR must cost about what
// copying their bytes costs: compare the reading hook, memory-mapped and
// buffered, with a plain copy of the same bytes.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <vector>

#include "IO/readers.h"
#include "PW/PWCrystal.h"
#include "utils/tervaneCout.h"

namespace {

// A scratch copy of the silicon calculation (286 k-points, 8 bands).
class SiliconFolder {
 public:
  SiliconFolder() {
    const boost::filesystem::path source = boost::filesystem::path(TERVANE_SHARED_DIR) / "vasp-data/si-fcc-dos";
    _folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%");
    boost::filesystem::create_directories(_folder);
    for (const char* name : {"OUTCAR", "CONTCAR", "WAVECAR", "vasprun.xml", "KPOINTS", "IBZKPT"}) {
      boost::filesystem::copy_file(source / name, _folder / name);
    }
    // Licensed: linked where it lies, never copied.
    boost::filesystem::create_symlink(source / "POTCAR", _folder / "POTCAR");
    _home = boost::filesystem::current_path();
    boost::filesystem::current_path(_folder);
    if (!tervaneCoutPtr) initializeOutputStreams();
  }
  ~SiliconFolder() {
    boost::filesystem::current_path(_home);
    boost::filesystem::remove_all(_folder);
  }

 private:
  boost::filesystem::path _folder, _home;
};

class BenchCrystal : public PWCrystal {
 public:
  std::vector<PWKpointPtr>& kpoints() { return _kpoints; }
};

void readCrystal(BenchCrystal& crystal, bool mapped) {
  controlFileAsString = mapped ? "" : "noMemoryMappedFiles";
  crystal.determineUsedPAWCode();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  crystal.preparePWCoefficientsReading();
}

void BM_LoadEveryKpoint(benchmark::State& state) {
  SiliconFolder folder;
  BenchCrystal crystal;
  readCrystal(crystal, state.range(0) == 1);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (auto& kpoint : crystal.kpoints()) {
      kpoint->loadCoefficientsToMemory();
      benchmark::DoNotOptimize(kpoint->getBands()[0].getCoefficients(0).data());
      bytes += kpoint->getNumberOfBands() * kpoint->getBands()[0].getNumberOfPlanewaves() * 8;
      kpoint->removeCoefficientsFromMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(state.range(0) == 1 ? "memory-mapped" : "buffered");
}
BENCHMARK(BM_LoadEveryKpoint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor: widening the same float pairs into complex doubles from memory.
void BM_WidenTheSameBytes(benchmark::State& state) {
  SiliconFolder folder;
  BenchCrystal crystal;
  readCrystal(crystal, true);
  std::vector<float> source(2 * 137 * 8);
  std::vector<std::complex<double>> target(137 * 8);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (auto& kpoint : crystal.kpoints()) {
      const std::size_t count = kpoint->getNumberOfBands() * kpoint->getBands()[0].getNumberOfPlanewaves();
      for (std::size_t i = 0; i < count; ++i) target[i] = {source[2 * i], source[2 * i + 1]};
      benchmark::DoNotOptimize(target.data());
      bytes += count * 8;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WidenTheSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
