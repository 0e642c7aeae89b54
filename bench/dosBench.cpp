// Speed of the densities of states as the DOS file needs them: per-orbital and
// total curves of one spin. Two crystals: fcc silicon from VASP (286 k-points,
// 1276 tetrahedra, 4 basis functions; projected once before the timing) and a
// synthetic one of 300 basis functions, 500 k-points and 200 bands (Gaussian
// smearing, default width and grid). The counter "per_state" is the time per band
// state (k-point and band, or tetrahedron and band). For comparison, one pair
// curve of the definition by orbital pairs is timed too; the total DOS by pairs
// costs N(N + 1)/2 of them. Times are wall-clock times, the curves running on all threads.

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "Projection/Projection.h"
#include "utils/tervaneCout.h"

namespace {

//! the run log goes to a scratch folder of its own, which is also the working folder
const boost::filesystem::path& scratchFolder() {
  static const boost::filesystem::path folder = [] {
    const boost::filesystem::path path =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%-%%%%");
    boost::filesystem::create_directories(path);
    boost::filesystem::current_path(path);
    initializeOutputStreams();
    return path;
  }();
  return folder;
}

// ---------------------------------------------------------------- fcc silicon, projected

//! the silicon calculation projected as a run projects it (null when the data are missing)
LCAOCrystal* projectedSilicon() {
  static std::unique_ptr<LCAOCrystal> crystal = []() -> std::unique_ptr<LCAOCrystal> {
    const boost::filesystem::path source = boost::filesystem::path(TERVANE_SHARED_DIR) / "vasp-data/si-fcc-dos";
    if (!boost::filesystem::exists(source / "WAVECAR")) return nullptr;
    const boost::filesystem::path folder = scratchFolder() / "si-fcc-dos";
    boost::filesystem::create_directories(folder);
    // the licensed POTCAR is read where it is, never copied
    for (const auto& entry : boost::filesystem::directory_iterator(source)) {
      if (!boost::filesystem::exists(folder / entry.path().filename()))
        boost::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    }
    boost::filesystem::current_path(folder);
    controlFileAsString.clear();
    auto paw = std::make_unique<PAWCrystal>();
    paw->determineUsedPAWCode();
    paw->setupUnitCell();
    paw->setupWaveFunctionStructure();
    paw->preparePWCoefficientsReading();
    paw->setupGvectors();
    paw->preloadCoefficients();
    paw->getFermiLevel();
    paw->checkKpointSymmetry();
    paw->readProjectors();
    paw->setupProjectors();
    paw->setValConfigs();
    auto lcao = std::make_unique<LCAOCrystal>(paw.get());
    lcao->readBungeSTOs();
    lcao->setupBungeSTOs();
    lcao->checkBandAndBasisfunctionCounts();
    {
      Projection projection(paw.get(), lcao.get());
      projection.projectFromPAWtoLCAO();
      paw.reset();
      lcao->calcOverlapMatrixReal();
      lcao->postProcessProjection();
    }
    lcao->setupProjectedMatrix("DOS");
    return lcao;
  }();
  return crystal.get();
}

//! (tetrahedron, band) pairs of the silicon crystal: 1276 tetrahedra times its bands
double siliconStates(LCAOCrystal& crystal) { return 1276.0 * static_cast<double>(crystal.getNumberOfBands()); }

void BM_OrbitalDOSOfFccSilicon(benchmark::State& state) {
  scratchFolder();
  LCAOCrystal* crystal = projectedSilicon();
  if (crystal == nullptr) {
    state.SkipWithError("shared/vasp-data/si-fcc-dos is missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(crystal->getOrbitalPDOS(0));
  state.counters["per_state"] = benchmark::Counter(
      siliconStates(*crystal), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrbitalDOSOfFccSilicon)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OnePairCurveOfFccSilicon(benchmark::State& state) {
  scratchFolder();
  LCAOCrystal* crystal = projectedSilicon();
  if (crystal == nullptr) {
    state.SkipWithError("shared/vasp-data/si-fcc-dos is missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(crystal->getPDOStetrahedronMethod(0, 0, 1));
  state.counters["per_state"] = benchmark::Counter(
      siliconStates(*crystal), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OnePairCurveOfFccSilicon)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- synthetic, 300 functions

constexpr int syntheticFunctions = 300;
constexpr int syntheticKpoints = 500;
constexpr int syntheticBands = 200;

//! 30 atoms of ten functions each (s, p, d), random coefficients and one shared overlap
class SyntheticCrystal : public LCAOCrystal {
 public:
  SyntheticCrystal() {
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(10.0 * Eigen::Matrix3d::Identity());
    _unitCell->setLatticeRec(Eigen::Matrix3d::Identity() / 10.0);
    _unitCell->setCellVolumeReal(1000.0);
    _numberOfSpins = 1;
    _numberOfBands = syntheticBands;
    _fermiLevel = 0.0;
    const int lm[10][2] = {{0, 0}, {1, -1}, {1, 0}, {1, 1}, {2, -2}, {2, -1}, {2, 0}, {2, 1}, {2, 2}, {0, 0}};
    for (int a = 0; a < syntheticFunctions / 10; ++a) {
      AtomPtr atom = boost::make_shared<Atom>(a, "si", Eigen::Vector3d(0.03 * a, 0.0, 0.0), _unitCell);
      _atoms.push_back(atom);
      for (int f = 0; f < 10; ++f) {
        BungeSTOPtr function = boost::make_shared<BungeSTO>(atom, f == 9 ? 4 : 3, lm[f][0], lm[f][1], "Bunge");
        function->setIndex(static_cast<int>(_basisFunctions.size()));
        atom->addBasisFunction(function.get());
        _basisFunctions.push_back(function);
      }
    }
    std::mt19937_64 engine(2024);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    const Eigen::Index n = syntheticFunctions;
    Eigen::MatrixXcd noise(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
      for (Eigen::Index i = 0; i < n; ++i) noise(i, j) = {0.01 * entry(engine), 0.01 * entry(engine)};
    const Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(n, n) + noise + noise.adjoint();
    for (int k = 0; k < syntheticKpoints; ++k) {
      auto paw =
          boost::make_shared<PAWKpoint>(nullptr, Eigen::Vector3d(0.001 * k, 0.0, 0.0), 1.0 / syntheticKpoints, k);
      auto kpoint = boost::make_shared<FilledKpoint>(this, paw, _unitCell, k);
      Eigen::MatrixXcd coefficients(n, syntheticBands);
      for (Eigen::Index j = 0; j < syntheticBands; ++j)
        for (Eigen::Index i = 0; i < n; ++i) coefficients(i, j) = {entry(engine), entry(engine)};
      coefficients /= std::sqrt(static_cast<double>(n));
      Eigen::VectorXd energies(syntheticBands);
      for (Eigen::Index b = 0; b < syntheticBands; ++b)
        energies(b) = -15.0 + 25.0 * b / syntheticBands + 0.3 * entry(engine);
      kpoint->fill(overlap, coefficients, energies);
      _kpoints.push_back(kpoint);
    }
    _numberOfKpoints = _kpoints.size();
    // the default window of a calculation that gives none: -20 to 20 eV at 20 points per eV
    _energyRangeMin = -20.0;
    _energyRangeMax = 20.0;
    _energyRangePoints = 801;
  }

 private:
  class FilledKpoint : public LCAOKpoint {
   public:
    using LCAOKpoint::LCAOKpoint;
    void fill(const Eigen::MatrixXcd& overlap, const Eigen::MatrixXcd& coefficients, const Eigen::VectorXd& energies) {
      _overlapMatrix = overlap;
      _coefficientMatrix = {coefficients};
      _eigenvalues = {energies};
    }
  };
};

SyntheticCrystal& syntheticCrystal() {
  static SyntheticCrystal crystal;
  return crystal;
}

void BM_OrbitalDOSOfSynthetic300FunctionsAnd500Kpoints(benchmark::State& state) {
  scratchFolder();
  controlFileAsString.clear();
  SyntheticCrystal& crystal = syntheticCrystal();
  crystal.setupProjectedMatrix("DOS");
  for (auto _ : state) benchmark::DoNotOptimize(crystal.getOrbitalPDOS(0));
  state.counters["per_state"] =
      benchmark::Counter(static_cast<double>(syntheticKpoints) * syntheticBands,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OrbitalDOSOfSynthetic300FunctionsAnd500Kpoints)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_OnePairCurveOfSynthetic300FunctionsAnd500Kpoints(benchmark::State& state) {
  scratchFolder();
  controlFileAsString.clear();
  SyntheticCrystal& crystal = syntheticCrystal();
  crystal.setupProjectedMatrix("DOS");
  for (auto _ : state) benchmark::DoNotOptimize(crystal.getPDOSGaussianSmearing(0, 0, 1));
  state.counters["per_state"] =
      benchmark::Counter(static_cast<double>(syntheticKpoints) * syntheticBands,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OnePairCurveOfSynthetic300FunctionsAnd500Kpoints)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
