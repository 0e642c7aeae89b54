#pragma once
// The members every class of the projection archive writes and reads, in the
// order that fixes the archive's bytes. One body per class serves both
// directions and both archive types (the library's writer, the bounded reader).
// Included only by the files that instantiate these bodies.

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/deque.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/set.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/Atom.h"
#include "common/Crystal.h"
#include "common/Kpoint.h"
#include "common/SphericalHarmonic.h"
#include "common/UnitCell.h"
#include "common/localFunction.h"
#include "common/tetrahedron.h"
#include "utils/eigenSerialize.h"

// Version 1 of the crystal adds the window's ends before the Fermi-level alignment,
// which a loading run needs to repeat the saving run's grid; version 0 lacks them.
BOOST_CLASS_VERSION(LCAOCrystal, 1)
// Version 1 of the crystal's common part adds each atom's data set and its valence shells, so
// that a loading run holds the basis of each data set as the saving run did; version 0 lacks them.
BOOST_CLASS_VERSION(Crystal, 1)

// The k-points come before the crystal part, so that the first k-point carries the
// unit cell and the tetrahedra later refer to k-points already in the file.
template <class Archive>
void LCAOCrystal::serialize(Archive& archive, const unsigned int version) {
  archive & _kpoints;
  archive & boost::serialization::base_object<Crystal>(*this);
  archive & _energyRangeMin;
  archive & _energyRangeMax;
  archive & _energyRangePoints;
  if (version >= 1) {
    archive & _requestedEnergyRangeLower;
    archive & _requestedEnergyRangeUpper;
  }
  archive & _basisFunctions;
  archive & _numberOfElectrons;
}

template <class Archive>
void Crystal::serialize(Archive& archive, const unsigned int version) {
  archive & _unitCell;
  archive & _atoms;
  archive & _numberOfSpins;
  archive & _numberOfKpoints;
  archive & _numberOfBands;
  archive & _fermiLevel;
  archive & _tetrahedra;
  archive & _sphericalHarmonicsMap;
  archive & _valConfigs;
  if (version >= 1) archive & _dataSetValencesOfAtoms;
}

template <class Archive>
void LCAOKpoint::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & boost::serialization::base_object<Kpoint>(*this);
  archive & _lcaoCrystal;
  archive & _unitCell;
  archive & _numberOfBands;
  archive & _spilling;
  archive & _chargeSpilling;
  archive & _coefficientMatrix;
  archive & _eigenvalues;
  archive & _occupationNumbers;
  archive & _overlapMatrix;
}

template <class Archive>
void Kpoint::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & _coordinatesFrac;
  archive & _coordinatesRec;
  archive & _coordinatesReal;
  archive & _weight;
  archive & _index;
}

// Cartesian before reciprocal coordinates, unlike the k-point.
template <class Archive>
void Atom::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & _index;
  archive & _elementSymbol;
  archive & _coordinatesFrac;
  archive & _coordinatesReal;
  archive & _coordinatesRec;
  archive & _atomicNumber;
  archive & _unitCell;
  archive & _localBasisFunctions;
}

template <class Archive>
void UnitCell::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & _latticeReal;
  archive & _latticeRec;
  archive & _cellVolumeReal;
}

template <class Archive>
void localFunction::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & _n;
  archive & _l;
  archive & _m;
  archive & _index;
  archive & _atom;
  archive & _sphericalHarmonic;
}

// The caches are rebuilt by whoever needs them; they are never archived.
template <class Archive>
void BungeSTO::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & boost::serialization::base_object<localFunction>(*this);
  archive & _numberOfCombinations;
  archive & _linearCombinationCoeff;
  archive & _alpha;
  archive & _q;
  archive & _basisSetName;
  archive & _mappedSphericalHarmonic;
}

template <class Archive>
void SphericalHarmonic::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & _l;
  archive & _m;
  archive & _isRotated;
  archive & _rotationMatrix;
}

// The weight before the corners, the reverse of their declaration.
template <class Archive>
void tetrahedron::serialize(Archive& archive, const unsigned int /*version*/) {
  archive & weight;
  archive & corner;
}
