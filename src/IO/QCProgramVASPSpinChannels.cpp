// The Fermi level of each spin channel of a VASP run that held its magnetic moment fixed
// (NUPDOWN). Such a run fills each channel up to a level of its own; where vasprun.xml
// does not print both (efermi_up, efermi_down), the occupations, made by the smearing that
// ISMEAR and SIGMA name, give them, and a channel with a gap takes any level in it.

#include <boost/optional.hpp>

#include <cmath>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {
const std::string vasprunFilename = "vasprun.xml";

//! how vasprun.xml prints an occupation and a band energy: four decimals
constexpr double printedOccupationRounding = 5e-5;
constexpr double printedEnergyRounding = 5e-5;

//! the parameters RunParameters holds: those VASP prints once in its <parameters> block, then
//! the levels it prints after the bands
//! (every parameter this reader takes from the block: VASP prints a few others, NELM, CSHIFT and
//! OMEGAMAX, twice there)
const std::vector<std::string> runParameterNames = {"ISMEAR", "SIGMA", "NUPDOWN", "NELECT", "ISPIN", "NBANDS"};
const std::vector<std::string> printedLevelNames = {"efermi_up", "efermi_down"};

//! true when two words of a parameter give one value: as numbers where both are, else as text
bool sameParameterWord(const std::string& a, const std::string& b) {
  double x = 0.0;
  double y = 0.0;
  if (readNumberWord(a, x) && readNumberWord(b, y)) return x == y;
  return a == b;
}
}  // namespace

QCProgramVASP::RunParameters QCProgramVASP::_VASPrunParameters() {
  RunParameters parameters;
  std::ifstream file = openInputFile(vasprunFilename);
  std::string line;
  // The echo of the INCAR (<incar>) holds what the user set; <parameters> what the run used,
  // each parameter once.
  bool inParameters = false;
  bool inIncar = false;
  // VASP echoes a tag of the INCAR into <incar> as it reads it, and reads a few (NELM) twice:
  // a tag echoed twice holds the one value the INCAR gave it.
  std::map<std::string, std::string> incarWords;
  const auto wordAfter = [&line](std::size_t at) {
    std::istringstream words(line.substr(at));
    std::string word;
    words >> word;
    return word.substr(0, word.find('<'));
  };
  while (std::getline(file, line)) {
    if (line.find("<parameters>") != std::string::npos) inParameters = true;
    if (inParameters && line.find("<separator name=\"electronic smearing\"") != std::string::npos) {
      parameters.smearingPartFound = true;
    }
    if (line.find("</parameters>") != std::string::npos) inParameters = false;
    if (line.find("<incar>") != std::string::npos) inIncar = true;
    if (line.find("</incar>") != std::string::npos) inIncar = false;
    if (line.find("name=\"") == std::string::npos) continue;
    if (inIncar) {
      for (const std::string& name : runParameterNames) {
        const std::string key = "name=\"" + name + "\">";
        const std::size_t at = line.find(key);
        if (at == std::string::npos) continue;
        const std::string word = wordAfter(at + key.size());
        const auto first = incarWords.emplace(name, word).first;
        if (sameParameterWord(first->second, word)) continue;
        throwWithErrorLine(vasprunFilename + ": " + name + " is given twice in <incar> (\"" + first->second +
                           "\" and \"" + word + "\"), where VASP echoes the one value the INCAR gave it");
      }
      continue;
    }
    for (const std::string& name : inParameters ? runParameterNames : printedLevelNames) {
      const std::string key = "name=\"" + name + "\">";
      const std::size_t at = line.find(key);
      if (at == std::string::npos) continue;
      if (inParameters && parameters.lastWords.count(name) != 0) {
        throwWithErrorLine(vasprunFilename + ": " + name + " is given twice in <parameters> (\"" +
                           parameters.lastWords[name] + "\" and \"" + wordAfter(at + key.size()) +
                           "\"), where VASP prints each parameter once");
      }
      parameters.lastWords[name] = wordAfter(at + key.size());
    }
  }
  return parameters;
}

boost::optional<double> QCProgramVASP::RunParameters::number(const std::string& name) const {
  const auto found = lastWords.find(name);
  if (found == lastWords.end()) return boost::none;
  double value = 0.0;
  if (!readNumberWord(found->second, value) || !std::isfinite(value)) {
    throwWithErrorLine(vasprunFilename + ": " + name + " is \"" + found->second + "\", which is not a finite number");
  }
  return value;
}

SharedFermiLevel QCProgramVASP::_VASPsharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                                      const OccupationScheme& scheme, const RunParameters& parameters) {
  if (channelStates.size() != 2) return {};
  // NUPDOWN -1, the default, leaves the moment free.
  const boost::optional<double> nupdown = parameters.number("NUPDOWN");
  if (!nupdown || *nupdown < 0.0) return {};
  const double efermi = _VASPreadFermiLevel();
  // vasprun.xml prints occupations with four decimals.
  const std::string momentProblem = fixedMomentProblem(channelStates, *nupdown, printedOccupationRounding,
                                                       channelCountSolve, vasprunFilename + ": NUPDOWN", vasprunFilename);
  if (!momentProblem.empty()) throwWithErrorLine(momentProblem);
  // Each channel's level is a level as efermi is, held to the same range.
  const auto channelLevel = [&](const std::string& name) {
    const boost::optional<double> level = parameters.number(name);
    if (level) {
      const std::string problem =
          readerValueChecks::bandEnergyProblem(*level, getCutOffEnergy(), vasprunFilename + ": " + name);
      if (!problem.empty()) throwWithErrorLine(problem);
    }
    return level;
  };
  const boost::optional<double> up = channelLevel("efermi_up");
  const boost::optional<double> down = channelLevel("efermi_down");
  if (up && down) {
    return sharedFermiLevelOfPrintedLevels({*up, *down}, efermi,
                                           {vasprunFilename + ": efermi_up", vasprunFilename + ": efermi_down"});
  }
  PrintedFermiLevel printed;
  printed.level = efermi;
  // vasprun.xml prints band energies with four decimals.
  printed.rounding = _VASPfermiLevelRounding + printedEnergyRounding;
  printed.occupationRounding = printedOccupationRounding;
  printed.field = _fermiLevelField;
  std::string why;
  const SharedFermiLevel shared = sharedFermiLevel(channelStates, scheme, printed, vasprunFilename, &why);
  if (!shared.levelAboveShared.empty()) return shared;
  std::ostringstream fixedBy;
  fixedBy << vasprunFilename << ": NUPDOWN " << *nupdown;
  printSummarizedWarningLine(oneFermiLevelForBothChannelsWarning(fixedBy.str(), efermi, why));
  return {};
}
