// The driver of a run: one fixed sequence of steps, no input; arguments only get the usage.

#include <Eigen/Core>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <exception>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "IO/projectionSerialization.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/HybInd/HybIndCrystal.h"
#include "LCAO/HybInd/hybIndConstants.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/bondAliasing.h"
#include "LCAO/controlValueChecks.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/TervaneInformation.h"
#include "utils/commandLine.h"
#include "utils/deferredChecks.h"
#include "utils/errors.h"
#include "utils/hugePageHeap.h"
#include "utils/resultWarnings.h"
#include "utils/runSafety.h"
#include "utils/tervaneCout.h"

namespace {

//! what the run is doing, named in the "ERROR: " line of a failure that ends it
std::string activity = "starting";

//! the crystal of a finished run, left for the process end to release
LCAOCrystal* finishedCrystal = nullptr;

//! the curve announcement of an analysis type
void announceCurveFiles(const std::string& type) {
  *tervaneCoutPtr << std::endl
                  << "writing " << type << COXPCARFilenameSuffix << " and " << ICOXPLISTFilenamePrefix << type
                  << ICOXPLISTFilenameSuffix << "..." << std::flush;
}

//! the end-of-run warnings of the bond selection: they speak of this run's bond lines, which
//! a run that loads the projection reads anew, so an archive does not carry them
std::vector<std::string> bondSelectionWarnings;

//! the two- and multi-centre bonds of the control file, and the warning about those the
//! k-point grid of the calculation (fractional k-points) folds onto shorter ones
void selectBonds(LCAOCrystal& crystal, const std::vector<Eigen::Vector3d>& kpointsFractional) {
  const std::size_t earlierWarnings = resultChangingWarnings().size();
  crystal.setupCOInteractions();
  crystal.setupMCCOInteractions();
  *tervaneCoutPtr << aliasedBondWarning(crystal.getCOInteractions(), crystal.getMCCOInteractions(),
                                        multiCentreCopiesOf(crystal.getCOInteractions()), crystal.getUnitCell()->getLatticeReal(),
                                        kpointsFractional)
                  << std::flush;
  const std::vector<std::string> warnings = resultChangingWarnings();
  bondSelectionWarnings.assign(warnings.begin() + static_cast<std::ptrdiff_t>(earlierWarnings), warnings.end());
}

//! reads the DFT calculation, builds the PAW system and projects it onto the local
//! basis; null after a PAW-only run, which has then done all its work
LCAOCrystal* projectCalculation() {
  PAWCrystal* pawCrystal = new PAWCrystal();
  activity = "reading the DFT calculation";
  // (settled below, before the local basis is set up)
  allowDeferredChecks();
  *tervaneCoutPtr << "detecting used PAW program..." << std::flush;
  pawCrystal->determineUsedPAWCode();

  *tervaneCoutPtr << "initializing PW system..." << std::flush;
  pawCrystal->setupUnitCell();
  pawCrystal->setupWaveFunctionStructure();
  pawCrystal->preparePWCoefficientsReading();
  pawCrystal->setupGvectors();
  pawCrystal->preloadCoefficients();
  pawCrystal->getFermiLevel();
  pawCrystal->checkKpointSymmetry();
  noteCalculationForArchive(*pawCrystal->getQcProgram());

  activity = "setting up the PAW augmentations";
  *tervaneCoutPtr << std::endl << "initializing Augmentations..." << std::flush;
  pawCrystal->readProjectors();
  pawCrystal->setupProjectors();
  pawCrystal->setValConfigs();

  // Checks of the calculation that waited on work done meanwhile (ABINIT's table of a
  // re-smearing) are passed before anything is built from what they check.
  activity = "reading the DFT calculation";
  settleDeferredChecks();

  if (checkForInsensitiveKeywordInFile(controlFilename, noLCAOAnalysisKeyword)) {
    activity = "working on the PAW system";
    *tervaneCoutPtr << std::endl << "working on PAW system only..." << std::flush;
    // Not deleted: the process ends right after this run and releases it.
    pawCrystal->visualization();
    commitStagedResultFiles();
    *tervaneCoutPtr << std::endl;
    printTimings();
    return nullptr;
  }

  activity = "setting up the local basis";
  *tervaneCoutPtr << std::endl << "initializing LCAO system..." << std::flush;
  LCAOCrystal* lcaoCrystal = new LCAOCrystal(pawCrystal);

  *tervaneCoutPtr << std::endl << "setting up local basis functions..." << std::endl;
  lcaoCrystal->readBungeSTOs();
  lcaoCrystal->setupBungeSTOs();
  lcaoCrystal->checkBandAndBasisfunctionCounts();
  lcaoCrystal->warnOfNoBandBeyondCut(
      pawCrystal->getNumberOfBands(),
      pawCrystal->getQcProgram()->moreConvergedBandsAdvice(lcaoCrystal->getNumberOfBasisFunctions()));
  lcaoCrystal->writeBasisfunctionsToFile();

  activity = "selecting the bonds";
  *tervaneCoutPtr << "setting up CO interactions..." << std::flush;
  selectBonds(*lcaoCrystal, fractionalCoordinatesOf(pawCrystal->getKpoints()));

  {
    // The projection keeps the PAW k-points alive through its k-point map until the
    // post-processing is done.
    activity = "projecting";
    *tervaneCoutPtr << std::endl << "projecting..." << std::flush;
    Projection projection(pawCrystal, lcaoCrystal);
    projection.projectFromPAWtoLCAO();

    delete pawCrystal;
    pawCrystal = nullptr;

    activity = "calculating the overlaps";
    *tervaneCoutPtr << "\ncalculating overlaps..." << std::flush;
    lcaoCrystal->calcOverlapMatrixReal();

    activity = "post-processing the projection";
    *tervaneCoutPtr << std::endl << "post-processing projection..." << std::flush;
    lcaoCrystal->postProcessProjection();
  }
  return lcaoCrystal;
}

//! the warning, in the run log and its end-of-run summary, that no bond was selected though
//! the control file asked for none to be left out: which files the run does not write, and
//! how to select bonds that cross the cell's faces, which the default search never takes
void warnOfNoBondSelected() {
  if (!runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printSummarizedWarningLine(
      "no bond is selected, so no bond analysis is written: no COOP, COHP or COBI curves, lists or "
      "distributions, no " + CHARGEFilename + ", " + GROSSPOPFilename + ", " + SitePotentialFilename + " or " +
      MadelungFilename + ". The default search takes pairs inside the cell only; bonds to atoms in neighbouring "
      "cells are selected by a line \"" + interactionPairGeneratorKeyword + " from <d1> to <d2>\" in " +
      controlFilename + " (docs/guide.md, \"Which bonds are analysed\").");
}

//! the analyses that need at least one selected two-centre bond: overlap populations,
//! then (when the Hamilton matrices can be built) Hamilton populations, Loewdin
//! populations, bond indices, charges and Madelung energies
void runBondAnalyses(LCAOCrystal* lcaoCrystal) {
  activity = "analysing the bonds";
  announceCurveFiles(pCOOPtype);
  lcaoCrystal->writeCOXPCAR(pCOOPtype);
  lcaoCrystal->writeBWDF(pCOOPtype);

  if (!lcaoCrystal->isPCOHPAnalysisPossbile(false)) return;

  *tervaneCoutPtr << std::endl << "calculating p" << pCOHPtype << "s..." << std::flush;
  lcaoCrystal->calcFockianMatrices();
  lcaoCrystal->calcDensityMatrices();
  lcaoCrystal->setupProjectedMatrix(pCOHPtype);
  lcaoCrystal->calcAndWriteSlaterKosterMatrix(slaterKosterTypeHamiltonian);
  lcaoCrystal->writeDensityOfEnergy();
  announceCurveFiles(pCOHPtype);
  lcaoCrystal->writeCOXPCAR(pCOHPtype);
  lcaoCrystal->writeBWDF(pCOHPtype);
  lcaoCrystal->calcKspaceCOHP();
  lcaoCrystal->freeFockianMatrices();
  lcaoCrystal->freePCOHP();

  lcaoCrystal->LoewdinPopulationAnalysis();
  if (checkForInsensitiveKeywordInFile(controlFilename, orthonormalizedDOSKeyword)) {
    *tervaneCoutPtr << std::endl << "calculating orthonormalized p" << pDOStype << "..." << std::flush;
    lcaoCrystal->setupProjectedMatrix(pDOStype);
    *tervaneCoutPtr << std::endl << "writing " << pDOSLSOFilename << "..." << std::flush;
    lcaoCrystal->writeProjectedDOSCAR(pDOSLSOFilename);
    lcaoCrystal->freePDOS();
  }
  if (lcaoCrystal->getNumberOfMCCOInteractions() == 0) {
    announceCurveFiles(COBItype);
    lcaoCrystal->writeCOXPCAR(COBItype);
  }
  lcaoCrystal->writeBWDF(COBItype);
  lcaoCrystal->writeNcCOBICAR();
  lcaoCrystal->writeAbsCOBI();

  *tervaneCoutPtr << std::endl << "writing " << CHARGEFilename;
  if (!checkForInsensitiveKeywordInFile(controlFilename, skipGrossPopKeyword)) {
    *tervaneCoutPtr << " and " << GROSSPOPFilename;
  }
  *tervaneCoutPtr << "..." << std::flush;
  lcaoCrystal->writeCHARGEfile(CHARGEFilename);
  lcaoCrystal->writeGrossPopulationFile(GROSSPOPFilename);

  lcaoCrystal->calcEwaldSum();
  lcaoCrystal->writeEwaldFiles(SitePotentialFilename, MadelungFilename);
}

int run() {
  Eigen::initParallel();
  // The threads come from the program's own parallel regions; the linear algebra runs
  // single-threaded, so that its sums do not depend on the number of threads.
  Eigen::setNbThreads(1);
  keepStandardStreamsOpen();
  // Before any other thread starts, which inherits the blocked stopping signals; the lock
  // before the run log, which belongs to the run that holds it.
  guardRunAgainstSignals();
  lockWorkingFolder();
  removeStaleTemporaryFiles();
  initializeOutputStreams();
  printVersionInformation();
  printLegalNotice();
  limitThreadsToProcessors();
  printStartupInformation();
  activity = "reading the control file";
  readControlFileToMemory();
  warnOfControlLinesWithoutKeyword();
  warnOfKeywordsGluedToText();
  warnOfRepeatedSingleValueKeywords();
  warnOfExtraWordsAfterValues();
  warnOfKeywordsWithoutTheirValues();
  checkControlFileValues();
  refuseArchiveTargetThatIsNoArchive();
  // Files that grow through the run replace the earlier run's only when it ends well.
  enableResultFileStaging();

  LCAOCrystal* lcaoCrystal = nullptr;
  activity = "loading the projection";
  if (loadLCAOSystemFromSerialization(lcaoCrystal)) {
    // The basis table is the loaded basis, as a projecting run's is its own. Of the matrix
    // files, this run writes two afresh: appended to an earlier run's, they would hold both.
    lcaoCrystal->writeBasisfunctionsToFile();
    if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
      retireResultFile(orthogonalizedBasisCoefficientMatrxFilename);
      retireResultFile(hamiltonMatrixFilename);
    }
    activity = "selecting the bonds";
    *tervaneCoutPtr << "\nsetting up CO interactions..." << std::flush;
    selectBonds(*lcaoCrystal, fractionalCoordinatesOf(lcaoCrystal->getKpoints()));
    lcaoCrystal->determineEnergyRange();
  } else {
    const std::size_t earlierWarnings = resultChangingWarnings().size();
    lcaoCrystal = projectCalculation();
    if (lcaoCrystal == nullptr) return 0;  // PAW-only run
    const std::vector<std::string> warnings = resultChangingWarnings();
    std::vector<std::string> projectionWarnings;
    for (auto warning = warnings.begin() + static_cast<std::ptrdiff_t>(earlierWarnings); warning != warnings.end();
         ++warning) {
      if (std::find(bondSelectionWarnings.begin(), bondSelectionWarnings.end(), *warning) == bondSelectionWarnings.end())
        projectionWarnings.push_back(*warning);
    }
    noteProjectionWarningsForArchive(projectionWarnings);
  }
  // The window and the smearing follow this run's control file, so the warnings are not the archive's.
  warnOfOccupiedBandsBelowWindow(*lcaoCrystal);
  warnOfIntegratedCountOffOccupations(*lcaoCrystal);

  activity = "saving the projection";
  saveLCAOSystemToSerialization(lcaoCrystal);
  activity = "writing the spillings";
  lcaoCrystal->writeTotalAndChargeSpilling();

  activity = "calculating the projected DOS";
  *tervaneCoutPtr << std::endl << "calculating p" << pDOStype << "..." << std::flush;
  lcaoCrystal->setupProjectedMatrix(pDOStype);
  *tervaneCoutPtr << std::endl << "writing " << pDOSFilename << "..." << std::flush;
  lcaoCrystal->writeProjectedDOSCAR(pDOSFilename);
  lcaoCrystal->freePDOS();

  activity = "analysing the Mulliken populations";
  lcaoCrystal->calcDensityMatrices();
  lcaoCrystal->MullikenPopulationAnalysis();

  if (checkForInsensitiveKeywordInFile(controlFilename, hybIndKeyword) ||
      checkForInsensitiveKeywordInFile(controlFilename, fatBandKeyword)) {
    activity = "calculating the fat bands";
    HybIndCrystal fatBandCrystal(*lcaoCrystal);
    fatBandCrystal.calcNormalizedCoefficients();
    fatBandCrystal.calcFatband();
  }

  if (lcaoCrystal->getNumberOfCOInteractions() > 0) {
    runBondAnalyses(lcaoCrystal);
  } else if (!checkForInsensitiveKeywordInFile(controlFilename, noInteractionKeyword)) {
    warnOfNoBondSelected();
  }

  // Not deleted: the process ends right after this run, and handing its tens of MiB back
  // block by block took longer than some of the analyses. Kept reachable, so that a leak
  // checker does not count it as lost.
  finishedCrystal = lcaoCrystal;
  activity = "finishing the result files";
  commitStagedResultFiles();
  *tervaneCoutPtr << std::endl;
  printTimings();
  return 0;
}

//! ends a run that failed: its reason as one "ERROR: " line in the run log
//! (unless the failing step wrote its own), on standard error, and a non-zero
//! exit status
int endFailedRun(std::exception_ptr failure) {
  // A failure of checks that waited comes first, and alone: a run that had not let them wait
  // would have ended with it.
  try {
    settleDeferredChecks();
  } catch (...) {
    activity = "reading the DFT calculation";
    failure = std::current_exception();
  }
  discardStagedResultFiles();
  const std::string line = runFailureLine(failure, activity);
  if (!line.empty()) printErrorLine(line);
  flushRunLog();
  // Without a run log (another run holds the folder, or tervaneout cannot be made) the
  // "ERROR: " lines went to standard error already.
  if (!tervaneCoutPtr) return 1;
  std::string reason = line;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    reason = error.what();
  } catch (...) {
  }
  std::cerr << "tervane: " << (reason.empty() ? line : reason) << std::endl;
  return 1;
}

}  // namespace

#ifdef __GLIBC__
namespace {

// glibc hands the program's constructors the arguments of main. Restarting from the first
// constructor, not from main, spares the first start the construction of all the
// program's static objects, which the restarted program builds anyway.
__attribute__((constructor(101))) void restartBeforeStaticObjects(int argc, char** argv, char**) {
  // Arguments only ask for the usage or the version: no run follows.
  if (argc <= 1) restartWithRuntimeSettings(argv);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  // Answered before anything is set up, so that no file is written.
  const int commandLineStatus = answerCommandLine(argc, argv, std::cout, std::cerr);
  if (commandLineStatus >= 0) return commandLineStatus;
#ifdef __GLIBC__
  // The k-point loop makes and frees scratch matrices of a few MiB for every k-point
  // and thread, and a large cell's k-point matrices of tens of MiB. By default glibc maps
  // every block above 128 KiB anew from the kernel and gives it back on release, so each
  // k-point paid for its page faults again (a tenth of a run on virtual machines); from
  // the heap the pages are reused. Only blocks above 32 MiB, the most glibc allows, are
  // mapped on their own. Nor does the heap hand its free top back to the kernel: the next
  // step would take it again, a fault a page, and the run's peak holds it anyway.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  // A heap, the threads' own too, grows by at least 32 MiB at a time: a huge page can
  // back only a whole aligned 2 MiB inside the usable part of a heap, which growth by
  // the default 128 KiB seldom leaves. Pages are taken only when they are touched.
  mallopt(M_TOP_PAD, 32 * 1024 * 1024);
#endif
  // An error that escapes every step still ends the run in a controlled way:
  // its reason reaches "tervaneout" and standard error, and the exit status
  // tells the caller that the run failed.
  try {
    return run();
  } catch (...) {
    try {
      return endFailedRun(std::current_exception());
    } catch (...) {
      // Composing the report can fail too when memory is gone.
      std::fputs("ERROR: the run failed and its reason could not be reported\n", stderr);
      return 1;
    }
  }
}
