/*
 * Checks values that readers take from a calculation's files. Each "Problem" function returns an
 * empty string for a sound value, or a message that begins with the caller's text, and each
 * "require" function hands that message to throwWithErrorLine. Band energies and smearing widths
 * are bounded by largestBandEnergy of the cut-off, occupations by the range an OccupationScheme
 * gives, and coefficient norms by largestBandNormSquared. Every number is formatted in the classic
 * locale, so messages read alike under any global locale.
 */
#include "IO/readerValueChecks.h"

#include <Eigen/Core>

#include <cmath>
#include <locale>
#include <sstream>

#include "IO/BinaryRecord.h"
#include "utils/errors.h"

namespace readerValueChecks {

// The classic locale keeps '.' as the decimal point, and the default of 17 significant digits is
// enough to print any double so that it reads back unchanged.
std::string numberText(double value, int significantDigits) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(significantDigits);
  text << value;
  return text.str();
}

std::string bandOrderProblem(const double* energies, std::size_t count, double unitInElectronVolt,
                             const std::string& unit, const std::string& what) {
  // The tolerance is in eV and is converted into the file's unit: with unitInElectronVolt 2, a
  // band may lie up to 5e-7 units below the one before it.
  const double tolerance = bandOrderTolerance / unitInElectronVolt;
  for (std::size_t band = 1; band < count; ++band) {
    // A comparison with NaN is false, so a NaN never triggers this message. A count of 0 or 1
    // skips the loop and yields "".
    if (energies[band] < energies[band - 1] - tolerance) {
      return what + ": the eigenvalue of band " + std::to_string(band + 1) + ", " + numberText(energies[band]) + " " +
             unit + ", lies below that of band " + std::to_string(band) + ", " + numberText(energies[band - 1]) +
             ", but the energies are listed in ascending order";
    }
  }
  return "";
}

std::string comparedNumbersText(double x, double y, double z) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(10);
  text << x << " " << y << " " << z;
  return text.str();
}

void requireFinite(double value, const std::string& what) {
  if (!std::isfinite(value)) throwWithErrorLine(what + " is " + numberText(value) + ", not a finite number");
}

void requireGivenOnce(std::size_t count, const std::string& field, const std::string& once) {
  // Which of two values a program would take cannot be told from the file: neither is read.
  if (count > 1) throwWithErrorLine(field + " is given " + std::to_string(count) + " times, where " + once);
}

// For example, a cut-off of 500 eV gives 10 * 500 + 1000 = 6000 eV.
double largestBandEnergy(double cutOff) { return bandEnergyCutOffFactor * cutOff + bandEnergyMargin; }

bool bandEnergyIsSound(double energy, double cutOff) {
  // Written so that NaN fails as well.
  return std::abs(energy) <= largestBandEnergy(cutOff);
}

std::string bandEnergyProblem(double energy, double cutOff, const std::string& what) {
  if (bandEnergyIsSound(energy, cutOff)) return std::string();
  // A value that is not finite gets its own message, since a distance from the zero means nothing
  // for it.
  if (!std::isfinite(energy)) return what + " is " + numberText(energy) + ", not a finite number";
  return what + " is " + numberText(energy) + " eV, but no energy of a calculation with a cut-off of " +
         numberText(cutOff) + " eV lies beyond " + numberText(largestBandEnergy(cutOff)) + " eV from the zero";
}

std::string smearingWidthProblem(double value, double unitInElectronVolt, const std::string& unit, double cutOff,
                                 const std::string& what) {
  const double width = value * unitInElectronVolt;
  // Written so that NaN fails as well.
  if (width > 0.0 && width <= largestBandEnergy(cutOff)) return std::string();
  if (!std::isfinite(value)) return what + " is " + numberText(value) + ", not a finite number";
  // The negated test catches zero, which is no smearing, as well as negative widths.
  if (!(value > 0.0)) return what + " is " + numberText(value) + " " + unit + ", but a smearing has a positive width";
  return what + " is " + numberText(value) + " " + unit + ", wider than the " + numberText(largestBandEnergy(cutOff)) +
         " eV from the zero within which every energy of a calculation with a cut-off of " + numberText(cutOff) +
         " eV lies";
}

void requireBandEnergy(double energy, double cutOff, const std::string& what) {
  const std::string problem = bandEnergyProblem(energy, cutOff, what);
  if (!problem.empty()) throwWithErrorLine(problem);
}

void requirePlaneWaveSphere(double largestKinetic, double cutOff, const std::string& what) {
  // The bound is written as a negated conjunction so that a NaN kinetic energy is refused too. A
  // cut-off of 400 eV accepts 200 to 800 eV.
  if (!(largestKinetic >= smallestSphereFilling * cutOff && largestKinetic <= largestSphereFilling * cutOff)) {
    throwWithErrorLine(what + ": the plane waves reach a kinetic energy of " + numberText(largestKinetic) +
                       " eV, but the cut-off is " + numberText(cutOff) +
                       " eV; the sphere of plane waves fills the cut-off, so one of the two is damaged");
  }
}

namespace {
bool occupationInRange(double occupation, double maximum, const OccupationScheme& scheme, double rounding) {
  double lowest = 0.0;
  double highest = 0.0;
  // A scheme that reports no range asks only for a finite value.
  if (!scheme.occupationRange(lowest, highest)) return std::isfinite(occupation);
  // Written so that NaN fails as well.
  return occupation >= (lowest - rounding) * maximum && occupation <= (highest + rounding) * maximum;
}
}  // namespace

std::string occupationProblem(double occupation, double maximum, const OccupationScheme& scheme, double rounding,
                              const std::string& what) {
  if (occupationInRange(occupation, maximum, scheme, rounding)) return std::string();
  if (!std::isfinite(occupation)) return what + " is " + numberText(occupation) + ", not a finite number";
  double lowest = 0.0;
  double highest = 0.0;
  scheme.occupationRange(lowest, highest);
  std::ostringstream range;
  range.imbue(std::locale::classic());
  // Enough digits that a value refused beyond the rounding of any file reads apart from the bound.
  range.precision(12);
  range << lowest * maximum << " to " << highest * maximum;
  const std::string caveat = scheme.tabulationCaveat();
  return what + " is " + numberText(occupation) + ", outside what a band can hold under " + scheme.name() + " (" +
         range.str() + ")" + (caveat.empty() ? std::string() : "; " + caveat);
}

void requireOccupation(double occupation, double maximum, const OccupationScheme& scheme, double rounding,
                       const std::string& what) {
  const std::string problem = occupationProblem(occupation, maximum, scheme, rounding, what);
  if (!problem.empty()) throwWithErrorLine(problem);
}

bool bandValuesAreSound(double eigenvalue, double occupation, double maximum, const OccupationScheme& scheme,
                        double rounding) {
  return std::isfinite(eigenvalue) && occupationInRange(occupation, maximum, scheme, rounding);
}

void requireValenceCharge(double valence, int atomicNumber, const std::string& what) {
  requireFinite(valence, what);
  // A valence equal to the atomic number is accepted; zero or less is refused.
  if (valence <= 0.0 || valence > atomicNumber) {
    throwWithErrorLine(what + " is " + numberText(valence) + ", but the element has " + std::to_string(atomicNumber) +
                       " electrons");
  }
}

void requireRadialGrid(const std::vector<double>& radii, const std::string& what) {
  for (std::size_t i = 0; i < radii.size(); ++i) {
    requireFinite(radii[i], what + ", radius " + std::to_string(i + 1));
    // The first radius may be 0. Each later radius must be strictly larger than the one before it,
    // so a repeated radius is refused.
    if (radii[i] < 0.0 || (i > 0 && radii[i] <= radii[i - 1])) {
      throwWithErrorLine(what + ": radius " + std::to_string(i + 1) + " is " + numberText(radii[i]) +
                         (i > 0 ? ", after " + numberText(radii[i - 1]) : std::string()) +
                         "; the radii of a grid are not negative and increase");
    }
  }
}

double sumOfSquaresInAnyOrder(const double* values, std::size_t count) {
  // Eigen maps the values without copying them and may sum them in vector lanes. The result can
  // therefore differ in its last bits from a sum taken in the file's order.
  return Eigen::Map<const Eigen::ArrayXd>(values, static_cast<Eigen::Index>(count)).square().sum();
}

void requireSoundCoefficients(const std::complex<double>* coefficients, std::size_t count,
                              const BinaryRecord& record) {
  // std::complex<double> is laid out as two doubles, real part first, so count coefficients are 2
  // * count doubles.
  requireSoundCoefficients(coefficients, count, record,
                           sumOfSquaresInAnyOrder(reinterpret_cast<const double*>(coefficients), 2 * count));
}

bool coefficientSquaresPassAtOnce(double sumOfSquaresOfParts) {
  // A value that is not finite makes a sum in any order not finite, and a band that such a sum
  // accepts with room to spare would be accepted in any order.
  return sumOfSquaresOfParts <= 0.5 * largestBandNormSquared;
}

void requireSoundCoefficients(const std::complex<double>* coefficients, std::size_t count,
                              const BinaryRecord& record, double sumOfSquaresOfParts) {
  if (coefficientSquaresPassAtOnce(sumOfSquaresOfParts)) return;
  // Otherwise the values are taken one by one, and a refusal names the first value that is
  // not finite, or gives the sum in the order of the file.
  double normSquared = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double re = coefficients[i].real();
    const double im = coefficients[i].imag();
    if (!std::isfinite(re) || !std::isfinite(im)) {
      throwWithErrorLine(record.getWhere() + ": plane-wave coefficient " + std::to_string(i + 1) + " is (" + numberText(re) +
                         ", " + numberText(im) + "), not a finite number");
    }
    // The sum is taken in the file's order, which is the order the message reports.
    normSquared += re * re + im * im;
  }
  // Written so that an overflow to infinity is refused as well.
  if (!(normSquared <= largestBandNormSquared)) {
    throwWithErrorLine(record.getWhere() + ": the plane-wave coefficients have a squared norm of " + numberText(normSquared) +
                       ", far from the 1 of a normalised band (damaged, or read in the wrong byte order)");
  }
}

}  // namespace readerValueChecks
