#pragma once
// What the tests of the two-centre bonds share: a crystal in the local basis
// filled by hand (cell, atoms, basis functions, k-points with their energies,
// coefficients, overlap, density and Hamilton matrices, tetrahedra, energy
// window), and tight-binding models whose bonding quantities have closed forms.

#include <Eigen/Dense>
#include <boost/make_shared.hpp>

#include <complex>
#include <deque>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/COInteraction.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWKpoint.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "common/tetrahedron.h"

namespace bondtest {

constexpr double twoPi = 6.283185307179586;

//! a k-point whose matrices the test sets directly
class BondKpoint : public LCAOKpoint {
 public:
  using LCAOKpoint::LCAOKpoint;
  void setCoefficients(const std::deque<Eigen::MatrixXcd>& coefficients) { _coefficientMatrix = coefficients; }
  void setFockians(const std::deque<Eigen::MatrixXcd>& fockians) { _fockianMatrix = fockians; }
  void setDensity(const Eigen::MatrixXcd& density) { _densityMatrix = density; }
};
typedef boost::shared_ptr<BondKpoint> BondKpointPtr;

//! a crystal in the local basis filled by hand
class BondCrystal : public LCAOCrystal {
 public:
  BondCrystal(const Eigen::Matrix3d& lattice, size_t spins, size_t bands) {
    _unitCell = boost::make_shared<UnitCell>();
    _unitCell->setLatticeReal(lattice);
    _unitCell->setLatticeRec(lattice.inverse().transpose());
    _unitCell->setCellVolumeReal(lattice.determinant());
    _numberOfSpins = spins;
    _numberOfBands = bands;
    _fermiLevel = 0.0;
  }
  AtomPtr addAtom(const std::string& element, const Eigen::Vector3d& frac) {
    AtomPtr atom = boost::make_shared<Atom>(static_cast<int>(_atoms.size()), element, frac, _unitCell);
    _atoms.push_back(atom);
    return atom;
  }
  //! appends basis function (n, l, m) on atom, next in basis order
  void addBasisFunction(const AtomPtr& atom, int n, int l, int m) {
    BungeSTOPtr function = boost::make_shared<BungeSTO>(atom, n, l, m, "Bunge");
    function->setIndex(static_cast<int>(_basisFunctions.size()));
    atom->addBasisFunction(function.get());
    _basisFunctions.push_back(function);
  }
  BondKpointPtr addKpoint(const Eigen::Vector3d& frac, double weight) {
    const int index = static_cast<int>(_kpoints.size());
    const boost::shared_ptr<PAWKpoint> paw = boost::make_shared<PAWKpoint>(nullptr, frac, weight, index);
    BondKpointPtr kpoint = boost::make_shared<BondKpoint>(this, paw, _unitCell, index);
    _kpoints.push_back(kpoint);
    _numberOfKpoints = _kpoints.size();
    return kpoint;
  }
  BondKpoint& kpoint(size_t k) const { return static_cast<BondKpoint&>(*_kpoints[k]); }
  void setWindow(double min, double max, int points) {
    _energyRangeMin = min;
    _energyRangeMax = max;
    _energyRangePoints = points;
  }
  void setFermi(double fermiLevel) { _fermiLevel = fermiLevel; }
  void setTetrahedra(const Tetrahedra& tetrahedra) { _tetrahedra = tetrahedra; }
  void clearTetrahedra() { _tetrahedra.clear(); }
  void clearInteractions() { _interactions.clear(); }
  void generate(double dmin, double dmax, bool orbitalwise, bool periodic, unsigned long around,
                const std::string& typeA, const std::string& typeB) {
    _interactionGenerator(dmin, dmax, orbitalwise, periodic, around, typeA, typeB);
  }
  void addInteraction(const COInteraction& bond) { _interactions.push_back(bond); }
};

//! sets the control text for one test and clears it afterwards
class ControlText {
 public:
  explicit ControlText(const std::string& text) { controlFileAsString = text; }
  ~ControlText() { controlFileAsString.clear(); }
};

//! a cubic cell of edge a (Angstrom)
inline Eigen::Matrix3d cubicLattice(double a) { return a * Eigen::Matrix3d::Identity(); }

//! one k-point's band data from its Bloch Hamiltonian h (N x N Hermitian) and overlap s:
//! energies ascending, coefficients S-orthonormal, the occupations given
void solveKpoint(BondKpoint& kpoint, const Eigen::MatrixXcd& h, const Eigen::MatrixXcd& s,
                 const Eigen::VectorXd& occupations);

//! a chain crystal of two s-type sites A (at 0) and B (at half a1) per cell: on-site energies
//! -gap/2 and +gap/2, hopping t from A to the B of its own cell and of the cell before, an
//! orthonormal basis; n x n x n k-grid (weights 1/n^3, a1 component carries the dispersion),
//! the lower band occupied; with tetrahedra, six per cube of the grid
inline void fillChainModel(BondCrystal& crystal, int n, double gap, double t, bool tetrahedra) {
  const AtomPtr a = crystal.addAtom("c", Eigen::Vector3d(0.0, 0.0, 0.0));
  const AtomPtr b = crystal.addAtom("n", Eigen::Vector3d(0.5, 0.0, 0.0));
  crystal.addBasisFunction(a, 2, 0, 0);
  crystal.addBasisFunction(b, 2, 0, 0);
  const double weight = 1.0 / (n * n * n);
  auto index = [n](int i, int j, int k) { return ((i % n) * n + (j % n)) * n + (k % n); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        BondKpointPtr kpoint =
            crystal.addKpoint(Eigen::Vector3d(double(i) / n, double(j) / n, double(k) / n), weight);
        // H_AB(k) = t (1 + exp(-2 pi i k1)): the B of the home cell and of the cell -a1
        const std::complex<double> hopping = t * (1.0 + std::polar(1.0, -twoPi * double(i) / n));
        Eigen::MatrixXcd h(2, 2);
        h << -gap / 2, hopping, std::conj(hopping), gap / 2;
        Eigen::VectorXd occupations(2);
        occupations << 1.0, 0.0;
        solveKpoint(*kpoint, h, Eigen::MatrixXcd::Identity(2, 2), occupations);
      }
  if (!tetrahedra) return;
  Tetrahedra list;
  // the six tetrahedra of a cube along its main diagonal 0 -> 7
  const int corners[6][4] = {{0, 1, 3, 7}, {0, 1, 5, 7}, {0, 2, 3, 7}, {0, 2, 6, 7}, {0, 4, 5, 7}, {0, 4, 6, 7}};
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        for (const auto& tet : corners) {
          tetrahedron one;
          for (int c = 0; c < 4; ++c) {
            const int v = tet[c];
            one.corner[c] = &crystal.kpoint(
                static_cast<size_t>(index(i + ((v >> 2) & 1), j + ((v >> 1) & 1), k + (v & 1))));
          }
          one.weight = weight / 6.0;
          list.push_back(one);
        }
  crystal.setTetrahedra(list);
}

}  // namespace bondtest
