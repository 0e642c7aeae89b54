// Projected densities of states and of energy, and the DOSCAR-style files that
// hold them. Every pair curve is one pass over all (k-point, band) or
// (tetrahedron, band) pairs; the caches keep them so that the atom blocks of the
// DOS file reuse the curves the total DOS computed.

#include <Eigen/Core>
#include <omp.h>
#include <boost/algorithm/string/trim.hpp>
#include <boost/progress.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "IO/fixedNotationTable.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/stateChunks.h"
#include "PAW/ParallelRegionError.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/blockedDenseAlgebra.h"
#include "utils/errors.h"
#include "utils/formatted.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! the VASP output that may hold the time step and end temperature of the header
const std::string vasprunFilename = "vasprun.xml";
//! decimal places of the energy-resolved files without "useDecimalPlaces"
constexpr int defaultDecimalPlaces = 5;
//! Angstrom in metres, for the lattice-vector lengths of the header
constexpr double angstromInMetres = 1e-10;
//! femtoseconds in seconds, for POTIM in the header
constexpr double femtosecondInSeconds = 1e-15;

//! most decimal places "useDecimalPlaces" may ask for: the digits a double holds
constexpr long maximumDecimalPlaces = 15;

//! refuses a block of energy curves (column 0 the energies, then spins columns per curve)
//! with a value that is not finite, the first named by curveWords(column), its energy and
//! spin ("the DOS of Si1 3s at -3.125 eV, spin 1")
void requireFiniteBlock(const Eigen::MatrixXd& block, int spins, const std::string& target, int decimalPlaces,
                        const std::function<std::string(Eigen::Index)>& curveWords) {
  requireFiniteResults(block.data(), static_cast<size_t>(block.size()), target, [&](size_t i) {
    const Eigen::Index row = static_cast<Eigen::Index>(i) % block.rows();
    const Eigen::Index column = static_cast<Eigen::Index>(i) / block.rows();
    if (column == 0) return std::string("the energy of row ") + std::to_string(row + 1);
    return curveWords(column) + " " + atEnergyWords(block(row, 0), decimalPlaces) + ", spin " +
           std::to_string((column - 1) % spins + 1);
  });
}

//! a data block in fixed notation: every number right-aligned to the widest of the block
void writeBlock(std::ofstream& out, const Eigen::MatrixXd& block, int decimalPlaces) {
  writeFixedNotationTable(out, block, decimalPlaces);
  out << "\n";
}

}  // namespace

// ---------------------------------------------------------------- caches

void LCAOCrystal::setupProjectedMatrix(std::string type) {
  boost::multi_array<curve, 3>* cache = nullptr;
  if (type == pCOHPtype) {
    cache = &_pCOHP;
  } else if (type == pDOStype) {
    cache = &_pDOS;
  } else {
    throw std::runtime_error(
        "LCAOCrystal::calcProjectedMatrix was called with invalid type string. Please contact the author.");
  }
  const long basisSize = static_cast<long>(_basisFunctions.size());
  cache->resize(boost::extents[0][0][0]);
  cache->resize(boost::extents[static_cast<long>(_numberOfSpins)][basisSize][basisSize]);

  if (!_tetrahedra.empty()) return;
  double width = 0.0;
  if (gaussianSmearingWidthOfControlFile(width)) _inverseGaussianSmearingWidth = 1.0 / width;
  std::ostringstream sigma;
  sigma << 1.0 / _inverseGaussianSmearingWidth;
  *tervaneCoutPtr << " using Gaussian smearing integration (sigma=" << sigma.str() << "eV)" << std::flush;
}

bool gaussianSmearingWidthOfControlFile(double& width) {
  try {
    width = readCaseInsensitiveKeywordFromFile<double>(controlFilename, gaussianSmearingWidthKeyword);
  } catch (const std::runtime_error&) {
    // no line holds the keyword, or nothing follows it: the width in use stays
    return false;
  }
  // A width of zero or below (also a value that is no number) would turn every curve
  // into NaN or mirror it; it is refused rather than written.
  if (!(width > 0.0) || !std::isfinite(width)) {
    throwWithErrorLine("\"" + gaussianSmearingWidthKeyword + "\" must be a positive width in eV.");
  }
  // far wider, every Gaussian spreads below what a double holds: every curve 0
  if (width > largestGaussianSmearingWidth)
    refuseControlValue(gaussianSmearingWidthKeyword,
                       "a width in eV greater than 0 and at most " + controlNumberText(largestGaussianSmearingWidth));
  return true;
}

void LCAOCrystal::freePDOS() {
  _pDOS.resize(boost::extents[0][0][0]);
  _realOverlap.resize(boost::extents[0][0][0]);
}

void LCAOCrystal::freePCOHP() { _pCOHP.resize(boost::extents[0][0][0]); }

void LCAOCrystal::_checkPairRequest(const boost::multi_array<curve, 3>& cache, int spin, int i, int j) const {
  const long basisSize = static_cast<long>(_basisFunctions.size());
  if (spin < 0 || spin >= static_cast<int>(cache.shape()[0]) || i < 0 || j < 0 || i >= basisSize ||
      j >= basisSize || static_cast<long>(cache.shape()[1]) != basisSize) {
    throwWithErrorLine("a projected density was requested for spin " + std::to_string(spin) + " and basis pair (" +
                       std::to_string(i) + ", " + std::to_string(j) + ") outside its prepared cache.");
  }
}

curve LCAOCrystal::_cachedPairCurve(boost::multi_array<curve, 3>& cache, int spin, int i, int j,
                                    PairElement element) {
  _checkPairRequest(cache, spin, i, j);
  const int a = std::min(i, j);
  const int b = std::max(i, j);
  curve& entry = cache[spin][a][b];
  if (entry.rows() == 0) {
    entry = _tetrahedra.empty() ? _pairCurveGaussianSmearing(spin, a, b, element)
                                : _pairCurveTetrahedronMethod(spin, a, b, element);
  }
  return entry;
}

curve LCAOCrystal::getPDOS(int spin, int i, int j) {
  return _cachedPairCurve(_pDOS, spin, i, j, &LCAOKpoint::getDosMatrixRealElementOnTheFly);
}

curve LCAOCrystal::getPDOE(int spin, int i, int j) {
  return _cachedPairCurve(_pCOHP, spin, i, j, &LCAOKpoint::getCohpMatrixRealElementOnTheFly);
}

curve LCAOCrystal::getPDOSGaussianSmearing(int spin, int i, int j) {
  return _pairCurveGaussianSmearing(spin, i, j, &LCAOKpoint::getDosMatrixRealElementOnTheFly);
}
curve LCAOCrystal::getPDOStetrahedronMethod(int spin, int i, int j) {
  return _pairCurveTetrahedronMethod(spin, i, j, &LCAOKpoint::getDosMatrixRealElementOnTheFly);
}
curve LCAOCrystal::getPDOEGaussianSmearing(int spin, int i, int j) {
  return _pairCurveGaussianSmearing(spin, i, j, &LCAOKpoint::getCohpMatrixRealElementOnTheFly);
}
curve LCAOCrystal::getPDOEtetrahedronMethod(int spin, int i, int j) {
  return _pairCurveTetrahedronMethod(spin, i, j, &LCAOKpoint::getCohpMatrixRealElementOnTheFly);
}

// ---------------------------------------------------------------- pair curves

namespace {

//! throws unless every k-point holds band energies and coefficients for bands bands of spin
//! and an N x N overlap matrix, so that the parallel loops never read past a matrix
void checkKpointData(const std::vector<LCAOKpointPtr>& kpoints, int spin, size_t bands, int i, int j,
                     size_t basisSize) {
  if (spin < 0 || i < 0 || j < 0 || static_cast<size_t>(i) >= basisSize || static_cast<size_t>(j) >= basisSize) {
    throwWithErrorLine("a projected density was requested for spin " + std::to_string(spin) + " and basis pair (" +
                       std::to_string(i) + ", " + std::to_string(j) + ") outside the basis.");
  }
  for (const LCAOKpointPtr& kpoint : kpoints) {
    const auto s = static_cast<size_t>(spin);
    const Eigen::Index n = static_cast<Eigen::Index>(bands);
    const Eigen::Index N = static_cast<Eigen::Index>(basisSize);
    if (!kpoint || kpoint->getNumberOfBands() < bands) {
      throwWithErrorLine("a k-point lacks the bands of the projected densities.");
    }
    // getEigenvalues and getCoefficientMatrix index their lists directly; the band
    // count above guarantees the lists were cut to the spins of the crystal
    if (kpoint->getEigenvalues(static_cast<int>(s)).size() < n ||
        kpoint->getCoefficientMatrix(static_cast<int>(s)).cols() < n ||
        kpoint->getCoefficientMatrix(static_cast<int>(s)).rows() != N || kpoint->getOverlapMatrix().rows() != N ||
        kpoint->getOverlapMatrix().cols() != N) {
      throwWithErrorLine("a k-point lacks the coefficients or overlaps of the projected densities.");
    }
  }
}

//! throws unless every k-point holds an N x N Hamilton matrix of spin
void checkFockianMatrices(const std::vector<LCAOKpointPtr>& kpoints, int spin, size_t basisSize) {
  for (const LCAOKpointPtr& kpoint : kpoints) {
    if (kpoint->getNumberOfFockianMatrices() <= static_cast<size_t>(spin) ||
        kpoint->getFockianMatrix(spin).rows() != static_cast<Eigen::Index>(basisSize) ||
        kpoint->getFockianMatrix(spin).cols() != static_cast<Eigen::Index>(basisSize)) {
      throwWithErrorLine("the density of energy needs the Hamilton matrices of every k-point.");
    }
  }
}

}  // namespace

void LCAOCrystal::_checkPairCurveRequest(int spin, int i, int j, PairElement element) const {
  if (spin < 0 || static_cast<size_t>(spin) >= _numberOfSpins) {
    throwWithErrorLine("a projected density was requested for the missing spin " + std::to_string(spin) + ".");
  }
  _checkEnergyGrid();
  checkKpointData(_kpoints, spin, _numberOfBands, i, j, _basisFunctions.size());
  if (element == &LCAOKpoint::getCohpMatrixRealElementOnTheFly) {
    checkFockianMatrices(_kpoints, spin, _basisFunctions.size());
  }
}

curve LCAOCrystal::_pairCurveGaussianSmearing(int spin, int i, int j, PairElement element) const {
  _checkPairCurveRequest(spin, i, j, element);
  const long bands = static_cast<long>(_numberOfBands);
  const double spinFactor = 3.0 - static_cast<double>(_numberOfSpins);
  curve result = sumStatesInChunks(static_cast<long>(_kpoints.size()) * bands, _energyRangePoints,
                                   [&](long pair, curve* own) {
                                     const LCAOKpoint& kpoint = *_kpoints[static_cast<size_t>(pair / bands)];
                                     const int band = static_cast<int>(pair % bands);
                                     const double weight =
                                         (kpoint.*element)(spin, band, i, j) * kpoint.getWeight() * spinFactor;
                                     gaussianSmearingIntegration(weight, kpoint.getEigenvalues(spin)(band),
                                                                 _energyRangeMin, _energyRangeMax,
                                                                 _inverseGaussianSmearingWidth, own);
                                   });
  finalizeGaussianSmearingIntegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

curve LCAOCrystal::_pairCurveTetrahedronMethod(int spin, int i, int j, PairElement element) const {
  _checkPairCurveRequest(spin, i, j, element);
  const std::vector<size_t> corners = _tetrahedronCornerIndices();
  const bool original = checkForInsensitiveKeywordInFile(controlFilename, skipDifferentiationForTetrahedronMethod);
  const tetrahedronIntegrator integrate = original ? tetrahedronIntegrationIncludingDirect : tetrahedronIntegration;
  const double factor = 0.25 * (3.0 - static_cast<double>(_numberOfSpins));
  const long bands = static_cast<long>(_numberOfBands);
  curve result = sumStatesInChunks(
      static_cast<long>(_tetrahedra.size()) * bands, _energyRangePoints, [&](long pair, curve* own) {
        const size_t t = static_cast<size_t>(pair / bands);
        const int band = static_cast<int>(pair % bands);
        double energies[4];
        for (size_t c = 0; c < 4; ++c) energies[c] = _kpoints[corners[4 * t + c]]->getEigenvalues(spin)(band);
        std::sort(energies, energies + 4);
        if (!(energies[0] < _energyRangeMax)) return;
        double sum = 0.0;
        for (size_t c = 0; c < 4; ++c) sum += ((*_kpoints[corners[4 * t + c]]).*element)(spin, band, i, j);
        integrate(factor * _tetrahedra[t].weight * sum, energies, _energyRangeMin, _energyRangeMax, own);
      });
  if (!original) finalizeTetrahedronItegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

// ---------------------------------------------------------------- per-orbital curves
// The files need, per spin, the curve of every basis function summed over its
// partners, sum_j pDOS(mu, j), and their total, never a single pair. Summed over j,
// the pair element of band b becomes Re(conj(C(mu, b)) (X C)(mu, b)) with X = S(k)
// for the DOS and H_s(k) for the density of energy: one matrix product per k-point
// gives the weights of all functions, and every state is integrated once for all
// of them (EnergyCurveBatch). The result equals the sum of the pair curves up to
// rounding; memory grows with N times the grid, not N^2.

namespace {

//! k-points whose orbital weights are computed together before their states are integrated
constexpr size_t kpointsPerGaussianBatch = 16;
//! tetrahedra whose (tetrahedron, band) pairs are integrated together
constexpr size_t tetrahedraPerBatch = 256;

//! everything the per-orbital curves read of the crystal
struct orbitalCurveInput {
  const std::vector<LCAOKpointPtr>* kpoints;
  const Tetrahedra* tetrahedra;
  int spin;
  Eigen::Index bands;
  Eigen::Index basisSize;
  double spinFactor;
  double Emin;
  double Emax;
  int points;
  double inverseWidth;
  bool originalTetrahedronMethod;
  bool hamilton;
};

//! W(mu, b) = Re(conj(C_s(mu, b)) (X C_s)(mu, b)), N x M, with X = S(k) or H_s(k)
Eigen::MatrixXd orbitalWeights(const LCAOKpoint& kpoint, const orbitalCurveInput& input) {
  const Eigen::MatrixXcd& x = input.hamilton ? kpoint.getFockianMatrix(input.spin) : kpoint.getOverlapMatrix();
  const Eigen::MatrixXcd coefficients = kpoint.getCoefficientMatrix(input.spin).leftCols(input.bands);
  const Eigen::MatrixXcd product = blockedProduct(x, coefficients);
  return coefficients.conjugate().cwiseProduct(product).real();
}

//! the orbital weights of kpoints[first ... last - 1], one matrix product per k-point; each
//! k-point writes only its own entry, and its product's blocks are the same on any thread,
//! so the numbers do not depend on the thread count. With fewer k-points than threads (a
//! large cell at Gamma alone) the k-points go one after another, each product on all threads.
std::vector<Eigen::MatrixXd> orbitalWeightsOf(const orbitalCurveInput& input, size_t first, size_t last) {
  std::vector<Eigen::MatrixXd> weights(last - first);
  const long count = static_cast<long>(last - first);
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (count >= omp_get_max_threads())
  for (long k = 0; k < count; ++k) error.run([&] {
    weights[static_cast<size_t>(k)] = orbitalWeights(*(*input.kpoints)[first + static_cast<size_t>(k)], input);
  });
  error.rethrow();
  return weights;
}

//! the per-orbital curves by Gaussian smearing, k-points in batches; progress(fraction done)
EnergyCurveBatch orbitalCurvesGaussianSmearing(const orbitalCurveInput& input,
                                               const std::function<void(double)>& progress) {
  EnergyCurveBatch batch(input.points, input.basisSize);
  const size_t kpointCount = input.kpoints->size();
  for (size_t first = 0; first < kpointCount; first += kpointsPerGaussianBatch) {
    const size_t last = std::min(kpointCount, first + kpointsPerGaussianBatch);
    const std::vector<Eigen::MatrixXd> weights = orbitalWeightsOf(input, first, last);
    const Eigen::Index states = static_cast<Eigen::Index>(last - first) * input.bands;
    Eigen::VectorXd energies(states);
    Eigen::MatrixXd stateWeights(input.basisSize, states);
    for (size_t k = first; k < last; ++k) {
      const LCAOKpoint& kpoint = *(*input.kpoints)[k];
      const Eigen::Index column = static_cast<Eigen::Index>(k - first) * input.bands;
      energies.segment(column, input.bands) = kpoint.getEigenvalues(input.spin).head(input.bands);
      stateWeights.middleCols(column, input.bands) = weights[k - first] * (kpoint.getWeight() * input.spinFactor);
    }
    gaussianSmearingIntegrationOfBatch(energies, stateWeights, input.Emin, input.Emax, input.inverseWidth, &batch);
    progress(static_cast<double>(last) / static_cast<double>(kpointCount));
  }
  finalizeGaussianSmearingIntegrationOfBatch(input.Emin, input.Emax, &batch);
  return batch;
}

//! the per-orbital curves by the tetrahedron method, tetrahedra in batches; progress(fraction done)
EnergyCurveBatch orbitalCurvesTetrahedronMethod(const orbitalCurveInput& input, const std::vector<size_t>& corners,
                                                const std::function<void(double)>& progress) {
  const std::vector<Eigen::MatrixXd> weights = orbitalWeightsOf(input, 0, input.kpoints->size());
  EnergyCurveBatch batch(input.points, input.basisSize);
  const double factor = 0.25 * input.spinFactor;
  const Tetrahedra& tetrahedra = *input.tetrahedra;
  for (size_t first = 0; first < tetrahedra.size(); first += tetrahedraPerBatch) {
    const size_t last = std::min(tetrahedra.size(), first + tetrahedraPerBatch);
    Eigen::Matrix4Xd energies(4, static_cast<Eigen::Index>(last - first) * input.bands);
    Eigen::MatrixXd stateWeights(input.basisSize, energies.cols());
    Eigen::Index pairs = 0;
    for (size_t t = first; t < last; ++t) {
      for (Eigen::Index band = 0; band < input.bands; ++band) {
        double sorted[4];
        for (size_t c = 0; c < 4; ++c) {
          sorted[c] = (*input.kpoints)[corners[4 * t + c]]->getEigenvalues(input.spin)(band);
        }
        std::sort(sorted, sorted + 4);
        if (!(sorted[0] < input.Emax)) continue;
        energies.col(pairs) = Eigen::Map<const Eigen::Vector4d>(sorted);
        auto column = stateWeights.col(pairs);
        column = weights[corners[4 * t]].col(band);
        for (size_t c = 1; c < 4; ++c) column += weights[corners[4 * t + c]].col(band);
        column *= factor * tetrahedra[t].weight;
        ++pairs;
      }
    }
    tetrahedronIntegrationOfBatch(energies.leftCols(pairs), stateWeights.leftCols(pairs), input.Emin, input.Emax,
                                  input.originalTetrahedronMethod, &batch);
    progress(static_cast<double>(last) / static_cast<double>(tetrahedra.size()));
  }
  finalizeTetrahedronItegrationOfBatch(input.Emin, input.Emax, input.originalTetrahedronMethod, &batch);
  return batch;
}

}  // namespace

std::vector<size_t> LCAOCrystal::_tetrahedronCornerIndices() const {
  // The corners point into the crystal's own k-point list; anything else would be read as
  // a k-point it is not.
  std::unordered_map<const Kpoint*, size_t> position;
  for (size_t k = 0; k < _kpoints.size(); ++k) position[_kpoints[k].get()] = k;
  std::vector<size_t> corners(4 * _tetrahedra.size());
  for (size_t t = 0; t < _tetrahedra.size(); ++t) {
    for (size_t c = 0; c < 4; ++c) {
      const auto found = position.find(_tetrahedra[t].corner[c]);
      if (found == position.end()) {
        throwWithErrorLine("a tetrahedron corner is not a k-point of the crystal in the local basis.");
      }
      corners[4 * t + c] = found->second;
    }
  }
  return corners;
}

EnergyCurveBatch LCAOCrystal::_orbitalCurves(int spin, bool hamilton, const std::function<void(double)>& progress) {
  if (spin < 0 || static_cast<size_t>(spin) >= _numberOfSpins) {
    throwWithErrorLine("a projected density was requested for the missing spin " + std::to_string(spin) + ".");
  }
  _checkEnergyGrid();
  checkKpointData(_kpoints, spin, _numberOfBands, 0, 0, _basisFunctions.size());
  if (hamilton) checkFockianMatrices(_kpoints, spin, _basisFunctions.size());
  orbitalCurveInput input;
  input.kpoints = &_kpoints;
  input.tetrahedra = &_tetrahedra;
  input.spin = spin;
  input.bands = static_cast<Eigen::Index>(_numberOfBands);
  input.basisSize = static_cast<Eigen::Index>(_basisFunctions.size());
  input.spinFactor = 3.0 - static_cast<double>(_numberOfSpins);
  input.Emin = _energyRangeMin;
  input.Emax = _energyRangeMax;
  input.points = _energyRangePoints;
  input.inverseWidth = _inverseGaussianSmearingWidth;
  input.originalTetrahedronMethod =
      checkForInsensitiveKeywordInFile(controlFilename, skipDifferentiationForTetrahedronMethod);
  input.hamilton = hamilton;
  if (_tetrahedra.empty()) return orbitalCurvesGaussianSmearing(input, progress);
  return orbitalCurvesTetrahedronMethod(input, _tetrahedronCornerIndices(), progress);
}

void LCAOCrystal::_checkEnergyGrid() const {
  if (_energyRangePoints < minimumEnergyRangePoints || !(_energyRangeMax > _energyRangeMin)) {
    throwWithErrorLine("the energy grid holds " + std::to_string(_energyRangePoints) + " points from " +
                       std::to_string(_energyRangeMin) + " to " + std::to_string(_energyRangeMax) +
                       " eV; at least " + std::to_string(minimumEnergyRangePoints) +
                       " points on a window of non-zero width are needed (" + energyRangePointsKeyword + ", " +
                       energyRangeStartKeyword + ", " + energyRangeEndKeyword + ").");
  }
}

namespace {

std::vector<curve> curvesOf(const EnergyCurveBatch& batch) {
  std::vector<curve> curves;
  curves.reserve(static_cast<size_t>(batch.curves()));
  for (Eigen::Index c = 0; c < batch.curves(); ++c) curves.push_back(batch.get(c));
  return curves;
}

//! a progress display of steps steps on standard output, advanced to fractions of them
class fractionProgress {
 public:
  explicit fractionProgress(unsigned long steps) : _steps(steps), _display(steps, std::cout, "\n", "", "") {}
  void operator()(double fraction) {
    const auto target = static_cast<unsigned long>(fraction * static_cast<double>(_steps));
    if (target > _display.count()) _display += target - _display.count();
  }

 private:
  unsigned long _steps;
  boost::progress_display _display;
};

}  // namespace

std::vector<curve> LCAOCrystal::getOrbitalPDOS(int spin) {
  return curvesOf(_orbitalCurves(spin, false, [](double) {}));
}

std::vector<curve> LCAOCrystal::getOrbitalPDOE(int spin) {
  return curvesOf(_orbitalCurves(spin, true, [](double) {}));
}

curve LCAOCrystal::getTDOS(int spin) {
  const auto basisSize = static_cast<unsigned long>(_basisFunctions.size());
  fractionProgress progress(basisSize * basisSize);
  return _orbitalCurves(spin, false, std::ref(progress)).sum();
}

curve LCAOCrystal::getEBand(int spin) { return _orbitalCurves(spin, true, [](double) {}).sum(); }

// ---------------------------------------------------------------- files

namespace {

//! the decimal places "useDecimalPlaces" asks for; the default, with a warning, when the
//! value is unusable
int decimalPlacesOfControlFile() {
  const std::optional<double> places = controlNumberOfKeyword(decimalPlacesForOutputFiles, true);
  if (!places) return defaultDecimalPlaces;
  // A negative count, one beyond what a double holds would give unreadable columns (or a
  // precision of some 10^19 digits); the default is used instead.
  if (!(*places >= 0.0 && *places <= maximumDecimalPlaces)) {
    printSummarizedWarningLine(
        "\"" + decimalPlacesForOutputFiles + "\" takes a whole number of decimal places from 0 to " +
        std::to_string(maximumDecimalPlaces) + ", not \"" +
        boost::algorithm::trim_copy(
            readStringAfterInsensitiveKeywordFromFile(controlFilename, decimalPlacesForOutputFiles)) +
        "\"; using " + std::to_string(defaultDecimalPlaces) + ".");
    return defaultDecimalPlaces;
  }
  return static_cast<int>(*places);
}

}  // namespace

int LCAOCrystal::_getDecimalPlaces() {
  if (_decimalPlaces < 0) _decimalPlaces = decimalPlacesOfControlFile();
  return _decimalPlaces;
}

void LCAOCrystal::writeProjectedDOSCARTotalpart(std::ofstream& out,
                                                std::function<curve(LCAOCrystal&, int)> totalCurve,
                                                std::string comment, const std::string& target,
                                                const std::string& curveName) {
  const int atoms = static_cast<int>(_atoms.size());
  const int spins = static_cast<int>(_numberOfSpins);
  const double fermiLevel = getFermiLevel();
  double potim = 0.0, teend = 0.0;
  try {
    potim = readKeywordFromFile<double>(vasprunFilename, "<i name=\"POTIM\">");
    teend = readKeywordFromFile<double>(vasprunFilename, "<i name=\"TEEND\">");
  } catch (const std::runtime_error&) {
    potim = 0.0;
    teend = 0.0;
  }
  // the curves first: the header lines then stand together with the block in the file
  std::vector<curve> totals;
  for (int s = 0; s < spins; ++s) totals.push_back(totalCurve(*this, s));

  const Eigen::Matrix3d lattice = _unitCell->getLatticeReal() * angstromInMetres;
  out << formatted("%4d %4d %4d %4d", atoms, atoms, 1, spins) << "\n";
  out << formatted("%15.7e %15.7e %15.7e %15.7e %15.7e", _unitCell->getCellVolumeReal(), lattice.col(0).norm(),
                   lattice.col(1).norm(), lattice.col(2).norm(), potim * femtosecondInSeconds)
      << "\n";
  out << formatted("%24e", teend) << "\n";
  out << "  CAR\n";
  out << comment << "\n";
  out << formatted("%16.8f %16.8f %5d %16.8f %16.8f", _energyRangeMax, _energyRangeMin, _energyRangePoints,
                   fermiLevel, 1.0)
      << "\n";

  Eigen::MatrixXd block(_energyRangePoints, 1 + 2 * spins);
  block.col(0) = energyGrid(_energyRangeMin - fermiLevel, _energyRangeMax - fermiLevel, _energyRangePoints).matrix();
  for (int s = 0; s < spins; ++s) {
    block.col(1 + s) = totals[static_cast<size_t>(s)].col(0).matrix();
    block.col(1 + spins + s) = totals[static_cast<size_t>(s)].col(1).matrix();
  }
  requireFiniteBlock(block, spins, target, _getDecimalPlaces(), [&](Eigen::Index column) {
    return std::string(column > spins ? "the integrated " : "the ") + curveName;
  });
  writeBlock(out, block, _getDecimalPlaces());
}

void LCAOCrystal::writeProjectedDOSCAR(std::string filename) {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipDOSKeyword)) {
    *tervaneCoutPtr << std::endl << "SKIPPING writing " << filename << "..." << std::flush;
    return;
  }
  // Checked before the sums, so that a file that cannot be written costs no time.
  ResultTextFile file(filename);
  std::ofstream& out = file.stream();
  const int spins = static_cast<int>(_numberOfSpins);
  std::vector<std::vector<curve>> orbitalCurves;
  {
    const auto basisSize = static_cast<unsigned long>(_basisFunctions.size());
    fractionProgress progress(basisSize * basisSize * static_cast<unsigned long>(spins));
    for (int s = 0; s < spins; ++s) {
      orbitalCurves.push_back(curvesOf(_orbitalCurves(s, false, [&progress, s, spins](double fraction) {
        progress((s + fraction) / spins);
      })));
    }
  }
  writeProjectedDOSCARTotalpart(
      out,
      [&orbitalCurves](LCAOCrystal& crystal, int spin) {
        curve total = curve::Zero(crystal.getEnergyRangePoints(), 2);
        for (const curve& orbital : orbitalCurves[static_cast<size_t>(spin)]) total += orbital;
        return total;
      },
      TotalDOSFileCommentLine, filename, "total DOS");

  const int basisSize = static_cast<int>(_basisFunctions.size());
  const double fermiLevel = getFermiLevel();
  const Eigen::ArrayXd energies =
      energyGrid(_energyRangeMin - fermiLevel, _energyRangeMax - fermiLevel, _energyRangePoints);
  const int decimalPlaces = _getDecimalPlaces();
  // The atoms' blocks are formatted side by side, one atom per thread, and written in atom
  // order: formatting them one after another was most of the writing. A round holds a few
  // blocks per thread, so that the text of many atoms is not held at once; what a block
  // writes or throws is reported in atom order, as when written one by one.
  const auto atomCount = static_cast<long>(_atoms.size());
  const long round = 4L * std::max(1, omp_get_max_threads());
  for (long firstAtom = 0; firstAtom < atomCount; firstAtom += round) {
    const long atomsInRound = std::min(round, atomCount - firstAtom);
    std::vector<std::string> texts(static_cast<std::size_t>(atomsInRound));
    std::vector<CapturedWork> work(texts.size());
#pragma omp parallel for schedule(dynamic, 1)
    for (long a = 0; a < atomsInRound; ++a) {
      const auto slot = static_cast<std::size_t>(a);
      work[slot].run([&] {
        const AtomPtr& atom = _atoms[static_cast<std::size_t>(firstAtom + a)];
        const std::vector<BungeSTO*> functions = atom->getLocalBasisFunctions();
        std::string header = formatted("%16.8f %16.8f %5d %16.8f %16.8f; Z=%3d; ", _energyRangeMax - fermiLevel,
                                       _energyRangeMin - fermiLevel, _energyRangePoints, fermiLevel, 1.0,
                                       atom->getAtomicNumber());
        for (const BungeSTO* function : functions) header += function->getName() + " ";

        Eigen::MatrixXd block(_energyRangePoints, 1 + static_cast<Eigen::Index>(functions.size()) * spins);
        block.col(0) = energies.matrix();
        Eigen::Index column = 1;
        for (const BungeSTO* function : functions) {
          const int mu = function->getIndex();
          if (mu < 0 || mu >= basisSize) throwWithErrorLine("a basis function of an atom lies outside the basis.");
          for (int s = 0; s < spins; ++s) {
            block.col(column++) = orbitalCurves[static_cast<size_t>(s)][static_cast<size_t>(mu)].col(0).matrix();
          }
        }
        requireFiniteBlock(block, spins, filename, decimalPlaces, [&](Eigen::Index column) {
          return "the DOS of " + atom->getElementSymbolForPrinting() + std::to_string(firstAtom + a + 1) + " " +
                 functions[static_cast<size_t>((column - 1) / spins)]->getName();
        });
        std::ostringstream text;
        text << header << "\n";
        writeFixedNotationTable(text, block, decimalPlaces);
        text << "\n";
        texts[slot] = text.str();
      });
    }
    for (std::size_t a = 0; a < texts.size(); ++a) {
      work[a].report();
      out << texts[a];
    }
  }
  file.commit();
}

void LCAOCrystal::writeDensityOfEnergy() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, densityOfEnergyKeyword)) return;
  *tervaneCoutPtr << std::endl << "writing " << densityOfEnergyFilename << "..." << std::flush;
  ResultTextFile file(densityOfEnergyFilename);
  std::ofstream& out = file.stream();
  writeProjectedDOSCARTotalpart(
      out, [](LCAOCrystal& crystal, int spin) { return crystal.getEBand(spin); }, DOEFileCommentLine,
      densityOfEnergyFilename, "density of energy");
  file.commit();
}
