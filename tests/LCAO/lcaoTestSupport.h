#pragma once
// What the tests of the crystal in the local basis share: a small synthetic
// crystal whose real-space overlaps, k-points, transfer matrices, energies and
// occupations are set by hand, so that coefficients, spillings, band overlaps,
// density and Hamilton matrices can be checked against closed forms without a
// projection. The overlaps of the synthetic basis are taken along a1 only:
// S_0 symmetric with 1 on the diagonal, S_-1 = S_1^T, so that S(k) is
// Hermitian and, with small off-diagonal entries, positive definite.

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <boost/multi_array.hpp>

#include <complex>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unsupported/Eigen/MatrixFunctions>

#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWKpoint.h"
#include "common/Atom.h"
#include "common/UnitCell.h"
#include "support/randomMatrices.h"

namespace lcaotest {

constexpr double twoPi = 6.283185307179586;

//! the whole content of a file in the working folder, "" when it cannot be read
inline std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

//! removes the files the k-point operations append to, so that each test sees only its own blocks
inline void removeAppendedFiles() {
  for (const char* name :
       {"overlapMatrices.tervane", "transferMatrices.tervane", "coefficientMatrices.tervane",
        "coefficientMatricesLSO1.tervane", "coefficientMatricesLSO2.tervane", "hamiltonMatrices.tervane",
        "bandOverlaps.tervane", "bandwiseSpilling.tervane", "basisFunctions.tervane"})
    std::remove(name);
}

//! sets the control file for one test and clears it (and the appended files) afterwards
class ControlFileScope {
 public:
  explicit ControlFileScope(const std::string& text) {
    controlFileAsString = text;
    removeAppendedFiles();
  }
  ~ControlFileScope() {
    controlFileAsString.clear();
    removeAppendedFiles();
  }
};

//! a skewed cell, so that Cartesian and fractional routes differ; reciprocal lattice without 2 pi
inline UnitCellPtr skewedCell() {
  Eigen::Matrix3d real;
  real << 3.0, 0.4, 0.0,  //
      0.0, 2.8, 0.3,      //
      0.2, 0.0, 3.3;
  UnitCellPtr cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(real);
  cell->setLatticeRec(real.inverse().transpose());
  cell->setCellVolumeReal(real.determinant());
  return cell;
}

//! a k-point that exposes the matrices the interface does not hand out
class ProbedKpoint : public LCAOKpoint {
 public:
  using LCAOKpoint::LCAOKpoint;
  const std::deque<Eigen::MatrixXcd>& transferMatrices() const { return _transferMatrix; }
  const std::deque<Eigen::MatrixXcd>& bandOverlaps() const { return _bandOverlaps; }
  const std::deque<Eigen::MatrixXcd>& fockianMatrices() const { return _fockianMatrix; }
  const Eigen::MatrixXd& bandwiseSpilling() const { return _bandwiseSpilling; }
  const Eigen::Vector3d& storedCoordinatesRec() const { return _coordinatesRec; }
  const UnitCellPtr& unitCell() const { return _unitCell; }
  //! sets the coefficients of every spin, as the projection's RMSp report leaves them
  void setAllCoefficients(const std::deque<Eigen::MatrixXcd>& coefficients) { _coefficientMatrix = coefficients; }
  //! sets the spillings per spin directly, as a finished post-processing leaves them
  void setSpillings(const Eigen::VectorXd& spilling, const Eigen::VectorXd& chargeSpilling) {
    _spilling = spilling;
    _chargeSpilling = chargeSpilling;
  }
  //! sets the band overlaps of every spin directly
  void setBandOverlaps(const std::deque<Eigen::MatrixXcd>& overlaps) { _bandOverlaps = overlaps; }
};
typedef boost::shared_ptr<ProbedKpoint> ProbedKpointPtr;

//! a crystal in the local basis filled by hand
class SyntheticCrystal : public LCAOCrystal {
 public:
  SyntheticCrystal(size_t spins, size_t bands, double fermiLevel = 0.0) {
    _unitCell = skewedCell();
    _numberOfSpins = spins;
    _numberOfBands = bands;
    _fermiLevel = fermiLevel;
  }

  //! appends an atom of element at fractional position frac
  AtomPtr addSyntheticAtom(const std::string& element, const Eigen::Vector3d& frac) {
    AtomPtr atom = boost::make_shared<Atom>(static_cast<int>(_atoms.size()), element, frac, _unitCell);
    _atoms.push_back(atom);
    return atom;
  }
  //! appends a basis function (n, l, m) on atom, next in basis order
  BungeSTOPtr addBasisFunction(const AtomPtr& atom, int n, int l, int m) {
    BungeSTOPtr function = boost::make_shared<BungeSTO>(atom, n, l, m, "Bunge");
    function->setIndex(static_cast<int>(_basisFunctions.size()));
    atom->addBasisFunction(function.get());
    _basisFunctions.push_back(function);
    return function;
  }
  //! one atom with `count` s-type functions 1s, 2s, ... (labels Si1_1s, Si1_2s, ...)
  void addSimpleBasis(int count) {
    const AtomPtr atom = addSyntheticAtom("si", Eigen::Vector3d::Zero());
    for (int n = 1; n <= count; ++n) addBasisFunction(atom, n, 0, 0);
  }
  //! real-space overlaps for the translations along a1, entry t for the translation t - n
  void setRealOverlapAlongA1(const std::vector<Eigen::MatrixXd>& overlaps) {
    _realOverlap.resize(boost::extents[static_cast<long>(overlaps.size())][1][1]);
    for (size_t t = 0; t < overlaps.size(); ++t) _realOverlap[static_cast<long>(t)][0][0] = overlaps[t];
  }
  //! a new k-point at frac with weight, appended to the crystal's list (index = position)
  ProbedKpointPtr addKpoint(const Eigen::Vector3d& frac, double weight) {
    const int index = static_cast<int>(_kpoints.size());
    const boost::shared_ptr<PAWKpoint> paw = boost::make_shared<PAWKpoint>(nullptr, frac, weight, index);
    ProbedKpointPtr kpoint = boost::make_shared<ProbedKpoint>(this, paw, _unitCell, index);
    _kpoints.push_back(kpoint);
    _numberOfKpoints = _kpoints.size();
    return kpoint;
  }
  ProbedKpoint& kpoint(size_t k) const { return static_cast<ProbedKpoint&>(*_kpoints[k]); }

  void setFermiLevel(double fermiLevel) { _fermiLevel = fermiLevel; }
  void setStoredWindow(double min, double max, int points) {
    _energyRangeMin = min;
    _energyRangeMax = max;
    _energyRangePoints = points;
    _requestedEnergyRangeLower = min - _fermiLevel;
    _requestedEnergyRangeUpper = max - _fermiLevel;
  }
  double inverseGaussianSmearingWidth() const { return _inverseGaussianSmearingWidth; }
  size_t realOverlapElements() const { return _realOverlap.num_elements(); }
  //! as if the real-space overlaps had been summed within radius, leaving out rows of at most bound
  void setLeftOutOverlapBound(double radius, double bound) {
    _overlapCutOffRadius = radius;
    _leftOutOverlapBound = bound;
  }
  size_t bondCount() const { return _interactions.size() + _mcInteractions.size(); }
  int dynamicEnergySteps(double lower, double upper) const { return _dynamicEnergySteps(lower, upper); }
};

//! the synthetic real-space overlaps of N functions: translations -1, 0, 1 along a1
inline std::vector<Eigen::MatrixXd> chainOverlaps(Eigen::Index n, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> small(-0.08, 0.08);
  Eigen::MatrixXd home = Eigen::MatrixXd::Identity(n, n);
  Eigen::MatrixXd next(n, n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j < n; ++j) {
      next(i, j) = small(generator);
      if (j > i) home(i, j) = home(j, i) = small(generator);
    }
  return {next.transpose(), home, next};
}

//! S(k)(mu, nu) = sum_T exp(2 pi i T . k_frac) S_T(nu, mu), summed directly in fractional
//! coordinates for the translations T = (t - n, 0, 0) of chainOverlaps
inline Eigen::MatrixXcd blochSumAlongA1(const std::vector<Eigen::MatrixXd>& overlaps, const Eigen::Vector3d& frac) {
  const long half = static_cast<long>(overlaps.size()) / 2;
  const Eigen::Index n = overlaps.front().rows();
  Eigen::MatrixXcd sum = Eigen::MatrixXcd::Zero(n, n);
  for (size_t t = 0; t < overlaps.size(); ++t) {
    const double translation = static_cast<double>(static_cast<long>(t) - half);
    const std::complex<double> phase = std::polar(1.0, twoPi * translation * frac(0));
    for (Eigen::Index mu = 0; mu < n; ++mu)
      for (Eigen::Index nu = 0; nu < n; ++nu) sum(mu, nu) += phase * overlaps[t](nu, mu);
  }
  return sum;
}

//! an N x M complex matrix of random entries
using ::randomComplex;

//! M bands orthonormal in the metric overlap (N x N Hermitian positive definite):
//! overlap^-1/2 times the first M columns of a random unitary matrix
Eigen::MatrixXcd orthonormalBands(const Eigen::MatrixXcd& overlap, Eigen::Index bands, unsigned seed);

}  // namespace lcaotest
