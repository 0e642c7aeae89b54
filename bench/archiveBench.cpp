// Speed of the projection archive: saving and loading the projected fcc silicon
// calculation (286 k-points), in bytes per second of archive, next to a plain copy
// of the same file, which bounds what any archive of that size can reach, and next
// to the check of its content that a load verifies first, which must cost little of it.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/iostreams/device/mapped_file.hpp>
#include <memory>
#include <string>

#include "benchSupport.h"
#include "IO/projectionArchiveIdentity.h"
#include "IO/projectionSerialization.h"
#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"
#include "utils/tervaneCout.h"

namespace {

//! the silicon calculation projected as a run does it, in a scratch folder that holds
//! the archive files of the benchmarks
class ProjectedSilicon {
 public:
  ProjectedSilicon() : _folder("vasp-data/si-fcc-dos") {
    // The archive's size does not depend on the overlap cut-off; a short one keeps the set-up quick.
    controlFileAsString = "overlapCutOffRadius 5.0\n";
    std::unique_ptr<PAWCrystal> pawCrystal(new PAWCrystal());
    pawCrystal->determineUsedPAWCode();
    pawCrystal->setupUnitCell();
    pawCrystal->setupWaveFunctionStructure();
    pawCrystal->preparePWCoefficientsReading();
    pawCrystal->setupGvectors();
    pawCrystal->preloadCoefficients();
    pawCrystal->getFermiLevel();
    pawCrystal->readProjectors();
    pawCrystal->setupProjectors();
    pawCrystal->setValConfigs();
    crystal.reset(new LCAOCrystal(pawCrystal.get()));
    crystal->readBungeSTOs();
    crystal->setupBungeSTOs();
    crystal->checkBandAndBasisfunctionCounts();
    {
      Projection projection(pawCrystal.get(), crystal.get());
      projection.projectFromPAWtoLCAO();
      pawCrystal.reset();
      crystal->calcOverlapMatrixReal();
      crystal->postProcessProjection();
    }
    projectionArchive::save(crystal.get(), archive);
    archiveBytes = static_cast<int64_t>(boost::filesystem::file_size(archive));
    controlFileAsString.clear();
  }
  std::unique_ptr<LCAOCrystal> crystal;
  const std::string archive = "projectionData.tervane";
  int64_t archiveBytes = 0;

 private:
  LinkedCalculationFolder _folder;
};

ProjectedSilicon& silicon() {
  static ProjectedSilicon projected;
  return projected;
}

void saveArchive(benchmark::State& state) {
  ProjectedSilicon& projected = silicon();
  for (auto _ : state) projectionArchive::save(projected.crystal.get(), "saved.tervane");
  state.SetBytesProcessed(state.iterations() * projected.archiveBytes);
}
BENCHMARK(saveArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void loadArchive(benchmark::State& state) {
  ProjectedSilicon& projected = silicon();
  for (auto _ : state) {
    std::unique_ptr<LCAOCrystal> loaded = projectionArchive::load(projected.archive);
    benchmark::DoNotOptimize(loaded.get());
  }
  state.SetBytesProcessed(state.iterations() * projected.archiveBytes);
}
BENCHMARK(loadArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void checkArchiveContent(benchmark::State& state) {
  ProjectedSilicon& projected = silicon();
  for (auto _ : state) {
    boost::iostreams::mapped_file_source file(projected.archive);
    benchmark::DoNotOptimize(projectionArchive::contentCheckOf(file.data(), file.size()));
  }
  state.SetBytesProcessed(state.iterations() * projected.archiveBytes);
}
BENCHMARK(checkArchiveContent)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainFileCopy(benchmark::State& state) {
  ProjectedSilicon& projected = silicon();
  for (auto _ : state) {
    boost::filesystem::copy_file(projected.archive, "copied.tervane",
                                 boost::filesystem::copy_option::overwrite_if_exists);
  }
  state.SetBytesProcessed(state.iterations() * projected.archiveBytes);
}
BENCHMARK(plainFileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
