// Speed of the local-basis kernels that run per plane wave (radial transform)
// and per pair of basis functions and translation (two-centre overlaps).

#include <benchmark/benchmark.h>

#include <boost/make_shared.hpp>

#include "LCAO/BungeSTO.h"
#include "LCAO/basisChoice.h"
#include "LCAO/radialTransformTable.h"
#include "embeddedBasis/kogaBasis.h"

namespace {

//! the valence functions (4s, 3p, 3d) of iron in the koga set, on an atom at position
std::vector<BungeSTOPtr> ironValence(int index, const Eigen::Vector3d& position) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity() * 10.0);
  auto atom = boost::make_shared<Atom>(index, "fe", position / 10.0, cell);
  std::vector<BungeSTOPtr> functions;
  addContractedBasisFunctions(getKogaBasisFileAsString("Z026.sto"), "spd", "Koga", {}, false, atom, functions);
  return functions;
}

void radialTransformOfIron3d(benchmark::State& state) {
  const BungeSTOPtr d = ironValence(0, Eigen::Vector3d::Zero()).back();
  double kappa = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(d->radialFTValueAt(kappa));
    kappa = kappa < 12.0 ? kappa + 0.013 : 0.1;
  }
}
BENCHMARK(radialTransformOfIron3d);

void twoCentreOverlapOfIron3dWithoutCache(benchmark::State& state) {
  const BungeSTOPtr a = ironValence(0, Eigen::Vector3d::Zero()).back();
  const BungeSTOPtr b = ironValence(1, Eigen::Vector3d(1.2, 1.3, 0.4)).back();
  for (auto _ : state) benchmark::DoNotOptimize(b->overlap(a.get(), Eigen::Vector3d::Zero()));
}
BENCHMARK(twoCentreOverlapOfIron3dWithoutCache);

void twoCentreOverlapOfIron3dFromCache(benchmark::State& state) {
  const BungeSTOPtr a = ironValence(0, Eigen::Vector3d::Zero()).back();
  const BungeSTOPtr b = ironValence(1, Eigen::Vector3d(1.2, 1.3, 0.4)).back();
  b->setOverlapCache(boost::make_shared<STOOverlapCache>());
  for (auto _ : state) benchmark::DoNotOptimize(b->overlap(a.get(), Eigen::Vector3d::Zero()));
}
BENCHMARK(twoCentreOverlapOfIron3dFromCache);

//! the radial transforms of the valence basis of eight iron atoms (72 functions, three
//! radial parts) at 6760 plane waves, the size of a k-point of a 16-atom cell: as one
//! table of the distinct radial parts, and function by function as before
std::vector<BungeSTOPtr> eightIronAtoms() {
  std::vector<BungeSTOPtr> basis;
  for (int a = 0; a < 8; ++a) {
    const std::vector<BungeSTOPtr> atom = ironValence(a, Eigen::Vector3d(a, 0.5 * a, 0.0));
    basis.insert(basis.end(), atom.begin(), atom.end());
  }
  return basis;
}

void radialTransformTableOfEightIronAtoms(benchmark::State& state) {
  const std::vector<BungeSTOPtr> basis = eightIronAtoms();
  const Eigen::VectorXd kappa = Eigen::VectorXd::LinSpaced(6760, 0.05, 12.0);
  for (auto _ : state) benchmark::DoNotOptimize(radialTransformTable(basis, kappa).values.data());
}
BENCHMARK(radialTransformTableOfEightIronAtoms)->Unit(benchmark::kMillisecond);

void radialTransformsFunctionByFunctionOfEightIronAtoms(benchmark::State& state) {
  const std::vector<BungeSTOPtr> basis = eightIronAtoms();
  const Eigen::VectorXd kappa = Eigen::VectorXd::LinSpaced(6760, 0.05, 12.0);
  Eigen::MatrixXcd values(kappa.size(), static_cast<Eigen::Index>(basis.size()));
  for (auto _ : state) {
    for (Eigen::Index j = 0; j < kappa.size(); ++j) {
      for (std::size_t mu = 0; mu < basis.size(); ++mu) {
        values(j, static_cast<Eigen::Index>(mu)) = basis[mu]->radialFTValueAt(kappa(j));
      }
    }
    benchmark::DoNotOptimize(values.data());
  }
}
BENCHMARK(radialTransformsFunctionByFunctionOfEightIronAtoms)->Unit(benchmark::kMillisecond);

}  // namespace
