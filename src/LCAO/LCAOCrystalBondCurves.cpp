// Energy curves of orbital pairs: every band state carries, for each pair
// (mu, nu) of a bond at translation T, the weight
//   f_s w_k R_mu,nu Re[exp(-2 pi i k.T) C_nu,n(k) conj(C_mu,n(k))]
// with R the pair's real-space element, and is integrated on the energy grid.
// Because the integration is linear in the weight, a bond's summed curve is
// integrated once per state with the weights of all its pairs added first.
//
// Both passes are deterministic for any thread count: the state weights are
// formed per k-point into their own column, and the batch integrators add the
// states to every curve in state order, evaluating each state's profile once for
// all curves of a batch (the orbital pairs of an orbital-wise bond).

#include <Eigen/Core>

#include <algorithm>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

namespace {

//! curves integrated together (their state weights are held at once, bands x k-points each)
constexpr size_t curvesPerBatch = 32;
//! k-points or tetrahedra whose states are handed to the batch integrators at a time
constexpr size_t unitsPerChunk = 2048;

//! throws unless spin, the pairs and every k-point's energies and coefficients cover what the
//! curves read, so that the parallel regions never index past a matrix
void checkPairCurveRequest(const std::vector<LCAOKpointPtr>& kpoints, size_t spins, int spin, size_t bands,
                           size_t basisSize, const std::vector<std::pair<int, int>>& pairs, size_t elements,
                           int points) {
  if (spin < 0 || static_cast<size_t>(spin) >= spins) {
    throwWithErrorLine("a bonding curve was requested for the missing spin " + std::to_string(spin + 1) + ".");
  }
  if (elements != pairs.size()) {
    throwWithErrorLine("a bonding curve received " + std::to_string(elements) + " real-space elements for " +
                       std::to_string(pairs.size()) + " orbital pairs.");
  }
  if (points < 1) throwWithErrorLine("a bonding curve was requested on an empty energy grid.");
  for (const std::pair<int, int>& pair : pairs) {
    if (pair.first < 0 || pair.second < 0 || static_cast<size_t>(pair.first) >= basisSize ||
        static_cast<size_t>(pair.second) >= basisSize) {
      throwWithErrorLine("a bonding curve was requested for the basis pair (" + std::to_string(pair.first) + ", " +
                         std::to_string(pair.second) + ") outside the basis.");
    }
  }
  const Eigen::Index n = static_cast<Eigen::Index>(bands);
  for (const LCAOKpointPtr& kpoint : kpoints) {
    if (!kpoint || kpoint->getNumberOfBands() < bands || kpoint->getEigenvalues(spin).size() < n ||
        kpoint->getCoefficientMatrix(spin).cols() < n ||
        kpoint->getCoefficientMatrix(spin).rows() != static_cast<Eigen::Index>(basisSize)) {
      throwWithErrorLine("a k-point lacks the band energies or coefficients of the bonding curves.");
    }
  }
}

}  // namespace

std::vector<curve> LCAOCrystal::orbitalPairCurves(int spin, const std::vector<std::pair<int, int>>& pairs,
                                                  const std::vector<double>& elements,
                                                  const Eigen::Vector3d& translation, bool perPair) const {
  const int points = _energyRangePoints;
  checkPairCurveRequest(_kpoints, _numberOfSpins, spin, _numberOfBands, _basisFunctions.size(), pairs,
                        elements.size(), points);
  const size_t curves = perPair ? pairs.size() : 1;
  std::vector<curve> result(curves, curve::Zero(points, 2));
  if (pairs.empty()) return result;

  const Eigen::Index bands = static_cast<Eigen::Index>(_numberOfBands);
  const Eigen::Index kpoints = static_cast<Eigen::Index>(_kpoints.size());
  const double spinFactor = 3.0 - static_cast<double>(_numberOfSpins);

  // Tetrahedron corners as positions in the k-point list; they must be the crystal's own.
  const bool tetrahedra = !_tetrahedra.empty();
  std::vector<Eigen::Index> cornerColumns;
  bool original = false;
  if (tetrahedra) {
    for (size_t corner : _tetrahedronCornerIndices()) cornerColumns.push_back(static_cast<Eigen::Index>(corner));
    original = checkForInsensitiveKeywordInFile(controlFilename, skipDifferentiationForTetrahedronMethod);
  }

  // phases exp(-2 pi i k.T) of the energy part, one per k-point
  std::vector<std::complex<double>> phases(static_cast<size_t>(kpoints));
  for (Eigen::Index k = 0; k < kpoints; ++k) {
    const double kT = _kpoints[static_cast<size_t>(k)]->getCoordinatesFrac().dot(translation);
    phases[static_cast<size_t>(k)] = std::polar(1.0, -twoPi * kT);
  }

  const size_t units = tetrahedra ? _tetrahedra.size() : static_cast<size_t>(kpoints);
  for (size_t group = 0; group < curves; group += curvesPerBatch) {
    const size_t groupCurves = std::min(curvesPerBatch, curves - group);
    // Weights per (band, k-point) of every curve of the group, without k-point weight and
    // spin factor; a curve whose pairs have no real-space element stays exactly zero.
    std::vector<Eigen::MatrixXd> stateWeights(groupCurves, Eigen::MatrixXd::Zero(bands, kpoints));
    ParallelRegionError error;
#pragma omp parallel for schedule(static)
    for (Eigen::Index k = 0; k < kpoints; ++k) error.run([&] {
      const Eigen::MatrixXcd& coefficients = _kpoints[static_cast<size_t>(k)]->getCoefficientMatrix(spin);
      const std::complex<double> phase = phases[static_cast<size_t>(k)];
      for (size_t c = 0; c < groupCurves; ++c) {
        const size_t firstPair = perPair ? group + c : 0;
        const size_t lastPair = perPair ? group + c + 1 : pairs.size();
        auto column = stateWeights[c].col(k);
        for (size_t p = firstPair; p < lastPair; ++p) {
          if (elements[p] == 0.0) continue;
          const auto mu = coefficients.row(pairs[p].first).head(bands).array();
          const auto nu = coefficients.row(pairs[p].second).head(bands).array();
          column.array() += elements[p] * (phase * (nu * mu.conjugate())).real().transpose();
        }
      }
    });
    error.rethrow();

    // The states go to the batch integrators in chunks, in unit and band order, so that
    // the weights held at a time stay small; each state's profile is evaluated once for
    // all curves of the group.
    EnergyCurveBatch batch(points, static_cast<Eigen::Index>(groupCurves));
    for (size_t firstUnit = 0; firstUnit < units; firstUnit += unitsPerChunk) {
      const size_t lastUnit = std::min(units, firstUnit + unitsPerChunk);
      const Eigen::Index states = static_cast<Eigen::Index>(lastUnit - firstUnit) * bands;
      Eigen::MatrixXd weights(static_cast<Eigen::Index>(groupCurves), states);
      if (!tetrahedra) {
        Eigen::VectorXd energies(states);
        for (size_t unit = firstUnit; unit < lastUnit; ++unit) {
          const LCAOKpoint& kpoint = *_kpoints[unit];
          const double factor = kpoint.getWeight() * spinFactor;
          const Eigen::Index k = static_cast<Eigen::Index>(unit);
          for (Eigen::Index n = 0; n < bands; ++n) {
            const Eigen::Index state = static_cast<Eigen::Index>(unit - firstUnit) * bands + n;
            energies(state) = kpoint.getEigenvalues(spin)(n);
            for (size_t c = 0; c < groupCurves; ++c) {
              weights(static_cast<Eigen::Index>(c), state) = stateWeights[c](n, k) * factor;
            }
          }
        }
        gaussianSmearingIntegrationOfBatch(energies, weights, _energyRangeMin, _energyRangeMax,
                                           _inverseGaussianSmearingWidth, &batch);
      } else {
        Eigen::Matrix4Xd energies(4, states);
        Eigen::Index kept = 0;
        for (size_t unit = firstUnit; unit < lastUnit; ++unit) {
          const double factor = 0.25 * spinFactor * _tetrahedra[unit].weight;
          for (Eigen::Index n = 0; n < bands; ++n) {
            double corners[4];
            for (size_t corner = 0; corner < 4; ++corner) {
              corners[corner] = _kpoints[static_cast<size_t>(cornerColumns[4 * unit + corner])]->getEigenvalues(spin)(n);
            }
            std::sort(corners, corners + 4);
            // a state entirely at or above the top of the window adds nothing
            if (!(corners[0] < _energyRangeMax)) continue;
            for (int corner = 0; corner < 4; ++corner) energies(corner, kept) = corners[corner];
            for (size_t c = 0; c < groupCurves; ++c) {
              double sum = 0.0;
              for (size_t corner = 0; corner < 4; ++corner) sum += stateWeights[c](n, cornerColumns[4 * unit + corner]);
              weights(static_cast<Eigen::Index>(c), kept) = factor * sum;
            }
            ++kept;
          }
        }
        if (kept > 0) {
          tetrahedronIntegrationOfBatch(energies.leftCols(kept), weights.leftCols(kept), _energyRangeMin,
                                        _energyRangeMax, original, &batch);
        }
      }
    }
    if (!tetrahedra) {
      finalizeGaussianSmearingIntegrationOfBatch(_energyRangeMin, _energyRangeMax, &batch);
    } else {
      finalizeTetrahedronItegrationOfBatch(_energyRangeMin, _energyRangeMax, original, &batch);
    }
    for (size_t c = 0; c < groupCurves; ++c) result[group + c] = batch.get(static_cast<Eigen::Index>(c));
  }
  return result;
}

namespace {

//! one pair's curve through the crystal's batched form
curve singlePairCurve(const LCAOCrystal& crystal, const LCAOCrystal::kpointMatrixGetter& getter, int spin, int mu,
                      int nu, int row, int column, const Eigen::Vector3d& translation) {
  const double element = crystal.fourierTransformNumberToRealspace(getter, translation, spin, row, column, 1.0).real();
  return crystal.orbitalPairCurves(spin, {{mu, nu}}, {element}, translation, false).front();
}

}  // namespace

curve LCAOCrystal::getPCOOP(int spin, int mu, int nu, const Eigen::Vector3d& translation) {
  return singlePairCurve(*this, overlapMatrixGetter(), spin, mu, nu, mu, nu, translation);
}

curve LCAOCrystal::getPCOHP(int spin, int mu, int nu, const Eigen::Vector3d& translation) {
  return singlePairCurve(*this, fockianMatrixGetter(), spin, mu, nu, mu, nu, translation);
}

curve LCAOCrystal::getCOBI(int spin, int mu, int nu, const Eigen::Vector3d& translation) {
  return singlePairCurve(*this, densityMatrixGetter(), spin, mu, nu, nu, mu, translation);
}
