#pragma once
// One PAW projector function of one atom, with the all-electron and pseudo
// partial waves that belong to it and the tables the DFT program gives for it.
// Radii in Angstrom, wave numbers in 1/Angstrom, as the readers deliver them.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <unsupported/Eigen/Splines>

#include <complex>
#include <functional>
#include <vector>

#include "PAW/Augmentation.h"
#include "common/SphericalHarmonic.h"
#include "common/constants.h"
#include "common/localFunction.h"
#include "math/numericalIntegration.h"

typedef Eigen::Spline<double, 1, 3> Spline1D;
typedef boost::shared_ptr<Spline1D> Spline1DPtr;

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
  virtual ~Projector();

  //! installs the radial integration rule of the data set's program
  void setProjectorRadialFTEvaluationFunction(_PAWProgram usedProgram);

  //! the real-space radial grid of the projector function
  void setProjectorGridReal(const Eigen::ArrayXd& grid);
  //! the real-space radial grid and its integration weights dr
  void setProjectorGridReal(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& dr);
  //! the projector function on the real-space grid
  void setProjectorReal(const Eigen::ArrayXd& values);
  //! the largest wave number of the reciprocal table, 1/Angstrom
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

  const Eigen::ArrayXd& getPartialwaveDifference() const { return *_partialwaveDifference; }
  const Eigen::ArrayXd& getPartialwaveAE() const { return *_partialwaveAE; }
  const Eigen::ArrayXd& getPartialwavePS() const { return *_partialwavePS; }
  const ArrayXdPtr& getPartialwaveGrid() const { return _partialwaveGrid; }
  const ArrayXdPtr& getProjectorGridRec() const { return _projectorGridRec; }
  const ArrayXdPtr& getProjectorRec() const { return _projectorRec; }
  const ArrayXdPtr& getProjectorGridReal() const { return _projectorGridReal; }
  const ArrayXdPtr& getProjectorReal() const { return _projectorReal; }
  double getProjectorMaxGridRec() const { return _projectorMaxGridRec; }
  double getARGSC() const { return _ARGSC; }
  int getOrigIndex() const { return _origIndex; }
  Augmentation* getAugmentation() const { return _augmentation; }
  const SphericalHarmonicPtr& getMappedSphericalHarmonic() const { return _mappedSphericalHarmonic; }
  //! the radial integration rule of the data set's program
  radialIntegrationRule getPartialwaveIntegrationMethod() const { return _partialwaveIntegrationMethod; }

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
  //! cubic spline of the radial transform of the partial-wave difference
  Spline1DPtr _partialwaveDiffFTSpline;
  //! spline slot for the all-electron partial wave
  Spline1DPtr _partialwaveAESpline;
  //! spline slot for the pseudo partial wave
  Spline1DPtr _partialwavePSSpline;
  //! cubic spline of the reciprocal table
  Spline1DPtr _projectorSpline;
  //! evaluation rule of the radial transform at a wave number (1/Angstrom)
  std::function<std::complex<double>(double)> _projectorRadialFTEvaluationFunction;
  //! radial integration rule of the data set's program: (grid, values) -> integral
  radialIntegrationRule _partialwaveIntegrationMethod;
  //! builds the reciprocal table from the real-space projector; empty for VASP
  std::function<void()> _projectorRealToRecTransformationFunction;
  //! the crystal's shared harmonic of the projector's (l, m)
  SphericalHarmonicPtr _mappedSphericalHarmonic;
  //! radial transform per plane wave of the current k-point
  boost::shared_ptr<std::vector<std::complex<double>>> _cachedRadialFTValues;
  //! per plane wave: 0 not yet computed, 1 computed
  boost::shared_ptr<std::vector<unsigned short>> _isRadialFTValueCached;
  //! radius at which the partial-wave difference has vanished; DBL_MAX until computed
  double _partialwaveDifferenceCutOffValue;

 private:
  //! every member empty or 0, no data set, index -1
  void _projectorInit();
};
