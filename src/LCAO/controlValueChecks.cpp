#include "LCAO/controlValueChecks.h"

#include <boost/algorithm/string/find.hpp>

#include <algorithm>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "IO/readers.h"
#include "common/keywords.h"
#include "common/visualizationParameters.h"
#include "common/parameters.h"
#include "LCAO/LCAOCrystal.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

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

void refuseControlValue(const std::string& keyword, const std::string& takes) {
  throwWithErrorLine("the line \"" + controlLineOfKeyword(keyword) + "\" of " + controlFilename + " is refused: " +
                     keyword + " takes " + takes + ".");
}

void refuseUnusableOverlapCutOffRadius(double radius) {
  // A negative radius would give negative box extents, an infinite one a box no memory
  // can hold, and a radius of 0 the home cell alone: no overlap between neighbouring
  // atoms, and spillings and populations far off without a word.
  if (std::isfinite(radius) && radius > 0.0) return;
  std::ostringstream value;
  value << radius;
  throwWithErrorLine(forceOverlapCutOffRadiusKeyword + " in " + controlFilename + " is " + value.str() +
                     ", but the cut-off radius of the overlaps must be a finite length greater than 0 Angstrom "
                     "(without the keyword it is " + controlNumberText(LCAOCrystal::defaultOverlapCutOffRadius) + ").");
}

int realSpaceLayersOfControlFile(const std::string& keyword) {
  const std::string request = readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword);
  const auto layersWord = boost::algorithm::ifind_first(request, realSpaceLayersWord, std::locale::classic());
  // Read before the run and again by the writer: said once.
  const auto warnOnce = [&keyword](const std::string& what) {
    if (firstTimeOf(keyword + " layers\n" + controlFileAsString))
      printSummarizedWarningLine("the line \"" + controlLineOfKeyword(keyword) + "\" of " + controlFilename + " " +
                                 what + ", so the matrices of the home cell alone (layers 0) are written.");
  };
  if (layersWord.empty()) {
    // words without "layers" ask for something the keyword does not take
    if (!wordsOfLine(request).empty()) warnOnce("holds no \"" + realSpaceLayersWord + " <n>\"");
    return 0;
  }
  std::istringstream words(std::string(layersWord.end(), request.end()));
  std::string word;
  if (!(words >> word)) return 0;
  const double layers = controlNumberOfWord(keyword + " " + realSpaceLayersWord, word, true);
  if (!(layers >= 0.0 && layers <= largestRealSpaceLayers))
    refuseControlValue(keyword, "after \"" + realSpaceLayersWord + "\" a whole number of lattice layers from 0 to " +
                                    controlNumberText(largestRealSpaceLayers) + ", not " + word);
  return static_cast<int>(layers);
}

double bwdfBinWidthOfControlFile(double defaultWidth) {
  // A "BWDFCOHP" or "bwdfCOBI" line holds the keyword with no value of its own.
  const std::optional<double> width = controlNumberOfKeyword(bwdfKeyword, false);
  if (!width) return defaultWidth;
  if (*width > 0.0 && *width <= largestBWDFBinWidth) return *width;
  // read for each of the distributions; said once for a control file
  if (!firstTimeOf("BWDF width\n" + controlFileAsString)) return defaultWidth;
  printSummarizedWarningLine("the line \"" + controlLineOfKeyword(bwdfKeyword) + "\" of " + controlFilename +
                             " asks for bins of " + controlNumberText(*width) + " Angstrom; " + bwdfKeyword +
                             " takes a width greater than 0 and at most " + controlNumberText(largestBWDFBinWidth) +
                             " Angstrom, so the bins are " + controlNumberText(defaultWidth) + " Angstrom wide.");
  return defaultWidth;
}

void checkControlFileValues() {
  double width = 0.0;
  gaussianSmearingWidthOfControlFile(width);

  // A window with only one end given takes the other from the calculation.
  double lower = 0.0, upper = 0.0;
  const bool lowerGiven = controlValue(energyRangeStartKeyword, lower);
  const bool upperGiven = controlValue(energyRangeEndKeyword, upper);
  if (lowerGiven && upperGiven) refuseUnusableEnergyWindow(lower, upper);
  long points = 0;
  if (controlValue(energyRangePointsKeyword, points)) {
    refuseUnusableEnergyGridPoints(static_cast<double>(points));
  } else if (lowerGiven && upperGiven) {
    // the fewest points the window gives, without f functions in the basis
    refuseUnusableEnergyGridPoints(dynamicEnergySteps(std::min(lower, upper), std::max(lower, upper), false));
  }

  double radius = 0.0;
  if (controlValue(forceOverlapCutOffRadiusKeyword, radius)) refuseUnusableOverlapCutOffRadius(radius);
  for (const std::string& type : {slaterKosterTypeHamiltonian, slaterKosterTypeOverlap})
    realSpaceLayersOfControlFile(slaterKosterKeywordPrefix + type);

  const std::string basisSet = basisSetNameOfControlFile();
  if (!basisSet.empty()) refuseUnknownBasisSet(basisSet);

  // Found only when the k-point is plotted otherwise, after the whole projection.
  refusePlotBoxesBeyondTheCell();
}
