/*
 * Turns band energies and occupations into bounds on the Fermi level, then checks a level read
 * elsewhere against them. addBands passes each spin channel of every band to add. add sorts a
 * state as full, empty or filled in part, and sums both the electrons held and those at or below
 * the level. The bounds are the highest full and lowest empty energies, widened by the spread of
 * partial states plus a tolerance; problem and require report a level outside them.
 */
#include "IO/FermiLevelEvidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "PW/PWKpoint.h"
#include "utils/errors.h"

// The classic locale keeps a dot as the decimal point, and precision 8 in the default format
// counts significant digits, so 5.123456789 prints as 5.1234568.
std::string eightDigitFigure(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(8);
  text << value;
  return text.str();
}

// Adds one digit at a time from 8 up to max_digits10 and stops at the first width where the texts
// differ: 1.0000000001 and 1.0000000002 first differ at 11 digits.
std::pair<std::string, std::string> figuresThatDiffer(double first, double second) {
  const int significantDouble = std::numeric_limits<double>::max_digits10;
  std::pair<std::string, std::string> figures;
  for (int digits = 8; digits <= significantDouble; ++digits) {
    std::ostringstream a, b;
    a.imbue(std::locale::classic());
    b.imbue(std::locale::classic());
    a.precision(digits);
    b.precision(digits);
    a << first;
    b << second;
    figures = {a.str(), b.str()};
    if (figures.first != figures.second) break;
  }
  return figures;
}

bool FullAndEmptyStates::isFull(double occupation) const { return std::abs(occupation - 1.0) <= _within; }

bool FullAndEmptyStates::isEmpty(double occupation) const { return std::abs(occupation) <= _within; }

void FullAndEmptyStates::add(double energy, double occupation) {
  const bool full = isFull(occupation);
  const bool empty = isEmpty(occupation);
  if (full) _highestFull = std::max(_highestFull, energy);
  if (empty) _lowestEmpty = std::min(_lowestEmpty, energy);
  if (!full && !empty) _filledInPart = true;
}

FermiLevelEvidence::FermiLevelEvidence(double fermiLevel, double electronsPerState)
    : _fermiLevel(fermiLevel), _electronsPerState(electronsPerState) {}

// Weight 0.25, two electrons per state and occupation 0.5 add 0.25 electrons occupied and, for a
// state at or below the level, 0.5 below. A NaN weight is passed over like zero.
void FermiLevelEvidence::add(double energy, double occupation, double weight) {
  if (!(weight > 0.0)) return;
  _electronsOccupied += weight * _electronsPerState * occupation;
  if (energy <= _fermiLevel + energyRoundOff) _electronsBelow += weight * _electronsPerState;
  // Unlike FullAndEmptyStates, the cut is one-sided: occupations above 1 count as full and
  // negative ones as empty.
  if (occupation >= 1.0 - settledOccupation) {
    _highestFull = std::max(_highestFull, energy);
  } else if (occupation <= settledOccupation) {
    _lowestEmpty = std::min(_lowestEmpty, energy);
  } else {
    _lowestPartial = std::min(_lowestPartial, energy);
    _highestPartial = std::max(_highestPartial, energy);
  }
}

void FermiLevelEvidence::addBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints) {
  for (const auto& kpoint : kpoints) {
    const double weight = kpoint->getWeight();
    for (const PWBand& band : kpoint->getBands()) {
      const std::size_t spins = std::min(band.getNumberOfEigenvalues(), band.getNumberOfOccupationNumbers());
      for (std::size_t spin = 0; spin < spins; ++spin) {
        add(band.getEigenvalue(static_cast<int>(spin)), band.getOccupationNumber(static_cast<int>(spin)), weight);
      }
    }
  }
}

// With no partial state the ends stay at +inf and -inf, which gives a range of 0. Partial states
// at 5.1 and 5.4 eV give a margin of 0.3 + 0.05 = 0.35 eV.
double FermiLevelEvidence::_margin() const {
  const double partialRange = _lowestPartial <= _highestPartial ? _highestPartial - _lowestPartial : 0.0;
  return partialRange + fermiLevelTolerance;
}

double FermiLevelEvidence::lowestFermiLevel() const { return _highestFull - _margin(); }

double FermiLevelEvidence::highestFermiLevel() const { return _lowestEmpty + _margin(); }

bool FermiLevelEvidence::fermiLevelFits() const {
  // Written so that a level that is no number fails as well.
  return _fermiLevel >= lowestFermiLevel() && _fermiLevel <= highestFermiLevel();
}

std::string FermiLevelEvidence::problem(const std::string& fermiWhat, const std::string& bandSource) const {
  if (fermiLevelFits()) return std::string();
  // A full state at 6.2 eV and an empty one at 6.0 eV with margin 0.05 give a lower end of 6.15
  // above an upper end of 6.05.
  if (lowestFermiLevel() > highestFermiLevel()) {
    // No interval is left to name: its ends would be reversed.
    return fermiWhat + " is " + eightDigitFigure(_fermiLevel) + " eV, but the occupations of " + bandSource +
           " hold a full state at " + eightDigitFigure(_highestFull) + " eV above an empty one at " +
           eightDigitFigure(_lowestEmpty) +
           " eV, which occupations filled from the bottom up to one Fermi level never do; the files belong to "
           "different calculations or one of them is damaged";
  }
  std::string bounds;
  // An infinite lower end (no full state) drops out of the wording; so does an infinite upper end
  // (no empty state) when the lower one is finite.
  if (std::isinf(lowestFermiLevel())) {
    bounds = "at or below " + eightDigitFigure(highestFermiLevel()) + " eV";
  } else if (std::isinf(highestFermiLevel())) {
    bounds = "at or above " + eightDigitFigure(lowestFermiLevel()) + " eV";
  } else {
    bounds = "between " + eightDigitFigure(lowestFermiLevel()) + " and " + eightDigitFigure(highestFermiLevel()) + " eV";
  }
  return fermiWhat + " is " + eightDigitFigure(_fermiLevel) + " eV, which leaves " + eightDigitFigure(_electronsBelow) +
         " electrons per cell in the bands below it, but the occupations of " + bandSource + " hold " +
         eightDigitFigure(_electronsOccupied) + " and put the Fermi level " + bounds +
         "; a Fermi level and the occupations of one calculation agree, so the files belong to different "
         "calculations or one of them is damaged";
}

void FermiLevelEvidence::require(const std::string& fermiWhat, const std::string& bandSource) const {
  const std::string message = problem(fermiWhat, bandSource);
  if (!message.empty()) throwWithErrorLine(message);
}
