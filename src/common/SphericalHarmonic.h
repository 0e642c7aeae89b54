#pragma once
// One real spherical harmonic S_lm, the angular part of every atom-centred
// function (PAW projectors and local basis functions). One object per (l, m)
// is shared through the crystal's map, so that every function of that (l, m)
// reuses the values at the directions of one k-point's plane waves G+k.
//
// Convention: normalised to 1 on the unit sphere; m > 0 the cos(m phi) and
// m < 0 the sin(|m| phi) combination, each positive in the direction its
// orbital name in lmNames gives (p_x is +sqrt(3/4pi) x/r); no Condon-Shortley
// sign. |m| > l gives 0.
//
// Threads: value(direction, index) may be called from many threads at once on
// the same object, with the same or different indices. Each cache entry is a
// lock-free atomic double: a thread that finds the entry unset computes the
// value and stores it; two threads that race on one entry compute the same
// bits, so whoever stores last changes nothing, and results do not depend on
// the number of threads. prepareAndResetCache, clearCache and setRotation must
// run outside parallel regions.

#include <Eigen/Core>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <boost/serialization/access.hpp>
#include <map>
#include <utility>
#include <vector>

class SphericalHarmonic {
 public:
  //! S_00, not rotated, empty cache
  SphericalHarmonic();
  //! S_lm, not rotated, empty cache
  SphericalHarmonic(int l, int m);
  //! copies l, m, the rotation and the cached values
  SphericalHarmonic(const SphericalHarmonic& other);
  //! copies l, m, the rotation and the cached values
  SphericalHarmonic& operator=(const SphericalHarmonic& other);
  virtual ~SphericalHarmonic() = default;

  //! S_lm at the direction of r (any length; the zero vector counts as +z), taken
  //! at rotation matrix times r while a rotation is set; does not touch the cache
  double value(Eigen::Vector3d r) const;
  //! S_lm at r through the cache: the value stored for planeWaveIndex, computed
  //! and stored on first use. The caller keeps index and direction paired until
  //! the next prepareAndResetCache. An index outside the prepared cache is
  //! computed without being stored.
  double value(const Eigen::Vector3d& r, int planeWaveIndex) const;
  //! makes the cache size entries (one per plane wave of the current k-point), all unset;
  //! throws std::invalid_argument for a negative size
  void prepareAndResetCache(int size);
  //! empties the cache
  void clearCache();
  //! every later evaluation is taken at rotationMatrix times the direction; a
  //! matrix equal to the identity within identityTolerance switches rotation off.
  //! The cache is not touched.
  void setRotation(Eigen::Matrix3d rotationMatrix);

  //! orders up to this are evaluated by recursion in double precision, higher ones by the library
  static constexpr int maximumRecursionOrder = 20;

  //! the mark of a cache entry not yet computed: the largest finite double
  static constexpr double notComputedMark = 1.7976931348623157e308;
  //! a rotation whose elements differ from the identity by no more than this
  //! (relative on the diagonal) is no rotation
  static constexpr double identityTolerance = 1e-12;

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

  //! l = m = 0, not rotated, identity rotation, empty cache
  void initializeSphericalHarmonics();
  //! S_lm at the unit vector (x, y, z) through the library's complex harmonics
  double _libraryValue(double x, double y, double z) const;

  //! angular momentum quantum number, 0 or more
  int _l;
  //! magnetic quantum number; the function is 0 when |m| > l
  int _m;
  //! true when _rotationMatrix is applied to every direction
  bool _isRotated;
  //! rotation applied to every direction before evaluation (while _isRotated)
  Eigen::Matrix3d _rotationMatrix;
  //! one value per plane-wave index of the current k-point; notComputedMark when unset
  mutable std::vector<std::atomic<double>> _ylmValuesCache;
};

//! a harmonic shared by all functions of one (l, m)
typedef boost::shared_ptr<SphericalHarmonic> SphericalHarmonicPtr;
//! the crystal's one harmonic per (l, m), ordered by l and then m, shared between crystal copies
typedef boost::shared_ptr<std::map<std::pair<int, int>, SphericalHarmonicPtr>> mapIntIntYlmPtr;
