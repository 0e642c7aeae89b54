#pragma once
// One atom of the unit cell: where it sits, which element it is, and which
// local basis functions are centred on it once the basis is built.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <boost/serialization/access.hpp>
#include <string>
#include <vector>

#include "common/UnitCell.h"

class BungeSTO;

class Atom {
 public:
  //! placeholder atom: index -1, empty symbol, coordinates (-1, -1, -1), atomic number 0,
  //! no unit cell, no basis functions (what the projection archive fills)
  Atom();
  //! atom number index (from 0) of the element elementSymbol (trimmed, any case) at
  //! coordinatesFrac in unitCell; the Cartesian and reciprocal coordinates are taken
  //! from the cell's lattices now and not updated later. Throws std::out_of_range
  //! "bimap<>: invalid key" for a symbol that is not an element, and
  //! std::invalid_argument when unitCell is null.
  Atom(int index, const std::string& elementSymbol, const Eigen::Vector3d& coordinatesFrac,
       UnitCellPtr unitCell);
  virtual ~Atom() = default;

  //! position in the crystal's atom list, from 0 in the order of the DFT output; -1 when not set
  int getIndex() const { return _index; }
  //! lower-case element symbol ("fe")
  const std::string& getElementSymbol() const { return _elementSymbol; }
  //! the element symbol with its first letter in upper case ("Fe"), for printing
  std::string getElementSymbolForPrinting() const;
  //! atomic number; 0 for a placeholder atom
  int getAtomicNumber() const { return _atomicNumber; }
  //! fractional coordinates (multiples of a1, a2, a3)
  const Eigen::Vector3d& getCoordinatesFrac() const { return _coordinatesFrac; }
  //! Cartesian position, Angstrom
  const Eigen::Vector3d& getCoordinatesReal() const { return _coordinatesReal; }
  //! the basis functions centred on this atom, in the crystal's basis order (a copy; not owned)
  std::vector<BungeSTO*> getLocalBasisFunctions() const { return _localBasisFunctions; }
  //! appends a basis function centred on this atom (owned by the LCAO crystal)
  void addBasisFunction(BungeSTO* basisFunction) { _localBasisFunctions.push_back(basisFunction); }

  //! distance to other inside the cell, |L (f_this - f_other)|, Angstrom; L the real
  //! lattice of this atom's cell. Every caller passes false; both values give this distance.
  double distanceFrom(const boost::shared_ptr<Atom>& other, bool flag) const;
  //! distance to other when translation (fractional, integers in practice) is added
  //! on this atom's side, |L (f_this - f_other + translation)|, Angstrom
  double transDistanceFrom(const boost::shared_ptr<Atom>& other, const Eigen::Vector3d& translation) const;

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

  //! position in the crystal's atom list, from 0; -1 when not set
  int _index;
  //! element symbol, trimmed and lower case
  std::string _elementSymbol;
  //! fractional coordinates (multiples of a1, a2, a3)
  Eigen::Vector3d _coordinatesFrac;
  //! Cartesian position, Angstrom: real lattice times fractional coordinates
  Eigen::Vector3d _coordinatesReal;
  //! reciprocal lattice times fractional coordinates
  Eigen::Vector3d _coordinatesRec;
  //! atomic number of the element; 0 for a placeholder atom
  int _atomicNumber;
  //! the crystal's unit cell, shared
  UnitCellPtr _unitCell;
  //! basis functions centred on this atom, not owned (the LCAO crystal owns them)
  std::vector<BungeSTO*> _localBasisFunctions;
};

//! atoms are shared between a crystal, its copies, and the functions centred on them
typedef boost::shared_ptr<Atom> AtomPtr;
