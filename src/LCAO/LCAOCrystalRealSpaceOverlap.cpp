// The real-space overlap matrices S(T) between all basis functions, function nu
// displaced by the lattice translation T, for every T that brings a pair of centres
// within the cut-off radius, in any cell, oblique ones included (see overlapBoxOf).
// Since S(-T) = S(T)^T, only half of the translations are computed and kept. The k-points build their overlap
// matrices S(k) from them by a Bloch sum; on request the matrices of the first few
// lattice layers go to "RealSpaceOverlaps.tervane".

#include <Eigen/Core>
#include <algorithm>
#include <atomic>
#include <boost/algorithm/string/find.hpp>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <set>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/overlapTailBound.h"
#include "LCAO/radialTransformTable.h"
#include "PAW/ParallelRegionError.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/memoryBudget.h"
#include "math/latticeBox.h"
#include "math/latticeReduction.h"
#include "utils/resultWarnings.h"
#include "common/Atom.h"
#include "utils/tervaneCout.h"

namespace {

//! the translation (x, y, z) in lattice steps lies within maxLayers steps of the origin
bool withinLayers(int x, int y, int z, int maxLayers) {
  return maxLayers >= 0 && x * x + y * y + z * z <= maxLayers * maxLayers;
}

//! the translation (x, y, z) comes before 0 in the order z, y, x: its matrix is the
//! transpose of that of (-x, -y, -z)
bool isMirroredTranslation(int x, int y, int z) {
  return z < 0 || (z == 0 && (y < 0 || (y == 0 && x < 0)));
}

//! appends text to the file and reports a file that cannot take it
void appendText(const std::string& filename, const std::string& text) {
  appendToResultFile(filename, text, "could not open " + filename + " for appending", "could not write to " + filename);
}

}  // namespace

namespace {

//! one translation whose matrix is kept, in lattice steps
struct KeptTranslation {
  int x, y, z;
};

//! the box of translations that the cut-off radius of the control file asks for
struct OverlapBox {
  //! Angstrom; may be negative or not finite, which is refused
  double cutOffRadius;
  //! per lattice vector, the most lattice steps a translation takes along it
  double halfWidth[3];
  //! cells in the box
  double translationCount;
  //! the memory of the matrices kept
  double bytes;
  //! the translations that hold a matrix (T = 0 and those after it in the order z, y, x),
  //! z slowest; empty when the box is refused
  std::vector<KeptTranslation> kept;
};

//! bytes of one kept matrix and its bookkeeping
double keptMatrixBytes(std::size_t functionCount) {
  const double functions = static_cast<double>(functionCount);
  return functions * functions * sizeof(double) + 2 * sizeof(Eigen::Vector3d);
}

//! the cut-off radius of the control file, the default without one; a value that is no
//! number counts as 0, with a warning, and is refused with the other unusable radii
double overlapCutOffRadius() {
  try {
    return readCaseInsensitiveKeywordFromFile<double>(controlFilename, forceOverlapCutOffRadiusKeyword);
  } catch (const std::runtime_error&) {
    return LCAOCrystal::defaultOverlapCutOffRadius;
  }
}

//! a "WARNING: " line (and a line of the end-of-run summary) when the control file sets a
//! cut-off radius that keeps no pair of atoms: without the overlaps between neighbours the
//! spillings and every number after them are far off
void warnOfRadiusBelowNeighbours(double radius, const Eigen::Matrix3d& lattice, const std::vector<AtomPtr>& atoms) {
  if (!checkForInsensitiveKeywordInFile(controlFilename, forceOverlapCutOffRadiusKeyword)) return;
  std::vector<Eigen::Vector3d> sites;
  for (const AtomPtr& atom : atoms) sites.push_back(atom->getCoordinatesFrac());
  const double nearest = shortestDistanceBetweenSites(lattice, sites, radius);
  if (!(radius < nearest) || !std::isfinite(nearest)) return;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << forceOverlapCutOffRadiusKeyword << " " << radius << " Angstrom in " << controlFilename
       << " is shorter than the shortest distance between two atoms, " << std::fixed << std::setprecision(5)
       << nearest << " Angstrom: no overlap between neighbouring atoms is counted, so the spillings and every "
       << "number after them are far off.";
  if (!runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printWarningLine(text.str());
  noteResultChangingWarning(text.str());
}

// A centre pair is kept when it lies within the radius, and a translation holds a matrix
// when it has such a pair. The pairs are then a property of the crystal alone, whichever
// lattice vectors describe it: a box of whole translations along the cell's own vectors
// would keep pairs beyond the radius that another description of the same crystal does
// not, and in an oblique cell miss pairs within it. The box of the lattice planes within
// the radius holds every pair within it.
OverlapBox overlapBoxOf(const Eigen::Matrix3d& lattice, const std::vector<BungeSTOPtr>& functions) {
  OverlapBox box;
  box.cutOffRadius = overlapCutOffRadius();
  const double radius = box.cutOffRadius;
  box.translationCount = std::numeric_limits<double>::infinity();
  box.bytes = std::numeric_limits<double>::infinity();
  if (!std::isfinite(radius) || radius < 0.0) return box;

  std::vector<const Atom*> atoms;
  for (const BungeSTOPtr& function : functions) {
    const Atom* atom = function->getAtom().get();
    if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  Eigen::Vector3d lowest = Eigen::Vector3d::Zero(), highest = Eigen::Vector3d::Zero();
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    const Eigen::Vector3d fractional = atoms[a]->getCoordinatesFrac();
    lowest = a == 0 ? fractional : Eigen::Vector3d(lowest.cwiseMin(fractional));
    highest = a == 0 ? fractional : Eigen::Vector3d(highest.cwiseMax(fractional));
  }
  // the pair (a, b) at T lies at c_a - c_b + T: fractional offsets from lowest - highest to highest - lowest
  const LatticeBox planes = latticeBoxWithin(lattice, radius, lowest - highest, highest - lowest);

  // Sized in floating point first: a radius far beyond the cell must be refused, not
  // wrapped into an int or handed to the allocator. The matrices are estimated from the
  // ceil(r / |a_i|) steps along each lattice vector, about the translations within the radius.
  box.translationCount = 1.0;
  double estimatedCount = 1.0;
  for (int i = 0; i < 3; ++i) {
    box.halfWidth[i] = std::max(-planes.lower(i), planes.upper(i));
    box.translationCount *= 2.0 * box.halfWidth[i] + 1.0;
    estimatedCount *= 2.0 * std::ceil(radius / lattice.col(i).norm()) + 1.0;
  }
  box.bytes = 0.5 * (estimatedCount + 1.0) * keptMatrixBytes(functions.size());
  if (!(box.translationCount <= static_cast<double>(std::numeric_limits<int>::max())) || !fitsInMemory(box.bytes))
    return box;

  // No centre pair of T lies within the radius when |T| exceeds it by more than the
  // longest distance between two centres: most of the box is passed over on that alone.
  std::vector<Eigen::Vector3d> centres;
  for (const Atom* atom : atoms) centres.push_back(atom->getCoordinatesReal());
  double longest = 0.0;
  for (const Eigen::Vector3d& a : centres)
    for (const Eigen::Vector3d& b : centres) longest = std::max(longest, (a - b).norm());
  const auto holdsPairWithin = [&](const Eigen::Vector3d& translation) {
    if (translation.norm() > radius + longest + 1e-9 * (radius + longest)) return false;
    for (const Eigen::Vector3d& a : centres)
      for (const Eigen::Vector3d& b : centres)
        if ((a - b + translation).norm() <= radius) return true;
    return false;
  };
  const int h[3] = {static_cast<int>(box.halfWidth[0]), static_cast<int>(box.halfWidth[1]),
                    static_cast<int>(box.halfWidth[2])};
  for (int z = -h[2]; z <= h[2]; ++z) {
    for (int y = -h[1]; y <= h[1]; ++y) {
      for (int x = -h[0]; x <= h[0]; ++x) {
        if (isMirroredTranslation(x, y, z)) continue;
        if (holdsPairWithin(lattice * Eigen::Vector3d(x, y, z))) box.kept.push_back({x, y, z});
      }
    }
  }
  box.bytes = static_cast<double>(box.kept.size()) * keptMatrixBytes(functions.size());
  return box;
}

}  // namespace

//! The real-space overlaps of one box, filled item by item: first the two-centre
//! integrals of each distinct pair of atom kinds and distance, then the centre pairs a
//! few at a time. Any number of threads may help at any time, each taking the next
//! item from a shared counter until none is left; an item's numbers do not depend on
//! the thread that computes it. The first helper builds the bookkeeping and the
//! matrices; the centre pairs wait until every integral is in, since the fill only
//! reads them, without locks.
class RealSpaceOverlapFill {
 public:
  RealSpaceOverlapFill(const std::vector<BungeSTOPtr>& functions, const Eigen::Matrix3d& lattice, const OverlapBox& box)
      : _functions(functions),
        _lattice(lattice),
        _halfWidth{static_cast<int>(box.halfWidth[0]), static_cast<int>(box.halfWidth[1]),
                   static_cast<int>(box.halfWidth[2])},
        _cutOffRadius(box.cutOffRadius),
        _kept(box.kept) {}

  //! computes items until none is left to take (or an item failed); errors are kept for rethrow
  void help() {
    std::call_once(_setUpOnce, [this] { _error.run([this] { _setUp(); }); });
    if (_error.recorded()) return;
    for (std::size_t k = _nextKey++; k < _keys.size(); k = _nextKey++) {
      if (!_error.recorded()) _error.run([this, k] { _computeIntegrals(k); });
      ++_keysDone;
    }
    // Threads that find no integral left would otherwise wait at the end of the region all the same.
    while (_keysDone.load() < _keys.size()) std::this_thread::yield();
    const std::size_t count = _translations.size() * _atomPairs;
    for (std::size_t first = _nextPair.fetch_add(pairsPerItem); first < count;
         first = _nextPair.fetch_add(pairsPerItem)) {
      for (std::size_t c = first; c < std::min(first + pairsPerItem, count); ++c) {
        if (_error.recorded()) return;
        _error.run([this, c] { _fillCentrePair(c); });
      }
    }
  }
  //! whether some item failed
  bool failed() const { return _error.recorded(); }
  //! raises the error of the first item that failed, if any
  void rethrow() const { _error.rethrow(); }
  //! whether the fill is that of this lattice, box and basis
  bool isFor(const Eigen::Matrix3d& lattice, const OverlapBox& box, const std::vector<BungeSTOPtr>& functions) const {
    return lattice == _lattice && box.halfWidth[0] == _halfWidth[0] && box.halfWidth[1] == _halfWidth[1] &&
           box.halfWidth[2] == _halfWidth[2] && box.cutOffRadius == _cutOffRadius && functions == _functions;
  }
  //! the matrices, once every helper has returned
  boost::multi_array<Eigen::MatrixXd, 3>& overlaps() { return _overlaps; }

 private:
  //! centre pairs per item: few enough to share out evenly, enough to keep the counter cool
  static constexpr std::size_t pairsPerItem = 8;

  struct IntegralKey {
    std::size_t thisKind, otherKind;
    double distance;
    bool operator<(const IntegralKey& o) const {
      if (thisKind != o.thisKind) return thisKind < o.thisKind;
      if (otherKind != o.otherKind) return otherKind < o.otherKind;
      return distance < o.distance;
    }
    bool operator==(const IntegralKey& o) const {
      return thisKind == o.thisKind && otherKind == o.otherKind && distance == o.distance;
    }
  };
  struct CentrePair {
    std::size_t translation, thisAtom, otherAtom;
    Eigen::Vector3d d;
    double distance;
    //! the block goes to the columns of thisAtom and the rows of otherAtom
    bool transposed;
    //! the pair's overlaps are computed; those of a pair left out are 0
    bool kept;
  };

  void _setUp();
  //! the pair of atoms and translation of centre pair c
  CentrePair _centrePair(std::size_t c) const;
  void _computeIntegrals(std::size_t k);
  void _fillCentrePair(std::size_t c);

  const std::vector<BungeSTOPtr> _functions;
  const Eigen::Matrix3d _lattice;
  const int _halfWidth[3];
  const double _cutOffRadius;
  const std::vector<KeptTranslation> _kept;
  boost::multi_array<Eigen::MatrixXd, 3> _overlaps;
  std::vector<Eigen::Vector3d> _translations;
  std::vector<Eigen::MatrixXd*> _matrices;

  std::vector<const BungeSTO*> _representatives;
  std::vector<std::vector<long>> _functionsOfAtom;
  std::vector<std::vector<Eigen::Index>> _groupsOfAtom;
  std::vector<std::size_t> _groupSlot;
  std::vector<unsigned> _lBitsOfAtom;
  std::vector<std::size_t> _kindOfAtom;
  std::vector<std::size_t> _kindRepresentative;
  std::vector<Eigen::Vector3d> _centres;
  std::size_t _atomPairs = 0;
  std::vector<IntegralKey> _keys;
  //! per key, its first entry in _integrals
  std::vector<std::size_t> _firstIntegral;
  std::vector<BungeSTO::StandardOverlaps> _integrals;

  std::once_flag _setUpOnce;
  std::atomic<std::size_t> _nextKey{0};
  std::atomic<std::size_t> _keysDone{0};
  std::atomic<std::size_t> _nextPair{0};
  ParallelRegionError _error;
};

void RealSpaceOverlapFill::_setUp() {
  _overlaps.resize(boost::extents[2 * _halfWidth[0] + 1][2 * _halfWidth[1] + 1][2 * _halfWidth[2] + 1]);
  const auto n = static_cast<Eigen::Index>(_functions.size());
  // S(-T) = S(T)^T: only T = 0 and the translations after it in the order z, y, x hold
  // their matrix; those before it stay empty and are read as the transpose of their mirror,
  // and so do the translations that hold no centre pair kept.
  for (const KeptTranslation& t : _kept) {
    Eigen::MatrixXd& overlap = _overlaps[t.x + _halfWidth[0]][t.y + _halfWidth[1]][t.z + _halfWidth[2]];
    // every entry is written by the fill, in parallel, which also touches the memory first
    overlap.resize(n, n);
    _translations.push_back(_lattice * Eigen::Vector3d(t.x, t.y, t.z));
    _matrices.push_back(&overlap);
  }

  // The functions by atom, each with its radial group: functions of one group share
  // their two-centre integrals with any other function at one distance.
  const std::vector<Eigen::Index> group = radialPartGroups(_functions, &_representatives);
  std::vector<const Atom*> atoms;
  _groupSlot.resize(_functions.size());
  for (std::size_t nu = 0; nu < _functions.size(); ++nu) {
    const BungeSTO& function = *_functions[nu];
    const Atom* atom = function.getAtom().get();
    const std::size_t a = static_cast<std::size_t>(std::find(atoms.begin(), atoms.end(), atom) - atoms.begin());
    if (a == atoms.size()) {
      atoms.push_back(atom);
      _functionsOfAtom.emplace_back();
      _groupsOfAtom.emplace_back();
      _lBitsOfAtom.push_back(0u);
    }
    _functionsOfAtom[a].push_back(static_cast<long>(nu));
    std::vector<Eigen::Index>& groups = _groupsOfAtom[a];
    const auto slot = std::find(groups.begin(), groups.end(), group[nu]);
    _groupSlot[nu] = static_cast<std::size_t>(slot - groups.begin());
    if (slot == groups.end()) groups.push_back(group[nu]);
    if (function.getL() >= 0 && function.getL() <= 3) _lBitsOfAtom[a] |= 1u << function.getL();
  }

  // Atoms with the same list of radial groups are of one kind: their two-centre integrals
  // at one distance are the same numbers.
  _kindOfAtom.resize(atoms.size());
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    std::size_t kind = 0;
    while (kind < _kindRepresentative.size() && _groupsOfAtom[_kindRepresentative[kind]] != _groupsOfAtom[a]) ++kind;
    if (kind == _kindRepresentative.size()) _kindRepresentative.push_back(a);
    _kindOfAtom[a] = kind;
  }

  _centres.resize(atoms.size());
  for (std::size_t a = 0; a < atoms.size(); ++a) _centres[a] = atoms[a]->getCoordinatesReal();
  _atomPairs = atoms.size() * atoms.size();

  // The two-centre integrals of every pair of atom kinds at every distance that occurs,
  // each once, for all pairs of their groups.
  std::set<IntegralKey> distinctKeys;
  const std::size_t centrePairCount = _translations.size() * _atomPairs;
  for (std::size_t c = 0; c < centrePairCount; ++c) {
    const CentrePair pair = _centrePair(c);
    if (!pair.kept || pair.distance < BungeSTO::oneCentreDistance) continue;
    distinctKeys.insert({_kindOfAtom[pair.thisAtom], _kindOfAtom[pair.otherAtom], pair.distance});
  }
  _keys.assign(distinctKeys.begin(), distinctKeys.end());
  std::size_t integralCount = 0;
  for (const IntegralKey& key : _keys) {
    _firstIntegral.push_back(integralCount);
    integralCount += _groupsOfAtom[_kindRepresentative[key.thisKind]].size() *
                     _groupsOfAtom[_kindRepresentative[key.otherKind]].size();
  }
  _integrals.resize(integralCount);
}

// Every centre pair of every translation: the bond d from the centre of the row
// function's atom to that of the column function's displaced by T, as the overlap of
// one pair computes it. The pair of atoms a and b at T and that of b and a at -T give
// transposed blocks, S(-T) = S(T)^T: each is computed once, in the orientation whose
// kinds come in ascending order, so that the integrals of two kinds are needed in one
// order only, and stored transposed when the orientation is the mirrored one.
// The pairs are formed where they are needed, not kept: a list of them would be
// memory touched once.
RealSpaceOverlapFill::CentrePair RealSpaceOverlapFill::_centrePair(std::size_t c) const {
  const std::size_t atomCount = _centres.size();
  const std::size_t t = c / _atomPairs, a = c % _atomPairs / atomCount, b = c % atomCount;
  const Eigen::Vector3d d = _centres[a] - _centres[b] + _translations[t];
  const double distance = d.norm();
  const bool kept = distance <= _cutOffRadius;
  // the mirrored bond is exactly -d, as the overlap of the pair at -T computes it
  if (_kindOfAtom[b] < _kindOfAtom[a]) return CentrePair{t, b, a, -d, distance, true, kept};
  return CentrePair{t, a, b, d, distance, false, kept};
}

void RealSpaceOverlapFill::_computeIntegrals(std::size_t k) {
  const IntegralKey& key = _keys[k];
  const std::vector<Eigen::Index>& thisGroups = _groupsOfAtom[_kindRepresentative[key.thisKind]];
  const std::vector<Eigen::Index>& otherGroups = _groupsOfAtom[_kindRepresentative[key.otherKind]];
  std::size_t slot = _firstIntegral[k];
  for (const Eigen::Index g : thisGroups) {
    for (const Eigen::Index h : otherGroups) {
      _integrals[slot++] = _representatives[static_cast<std::size_t>(g)]->standardOverlaps(
          key.distance, *_representatives[static_cast<std::size_t>(h)]);
    }
  }
}

// Each centre pair rotates its bond frame once and fills the entries of all its
// function pairs; every entry belongs to one centre pair, so the matrices need no
// clearing before.
void RealSpaceOverlapFill::_fillCentrePair(std::size_t c) {
  const CentrePair pair = _centrePair(c);
  Eigen::MatrixXd& matrix = *_matrices[pair.translation];
  const std::vector<long>& thisFunctions = _functionsOfAtom[pair.thisAtom];
  const std::vector<long>& otherFunctions = _functionsOfAtom[pair.otherAtom];
  if (!pair.kept) {
    for (long nu : thisFunctions)
      for (long mu : otherFunctions) (pair.transposed ? matrix(mu, nu) : matrix(nu, mu)) = 0.0;
    return;
  }
  if (pair.distance < BungeSTO::oneCentreDistance) {
    for (long nu : thisFunctions) {
      for (long mu : otherFunctions) {
        (pair.transposed ? matrix(mu, nu) : matrix(nu, mu)) = _functions[nu]->onsiteOverlap(*_functions[mu]);
      }
    }
    return;
  }
  const IntegralKey key{_kindOfAtom[pair.thisAtom], _kindOfAtom[pair.otherAtom], pair.distance};
  const auto found = std::lower_bound(_keys.begin(), _keys.end(), key);
  const std::size_t otherGroups = _groupsOfAtom[pair.otherAtom].size();
  // The distance is the one the keys were made from; should a compiler still form it
  // differently here, the integrals are computed for the pair alone: the same numbers.
  std::vector<BungeSTO::StandardOverlaps> ownIntegrals;
  const BungeSTO::StandardOverlaps* local = nullptr;
  if (found != _keys.end() && *found == key) {
    local = &_integrals[_firstIntegral[static_cast<std::size_t>(found - _keys.begin())]];
  } else {
    for (const Eigen::Index g : _groupsOfAtom[pair.thisAtom]) {
      for (const Eigen::Index h : _groupsOfAtom[pair.otherAtom]) {
        ownIntegrals.push_back(_representatives[static_cast<std::size_t>(g)]->standardOverlaps(
            pair.distance, *_representatives[static_cast<std::size_t>(h)]));
      }
    }
    local = ownIntegrals.data();
  }
  const BungeSTO::BondFrameRotation rotation = BungeSTO::bondFrameRotation(
      pair.d, pair.distance, _lBitsOfAtom[pair.thisAtom] | _lBitsOfAtom[pair.otherAtom]);
  for (long nu : thisFunctions) {
    const BungeSTO& thisFunction = *_functions[nu];
    const std::size_t row = _groupSlot[nu] * otherGroups;
    for (long mu : otherFunctions) {
      (pair.transposed ? matrix(mu, nu) : matrix(nu, mu)) =
          thisFunction.rotatedOverlap(*_functions[mu], rotation, local[row + _groupSlot[mu]]);
    }
  }
}

bool LCAOCrystal::prepareRealSpaceOverlapsAhead() {
  _overlapsAhead.reset();
  if (_realOverlap.num_elements() > 0) return false;
  const Eigen::Matrix3d& lattice = _unitCell->getLatticeReal();
  const OverlapBox box = overlapBoxOf(lattice, _basisFunctions);
  // Whatever calcOverlapMatrixReal would refuse is left to it, to be reported there.
  if (!std::isfinite(box.cutOffRadius) || !(box.cutOffRadius > 0.0) ||
      !(box.translationCount <= static_cast<double>(std::numeric_limits<int>::max())) || !fitsInMemory(box.bytes)) {
    return false;
  }
  _overlapsAhead = std::make_shared<RealSpaceOverlapFill>(_basisFunctions, lattice, box);
  return true;
}

void LCAOCrystal::helpWithRealSpaceOverlaps() {
  if (_overlapsAhead) _overlapsAhead->help();
}

void LCAOCrystal::calcOverlapMatrixReal() {
  std::shared_ptr<RealSpaceOverlapFill> ahead;
  ahead.swap(_overlapsAhead);
  if (_realOverlap.num_elements() > 0) return;

  const Eigen::Matrix3d& lattice = _unitCell->getLatticeReal();
  const OverlapBox box = overlapBoxOf(lattice, _basisFunctions);
  const double cutOffRadius = box.cutOffRadius;
  refuseUnusableOverlapCutOffRadius(cutOffRadius);

  warnOfRadiusBelowNeighbours(cutOffRadius, lattice, _atoms);

  const std::string remedy = "Choose a smaller " + forceOverlapCutOffRadiusKeyword + " in " + controlFilename + ".";
  std::ostringstream radius;
  radius.imbue(std::locale::classic());
  radius << cutOffRadius;
  refuseIfBeyondCount(box.translationCount, static_cast<double>(std::numeric_limits<int>::max()),
                      "The number of cells within the overlap cut-off radius of " + radius.str() + " Angstrom",
                      remedy);
  refuseIfBeyondMemory(box.bytes,
                       "The real-space overlaps within the cut-off radius of " + radius.str() + " Angstrom (" +
                           std::to_string(static_cast<long long>(box.translationCount)) + " cells)",
                       remedy);

  // Matrices filled ahead (by threads that had nothing else to do) are taken as they are,
  // once what is left of them is done; should any part of them have failed, the fill is
  // done again here, where its error belongs.
  if (ahead && ahead->isFor(lattice, box, _basisFunctions)) {
#pragma omp parallel
    ahead->help();
    if (ahead->failed()) ahead.reset();
  } else {
    ahead.reset();
  }
  if (!ahead) {
    ahead = std::make_shared<RealSpaceOverlapFill>(_basisFunctions, lattice, box);
#pragma omp parallel
    ahead->help();
    ahead->rethrow();
  }
  boost::multi_array<Eigen::MatrixXd, 3>& filled = ahead->overlaps();
  _realOverlap.resize(boost::extents[filled.shape()[0]][filled.shape()[1]][filled.shape()[2]]);
  for (std::size_t i = 0; i < filled.num_elements(); ++i) _realOverlap.data()[i].swap(filled.data()[i]);
  ahead.reset();
  for (const BungeSTOPtr& function : _basisFunctions) function->freeSTOOverlapCache();
  _overlapCutOffRadius = cutOffRadius;
  _leftOutOverlapBound = leftOutOverlapRowSumBound(lattice, _basisFunctions, cutOffRadius);

  _WriteRealSpaceOverlapMatrix();
}

double LCAOCrystal::leftOutOverlapBoundBeyond(double radius) const {
  return leftOutOverlapRowSumBound(_unitCell->getLatticeReal(), _basisFunctions, radius);
}

void LCAOCrystal::_WriteRealSpaceOverlapMatrix() {
  const std::string keyword = slaterKosterKeywordPrefix + slaterKosterTypeOverlap;
  if (!checkForInsensitiveKeywordInFile(controlFilename, keyword)) return;

  const int maxLayers = realSpaceLayersOfControlFile(keyword);

  const int halfWidth[3] = {static_cast<int>(_realOverlap.shape()[0] - 1) / 2,
                            static_cast<int>(_realOverlap.shape()[1] - 1) / 2,
                            static_cast<int>(_realOverlap.shape()[2] - 1) / 2};
  const size_t n = _basisFunctions.size();
  // translations of the box that hold no centre pair kept have no matrix to write
  const auto written = [&](int x, int y, int z) {
    return withinLayers(x, y, z, maxLayers) &&
           (_realOverlap[x + halfWidth[0]][y + halfWidth[1]][z + halfWidth[2]].size() > 0 ||
            _realOverlap[halfWidth[0] - x][halfWidth[1] - y][halfWidth[2] - z].size() > 0);
  };

  size_t numberOfTranslations = 0;
  for (int z = -halfWidth[2]; z <= halfWidth[2]; ++z)
    for (int y = -halfWidth[1]; y <= halfWidth[1]; ++y)
      for (int x = -halfWidth[0]; x <= halfWidth[0]; ++x)
        if (written(x, y, z)) ++numberOfTranslations;

  *tervaneCoutPtr << std::endl
                  << "calculating real-space " << slaterKosterTypeOverlap << "s... with " << numberOfTranslations
                  << " translation vectors" << std::flush;

  const std::string filename = slaterKosterFilenamePrefix + slaterKosterTypeOverlap + slaterKosterFilenameSuffix;
  // The file replaces an earlier one only when every block is in.
  StagedResultFile staged(filename);
  {
    std::ofstream file(staged.staged(), std::ios::trunc);
    if (!file) throwWithErrorLine("could not open " + filename + " for writing");
    file << "This file contains " << numberOfTranslations << " matrices" << std::endl
         << "with the dimensions of " << n << " x " << n << std::endl
         << "The matrices are defined by X(\\vec T) = N_k^{-1} \\sum_{\\vec k} X(\\vec k) exp(2 \\pi i \\vec k "
            "\\cdot \\vec T) "
         << std::endl;
    if (!file) throwWithErrorLine("could not write to " + filename);
  }

  const std::vector<std::string> labels = basisFunctionLabels(_basisFunctions);
  for (int z = -halfWidth[2]; z <= halfWidth[2]; ++z) {
    for (int y = -halfWidth[1]; y <= halfWidth[1]; ++y) {
      for (int x = -halfWidth[0]; x <= halfWidth[0]; ++x) {
        if (!written(x, y, z)) continue;
        const Eigen::MatrixXd overlap = realOverlapAt(x, y, z);
        std::ostringstream header;
        header << std::endl
               << "Real-space " << slaterKosterTypeOverlap << std::endl
               << "Translation vector: " << Eigen::RowVector3i(x, y, z) << std::endl
               << "Length of T: " << std::sqrt(static_cast<double>(x * x + y * y + z * z))
               << " Norm (Sp(X^H X)): " << overlap.squaredNorm();
        appendText(filename, header.str());
        writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(filename, labels, " \n Real parts", overlap);
      }
    }
  }
  staged.commit();
}

Eigen::MatrixXd LCAOCrystal::realOverlapAt(int x, int y, int z) const {
  const int halfWidth[3] = {static_cast<int>(_realOverlap.shape()[0] / 2), static_cast<int>(_realOverlap.shape()[1] / 2),
                            static_cast<int>(_realOverlap.shape()[2] / 2)};
  const auto n = static_cast<Eigen::Index>(_basisFunctions.size());
  if (std::abs(x) > halfWidth[0] || std::abs(y) > halfWidth[1] || std::abs(z) > halfWidth[2] ||
      _realOverlap.num_elements() == 0) {
    return Eigen::MatrixXd::Zero(n, n);
  }
  const Eigen::MatrixXd& own = _realOverlap[x + halfWidth[0]][y + halfWidth[1]][z + halfWidth[2]];
  if (own.size() > 0) return own;
  const Eigen::MatrixXd& mirror = _realOverlap[halfWidth[0] - x][halfWidth[1] - y][halfWidth[2] - z];
  if (mirror.size() > 0) return mirror.transpose();
  return Eigen::MatrixXd::Zero(n, n);
}
