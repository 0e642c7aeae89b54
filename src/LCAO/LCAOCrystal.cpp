/*
 * Drives the per-k-point steps of the LCAO crystal after the projection: coefficients, band cut,
 * spillings and re-orthonormalisation, then density and Fock matrices. Each k-point loop runs
 * under OpenMP. KpointThreads decides how many threads run k-points side by side and how many
 * share one k-point's products. KpointFailures holds each k-point's exception until the parallel
 * region ends. Loops that write shared files go through _forEachKpointWritingInOrder, which passes
 * each k-point's kept blocks to OrderedResultBlocks so they appear in k-point order.
 */
#include "LCAO/LCAOCrystal.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iomanip>
#include <sstream>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/orderedResultBlocks.h"
#include "LCAO/BungeSTO.h"
#include "PAW/PAWCrystal.h"
#include "common/crystalSymmetry.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "common/visualizationParameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

// An exception must not leave an OpenMP region (the process would terminate
// without the reason), so each k-point's failure is kept and the one of the
// lowest k-point is thrown again once the region has ended.
class KpointFailures {
 public:
  // One slot per k-point; each slot is written only by the iteration of that k-point.
  explicit KpointFailures(size_t kpoints) : _failures(kpoints) {}
  template <typename Work>
  void run(size_t k, Work work) {
    try {
      work();
    } catch (...) {
      // Any exception is kept, not only std::exception, so no type escapes the region.
      _failures[k] = std::current_exception();
    }
  }
  bool failed(size_t k) const { return static_cast<bool>(_failures[k]); }
  void rethrowFirst() const {
    // Slots are scanned from k-point 0, so the lowest failing k-point's exception is thrown and
    // the others are dropped.
    for (const std::exception_ptr& failure : _failures)
      if (failure) std::rethrow_exception(failure);
  }

 private:
  std::vector<std::exception_ptr> _failures;
};

// The loops index the k-point list by the crystal's k-point count.
void checkKpointList(size_t listed, size_t counted) {
  // A mismatch would make the loops below read past the list or skip k-points, so it is raised
  // before any work.
  if (listed != counted)
    throw std::logic_error("the LCAO crystal holds " + std::to_string(listed) + " k-points, but counts " +
                           std::to_string(counted));
}

// With fewer k-points than threads, the threads that get no k-point of their own share
// the dense products of the k-points that run (whose blocks are the same at any thread
// count, so the numbers are too): each k-point's thread opens its products to a team of
// its own. With as many k-points as threads, each k-point stays on one thread.
class KpointThreads {
 public:
  explicit KpointThreads(size_t kpoints)
      : _threads(omp_get_max_threads()),
        _kpointThreads(static_cast<int>(std::max<size_t>(1, std::min(kpoints, static_cast<size_t>(_threads))))),
        _levels(omp_get_max_active_levels()) {
    // Nested teams form only when two active levels are allowed, so the limit is raised when
    // sharing exceeds 1; the destructor restores the old value.
    if (sharing() > 1) omp_set_max_active_levels(std::max(_levels, 2));
  }
  ~KpointThreads() { omp_set_max_active_levels(_levels); }
  KpointThreads(const KpointThreads&) = delete;
  KpointThreads& operator=(const KpointThreads&) = delete;
  //! threads that run k-points side by side
  int kpointThreads() const { return _kpointThreads; }
  //! threads that share one k-point's products; to be set on each k-point's thread
  int sharing() const { return _threads / _kpointThreads; }

 private:
  int _threads;
  int _kpointThreads;
  int _levels;
};

}  // namespace

// Takes the Crystal part of pawCrystal, which must point at a crystal, then resets every LCAO
// field.
LCAOCrystal::LCAOCrystal(PAWCrystal* pawCrystal) : Crystal(static_cast<const Crystal&>(*pawCrystal)) {
  _LCAOCrystalInit();
}

LCAOCrystal::LCAOCrystal() : Crystal() { _LCAOCrystalInit(); }

void LCAOCrystal::_LCAOCrystalInit() {
  _energyRangeMin = 0.0;
  _energyRangeMax = 0.0;
  _inverseGaussianSmearingWidth = defaultInverseGaussianSmearingWidth;
  _energyRangePoints = 0;
  _requestedEnergyRangeLower = 0.0;
  _requestedEnergyRangeUpper = 0.0;
  _basisFunctions.clear();
  _kpoints.clear();
  _interactions.clear();
  _mcInteractions.clear();
  // Zero extents in each direction leave these arrays without elements until they are sized again.
  _realOverlap.resize(boost::extents[0][0][0]);
  _pDOS.resize(boost::extents[0][0][0]);
  _pCOHP.resize(boost::extents[0][0][0]);
  _mullikenCharge.resize(0);
  _loewdinCharge.resize(0);
  _numberOfElectrons.resize(0);
  _GrossPopulationMulliken.resize(0);
  _GrossPopulationLoewdin.resize(0);
  _TotalGrossPopulationMulliken.resize(0);
  _TotalGrossPopulationLoewdin.resize(0);
}

void LCAOCrystal::setNumberOfBands(size_t numberOfBands) {
  _numberOfBands = numberOfBands;
  // Each k-point gets the new count too, so the crystal and its k-points agree.
  for (const LCAOKpointPtr& kpoint : _kpoints) kpoint->setNumberOfBands(numberOfBands);
}

void LCAOCrystal::postProcessProjection() {
  const bool skipReOrthonormalization =
      checkForInsensitiveKeywordInFile(controlFilename, skipBandOrthonormalizationKeyword);
  checkKpointList(_kpoints.size(), _numberOfKpoints);
  warnOfPlotRequestsOfNoKpoint(lcaoRealWavefunctionPlottingKeyword, _kpoints.size());
  std::vector<int> orthonormalChannelsOfKpoint(_numberOfKpoints, 0);
  std::vector<std::vector<RankDeficientBands>> rankDeficient(_numberOfKpoints);
  std::vector<std::vector<size_t>> leftOut(_numberOfKpoints);
  const std::vector<double> splitLevels = bandSplitLevels(_kpoints, _numberOfSpins, _fermiLevel);
  // Within one k-point these steps run in this order, with the wavefunctions printed before and
  // after re-orthonormalisation. Different k-points run on different threads and write only their
  // own slots of the vectors above.
  _forEachKpointWritingInOrder([&](std::size_t k) {
    LCAOKpoint& kpoint = *_kpoints[k];
    // With the rmss keyword the transfer-matrix step is skipped.
    if (!checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword))
      kpoint.calculateCoefficientMatrixFromTransferMatrix();
    leftOut[k] = kpoint.leaveOutLevelAtCut();
    kpoint.calculateSpilling();
    kpoint.printRealspaceWavefunction(lcaoRealWavefunctionPlottingSuffixPreLSO);
    if (!skipReOrthonormalization) {
      orthonormalChannelsOfKpoint[k] = kpoint.orthonormalizeBands(&rankDeficient[k], &splitLevels);
      kpoint.printRealspaceWavefunction(lcaoRealWavefunctionPlottingSuffixPostLSO);
    }
  });
  int orthonormalSpinChannels = 0;
  for (const int channels : orthonormalChannelsOfKpoint) orthonormalSpinChannels += channels;
  // told here, where the occupation scheme is known, ahead of what the kept bands miss
  if (_beyondCut.noted)
    warnOfElectronsBeyondCut(_beyondCut.electrons, _beyondCut.highestOccupiedBand, _beyondCut.calculationBands,
                             _beyondCut.aboveLevel);
  _reportLevelsLeftOutAtCut(leftOut);
  _warnOfSpillingsMovedByCutOverlaps();

  rotateBasisfunctions();
  rotateBasisToShortestBond();

  if (skipReOrthonormalization) return;
  std::vector<RankDeficientBands> deficient;
  for (const std::vector<RankDeficientBands>& channels : rankDeficient)
    deficient.insert(deficient.end(), channels.begin(), channels.end());
  ElectronsNotHeld electronsNotHeld;
  for (const RankDeficientBands& channel : deficient) {
    // (3 - spins) is 2 with one spin and 1 with two, so a k-point of weight 0.25 counts 0.5 times
    // each unheld occupation with one spin.
    const double weight = (3.0 - static_cast<double>(_numberOfSpins)) * _kpoints[channel.kpoint]->getWeight();
    electronsNotHeld.total += weight * channel.occupationNotHeld;
    electronsNotHeld.aboveLevel += weight * channel.occupationNotHeldAboveLevel;
  }
  electronsNotHeld.tetrahedronWeights = _occupationsAreTetrahedronWeights;
  // Worked out only when at least one channel is deficient.
  if (!deficient.empty()) electronsNotHeld.basisAdvice = basisAdviceForMissedCharacter();
  const std::string warning = rankDeficiencyWarning(deficient, _numberOfSpins, _numberOfKpoints, electronsNotHeld);
  if (!warning.empty()) {
    *tervaneCoutPtr << std::endl << warning << std::flush;
    noteResultChangingWarning(rankDeficiencySummary(deficient.size(), _numberOfSpins, _numberOfKpoints, electronsNotHeld));
  }
  // Each k-point returns how many of its spin channels were orthonormalised, so the full count is
  // spins times k-points, e.g. 2 x 10 = 20.
  const int expected = static_cast<int>(_numberOfSpins) * static_cast<int>(_numberOfKpoints);
  if (orthonormalSpinChannels != expected) {
    // with two spins each k-point is counted once per channel
    const std::string counted = _numberOfSpins == 2 ? " k-point spin channels " : " k-points ";
    *tervaneCoutPtr << std::endl;
    *tervaneCoutPtr << "WARNING: " << expected - orthonormalSpinChannels << " of " << expected << counted
                    << "could not be orthonormalized with an accuracy of 1.0E-5.\n"
                    << "WARNING: Generally, this is not a critical error. But to help you analyze it,\n"
                    << "WARNING: I dumped the band overlap matrices to the file " << bandOverlapsFilename << ".\n"
                    << "WARNING: Please check how much they deviate from the identity matrix and decide to\n"
                    << "WARNING: use your results only, if you are sure that this is ok." << std::endl;
    noteResultChangingWarning(std::to_string(expected - orthonormalSpinChannels) + " of " + std::to_string(expected) +
                              counted + "are not orthonormal to 1.0E-5 (their band overlaps are in " +
                              bandOverlapsFilename + ").");
  }
}

void LCAOCrystal::_reportLevelsLeftOutAtCut(const std::vector<std::vector<size_t>>& leftOut) const {
  size_t channels = 0, largest = 0;
  double electrons = 0.0, aboveLevel = 0.0;
  for (size_t k = 0; k < leftOut.size(); ++k) {
    for (size_t s = 0; s < leftOut[k].size(); ++s) {
      // The number of bands left out at spin s of k-point k; zero means nothing was left out
      // there.
      const size_t bands = leftOut[k][s];
      if (bands == 0) continue;
      ++channels;
      largest = std::max(largest, bands);
      const Eigen::VectorXd& occupations = _kpoints[k]->getOccupationNumbers(static_cast<int>(s));
      const Eigen::VectorXd& energies = _kpoints[k]->getEigenvalues(static_cast<int>(s));
      const double weight = (3.0 - static_cast<double>(_numberOfSpins)) * _kpoints[k]->getWeight();
      // signed: a tetrahedron weight below zero takes electrons away
      for (Eigen::Index b = occupations.size() - static_cast<Eigen::Index>(bands); b < occupations.size(); ++b) {
        electrons += weight * occupations(b);
        // Only bands that have an energy, and whose energy is above the Fermi level, add to
        // aboveLevel.
        if (b < energies.size() && energies(b) > _fermiLevel) aboveLevel += weight * occupations(b);
      }
    }
  }
  // Nothing is printed when no level was left out.
  if (channels == 0) return;
  std::ostringstream tolerance, lost;
  tolerance << LCAOKpoint::degenerateLevelTolerance;
  lost << std::fixed << std::setprecision(4) << electrons << " electrons per cell";
  const std::string where = _numberOfSpins > 1 ? " k-point spin channels" : " k-points";
  *tervaneCoutPtr << std::endl;
  printInfoLine("At " + std::to_string(channels) + " of " + std::to_string(_numberOfSpins * _numberOfKpoints) + where +
                " the last kept band is degenerate with the first ignored one (within " +
                tolerance.str() +
                " eV), so the whole level (at most " + std::to_string(largest) +
                (largest > 1 ? " bands" : " band") + ") is ignored there as well.");
  // The warning needs the electrons held to exceed the threshold in magnitude, because negative
  // tetrahedron weights can make the sum negative.
  if (std::abs(electrons) > LCAOKpoint::occupiedBandThreshold) {
    const std::string scheme =
        _occupationsAreTetrahedronWeights ? tetrahedronWeightsAboveLevelClause(aboveLevel) : std::string();
    // The advice about more basis functions is dropped only when the tetrahedron clause is present
    // and the electrons above the level match the total.
    const bool restCalls = scheme.empty() || std::abs(electrons - aboveLevel) > LCAOKpoint::occupiedBandThreshold;
    std::string text = "The degenerate levels left out at the band cut hold " +
                       electronsLeftOutText(electrons, "the charges") +
                       (restCalls ? "; more basis functions move the cut above them" : "");
    if (!scheme.empty()) text += "; " + scheme;
    printWarningLine(text + ".");
    noteResultChangingWarning("the degenerate levels left out at the band cut hold " + lost.str() + ".");
  }
}

void LCAOCrystal::calcDensityMatrices() {
  checkKpointList(_kpoints.size(), _numberOfKpoints);
  const auto kpoints = static_cast<long>(_numberOfKpoints);
  KpointFailures failures(_numberOfKpoints);
  const KpointThreads threads(_numberOfKpoints);
  std::vector<Eigen::Vector3d> kpointsFrac;
  for (const LCAOKpointPtr& kpoint : _kpoints) kpointsFrac.push_back(kpoint->getCoordinatesFrac());
  // Occupations are averaged over symmetry-equivalent states before any thread starts, so every
  // k-point reads a finished table.
  const std::vector<std::vector<Eigen::VectorXd>> occupations =
      occupationsAveragedOverEquivalentStates(_kpoints, _numberOfSpins, kpointStarsOf(*this, kpointsFrac));
#pragma omp parallel for schedule(static) num_threads(threads.kpointThreads())
  for (long k = 0; k < kpoints; ++k) {
    // Sets the size of the nested teams started on this thread, which is the share of threads its
    // k-point's products may use.
    omp_set_num_threads(threads.sharing());
    failures.run(static_cast<size_t>(k),
                 [&] { _kpoints[static_cast<size_t>(k)]->calculateDensityMatrix(&occupations[static_cast<size_t>(k)]); });
  }
  // Reached only after every k-point has run, so one failure does not stop the others.
  failures.rethrowFirst();
}

void LCAOCrystal::calcFockianMatrices() {
  checkKpointList(_kpoints.size(), _numberOfKpoints);
  // The matrices of "writeMatricesToFile" are written in k-point order, as after the projection.
  _forEachKpointWritingInOrder([&](std::size_t k) { _kpoints[k]->calculateFockianMatrix(); });
}

void LCAOCrystal::_forEachKpointWritingInOrder(const std::function<void(std::size_t)>& step) {
  const auto kpoints = static_cast<long>(_numberOfKpoints);
  KpointFailures failures(_numberOfKpoints);
  // The k-points' blocks of the shared files are written in k-point order, whichever
  // thread finished first; the schedule starts them in order, as the hand-over needs.
  OrderedResultBlocks blocks(_numberOfKpoints);
  // The k-points keep their file blocks, which takeKeptFileBlocks collects for the hand-over
  // below.
  for (const LCAOKpointPtr& kpoint : _kpoints) kpoint->keepFileBlocks(true);
  const KpointThreads threads(_numberOfKpoints);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads.kpointThreads())
  for (long k = 0; k < kpoints; ++k) {
    omp_set_num_threads(threads.sharing());
    const auto index = static_cast<size_t>(k);
    failures.run(index, [&] { step(index); });
    // Blocks are handed over even when the step failed, with the failure flagged.
    blocks.handOver(index, _kpoints[index]->takeKeptFileBlocks(), failures.failed(index));
  }
  // Switched off again before any rethrow, so a failure does not leave k-points keeping blocks.
  for (const LCAOKpointPtr& kpoint : _kpoints) kpoint->keepFileBlocks(false);
  // A step's failure is thrown ahead of a write failure of the blocks.
  failures.rethrowFirst();
  blocks.rethrowWriteFailure();
}

void LCAOCrystal::freeFockianMatrices() {
  checkKpointList(_kpoints.size(), _numberOfKpoints);
  // Runs serially, one k-point after another in order.
  for (size_t k = 0; k < _numberOfKpoints; ++k) _kpoints[k]->freeFockianMatrix();
}
