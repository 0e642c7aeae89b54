/*
 * Tallies the PAW orthonormality check over a run's k-points and turns it into one end-of-run
 * summary line. add counts checked and failing k-points and keeps the worst deviation.
 * setDataSetNonDualities keeps the data sets the summary should name. summaryLine joins the causes
 * with the Q_ij sources, and noteForSummary passes it on unless it is empty.
 */
#include "PAW/PAWBandOrthonormality.h"

#include <algorithm>
#include <locale>
#include <sstream>

#include "utils/resultWarnings.h"

void PAWBandOrthonormalityTally::add(const PAWBandOrthonormality& kpoint) {
  ++_checked;
  // A k-point fails exactly when it carries warning text; only then does its deviation count.
  if (kpoint.warnings.empty()) return;
  ++_failed;
  _worst = std::max(_worst, kpoint.largestDeviation);
}

void PAWBandOrthonormalityTally::setDataSetNonDualities(const std::vector<std::pair<std::string, double>>& dataSets) {
  _nonDualDataSets.clear();
  for (const auto& dataSet : dataSets) {
    // Strictly greater: a data set exactly at the accuracy is not named.
    if (dataSet.second > _accuracy) _nonDualDataSets.push_back(dataSet);
  }
}

std::string PAWBandOrthonormalityTally::summaryLine() const {
  if (_failed == 0) return "";
  std::string line = _summaryOfCauses();
  for (const std::string& source : _chargeSources) line += " The Q_ij of the check: " + source + ".";
  return line;
}

std::string PAWBandOrthonormalityTally::_summaryOfCauses() const {
  std::ostringstream text;
  // The classic locale keeps numbers printed with '.' and no digit grouping, whatever the global
  // locale is.
  text.imbue(std::locale::classic());
  text << "the PAW bands of " << _failed << " of " << _checked << (_checked == 1 ? " k-point" : " k-points")
       << " are orthonormal only to " << _worst << " at worst (the check allows " << _accuracy << "): ";
  if (_nonDualDataSets.empty()) {
    text << "wavefunctions, structure and PAW data sets of different calculations are the usual cause.";
    return text.str();
  }
  for (std::size_t i = 0; i < _nonDualDataSets.size(); ++i) {
    // The first data set gets the full clause and later ones a short "; those of B off by up to
    // 0.02".
    text << (i == 0 ? "the projectors of the PAW data set " : "; those of ") << _nonDualDataSets[i].first
         << (i == 0 ? " are not dual to its pseudo partial waves (<p~_i|phi~_j> off the identity by up to "
                    : " off by up to ")
         << _nonDualDataSets[i].second << ")";
  }
  text << ", which can keep the bands of " << (_nonDualDataSets.size() == 1 ? "its" : "their")
       << " own calculation from passing this check; wavefunctions, structure and PAW data sets of different "
       << "calculations are the other usual cause.";
  return text.str();
}

void PAWBandOrthonormalityTally::noteForSummary() const {
  const std::string line = summaryLine();
  if (!line.empty()) noteResultChangingWarning(line);
}
