// The Fermi level of each spin channel of an ABINIT run that held its magnetic moment fixed
// (spinmagntarget). Such a run fills each channel up to a level of its own, but the main
// output prints one level only (under a smearing that of the last channel: ABINIT's log
// prints "new Fermi energy for spin 2" last, and the main output repeats it; with fixed
// occupations the highest occupied level of both), and no file this program reads holds
// the other; the occupations of the _WFK file, made by the smearing that occopt and
// tsmear name, give each channel's level, and a channel with a gap takes any level in it.

#include <boost/optional.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
#include "IO/textNumbers.h"
#include "common/constants.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

SharedFermiLevel QCProgramABINIT::_ABINITsharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                                          const OccupationScheme& scheme,
                                                          double occupationRounding) {
  if (channelStates.size() != 2) return {};
  // A target that is no number, or none the bands can hold, is refused here; ABINIT's default
  // leaves the moment free.
  const boost::optional<double> moment = _ABINITfixedMoment();
  if (!moment) return {};
  const boost::optional<std::string> target = _ABINIToutvarsWord("spinmagntarget");
  PrintedFermiLevel printed;
  printed.level = _ABINITreadFermiLevel();
  printed.field = _ABINITfermiLevelField;
  const std::string stateFile = _ABINIToutputFilenamePrefix + "_WFK";
  // The file holds each occupation in full, within occupationRounding of what the smearing
  // gives; the bisection for each channel's level leaves its count within channelCountSolve.
  const std::string problem = fixedMomentProblem(channelStates, *moment, occupationRounding, channelCountSolve,
                                                 _ABINITmainOutputFilename + ": spinmagntarget", stateFile);
  if (!problem.empty()) throwWithErrorLine(problem);
  // The _WFK file holds the band energies in double precision: only the level is rounded.
  printed.rounding = _ABINITfermiLevelRounding;
  printed.occupationRounding = occupationRounding;
  // With fixed occupations the printed level is the highest occupied of both channels.
  if (scheme.smears()) printed.channel = static_cast<int>(channelStates.size()) - 1;
  std::string why;
  const SharedFermiLevel shared = sharedFermiLevel(channelStates, scheme, printed, stateFile, &why);
  if (!shared.levelAboveShared.empty()) return shared;
  printSummarizedWarningLine(oneFermiLevelForBothChannelsWarning(
      _ABINITmainOutputFilename + ": spinmagntarget " + target.value_or(std::string()), printed.level, why));
  return {};
}
