#pragma once
// The PAW data set of one atom: radial grid, projectors with their all-electron
// and pseudo partial waves, the augmentation charges Q_ij between the radial
// projectors, the valence electron count and the title of the data set. The
// reader of the DFT program fills one per element.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "common/Atom.h"

class PAWCrystal;
class Projector;

typedef boost::shared_ptr<Projector> ProjectorPtr;
typedef boost::shared_ptr<Eigen::ArrayXd> ArrayXdPtr;

class Augmentation {
 public:
  //! an empty data set of atom, owned by crystal
  Augmentation(AtomPtr atom, PAWCrystal* crystal);
  virtual ~Augmentation();

  //! the atom the data set belongs to
  AtomPtr getAtom() const { return _atom; }
  //! title of the data set, as the reader gives it
  void setTitle(const std::string& title) { _title = title; }
  const std::string& getTitle() const { return _title; }
  //! valence electron count
  void setNumberOfElectrons(double numberOfElectrons) { _numberOfElectrons = numberOfElectrons; }
  double getNumberOfElectrons() const { return _numberOfElectrons; }
  //! appends a radial projector; its index must be the count before appending
  void addOriginalProjector(ProjectorPtr projector);
  //! number of radial projectors appended, the order of Q_ij
  std::size_t getNumberOfOriginalProjectors() const { return _numberOfOriginalProjectors; }
  //! Q_ij read from the data set, n x n, indexed by the radial projector index
  void setNonSphericalAugmentationCharges(const Eigen::MatrixXd& charges) { _nonSphericalAugmentationCharges = charges; }
  const Eigen::MatrixXd& getNonSphericalAugmentationCharges() const { return _nonSphericalAugmentationCharges; }
  //! stores a shared copy of the radial grid of the partial waves (Angstrom); call before
  //! setPartialwaveDifferenceForProjector
  void setPartialwaveGrid(const Eigen::ArrayXd& grid);
  //! the radial grid of the partial waves, shared with every projector of the data set
  const ArrayXdPtr& getPartialwaveGrid() const { return _partialwaveGridPtr; }
  //! gives projector index its pseudo (PS) and all-electron (AE) partial waves, their
  //! difference AE - PS and the data set's grid (shared)
  void setPartialwaveDifferenceForProjector(int index, const Eigen::ArrayXd& PS, const Eigen::ArrayXd& AE);
  //! the projector at index (no range check)
  ProjectorPtr getProjectorPtr(int index) const { return _projectors[static_cast<std::size_t>(index)]; }
  //! the projectors, radial ones in the reader's order
  const std::vector<ProjectorPtr>& getProjectors() const { return _projectors; }
  //! true when the data set has no projector
  bool isProjectorsEmpty() const { return _projectors.empty(); }
  //! the owning crystal
  const PAWCrystal* getPawCrystal() const { return _pawCrystal; }

 private:
  //! electron count 0, no projectors, empty title, 0 x 0 Q_ij, no grid, no atom, no crystal
  void _initAugmentation();

  //! valence electron count of the data set
  double _numberOfElectrons;
  //! number of radial projectors appended; the order of Q_ij
  std::size_t _numberOfOriginalProjectors;
  //! title of the data set
  std::string _title;
  //! the atom the data set belongs to
  AtomPtr _atom;
  //! the crystal that owns the data set (not owned)
  PAWCrystal* _pawCrystal;
  //! the projectors, radial ones first, in the reader's order
  std::vector<ProjectorPtr> _projectors;
  //! Q_ij, n x n, n = _numberOfOriginalProjectors, indexed by the radial projector index
  Eigen::MatrixXd _nonSphericalAugmentationCharges;
  //! radial grid of the partial waves (Angstrom), shared by every projector of the data set
  ArrayXdPtr _partialwaveGridPtr;
};

typedef boost::shared_ptr<Augmentation> AugmentationPtr;
