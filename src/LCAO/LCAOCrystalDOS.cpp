// Projected densities of states and of energy, and the DOSCAR-style files that
// hold them. Every pair curve is one pass over all (k-point, band) or
// (tetrahedron, band) pairs; the caches keep them so that the atom blocks of the
// DOS file reuse the curves the total DOS computed.

#include <Eigen/Core>
#include <boost/progress.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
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

//! printf-style formatting of one header line
template <typename... Args>
std::string formatted(const char* format, Args... args) {
  // large enough for five doubles of any magnitude in the widest of the header formats
  char buffer[2048];
  const int length = std::snprintf(buffer, sizeof buffer, format, args...);
  return std::string(buffer, static_cast<size_t>(std::max(0, std::min(length, static_cast<int>(sizeof buffer) - 1))));
}

//! a data block in fixed notation: every number right-aligned to the widest of the block
void writeBlock(std::ofstream& out, const Eigen::MatrixXd& block, int decimalPlaces) {
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(decimalPlaces);
  const Eigen::IOFormat format(Eigen::StreamPrecision, 0, " ", "\n", "", "", "", "");
  out << block.format(format) << "\n";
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
  bool widthGiven = false;
  double width = 0.0;
  try {
    width = readCaseInsensitiveKeywordFromFile<double>(controlFilename, gaussianSmearingWidthKeyword);
    widthGiven = true;
  } catch (const std::runtime_error&) {
    // no line holds the keyword, or nothing follows it: the width in use stays
  }
  if (widthGiven) {
    // A width of zero or below (also a value that is no number) would turn every curve
    // into NaN or mirror it; it is refused rather than written.
    if (!(width > 0.0) || !std::isfinite(width)) {
      throwWithErrorLine("\"" + gaussianSmearingWidthKeyword + "\" must be a positive width in eV.");
    }
    _inverseGaussianSmearingWidth = 1.0 / width;
  }
  std::ostringstream sigma;
  sigma << 1.0 / _inverseGaussianSmearingWidth;
  *tervaneCoutPtr << " using Gaussian smearing integration (sigma=" << sigma.str() << "eV)" << std::flush;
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

}  // namespace

curve LCAOCrystal::_pairCurveGaussianSmearing(int spin, int i, int j, PairElement element) const {
  if (spin < 0 || static_cast<size_t>(spin) >= _numberOfSpins) {
    throwWithErrorLine("a projected density was requested for the missing spin " + std::to_string(spin) + ".");
  }
  checkKpointData(_kpoints, spin, _numberOfBands, i, j, _basisFunctions.size());
  const Eigen::Index points = _energyRangePoints;
  curve result = curve::Zero(points, 2);
  const long bands = static_cast<long>(_numberOfBands);
  const long pairs = static_cast<long>(_kpoints.size()) * bands;
  const double spinFactor = 3.0 - static_cast<double>(_numberOfSpins);
#pragma omp parallel
  {
    curve own = curve::Zero(points, 2);
#pragma omp for schedule(static)
    for (long pair = 0; pair < pairs; ++pair) {
      const LCAOKpoint& kpoint = *_kpoints[static_cast<size_t>(pair / bands)];
      const int band = static_cast<int>(pair % bands);
      const double weight = (kpoint.*element)(spin, band, i, j) * kpoint.getWeight() * spinFactor;
      gaussianSmearingIntegration(weight, kpoint.getEigenvalues(spin)(band), _energyRangeMin, _energyRangeMax,
                                  _inverseGaussianSmearingWidth, &own);
    }
#pragma omp critical
    result += own;
  }
  finalizeGaussianSmearingIntegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

curve LCAOCrystal::_pairCurveTetrahedronMethod(int spin, int i, int j, PairElement element) const {
  if (spin < 0 || static_cast<size_t>(spin) >= _numberOfSpins) {
    throwWithErrorLine("a projected density was requested for the missing spin " + std::to_string(spin) + ".");
  }
  checkKpointData(_kpoints, spin, _numberOfBands, i, j, _basisFunctions.size());
  // The corners point into the crystal's own k-point list; anything else would be read as
  // a k-point it is not.
  std::unordered_set<const Kpoint*> ownKpoints;
  for (const LCAOKpointPtr& kpoint : _kpoints) ownKpoints.insert(kpoint.get());
  std::vector<const LCAOKpoint*> corners(4 * _tetrahedra.size(), nullptr);
  for (size_t t = 0; t < _tetrahedra.size(); ++t) {
    for (int c = 0; c < 4; ++c) {
      const Kpoint* corner = _tetrahedra[t].corner[c];
      const auto* lcao = dynamic_cast<const LCAOKpoint*>(corner);
      if (!lcao || ownKpoints.count(corner) == 0) {
        throwWithErrorLine("a tetrahedron corner is not a k-point of the crystal in the local basis.");
      }
      corners[4 * t + static_cast<size_t>(c)] = lcao;
    }
  }
  const bool original = checkForInsensitiveKeywordInFile(controlFilename, skipDifferentiationForTetrahedronMethod);
  const tetrahedronIntegrator integrate = original ? tetrahedronIntegrationIncludingDirect : tetrahedronIntegration;
  const double factor = 0.25 * (3.0 - static_cast<double>(_numberOfSpins));
  const Eigen::Index points = _energyRangePoints;
  curve result = curve::Zero(points, 2);
  const long bands = static_cast<long>(_numberOfBands);
  const long pairs = static_cast<long>(_tetrahedra.size()) * bands;
#pragma omp parallel
  {
    curve own = curve::Zero(points, 2);
#pragma omp for schedule(static)
    for (long pair = 0; pair < pairs; ++pair) {
      const size_t t = static_cast<size_t>(pair / bands);
      const int band = static_cast<int>(pair % bands);
      double energies[4];
      for (size_t c = 0; c < 4; ++c) energies[c] = corners[4 * t + c]->getEigenvalues(spin)(band);
      std::sort(energies, energies + 4);
      if (!(energies[0] < _energyRangeMax)) continue;
      double sum = 0.0;
      for (size_t c = 0; c < 4; ++c) sum += (corners[4 * t + c]->*element)(spin, band, i, j);
      integrate(factor * _tetrahedra[t].weight * sum, energies, _energyRangeMin, _energyRangeMax, &own);
    }
#pragma omp critical
    result += own;
  }
  if (!original) finalizeTetrahedronItegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

// ---------------------------------------------------------------- totals

curve LCAOCrystal::getTDOS(int spin) {
  const int basisSize = static_cast<int>(_basisFunctions.size());
  curve total = curve::Zero(_energyRangePoints, 2);
  boost::progress_display progress(static_cast<unsigned long>(basisSize) * static_cast<unsigned long>(basisSize),
                                   std::cout, "\n", "", "");
  for (int a = 0; a < basisSize; ++a) {
    for (int i = 0; i < basisSize; ++i) {
      total += getPDOS(spin, a, i);
      ++progress;
    }
  }
  return total;
}

curve LCAOCrystal::getEBand(int spin) {
  const int basisSize = static_cast<int>(_basisFunctions.size());
  curve total = curve::Zero(_energyRangePoints, 2);
  for (int a = 0; a < basisSize; ++a) {
    for (int i = 0; i < basisSize; ++i) total += getPDOE(spin, a, i);
  }
  return total;
}

// ---------------------------------------------------------------- files

int LCAOCrystal::_getDecimalPlaces() {
  try {
    return static_cast<int>(
        readCaseInsensitiveKeywordFromFile<unsigned long>(controlFilename, decimalPlacesForOutputFiles));
  } catch (const std::runtime_error&) {
    return defaultDecimalPlaces;
  }
}

void LCAOCrystal::writeProjectedDOSCARTotalpart(std::ofstream& out,
                                                std::function<curve(LCAOCrystal&, int)> totalCurve,
                                                std::string comment) {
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
    const curve total = totalCurve(*this, s);
    block.col(1 + s) = total.col(0).matrix();
    block.col(1 + spins + s) = total.col(1).matrix();
  }
  writeBlock(out, block, _getDecimalPlaces());
}

void LCAOCrystal::writeProjectedDOSCAR(std::string filename) {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipDOSKeyword)) {
    *tervaneCoutPtr << std::endl << "SKIPPING writing " << filename << "..." << std::flush;
    return;
  }
  std::ofstream out(filename, std::ios::out | std::ios::trunc);
  writeProjectedDOSCARTotalpart(
      out, [](LCAOCrystal& crystal, int spin) { return crystal.getTDOS(spin); }, TotalDOSFileCommentLine);

  const int spins = static_cast<int>(_numberOfSpins);
  const int basisSize = static_cast<int>(_basisFunctions.size());
  const double fermiLevel = getFermiLevel();
  const Eigen::ArrayXd energies =
      energyGrid(_energyRangeMin - fermiLevel, _energyRangeMax - fermiLevel, _energyRangePoints);
  const int decimalPlaces = _getDecimalPlaces();
  for (const AtomPtr& atom : _atoms) {
    const std::vector<BungeSTO*> functions = atom->getLocalBasisFunctions();
    std::string header = formatted("%16.8f %16.8f %5d %16.8f %16.8f; Z=%3s; ", _energyRangeMax - fermiLevel,
                                   _energyRangeMin - fermiLevel, _energyRangePoints, fermiLevel, 1.0,
                                   std::to_string(atom->getAtomicNumber()).c_str());
    for (const BungeSTO* function : functions) header += function->getName() + " ";
    out << header << "\n";

    Eigen::MatrixXd block(_energyRangePoints, 1 + static_cast<Eigen::Index>(functions.size()) * spins);
    block.col(0) = energies.matrix();
    Eigen::Index column = 1;
    for (const BungeSTO* function : functions) {
      const int mu = function->getIndex();
      for (int s = 0; s < spins; ++s) {
        curve sum = curve::Zero(_energyRangePoints, 2);
        for (int j = 0; j < basisSize; ++j) sum += getPDOS(s, mu, j);
        block.col(column++) = sum.col(0).matrix();
      }
    }
    writeBlock(out, block, decimalPlaces);
  }
  out.close();
}

void LCAOCrystal::writeDensityOfEnergy() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, densityOfEnergyKeyword)) return;
  *tervaneCoutPtr << std::endl << "writing " << densityOfEnergyFilename << "..." << std::flush;
  std::ofstream out(densityOfEnergyFilename, std::ios::out | std::ios::trunc);
  writeProjectedDOSCARTotalpart(
      out, [](LCAOCrystal& crystal, int spin) { return crystal.getEBand(spin); }, DOEFileCommentLine);
  out.close();
}

// ---------------------------------------------------------------- Mulliken populations

void LCAOCrystal::MullikenPopulationAnalysis() {
  const Eigen::Index basisSize = static_cast<Eigen::Index>(_basisFunctions.size());
  Eigen::MatrixXcd sum = Eigen::MatrixXcd::Zero(basisSize, basisSize);
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    const Eigen::MatrixXcd& overlap = kpoint->getOverlapMatrix();
    const Eigen::MatrixXcd& density = kpoint->getDensityMatrix();
    if (overlap.rows() != basisSize || overlap.cols() != basisSize || density.rows() != basisSize ||
        density.cols() != basisSize) {
      throwWithErrorLine("a k-point lacks the overlap or density matrix of the Mulliken populations.");
    }
    sum += kpoint->getWeight() * overlap.cwiseProduct(density);
  }
  _GrossPopulationMulliken = sum.real().rowwise().sum();
  const Eigen::Index atoms = static_cast<Eigen::Index>(_atoms.size());
  _TotalGrossPopulationMulliken = Eigen::VectorXd::Zero(atoms);
  // Each function is summed into its atom by its own index, which holds whatever order
  // the basis was sorted in.
  for (Eigen::Index a = 0; a < atoms; ++a) {
    for (const BungeSTO* function : _atoms[static_cast<size_t>(a)]->getLocalBasisFunctions()) {
      const int mu = function->getIndex();
      if (mu < 0 || mu >= basisSize) throwWithErrorLine("a basis function of an atom lies outside the basis.");
      _TotalGrossPopulationMulliken(a) += _GrossPopulationMulliken(mu);
    }
  }
  if (_numberOfElectrons.size() != atoms) {
    throwWithErrorLine("the valence electron counts do not match the atoms of the Mulliken charges.");
  }
  _mullikenCharge = _numberOfElectrons - _TotalGrossPopulationMulliken;
}
