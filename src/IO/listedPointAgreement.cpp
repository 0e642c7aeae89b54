#include "IO/listedPointAgreement.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "IO/readerValueChecks.h"

namespace listedPointAgreement {

namespace {

// Numbers of the files compared here are converted to doubles and back; the binary rounding
// of one such conversion is far below this, relative to the number's size of about 1.
constexpr double conversionSlack = 1e-12;
// Coordinates below this are shown as 0: they lie far below the ten significant digits shown
// of any coordinate of order 1.
constexpr double shownZero = 1e-12;

// The end of the number that starts at text (text itself when none does), with the unit of
// its last digit in unit.
const char* scanNumber(const char* text, double* unit) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  int digitsAfterPoint = 0;
  bool anyDigit = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    anyDigit = true;
    ++p;
  }
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      anyDigit = true;
      ++digitsAfterPoint;
      ++p;
    }
  }
  if (!anyDigit) {
    *unit = 0.0;
    return text;
  }
  long exponent = 0;
  if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd') {
    char* end = nullptr;
    const long value = std::strtol(p + 1, &end, 10);
    if (end != p + 1) {
      exponent = value;
      p = end;
    }
  }
  *unit = std::pow(10.0, static_cast<double>(exponent - digitsAfterPoint));
  return p;
}

}  // namespace

double lastDigitUnit(const std::string& word) {
  double unit = 0.0;
  scanNumber(word.c_str(), &unit);
  return unit;
}

double largestLastDigitUnit(const std::string& text, int count) {
  double largest = 0.0;
  const char* position = text.c_str();
  for (int i = 0; i < count; ++i) {
    double unit = 0.0;
    const char* end = scanNumber(position, &unit);
    if (end == position) break;
    largest = std::max(largest, unit);
    position = end;
  }
  return largest;
}

double largestDifference(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d difference = (a - b).cwiseAbs();
  if (!difference.allFinite()) return std::nan("");
  return difference.maxCoeff();
}

double largestDifferenceOfPositions(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  Eigen::Vector3d difference = a - b;
  if (!difference.allFinite()) return std::nan("");
  for (int d = 0; d < 3; ++d) difference(d) -= std::round(difference(d));
  return difference.cwiseAbs().maxCoeff();
}

bool agreeToPrintedPrecision(double difference, double firstUnit, double secondUnit) {
  return difference <= firstUnit + secondUnit + conversionSlack;  // false for a NaN
}

std::string pointText(const Eigen::Vector3d& point) {
  // A coordinate of 0 that the program computed as 3e-16 is 0 to the ten digits shown.
  const auto shown = [](double value) { return std::abs(value) < shownZero ? 0.0 : value; };
  return readerValueChecks::comparedNumbersText(shown(point(0)), shown(point(1)), shown(point(2)));
}

}  // namespace listedPointAgreement
