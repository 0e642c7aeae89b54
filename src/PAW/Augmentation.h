#pragma once
// The PAW data set of one atom: radial grid, projectors with their all-electron
// and pseudo partial waves, the augmentation charges Q_ij between the radial
// projectors, the valence electron count and the title of the data set. The
// reader of the DFT program fills one per element; the PAW crystal prepares
// it (splines, transforms, (l, m) expansion) and copies it once per atom. The
// copies have their own projector objects, which share all radial data,
// splines and radial-transform caches with the element's projectors.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <vector>

#include "common/Atom.h"
#include "common/SphericalHarmonic.h"

class PAWCrystal;
class Projector;

typedef boost::shared_ptr<Projector> ProjectorPtr;
typedef boost::shared_ptr<Eigen::ArrayXd> ArrayXdPtr;

class Augmentation {
 public:
  //! an empty data set of atom, owned by crystal
  Augmentation(AtomPtr atom, PAWCrystal* crystal);
  //! a copy with its own projector objects (each sharing the radial data, splines and
  //! caches of its source and pointing back at the copy), the same atom, crystal, title,
  //! electron count, grid and measured non-duality, and its own copy of Q_ij
  Augmentation(const Augmentation& other);
  Augmentation& operator=(const Augmentation&) = delete;
  virtual ~Augmentation();

  //! the atom the data set belongs to
  AtomPtr getAtom() const { return _atom; }
  //! the atom the data set belongs to, for the data set and every projector
  void setAtom(AtomPtr& atom);
  //! title of the data set, as the reader gives it
  void setTitle(const std::string& title) { _title = title; }
  const std::string& getTitle() const { return _title; }
  //! the data set's file name and how far its projectors are from dual to its pseudo partial
  //! waves: the largest |<p~_i|phi~_j> - delta_ij| over projectors of equal l, on the data set's
  //! own grid (0 where the reader does not measure it)
  void setProjectorNonDuality(const std::string& dataSetName, double nonDuality) {
    _dataSetName = dataSetName;
    _projectorNonDuality = nonDuality;
  }
  const std::string& getDataSetName() const { return _dataSetName; }
  double getProjectorNonDuality() const { return _projectorNonDuality; }
  //! valence electron count
  void setNumberOfElectrons(double numberOfElectrons) { _numberOfElectrons = numberOfElectrons; }
  double getNumberOfElectrons() const { return _numberOfElectrons; }
  //! appends a radial projector; its index must be the count before appending
  void addOriginalProjector(ProjectorPtr projector);
  //! number of radial projectors appended, the order of Q_ij
  std::size_t getNumberOfOriginalProjectors() const { return _numberOfOriginalProjectors; }
  //! Q_ij read from the data set, n x n, indexed by the radial projector index
  void setNonSphericalAugmentationCharges(const Eigen::MatrixXd& charges) {
    _nonSphericalAugmentationCharges = charges;
  }
  const Eigen::MatrixXd& getNonSphericalAugmentationCharges() const { return _nonSphericalAugmentationCharges; }
  //! where the reader took Q_ij from, for the messages that name them, where that is not the
  //! data set's own list of them ("" otherwise)
  void setAugmentationChargeSource(const std::string& source) { _augmentationChargeSource = source; }
  const std::string& getAugmentationChargeSource() const { return _augmentationChargeSource; }
  //! how far each Q_ij may lie from the value the calculation's program computed from the same
  //! partial waves by the same rule, in another order of its sums; n x n like Q_ij, set by a
  //! reader that computes Q_ij as its program does
  void setAugmentationChargeRoundings(const Eigen::MatrixXd& roundings) { _augmentationChargeRoundings = roundings; }
  //! that rounding for two projectors of the data set: 0 between projectors Q_ij does not join,
  //! and where no reader set the roundings
  double getQIJRounding(const ProjectorPtr& proj1, const ProjectorPtr& proj2) const;
  //! Q_ij = integral of r^2 (phi_i phi_j - phi~_i phi~_j) between radial projectors of equal
  //! l on the partial-wave grid, Simpson's rule on a logarithmic grid (ABINIT data sets)
  void calculateNonSphericalAugmentationCharge();
  //! stores a shared copy of the radial grid of the partial waves (Angstrom); call before
  //! setPartialwaveDifferenceForProjector
  void setPartialwaveGrid(const Eigen::ArrayXd& grid);
  //! the radial grid of the partial waves, shared with every projector of the data set
  const ArrayXdPtr& getPartialwaveGrid() const { return _partialwaveGridPtr; }
  //! gives projector index its pseudo (PS) and all-electron (AE) partial waves, their
  //! difference AE - PS and the data set's grid (shared)
  void setPartialwaveDifferenceForProjector(int index, const Eigen::ArrayXd& PS, const Eigen::ArrayXd& AE);
  //! the projector at index; an index outside the list gives an "ERROR: " line and a
  //! runtime error
  ProjectorPtr getProjectorPtr(int index) const;
  //! the projectors: the radial ones in the reader's order, after blowUpProjectors one block
  //! of 2l+1 projectors (m = -l .. l) per radial projector
  const std::vector<ProjectorPtr>& getProjectors() const { return _projectors; }
  //! true when the data set has no projector
  bool isProjectorsEmpty() const { return _projectors.empty(); }
  //! the owning crystal
  const PAWCrystal* getPawCrystal() const { return _pawCrystal; }

  //! the partial-wave splines and radial transforms of every projector; call before
  //! blowUpProjectors
  void initializeSplines();
  //! initializeSplines of several elements as one pool of work for all threads. A failure
  //! ends it as a one-by-one set-up would: the lines of the first failing element's
  //! projectors in projector order, then its first projector's exception.
  static void initializeSplinesSideBySide(const std::vector<Augmentation*>& augmentations);
  //! expands every radial projector into its 2l+1 (l, m) projectors, each with the crystal's
  //! shared harmonic of (l, m) from ylmMap (created there when missing)
  void blowUpProjectors(mapIntIntYlmPtr ylmMap);
  //! Q_ij of two projectors: the entry of their radial projectors when both sit on the same
  //! atom object with equal l and m, else 0
  double getQIJ(ProjectorPtr proj1, ProjectorPtr proj2) const;

 private:
  //! electron count 0, no projectors, empty title, 0 x 0 Q_ij, no grid, no atom, no crystal
  void _initAugmentation();

  //! valence electron count of the data set
  double _numberOfElectrons;
  //! number of radial projectors appended; the order of Q_ij
  std::size_t _numberOfOriginalProjectors;
  //! title of the data set
  std::string _title;
  //! file name of the data set, where the reader measured its projectors' non-duality
  std::string _dataSetName;
  std::string _augmentationChargeSource;
  //! largest |<p~_i|phi~_j> - delta_ij| over projectors of equal l; 0 when not measured
  double _projectorNonDuality;
  //! the atom the data set belongs to
  AtomPtr _atom;
  //! the crystal that owns the data set (not owned)
  PAWCrystal* _pawCrystal;
  //! the projectors, radial ones first, in the reader's order
  std::vector<ProjectorPtr> _projectors;
  //! Q_ij, n x n, n = _numberOfOriginalProjectors, indexed by the radial projector index
  Eigen::MatrixXd _nonSphericalAugmentationCharges;
  //! see setAugmentationChargeRoundings; 0 x 0 when not set
  Eigen::MatrixXd _augmentationChargeRoundings;
  //! radial grid of the partial waves (Angstrom), shared by every projector of the data set
  ArrayXdPtr _partialwaveGridPtr;
};

typedef boost::shared_ptr<Augmentation> AugmentationPtr;

//! the largest |<p~_i|phi~_j> - delta_ij| over the radial projectors of equal l of a data set
//! just read: each integral on the projector's grid by the rule its program integrates
//! projectors with, the pseudo partial wave interpolated there where it lies on another grid.
//! Where the projectors are not dual to the pseudo partial waves, the PAW overlap built from
//! them is not the overlap of the all-electron waves, and the bands of the data set's own
//! calculation miss the orthonormality check by about as much.
double projectorNonDuality(const Augmentation& augmentation);

//! refuses, by an "ERROR: " line naming fileName and the function, a data set whose grid,
//! partial waves, projectors or Q_ij hold a value that is not a finite number
void checkFiniteDataSet(const Augmentation& augmentation, const std::string& fileName);
