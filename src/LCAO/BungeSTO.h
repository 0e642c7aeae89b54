#pragma once
// One function of the local basis: a contracted Slater-type radial function on
// one atom times one real spherical harmonic (l, m),
//   R(r) = sum_i c_i N_i r^(n_i - 1) exp(-zeta_i r),  N_i = (2 zeta_i)^(n_i + 1/2) / sqrt((2 n_i)!).
// Lengths in Angstrom, exponents in 1/Angstrom. After the basis is built the
// object is only read, apart from its two lookup caches, which the functions
// of one contracted orbital of one element share between threads.

#include <Eigen/Core>
#include <array>
#include <boost/shared_ptr.hpp>
#include <boost/serialization/access.hpp>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "LCAO/ThreadedMapCache.h"
#include "common/localFunction.h"

class Projector;
//! a PAW projector, shared by the atoms of one element
typedef boost::shared_ptr<Projector> ProjectorPtr;

class BungeSTO;
//! cache of radial overlaps with PAW projectors, keyed by projector
typedef ThreadedMapCache<ProjectorPtr, double> ProjectorOverlapCache;
//! cache of the standard overlaps (sigma, pi, delta, phi) with another function at one
//! distance (Angstrom, compared exactly)
typedef ThreadedMapCache<std::pair<BungeSTO*, double>, std::vector<double>> STOOverlapCache;

class BungeSTO : public localFunction {
 public:
  //! no atom, no primitives, empty name, no caches
  BungeSTO();
  //! a function of shell n, angular momentum l and order m on atom, taken from the
  //! basis set basisSetName; no primitives yet, index -1
  BungeSTO(AtomPtr atom, int n, int l, int m, std::string basisSetName);
  virtual ~BungeSTO() = default;

  //! appends the exponent (1/Angstrom) of a new primitive
  void addAlpha(double alpha) { _alpha.push_back(alpha); }
  //! appends the principal quantum number of a new primitive
  void addQ(int q) { _q.push_back(q); }
  //! appends the contraction coefficient of a new primitive
  void addLinearCombinationCoeff(double coeff) { _linearCombinationCoeff.push_back(coeff); }
  //! sets the number of primitives to the number of principal quantum numbers appended
  void setNumberOfCombinations() { _numberOfCombinations = _q.size(); }

  //! installs the projector-overlap cache shared by the function's group
  void setProjOverlapCache(boost::shared_ptr<ProjectorOverlapCache> cache) { _projOverlaps = cache; }
  //! installs the STO-overlap cache shared by the function's group
  void setOverlapCache(boost::shared_ptr<STOOverlapCache> cache) { _overlapCache = cache; }
  //! installs the crystal's shared harmonic of (l, m)
  void setMappedSphericalHarmonic(SphericalHarmonicPtr harmonic) { _mappedSphericalHarmonic = harmonic; }
  //! the crystal's shared harmonic of (l, m); null until installed
  SphericalHarmonicPtr getMappedSphericalHarmonic() const { return _mappedSphericalHarmonic; }
  //! the projector-overlap cache; null until installed
  boost::shared_ptr<ProjectorOverlapCache> getProjOverlapCache() const { return _projOverlaps; }
  //! the STO-overlap cache; null until installed
  boost::shared_ptr<STOOverlapCache> getOverlapCache() const { return _overlapCache; }
  //! display name of the basis set ("Bunge", "Koga", "Koga+", "Koga-", "pbeVaspFit2015")
  std::string getBasisSetName() const { return _basisSetName; }
  //! number of primitives
  size_t getNumberOfCombinations() const { return _numberOfCombinations; }
  //! exponents of the primitives, 1/Angstrom
  const std::vector<double>& getAlphas() const { return _alpha; }
  //! principal quantum numbers of the primitives
  const std::vector<int>& getQs() const { return _q; }
  //! contraction coefficients of the primitives
  const std::vector<double>& getLinearCombinationCoeffs() const { return _linearCombinationCoeff; }

  //! R(r) at radius r (Angstrom), Angstrom^(-3/2); 0 without primitives
  double radialValueAt(double r) const;
  //! the radial part at every distance of r (Angstrom), equal to radialValueAt point by point;
  //! the normalisation of each primitive is computed once for all points
  Eigen::ArrayXd radialValuesAt(const Eigen::ArrayXd& r) const;
  //! 4 pi (-i)^l int r^2 R(r) j_l(kappa r) dr at |k| = kappa (1/Angstrom), in closed form
  std::complex<double> radialFTValueAt(double kappa) const;
  //! the shared harmonic at the direction of cartesian (cached under plane wave
  //! index) times radialFTValueAt(kappa)
  std::complex<double> FTValueAt(const Eigen::Vector3d& cartesian, double kappa, int index) const;

  //! the cached radial overlap with proj; throws std::runtime_error
  //! "value not yet cached" when there is none (also when no cache is installed)
  double getOverlapWithProjectorFromCache(ProjectorPtr proj) const;
  //! caches the radial overlap with proj (nothing happens without a cache)
  void setOverlapWithProjectorToCache(ProjectorPtr proj, double overlap);
  //! empties the projector-overlap cache, if one is installed
  void freeProjectorOverlapCache();
  //! empties the STO-overlap cache, if one is installed
  void freeSTOOverlapCache();

  //! overlap of this function centred at its atom + translation (Cartesian,
  //! Angstrom) with other centred at its atom: int phi_this(r - R_this - T) phi_other(r - R_other) d^3r
  double overlap(BungeSTO* other, const Eigen::Vector3d& translation) const;

  //! order of the crystal's basis: atom index, then l, n, m, basis-set name
  bool operator<(const BungeSTO& other) const;

  //! the primitives as a table: q, alpha (1/Angstrom), coeff
  std::string getBasisFunctionDescription() const;

  //! the standard overlaps of the bond frame, indexed by |m| = 0 ... 3 (sigma, pi, delta, phi)
  typedef std::array<double, 4> StandardOverlaps;
  //! the real harmonics of l = 1, 2, 3 of the crystal frame expressed through those of the
  //! frame whose z axis lies along a bond: row m + l, one column per bond-frame function
  struct BondFrameRotation {
    Eigen::Matrix3d p;
    Eigen::Matrix<double, 5, 5> d;
    Eigen::Matrix<double, 7, 7> f;
  };
  //! the rotation for the bond d of length distNorm (from the other centre to this one),
  //! with the matrix of every l whose bit is set in lBits (bit l for l = 1, 2, 3)
  static BondFrameRotation bondFrameRotation(const Eigen::Vector3d& d, double distNorm, unsigned lBits);
  //! the standard overlaps with other on a centre at distance distNorm; never cached
  StandardOverlaps standardOverlaps(double distNorm, const BungeSTO& other) const {
    return _offsiteBungeOverlap(distNorm, &other);
  }
  //! overlap with other on another centre from the rotation of their bond (holding the
  //! matrices of both l) and their standard overlaps: the same number as overlap gives
  double rotatedOverlap(const BungeSTO& other, const BondFrameRotation& rotation,
                        const StandardOverlaps& standardOverlaps) const;
  //! overlap with other on the same centre: the same number as overlap gives
  double onsiteOverlap(const BungeSTO& other) const { return _onsiteBungeOverlap(&other); }

  //! centres closer than this (Angstrom) count as one centre
  static constexpr double oneCentreDistance = 1e-6;
  //! largest principal quantum number of a primitive the two-centre overlaps support
  static constexpr int largestPrimitiveQ = 7;

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

  //! the auxiliary integrals A_k or B_k, k = 0 ... 29
  typedef std::array<double, 30> AuxiliaryTable;

  //! empties the primitives, count 0, empty name, no caches
  void _initBungeSTO();
  //! overlap with other on the same centre
  double _onsiteBungeOverlap(const BungeSTO* other) const;
  //! the standard overlaps with other at distance distNorm, from the cache or computed and cached
  StandardOverlaps _offsiteBungeOverlapCached(double distNorm, BungeSTO* other) const;
  //! the standard overlaps with other at distance distNorm
  StandardOverlaps _offsiteBungeOverlap(double distNorm, const BungeSTO* other) const;
  //! fills A_k = int_1^inf x^k e^(-px) dx and B_k = int_-1^1 x^k e^(-tx) dx for
  //! k = 0 ... n, p = (zetaA + zetaB) R / 2, t = (zetaA - zetaB) R / 2
  static void _abfns(double zetaA, double zetaB, double R, int n, AuxiliaryTable& A, AuxiliaryTable& B);
  //! bond-frame overlap of order m of two normalised primitives at distance R, from A and B
  static double _lovlap(double zetaA, double zetaB, double R, int l1, int l2, int m, int nA, int nB,
                        const AuxiliaryTable& A, const AuxiliaryTable& B);
  //! the crystal-frame overlap of this (l, m) with other's from the standard overlaps,
  //! d being the vector from the other centre to this one and distNorm its length
  double _rotateStandardOverlapIntegral(const BungeSTO& other, const Eigen::Vector3d& d, double distNorm,
                                        const StandardOverlaps& standardOverlaps) const;

  //! number of primitives in the contraction
  size_t _numberOfCombinations;
  //! contraction coefficient c_i of primitive i (of the normalised primitive)
  std::vector<double> _linearCombinationCoeff;
  //! exponent zeta_i of primitive i, 1/Angstrom
  std::vector<double> _alpha;
  //! principal quantum number n_i of primitive i (power of r is n_i - 1)
  std::vector<int> _q;
  //! display name of the basis set the function was taken from
  std::string _basisSetName;
  //! radial overlaps with PAW projectors, shared by the function's group; null until installed
  boost::shared_ptr<ProjectorOverlapCache> _projOverlaps;
  //! two-centre standard overlaps, shared by the function's group; null until installed
  boost::shared_ptr<STOOverlapCache> _overlapCache;
  //! the one harmonic of (l, m) shared by every function and projector of that (l, m)
  SphericalHarmonicPtr _mappedSphericalHarmonic;
};

//! basis functions are shared by the crystal's list and its copies
typedef boost::shared_ptr<BungeSTO> BungeSTOPtr;

//! order of the pointed-to functions (BungeSTO::operator<)
bool operator<(const BungeSTOPtr& a, const BungeSTOPtr& b);
