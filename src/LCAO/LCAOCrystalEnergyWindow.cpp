// The one energy window all energy-resolved outputs of a run share. Unless the
// user forces the exact window, the grid is nudged so that the Fermi level is a
// grid point: the integrated lists are read off there.

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "IO/QCProgramInterface.h"
#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! the control file's value of keyword, or fallback() when the keyword is absent or has no value
template <typename T, typename Fallback>
T controlValueOr(const std::string& keyword, Fallback fallback) {
  try {
    return readCaseInsensitiveKeywordFromFile<T>(controlFilename, keyword);
  } catch (const std::exception&) {
    return fallback();
  }
}

}  // namespace

int LCAOCrystal::_dynamicEnergySteps(double lower, double upper) const {
  int steps = static_cast<int>(std::trunc(defaultEnergyStepsPerElectronVolt * (upper - lower)));
  for (const BungeSTOPtr& function : _basisFunctions)
    if (function->getL() > 2) {
      steps = static_cast<int>(std::trunc(fFunctionEnergyStepsFactor * steps));
      break;
    }
  return steps;
}

void LCAOCrystal::determineEnergyRange(QCProgramInterface* reader) {
  const double lower = controlValueOr<double>(energyRangeStartKeyword, [reader] {
    try {
      return reader->getEnergyMinimumForAnalysis();
    } catch (const std::exception&) {
      *tervaneCoutPtr << "\nWARNING: Cannot determine lower end of energy range for bonding analysis. "
                         "Defaulting to -20 eV."
                      << std::endl;
      return -20.0;
    }
  });
  const double upper = controlValueOr<double>(energyRangeEndKeyword, [reader] {
    try {
      return reader->getEnergyMaximumForAnalysis();
    } catch (const std::exception&) {
      *tervaneCoutPtr << "\nWARNING: Cannot determine upper end of energy range for bonding analysis. "
                         "Defaulting to  20 eV."
                      << std::endl;
      return 20.0;
    }
  });
  _setEnergyRange(lower, upper);
}

// The stored window itself is already aligned; aligning it again would shift the grid
// by a step. The saving run's ends before the alignment give its grid back.
void LCAOCrystal::determineEnergyRange() {
  const double storedLower = _requestedEnergyRangeLower;
  const double storedUpper = _requestedEnergyRangeUpper;
  const double lower = controlValueOr<double>(energyRangeStartKeyword, [storedLower] { return storedLower; });
  const double upper = controlValueOr<double>(energyRangeEndKeyword, [storedUpper] { return storedUpper; });
  _setEnergyRange(lower, upper);
}

void LCAOCrystal::_setEnergyRange(const double requestedLower, const double requestedUpper) {
  double lower = requestedLower;
  double upper = requestedUpper;
  if (upper < lower) std::swap(lower, upper);
  if (lower == upper)
    throw std::invalid_argument(
        "Energy range for bonding analysis is invalid, check COHPStartEnergy and COHPEndEnergy,");
  int points = controlValueOr<int>(energyRangePointsKeyword, [&] { return _dynamicEnergySteps(lower, upper); });
  // The alignment below divides by points - 1, and every energy curve by its step.
  if (points < minimumEnergyRangePoints) {
    printErrorLine("The energy grid for bonding analysis needs at least " + std::to_string(minimumEnergyRangePoints) +
                   " points; " + energyRangePointsKeyword + ", " + energyRangeStartKeyword + " and " +
                   energyRangeEndKeyword + " in " + controlFilename + " give " + std::to_string(points) + ".");
    throw std::invalid_argument("energy grid for bonding analysis has fewer than 2 points");
  }

  if (checkForInsensitiveKeywordInFile(controlFilename, forceExactEnergyWindowKeyword)) {
    *tervaneCoutPtr << "You insist on using your exact energy ranges as given in the " << controlFilename
                    << " file.\n"
                    << "Please note that ICOHPLIST and ICOOPLIST can be off, "
                       "if 0.0 is not included in the energy scale!"
                    << std::endl;
  } else {
    const double step = (std::abs(lower) + std::abs(upper)) / static_cast<double>(points - 1);
    const double remainder = std::fmod(std::abs(lower), step);
    points += 1;
    upper += remainder;
    lower += remainder - step;
  }

  _requestedEnergyRangeLower = requestedLower;
  _requestedEnergyRangeUpper = requestedUpper;
  _energyRangeMin = lower + _fermiLevel;
  _energyRangeMax = upper + _fermiLevel;
  _energyRangePoints = points;
}
