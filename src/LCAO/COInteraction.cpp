/*
 * Turns the overlap, Fock or density matrix of a crystal into curves for one bond between two
 * atoms, the second taken at a lattice translation. The constructor fixes the basis-function index
 * pairs once: each function of the first atom with each of the second. _curves picks the matrix
 * getter for the curve kind, asks the crystal for the real-space element of every pair at the
 * translation, keeps the real parts and passes them to curvesFromRealSpaceElements. That function
 * either places the pair curves side by side or sums them. Bonds sort by distance, then by their
 * unordered atom indices.
 */
#include "LCAO/COInteraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <utility>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "common/Atom.h"

namespace {

//! significant digits of the distance in the curve-file titles
constexpr int titleDistanceDigits = 17;

//! the distance in general notation with 17 significant digits ("%.*g")
std::string titleDistance(double distance) {
  char buffer[64];
  // A double in "%.17g" takes at most about two dozen characters (sign, digits, point, exponent),
  // so the 64-byte buffer is never truncated.
  std::snprintf(buffer, sizeof buffer, "%.*g", titleDistanceDigits, distance);
  return buffer;
}

//! the sort key of a bond: distance (a not-a-number after every number, so that the order
//! stays a strict weak order), then the smaller and the larger atom index
std::tuple<bool, double, int, int> orderKey(const COInteraction& bond) {
  const double distance = bond.getDistance();
  const bool undefined = std::isnan(distance);
  const int first = bond.getAtomIndex1();
  const int second = bond.getAtomIndex2();
  // Tuples compare element by element, so every bond with a number comes first. Example: distance
  // 2.5 between atoms 3 and 1 gives (false, 2.5, 1, 3), which sorts before any (true, 0.0, ...).
  // The min and max make the atom order irrelevant, as in operator==.
  return std::make_tuple(undefined, undefined ? 0.0 : distance, std::min(first, second), std::max(first, second));
}

}  // namespace

COInteraction::COInteraction(AtomPtr atom1, AtomPtr atom2, double distance, bool orbitalwise, LCAOCrystal* crystal,
                             Eigen::Vector3d translation, bool absolute)
    : _atoms(std::move(atom1), std::move(atom2)),
      _distance(distance),
      _crystal(crystal),
      _orbitalwise(orbitalwise),
      _absolute(absolute),
      _equivalentBonds(-1),
      _translation(translation) {
  const std::vector<BungeSTO*> first = _atoms.first->getLocalBasisFunctions();
  const std::vector<BungeSTO*> second = _atoms.second->getLocalBasisFunctions();
  // The first atom's functions form the outer loop. getTitle and the output columns use this same
  // order. Example: 2 functions times 3 gives 6 pairs.
  _basisFunctionList.reserve(first.size() * second.size());
  for (const BungeSTO* f : first) {
    for (const BungeSTO* g : second) _basisFunctionList.emplace_back(f->getIndex(), g->getIndex());
  }
}

int COInteraction::getAtomIndex1() const { return _atoms.first->getIndex(); }

int COInteraction::getAtomIndex2() const { return _atoms.second->getIndex(); }

size_t COInteraction::getTotalNumberOfInteractions() const {
  // A bond that is not orbital-wise yields one summed curve.
  if (!_orbitalwise) return 1;
  return _atoms.first->getLocalBasisFunctions().size() * _atoms.second->getLocalBasisFunctions().size();
}

std::string COInteraction::_atomLabel(const Atom& atom) {
  // Labels count atoms from 1: index 0 becomes symbol plus "1".
  return atom.getElementSymbolForPrinting() + std::to_string(atom.getIndex() + 1);
}

std::string COInteraction::getElementSymbolWithAtomIndex1ForPrinting() const { return _atomLabel(*_atoms.first); }

std::string COInteraction::getElementSymbolWithAtomIndex2ForPrinting() const { return _atomLabel(*_atoms.second); }

std::string COInteraction::getTitle(int number) const {
  const std::string head = "No." + std::to_string(number) + ":";
  const std::string tail = "(" + titleDistance(_distance) + ")";
  const std::string label1 = getElementSymbolWithAtomIndex1ForPrinting();
  const std::string label2 = getElementSymbolWithAtomIndex2ForPrinting();
  // Titles read from the second atom to the first.
  if (!_orbitalwise) return head + label2 + "->" + label1 + tail;
  std::string title;
  for (const BungeSTO* f : _atoms.first->getLocalBasisFunctions()) {
    for (const BungeSTO* g : _atoms.second->getLocalBasisFunctions()) {
      // One title line per pair, in the order of _basisFunctionList, with a newline only between
      // lines.
      if (!title.empty()) title += "\n";
      title += head + label2 + "[" + g->getName() + "]->" + label1 + "[" + f->getName() + "]" + tail;
    }
  }
  return title;
}

bool COInteraction::operator==(const COInteraction& other) const {
  const bool sameAtoms = (_atoms.first == other._atoms.first && _atoms.second == other._atoms.second) ||
                         (_atoms.first == other._atoms.second && _atoms.second == other._atoms.first);
  // The distance is compared exactly, so a not-a-number distance never matches, not even itself.
  return sameAtoms && _distance == other._distance && _crystal == other._crystal;
}

bool COInteraction::operator<(const COInteraction& other) const { return orderKey(*this) < orderKey(other); }

std::vector<std::pair<int, int>> COInteraction::realSpaceElementIndices(bondCurveKind kind) const {
  std::vector<std::pair<int, int>> indices;
  indices.reserve(_basisFunctionList.size());
  for (const std::pair<int, int>& pair : _basisFunctionList) {
    // the bond index reads the density matrix with row and column exchanged
    if (kind == bondCurveKind::bondIndex) {
      indices.emplace_back(pair.second, pair.first);
    } else {
      indices.push_back(pair);
    }
  }
  return indices;
}

Eigen::ArrayXXd COInteraction::curvesFromRealSpaceElements(bondCurveKind kind, int spin,
                                                            const std::vector<double>& elements) const {
  // The list is empty when either atom has no basis functions; returning here keeps curves.front()
  // from reading an empty vector.
  if (_basisFunctionList.empty()) return Eigen::ArrayXXd();
  const bool absolute = kind == bondCurveKind::bondIndex && _absolute;
  // Absolute values are taken of every pair curve, so those need one integration per pair.
  const std::vector<curve> curves =
      _crystal->orbitalPairCurves(spin, _basisFunctionList, elements, _translation, _orbitalwise || absolute);
  const Eigen::Index rows = curves.front().rows();
  if (_orbitalwise) {
    // Each pair curve has two columns, so 6 pairs give a 12-column result.
    Eigen::ArrayXXd result(rows, 2 * static_cast<Eigen::Index>(curves.size()));
    for (size_t p = 0; p < curves.size(); ++p) {
      result.middleCols(2 * static_cast<Eigen::Index>(p), 2) = absolute ? curves[p].abs() : curves[p];
    }
    return result;
  }
  Eigen::ArrayXXd result = Eigen::ArrayXXd::Zero(rows, 2);
  // Absolute values are taken per pair before summing, so opposite-signed pairs cannot cancel in
  // the bond index.
  for (const curve& pairCurve : curves) result += absolute ? pairCurve.abs() : pairCurve;
  return result;
}

Eigen::ArrayXXd COInteraction::_curves(bondCurveKind kind, int spin) const {
  if (_basisFunctionList.empty()) return Eigen::ArrayXXd();
  LCAOCrystal::kpointMatrixGetter getter;
  // The switch covers all three kinds, so getter is always set.
  switch (kind) {
    case bondCurveKind::overlapPopulation:
      getter = LCAOCrystal::overlapMatrixGetter();
      break;
    case bondCurveKind::hamiltonPopulation:
      getter = LCAOCrystal::fockianMatrixGetter();
      break;
    case bondCurveKind::bondIndex:
      getter = LCAOCrystal::densityMatrixGetter();
      break;
  }
  std::vector<LCAOCrystal::realSpaceElementRequest> requests;
  for (const std::pair<int, int>& index : realSpaceElementIndices(kind)) {
    requests.push_back(LCAOCrystal::realSpaceElementRequest{_translation, index.first, index.second});
  }
  const std::vector<std::complex<double>> sums =
      _crystal->fourierTransformNumbersToRealspace(getter, requests, spin, 1.0);
  std::vector<double> elements(sums.size());
  // Only the real part of each Fourier sum is used for the curves.
  for (size_t i = 0; i < sums.size(); ++i) elements[i] = sums[i].real();
  return curvesFromRealSpaceElements(kind, spin, elements);
}

Eigen::ArrayXXd COInteraction::getPCOOP(int spin) { return _curves(bondCurveKind::overlapPopulation, spin); }

Eigen::ArrayXXd COInteraction::getPCOHP(int spin) { return _curves(bondCurveKind::hamiltonPopulation, spin); }

Eigen::ArrayXXd COInteraction::getCOBI(int spin) { return _curves(bondCurveKind::bondIndex, spin); }
