#include "IO/spinChannelFermiLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

#include "IO/FermiLevelEvidence.h"
#include "IO/listedPointAgreement.h"
#include "math/bisection.h"
#include "utils/errors.h"

namespace {

bool isPartlyFilled(const ChannelState& state) {
  return state.weight > 0.0 && state.occupation > partlyFilledOccupation &&
         state.occupation < 1.0 - partlyFilledOccupation;
}

//! true when scheme at level gives every state (of a k-point with weight) its occupation
bool givesEveryOccupation(const std::vector<ChannelState>& states, const OccupationScheme& scheme, double level) {
  for (const ChannelState& state : states) {
    if (!(state.weight > 0.0)) continue;
    const double given = scheme.occupation((state.energy - level) / scheme.width());
    if (!(std::abs(given - state.occupation) <= smearedOccupationAgreement)) return false;
  }
  return true;
}

}  // namespace

boost::optional<StateLevel> levelOfStateNearestHalf(const std::vector<ChannelState>& states,
                                                    const OccupationScheme& scheme, double least, double rounding) {
  if (!scheme.smears()) return boost::none;
  boost::optional<StateLevel> nearest;
  for (const ChannelState& state : states) {
    if (!(state.weight > 0.0 && state.occupation > least && state.occupation < 1.0 - least)) continue;
    if (nearest && std::abs(state.occupation - 0.5) >= std::abs(nearest->occupation - 0.5)) continue;
    double x = 0.0;
    if (!scheme.offsetOfOccupation(state.occupation, x, rounding)) continue;
    nearest = StateLevel{state.energy - scheme.width() * x, state.energy, state.occupation};
  }
  return nearest;
}

boost::optional<double> channelFermiLevel(const std::vector<ChannelState>& states, const OccupationScheme& scheme,
                                          double occupationRounding) {
  if (!scheme.smears() || states.empty()) return boost::none;
  if (std::none_of(states.begin(), states.end(), isPartlyFilled)) return boost::none;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  double electrons = 0.0;
  for (const ChannelState& state : states) {
    lowest = std::min(lowest, state.energy);
    highest = std::max(highest, state.energy);
    electrons += state.weight * state.occupation;
  }
  const double width = scheme.width();
  const auto electronsBelow = [&](double level) {
    double sum = 0.0;
    for (const ChannelState& state : states) sum += state.weight * scheme.occupation((state.energy - level) / width);
    return sum;
  };
  // The channel's electron count fixes the level: the count grows with the level.
  // A re-smeared Fermi-Dirac wider than the smearing settles as many of its own widths out.
  const double reach = OccupationScheme::settledReach * (width + scheme.reSmearedWidth());
  const std::pair<double, double> step =
      bisectedStep(lowest - reach, highest + reach, [&](double level) { return electronsBelow(level) < electrons; });
  const double counted = 0.5 * (step.first + step.second);
  if (givesEveryOccupation(states, scheme, counted)) return counted;
  // Smearings that overshoot (Methfessel-Paxton, cold) may make the count turn back near
  // the level; the state filled closest to half then tells it on its own.
  const boost::optional<StateLevel> single =
      levelOfStateNearestHalf(states, scheme, partlyFilledOccupation, occupationRounding);
  if (single && givesEveryOccupation(states, scheme, single->level)) return single->level;
  // Occupations that another scheme made would each be given wrongly at that level.
  return boost::none;
}

boost::optional<ChannelGap> channelGap(const std::vector<ChannelState>& states) {
  ChannelGap gap{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (const ChannelState& state : states) {
    if (!(state.weight > 0.0)) continue;
    if (isPartlyFilled(state)) return boost::none;
    if (state.occupation >= 0.5) {
      gap.highestFull = std::max(gap.highestFull, state.energy);
    } else {
      gap.lowestEmpty = std::min(gap.lowestEmpty, state.energy);
    }
  }
  return gap;
}

namespace {
//! what a channel whose level the occupations alone imply is named in messages
std::string impliedLevelField(std::size_t channel, const std::string& stateFile) {
  return "the Fermi level that the occupations of spin channel " + std::to_string(channel + 1) + " of " + stateFile +
         " imply";
}

//! a level of the gap of a channel whose own level the files do not print: the middle stays
//! farthest from its states, so that curves read off there count them whole or not at all,
//! and beyond a last state a smearing leaves it settled from OccupationScheme::settledReach
//! widths on
double levelInGap(const ChannelGap& gap, const OccupationScheme& scheme) {
  const double reach =
      scheme.smears() ? OccupationScheme::settledReach * (scheme.width() + scheme.reSmearedWidth()) : 0.0;
  if (std::isinf(gap.lowestEmpty)) return gap.highestFull + reach;
  if (std::isinf(gap.highestFull)) return gap.lowestEmpty - reach;
  return 0.5 * (gap.highestFull + gap.lowestEmpty);
}

bool gapHolds(const ChannelGap& gap, double level, double rounding) {
  return gap.highestFull <= level + rounding && level <= gap.lowestEmpty + rounding;
}

std::string gapStates(const ChannelGap& gap) {
  return "its highest full state at " + eightDigitFigure(gap.highestFull) + " eV, its lowest empty one at " +
         eightDigitFigure(gap.lowestEmpty) + " eV";
}
}  // namespace

SharedFermiLevel sharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                  const OccupationScheme& scheme, const PrintedFermiLevel& printed,
                                  const std::string& stateFile, std::string* why) {
  const std::size_t channels = channelStates.size();
  std::vector<boost::optional<double>> ownLevels(channels);
  std::vector<boost::optional<ChannelGap>> gaps(channels);
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const std::string named = "spin channel " + std::to_string(channel + 1) + " of " + stateFile;
    gaps[channel] = channelGap(channelStates[channel]);
    if (gaps[channel]) {
      const ChannelGap& gap = *gaps[channel];
      if (gap.highestFull <= gap.lowestEmpty + printed.rounding) continue;
      if (scheme.smears()) {
        // A smearing fills a state more the lower it lies, at every k-point alike.
        throwWithErrorLine(named + " holds a full state at " + eightDigitFigure(gap.highestFull) +
                           " eV above an empty one at " + eightDigitFigure(gap.lowestEmpty) + " eV, which " +
                           scheme.name() + " (" + scheme.description() +
                           ") never does: it fills a lower state at least as much as a higher one, so the file is "
                           "damaged");
      }
      // Fixed occupations fill the lowest bands of every k-point, whatever the bands of the others.
      *why = named + " fills its bands by their count at each k-point, leaving empty states below full ones (" +
             gapStates(gap) + "), so no level lies between its full and its empty states";
      return {};
    }
    if (!scheme.smears()) {
      *why = named + " has states filled in part, and the occupations of " +
             (scheme.description().empty() ? std::string("a scheme the files do not name")
                                           : scheme.description() + " (" + scheme.name() + ")") +
             " do not tell its own level";
      return {};
    }
    ownLevels[channel] = channelFermiLevel(channelStates[channel], scheme, printed.occupationRounding);
    if (!ownLevels[channel]) {
      *why = "the occupations of " + named + " do not fix its level under " + scheme.name() + " of width " +
             eightDigitFigure(scheme.width()) + " eV (" + scheme.description() + ")";
      return {};
    }
  }
  SharedFermiLevel shared;
  shared.level = printed.level;
  if (printed.channel >= 0 && static_cast<std::size_t>(printed.channel) < channels) {
    const std::size_t held = static_cast<std::size_t>(printed.channel);
    shared.heldChannel = printed.channel;
    if (ownLevels[held]) {
      shared.level = *ownLevels[held];
    } else if (!gapHolds(*gaps[held], printed.level, printed.rounding)) {
      // The level printed is this gapped channel's own: it lies in its gap.
      throwWithErrorLine(printed.field + " is " + eightDigitFigure(printed.level) + " eV, the level of spin channel " +
                         std::to_string(held + 1) + ", but spin channel " + std::to_string(held + 1) + " of " +
                         stateFile + " has no state filled in part (" + gapStates(*gaps[held]) +
                         "); the level of a channel without such states lies in its gap, so the files belong to "
                         "different calculations or one of them is damaged");
    }
  } else {
    // The program does not say whose level it prints: that of the channel whose own level
    // lies nearest it, or, with no such level, of a gapped channel whose gap holds it.
    for (std::size_t channel = 0; channel < channels; ++channel) {
      if (!ownLevels[channel]) continue;
      if (shared.heldChannel < 0 || std::abs(*ownLevels[channel] - printed.level) < std::abs(shared.level - printed.level)) {
        shared.heldChannel = static_cast<int>(channel);
        shared.level = *ownLevels[channel];
      }
    }
    for (std::size_t channel = 0; channel < channels && shared.heldChannel < 0; ++channel) {
      if (gapHolds(*gaps[channel], printed.level, printed.rounding)) shared.heldChannel = static_cast<int>(channel);
    }
    if (shared.heldChannel < 0) {
      std::string gapsText;
      for (std::size_t channel = 0; channel < channels; ++channel) {
        gapsText += (channel == 0 ? "" : "; ") + std::string("spin channel ") + std::to_string(channel + 1) + ": " +
                    gapStates(*gaps[channel]);
      }
      throwWithErrorLine(printed.field + " is " + eightDigitFigure(printed.level) + " eV, but no spin channel of " +
                         stateFile + " has a state filled in part and the level lies in the gap of none (" + gapsText +
                         "); the level printed is one channel's own, so the files belong to different calculations "
                         "or one of them is damaged");
    }
  }
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const bool held = static_cast<int>(channel) == shared.heldChannel;
    if (ownLevels[channel]) {
      shared.levelAboveShared.push_back(*ownLevels[channel] - shared.level);
      shared.levelFields.push_back(held ? std::string() : impliedLevelField(channel, stateFile));
      shared.levelPrinted.push_back(held);
      continue;
    }
    // A gapped channel whose gap holds the one level keeps its energies; another takes a level
    // of its own gap.
    if (held || gapHolds(*gaps[channel], shared.level, printed.rounding)) {
      shared.levelAboveShared.push_back(0.0);
      shared.levelFields.push_back(std::string());
      shared.levelPrinted.push_back(true);
      continue;
    }
    shared.levelAboveShared.push_back(levelInGap(*gaps[channel], scheme) - shared.level);
    shared.levelFields.push_back(impliedLevelField(channel, stateFile));
    shared.levelPrinted.push_back(false);
  }
  return shared;
}

SharedFermiLevel sharedFermiLevelOfPrintedLevels(const std::vector<double>& channelLevels, double printedLevel,
                                                 const std::vector<std::string>& fields) {
  // Every channel is moved onto the one level the run goes on with, whichever channel's it is.
  SharedFermiLevel shared;
  shared.level = printedLevel;
  for (std::size_t channel = 0; channel < channelLevels.size(); ++channel) {
    if (shared.heldChannel < 0 || std::abs(channelLevels[channel] - printedLevel) <
                                      std::abs(channelLevels[static_cast<std::size_t>(shared.heldChannel)] - printedLevel)) {
      shared.heldChannel = static_cast<int>(channel);
    }
  }
  for (const double level : channelLevels) shared.levelAboveShared.push_back(level - printedLevel);
  shared.levelFields = fields;
  shared.levelPrinted.assign(channelLevels.size(), true);
  return shared;
}

std::string fixedMomentProblem(const std::vector<std::vector<ChannelState>>& channelStates, double moment,
                               double occupationRounding, double countSolve, const std::string& momentWhat,
                               const std::string& stateFile) {
  if (channelStates.size() != 2) return std::string();
  double held[2] = {0.0, 0.0};
  double rounding = 2.0 * countSolve;
  for (std::size_t channel = 0; channel < 2; ++channel) {
    for (const ChannelState& state : channelStates[channel]) {
      if (!(state.weight > 0.0)) continue;
      held[channel] += state.weight * state.occupation;
      rounding += state.weight * occupationRounding;
    }
  }
  const double occupied = held[0] - held[1];
  // Written so that a moment that is no number fails as well.
  if (std::abs(occupied - moment) <= rounding) return std::string();
  return momentWhat + " holds the magnetic moment at " + eightDigitFigure(moment) + " Bohr magnetons, but the occupations of " +
         stateFile + " hold " + eightDigitFigure(held[0]) + " electrons per cell in spin channel 1 and " +
         eightDigitFigure(held[1]) + " in spin channel 2, a moment of " + eightDigitFigure(occupied) +
         " (to within " + eightDigitFigure(rounding) +
         "); a run fills its channels with the moment it holds, so the files belong to different calculations or "
         "one of them is damaged";
}

double printedRounding(const std::string& word, double unit) {
  return 0.5 * listedPointAgreement::lastDigitUnit(word) * unit;
}

std::string oneFermiLevelForBothChannelsWarning(const std::string& fixedBy, double sharedLevel,
                                                 const std::string& unknownBecause) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(8);
  text << fixedBy << " holds the magnetic moment fixed, so each spin channel has a Fermi level of its own, but "
       << unknownBecause << "; both channels are integrated up to the one level " << sharedLevel
       << " eV, so the integrated values of at least one channel end at another level than its own, and where "
          "its kept bands do not span the local basis they are split into two sets at that level, not at its own";
  return text.str();
}
