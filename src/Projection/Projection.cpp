// The projection driver: hands the PAW crystal's structure to the LCAO crystal and
// walks the PAW k-points, one per thread.

#include "Projection/Projection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <boost/algorithm/string/trim.hpp>
#include <boost/progress.hpp>
#include <exception>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <omp.h>
#include <set>
#include <stdexcept>
#include <vector>

#include "IO/QCProgramInterface.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "common/visualizationParameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"
#include "utils/wordLists.h"

Projection::Projection(PAWCrystal* pawCrystal, LCAOCrystal* lcaoCrystal)
    : _pawCrystal(pawCrystal), _lcaoCrystal(lcaoCrystal) {}

// ---------------------------------------------------------------- structure

void Projection::_copyStructurePAWtoLCAO() {
  _setupLCAOKpoints();
  _setupKpointPairs();
  _copyEigenvaluesPAWtoLCAO();
  _copyOccupationNumbersPAWtoLCAO();
  _copyNumberOfElectrons();
  // which angular momenta the data sets have partial waves of, for what the warnings say of
  // the character the basis cannot hold
  std::map<std::string, std::set<int>> momenta;
  if (!_pawCrystal->getKpoints().empty()) {
    for (const ProjectorPtr& projector : _pawCrystal->getKpoints().front()->getAllProjectors())
      if (projector && projector->getAtom())
        momenta[boost::algorithm::trim_right_copy(projector->getAtom()->getElementSymbol())].insert(projector->getL());
  }
  _lcaoCrystal->setPartialWaveAngularMomenta(momenta);
}

void Projection::_setupLCAOKpoints() {
  const int numberOfKpoints = static_cast<int>(_pawCrystal->getNumberOfKpoints());
  const std::vector<PAWKpointPtr>& pawKpoints = _pawCrystal->getKpoints();
  const UnitCellPtr unitCell = _lcaoCrystal->getUnitCell();
  std::vector<LCAOKpointPtr> kpoints(static_cast<std::size_t>(numberOfKpoints));
  ParallelRegionError error;
#pragma omp parallel for schedule(static)
  for (int k = 0; k < numberOfKpoints; ++k) {
    try {
      kpoints[static_cast<std::size_t>(k)] =
          LCAOKpointPtr(new LCAOKpoint(_lcaoCrystal, pawKpoints[static_cast<std::size_t>(k)], unitCell, k));
    } catch (...) {
      error.record();
    }
  }
  error.rethrow();
  _lcaoCrystal->setKpoints(kpoints);
}

void Projection::_setupKpointPairs() {
  const std::size_t numberOfKpoints = _pawCrystal->getNumberOfKpoints();
  for (std::size_t k = 0; k < numberOfKpoints; ++k) {
    _kpointpairs[_pawCrystal->getKpoints()[k]] = _lcaoCrystal->getKpoints()[k];
  }
}

namespace {

//! per spin, the value of the first numberOfBands bands of kpoint, read by get
template <class Getter>
std::vector<Eigen::VectorXd> bandValues(const PAWKpoint& kpoint, std::size_t numberOfSpins, std::size_t numberOfBands,
                                        Getter get) {
  std::vector<Eigen::VectorXd> values(numberOfSpins, Eigen::VectorXd(static_cast<Eigen::Index>(numberOfBands)));
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t n = 0; n < numberOfBands; ++n) {
      values[s](static_cast<Eigen::Index>(n)) = get(kpoint.getBands()[n], static_cast<int>(s));
    }
  }
  return values;
}

}  // namespace

void Projection::_copyEigenvaluesPAWtoLCAO() {
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const std::size_t numberOfBands = _lcaoCrystal->getNumberOfBands();
  for (const auto& pair : _kpointpairs) {
    pair.second->setEigenvalues(bandValues(*pair.first, numberOfSpins, numberOfBands,
                                           [](const PWBand& band, int spin) { return band.getEigenvalue(spin); }));
    // The first band beyond the kept ones tells whether the cut splits a degenerate level.
    const std::deque<PWBand>& bands = pair.first->getBands();
    if (bands.size() <= numberOfBands) continue;
    std::vector<double> beyond;
    for (std::size_t s = 0; s < numberOfSpins; ++s) beyond.push_back(bands[numberOfBands].getEigenvalue(static_cast<int>(s)));
    pair.second->setEnergiesBeyondCut(beyond);
  }
}

void Projection::_copyOccupationNumbersPAWtoLCAO() {
  const std::size_t numberOfSpins = _lcaoCrystal->getNumberOfSpins();
  const std::size_t numberOfBands = _lcaoCrystal->getNumberOfBands();
  // What the bands beyond the cut hold is lost to every result built from the kept ones.
  double electronsBeyondCut = 0.0, aboveLevel = 0.0;
  std::vector<double> perSpin(numberOfSpins, 0.0);
  const double fermiLevel = _lcaoCrystal->getFermiLevel();
  std::size_t highestOccupiedBand = 0;
  std::size_t calculationBands = 0;
  for (const auto& pair : _kpointpairs) {
    pair.second->setOccupationNumbers(bandValues(
        *pair.first, numberOfSpins, numberOfBands,
        [](const PWBand& band, int spin) { return band.getOccupationNumber(spin); }));
    const std::deque<PWBand>& bands = pair.first->getBands();
    calculationBands = std::max(calculationBands, bands.size());
    for (std::size_t n = 0; n < bands.size(); ++n) {
      for (std::size_t s = 0; s < numberOfSpins; ++s) {
        const double occupation = bands[n].getOccupationNumber(static_cast<int>(s));
        if (std::abs(occupation) > LCAOKpoint::occupiedBandThreshold) highestOccupiedBand = std::max(highestOccupiedBand, n + 1);
        if (n >= numberOfBands) {
          const double electrons = (3.0 - static_cast<double>(numberOfSpins)) * pair.first->getWeight() * occupation;
          electronsBeyondCut += electrons;
          perSpin[s] += electrons;
          if (bands[n].getEigenvalue(static_cast<int>(s)) > fermiLevel) aboveLevel += electrons;
        }
      }
    }
  }
  _lcaoCrystal->noteElectronsBeyondCut(electronsBeyondCut, highestOccupiedBand, calculationBands, aboveLevel,
                                       std::move(perSpin));
}

void Projection::_copyNumberOfElectrons() {
  const Eigen::VectorXd perAtom = _pawCrystal->getNumberOfElectronsPerAtom();
  Eigen::VectorXd electrons = Eigen::VectorXd::Zero(_lcaoCrystal->getAtomSize());
  for (Eigen::Index a = 0; a < electrons.size() && a < perAtom.size(); ++a) electrons(a) = perAtom(a);
  _lcaoCrystal->setNumberOfElectrons(electrons);
}

// ---------------------------------------------------------------- old result files

void Projection::_removeTervaneOutputFiles() {
  // A missing file is the usual case; the result of remove is of no interest.
  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    for (const std::string& name : {coefficientMatrixFilename, bandOrthonormalizedCoefficientMatrxFilename,
                                    orthogonalizedBasisCoefficientMatrxFilename, transferMatrixFilename,
                                    overlapMatrixFilename, hamiltonMatrixFilename}) {
      retireResultFile(name);
    }
  }
  retireResultFile(bandOverlapsFilename);
  if (checkForInsensitiveKeywordInFile(controlFilename, printBandwiseSpillings)) {
    retireResultFile(bandwiseSpillingFilename);
  }
  if (checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword)) retireResultFile(rmssFilename);
}

// ---------------------------------------------------------------- the k-point loop

std::vector<SphericalHarmonicPtr> Projection::_harmonicsOfBasisAndProjectors() const {
  std::vector<SphericalHarmonicPtr> harmonics;
  const auto add = [&harmonics](const SphericalHarmonicPtr& harmonic) {
    if (harmonic && std::find(harmonics.begin(), harmonics.end(), harmonic) == harmonics.end()) {
      harmonics.push_back(harmonic);
    }
  };
  for (const BungeSTOPtr& function : _lcaoCrystal->getBasisFunctions()) add(function->getMappedSphericalHarmonic());
  for (const PAWKpointPtr& kpoint : _pawCrystal->getKpoints()) {
    for (const ProjectorPtr& projector : kpoint->getAllProjectors()) add(projector->getMappedSphericalHarmonic());
  }
  return harmonics;
}

void Projection::_prepareBandNormCheck() {
  _bandNormCheck = BandNormCheck();
  const QCProgramInterfacePtr reader = _pawCrystal->getQcProgram();
  if (!reader) return;
  _bandNormCheck.rounding = reader->coefficientRoundingOfNormalisedBands();
  _bandNormCheck.bandsFile = reader->fileOfBands();
  _bandNormCheck.dataSetsFile = reader->fileOfDataSets();
  std::vector<std::string> names;
  for (const AugmentationPtr& augmentation : _pawCrystal->getAugmentations()) {
    if (!augmentation) continue;
    const std::string& source =
        augmentation->getDataSetName().empty() ? augmentation->getTitle() : augmentation->getDataSetName();
    const std::string name = boost::algorithm::trim_copy(source);
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  std::vector<std::string> quoted;
  for (const std::string& name : names) quoted.push_back("\"" + name + "\"");
  _bandNormCheck.dataSets = (names.size() == 1 ? "the data set " : "the data sets ") + listedInWords(quoted);
  if (names.empty()) _bandNormCheck.dataSets = "the PAW data sets";
}

PAWBandNorms Projection::_checkBandNorms(const PAWKpoint& pawKpoint) const {
  if (_bandNormCheck.rounding <= 0.0) return PAWBandNorms();
  return pawKpoint.checkBandNorms(_bandNormCheck.rounding, _bandNormCheck.dataSets, _bandNormCheck.bandsFile,
                                  _bandNormCheck.dataSetsFile);
}

std::string Projection::_spillingFloorSource() const {
  std::string source = "the partial waves and Q_ij of " + _bandNormCheck.dataSets;
  if (!_bandNormCheck.dataSetsFile.empty()) source += " (" + _bandNormCheck.dataSetsFile + ")";
  // Q_ij that a reader worked out from tables of the data set are named by those tables.
  for (const std::string& text : _pawCrystal->getAugmentationChargeSources()) source += " [" + text + "]";
  if (!_bandNormCheck.bandsFile.empty()) source += ", the bands of " + _bandNormCheck.bandsFile;
  return source;
}

void Projection::_refuseFirstBandNormError(const std::vector<PAWBandNorms>& checks) {
  for (const PAWBandNorms& found : checks) {
    if (!found.error.empty()) throwWithErrorLine(found.error);
  }
}

void Projection::_projectKpointsOneByOne(PAWBandOrthonormalityTally* orthonormality, boost::progress_display& progress) {
  const std::size_t numberOfKpoints = _lcaoCrystal->getNumberOfKpoints();
  const std::vector<AtomPtr> atoms = _lcaoCrystal->getAtoms();
  const std::vector<SphericalHarmonicPtr> harmonics = _harmonicsOfBasisAndProjectors();
  for (std::size_t k = 0; k < numberOfKpoints; ++k) {
    PAWKpoint* pawKpoint = _pawCrystal->getKpoints()[k].get();
    LCAOKpoint* lcaoKpoint = _lcaoCrystal->getKpoints()[k].get();
    // The RMSp report and the plots evaluate the transforms through the shared caches.
    _pawCrystal->prepareAndResetRadialFTValuesCache(pawKpoint);
    _pawCrystal->prepareAndResetSphericalHarmonicsCache(pawKpoint);
    pawKpoint->calucateExpIGPlusKDotR(atoms);
    pawKpoint->tabulateHarmonics(harmonics);
    // One pass over the plane waves, its slices shared out among the threads.
    std::vector<Eigen::MatrixXcd> planewaveOverlaps;
    lcaoKpoint->setTransferMatrix(_calculateTransferMatrix(pawKpoint, orthonormality ? &planewaveOverlaps : nullptr));
    _refuseFirstBandNormError({_checkBandNorms(*pawKpoint)});
    lcaoKpoint->setSpillingFloors(pawKpoint->tightSpillingFloors(_bandNormCheck.rounding), _spillingFloorSource());
    if (orthonormality) {
      std::ostream& log = *tervaneCoutPtr;
      const PAWBandOrthonormality found = pawKpoint->bandOrthonormality(orthonormalityTolerance, log, planewaveOverlaps);
      // A warning that interrupts the progress line begins a line of its own.
      if (!found.warnings.empty() && !runLogAtLineStart()) log << '\n';
      log << found.warnings << std::flush;
      orthonormality->add(found);
    }
    _calculateRMSS(pawKpoint, lcaoKpoint);
    pawKpoint->freeExpIGPlusKDotRCache();
    pawKpoint->freeTabulatedHarmonics();
    pawKpoint->printRealspaceWavefunction();
    pawKpoint->removeCoefficientsFromMemory();
    pawKpoint->freeWavefunctionCharacters();
    ++progress;
    if (k + 1 < numberOfKpoints) _pawCrystal->getKpoints()[k + 1]->loadCoefficientsToMemory();
  }
}

void Projection::_projectKpointsSideBySide(PAWBandOrthonormalityTally* orthonormality, boost::progress_display& progress) {
  const std::vector<PAWKpointPtr>& pawKpoints = _pawCrystal->getKpoints();
  const std::vector<LCAOKpointPtr>& lcaoKpoints = _lcaoCrystal->getKpoints();
  const long numberOfKpoints = static_cast<long>(_lcaoCrystal->getNumberOfKpoints());
  const std::vector<AtomPtr> atoms = _lcaoCrystal->getAtoms();
  const std::vector<SphericalHarmonicPtr> harmonics = _harmonicsOfBasisAndProjectors();
  // What all k-points share (the images of the projector spheres, the one-centre overlaps)
  // is built first, with all threads; inside the loop it is only read.
  if (numberOfKpoints > 0) _augmentationOverlapsAtKpoint(pawKpoints.front().get());

  // The warnings of the orthonormality test are written after the loop in k-point order,
  // so that the run log does not depend on which thread finished first.
  std::vector<PAWBandOrthonormality> checks(static_cast<std::size_t>(numberOfKpoints));
  // Likewise the first error of the bands' norms is that of the first k-point in order.
  std::vector<PAWBandNorms> norms(static_cast<std::size_t>(numberOfKpoints));
  std::ostream& log = *tervaneCoutPtr;
  ParallelRegionError error;
  std::atomic<bool> failed(false);
  const QCProgramInterfacePtr reader = _pawCrystal->getQcProgram();
  const bool concurrentReading = reader && reader->readsKpointsConcurrently();
  // The real-space overlaps depend on the lattice and the basis alone: the threads that
  // find no k-point left compute them while the others finish theirs, instead of
  // waiting. On one thread nothing would be gained but the memory held the longer.
  const bool overlapsAhead = omp_get_max_threads() > 1 && _lcaoCrystal->prepareRealSpaceOverlapsAhead();
  std::atomic<long> nextKpoint(0);
#pragma omp parallel
  {
    for (long k = nextKpoint++; k < numberOfKpoints && !failed.load(); k = nextKpoint++) {
      try {
        PAWKpoint* pawKpoint = pawKpoints[static_cast<std::size_t>(k)].get();
        LCAOKpoint* lcaoKpoint = lcaoKpoints[static_cast<std::size_t>(k)].get();
        // A reader that reads ranges of bands feeds the pass a chunk at a time, so that a
        // thread never holds a k-point's whole coefficient matrix (fresh memory is slow to
        // come by when all threads ask for it at once); the coefficients of a k-point that
        // are in memory already are taken from there.
        std::unique_ptr<PlanewaveCoefficientSource> stream;
        if (concurrentReading && !pawKpoint->hasCoefficientsInMemory()) {
          stream = reader->openCoefficientStream(*pawKpoint);
        }
        if (!stream && concurrentReading) {
          pawKpoint->loadCoefficientsToMemory();
        } else if (!stream) {
          // Such readers keep one open file and its position for all k-points.
          std::exception_ptr readingError;
#pragma omp critical(tervaneCoefficientReading)
          {
            try {
              pawKpoint->loadCoefficientsToMemory();
            } catch (...) {
              readingError = std::current_exception();
            }
          }
          if (readingError) std::rethrow_exception(readingError);
        }
        pawKpoint->calucateExpIGPlusKDotR(atoms);
        pawKpoint->tabulateHarmonics(harmonics);
        CoefficientsInMemory inMemory(*pawKpoint);
        std::vector<Eigen::MatrixXcd> planewaveOverlaps;
        lcaoKpoint->setTransferMatrix(_projectPlanewaves(pawKpoint, stream ? *stream : inMemory,
                                                         orthonormality ? &planewaveOverlaps : nullptr));
        stream.reset();
        norms[static_cast<std::size_t>(k)] = _checkBandNorms(*pawKpoint);
        lcaoKpoint->setSpillingFloors(pawKpoint->tightSpillingFloors(_bandNormCheck.rounding), _spillingFloorSource());
        if (orthonormality) {
          checks[static_cast<std::size_t>(k)] =
              pawKpoint->bandOrthonormality(orthonormalityTolerance, log, planewaveOverlaps);
        }
        pawKpoint->freeExpIGPlusKDotRCache();
        pawKpoint->freeTabulatedHarmonics();
        pawKpoint->removeCoefficientsFromMemory();
        pawKpoint->freeWavefunctionCharacters();
#pragma omp critical(tervaneProjectionProgress)
        ++progress;
      } catch (...) {
        failed.store(true);
        error.record();
      }
    }
    if (overlapsAhead && !failed.load()) _lcaoCrystal->helpWithRealSpaceOverlaps();
  }
  error.rethrow();
  _refuseFirstBandNormError(norms);
  if (!orthonormality) return;
  for (const PAWBandOrthonormality& found : checks) {
    if (!found.warnings.empty()) log << (runLogAtLineStart() ? "" : "\n") << found.warnings << std::flush;
    orthonormality->add(found);
  }
}

void Projection::projectFromPAWtoLCAO() {
  _copyStructurePAWtoLCAO();
  PAWBandOrthonormalityTally orthonormality(orthonormalityTolerance);
  orthonormality.setDataSetNonDualities(_pawCrystal->getDataSetNonDualities());
  orthonormality.setAugmentationChargeSources(_pawCrystal->getAugmentationChargeSources());
  PAWBandOrthonormalityTally* check =
      checkForInsensitiveKeywordInFile(controlFilename, skipPAWOrthonormalityTestKeyword) ? nullptr : &orthonormality;
  _removeTervaneOutputFiles();
  _prepareBandNormCheck();

  const std::size_t numberOfKpoints = _lcaoCrystal->getNumberOfKpoints();
  warnOfPlotRequestsOfNoKpoint(pawRealWavefunctionPlottingKeyword, _pawCrystal->getKpoints().size());
  // The bar goes to the terminal only; the run log would keep its characters forever.
  boost::progress_display progress(numberOfKpoints, std::cout, "\n", "", "");
  // The k-points are independent and each one's work runs best on one thread, so they go
  // one per thread; the RMSp report and the plots append to their files in k-point order
  // and keep the loop in order, as does a single k-point, whose work shares out the threads.
  const bool inOrder = numberOfKpoints < 2 || checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword) ||
                       checkForInsensitiveKeywordInFile(controlFilename, pawRealWavefunctionPlottingKeyword);
  if (inOrder) {
    _projectKpointsOneByOne(check, progress);
  } else {
    _projectKpointsSideBySide(check, progress);
  }
  orthonormality.noteForSummary();

  _lcaoCrystal->freeOverlapBetweenBasisfunctionAndProjectorCache();
  _pawCrystal->clearSphericalHarmonicsCache();
  _pawCrystal->clearYlmMap();

  const QCProgramInterfacePtr reader = _pawCrystal->getQcProgram();
  try {
    std::vector<boost::shared_ptr<Kpoint>> kpoints(_lcaoCrystal->getKpoints().begin(),
                                                   _lcaoCrystal->getKpoints().end());
    if (!reader) throw std::runtime_error("no reader of the calculation");
    _lcaoCrystal->setTetrahedra(reader->getTetrahedraList(&kpoints));
    _lcaoCrystal->setOccupationsAreTetrahedronWeights(!_lcaoCrystal->integratesByGaussianSmearing());
  } catch (const std::exception& error) {
    // A calculation without tetrahedra falls back to smearing; a damaged list,
    // already reported with its "ERROR: " line, ends the run.
    if (dynamic_cast<const ReportedError*>(&error) != nullptr || errorLineWasWritten(error.what())) throw;
    _lcaoCrystal->setTetrahedra(Tetrahedra());
    *tervaneCoutPtr << std::endl;
    const std::string unlisted = reader ? reader->unlistedTetrahedra() : "";
    _lcaoCrystal->setOccupationsAreTetrahedronWeights(!unlisted.empty());
    if (!unlisted.empty()) {
      printInfoLine(unlisted + " holds the weights the tetrahedra of the calculation gave its states, not the "
                    "tetrahedra themselves: the charges use those weights, shared out over equivalent states; the "
                    "energy curves and the integrated values read off them Gaussian smearing (" + gaussianSmearingWidthKeyword + " in " +
                    controlFilename + " sets its width).");
    } else if (reader && !reader->canHoldTetrahedra()) {
      // Nothing in the calculation would give tetrahedra here: no warning the user could act on.
      printInfoLine("the files of this calculation hold no tetrahedra, so the energy curves use Gaussian smearing; " +
                    gaussianSmearingWidthKeyword + " in " + controlFilename + " sets its width.");
    } else {
      printWarningLine("Cannot use the tetrahedron method for k-space integration and must fall");
      printWarningLine("back to Gaussian smearing which can take significantly longer. Make");
      printWarningLine("sure to use the tetrahedron method whenever applicable.");
    }
  }
  _lcaoCrystal->determineEnergyRange(reader.get());
}
