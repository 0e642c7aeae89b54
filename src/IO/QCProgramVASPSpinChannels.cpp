// The Fermi level of each spin channel of a VASP run that held its magnetic moment fixed
// (NUPDOWN). Such a run fills each channel up to a level of its own; where vasprun.xml
// does not print both (efermi_up, efermi_down), the occupations, made by the smearing
// function that ISMEAR and SIGMA name, give them.

#include <boost/optional.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/inputFiles.h"
#include "IO/textNumbers.h"
#include "utils/resultWarnings.h"

namespace {
const std::string vasprunFilename = "vasprun.xml";

// VASP's smearing schemes by ISMEAR whose occupation function this program knows; ISMEAR
// above 0 is the order of a Methfessel-Paxton expansion.
constexpr int fermiDiracIsmear = -1;
constexpr int gaussianIsmear = 0;

//! the number after key on the last line of vasprun.xml that holds it (the run's parameters
//! come after the echo of its INCAR); none when no line does or it is no number
boost::optional<double> lastNumberAfter(const std::string& key) {
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  boost::optional<double> number;
  while (std::getline(file, line)) {
    const std::size_t at = line.find(key);
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + key.size()));
    std::string word;
    words >> word;
    double value = 0.0;
    number = readNumberWord(word.substr(0, word.find('<')), value) ? boost::optional<double>(value) : boost::none;
  }
  return number;
}
}  // namespace

boost::optional<SmearingFunction> QCProgramVASP::_VASPsmearing(std::string* why) {
  const boost::optional<double> ismear = lastNumberAfter("<i type=\"int\" name=\"ISMEAR\">");
  const boost::optional<double> sigma = lastNumberAfter("<i name=\"SIGMA\">");
  if (!ismear || !sigma) {
    *why = vasprunFilename + " states no ISMEAR and SIGMA";
    return boost::none;
  }
  SmearingFunction smearing;
  smearing.width = *sigma;
  if (*ismear == fermiDiracIsmear) {
    smearing.kind = SmearingFunction::Kind::FermiDirac;
  } else if (*ismear == gaussianIsmear) {
    smearing.kind = SmearingFunction::Kind::Gaussian;
  } else if (*ismear > gaussianIsmear) {
    smearing.kind = SmearingFunction::Kind::MethfesselPaxton;
    // An order beyond an int's range would be undefined to convert; no VASP run writes one.
    if (!wholeNumberOfIntRange(*ismear, smearing.order)) {
      *why = vasprunFilename + ": ISMEAR is no integer of the range VASP reads";
      return boost::none;
    }
  } else {
    std::ostringstream text;
    text << "the occupations of ISMEAR " << *ismear << " do not tell the channels' levels apart";
    *why = text.str();
    return boost::none;
  }
  return smearing;
}

std::vector<double> QCProgramVASP::_VASPspinChannelFermiLevels(
    const std::vector<std::vector<ChannelState>>& channelStates) {
  if (channelStates.size() != 2) return {};
  // NUPDOWN -1, the default, leaves the moment free.
  const boost::optional<double> nupdown = lastNumberAfter("<i name=\"NUPDOWN\">");
  if (!nupdown || *nupdown < 0.0) return {};
  const boost::optional<double> up = lastNumberAfter("<i name=\"efermi_up\">");
  const boost::optional<double> down = lastNumberAfter("<i name=\"efermi_down\">");
  if (up && down) return {*up, *down};
  std::string why;
  const boost::optional<SmearingFunction> smearing = _VASPsmearing(&why);
  const std::vector<double> levels = channelFermiLevels(channelStates, smearing, vasprunFilename, &why);
  if (!levels.empty()) return levels;
  std::ostringstream fixedBy;
  fixedBy << vasprunFilename << ": NUPDOWN " << *nupdown;
  printSummarizedWarningLine(oneFermiLevelForBothChannelsWarning(fixedBy.str(), _VASPreadFermiLevel(), why));
  return {};
}
