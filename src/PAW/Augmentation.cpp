/*
 * Builds and serves the PAW data set of one element. A reader fills in the grid, the radial
 * projectors and their partial waves, then Q_ij is read or computed by
 * calculateNonSphericalAugmentationCharge. The splines are then set up, for one or several
 * elements at once on all threads, and only after that does blowUpProjectors expand each radial
 * projector into its (l, m) block. Q_ij and its roundings stay indexed by the radial projector
 * index (getOrigIndex), so the lookups work unchanged after expansion. Two free functions check a
 * data set just read: how far its projectors are from dual, and whether every value is finite.
 */
#include "PAW/Augmentation.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readerValueChecks.h"
#include "IO/readers.h"
#include "PAW/Projector.h"
#include "PAW/radialTransforms.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/numericalIntegration.h"
#include "utils/errors.h"

namespace {
// The element of a data set for messages.
std::string elementOf(const AtomPtr& atom) { return atom ? atom->getElementSymbolForPrinting() : std::string("?"); }
}  // namespace

// Fits one spline per pseudo partial wave on its own grid, then integrates each projector i
// against every pseudo wave j of equal l on projector i's grid. It returns the largest deviation
// from delta_ij, or 0 when there are no projectors.
double projectorNonDuality(const Augmentation& augmentation) {
  const std::vector<ProjectorPtr>& projectors = augmentation.getProjectors();
  std::vector<Spline1DPtr> pseudoWaves;
  pseudoWaves.reserve(projectors.size());
  for (const ProjectorPtr& phi : projectors) {
    pseudoWaves.push_back(fitInterpolatingCubicSpline(*phi->getPartialwaveGrid(), phi->getPartialwavePS()));
  }
  // Each pseudo partial wave at the radii of the projectors it meets, evaluated once: the
  // projectors of a data set mostly share one grid.
  std::vector<Eigen::ArrayXd> radiiOfValues(projectors.size());
  std::vector<Eigen::ArrayXd> pseudoWaveValues(projectors.size());
  double largest = 0.0;
  for (std::size_t i = 0; i < projectors.size(); ++i) {
    const Projector& p = *projectors[i];
    const Eigen::ArrayXd& r = *p.getProjectorGridReal();
    // Uses the shorter of the projector's grid and its values, so that neither array is read past
    // its end.
    const Eigen::Index points = std::min(r.size(), p.getProjectorReal()->size());
    for (std::size_t j = 0; j < projectors.size(); ++j) {
      if (projectors[j]->getL() != p.getL()) continue;
      // The radii are compared bit for bit. Three projectors on one grid cost three spline sweeps,
      // not nine, because each j is evaluated on the first i's grid and reused afterwards. With
      // zero points, a matching size is enough.
      const bool known = radiiOfValues[j].size() == points &&
                         (points == 0 || std::memcmp(radiiOfValues[j].data(), r.data(),
                                                     static_cast<std::size_t>(points) * sizeof(double)) == 0);
      if (!known) {
        radiiOfValues[j] = r.head(points);
        pseudoWaveValues[j].resize(points);
        for (Eigen::Index k = 0; k < points; ++k) pseudoWaveValues[j](k) = splineValueAt(*pseudoWaves[j], r(k));
      }
      Eigen::ArrayXd integrand(points);
      for (Eigen::Index k = 0; k < points; ++k)
        integrand(k) = (*p.getProjectorReal())(k) * pseudoWaveValues[j](k) * r(k) * r(k);
      // Example: <p_1|phi~_1> = 0.9999 gives 1e-4, and <p_1|phi~_2> = 0.002 gives 0.002; the
      // maximum is 0.002.
      const double dual = i == j ? 1.0 : 0.0;
      // Integrates with the projector's own rule, the one its projector values were made for.
      largest = std::max(largest, std::abs(p.integrateOverProjectorGrid(integrand) - dual));
    }
  }
  return largest;
}

// Scans the grid, each projector's four arrays and Q_ij in turn. The first value that is not
// finite throws, naming a 1-based position. A null grid or null projector array is skipped.
void checkFiniteDataSet(const Augmentation& augmentation, const std::string& fileName) {
  const auto requireFinite = [&fileName](const Eigen::ArrayXd& values, const std::string& what) {
    for (Eigen::Index k = 0; k < values.size(); ++k) {
      if (!std::isfinite(values(k))) {
        throwWithErrorLine(fileName + ": " + what + ": value " + std::to_string(k + 1) + " is " +
                           readerValueChecks::numberText(values(k)) + ", not a finite number");
      }
    }
  };
  if (augmentation.getPartialwaveGrid()) requireFinite(*augmentation.getPartialwaveGrid(), "the partial waves' grid");
  for (const ProjectorPtr& projector : augmentation.getProjectors()) {
    // Radial copies made by blowUpProjectors share getOrigIndex, so a message names the radial
    // projector number.
    const std::string of = " of projector " + std::to_string(projector->getOrigIndex() + 1);
    requireFinite(projector->getPartialwaveAE(), "the all-electron partial wave" + of);
    requireFinite(projector->getPartialwavePS(), "the pseudo partial wave" + of);
    if (projector->getProjectorGridReal()) requireFinite(*projector->getProjectorGridReal(), "the grid" + of);
    if (projector->getProjectorReal()) requireFinite(*projector->getProjectorReal(), "the projector function" + of);
  }
  const Eigen::MatrixXd& q = augmentation.getNonSphericalAugmentationCharges();
  for (Eigen::Index i = 0; i < q.rows(); ++i) {
    for (Eigen::Index j = 0; j < q.cols(); ++j) {
      if (!std::isfinite(q(i, j))) {
        throwWithErrorLine(fileName + ": the augmentation charge Q_" + std::to_string(i + 1) + "," +
                           std::to_string(j + 1) + " of its partial waves is " + readerValueChecks::numberText(q(i, j)) +
                           ", not a finite number");
      }
    }
  }
}

Augmentation::Augmentation(AtomPtr atom, PAWCrystal* crystal) {
  _initAugmentation();
  _atom = atom;
  _pawCrystal = crystal;
}

// Each projector becomes a new object whose back-pointer is moved to this copy. The grid pointer
// is shared with the source, not duplicated.
Augmentation::Augmentation(const Augmentation& other) {
  _initAugmentation();
  _numberOfElectrons = other._numberOfElectrons;
  _numberOfOriginalProjectors = other._numberOfOriginalProjectors;
  _title = other._title;
  _dataSetName = other._dataSetName;
  _projectorNonDuality = other._projectorNonDuality;
  _atom = other._atom;
  _pawCrystal = other._pawCrystal;
  _projectors.reserve(other._projectors.size());
  for (const ProjectorPtr& projector : other._projectors) {
    ProjectorPtr copy = boost::make_shared<Projector>(*projector);
    // Without this line, the copied projectors would still refer to the source data set.
    copy->setAugmentation(this);
    _projectors.push_back(copy);
  }
  _nonSphericalAugmentationCharges = other._nonSphericalAugmentationCharges;
  _augmentationChargeSource = other._augmentationChargeSource;
  _partialwaveGridPtr = other._partialwaveGridPtr;
}

Augmentation::~Augmentation() {}

// Both constructors call this first, so no field is left uninitialised before the others are set.
void Augmentation::_initAugmentation() {
  _numberOfElectrons = 0.0;
  _numberOfOriginalProjectors = 0;
  _title.clear();
  _dataSetName.clear();
  _projectorNonDuality = 0.0;
  _atom.reset();
  _pawCrystal = nullptr;
  _projectors.clear();
  _nonSphericalAugmentationCharges.resize(0, 0);
  _augmentationChargeSource.clear();
  _partialwaveGridPtr.reset();
}

void Augmentation::setAtom(AtomPtr& atom) {
  _atom = atom;
  // Every projector gets the same atom object as the data set, because getQIJ and
  // calculateNonSphericalAugmentationCharge only pair projectors whose getAtom pointers compare
  // equal.
  for (const ProjectorPtr& projector : _projectors) projector->setAtom(atom);
}

void Augmentation::addOriginalProjector(ProjectorPtr projector) {
  _projectors.push_back(projector);
  // This count fixes the order of Q_ij. The (l, m) copies inserted later by blowUpProjectors never
  // raise it.
  ++_numberOfOriginalProjectors;
}

void Augmentation::setPartialwaveGrid(const Eigen::ArrayXd& grid) {
  // Replaces the pointer rather than the array. Projectors already given the old grid keep it, so
  // the grid must be set before setPartialwaveDifferenceForProjector.
  _partialwaveGridPtr = boost::make_shared<Eigen::ArrayXd>(grid);
}

ProjectorPtr Augmentation::getProjectorPtr(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= _projectors.size()) {
    throwWithErrorLine("PAW data set of " + elementOf(_atom) + " has no projector " + std::to_string(index) +
                       " (it has " + std::to_string(_projectors.size()) + ")");
  }
  return _projectors[static_cast<std::size_t>(index)];
}

void Augmentation::setPartialwaveDifferenceForProjector(int index, const Eigen::ArrayXd& PS, const Eigen::ArrayXd& AE) {
  // AE - PS is taken element by element, so both arrays must have one value per grid point.
  if (AE.size() != PS.size()) {
    throwWithErrorLine("PAW data set of " + elementOf(_atom) + ": projector " + std::to_string(index) + " has " +
                       std::to_string(PS.size()) + " pseudo but " + std::to_string(AE.size()) +
                       " all-electron partial-wave values");
  }
  Projector& projector = *getProjectorPtr(index);
  projector.setPartialwaveDifference(AE - PS);
  projector.setPartialwaveAE(AE);
  projector.setPartialwavePS(PS);
  projector.setPartialwaveGrid(_partialwaveGridPtr);
}

// Starts from an n x n zero matrix and leaves it zero when there is no grid. Each ordered pair of
// equal atom, l and m writes its entry, so both (i, j) and (j, i) are filled. A pair of projectors
// of different l keeps 0.
void Augmentation::calculateNonSphericalAugmentationCharge() {
  const Eigen::Index n = static_cast<Eigen::Index>(_numberOfOriginalProjectors);
  _nonSphericalAugmentationCharges = Eigen::MatrixXd::Zero(n, n);
  if (!_partialwaveGridPtr) return;
  const Eigen::ArrayXd& grid = *_partialwaveGridPtr;
  for (const ProjectorPtr& a : _projectors) {
    for (const ProjectorPtr& b : _projectors) {
      if (a->getAtom() != b->getAtom() || a->getL() != b->getL() || a->getM() != b->getM()) continue;
      // Integrates only over the points that the grid and all four partial waves have in common.
      const Eigen::Index points = std::min({grid.size(), a->getPartialwaveAE().size(), b->getPartialwaveAE().size(),
                                            a->getPartialwavePS().size(), b->getPartialwavePS().size()});
      const Eigen::ArrayXd f = (a->getPartialwaveAE().head(points) * b->getPartialwaveAE().head(points) -
                                a->getPartialwavePS().head(points) * b->getPartialwavePS().head(points)) *
                               grid.head(points).square();
      _nonSphericalAugmentationCharges(a->getOrigIndex(), b->getOrigIndex()) =
          integrateSimpsonRuleLogarithmicGrid(grid.head(points), f);
    }
  }
}

// A single element takes the same path as a group of one, so errors are reported in the same way.
void Augmentation::initializeSplines() { initializeSplinesSideBySide({this}); }

void Augmentation::initializeSplinesSideBySide(const std::vector<Augmentation*>& augmentations) {
  std::vector<Projector*> projectors;
  std::vector<std::size_t> firstOfElement;
  for (Augmentation* augmentation : augmentations) {
    // firstOfElement gets one start per element plus a final end, so the element of flat index i
    // lies between two neighbouring entries.
    firstOfElement.push_back(projectors.size());
    for (const ProjectorPtr& projector : augmentation->_projectors) projectors.push_back(projector.get());
  }
  firstOfElement.push_back(projectors.size());
  // The projectors of one angular momentum of a data set transform on the same radii at the
  // same wave numbers: their Bessel values are evaluated once for all of them.
  std::vector<std::unique_ptr<RadialBesselTransformInputs>> inputs;
  std::vector<const RadialBesselTransformInputs*> projectorTransforms;
  // projectors.size() marks a projector without a transform; sharedOf turns it into nullptr.
  std::vector<std::size_t> projectorTransformOf(projectors.size(), projectors.size());
  std::vector<const RadialBesselTransformInputs*> differenceTransforms;
  std::vector<std::size_t> differenceTransformOf(projectors.size(), projectors.size());
  // The partial-wave differences are transformed only when the control file contains the rmss
  // keyword.
  const bool transformsDifferences = checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword);
  for (std::size_t i = 0; i < projectors.size(); ++i) {
    // The inputs are owned here until the shared Bessel values have been built from the raw
    // pointers collected beside them.
    inputs.push_back(projectors[i]->realSpaceProjectorTransformInputs());
    if (inputs.back()) {
      projectorTransformOf[i] = projectorTransforms.size();
      projectorTransforms.push_back(inputs.back().get());
    }
    if (!transformsDifferences) continue;
    inputs.push_back(projectors[i]->partialwaveDifferenceTransformInputs());
    if (inputs.back()) {
      differenceTransformOf[i] = differenceTransforms.size();
      differenceTransforms.push_back(inputs.back().get());
    }
  }
  const std::vector<std::shared_ptr<const SphericalBesselValues>> projectorBessel =
      sharedSphericalBesselValues(projectorTransforms);
  const std::vector<std::shared_ptr<const SphericalBesselValues>> differenceBessel =
      sharedSphericalBesselValues(differenceTransforms);
  // Only the Bessel values are passed on. The input objects, and the raw pointers into them, are
  // not used after this point.
  inputs.clear();
  auto sharedOf = [](const std::vector<std::shared_ptr<const SphericalBesselValues>>& shared, std::size_t index) {
    return index < shared.size() ? shared[index].get() : nullptr;
  };
  // One task per projector, whose radial transforms hand out their wave numbers as tasks
  // of their own: the few projectors of a run (often fewer than threads, of unequal
  // cost) keep every thread busy. Errors must not leave a task; each projector's lines
  // and exception are kept for the ordered report below.
  std::vector<CapturedWork> work(projectors.size());
#pragma omp parallel
#pragma omp single
  // One thread creates the tasks and all threads of the team run them. The implicit barrier at the
  // end of the parallel region waits for every task before the report loop starts.
  for (std::size_t i = 0; i < projectors.size(); ++i) {
#pragma omp task firstprivate(i) shared(projectors, work)
    work[i].run([&] {
      projectors[i]->setupSplineInterpolation(sharedOf(projectorBessel, projectorTransformOf[i]),
                                              sharedOf(differenceBessel, differenceTransformOf[i]));
    });
  }
  // Goes through the elements in order. It replays every projector's lines of an element and then
  // rethrows that element's first failure, so later elements print nothing.
  for (std::size_t e = 0; e + 1 < firstOfElement.size(); ++e) {
    std::exception_ptr first;
    for (std::size_t i = firstOfElement[e]; i < firstOfElement[e + 1]; ++i) {
      work[i].replayMessages();
      if (!first) first = work[i].failure();
    }
    if (first) std::rethrow_exception(first);
  }
}

// Each m < 0 copy is inserted before the radial projector and each m > 0 copy after the block.
// Trace for l = 1 at position 0: m = -1 is inserted at 0 and position becomes 1 (the radial); m =
// 0 gets its harmonic without advancing; m = 1 goes to 2 and position becomes 2; the final
// increment makes 3, the next radial projector.
void Augmentation::blowUpProjectors(mapIntIntYlmPtr ylmMap) {
  if (!ylmMap) throw std::logic_error("PAW data set of " + elementOf(_atom) + ": no spherical-harmonic map");
  std::size_t position = 0;
  while (position < _projectors.size()) {
    const ProjectorPtr radial = _projectors[position];
    const int l = radial->getL();
    for (int m = -l; m <= l; ++m) {
      // A missing (l, m) entry is created in the shared map here, so every data set that uses the
      // map gets the same harmonic object.
      SphericalHarmonicPtr& harmonic = (*ylmMap)[std::make_pair(l, m)];
      if (!harmonic) harmonic = boost::make_shared<SphericalHarmonic>(l, m);
      if (m == 0) {
        radial->setMappedSphericalHarmonic(harmonic);
        continue;
      }
      ProjectorPtr copy = boost::make_shared<Projector>(*radial);
      copy->setM(m);
      copy->setMappedSphericalHarmonic(harmonic);
      if (m < 0) {
        // before the radial projector, which moves one place on
        _projectors.insert(_projectors.begin() + static_cast<std::ptrdiff_t>(position), copy);
      } else {
        // after the last projector of the block, which the new copy becomes
        _projectors.insert(_projectors.begin() + static_cast<std::ptrdiff_t>(position) + 1, copy);
      }
      ++position;
    }
    ++position;
  }
}

// Returns 0 between projectors that Q_ij does not join, and for indices outside the roundings
// matrix; the 0 x 0 matrix left when no reader set roundings counts as outside.
double Augmentation::getQIJRounding(const ProjectorPtr& proj1, const ProjectorPtr& proj2) const {
  if (proj1->getAtom() != proj2->getAtom() || proj1->getL() != proj2->getL() || proj1->getM() != proj2->getM()) {
    return 0.0;
  }
  const int i = proj1->getOrigIndex();
  const int j = proj2->getOrigIndex();
  const Eigen::Index n = _augmentationChargeRoundings.rows();
  if (i < 0 || j < 0 || i >= n || j >= n || _augmentationChargeRoundings.cols() != n) return 0.0;
  return _augmentationChargeRoundings(i, j);
}

// Unlike the rounding lookup, an index outside Q_ij throws here instead of returning 0.
double Augmentation::getQIJ(ProjectorPtr proj1, ProjectorPtr proj2) const {
  if (proj1->getAtom() != proj2->getAtom() || proj1->getL() != proj2->getL() || proj1->getM() != proj2->getM()) {
    return 0.0;
  }
  const int i = proj1->getOrigIndex();
  const int j = proj2->getOrigIndex();
  const Eigen::Index n = _nonSphericalAugmentationCharges.rows();
  if (i < 0 || j < 0 || i >= n || j >= n || _nonSphericalAugmentationCharges.cols() != n) {
    throwWithErrorLine("PAW data set of " + elementOf(_atom) + ": no augmentation charge Q(" + std::to_string(i) +
                       ", " + std::to_string(j) + ") in its " + std::to_string(n) + " x " +
                       std::to_string(_nonSphericalAugmentationCharges.cols()) + " matrix");
  }
  return _nonSphericalAugmentationCharges(i, j);
}
