/*
 * Builds atoms from an element symbol and fractional coordinates: the symbol is normalised and
 * mapped to its atomic number, and Cartesian and reciprocal positions are derived once from the
 * cell's lattices. Distances apply the real lattice to fractional differences.
 */
#include "common/Atom.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <cctype>
#include <stdexcept>

#include "common/elements.h"

Atom::Atom()
    : _index(-1),
      _coordinatesFrac(Eigen::Vector3d::Constant(-1.0)),
      _coordinatesReal(Eigen::Vector3d::Constant(-1.0)),
      _coordinatesRec(Eigen::Vector3d::Constant(-1.0)),
      _atomicNumber(0) {}

Atom::Atom(int index, const std::string& elementSymbol, const Eigen::Vector3d& coordinatesFrac,
           UnitCellPtr unitCell)
    : Atom() {
  _index = index;
  // Trimming and lowering first lets " Fe" and "FE" find the same lookup key.
  _elementSymbol = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(elementSymbol));
  _coordinatesFrac = coordinatesFrac;
  // The lookup comes before the null-cell check, so a bad symbol throws out_of_range even when the
  // cell is also null.
  _atomicNumber = elementSymbols.right.at(_elementSymbol);
  if (!unitCell) throw std::invalid_argument("Atom " + _elementSymbol + ": no unit cell given");
  _unitCell = unitCell;
  _coordinatesReal = _unitCell->getLatticeReal() * _coordinatesFrac;
  _coordinatesRec = _unitCell->getLatticeRec() * _coordinatesFrac;
}

std::string Atom::getElementSymbolForPrinting() const {
  std::string printed = _elementSymbol;
  // The unsigned char cast keeps toupper defined for bytes above 127; a placeholder's empty symbol
  // stays empty.
  if (!printed.empty()) printed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(printed[0])));
  return printed;
}

double Atom::distanceFrom(const AtomPtr& other, bool /*flag*/) const {
  return transDistanceFrom(other, Eigen::Vector3d::Zero());
}

double Atom::transDistanceFrom(const AtomPtr& other, const Eigen::Vector3d& translation) const {
  // A placeholder atom has no lattice to measure with.
  if (!_unitCell) throw std::logic_error("Atom::transDistanceFrom: atom " + std::to_string(_index) + " has no unit cell");
  // Example: a difference of (0.5, 0, 0) plus translation (1, 0, 0) in a cubic 4 Angstrom lattice
  // gives |(6, 0, 0)| = 6 Angstrom.
  return (_unitCell->getLatticeReal() * (_coordinatesFrac - other->getCoordinatesFrac() + translation)).norm();
}
