#pragma once
// A crystal in the local basis built directly from a lattice and atoms, for the
// tests of the basis set-up and the real-space overlaps: what the driver's
// crystal takes over from the PAW crystal (cell, atoms, shared harmonics,
// valence configurations) is set here, and the protected state is opened.

#include <Eigen/Dense>
#include <boost/make_shared.hpp>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"

namespace basistest {

//! one atom: element symbol and fractional position
struct AtomSite {
  std::string symbol;
  Eigen::Vector3d fractional;
};

class BasisCrystal : public LCAOCrystal {
 public:
  //! lattice vectors as columns, Angstrom
  BasisCrystal(const Eigen::Matrix3d& lattice, const std::vector<AtomSite>& atoms,
               const std::map<std::string, std::set<std::string>>& valConfigs = {}) {
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(lattice);
    _unitCell->setLatticeRec(lattice.inverse().transpose());
    _unitCell->setCellVolumeReal(std::abs(lattice.determinant()));
    for (size_t i = 0; i < atoms.size(); ++i) {
      _atoms.push_back(boost::make_shared<Atom>(static_cast<int>(i), atoms[i].symbol, atoms[i].fractional, _unitCell));
    }
    _sphericalHarmonicsMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
    _valConfigs = valConfigs;
    _numberOfSpins = 1;
  }

  //! the shared harmonics by (l, m)
  std::map<std::pair<int, int>, SphericalHarmonicPtr>& harmonics() { return *_sphericalHarmonicsMap; }
  //! the basis list itself, for tests that place radial functions by hand
  std::vector<BungeSTOPtr>& basis() { return _basisFunctions; }
  //! forgets the real-space overlaps, so that they are computed again
  void forgetRealOverlap() { _realOverlap.resize(boost::extents[0][0][0]); }

  using LCAOCrystal::_addContractedBasisFunctions;
  using LCAOCrystal::defaultOverlapCutOffRadius;
};

//! a 1s function of a single normalised primitive with exponent zeta (1/Angstrom) on atom
inline BungeSTOPtr singlePrimitiveS(const AtomPtr& atom, double zeta, const std::string& basisSetName = "Bunge") {
  auto function = boost::make_shared<BungeSTO>(atom, 1, 0, 0, basisSetName);
  function->addAlpha(zeta);
  function->addQ(1);
  function->addLinearCombinationCoeff(1.0);
  function->setNumberOfCombinations();
  return function;
}

}  // namespace basistest
