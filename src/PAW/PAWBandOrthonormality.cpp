#include "PAW/PAWBandOrthonormality.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "utils/resultWarnings.h"

void PAWBandOrthonormalityTally::add(const PAWBandOrthonormality& kpoint) {
  ++_checked;
  if (kpoint.warnings.empty()) return;
  ++_failed;
  _worst = std::max(_worst, kpoint.largestDeviation);
}

std::string PAWBandOrthonormalityTally::summaryLine() const {
  if (_failed == 0) return "";
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "the PAW bands of " << _failed << " of " << _checked << (_checked == 1 ? " k-point" : " k-points")
       << " are orthonormal only to " << _worst << " at worst (the check allows "
       << _accuracy << "): wavefunctions, structure and PAW data sets of different calculations are the usual "
       << "cause.";
  return text.str();
}

void PAWBandOrthonormalityTally::noteForSummary() const {
  const std::string line = summaryLine();
  if (!line.empty()) noteResultChangingWarning(line);
}
