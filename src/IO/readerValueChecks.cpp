#include "IO/readerValueChecks.h"

#include <cmath>
#include <sstream>

#include "IO/BinaryRecord.h"
#include "utils/errors.h"

namespace readerValueChecks {

std::string numberText(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

void requireFinite(double value, const std::string& what) {
  if (!std::isfinite(value)) throwWithErrorLine(what + " is " + numberText(value) + ", not a finite number");
}

void requireOccupation(double occupation, double maximum, const std::string& what) {
  requireFinite(occupation, what);
  const double margin = occupationMargin * maximum;
  if (occupation < -margin || occupation > maximum + margin) {
    throwWithErrorLine(what + " is " + numberText(occupation) + ", outside what a band can hold (0 to " +
                       numberText(maximum) + ")");
  }
}

bool bandValuesAreSound(double eigenvalue, double occupation, double maximum) {
  const double margin = occupationMargin * maximum;
  return std::isfinite(eigenvalue) && std::isfinite(occupation) && occupation >= -margin &&
         occupation <= maximum + margin;
}

void requireValenceCharge(double valence, int atomicNumber, const std::string& what) {
  requireFinite(valence, what);
  if (valence <= 0.0 || valence > atomicNumber) {
    throwWithErrorLine(what + " is " + numberText(valence) + ", but the element has " + std::to_string(atomicNumber) +
                       " electrons");
  }
}

void requireRadialGrid(const std::vector<double>& radii, const std::string& what) {
  for (std::size_t i = 0; i < radii.size(); ++i) {
    requireFinite(radii[i], what + ", radius " + std::to_string(i + 1));
    if (radii[i] < 0.0 || (i > 0 && radii[i] <= radii[i - 1])) {
      throwWithErrorLine(what + ": radius " + std::to_string(i + 1) + " is " + numberText(radii[i]) +
                         (i > 0 ? ", after " + numberText(radii[i - 1]) : std::string()) +
                         "; the radii of a grid are not negative and increase");
    }
  }
}

void requireSoundCoefficients(const std::complex<double>* coefficients, std::size_t count,
                              const BinaryRecord& record) {
  double normSquared = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double re = coefficients[i].real();
    const double im = coefficients[i].imag();
    if (!std::isfinite(re) || !std::isfinite(im)) {
      throwWithErrorLine(record.getWhere() + ": plane-wave coefficient " + std::to_string(i + 1) + " is (" + numberText(re) +
                         ", " + numberText(im) + "), not a finite number");
    }
    normSquared += re * re + im * im;
  }
  // Written so that an overflow to infinity is refused as well.
  if (!(normSquared <= largestBandNormSquared)) {
    throwWithErrorLine(record.getWhere() + ": the plane-wave coefficients have a squared norm of " + numberText(normSquared) +
                       ", far from the 1 of a normalised band (damaged, or read in the wrong byte order)");
  }
}

}  // namespace readerValueChecks
