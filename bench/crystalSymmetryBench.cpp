// Cost of finding a crystal's symmetry before the density matrices: the operations of the
// 216-atom diamond Si cell (3 x 3 x 3 conventional cubes, every atom of one kind, so that each
// rotation tries translations among all 216) and the stars of a full 4 x 4 x 4 grid under
// them, goal a few milliseconds together; and the stars of the whole 21 x 21 x 21 grid (9261
// k-points) of the two-atom cell, which a run of that many k-points spends minutes projecting.

#include <benchmark/benchmark.h>

#include <Eigen/Core>
#include <vector>

#include "common/crystalSymmetry.h"

namespace {

struct Supercell {
  Eigen::Matrix3d lattice;
  std::vector<Eigen::Vector3d> positions;
  std::vector<int> kinds;
};

Supercell diamondSi216() {
  const int n = 3;
  const Eigen::Vector3d basis[8] = {{0, 0, 0},         {0, 0.5, 0.5},      {0.5, 0, 0.5},      {0.5, 0.5, 0},
                                    {0.25, 0.25, 0.25}, {0.25, 0.75, 0.75}, {0.75, 0.25, 0.75}, {0.75, 0.75, 0.25}};
  Supercell cell{5.43 * n * Eigen::Matrix3d::Identity(), {}, {}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const Eigen::Vector3d& site : basis) {
          cell.positions.push_back((site + Eigen::Vector3d(i, j, k)) / n);
          cell.kinds.push_back(0);
        }
  return cell;
}

void BM_SymmetryOperationsOf216AtomSi(benchmark::State& state) {
  const Supercell cell = diamondSi216();
  for (auto _ : state) {
    const std::vector<SymmetryOperation> operations =
        crystalSymmetryOperations(cell.lattice, cell.positions, cell.kinds);
    benchmark::DoNotOptimize(operations.data());
  }
}
BENCHMARK(BM_SymmetryOperationsOf216AtomSi)->Unit(benchmark::kMillisecond);

//! the n x n x n grid from Gamma, fractional
std::vector<Eigen::Vector3d> fullGrid(int n) {
  std::vector<Eigen::Vector3d> grid;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) grid.emplace_back(Eigen::Vector3d(i, j, k) / n);
  return grid;
}

void BM_KpointStarsOf216AtomSi(benchmark::State& state) {
  const Supercell cell = diamondSi216();
  const std::vector<Eigen::Vector3d> grid = fullGrid(4);
  for (auto _ : state) {
    const std::vector<std::size_t> stars =
        kpointStars(grid, crystalSymmetryOperations(cell.lattice, cell.positions, cell.kinds), true);
    benchmark::DoNotOptimize(stars.data());
  }
}
BENCHMARK(BM_KpointStarsOf216AtomSi)->Unit(benchmark::kMillisecond);

void BM_KpointStarsOfTwoAtomSiOn21Cubed(benchmark::State& state) {
  const Eigen::Matrix3d lattice = 0.5 * 5.43 * (Eigen::Matrix3d() << 0, 1, 1, 1, 0, 1, 1, 1, 0).finished();
  const std::vector<Eigen::Vector3d> positions = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.25)};
  const std::vector<Eigen::Vector3d> grid = fullGrid(21);
  for (auto _ : state) {
    const std::vector<std::size_t> stars =
        kpointStars(grid, crystalSymmetryOperations(lattice, positions, {0, 0}), true);
    benchmark::DoNotOptimize(stars.data());
  }
}
BENCHMARK(BM_KpointStarsOfTwoAtomSiOn21Cubed)->Unit(benchmark::kMillisecond);

}  // namespace
