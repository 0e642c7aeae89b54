// The bonding step of a run beside the projection it follows: the silicon
// calculation (286 k-points, tetrahedra) with every bond up to 3 Angstrom,
// orbital-wise, written as COOPCAR/ICOOPLIST and COBICAR/ICOBILIST. The
// projection runs once; its time is reported as the counter "projection_s".

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <memory>

#include "benchSupport.h"
#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"
#include "common/parameters.h"
#include "utils/tervaneCout.h"

namespace {

//! the projected silicon calculation in a scratch folder of links, built once per process
class ProjectedSilicon {
 public:
  static ProjectedSilicon& instance() {
    static ProjectedSilicon silicon;
    return silicon;
  }
  LCAOCrystal& crystal() { return *_crystal; }
  double projectionSeconds() const { return _projectionSeconds; }

 private:
  ProjectedSilicon() : _folder("vasp-data/si-fcc-dos") {
    controlFileAsString = "cohpgenerator from 0.0 to 3.0 orbitalwise\n";

    const auto start = std::chrono::steady_clock::now();
    PAWCrystal* paw = new PAWCrystal();
    paw->determineUsedPAWCode();
    paw->setupUnitCell();
    paw->setupWaveFunctionStructure();
    paw->preparePWCoefficientsReading();
    paw->setupGvectors();
    paw->preloadCoefficients();
    paw->getFermiLevel();
    paw->readProjectors();
    paw->setupProjectors();
    paw->setValConfigs();
    _crystal = std::make_unique<LCAOCrystal>(paw);
    _crystal->readBungeSTOs();
    _crystal->setupBungeSTOs();
    _crystal->checkBandAndBasisfunctionCounts();
    _crystal->setupCOInteractions();
    {
      Projection projection(paw, _crystal.get());
      projection.projectFromPAWtoLCAO();
      delete paw;
      _crystal->calcOverlapMatrixReal();
      _crystal->postProcessProjection();
    }
    _crystal->calcDensityMatrices();
    _projectionSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  LinkedCalculationFolder _folder;
  std::unique_ptr<LCAOCrystal> _crystal;
  double _projectionSeconds = 0.0;
};

void BM_BondingCurveFile(benchmark::State& state, const std::string& type) {
  ProjectedSilicon& silicon = ProjectedSilicon::instance();
  for (auto _ : state) silicon.crystal().writeCOXPCAR(type);
  state.counters["projection_s"] = silicon.projectionSeconds();
  state.counters["bonds"] = static_cast<double>(silicon.crystal().getNumberOfCOInteractions());
}
BENCHMARK_CAPTURE(BM_BondingCurveFile, COOP, std::string("COOP"))->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_BondingCurveFile, COBI, std::string("COBI"))->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
