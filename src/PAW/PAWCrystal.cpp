#include "PAW/PAWCrystal.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "LCAO/bondAliasing.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "PAW/radialTransforms.h"
#include "PAW/reducedKpointGrid.h"
#include "common/UnitCell.h"
#include "common/crystalSymmetry.h"
#include "math/latticeBox.h"
#include "math/numericalIntegration.h"
#include "common/elements.h"
#include "common/keywords.h"
#include "common/visualizationParameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! width of the frame around the symmetry warning
constexpr std::size_t symmetryWarningFrameWidth = 95;

//! how far from whole numbers the fractional coordinates of Gamma (or of a reciprocal
//! lattice vector) may lie; the programs print k-points with at least 8 decimals
constexpr double gammaPointTolerance = 1e-8;

//! whether the fractional k-point is Gamma or one of its lattice images
bool isGammaPoint(const Eigen::Vector3d& fractional) {
  return ((fractional.array() - fractional.array().round()).abs() <= gammaPointTolerance).all();
}

//! The per-element data sets from which the per-atom copies are made. Every copy evaluates
//! its radial transform through the element's radial projectors, so they stay allocated
//! until the end of the run.
std::vector<std::unique_ptr<Augmentation>>& elementTemplates() {
  static std::vector<std::unique_ptr<Augmentation>> templates;
  return templates;
}

}  // namespace

PAWCrystal::PAWCrystal() : PWCrystal() {
  _sphericalHarmonicsMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
}

PAWCrystal::~PAWCrystal() {}

std::vector<PWKpointPtr> PAWCrystal::_pwKpointList() const {
  return std::vector<PWKpointPtr>(_kpoints.begin(), _kpoints.end());
}

// ---------------------------------------------------------------- plane-wave set-up

void PAWCrystal::setupWaveFunctionStructure() {
  _readWaveFunctionStructure();
  const double normalizationConstant = _normalizationConstant();
  _kpoints.resize(_numberOfKpoints);
  // One k-point per thread: most of the work is allocating the bands, which one thread
  // did for all k-points while the others waited (a k-point's own band loop then runs
  // on its thread alone).
  const int numberOfKpoints = static_cast<int>(_numberOfKpoints);
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (int k = 0; k < numberOfKpoints; ++k) error.run([&] {
    const auto i = static_cast<std::size_t>(k);
    auto kpoint = boost::make_shared<PAWKpoint>(this, Eigen::Vector3d(_kpointCoordinatesFractional.col(k)),
                                                _kpointWeights(k), k);
    kpoint->setupBands(static_cast<int>(_numberOfBands), _planeWavesAtKpoint[i], static_cast<int>(_numberOfSpins),
                       normalizationConstant);
    kpoint->setNumberOfSpins(static_cast<int>(_numberOfSpins));
    _kpoints[i] = kpoint;
  });
  error.rethrow();
  _useSymm = _qcProgram->useSymm();
}

void PAWCrystal::preparePWCoefficientsReading() {
  std::vector<PWKpointPtr> kpoints = _pwKpointList();
  prepareCoefficientsReading(&kpoints);
}

void PAWCrystal::setupGvectors() {
  std::vector<PWKpointPtr> kpoints = _pwKpointList();
  setupGvectorGrid(&kpoints);
}

void PAWCrystal::preloadCoefficients() {
  if (_kpoints.empty()) throw std::logic_error("a crystal without k-points has no coefficients to load");
  _kpoints.front()->loadCoefficientsToMemory();
}

void PAWCrystal::checkKpointSymmetry() {
  // Gamma alone is its whole one-point grid, whatever the program's symmetry setting:
  // there is nothing a reduction could have left out.
  if (_kpoints.size() == 1 && isGammaPoint(_kpoints.front()->getCoordinatesFrac())) return;
  // Where the program merged no points by symmetry, the k-points and their weights show
  // whether they sample the zone evenly: a shifted grid, or a union of shifted grids that is
  // a finer grid's sublattice, does. Where it did merge points it is believed, since the
  // points left can pass for an even set (a shifted grid's single star).
  if (_useSymm == 0 || _useSymm == -1) {
    std::vector<double> weights;
    for (const auto& kpoint : _kpoints) weights.push_back(kpoint->getWeight());
    const std::vector<Eigen::Vector3d> kpointsFrac = fractionalCoordinatesOf(_kpoints);
    if (!isSymmetryReducedGrid(kpointsFrac, weights)) return;
    // A set that every rotation of the crystal maps onto itself, weights and all, has no point
    // standing for others: pw.x's nosym_evc adds the images of a shifted grid's points under the
    // lattice's rotations, which no longer form one grid.
    if (isSymmetricKpointSet(kpointsFrac, weights, crystalSymmetryOperationsOf(*this), equalKpointWeightTolerance))
      return;
  }
  const std::string frame(symmetryWarningFrameWidth, '*');
  *tervaneCoutPtr << '\n'
                  << frame << '\n'
                  << "WARNING: You are using a fully symmetrized k-point grid. If you don't know what that means\n"
                  << "WARNING: stop here and check the manual. Please Prepare a k-point grid that spans EITHER the "
                     "whole\n"
                  << "WARNING: Brillouin zone (i.e. without symmetry) or half of the Brillouin zone \n"
                  << "WARNING: (i.e. only time reversal symmetry) and restart your quantum-mechanical calculation\n"
                  << "WARNING: and try again! \n"
                  << frame << "\nINFO: " << userGuideSection("A full k-point grid")
                  << " says how to ask each DFT program for one." << std::flush;
  noteResultChangingWarning(
      "the k-point grid is reduced by symmetry: bonds equivalent by symmetry can get different values; "
      "repeat the calculation on the full grid (or half of it, with time-reversal symmetry only).");
}

// ---------------------------------------------------------------- per-k-point caches

void PAWCrystal::prepareAndResetSphericalHarmonicsCache(PAWKpoint* kpoint) {
  const int numberOfPlanewaves = static_cast<int>(kpoint->getNumberOfGvectors());
  for (auto& entry : *_sphericalHarmonicsMap) entry.second->prepareAndResetCache(numberOfPlanewaves);
}

void PAWCrystal::clearSphericalHarmonicsCache() {
  for (auto& entry : *_sphericalHarmonicsMap) entry.second->clearCache();
}

void PAWCrystal::prepareAndResetRadialFTValuesCache(PAWKpoint* kpoint) {
  const int numberOfPlanewaves = static_cast<int>(kpoint->getNumberOfGvectors());
  // The copies of a projector on the atoms of an element share one cache: it is reset once.
  std::unordered_set<const void*> reset;
  for (const ProjectorPtr& projector : kpoint->getAllProjectors()) {
    if (reset.insert(projector->radialFTCacheIdentity()).second) projector->prepareRadialFTCache(numberOfPlanewaves);
  }
}

// ---------------------------------------------------------------- PAW data sets

void PAWCrystal::readProjectors() {
  const std::size_t numberOfAtoms = _atoms.size();
  _augmentations.assign(numberOfAtoms, AugmentationPtr());
  // The elements' data sets are read one after another, then all their splines are set up
  // as one pool of work: element by element, the few projectors of each left most threads idle.
  // Atoms share a data set by element, or as the calculation assigned them where it can give
  // one element several (two data sets of other valences for the atoms of one element).
  const std::vector<int> dataSetOfAtom = _qcProgram->getDataSetOfAtoms();
  if (!dataSetOfAtom.empty() && dataSetOfAtom.size() != numberOfAtoms) {
    throw std::logic_error("the reader names a data set for " + std::to_string(dataSetOfAtom.size()) + " of " +
                           std::to_string(numberOfAtoms) + " atoms");
  }
  const auto dataSetKey = [&dataSetOfAtom](const AtomPtr& atom) {
    return dataSetOfAtom.empty() ? atom->getAtomicNumber() : dataSetOfAtom[static_cast<std::size_t>(atom->getIndex())];
  };
  std::map<int, const Augmentation*> templates;
  std::vector<std::unique_ptr<Augmentation>> elements;
  for (const AtomPtr& atom : _atoms) {
    const int key = dataSetKey(atom);
    if (templates.count(key) != 0) continue;
    auto augmentation = std::make_unique<Augmentation>(atom, this);
    _qcProgram->setupAugmentation(augmentation.get());
    templates[key] = augmentation.get();
    elements.push_back(std::move(augmentation));
  }
  std::vector<Augmentation*> pointers;
  for (const auto& augmentation : elements) pointers.push_back(augmentation.get());
  Augmentation::initializeSplinesSideBySide(pointers);
  for (auto& augmentation : elements) {
    augmentation->blowUpProjectors(_sphericalHarmonicsMap);
    elementTemplates().push_back(std::move(augmentation));
  }

  const int atoms = static_cast<int>(numberOfAtoms);
  ParallelRegionError error;
#pragma omp parallel for schedule(static, 1)
  for (int i = 0; i < atoms; ++i) {
    try {
      AtomPtr atom = _atoms[static_cast<std::size_t>(i)];
      auto copy = boost::make_shared<Augmentation>(*templates.at(dataSetKey(atom)));
      copy->setAtom(atom);
      _augmentations[static_cast<std::size_t>(i)] = copy;
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
}

namespace {

//! the interpolation error the difference tables are made fine enough for, per plane wave: a few
//! hundred points per table, and an allowance far below the spillings' distance from the floor
constexpr double differenceTableInterpolationTarget = 1e-6;

}  // namespace

namespace {

//! the points of a projector's grid that hold both partial waves
Eigen::Index partialwavePoints(const Projector& projector) {
  return std::min({projector.getPartialwaveGrid()->size(), projector.getPartialwaveAE().size(),
                   projector.getPartialwavePS().size()});
}

bool hasPartialwaves(const Projector& projector) {
  return projector.getPartialwaveGrid() && projector._partialwaveAE && projector._partialwavePS;
}

//! the last of the first points of the partial waves where their difference is not 0; -1 where
//! it is 0 at every one
Eigen::Index lastNonzeroDifference(const Projector& projector, Eigen::Index points) {
  Eigen::Index last = points - 1;
  while (last >= 0 && projector.getPartialwaveAE()(last) - projector.getPartialwavePS()(last) == 0.0) --last;
  return last;
}

}  // namespace

void PAWCrystal::_setPartialwaveDifferenceTables(const std::vector<ProjectorPtr>& projectors) {
  _differenceTables.assign(projectors.size(), nullptr);
  double longest = 0.0;
  for (const PAWKpointPtr& kpoint : _kpoints) {
    const Eigen::VectorXd& lengths = kpoint->getGPlusKlength();
    if (lengths.size() > 0) longest = std::max(longest, lengths.maxCoeff());
  }
  // the (l, m) and atom copies of one partial wave share its table
  std::map<std::pair<const void*, int>, std::size_t> made;
  std::vector<const Projector*> jobs;
  std::vector<std::size_t> tableOf(projectors.size(), 0);
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    const Projector& projector = *projectors[p];
    if (!hasPartialwaves(projector)) continue;
    const auto key = std::make_pair(static_cast<const void*>(projector._partialwaveAE.get()), projector.getL());
    const auto known = made.emplace(key, jobs.size());
    if (known.second) jobs.push_back(&projector);
    tableOf[p] = known.first->second;
  }
  // Each difference on its own grid, up to its first zero beyond the sphere: the trapezoid rule
  // takes nothing from the zeros there but their first.
  struct Difference {
    Eigen::ArrayXd r;
    Eigen::ArrayXd g;  // r^2 (phi - phi~)
    double fourthDerivative = 0.0;
    double spacing = 1.0;
  };
  std::vector<Difference> differences(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Projector& projector = *jobs[j];
    const Eigen::ArrayXd& grid = *projector.getPartialwaveGrid();
    Eigen::Index points = partialwavePoints(projector);
    points = std::min(points, std::max<Eigen::Index>(lastNonzeroDifference(projector, points), 0) + 2);
    const Eigen::ArrayXd difference = projector.getPartialwaveAE().head(points) - projector.getPartialwavePS().head(points);
    Difference& made = differences[j];
    made.r = grid.head(points);
    made.g = made.r.square() * difference;
    made.fourthDerivative = fourPi * integrateTrapezoidalRule(made.r, made.r.pow(6) * difference.abs());
    if (made.fourthDerivative > 0.0)
      made.spacing = std::pow(24.0 * differenceTableInterpolationTarget / made.fourthDerivative, 0.25);
  }
  // The partial waves of one l on one grid share their wave numbers, and so the Bessel values
  // at them: the finest spacing any of them needs keeps every one within the target, and the
  // values are then made once for all.
  std::map<std::pair<const void*, int>, std::vector<std::size_t>> sharing;
  for (std::size_t j = 0; j < jobs.size(); ++j)
    sharing[std::make_pair(static_cast<const void*>(jobs[j]->getPartialwaveGrid().get()), jobs[j]->getL())].push_back(j);
  std::vector<Eigen::ArrayXd> waveNumbersOf(jobs.size());
  std::vector<RadialBesselTransformInputs> inputs(jobs.size());
  for (const auto& group : sharing) {
    double spacing = differences[group.second.front()].spacing;
    for (const std::size_t j : group.second) spacing = std::min(spacing, differences[j].spacing);
    // two points beyond the longest k+G, so that every interpolation finds its four
    const auto count = static_cast<Eigen::Index>(std::ceil(longest / spacing)) + 3;
    const Eigen::ArrayXd waveNumbers = Eigen::ArrayXd::LinSpaced(count, 0.0, spacing * static_cast<double>(count - 1));
    for (const std::size_t j : group.second) {
      differences[j].spacing = spacing;
      waveNumbersOf[j] = waveNumbers;
      inputs[j] = RadialBesselTransformInputs{differences[j].r, differences[j].g, jobs[j]->getL(), waveNumbers, 1.0};
    }
  }
  std::vector<const RadialBesselTransformInputs*> requests;
  for (const RadialBesselTransformInputs& input : inputs) requests.push_back(&input);
  const std::vector<std::shared_ptr<const SphericalBesselValues>> bessel = sharedSphericalBesselValues(requests);
  std::vector<std::shared_ptr<const PartialwaveDifferenceTable>> built(jobs.size());
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (long j = 0; j < static_cast<long>(jobs.size()); ++j) {
    try {
      const auto n = static_cast<std::size_t>(j);
      const Difference& difference = differences[n];
      auto table = std::make_shared<PartialwaveDifferenceTable>();
      table->spacing = difference.spacing;
      table->values = fourPi * radialBesselIntegrals(difference.r, difference.g, jobs[n]->getL(), waveNumbersOf[n], 1.0,
                                                     integrateTrapezoidalRule, difference.r, bessel[n].get());
      table->interpolationError = std::pow(table->spacing, 4) * difference.fourthDerivative / 24.0;
      built[n] = std::move(table);
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    const Projector& projector = *projectors[p];
    if (!hasPartialwaves(projector)) continue;
    _differenceTables[p] = built[tableOf[p]];
  }
}

Eigen::VectorXd PAWCrystal::getNumberOfElectronsPerAtom() const {
  Eigen::VectorXd electrons = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(_atoms.size()));
  for (std::size_t a = 0; a < _augmentations.size() && a < _atoms.size(); ++a) {
    if (_augmentations[a]) electrons(static_cast<Eigen::Index>(a)) = _augmentations[a]->getNumberOfElectrons();
  }
  return electrons;
}

// ---------------------------------------------------------------- joint projector list and Q_ij

void PAWCrystal::setupProjectors() {
  std::vector<ProjectorPtr> allProjectors;
  for (const AugmentationPtr& augmentation : _augmentations) {
    const std::vector<ProjectorPtr>& projectors = augmentation->getProjectors();
    allProjectors.insert(allProjectors.end(), projectors.begin(), projectors.end());
  }
  for (const PAWKpointPtr& kpoint : _kpoints) kpoint->setAllProjectors(allProjectors);
  setAllProjectorQIJMatrix();
}

void PAWCrystal::setAllProjectorQIJMatrix() {
  if (_kpoints.empty()) throw std::logic_error("the Q_ij matrix is built from the projectors of the first k-point");
  const std::vector<ProjectorPtr> projectors = _kpoints.front()->getAllProjectors();
  const auto count = static_cast<Eigen::Index>(projectors.size());
  // Q joins the projectors of one atom only: each projector meets those of its own atom,
  // in the order of the list, instead of a large cell's thousands.
  std::map<const Atom*, std::vector<Eigen::Index>> projectorsOfAtom;
  for (Eigen::Index j = 0; j < count; ++j)
    projectorsOfAtom[projectors[static_cast<std::size_t>(j)]->getAtom().get()].push_back(j);
  _allProjectorQIJ = Eigen::MatrixXd::Zero(count, count);
  _allProjectorQIJRoundings = Eigen::MatrixXd::Zero(count, count);
  for (Eigen::Index i = 0; i < count; ++i) {
    const ProjectorPtr& first = projectors[static_cast<std::size_t>(i)];
    for (const Eigen::Index j : projectorsOfAtom[first->getAtom().get()]) {
      const ProjectorPtr& second = projectors[static_cast<std::size_t>(j)];
      _allProjectorQIJ(i, j) = first->getAugmentation()->getQIJ(first, second);
      _allProjectorQIJRoundings(i, j) = first->getAugmentation()->getQIJRounding(first, second);
    }
  }
  std::vector<std::vector<Eigen::Index>> projectorsOfAtoms;
  for (const auto& atom : projectorsOfAtom) projectorsOfAtoms.push_back(atom.second);
  // in projector order, not in the order of the atoms' addresses: the same sums in every run
  std::sort(projectorsOfAtoms.begin(), projectorsOfAtoms.end());
  _setAtomSphereIntegrals(projectors, projectorsOfAtoms);
}

double PartialwaveDifferenceTable::valueAt(double kappa) const {
  const auto last = values.size() - 1;
  const double x = kappa / spacing;
  // the four points around x, the first interval taking the first four
  const auto first = std::min<Eigen::Index>(std::max<Eigen::Index>(static_cast<Eigen::Index>(x) - 1, 0), last - 3);
  if (!(kappa >= 0.0) || first < 0 || x > static_cast<double>(last)) {
    throw std::logic_error("a partial-wave difference transform read at " + std::to_string(kappa) +
                           " 1/Angstrom, beyond its table");
  }
  double sum = 0.0;
  for (Eigen::Index j = 0; j < 4; ++j) {
    double weight = 1.0;
    for (Eigen::Index m = 0; m < 4; ++m) {
      if (m != j) weight *= (x - static_cast<double>(first + m)) / static_cast<double>(j - m);
    }
    sum += weight * values(first + j);
  }
  return sum;
}

Eigen::MatrixXd partialwaveDifferenceOverlapsInLens(const std::vector<ProjectorPtr>& projectors, double distance,
                                                    double otherRadius) {
  const auto count = static_cast<Eigen::Index>(projectors.size());
  const double epsilon = std::numeric_limits<double>::epsilon();
  // coinciding centres (refused elsewhere) leave no cap to restrict to
  const bool whole = !(distance > 0.0) || std::isinf(distance);
  // sum_l (2l + 1) over the l of the partial waves: at any point sum_lm Y_lm^2 is no more than that / (4 pi)
  double shells = 0.0;
  std::set<int> ls;
  for (const ProjectorPtr& projector : projectors) {
    if (hasPartialwaves(*projector) && ls.insert(projector->getL()).second) shells += 2.0 * projector->getL() + 1.0;
  }
  // A point at radius r lies in the other sphere where cos(theta) > mu(r) = (r^2 + R^2 - r_b^2) / (2 r R),
  // theta its angle to the bond: a cap of a fraction (1 - mu) / 2 of the shell. Where R > r_b, mu is
  // convex in r and least at sqrt(R^2 - r_b^2), so its least value over [lo, hi] is at that radius
  // clamped to the interval; elsewhere it increases with r. A grid point takes the largest cap over
  // the intervals on either side of it, so that the trapezoid rule weights each interval by no less.
  const double c = distance * distance - otherRadius * otherRadius;
  const auto leastMu = [&](double lo, double hi) {
    if (c <= 0.0 && lo <= 0.0) return c < 0.0 ? -std::numeric_limits<double>::infinity() : 0.0;
    const double r = c <= 0.0 ? lo : std::min(std::max(std::sqrt(c), lo), hi);
    return (r * r + c) / (2.0 * r * distance);
  };
  const auto weightsOn = [&](const Eigen::ArrayXd& grid, Eigen::Index points) {
    Eigen::ArrayXd weights = Eigen::ArrayXd::Ones(points);
    if (whole) return weights;
    for (Eigen::Index k = 0; k < points; ++k) {
      const double lo = std::max(grid(std::max<Eigen::Index>(k - 1, 0)), 0.0);
      const double hi = grid(std::min(k + 1, points - 1));
      const double mu = leastMu(lo, hi);
      // mu from a few roundings of its terms
      const double fraction = std::isfinite(mu) ? (1.0 - mu) / 2.0 + 8.0 * epsilon * (1.0 + std::abs(mu)) : 1.0;
      weights(k) = std::min(1.0, std::max(0.0, shells * fraction * (1.0 + 4.0 * epsilon)));
    }
    return weights;
  };
  Eigen::MatrixXd overlaps = Eigen::MatrixXd::Zero(count, count);
  for (Eigen::Index i = 0; i < count; ++i) {
    const Projector& a = *projectors[static_cast<std::size_t>(i)];
    if (!hasPartialwaves(a)) continue;
    const Eigen::ArrayXd& grid = *a.getPartialwaveGrid();
    // on the whole grid: at a pair's last point the interval beyond only widens the cap taken
    const Eigen::ArrayXd weights = weightsOn(grid, grid.size());
    for (Eigen::Index j = 0; j < count; ++j) {
      const Projector& b = *projectors[static_cast<std::size_t>(j)];
      if (a.getL() != b.getL() || a.getM() != b.getM() || !b._partialwaveAE || !b._partialwavePS) continue;
      const Eigen::Index points = std::min({grid.size(), a.getPartialwaveAE().size(), b.getPartialwaveAE().size(),
                                            a.getPartialwavePS().size(), b.getPartialwavePS().size()});
      // The trapezoid rule takes every grid the programs write, whether or not it starts at 0.
      const Eigen::ArrayXd r = grid.head(points);
      const Eigen::ArrayXd aeA = a.getPartialwaveAE().head(points), psA = a.getPartialwavePS().head(points);
      const Eigen::ArrayXd aeB = b.getPartialwaveAE().head(points), psB = b.getPartialwavePS().head(points);
      if (whole) {
        overlaps(i, j) = integrateTrapezoidalRule(r, r.square() * (aeA - psA) * (aeB - psB));
      } else {
        overlaps(i, j) = integrateTrapezoidalRule(r, weights.head(points) * r.square() * (aeA - psA) * (aeB - psB));
      }
    }
  }
  return overlaps;
}

void PAWCrystal::_setAtomSphereIntegrals(const std::vector<ProjectorPtr>& projectors,
                                         const std::vector<std::vector<Eigen::Index>>& projectorsOfAtoms) {
  _atomSphereIntegrals.clear();
  _sphereOverlaps.clear();
  _setPartialwaveDifferenceTables(projectors);
  std::vector<std::vector<ProjectorPtr>> projectorsOf;
  std::vector<Eigen::Vector3d> centres;
  for (const std::vector<Eigen::Index>& ofAtom : projectorsOfAtoms) {
    std::vector<ProjectorPtr> own;
    for (const Eigen::Index j : ofAtom) own.push_back(projectors[static_cast<std::size_t>(j)]);
    AtomSphereIntegrals integrals;
    integrals.projectors = ofAtom;
    integrals.differences = partialwaveDifferenceOverlapsInLens(own, std::numeric_limits<double>::infinity(), 0.0);
    // where the differences end on the grids they are integrated on: the first point of their
    // trailing run of zeros, the last grid point where they reach it
    for (const ProjectorPtr& projector : own) {
      if (!hasPartialwaves(*projector)) continue;
      const Eigen::Index points = partialwavePoints(*projector);
      const Eigen::ArrayXd& grid = *projector->getPartialwaveGrid();
      const Eigen::Index last = lastNonzeroDifference(*projector, points);
      if (last >= 0) integrals.radius = std::max(integrals.radius, grid(std::min(last + 1, points - 1)));
    }
    const AtomPtr atom = own.empty() ? AtomPtr() : own.front()->getAtom();
    centres.push_back(atom ? atom->getCoordinatesFrac() : Eigen::Vector3d::Constant(std::nan("")));
    projectorsOf.push_back(std::move(own));
    _atomSphereIntegrals.push_back(std::move(integrals));
  }
  // Spheres of neighbouring atoms may overlap (molecules, short bonds). The sphere of b at distance
  // R reaches only a lens of that of a, a cap of each of its shells from radius R - r_b outwards;
  // the differences over that lens are what the pair's overlap is bounded by.
  const UnitCellPtr cell = getUnitCell();
  if (!cell) return;
  const Eigen::Matrix3d& lattice = cell->getLatticeReal();
  std::vector<std::map<std::pair<double, double>, std::size_t>> lensAt(_atomSphereIntegrals.size());
  const auto lensOf = [&](std::size_t atom, double distance, double otherRadius) {
    const auto key = std::make_pair(distance, otherRadius);
    const auto found = lensAt[atom].find(key);
    if (found != lensAt[atom].end()) return found->second;
    AtomSphereIntegrals& integrals = _atomSphereIntegrals[atom];
    integrals.lenses.push_back(partialwaveDifferenceOverlapsInLens(projectorsOf[atom], distance, otherRadius));
    const Eigen::MatrixXd& lens = integrals.lenses.back();
    integrals.lensSizes.push_back(lens.size() == 0 ? 0.0 : lens.cwiseAbs().rowwise().sum().maxCoeff());
    lensAt[atom].emplace(key, integrals.lenses.size() - 1);
    return integrals.lenses.size() - 1;
  };
  for (std::size_t a = 0; a < _atomSphereIntegrals.size(); ++a) {
    const double radiusA = _atomSphereIntegrals[a].radius;
    if (!(radiusA > 0.0) || !centres[a].allFinite()) continue;
    for (std::size_t b = 0; b < _atomSphereIntegrals.size(); ++b) {
      const double radiusB = _atomSphereIntegrals[b].radius;
      if (!(radiusB > 0.0) || !centres[b].allFinite()) continue;
      const double reach = radiusA + radiusB;
      // Taken to the nearest image first: the translations then stay small whole numbers that
      // a step of 1 moves on, wherever in the crystal the positions are given.
      const Eigen::Vector3d separation = centres[b] - centres[a];
      const Eigen::Vector3d offset = separation - separation.array().round().matrix();
      const LatticeBox box = latticeBoxWithin(lattice, reach, offset);
      for (double t1 = box.lower(0); t1 <= box.upper(0); ++t1)
        for (double t2 = box.lower(1); t2 <= box.upper(1); ++t2)
          for (double t3 = box.lower(2); t3 <= box.upper(2); ++t3) {
            if (a == b && t1 == 0.0 && t2 == 0.0 && t3 == 0.0) continue;
            const double distance = (lattice * (offset + Eigen::Vector3d(t1, t2, t3))).norm();
            if (!(distance < reach)) continue;
            SphereOverlap overlap;
            overlap.first = a;
            overlap.second = b;
            overlap.firstLens = lensOf(a, distance, radiusB);
            overlap.secondLens = lensOf(b, distance, radiusA);
            _sphereOverlaps.push_back(overlap);
          }
    }
  }
}

std::vector<std::pair<std::string, double>> PAWCrystal::getDataSetNonDualities() const {
  std::vector<std::pair<std::string, double>> dataSets;
  for (const AugmentationPtr& augmentation : _augmentations) {
    if (!augmentation || augmentation->getDataSetName().empty()) continue;
    const std::string& name = augmentation->getDataSetName();
    const bool listed = std::any_of(dataSets.begin(), dataSets.end(),
                                    [&name](const std::pair<std::string, double>& d) { return d.first == name; });
    if (!listed) dataSets.emplace_back(name, augmentation->getProjectorNonDuality());
  }
  return dataSets;
}

std::vector<std::string> PAWCrystal::getAugmentationChargeSources() const {
  std::vector<std::string> sources;
  for (const AugmentationPtr& augmentation : _augmentations) {
    if (!augmentation || augmentation->getAugmentationChargeSource().empty()) continue;
    const std::string& source = augmentation->getAugmentationChargeSource();
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
  }
  return sources;
}

// ---------------------------------------------------------------- valence configurations

void PAWCrystal::setValConfigs() {
  _valConfigs = _qcProgram->getValConfigs();
  *tervaneCoutPtr << "\nrecommended basis functions:";
  for (auto& entry : _valConfigs) {
    std::string printedName = entry.first;
    if (!printedName.empty()) {
      printedName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(printedName[0])));
    }
    *tervaneCoutPtr << '\n' << printedName << ' ';
    if (entry.second.empty()) entry.second = getValConfig(entry.first);
    for (const std::string& label : entry.second) *tervaneCoutPtr << label << ' ';
  }
  *tervaneCoutPtr << std::flush;
  _dataSetValencesOfAtoms = _qcProgram->getDataSetValencesOfAtoms();
  if (!_dataSetValencesOfAtoms.empty() && _dataSetValencesOfAtoms.size() != _atoms.size()) {
    throw std::logic_error("the reader names data-set valences for " + std::to_string(_dataSetValencesOfAtoms.size()) +
                           " of " + std::to_string(_atoms.size()) + " atoms");
  }
}

std::set<std::string> PAWCrystal::getValConfig(const std::string& elementSymbol) const {
  const std::string symbol = boost::algorithm::to_lower_copy(elementSymbol);
  std::size_t atomPosition = _atoms.size();
  for (std::size_t a = 0; a < _atoms.size(); ++a) {
    if (_atoms[a]->getElementSymbol() == symbol) {
      atomPosition = a;
      break;
    }
  }
  if (atomPosition == _atoms.size() || atomPosition >= _augmentations.size()) {
    throw std::runtime_error("Problem in determining the element! Please contact authors!");
  }

  double remaining = _augmentations[atomPosition]->getNumberOfElectrons();
  std::string current = symbol;
  std::string previous;
  std::set<std::string> labels;
  if (remaining > 0.0) {
    // Outermost subshells first, moving inwards and through the noble-gas cores, until
    // the data set's valence electrons are accounted for.
    while (current != previous) {
      previous = current;
      std::istringstream tokens(electronConfigs.at(current));
      std::vector<std::string> subshells;
      for (std::string token; tokens >> token;) {
        if (token[0] == '[') {
          current = token.size() > 2 && token[2] == ']' ? token.substr(1, 1) : token.substr(1, 2);
        } else if (token.size() > 2) {
          subshells.push_back(token);
        }
      }
      for (auto subshell = subshells.rbegin(); subshell != subshells.rend(); ++subshell) {
        if (remaining <= 0.0) break;
        labels.insert(subshell->substr(0, 2));
        remaining -= std::stoi(subshell->substr(2));
      }
      if (remaining <= 0.0) break;
    }
  }
  return labels;
}

// ---------------------------------------------------------------- PAW-only run

void PAWCrystal::visualization() {
  const std::vector<AtomPtr> atoms = getAtoms();
  warnOfPlotRequestsOfNoKpoint(pawRealWavefunctionPlottingKeyword, _kpoints.size());
  PAWBandOrthonormalityTally orthonormality(pawOnlyOrthonormalityTolerance);
  orthonormality.setDataSetNonDualities(getDataSetNonDualities());
  orthonormality.setAugmentationChargeSources(getAugmentationChargeSources());
  for (const PAWKpointPtr& kpoint : _kpoints) {
    kpoint->loadCoefficientsToMemory();
    prepareAndResetRadialFTValuesCache(kpoint.get());
    prepareAndResetSphericalHarmonicsCache(kpoint.get());
    kpoint->calucateExpIGPlusKDotR(atoms);
    kpoint->calculateWavefunctionCharacters();
    orthonormality.add(kpoint->checkBandOrthonormality(pawOnlyOrthonormalityTolerance));
    kpoint->printRealspaceWavefunction();
    kpoint->removeCoefficientsFromMemory();
    kpoint->freeWavefunctionCharacters();
  }
  orthonormality.noteForSummary();
  clearSphericalHarmonicsCache();
  clearYlmMap();
}
