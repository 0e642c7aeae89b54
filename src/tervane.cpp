// The driver of a run: one fixed sequence of steps, no arguments, no input.

#include <Eigen/Core>
#include <exception>
#include <iostream>
#include <string>

#include "IO/projectionSerialization.h"
#include "IO/readers.h"
#include "LCAO/HybInd/HybIndCrystal.h"
#include "LCAO/HybInd/hybIndConstants.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/TervaneInformation.h"
#include "utils/tervaneCout.h"

namespace {

//! the curve announcement of an analysis type
void announceCurveFiles(const std::string& type) {
  *tervaneCoutPtr << std::endl
                  << "writing " << type << COXPCARFilenameSuffix << " and " << ICOXPLISTFilenamePrefix << type
                  << ICOXPLISTFilenameSuffix << "..." << std::flush;
}

//! reads the DFT calculation, builds the PAW system and projects it onto the local
//! basis; null after a PAW-only run, which has then done all its work
LCAOCrystal* projectCalculation() {
  PAWCrystal* pawCrystal = new PAWCrystal();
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

  *tervaneCoutPtr << std::endl << "initializing Augmentations..." << std::flush;
  pawCrystal->readProjectors();
  pawCrystal->setupProjectors();
  pawCrystal->setValConfigs();

  if (checkForInsensitiveKeywordInFile(controlFilename, noLCAOAnalysisKeyword)) {
    *tervaneCoutPtr << std::endl << "working on PAW system only..." << std::flush;
    // Not deleted: the process ends right after this run and releases it.
    pawCrystal->visualization();
    *tervaneCoutPtr << std::endl;
    printTimings();
    return nullptr;
  }

  *tervaneCoutPtr << std::endl << "initializing LCAO system..." << std::flush;
  LCAOCrystal* lcaoCrystal = new LCAOCrystal(pawCrystal);

  *tervaneCoutPtr << std::endl << "setting up local basis functions..." << std::endl;
  lcaoCrystal->readBungeSTOs();
  lcaoCrystal->setupBungeSTOs();
  lcaoCrystal->checkBandAndBasisfunctionCounts();
  lcaoCrystal->writeBasisfunctionsToFile();

  *tervaneCoutPtr << "setting up CO interactions..." << std::flush;
  lcaoCrystal->setupCOInteractions();
  lcaoCrystal->setupMCCOInteractions();

  {
    // The projection keeps the PAW k-points alive through its k-point map until the
    // post-processing is done.
    *tervaneCoutPtr << std::endl << "projecting..." << std::flush;
    Projection projection(pawCrystal, lcaoCrystal);
    projection.projectFromPAWtoLCAO();

    delete pawCrystal;
    pawCrystal = nullptr;

    *tervaneCoutPtr << "\ncalculating overlaps..." << std::flush;
    lcaoCrystal->calcOverlapMatrixReal();

    *tervaneCoutPtr << std::endl << "post-processing projection..." << std::flush;
    lcaoCrystal->postProcessProjection();
  }
  return lcaoCrystal;
}

//! the analyses that need at least one selected two-centre bond: overlap populations,
//! then (when the Hamilton matrices can be built) Hamilton populations, Loewdin
//! populations, bond indices, charges and Madelung energies
void runBondAnalyses(LCAOCrystal* lcaoCrystal) {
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
  initializeOutputStreams();
  printVersionInformation();
  printLegalNotice();
  printStartupInformation();
  readControlFileToMemory();

  LCAOCrystal* lcaoCrystal = nullptr;
  if (loadLCAOSystemFromSerialization(lcaoCrystal)) {
    *tervaneCoutPtr << "\nsetting up CO interactions..." << std::flush;
    lcaoCrystal->setupCOInteractions();
    lcaoCrystal->setupMCCOInteractions();
    lcaoCrystal->determineEnergyRange();
  } else {
    lcaoCrystal = projectCalculation();
    if (lcaoCrystal == nullptr) return 0;  // PAW-only run
  }

  saveLCAOSystemToSerialization(lcaoCrystal);
  lcaoCrystal->writeTotalAndChargeSpilling();

  *tervaneCoutPtr << std::endl << "calculating p" << pDOStype << "..." << std::flush;
  lcaoCrystal->setupProjectedMatrix(pDOStype);
  *tervaneCoutPtr << std::endl << "writing " << pDOSFilename << "..." << std::flush;
  lcaoCrystal->writeProjectedDOSCAR(pDOSFilename);
  lcaoCrystal->freePDOS();

  lcaoCrystal->calcDensityMatrices();
  lcaoCrystal->MullikenPopulationAnalysis();

  if (checkForInsensitiveKeywordInFile(controlFilename, hybIndKeyword) ||
      checkForInsensitiveKeywordInFile(controlFilename, fatBandKeyword)) {
    HybIndCrystal fatBandCrystal(*lcaoCrystal);
    fatBandCrystal.calcNormalizedCoefficients();
    fatBandCrystal.calcFatband();
  }

  if (lcaoCrystal->getNumberOfCOInteractions() > 0) runBondAnalyses(lcaoCrystal);

  delete lcaoCrystal;
  *tervaneCoutPtr << std::endl;
  printTimings();
  return 0;
}

}  // namespace

int main() {
  // An error that escapes every step still ends the run in a controlled way:
  // what the log holds reaches "tervaneout", the reason goes to standard error
  // and the exit status tells the caller that the run failed.
  try {
    return run();
  } catch (const std::exception& error) {
    flushRunLog();
    std::cerr << "tervane: " << error.what() << std::endl;
  } catch (...) {
    flushRunLog();
    std::cerr << "tervane: unknown error" << std::endl;
  }
  return 1;
}
