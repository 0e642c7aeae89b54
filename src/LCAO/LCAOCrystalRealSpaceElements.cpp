// Real-space matrix elements between basis functions by the k-point Fourier sum
// X_ab(T) = sum_k w_k Re[exp(+2 pi i d k.T) X_ab(k)]. The bonding analyses ask
// for hundreds of elements at a time, so the batched form reads every k-point's
// matrix once, in place, and evaluates one phase per distinct translation.

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "common/constants.h"
#include "utils/errors.h"

namespace {

//! the k-points are summed in at most this many contiguous blocks, each in list order,
//! and the blocks are added in block order: the same additions for every thread count
constexpr size_t fourierSumBlocks = 64;

//! translations compared exactly: they are whole numbers held as doubles
typedef std::tuple<double, double, double> translationKey;

}  // namespace

LCAOCrystal::kpointMatrixGetter LCAOCrystal::overlapMatrixGetter() {
  return [](const LCAOKpoint& kpoint, int) -> const Eigen::MatrixXcd& { return kpoint.getOverlapMatrix(); };
}

LCAOCrystal::kpointMatrixGetter LCAOCrystal::fockianMatrixGetter() {
  return [](const LCAOKpoint& kpoint, int spin) -> const Eigen::MatrixXcd& {
    if (spin < 0 || static_cast<size_t>(spin) >= kpoint.getNumberOfFockianMatrices()) {
      throwWithErrorLine("k-point " + std::to_string(kpoint.getIndex() + 1) + " holds no Hamilton matrix for spin " +
                         std::to_string(spin + 1) + ".");
    }
    return kpoint.getFockianMatrix(spin);
  };
}

LCAOCrystal::kpointMatrixGetter LCAOCrystal::densityMatrixGetter() {
  return [](const LCAOKpoint& kpoint, int) -> const Eigen::MatrixXcd& { return kpoint.getDensityMatrix(); };
}

std::complex<double> LCAOCrystal::fourierTransformNumberToRealspace(const kpointMatrixGetter& getter,
                                                                    const Eigen::Vector3d& translation, int spin,
                                                                    int a, int b, double d) const {
  return fourierTransformNumbersToRealspace(getter, {realSpaceElementRequest{translation, a, b}}, spin, d).front();
}

std::vector<std::complex<double>> LCAOCrystal::fourierTransformNumbersToRealspace(
    const kpointMatrixGetter& getter, const std::vector<realSpaceElementRequest>& requests, int spin,
    double d) const {
  const size_t count = requests.size();
  std::vector<std::complex<double>> result(count, std::complex<double>(0.0, 0.0));
  if (count == 0 || _kpoints.empty()) return result;

  // Distinct translations, so that each k-point forms one phase per translation.
  std::map<translationKey, size_t> translationIndex;
  std::vector<Eigen::Vector3d> translations;
  std::vector<size_t> requestTranslation(count);
  Eigen::Index largestIndex = 0;
  for (size_t r = 0; r < count; ++r) {
    const realSpaceElementRequest& request = requests[r];
    const translationKey key(request.translation(0), request.translation(1), request.translation(2));
    auto found = translationIndex.find(key);
    if (found == translationIndex.end()) {
      found = translationIndex.emplace(key, translations.size()).first;
      translations.push_back(request.translation);
    }
    requestTranslation[r] = found->second;
    if (request.row < 0 || request.column < 0) {
      throwWithErrorLine("a real-space element was requested for the negative basis index pair (" +
                         std::to_string(request.row) + ", " + std::to_string(request.column) + ").");
    }
    largestIndex = std::max<Eigen::Index>(largestIndex, std::max(request.row, request.column));
  }

  // Every matrix is checked before the parallel region, which then only reads.
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    if (!kpoint) throwWithErrorLine("the crystal holds an empty k-point.");
    const Eigen::MatrixXcd& matrix = getter(*kpoint, spin);
    if (matrix.rows() <= largestIndex || matrix.cols() <= largestIndex) {
      throwWithErrorLine("the matrix of k-point " + std::to_string(kpoint->getIndex() + 1) + " (" +
                         std::to_string(matrix.rows()) + " x " + std::to_string(matrix.cols()) +
                         ") does not hold the basis index " + std::to_string(largestIndex) +
                         " of a real-space element.");
    }
  }

  const size_t kpoints = _kpoints.size();
  const size_t blocks = std::min(kpoints, fourierSumBlocks);
  std::vector<std::vector<double>> blockSums(blocks, std::vector<double>(count, 0.0));
  ParallelRegionError error;
#pragma omp parallel
  {
    std::vector<std::complex<double>> phases;
    error.run([&] { phases.resize(translations.size()); });
#pragma omp for schedule(dynamic, 1)
    for (size_t block = 0; block < blocks; ++block) error.run([&] {
      std::vector<double>& sum = blockSums[block];
      const size_t first = block * kpoints / blocks;
      const size_t last = (block + 1) * kpoints / blocks;
      for (size_t k = first; k < last; ++k) {
        const LCAOKpoint& kpoint = *_kpoints[k];
        const Eigen::MatrixXcd& matrix = getter(kpoint, spin);
        const Eigen::Vector3d& frac = kpoint.getCoordinatesFrac();
        for (size_t t = 0; t < translations.size(); ++t) {
          phases[t] = std::polar(1.0, twoPi * d * frac.dot(translations[t]));
        }
        const double weight = kpoint.getWeight();
        for (size_t r = 0; r < count; ++r) {
          const std::complex<double> z = phases[requestTranslation[r]] * matrix(requests[r].row, requests[r].column);
          sum[r] += z.real() * weight;
        }
      }
    });
  }
  error.rethrow();
  for (size_t block = 0; block < blocks; ++block) {
    for (size_t r = 0; r < count; ++r) result[r] += blockSums[block][r];
  }
  return result;
}
