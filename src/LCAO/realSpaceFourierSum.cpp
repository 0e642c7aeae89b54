#include "LCAO/realSpaceFourierSum.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "PAW/ParallelRegionError.h"
#include "common/constants.h"

std::vector<Eigen::Vector3d> translationCube(int layers) {
  std::vector<Eigen::Vector3d> translations;
  if (layers < 0) return translations;
  const std::size_t side = 2 * static_cast<std::size_t>(layers) + 1;
  translations.reserve(side * side * side);
  for (int i = -layers; i <= layers; ++i)
    for (int j = -layers; j <= layers; ++j)
      for (int k = -layers; k <= layers; ++k) translations.emplace_back(i, j, k);
  return translations;
}

std::vector<bool> timeReversalPartnersPresent(const std::vector<Eigen::Vector3d>& kpointsFrac) {
  std::vector<bool> present(kpointsFrac.size(), false);
  for (std::size_t k = 0; k < kpointsFrac.size(); ++k)
    for (std::size_t p = 0; p < kpointsFrac.size() && !present[k]; ++p) {
      const Eigen::Vector3d sum = kpointsFrac[k] + kpointsFrac[p];
      present[k] = (sum - sum.array().round().matrix()).cwiseAbs().maxCoeff() <= partnerTolerance;
    }
  return present;
}

std::vector<Eigen::MatrixXcd> timeReversalSymmetricFourierSum(const std::vector<const Eigen::MatrixXcd*>& matrices,
                                                             const std::vector<Eigen::Vector3d>& kpointsFrac,
                                                             const std::vector<double>& weights,
                                                             const std::vector<Eigen::Vector3d>& translations) {
  const Eigen::Index kpoints = static_cast<Eigen::Index>(matrices.size());
  if (kpointsFrac.size() != matrices.size() || weights.size() != matrices.size())
    throw std::logic_error("Fourier sum: " + std::to_string(matrices.size()) + " matrices, " +
                           std::to_string(kpointsFrac.size()) + " k-points and " + std::to_string(weights.size()) +
                           " weights");
  const Eigen::Index n = kpoints > 0 ? matrices.front()->rows() : 0;
  for (const Eigen::MatrixXcd* matrix : matrices)
    if (matrix->rows() != n || matrix->cols() != n)
      throw std::logic_error("Fourier sum: the k-point matrices differ in size");

  const Eigen::Index count = static_cast<Eigen::Index>(translations.size());
  std::vector<Eigen::MatrixXcd> result(translations.size(), Eigen::MatrixXcd::Zero(n, n));
  if (count == 0 || kpoints == 0 || n == 0) return result;

  // w e^(i theta) (a + i b) = w (cos a - sin b) + i w (sin a + cos b). Rows: the real parts a
  // of the K matrices, then their imaginary parts b; columns: the real part of every
  // translation's sum, then its imaginary part, which only k-points with their partner keep.
  const std::vector<bool> partnered = timeReversalPartnersPresent(kpointsFrac);
  Eigen::MatrixXd phases = Eigen::MatrixXd::Zero(2 * kpoints, 2 * count);
  for (Eigen::Index t = 0; t < count; ++t)
    for (Eigen::Index k = 0; k < kpoints; ++k) {
      const double theta = twoPi * kpointsFrac[k].dot(translations[t]);
      const double c = weights[k] * std::cos(theta);
      const double s = weights[k] * std::sin(theta);
      phases(k, t) = c;
      phases(kpoints + k, t) = -s;
      if (partnered[k]) {
        phases(k, count + t) = s;
        phases(kpoints + k, count + t) = c;
      }
    }

  // Blocks of whole columns nu, their size fixed by the problem alone, so that every
  // entry is summed in the same order whatever the number of threads.
  const Eigen::Index columnsPerBlock = std::max<Eigen::Index>(
      1, std::min<Eigen::Index>((n + fourierSumBlocks - 1) / fourierSumBlocks,
                                fourierSumStagingEntries / (2 * kpoints * n)));
  const long blocks = static_cast<long>((n + columnsPerBlock - 1) / columnsPerBlock);

  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (long block = 0; block < blocks; ++block) error.run([&] {
    const Eigen::Index first = block * columnsPerBlock;
    const Eigen::Index columns = std::min(columnsPerBlock, n - first);
    // One row per entry (mu, nu) of the block, column-major.
    Eigen::MatrixXd staged(n * columns, 2 * kpoints);
    for (Eigen::Index k = 0; k < kpoints; ++k) {
      const auto part = matrices[k]->middleCols(first, columns);
      Eigen::Map<Eigen::MatrixXd>(staged.col(k).data(), n, columns) = part.real();
      Eigen::Map<Eigen::MatrixXd>(staged.col(kpoints + k).data(), n, columns) = part.imag();
    }
    const Eigen::MatrixXd sums = staged * phases;
    for (Eigen::Index t = 0; t < count; ++t) {
      const Eigen::Map<const Eigen::MatrixXd> real(sums.col(t).data(), n, columns);
      const Eigen::Map<const Eigen::MatrixXd> imag(sums.col(count + t).data(), n, columns);
      result[t].middleCols(first, columns).real() = real;
      result[t].middleCols(first, columns).imag() = imag;
    }
  });
  error.rethrow();
  return result;
}
