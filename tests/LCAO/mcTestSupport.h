#pragma once
// What the tests of the multi-centre bonds share: a synthetic crystal whose
// atoms carry s, p and d functions, whose k-points hold random coefficients,
// band energies, occupations and the density matrices built from them, and
// whose bond lists the tests can fill directly.

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <omp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "LCAO/COInteraction.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/MCCOInteraction.h"
#include "LCAO/lcaoTestSupport.h"

namespace mctest {

class ChainCrystal : public lcaotest::SyntheticCrystal {
 public:
  ChainCrystal(size_t spins, size_t bands, double fermiLevel = 0.0)
      : lcaotest::SyntheticCrystal(spins, bands, fermiLevel) {}

  //! replaces the lattice (columns a1, a2, a3, Angstrom); call before adding atoms
  void setLattice(const Eigen::Matrix3d& real) {
    _unitCell->setLatticeReal(real);
    _unitCell->setLatticeRec(real.inverse().transpose());
    _unitCell->setCellVolumeReal(real.determinant());
  }
  //! an atom of element at frac with count functions: 1s, 2p_y, 2p_z, 2p_x, 3d..., in that order
  AtomPtr addAtomWithFunctions(const std::string& element, const Eigen::Vector3d& frac, int count) {
    const AtomPtr atom = addSyntheticAtom(element, frac);
    const int ls[] = {0, 1, 1, 1, 2, 2, 2, 2, 2};
    const int ms[] = {0, -1, 0, 1, -2, -1, 0, 1, 2};
    for (int f = 0; f < count; ++f) addBasisFunction(atom, ls[f] + 1, ls[f], ms[f]);
    return atom;
  }
  //! k-points of an n x n x n grid shifted by offset (equal weights), each with random
  //! coefficients, band energies in [-8, 3] eV, occupations 1 below the Fermi level and 0
  //! above, and the density matrix built from them
  void fillRandomStates(int n, const Eigen::Vector3d& offset, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> energy(-8.0, 3.0);
    const double weight = 1.0 / (n * n * n);
    const auto basis = static_cast<Eigen::Index>(_basisFunctions.size());
    const auto bands = static_cast<Eigen::Index>(_numberOfBands);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          const Eigen::Vector3d frac = (Eigen::Vector3d(i, j, k) + offset) / n;
          lcaotest::ProbedKpoint& kpoint = *addKpoint(frac, weight);
          std::deque<Eigen::MatrixXcd> coefficients;
          std::vector<Eigen::VectorXd> energies, occupations;
          for (size_t s = 0; s < _numberOfSpins; ++s) {
            coefficients.push_back(lcaotest::randomComplex(basis, bands, generator()));
            Eigen::VectorXd e(bands), f(bands);
            for (Eigen::Index b = 0; b < bands; ++b) e(b) = energy(generator);
            std::sort(e.data(), e.data() + bands);
            for (Eigen::Index b = 0; b < bands; ++b) f(b) = e(b) < _fermiLevel ? 1.0 : 0.0;
            energies.push_back(e);
            occupations.push_back(f);
          }
          kpoint.setAllCoefficients(coefficients);
          kpoint.setEigenvalues(energies);
          kpoint.setOccupationNumbers(occupations);
          kpoint.calculateDensityMatrix();
        }
  }
  //! count tetrahedra of random corners (from the k-points) and random weights
  void addRandomTetrahedra(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<size_t> corner(0, _kpoints.size() - 1);
    std::uniform_real_distribution<double> weight(0.01, 0.1);
    Tetrahedra tetrahedra(count);
    for (tetrahedron& t : tetrahedra) {
      for (Kpoint*& c : t.corner) c = _kpoints[corner(generator)].get();
      t.weight = weight(generator);
    }
    _tetrahedra = tetrahedra;
  }
  std::vector<COInteraction>& bonds() { return _interactions; }
  std::vector<MCCOInteraction>& chains() { return _mcInteractions; }
  size_t spins() const { return _numberOfSpins; }
};

//! a chain of the crystal's atoms (positions) in cells
inline MCCOInteraction chainOf(ChainCrystal& crystal, const std::vector<int>& atoms,
                               const std::vector<Eigen::Vector3d>& cells, bool orbitalwise = false,
                               bool absolute = false) {
  std::vector<AtomPtr> centres;
  for (int a : atoms) centres.push_back(crystal.getAtom(static_cast<size_t>(a)));
  return MCCOInteraction(centres, Eigen::VectorXd::Zero(static_cast<Eigen::Index>(atoms.size())), orbitalwise,
                         &crystal, cells, absolute);
}

//! Ga1 and As2 with 4 functions each, Bi3 with 2, random states on 8 k-points, a window of
//! 281 points from -10 to 4 eV with the Fermi level at 0 on the grid
inline void buildGaAsBiCrystal(ChainCrystal& crystal) {
  crystal.addAtomWithFunctions("ga", Eigen::Vector3d(0.0, 0.0, 0.0), 4);
  crystal.addAtomWithFunctions("as", Eigen::Vector3d(0.25, 0.25, 0.25), 4);
  crystal.addAtomWithFunctions("bi", Eigen::Vector3d(0.5, 0.5, 0.0), 2);
  crystal.fillRandomStates(2, Eigen::Vector3d(0.25, 0.25, 0.25), 3);
  crystal.setStoredWindow(-10.0, 4.0, 281);
}

//! runs the scope on a fixed number of threads. The reference sums of the tests evaluate
//! the single-combination kernel hundreds of times, each in small parallel regions, which
//! crawl when the test programs share the machine; results do not depend on the thread
//! count (checked on its own), so these tests use one thread.
class ScopedThreadCount {
 public:
  explicit ScopedThreadCount(int threads) : _before(omp_get_max_threads()) { omp_set_num_threads(threads); }
  ~ScopedThreadCount() { omp_set_num_threads(_before); }

 private:
  int _before;
};

//! largest magnitude of an array, at least tiny so that it can divide
inline double scaleOf(const Eigen::ArrayXXd& values) { return std::max(values.abs().maxCoeff(), 1e-300); }

}  // namespace mctest
