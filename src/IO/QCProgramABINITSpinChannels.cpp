// The Fermi level of each spin channel of an ABINIT run that held its magnetic moment fixed
// (spinmagntarget). Such a run fills each channel up to a level of its own, but the main
// output prints one level only (that of the last channel), and no file this program reads
// holds the other; the occupations of the _WFK file, made by the smearing function that
// occopt and tsmear name, give both.

#include <boost/optional.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
#include "common/constants.h"
#include "utils/resultWarnings.h"

namespace {
// The outvars block of the main output lists every variable that differs from its default.
const std::string outvarsHeader = "outvars: echo values of variables after computation";

// ABINIT's smearing schemes by occopt whose occupation function this program knows.
constexpr int fermiDiracOccopt = 3;
constexpr int methfesselPaxtonOccopt = 6;
constexpr int gaussianOccopt = 7;

//! the first word after name on the line of the outvars block of filename that begins with
//! name; none when the block does not list it
boost::optional<std::string> outvarsWord(const std::string& filename, const std::string& name) {
  std::ifstream file = openInputFile(filename);
  std::string line;
  while (std::getline(file, line) && line.find(outvarsHeader) == std::string::npos) {
  }
  // The block ends at the next rule of "=" signs.
  while (std::getline(file, line) && line.compare(0, 4, "====") != 0) {
    std::istringstream words(line);
    std::string first;
    std::string value;
    if (words >> first >> value && first == name) return value;
  }
  return boost::none;
}

}  // namespace

boost::optional<SmearingFunction> QCProgramABINIT::_ABINITsmearing(std::string* why) {
  const boost::optional<double> occopt = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "occopt");
  const boost::optional<double> tsmear = _ABINITelectronsLineValue(_ABINITmainOutputFilename, "tsmear");
  if (!occopt || !tsmear) {
    *why = _ABINITmainOutputFilename + " states no occopt and tsmear (on its \"electrons:\" line)";
    return boost::none;
  }
  SmearingFunction smearing;
  smearing.width = *tsmear * HartreeToElectronVolt;
  if (*occopt == fermiDiracOccopt) {
    smearing.kind = SmearingFunction::Kind::FermiDirac;
  } else if (*occopt == gaussianOccopt) {
    smearing.kind = SmearingFunction::Kind::Gaussian;
  } else if (*occopt == methfesselPaxtonOccopt) {
    smearing.kind = SmearingFunction::Kind::MethfesselPaxton;
    smearing.order = 1;
  } else {
    std::ostringstream text;
    text << "the occupations of occopt " << *occopt << " do not tell the channels' levels apart";
    *why = text.str();
    return boost::none;
  }
  return smearing;
}

std::vector<double> QCProgramABINIT::_ABINITspinChannelFermiLevels(
    const std::vector<std::vector<ChannelState>>& channelStates) {
  if (channelStates.size() != 2) return {};
  const boost::optional<std::string> target = outvarsWord(_ABINITmainOutputFilename, "spinmagntarget");
  if (!target) return {};
  std::string why;
  const boost::optional<SmearingFunction> smearing = _ABINITsmearing(&why);
  const std::vector<double> levels = channelFermiLevels(channelStates, smearing, _ABINIToutputFilenamePrefix + "_WFK", &why);
  if (!levels.empty()) return levels;
  printSummarizedWarningLine(oneFermiLevelForBothChannelsWarning(
      _ABINITmainOutputFilename + ": spinmagntarget " + *target, _ABINITreadFermiLevel(), why));
  return {};
}
