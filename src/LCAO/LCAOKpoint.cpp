#include "LCAO/LCAOKpoint.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWKpoint.h"
#include "common/indexSets.h"
#include "math/blockedDenseAlgebra.h"

LCAOKpoint::LCAOKpoint(LCAOCrystal* lcaoCrystal, boost::shared_ptr<PAWKpoint> pawKpoint, UnitCellPtr unitCell,
                       int index)
    : Kpoint() {
  _LCAOKpointInit();
  _lcaoCrystal = lcaoCrystal;
  _unitCell = unitCell;
  _numberOfBands = lcaoCrystal->getNumberOfBands();
  _coordinatesFrac = pawKpoint->getCoordinatesFrac();
  _weight = pawKpoint->getWeight();
  _index = index;
}

LCAOKpoint::LCAOKpoint() : Kpoint() { _LCAOKpointInit(); }

void LCAOKpoint::_LCAOKpointInit() {
  _lcaoCrystal = nullptr;
  _unitCell.reset();
  _numberOfBands = 0;
  _spilling.resize(0);
  _chargeSpilling.resize(0);
  _bandwiseSpilling.resize(0, 0);
  _transferMatrix.clear();
  _coefficientMatrix.clear();
  _fockianMatrix.clear();
  _eigenvalues.clear();
  _occupationNumbers.clear();
  _overlapMatrix.resize(0, 0);
  _overlapDecomposition.reset();
  _bandOverlaps.clear();
  _energiesBeyondCut.clear();
  _bandsLeftOut.clear();
}

Eigen::Vector3d LCAOKpoint::getCoordinatesRec() {
  if (_coordinatesRec.isZero(unsetCoordinatesTolerance))
    _coordinatesRec = _unitCell->getLatticeRec() * _coordinatesFrac;
  return _coordinatesRec;
}

std::string LCAOKpoint::_matrixFileLabel() const {
  std::ostringstream label;
  label << _index + 1 << " at " << _coordinatesFrac.transpose();
  return label.str();
}

void LCAOKpoint::setNumberOfBands(size_t numberOfBands) {
  _numberOfBands = numberOfBands;
  const auto bands = static_cast<Eigen::Index>(numberOfBands);
  // Whether the cut splits a degenerate level is told by the first band it drops.
  if (!_eigenvalues.empty() && _eigenvalues.front().size() > bands) {
    _energiesBeyondCut.clear();
    for (const Eigen::VectorXd& energies : _eigenvalues) _energiesBeyondCut.push_back(energies(bands));
  }
  // Bands only ever get fewer; should the count grow, the new bands are zero
  // rather than undefined memory.
  for (Eigen::MatrixXcd& transfer : _transferMatrix)
    transfer.conservativeResizeLike(Eigen::MatrixXcd::Zero(transfer.rows(), bands));
  for (Eigen::MatrixXcd& coefficients : _coefficientMatrix)
    coefficients.conservativeResizeLike(Eigen::MatrixXcd::Zero(coefficients.rows(), bands));
  for (Eigen::VectorXd& energies : _eigenvalues) energies.conservativeResizeLike(Eigen::VectorXd::Zero(bands));
  for (Eigen::VectorXd& occupations : _occupationNumbers)
    occupations.conservativeResizeLike(Eigen::VectorXd::Zero(bands));
  for (Eigen::MatrixXcd& overlaps : _bandOverlaps)
    overlaps.conservativeResizeLike(Eigen::MatrixXcd::Zero(bands, bands));
}

void LCAOKpoint::calculateDensityMatrix(const std::vector<Eigen::VectorXd>* occupations) {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  const auto n = static_cast<Eigen::Index>(_lcaoCrystal->getNumberOfBasisFunctions());
  _densityMatrix.setZero(n, n);
  const double spinFactor = 3.0 - static_cast<double>(spins);
  const std::vector<Eigen::VectorXd>& f = occupations && occupations->size() >= spins ? *occupations : _occupationNumbers;
  for (size_t s = 0; s < spins; ++s) {
    const Eigen::MatrixXcd& c = _coefficientMatrix[s];
    const Eigen::VectorXd weights = spinFactor * f[s];
    // The row index carries the conjugate: P = (C diag(w) C^H)^T = conj(C diag(w) C^H).
    _densityMatrix += blockedHermitianProduct(c, weights).conjugate();
  }
}

size_t bandsOfLevelAtCut(const Eigen::VectorXd& energies, double nextEnergy, double tolerance) {
  size_t count = 0;
  double above = nextEnergy;
  for (Eigen::Index b = energies.size() - 1; b >= 0 && above - energies(b) <= tolerance; --b) {
    ++count;
    above = energies(b);
  }
  return count;
}

std::vector<size_t> degenerateLevels(const Eigen::VectorXd& energies, double tolerance) {
  std::vector<size_t> levels(static_cast<size_t>(energies.size()), 0);
  for (Eigen::Index b = 1; b < energies.size(); ++b)
    levels[static_cast<size_t>(b)] = levels[static_cast<size_t>(b - 1)] + (energies(b) - energies(b - 1) > tolerance ? 1 : 0);
  return levels;
}

const std::vector<size_t>& LCAOKpoint::leaveOutLevelAtCut() {
  _bandsLeftOut.assign(_coefficientMatrix.size(), 0);
  for (size_t s = 0; s < _coefficientMatrix.size() && s < _energiesBeyondCut.size() && s < _eigenvalues.size(); ++s) {
    const size_t level = bandsOfLevelAtCut(_eigenvalues[s], _energiesBeyondCut[s], degenerateLevelTolerance);
    // A level that fills every kept band is no split worth leaving the k-point empty for.
    if (level == 0 || level >= static_cast<size_t>(_coefficientMatrix[s].cols())) continue;
    _bandsLeftOut[s] = level;
    _coefficientMatrix[s].rightCols(static_cast<Eigen::Index>(level)).setZero();
  }
  return _bandsLeftOut;
}

namespace {

//! true when both k-points hold as many energies and occupations in every spin and their
//! energies agree band by band within tolerance
bool sameStates(const LCAOKpoint& a, const LCAOKpoint& b, size_t spins, double tolerance) {
  for (size_t s = 0; s < spins; ++s) {
    const auto spin = static_cast<int>(s);
    const Eigen::VectorXd& ea = a.getEigenvalues(spin);
    const Eigen::VectorXd& eb = b.getEigenvalues(spin);
    if (ea.size() != eb.size() || a.getOccupationNumbers(spin).size() != b.getOccupationNumbers(spin).size())
      return false;
    if (ea.size() > 0 && !((ea - eb).cwiseAbs().maxCoeff<Eigen::PropagateNaN>() <= tolerance)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::vector<Eigen::VectorXd>> occupationsAveragedOverEquivalentStates(
    const std::vector<LCAOKpointPtr>& kpoints, size_t spins, const std::vector<size_t>& stars) {
  const double tolerance = LCAOKpoint::degenerateLevelTolerance;
  std::vector<std::vector<Eigen::VectorXd>> averaged;
  averaged.reserve(kpoints.size());
  for (const LCAOKpointPtr& kpoint : kpoints) averaged.push_back(kpoint->getOccupationNumberLists());

  // k-points of one star whose spectra are equal, found among neighbours in the order of their
  // energy sums. Equal spectra alone are no reason: under tetrahedra, points no symmetry relates
  // may meet in energy and still be weighted apart by right. Within a star, the spectra still
  // decide, for a magnetic order or a structure only nearly symmetric that breaks the symmetry.
  const auto starOf = [&stars](size_t k) { return k < stars.size() ? stars[k] : k; };
  std::vector<size_t> weighted;
  std::vector<double> sums(kpoints.size(), 0.0);
  size_t bands = 0;
  for (size_t k = 0; k < kpoints.size(); ++k) {
    if (!(kpoints[k]->getWeight() > 0.0) || kpoints[k]->getEigenvalueLists().size() < spins) continue;
    size_t count = 0;
    for (size_t s = 0; s < spins; ++s) {
      sums[k] += kpoints[k]->getEigenvalues(static_cast<int>(s)).sum();
      count += static_cast<size_t>(kpoints[k]->getEigenvalues(static_cast<int>(s)).size());
    }
    if (!std::isfinite(sums[k])) continue;
    bands = std::max(bands, count);
    weighted.push_back(k);
  }
  std::sort(weighted.begin(), weighted.end(), [&](size_t a, size_t b) { return sums[a] < sums[b]; });
  IndexSets sets(kpoints.size());
  const double window = static_cast<double>(bands) * tolerance;
  for (size_t i = 0; i < weighted.size(); ++i)
    for (size_t j = i + 1; j < weighted.size() && sums[weighted[j]] - sums[weighted[i]] <= window; ++j)
      if (starOf(weighted[i]) == starOf(weighted[j]) &&
          sameStates(*kpoints[weighted[i]], *kpoints[weighted[j]], spins, tolerance))
        sets.join(weighted[i], weighted[j]);
  // Joined through neighbours, a chain can reach points whose spectra differ by more than the
  // tolerance. Which link to break would be a choice the energies do not make: the points of
  // such a chain keep their own occupations.
  std::vector<std::vector<size_t>> joined(kpoints.size()), groups;
  for (const size_t k : weighted) joined[sets.root(k)].push_back(k);
  for (std::vector<size_t>& group : joined) {
    bool pairwise = true;
    for (size_t i = 0; i < group.size() && pairwise; ++i)
      for (size_t j = i + 1; j < group.size() && pairwise; ++j)
        pairwise = sameStates(*kpoints[group[i]], *kpoints[group[j]], spins, tolerance);
    if (pairwise) {
      groups.push_back(std::move(group));
    } else {
      for (const size_t k : group) groups.push_back({k});
    }
  }
  // a k-point without weight adds nothing to a sum: only its own levels are averaged
  for (size_t k = 0; k < kpoints.size(); ++k)
    if (!(kpoints[k]->getWeight() > 0.0) && kpoints[k]->getEigenvalueLists().size() >= spins) groups.push_back({k});

  for (const std::vector<size_t>& group : groups) {
    if (group.empty()) continue;
    const LCAOKpoint& first = *kpoints[group.front()];
    double weight = 0.0;
    for (const size_t k : group) weight += kpoints[k]->getWeight();
    const bool weightless = !(weight > 0.0);
    for (size_t s = 0; s < spins; ++s) {
      const auto spin = static_cast<int>(s);
      const Eigen::Index count = std::min(first.getEigenvalues(spin).size(), first.getOccupationNumbers(spin).size());
      // The levels of the set: two bands are apart only where they are apart at every point of
      // it, so that no point's rounding (which of them comes first) decides how they are shared.
      std::vector<size_t> levels = degenerateLevels(first.getEigenvalues(spin).head(count), tolerance);
      for (const size_t k : group) {
        const std::vector<size_t> own = degenerateLevels(kpoints[k]->getEigenvalues(spin).head(count), tolerance);
        for (Eigen::Index b = 1; b < count; ++b) {
          const auto i = static_cast<size_t>(b);
          if (own[i] == own[i - 1] && levels[i] != levels[i - 1])
            for (size_t j = i; j < static_cast<size_t>(count); ++j) --levels[j];
        }
      }
      for (Eigen::Index b = 0; b < count;) {
        Eigen::Index end = b + 1;
        while (end < count && levels[static_cast<size_t>(end)] == levels[static_cast<size_t>(b)]) ++end;
        bool equal = true;
        double sum = 0.0;
        const double value = first.getOccupationNumbers(spin)(b);
        for (const size_t k : group) {
          const Eigen::VectorXd& f = kpoints[k]->getOccupationNumbers(spin);
          for (Eigen::Index m = b; m < end; ++m) {
            equal = equal && f(m) == value;
            sum += (weightless ? 1.0 : kpoints[k]->getWeight()) * f(m);
          }
        }
        if (!equal) {
          const double mean =
              sum / ((weightless ? static_cast<double>(group.size()) : weight) * static_cast<double>(end - b));
          for (const size_t k : group) averaged[k][s].segment(b, end - b).setConstant(mean);
        }
        b = end;
      }
    }
  }
  return averaged;
}
