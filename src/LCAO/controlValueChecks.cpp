#include "LCAO/controlValueChecks.h"

#include <stdexcept>

#include "IO/readers.h"
#include "common/keywords.h"
#include "common/parameters.h"

namespace {

//! the value of a numeric keyword, false when no line gives one (as the steps read it)
template <typename T>
bool controlValue(const std::string& keyword, T& value) {
  try {
    value = readCaseInsensitiveKeywordFromFile<T>(controlFilename, keyword);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

}  // namespace

void checkControlFileValues() {
  double width = 0.0;
  gaussianSmearingWidthOfControlFile(width);

  // A window with only one end given takes the other from the calculation.
  double lower = 0.0, upper = 0.0;
  const bool lowerGiven = controlValue(energyRangeStartKeyword, lower);
  const bool upperGiven = controlValue(energyRangeEndKeyword, upper);
  if (lowerGiven && upperGiven) refuseUnusableEnergyWindow(lower, upper);
  long points = 0;
  if (controlValue(energyRangePointsKeyword, points)) refuseUnusableEnergyGridPoints(static_cast<double>(points));

  const std::string basisSet = basisSetNameOfControlFile();
  if (!basisSet.empty()) refuseUnknownBasisSet(basisSet);
}
