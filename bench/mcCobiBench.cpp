// Cost of the multi-centre COBI of one chain: three centres with s and p functions
// (4 x 4 x 4 = 64 orbital combinations, 3 rotations) on 216 k-points with 12 bands
// and an 801-point energy grid. One iteration is one chain, so the reported time
// is the time per chain.
//
// "cold" starts every chain with an empty workspace (link blocks and state
// profiles computed anew), "warm" shares one workspace as the writers do for all
// chains and spins of a run; "per combination" evaluates the single-combination
// kernel for every combination and rotation, the cost the link-block reuse avoids.

#include <benchmark/benchmark.h>
#include <Eigen/Dense>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <complex>
#include <deque>
#include <random>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/MCCOInteraction.h"
#include "PAW/PAWKpoint.h"
#include "common/Atom.h"
#include "common/UnitCell.h"

namespace {

constexpr int gridPerAxis = 6;
constexpr size_t bands = 12;
constexpr int energyPoints = 801;

//! a crystal of three atoms with 1s 2p_y 2p_z 2p_x each and random bands on a 6 x 6 x 6 grid
class BenchCrystal : public LCAOCrystal {
 public:
  BenchCrystal() {
    // as in a run: the linear algebra on one thread, the program's own regions on all
    Eigen::setNbThreads(1);
    Eigen::Matrix3d real;
    real << 4.0, 0.3, 0.0,  //
        0.0, 4.2, 0.2,      //
        0.1, 0.0, 4.4;
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(real);
    _unitCell->setLatticeRec(real.inverse().transpose());
    _unitCell->setCellVolumeReal(real.determinant());
    _numberOfSpins = 1;
    _numberOfBands = bands;
    _fermiLevel = 0.0;
    const Eigen::Vector3d positions[3] = {{0.0, 0.0, 0.0}, {0.25, 0.25, 0.25}, {0.5, 0.5, 0.0}};
    for (int a = 0; a < 3; ++a) {
      AtomPtr atom = boost::make_shared<Atom>(a, "si", positions[a], _unitCell);
      _atoms.push_back(atom);
      const int ls[] = {0, 1, 1, 1};
      const int ms[] = {0, -1, 0, 1};
      for (int f = 0; f < 4; ++f) {
        BungeSTOPtr function = boost::make_shared<BungeSTO>(atom, ls[f] + 1, ls[f], ms[f], "Bunge");
        function->setIndex(static_cast<int>(_basisFunctions.size()));
        atom->addBasisFunction(function.get());
        _basisFunctions.push_back(function);
      }
    }
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto N = static_cast<Eigen::Index>(_basisFunctions.size());
    const double weight = 1.0 / (gridPerAxis * gridPerAxis * gridPerAxis);
    for (int i = 0; i < gridPerAxis; ++i)
      for (int j = 0; j < gridPerAxis; ++j)
        for (int k = 0; k < gridPerAxis; ++k) {
          const Eigen::Vector3d frac = Eigen::Vector3d(i, j, k) / gridPerAxis;
          const auto paw = boost::make_shared<PAWKpoint>(nullptr, frac, weight, static_cast<int>(_kpoints.size()));
          auto kpoint = boost::make_shared<FilledKpoint>(this, paw, _unitCell, static_cast<int>(_kpoints.size()));
          Eigen::MatrixXcd coefficients(N, static_cast<Eigen::Index>(bands));
          for (Eigen::Index c = 0; c < coefficients.size(); ++c) {
            coefficients(c) = std::complex<double>(uniform(generator), uniform(generator));
          }
          Eigen::VectorXd energies(static_cast<Eigen::Index>(bands)), occupations(static_cast<Eigen::Index>(bands));
          for (Eigen::Index b = 0; b < energies.size(); ++b) energies(b) = 12.0 * uniform(generator) - 4.0;
          std::sort(energies.data(), energies.data() + energies.size());
          for (Eigen::Index b = 0; b < energies.size(); ++b) occupations(b) = energies(b) < 0.0 ? 1.0 : 0.0;
          kpoint->fill(coefficients, energies, occupations);
          _kpoints.push_back(kpoint);
        }
    _numberOfKpoints = _kpoints.size();
    _energyRangeMin = -20.0;
    _energyRangeMax = 20.0;
    _energyRangePoints = energyPoints;
  }

 private:
  class FilledKpoint : public LCAOKpoint {
   public:
    using LCAOKpoint::LCAOKpoint;
    void fill(const Eigen::MatrixXcd& coefficients, const Eigen::VectorXd& energies,
              const Eigen::VectorXd& occupations) {
      _coefficientMatrix = std::deque<Eigen::MatrixXcd>{coefficients};
      _eigenvalues = {energies};
      _occupationNumbers = {occupations};
      calculateDensityMatrix();
    }
  };
};

BenchCrystal& crystal() {
  static BenchCrystal instance;
  return instance;
}

MCCOInteraction chain(bool orbitalwise, bool absolute) {
  BenchCrystal& c = crystal();
  return MCCOInteraction({c.getAtom(0), c.getAtom(1), c.getAtom(2)}, Eigen::VectorXd::Zero(3), orbitalwise, &c,
                         {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(1, 0, 0)}, absolute);
}

void runChain(benchmark::State& state, bool orbitalwise, bool absolute, bool warm) {
  MCCOInteraction bond = chain(orbitalwise, absolute);
  NcCOBIWorkspace shared;
  if (warm) bond.getNcCOBI(0, &shared);
  for (auto _ : state) {
    NcCOBIWorkspace fresh;
    Eigen::ArrayXXd curves = bond.getNcCOBI(0, warm ? &shared : &fresh);
    benchmark::DoNotOptimize(curves.data());
  }
}

void BM_ThreeCentreSPChainCold(benchmark::State& state) { runChain(state, false, false, false); }
BENCHMARK(BM_ThreeCentreSPChainCold)->Unit(benchmark::kMillisecond);

void BM_ThreeCentreSPChainWarm(benchmark::State& state) { runChain(state, false, false, true); }
BENCHMARK(BM_ThreeCentreSPChainWarm)->Unit(benchmark::kMillisecond);

void BM_ThreeCentreSPChainOrbitalwiseWarm(benchmark::State& state) { runChain(state, true, false, true); }
BENCHMARK(BM_ThreeCentreSPChainOrbitalwiseWarm)->Unit(benchmark::kMillisecond);

void BM_ThreeCentreSPChainAbsoluteWarm(benchmark::State& state) { runChain(state, false, true, true); }
BENCHMARK(BM_ThreeCentreSPChainAbsoluteWarm)->Unit(benchmark::kMillisecond);

void BM_ThreeCentreSPChainKernelPerCombination(benchmark::State& state) {
  MCCOInteraction bond = chain(false, false);
  const std::vector<Eigen::Vector3d> cells = bond.getTranslation();
  for (auto _ : state) {
    curve sum = curve::Zero(energyPoints, 2);
    for (size_t r = 0; r < 3; ++r) {
      const std::vector<Eigen::Vector3d> rotated = {cells[r], cells[(r + 1) % 3], cells[(r + 2) % 3]};
      for (const Eigen::VectorXi& o : bond.getBasisFunctionList()) {
        const Eigen::VectorXi combination =
            (Eigen::VectorXi(3) << o(static_cast<Eigen::Index>(r)), o(static_cast<Eigen::Index>((r + 1) % 3)),
             o(static_cast<Eigen::Index>((r + 2) % 3)))
                .finished();
        sum += crystal().getNcCOBI(0, combination, rotated);
      }
    }
    benchmark::DoNotOptimize(sum.data());
  }
}
BENCHMARK(BM_ThreeCentreSPChainKernelPerCombination)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
