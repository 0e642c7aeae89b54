#pragma once
// The state every crystal shares: lattice, atoms, counts, Fermi level,
// tetrahedra, the shared spherical harmonics and the valence configurations.
// The plane-wave crystal (then the PAW crystal) and the crystal in the local
// basis derive from it; the latter copies this part from the former, sharing
// the unit cell, the atoms and the harmonic map.

#include <boost/serialization/access.hpp>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/Atom.h"
#include "common/SphericalHarmonic.h"
#include "common/UnitCell.h"
#include "common/orbitals.h"
#include "common/tetrahedron.h"

class Crystal {
 public:
  //! empty crystal: no unit cell, no atoms, counts 0, Fermi level 0, no tetrahedra,
  //! no harmonic map (null), no valence configurations, symmetry flag 0
  Crystal();
  //! member-wise: shares the unit cell, the atoms and the harmonic map; copies counts,
  //! Fermi level, symmetry flag, valence configurations and tetrahedra (whose corners
  //! still point to the source crystal's k-points)
  Crystal(const Crystal& other) = default;
  virtual ~Crystal() = default;

  // The four getters are not const: the plane-wave crystal overrides them to
  // ask its reader while a value is still unset, and keeps the answer.

  //! number of bands used per k-point and spin
  virtual size_t getNumberOfBands();
  //! number of k-points
  virtual size_t getNumberOfKpoints();
  //! number of spin channels, 1 or 2
  virtual size_t getNumberOfSpins();
  //! Fermi level, eV
  virtual double getFermiLevel();
  //! sets the number of bands used per k-point and spin
  virtual void setNumberOfBands(size_t numberOfBands);
  //! element symbol -> orbital labels of its valence configuration ("4s", "3d"), a copy
  virtual std::map<std::string, std::set<std::string>> getValConfigs() const;
  //! per atom: its PAW data set's file name and valence shells; empty when the reader gives the
  //! valence per element only
  const DataSetValencesOfAtoms& getDataSetValencesOfAtoms() const { return _dataSetValencesOfAtoms; }

  //! the shared unit cell
  UnitCellPtr getUnitCell() const { return _unitCell; }
  //! a new list of the crystal's (shared) atoms, in atom order
  std::vector<AtomPtr> getAtoms() const { return _atoms; }
  //! appends an atom
  void addAtom(AtomPtr atom) { _atoms.push_back(atom); }
  //! replaces the tetrahedra by a copy of tetrahedra
  void setTetrahedra(const Tetrahedra& tetrahedra) { _tetrahedra = tetrahedra; }
  //! removes every entry of the shared harmonic map; the map itself stays shared
  void clearYlmMap();

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

 protected:
  //! the lattice, shared with every atom and every copy of the crystal
  UnitCellPtr _unitCell;
  //! the atoms in the order of the DFT output; Atom::getIndex equals the position
  std::vector<AtomPtr> _atoms;
  //! number of spin channels, 1 or 2
  size_t _numberOfSpins;
  //! number of k-points
  size_t _numberOfKpoints;
  //! number of bands used per k-point and spin
  size_t _numberOfBands;
  //! Fermi level, eV (absolute)
  double _fermiLevel;
  //! tetrahedra of the Brillouin zone; empty when the calculation gives none
  Tetrahedra _tetrahedra;
  //! one shared harmonic per (l, m); shared between all crystals copied from one another
  mapIntIntYlmPtr _sphericalHarmonicsMap;
  //! element symbol -> ordered orbital labels of its valence configuration
  std::map<std::string, std::set<std::string>> _valConfigs;
  //! per atom in atom order: its PAW data set's file name and valence shells (two atoms of one
  //! element may have data sets of different valences); empty when the reader gives none
  DataSetValencesOfAtoms _dataSetValencesOfAtoms;
  //! symmetry flag of the DFT calculation: -1 none, 0 time reversal only, other values full symmetry
  int _useSymm;
};
