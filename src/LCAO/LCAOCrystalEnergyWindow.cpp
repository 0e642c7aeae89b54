// The one energy window all energy-resolved outputs of a run share. Unless the
// user forces the exact window, the grid is nudged so that the Fermi level is a
// grid point: the integrated lists are read off there, and a run says when what
// they count there is not what the occupations hold.

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <iomanip>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/QCProgramInterface.h"
#include "IO/readers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/controlValueChecks.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/memoryBudget.h"
#include "utils/resultWarnings.h"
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

//! the keywords of the window, as the messages name them
std::string windowKeywordsText() {
  return energyRangeStartKeyword + " and " + energyRangeEndKeyword + " in " + controlFilename;
}

}  // namespace

void refuseUnusableEnergyWindow(double lower, double upper) {
  if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(upper - lower))
    throwWithErrorLine("The energy window for bonding analysis from " + controlNumberText(lower) + " to " +
                       controlNumberText(upper) + " eV is not a finite range; check " + windowKeywordsText() + ".");
  if (lower == upper)
    throw std::invalid_argument(
        "Energy range for bonding analysis is invalid, check COHPStartEnergy and COHPEndEnergy,");
}

void refuseUnusableEnergyGridPoints(double requested) {
  // The alignment divides by points - 1, and every energy curve by its step.
  if (requested < LCAOCrystal::minimumEnergyRangePoints) {
    printErrorLine("The energy grid for bonding analysis needs at least " +
                   std::to_string(LCAOCrystal::minimumEnergyRangePoints) + " points; " + energyRangePointsKeyword + ", " + energyRangeStartKeyword + " and " +
                   energyRangeEndKeyword + " in " + controlFilename + " give " + controlNumberText(requested) + ".");
    throw std::invalid_argument("energy grid for bonding analysis has fewer than 2 points");
  }
  // One more point is added to the grid; it is indexed by int. Far below that, a grid of
  // more points than any analysis needs would write files of gigabytes for hours.
  for (const double largest : {static_cast<double>(std::numeric_limits<int>::max() - 1), largestEnergyGridPoints})
    if (requested > largest)
      throwWithErrorLine("The energy grid for bonding analysis would have " + controlNumberText(requested) +
                         " points, more than the " + controlNumberText(largest) + " that can be used; check " +
                         energyRangePointsKeyword + " and " + windowKeywordsText() + ".");
}

double dynamicEnergySteps(double lower, double upper, bool fFunctions) {
  const double steps = std::trunc(LCAOCrystal::defaultEnergyStepsPerElectronVolt * (upper - lower));
  return fFunctions ? std::trunc(LCAOCrystal::fFunctionEnergyStepsFactor * steps) : steps;
}

double LCAOCrystal::_dynamicEnergySteps(double lower, double upper) const {
  const bool fFunctions = std::any_of(_basisFunctions.begin(), _basisFunctions.end(),
                                      [](const BungeSTOPtr& function) { return function->getL() > 2; });
  return dynamicEnergySteps(lower, upper, fFunctions);
}

void warnOfTurnedEnergyWindow(double lower, double upper) {
  printSummarizedWarningLine("the energy window from " + controlNumberText(lower) + " to " + controlNumberText(upper) +
                             " eV (" + windowKeywordsText() + ") starts above its end; it is taken from " +
                             controlNumberText(upper) + " to " + controlNumberText(lower) + " eV.");
}

void warnFermiLevelOffGrid(const std::string& listFilename) {
  // Without "forceenergyrange" the grid holds the Fermi level whenever the window does.
  const std::string remedy =
      checkForInsensitiveKeywordInFile(controlFilename, forceExactEnergyWindowKeyword)
          ? "Try not to use the " + forceExactEnergyWindowKeyword + " keyword."
          : "Choose " + windowKeywordsText() + " so that the window holds the Fermi level (0 eV).";
  *tervaneCoutPtr << "\nWARNING: The exact Fermi level is not part of your energy scale. Writing of\n"
                  << "WARNING: " << listFilename << " is prevented. " << remedy << std::endl;
  noteResultChangingWarning(listFilename + " is not written: the energy grid does not hold the Fermi level");
}

namespace {

//! an end of the calculation's window, none when the reader has none
std::optional<double> calculationWindowEnd(const std::function<double()>& end) {
  try {
    return end();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void LCAOCrystal::determineEnergyRange(QCProgramInterface* reader) {
  std::optional<double> calculationLower =
      calculationWindowEnd([reader] { return reader->getEnergyMinimumForAnalysis(); });
  std::optional<double> calculationUpper =
      calculationWindowEnd([reader] { return reader->getEnergyMaximumForAnalysis(); });
  // VASP writes a window the user left unset as EMIN 10 and EMAX -10: a window whose
  // lower end is not below its upper end is none, and each end the control file does
  // not give takes its default.
  if (calculationLower && calculationUpper && !(*calculationLower < *calculationUpper)) {
    calculationLower.reset();
    calculationUpper.reset();
  }
  const double lower = controlValueOr<double>(energyRangeStartKeyword, [&calculationLower] {
    if (calculationLower) return *calculationLower;
    *tervaneCoutPtr << "\nWARNING: Cannot determine lower end of energy range for bonding analysis. "
                       "Defaulting to -20 eV."
                    << std::endl;
    return -20.0;
  });
  const double upper = controlValueOr<double>(energyRangeEndKeyword, [&calculationUpper] {
    if (calculationUpper) return *calculationUpper;
    *tervaneCoutPtr << "\nWARNING: Cannot determine upper end of energy range for bonding analysis. "
                       "Defaulting to  20 eV."
                    << std::endl;
    return 20.0;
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
  const std::string windowKeywords = windowKeywordsText();
  refuseUnusableEnergyWindow(lower, upper);
  if (upper < lower) {
    warnOfTurnedEnergyWindow(lower, upper);
    std::swap(lower, upper);
  }
  // Counted in 64 bits or floating point: a value past the int range must be refused, not wrapped.
  const double requested = controlValueOr<long>(energyRangePointsKeyword, [&] {
    const double steps = _dynamicEnergySteps(lower, upper);
    return steps < static_cast<double>(std::numeric_limits<long>::max()) ? static_cast<long>(steps)
                                                                        : std::numeric_limits<long>::max();
  });
  refuseUnusableEnergyGridPoints(requested);
  // The DOS file holds, per spin, the integral and the value of every basis function
  // and of the total at every grid point, while the sums of one more spin and the
  // block being written are held beside them; a bonding-curve file holds the curve
  // and its integral of every bond and of the average per spin, as curves and as a table.
  const double functions = static_cast<double>(_basisFunctions.size()) + 1.0;
  const double spins = std::max<double>(1.0, static_cast<double>(_numberOfSpins));
  const double bonds = static_cast<double>(_interactions.size() + _mcInteractions.size()) + 1.0;
  const double valuesPerPoint = 2.0 * functions * (spins + 2.0) + 2.0 * 2.0 * bonds * spins;
  refuseIfBeyondMemory(requested * sizeof(double) * valuesPerPoint,
                       "The energy grid for bonding analysis of " + controlNumberText(requested) + " points",
                       "Choose fewer points with " + energyRangePointsKeyword + " or a narrower window with " +
                           windowKeywords + ".");
  int points = static_cast<int>(requested);

  if (checkForInsensitiveKeywordInFile(controlFilename, forceExactEnergyWindowKeyword)) {
    // The bond search before leaves its count on an open line.
    if (!runLogAtLineStart()) *tervaneCoutPtr << '\n';
    *tervaneCoutPtr << "You insist on using your exact energy ranges as given in the " << controlFilename
                    << " file.\n"
                    << "Please note that the integrated lists (ICOHPLIST, ICOOPLIST, ICOBILIST) are "
                       "written only if 0.0 is a point of the energy scale!"
                    << std::endl;
  } else {
    const double step = (std::abs(lower) + std::abs(upper)) / static_cast<double>(points - 1);
    const double remainder = std::fmod(std::abs(lower), step);
    points += 1;
    upper += remainder;
    lower += remainder - step;
  }

  if (!std::isfinite(lower + _fermiLevel) || !std::isfinite(upper + _fermiLevel))
    throwWithErrorLine("The energy window for bonding analysis cannot be placed on a grid of " +
                       std::to_string(points) + " points; check " + windowKeywords + ".");
  _requestedEnergyRangeLower = requestedLower;
  _requestedEnergyRangeUpper = requestedUpper;
  _energyRangeMin = lower + _fermiLevel;
  _energyRangeMax = upper + _fermiLevel;
  _energyRangePoints = points;
}

void warnOfOccupiedBandsBelowWindow(LCAOCrystal& crystal) {
  const double fermiLevel = crystal.getFermiLevel();
  const double windowStart = crystal.getEnergyRangeMin();
  const size_t spins = crystal.getNumberOfSpins();
  double electrons = 0.0;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  const double spinFactor = 3.0 - static_cast<double>(spins);
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    if (!(kpoint->getWeight() > 0.0)) continue;
    for (size_t s = 0; s < spins; ++s) {
      const Eigen::VectorXd& energies = kpoint->getEigenvalues(static_cast<int>(s));
      const Eigen::VectorXd& occupations = kpoint->getOccupationNumbers(static_cast<int>(s));
      const Eigen::Index kept = std::min({kpoint->keptBands(s), energies.size(), occupations.size()});
      for (Eigen::Index b = 0; b < kept; ++b) {
        if (!(energies(b) < windowStart) || !(std::abs(occupations(b)) > LCAOKpoint::occupiedBandThreshold))
          continue;
        electrons += spinFactor * kpoint->getWeight() * std::abs(occupations(b));
        lowest = std::min(lowest, energies(b));
        highest = std::max(highest, energies(b));
      }
    }
  }
  if (!(electrons > LCAOKpoint::occupiedBandThreshold)) return;
  // Energies as the control file gives them, relative to the Fermi level; the suggested
  // start leaves the smearing of the lowest band room.
  std::ostringstream bands, start, below, wider;
  bands.imbue(std::locale::classic());
  bands << std::fixed << std::setprecision(2);
  if (highest - lowest < 0.005) {
    bands << "at " << lowest - fermiLevel;
  } else {
    bands << "from " << lowest - fermiLevel << " to " << highest - fermiLevel;
  }
  start << std::fixed << std::setprecision(2) << windowStart - fermiLevel;
  below << std::fixed << std::setprecision(4) << electrons;
  wider << std::floor(lowest - fermiLevel) - 1.0;
  // A state below the window adds its whole weight to every point of an integral, and
  // nothing to the curve itself: the lists, read off at the Fermi level, hold it.
  printSummarizedWarningLine("Occupied bands " + bands.str() + " eV lie below the energy window, which starts at " +
                             start.str() + " eV (relative to the Fermi level): no curve shows their " + below.str() +
                             " electrons per cell, but every integrated value counts them, the integrated columns "
                             "of the curve files included; " + energyRangeStartKeyword + " " + wider.str() + " in " +
                             controlFilename + " shows them in the curves.");
}

std::vector<CountAtFermiLevel> countsAtFermiLevel(LCAOCrystal& crystal, double inverseWidth) {
  const double fermiLevel = crystal.getFermiLevel();
  const size_t spins = crystal.getNumberOfSpins();
  const double spinFactor = 3.0 - static_cast<double>(spins);
  std::vector<CountAtFermiLevel> counts(spins, CountAtFermiLevel{0.0, 0.0});
  const std::vector<double>& beyondCut = crystal.getElectronsBeyondCutPerSpin();
  for (size_t s = 0; s < spins && s < beyondCut.size(); ++s) counts[s].leftOut += beyondCut[s];
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    if (!(kpoint->getWeight() > 0.0)) continue;
    const double weight = spinFactor * kpoint->getWeight();
    for (size_t s = 0; s < spins; ++s) {
      const Eigen::VectorXd& energies = kpoint->getEigenvalues(static_cast<int>(s));
      const Eigen::VectorXd& occupations = kpoint->getOccupationNumbers(static_cast<int>(s));
      const Eigen::Index kept = std::min({kpoint->keptBands(s), energies.size(), occupations.size()});
      for (Eigen::Index b = 0; b < kept; ++b) {
        counts[s].integrated += weight * gaussianSmearingShareBelow(energies(b), fermiLevel, inverseWidth);
        counts[s].occupied += weight * occupations(b);
      }
      for (Eigen::Index b = kept; b < occupations.size(); ++b) counts[s].leftOut += weight * occupations(b);
    }
  }
  return counts;
}

void warnOfIntegratedCountOffOccupations(LCAOCrystal& crystal) {
  if (!crystal.integratesByGaussianSmearing()) return;
  double width = 1.0 / LCAOCrystal::defaultInverseGaussianSmearingWidth;
  gaussianSmearingWidthOfControlFile(width);
  const std::vector<CountAtFermiLevel> counts = countsAtFermiLevel(crystal, 1.0 / width);
  std::ostringstream missed;
  missed.imbue(std::locale::classic());
  missed << std::fixed << std::setprecision(4);
  for (size_t s = 0; s < counts.size(); ++s) {
    if (!(std::abs(counts[s].integrated - counts[s].occupied) > integratedCountAtFermiLevelTolerance)) continue;
    if (missed.tellp() > 0) missed << ", and ";
    missed << counts[s].integrated << " per cell";
    if (counts.size() > 1) missed << " in spin channel " << s + 1;
    missed << " against the " << counts[s].occupied << " electrons that " << (counts.size() > 1 ? "its" : "the")
           << " occupations give the kept bands";
    // the occupations of the calculation hold more bands than the kept ones where the cut
    // left some out: both counts are named, so that neither is taken for the other
    if (std::abs(counts[s].leftOut) > LCAOKpoint::occupiedBandThreshold)
      missed << " (with the " << counts[s].leftOut << " of the bands left out at the band cut, the occupations hold "
             << counts[s].occupied + counts[s].leftOut << ")";
  }
  if (missed.tellp() == 0) return;
  // The lists are read off the curves, not summed over the occupations: that read-off is
  // what they are, and compared numbers rely on it, so the run tells it rather than mends it.
  printSummarizedWarningLine(
      "the integrated values are read off the curves at the Fermi level, where the integrated DOS (Gaussian "
      "smearing of " + controlNumberText(width) + " eV, " + gaussianSmearingWidthKeyword + ") is " + missed.str() +
      ": the curves count a state at the level half and each state within about two widths of it in part, "
      "whatever its occupation, so the integrated DOS and the ICOHP, ICOOP and ICOBI of the lists count these "
      "states otherwise than the occupations do (docs/guide.md, \"Integrated values at the Fermi level\").");
}
