// The driver of a run: one fixed sequence of steps, no arguments, no input.

#include <Eigen/Core>
#include <exception>
#include <iostream>

#include "IO/readers.h"
#include "PAW/PAWCrystal.h"
#include "utils/TervaneInformation.h"
#include "utils/tervaneCout.h"

namespace {

int run() {
  Eigen::initParallel();
  initializeOutputStreams();
  printVersionInformation();
  printLegalNotice();
  printStartupInformation();
  readControlFileToMemory();

  PAWCrystal* pawCrystal = new PAWCrystal();
  *tervaneCoutPtr << "detecting used PAW program..." << std::flush;
  pawCrystal->determineUsedPAWCode();
  delete pawCrystal;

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
