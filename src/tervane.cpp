// The driver of a run: one fixed sequence of steps, no arguments, no input.

#include <Eigen/Core>
#include <exception>
#include <iostream>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "PAW/PAWCrystal.h"
#include "Projection/Projection.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/TervaneInformation.h"
#include "utils/tervaneCout.h"

namespace {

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
    return 0;
  }

  *tervaneCoutPtr << std::endl << "initializing LCAO system..." << std::flush;
  LCAOCrystal* lcaoCrystal = new LCAOCrystal(pawCrystal);

  *tervaneCoutPtr << std::endl << "setting up local basis functions..." << std::endl;
  lcaoCrystal->readBungeSTOs();
  lcaoCrystal->setupBungeSTOs();
  lcaoCrystal->checkBandAndBasisfunctionCounts();
  lcaoCrystal->writeBasisfunctionsToFile();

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

  lcaoCrystal->writeTotalAndChargeSpilling();

  *tervaneCoutPtr << std::endl << "calculating p" << pDOStype << "..." << std::flush;
  lcaoCrystal->setupProjectedMatrix(pDOStype);
  *tervaneCoutPtr << std::endl << "writing " << pDOSFilename << "..." << std::flush;
  lcaoCrystal->writeProjectedDOSCAR(pDOSFilename);
  lcaoCrystal->freePDOS();

  lcaoCrystal->calcDensityMatrices();
  lcaoCrystal->MullikenPopulationAnalysis();

  // No bond can be selected yet: with an empty bond list the run ends here.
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
