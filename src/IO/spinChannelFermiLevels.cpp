#include "IO/spinChannelFermiLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "IO/FermiLevelEvidence.h"
#include "IO/listedPointAgreement.h"

namespace {
// Bisection to far below the round-off of any level a file prints.
constexpr int bisectionSteps = 200;
// Widths beyond which smearing leaves a state full or empty to double precision.
constexpr double smearingReach = 40.0;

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

boost::optional<double> channelFermiLevel(const std::vector<ChannelState>& states, const OccupationScheme& scheme) {
  if (!scheme.isSmearing() || states.empty()) return boost::none;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  double electrons = 0.0;
  const ChannelState* nearestHalf = nullptr;
  for (const ChannelState& state : states) {
    lowest = std::min(lowest, state.energy);
    highest = std::max(highest, state.energy);
    electrons += state.weight * state.occupation;
    if (isPartlyFilled(state) &&
        (!nearestHalf || std::abs(state.occupation - 0.5) < std::abs(nearestHalf->occupation - 0.5))) {
      nearestHalf = &state;
    }
  }
  if (!nearestHalf) return boost::none;
  const double width = scheme.width();
  const auto electronsBelow = [&](double level) {
    double sum = 0.0;
    for (const ChannelState& state : states) sum += state.weight * scheme.occupation((state.energy - level) / width);
    return sum;
  };
  // The channel's electron count fixes the level: the count grows with the level.
  double below = lowest - smearingReach * width;
  double above = highest + smearingReach * width;
  for (int step = 0; step < bisectionSteps && above - below > 0.0; ++step) {
    const double middle = 0.5 * (below + above);
    if (electronsBelow(middle) < electrons) {
      below = middle;
    } else {
      above = middle;
    }
  }
  const double counted = 0.5 * (below + above);
  if (givesEveryOccupation(states, scheme, counted)) return counted;
  // Smearings that overshoot (Methfessel-Paxton, cold) may make the count turn back near
  // the level; the state filled closest to half then tells it on its own.
  double x = 0.0;
  if (scheme.offsetOfOccupation(nearestHalf->occupation, x)) {
    const double level = nearestHalf->energy - width * x;
    if (givesEveryOccupation(states, scheme, level)) return level;
  }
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

SharedFermiLevel sharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                  const OccupationScheme& scheme, const PrintedFermiLevel& printed,
                                  const std::string& stateFile, std::string* why) {
  const std::size_t channels = channelStates.size();
  std::vector<boost::optional<double>> ownLevels(channels);
  std::vector<boost::optional<ChannelGap>> gaps(channels);
  for (std::size_t channel = 0; channel < channels; ++channel) {
    const std::string named = "spin channel " + std::to_string(channel + 1) + " of " + stateFile;
    gaps[channel] = channelGap(channelStates[channel]);
    if (gaps[channel]) continue;
    if (!scheme.isSmearing()) {
      *why = named + " has states filled in part, and the occupations of " +
             (scheme.description().empty() ? std::string("a scheme the files do not name")
                                           : scheme.description() + " (" + scheme.name() + ")") +
             " do not tell its own level";
      return {};
    }
    ownLevels[channel] = channelFermiLevel(channelStates[channel], scheme);
    if (!ownLevels[channel]) {
      *why = "the occupations of " + named + " do not fix its level under " + scheme.name() + " of width " +
             eightDigitFigure(scheme.width()) + " eV (" + scheme.description() + ")";
      return {};
    }
  }
  SharedFermiLevel shared;
  shared.level = printed.level;
  if (printed.channel >= 0 && static_cast<std::size_t>(printed.channel) < channels) {
    shared.heldChannel = printed.channel;
    if (ownLevels[static_cast<std::size_t>(printed.channel)]) shared.level = *ownLevels[static_cast<std::size_t>(printed.channel)];
  } else {
    // The program does not say whose level it prints: that of the channel whose own level
    // lies nearest it.
    for (std::size_t channel = 0; channel < channels; ++channel) {
      if (!ownLevels[channel]) continue;
      if (shared.heldChannel < 0 || std::abs(*ownLevels[channel] - printed.level) < std::abs(shared.level - printed.level)) {
        shared.heldChannel = static_cast<int>(channel);
        shared.level = *ownLevels[channel];
      }
    }
  }
  for (std::size_t channel = 0; channel < channels; ++channel) {
    if (ownLevels[channel]) {
      shared.levelAboveShared.push_back(*ownLevels[channel] - shared.level);
      continue;
    }
    const ChannelGap& gap = *gaps[channel];
    const std::string states = "its highest full state at " + eightDigitFigure(gap.highestFull) +
                               " eV, its lowest empty one at " + eightDigitFigure(gap.lowestEmpty) + " eV";
    if (gap.highestFull > gap.lowestEmpty + printed.rounding) {
      // Fixed occupations fill the lowest bands of every k-point, whatever the bands of the others.
      *why = "spin channel " + std::to_string(channel + 1) + " of " + stateFile +
             " fills its bands by their count at each k-point, leaving empty states below full ones (" + states +
             "), so no level lies between its full and its empty states";
      shared.levelAboveShared.clear();
      return shared;
    }
    if (!(gap.highestFull <= shared.level + printed.rounding && shared.level <= gap.lowestEmpty + printed.rounding)) {
      *why = "spin channel " + std::to_string(channel + 1) + " of " + stateFile +
             " has no state filled in part, and the one level " + eightDigitFigure(shared.level) +
             " eV lies outside its gap (" + states + ")";
      shared.levelAboveShared.clear();
      return shared;
    }
    shared.levelAboveShared.push_back(0.0);
  }
  return shared;
}

SharedFermiLevel sharedFermiLevelOfPrintedLevels(const std::vector<double>& channelLevels, double printedLevel) {
  SharedFermiLevel shared;
  for (std::size_t channel = 0; channel < channelLevels.size(); ++channel) {
    if (shared.heldChannel < 0 ||
        std::abs(channelLevels[channel] - printedLevel) < std::abs(shared.level - printedLevel)) {
      shared.heldChannel = static_cast<int>(channel);
      shared.level = channelLevels[channel];
    }
  }
  for (const double level : channelLevels) shared.levelAboveShared.push_back(level - shared.level);
  return shared;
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
       << " eV, so the integrated values of at least one channel end at another level than its own";
  return text.str();
}
