// Speed of the real-space overlap matrices of a crystal: rock-salt FeO in its
// cubic cell (4 Fe with 4s, 3p, 3d and 4 O with 2s, 2p: 52 basis functions),
// every translation within the cut-off radius given as the argument (Angstrom).

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "utils/tervaneCout.h"

namespace {

//! rock-salt FeO, a = 4.33 Angstrom, with its basis set up as a run does
class RockSaltFeO : public LCAOCrystal {
 public:
  RockSaltFeO() {
    const double a = 4.33;
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(a * Eigen::Matrix3d::Identity());
    _unitCell->setLatticeRec(Eigen::Matrix3d::Identity() / a);
    _unitCell->setCellVolumeReal(a * a * a);
    const std::vector<Eigen::Vector3d> fcc = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
    int index = 0;
    for (const Eigen::Vector3d& site : fcc) _atoms.push_back(boost::make_shared<Atom>(index++, "fe", site, _unitCell));
    for (const Eigen::Vector3d& site : fcc) {
      _atoms.push_back(boost::make_shared<Atom>(index++, "o", site + Eigen::Vector3d(0.5, 0, 0), _unitCell));
    }
    _sphericalHarmonicsMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
    controlFileAsString = "includeOrbitals spd";
    readBungeSTOs();
    setupBungeSTOs();
  }
  //! forgets the matrices, so that the next call computes them again
  void forgetRealOverlap() { _realOverlap.resize(boost::extents[0][0][0]); }
};

//! the run log goes to a scratch folder of its own
void openRunLogOnce() {
  static const bool opened = [] {
    const boost::filesystem::path folder =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-bench-%%%%-%%%%");
    boost::filesystem::create_directories(folder);
    boost::filesystem::current_path(folder);
    initializeOutputStreams();
    return true;
  }();
  (void)opened;
}

void realSpaceOverlapsOfRockSaltFeO(benchmark::State& state) {
  openRunLogOnce();
  RockSaltFeO crystal;
  controlFileAsString = "overlapCutOffRadius " + std::to_string(state.range(0));
  for (auto _ : state) {
    crystal.forgetRealOverlap();
    crystal.calcOverlapMatrixReal();
    benchmark::DoNotOptimize(crystal.getRealOverlap().data());
  }
  state.counters["basisFunctions"] = static_cast<double>(crystal.getNumberOfBasisFunctions());
  state.counters["translations"] = static_cast<double>(crystal.getRealOverlap().num_elements());
  controlFileAsString.clear();
}
BENCHMARK(realSpaceOverlapsOfRockSaltFeO)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
