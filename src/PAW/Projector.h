#pragma once
// One PAW projector function of one atom, with the all-electron and pseudo
// partial waves that belong to it, their difference, and the splines and
// radial Fourier-Bessel transforms derived from them. Radii in Angstrom, wave
// numbers (kappa) in 1/Angstrom with the factor 2 pi, as the plane-wave
// k-points hold |k + G|.
//
// The readers build one radial projector per valence state of a data set; the
// data set then makes its (l, m) copies and one copy per atom. Copies share
// every array, spline and the per-plane-wave cache of the radial transform, so
// that the transform of one radial projector of an element is evaluated at
// most once per plane wave of a k-point.
//
// Threads: after set-up a projector is read from many threads at once.
// radialFTValueAt fills the shared cache lock-free: the first thread to claim
// an entry stores it, a thread that finds the entry claimed but not yet stored
// computes the same value for itself, so results never depend on the number of
// threads. getCutOffRadius stores its lazily computed radius atomically.
// prepareRadialFTCache and setupSplineInterpolation must run outside the
// parallel regions that evaluate the projector.

#include <Eigen/Core>
#include <atomic>
#include <boost/shared_ptr.hpp>
#include <complex>
#include <memory>
#include <functional>
#include <vector>

#include "PAW/Augmentation.h"
#include "PAW/radialTransforms.h"
#include "common/SphericalHarmonic.h"
#include "common/constants.h"
#include "common/localFunction.h"
#include "math/numericalIntegration.h"

class PWBand;

//! per plane wave of the current k-point: whether the radial transform is stored
typedef std::vector<std::atomic<unsigned short>> RadialFTCacheFlags;

class Projector : public localFunction {
 public:
  //! a radial projector of angular momentum l, number index within its data set, whose
  //! real-space table the reader sets afterwards (ABINIT, Quantum ESPRESSO data sets)
  Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram);
  //! a radial projector that comes with its reciprocal-space table rec on the wave numbers
  //! gridRec and its real-space values real on the radii gridReal (VASP data sets)
  Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram,
            const Eigen::ArrayXd& gridRec, const Eigen::ArrayXd& rec, const Eigen::ArrayXd& gridReal,
            const Eigen::ArrayXd& real);
  //! a copy that shares every array, spline, the mapped harmonic and the radial-transform
  //! cache with other; its evaluation rules are bound to the copy itself
  Projector(const Projector& other);
  Projector& operator=(const Projector&) = delete;
  virtual ~Projector();

  //! installs the evaluation rule of the radial transform, the radial integration rule and
  //! the real-to-reciprocal transformation of the data set's program (none for unknown)
  void setProjectorRadialFTEvaluationFunction(_PAWProgram usedProgram);

  //! the real-space radial grid of the projector function (ABINIT)
  void setProjectorGridReal(const Eigen::ArrayXd& grid);
  //! the real-space radial grid and its integration weights dr (Quantum ESPRESSO)
  void setProjectorGridReal(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& dr);
  //! the projector function on the real-space grid
  void setProjectorReal(const Eigen::ArrayXd& values);
  //! the largest wave number of the reciprocal table to be built, 1/Angstrom
  void setProjectorMaxGridRec(double maxGridRec) { _projectorMaxGridRec = maxGridRec; }
  //! all-electron minus pseudo partial wave on the partial-wave grid
  void setPartialwaveDifference(const Eigen::ArrayXd& difference);
  //! the all-electron partial wave
  void setPartialwaveAE(const Eigen::ArrayXd& partialwave);
  //! the pseudo partial wave
  void setPartialwavePS(const Eigen::ArrayXd& partialwave);
  //! the data set's radial grid of the partial waves, shared (not copied)
  void setPartialwaveGrid(const ArrayXdPtr& grid) { _partialwaveGrid = grid; }
  //! the crystal's shared harmonic of (l, m)
  void setMappedSphericalHarmonic(const SphericalHarmonicPtr& harmonic) { _mappedSphericalHarmonic = harmonic; }
  //! the atom the projector sits on
  void setAtom(const AtomPtr& atom) { _atom = atom; }
  //! the data set the projector belongs to
  void setAugmentation(Augmentation* augmentation) { _augmentation = augmentation; }

  //! all-electron minus pseudo partial wave on the partial-wave grid
  const Eigen::ArrayXd& getPartialwaveDifference() const { return *_partialwaveDifference; }
  //! all-electron partial wave on the partial-wave grid
  const Eigen::ArrayXd& getPartialwaveAE() const { return *_partialwaveAE; }
  //! pseudo partial wave on the partial-wave grid
  const Eigen::ArrayXd& getPartialwavePS() const { return *_partialwavePS; }
  //! the data set's radial grid of the partial waves (Angstrom), shared
  const ArrayXdPtr& getPartialwaveGrid() const { return _partialwaveGrid; }
  //! wave numbers of the reciprocal table (1/Angstrom); empty before it exists
  const ArrayXdPtr& getProjectorGridRec() const { return _projectorGridRec; }
  //! the radial transform on those wave numbers
  const ArrayXdPtr& getProjectorRec() const { return _projectorRec; }
  //! real-space grid of the projector function (Angstrom)
  const ArrayXdPtr& getProjectorGridReal() const { return _projectorGridReal; }
  //! the projector function on its real-space grid
  const ArrayXdPtr& getProjectorReal() const { return _projectorReal; }
  //! largest wave number of the reciprocal table, 1/Angstrom
  double getProjectorMaxGridRec() const { return _projectorMaxGridRec; }
  //! VASP: table points per unit wave number; 0 otherwise
  double getARGSC() const { return _ARGSC; }
  //! index of the radial projector within its data set
  int getOrigIndex() const { return _origIndex; }
  //! the data set the projector belongs to (not owned)
  Augmentation* getAugmentation() const { return _augmentation; }
  //! the crystal's shared harmonic of (l, m)
  const SphericalHarmonicPtr& getMappedSphericalHarmonic() const { return _mappedSphericalHarmonic; }
  //! the radial integration rule of the data set's program
  radialIntegrationRule getPartialwaveIntegrationMethod() const { return _partialwaveIntegrationMethod; }
  //! the integral of values (one per point of the projector's real-space grid) by the rule
  //! the data set's program integrates its projectors with: ABINIT's Simpson pairs counted back
  //! from where the values end, Quantum ESPRESSO's weights dr
  double integrateOverProjectorGrid(const Eigen::ArrayXd& values) const;

  //! the spline of the partial-wave difference, the reciprocal table of a real-space
  //! projector and, with "RMSp" in the control file, the transform of the difference; the
  //! two transforms read the Bessel values given that cover them instead of evaluating them
  void setupSplineInterpolation(const SphericalBesselValues* projectorBessel = nullptr,
                                const SphericalBesselValues* differenceBessel = nullptr);
  //! what the transform of the real-space projector integrates; none when the program gives
  //! the reciprocal table itself, when the table exists or when there is no real-space table
  std::unique_ptr<RadialBesselTransformInputs> realSpaceProjectorTransformInputs() const;
  //! what the transform of the partial-wave difference ("RMSp") integrates; none without a
  //! crystal or partial waves
  std::unique_ptr<RadialBesselTransformInputs> partialwaveDifferenceTransformInputs() const;
  //! the partial-wave difference at radius r (Angstrom)
  double partialwaveDifferenceValueAt(double r) const;
  //! r times the partial-wave difference at r, the radial factor of the augmentation overlaps
  double partialwaveDifferenceTimesRValueAt(double r) const;
  //! the radius (Angstrom) beyond which the partial-wave difference is exactly 0: the first
  //! point of its trailing run of zeros, the last grid radius when it has none, 0 when it
  //! is 0 everywhere; computed on the first call
  double getCutOffRadius() const;

  //! (-i)^l times VASP's four-point interpolation of the reciprocal table at kappa
  std::complex<double> radialFTValueAtVASPInterpolation(double kappa) const;
  //! (-i)^l times the spline of the reciprocal table at kappa (ABINIT, Quantum ESPRESSO)
  std::complex<double> radialFTValueAtSplineTransformation(double kappa) const;
  //! the radial transform at kappa = |k + G_index|, from the cache of the current k-point
  //! when stored, else by the evaluation rule (and then stored)
  std::complex<double> radialFTValueAt(double kappa, int index) const;
  //! radialFTValueAt(kappa, index) times the mapped harmonic at the direction of kPlusG
  std::complex<double> FTValueAt(const Eigen::Vector3d& kPlusG, double kappa, int index) const;
  //! the projector character <p~|psi~> of band for spin channel spin, summed over the
  //! band's plane waves; 0 when its coefficients of that spin are not loaded
  std::complex<double> overlap(PWBand& band, int spin) const;
  //! what identifies the radial-transform cache this projector shares with its copies
  const void* radialFTCacheIdentity() const { return _isRadialFTValueCached.get(); }
  //! sizes the radial-transform cache for a k-point with numberOfPlanewaves plane waves
  //! and marks every entry as not computed
  void prepareRadialFTCache(int numberOfPlanewaves);
  //! (-i)^l times the radial transform of the partial-wave difference at kappa (needs "RMSp")
  std::complex<double> partialwaveDifferenceRadialFTValueAt(double kappa) const;
  //! partialwaveDifferenceRadialFTValueAt(kappa) times the mapped harmonic at kPlusG
  std::complex<double> partialwaveDifferenceFTValueAt(const Eigen::Vector3d& kPlusG, double kappa, int index) const;

  //! number of wave numbers of the reciprocal table built from a real-space projector
  static constexpr int realSpaceTransformPoints = 100;
  //! wave numbers per unit of the largest G-vector grid extent in the transform of the
  //! partial-wave difference
  static constexpr int partialwaveDifferenceTransformDensity = 10;

  //! the data set the projector belongs to (not owned)
  Augmentation* _augmentation;
  //! index of the radial projector within its data set; rows and columns of Q_ij
  int _origIndex;
  //! VASP: number of points of the reciprocal table divided by its largest wave number; 0 otherwise
  double _ARGSC;
  //! VASP: number of points of the real-space grid; 0 otherwise
  int _projectorGridRealSize;
  //! number of points of the reciprocal table
  int _projectorGridRecSize;
  //! real-space radial grid of the projector function, Angstrom
  ArrayXdPtr _projectorGridReal;
  //! radial integration weights dr of that grid (Quantum ESPRESSO only)
  ArrayXdPtr _projectorDRGridReal;
  //! the projector function on the real-space grid
  ArrayXdPtr _projectorReal;
  //! wave numbers of the reciprocal table, 1/Angstrom
  ArrayXdPtr _projectorGridRec;
  //! radial transform of the projector on those wave numbers
  ArrayXdPtr _projectorRec;
  //! all-electron minus pseudo partial wave on the partial-wave grid
  ArrayXdPtr _partialwaveDifference;
  //! all-electron partial wave
  ArrayXdPtr _partialwaveAE;
  //! pseudo partial wave
  ArrayXdPtr _partialwavePS;
  //! largest wave number of the reciprocal table, 1/Angstrom
  double _projectorMaxGridRec;
  //! radial grid of the partial waves, the data set's array, shared
  ArrayXdPtr _partialwaveGrid;
  //! cubic spline of the partial-wave difference over the partial-wave grid
  Spline1DPtr _partialwaveDiffSpline;
  //! cubic spline of the radial transform of the partial-wave difference ("RMSp" only),
  //! over wave numbers without the factor 2 pi
  Spline1DPtr _partialwaveDiffFTSpline;
  //! spline slot for the all-electron partial wave (not built)
  Spline1DPtr _partialwaveAESpline;
  //! spline slot for the pseudo partial wave (not built)
  Spline1DPtr _partialwavePSSpline;
  //! cubic spline of the reciprocal table (ABINIT, Quantum ESPRESSO)
  Spline1DPtr _projectorSpline;
  //! evaluation rule of the radial transform at a wave number (1/Angstrom)
  std::function<std::complex<double>(double)> _projectorRadialFTEvaluationFunction;
  //! radial integration rule of the data set's program: (grid or weights, values) -> integral
  radialIntegrationRule _partialwaveIntegrationMethod;
  //! builds the reciprocal table from the real-space projector; empty for VASP
  std::function<void(const SphericalBesselValues*)> _projectorRealToRecTransformationFunction;
  //! the crystal's shared harmonic of the projector's (l, m)
  SphericalHarmonicPtr _mappedSphericalHarmonic;
  //! radial transform per plane wave of the current k-point, shared by all copies
  boost::shared_ptr<std::vector<std::complex<double>>> _cachedRadialFTValues;
  //! per plane wave: notCached, claimed (being stored) or cached; shared by all copies
  boost::shared_ptr<RadialFTCacheFlags> _isRadialFTValueCached;
  //! radius at which the partial-wave difference has vanished; DBL_MAX until computed
  mutable std::atomic<double> _partialwaveDifferenceCutOffValue;
  //! the DFT program the data set came from, which chose the three rules
  _PAWProgram _usedProgram;

  //! cache flag: the entry holds no valid value
  static constexpr unsigned short notCached = 0;
  //! cache flag: the entry holds the value
  static constexpr unsigned short cached = 1;
  //! cache flag: one thread is storing the value
  static constexpr unsigned short claimed = 2;

 private:
  //! every member empty or 0, no data set, index -1, an empty cache
  void _projectorInit();
  //! ABINIT: the reciprocal table from the real-space projector by Simpson's rule on its
  //! logarithmic grid, counted back from where the projector ends, and its spline; nothing
  //! when the table exists
  void _fourierTransformRadialPartAndSetupSplineInterpolation(const SphericalBesselValues* shared);
  //! Quantum ESPRESSO: the same with the integration weights dr of the mesh
  void _fourierTransformRadialPartAndSetupSplineInterpolationQE(const SphericalBesselValues* shared);
  //! the table of 4 pi integral P(r) r^2 j_l(q r) dr over the wave numbers and its spline,
  //! the integral taken by rule over ruleGrid
  void _transformRealSpaceProjector(radialIntegrationRule rule, const ArrayXdPtr& ruleGrid,
                                    const SphericalBesselValues* shared);
  //! the spline of the radial transform of the partial-wave difference ("RMSp")
  void _setupPartialwaveDifferenceFTSpline(const SphericalBesselValues* shared);
};
