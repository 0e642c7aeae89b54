// The Fermi level of each spin channel of a VASP run that held its magnetic moment fixed
// (NUPDOWN). Such a run fills each channel up to a level of its own; where vasprun.xml
// does not print both (efermi_up, efermi_down), the occupations, made by the smearing that
// ISMEAR and SIGMA name, give them, and a channel with a gap takes any level in it.

#include <boost/optional.hpp>

#include <cmath>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/inputFiles.h"
#include "IO/textNumbers.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {
const std::string vasprunFilename = "vasprun.xml";

//! the number after the tag of parameter name on the last line of vasprun.xml that holds it (the
//! run's parameters come after the echo of its INCAR); none when no line does. A value that is
//! no finite number is refused by name: a check that reads it would otherwise be left out unseen.
boost::optional<double> lastNumberAfter(const std::string& name) {
  const std::string key = "name=\"" + name + "\">";
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  std::string word;
  bool found = false;
  while (std::getline(file, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + key.size()));
    word.clear();
    words >> word;
    word = word.substr(0, word.find('<'));
    found = true;
  }
  if (!found) return boost::none;
  double value = 0.0;
  if (!readNumberWord(word, value) || !std::isfinite(value)) {
    throwWithErrorLine(vasprunFilename + ": " + name + " is \"" + word + "\", which is not a finite number");
  }
  return value;
}
}  // namespace

boost::optional<double> QCProgramVASP::_VASPparameter(const std::string& name) {
  return lastNumberAfter(name);
}

SharedFermiLevel QCProgramVASP::_VASPsharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates) {
  if (channelStates.size() != 2) return {};
  // NUPDOWN -1, the default, leaves the moment free.
  const boost::optional<double> nupdown = _VASPparameter("NUPDOWN");
  if (!nupdown || *nupdown < 0.0) return {};
  const double efermi = _VASPreadFermiLevel();
  const boost::optional<double> up = lastNumberAfter("<i name=\"efermi_up\">");
  const boost::optional<double> down = lastNumberAfter("<i name=\"efermi_down\">");
  if (up && down) return sharedFermiLevelOfPrintedLevels({*up, *down}, efermi);
  PrintedFermiLevel printed;
  printed.level = efermi;
  // vasprun.xml prints band energies with four decimals.
  printed.rounding = _VASPfermiLevelRounding + 5e-5;
  std::string why;
  const SharedFermiLevel shared = sharedFermiLevel(channelStates, _occupationScheme(), printed, vasprunFilename, &why);
  if (!shared.levelAboveShared.empty()) return shared;
  std::ostringstream fixedBy;
  fixedBy << vasprunFilename << ": NUPDOWN " << *nupdown;
  printSummarizedWarningLine(oneFermiLevelForBothChannelsWarning(fixedBy.str(), efermi, why));
  return {};
}
