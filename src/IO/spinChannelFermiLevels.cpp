#include "IO/spinChannelFermiLevels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

#include "IO/OccupationScheme.h"

namespace {
// Bisection to far below the round-off of any level a file prints.
constexpr int bisectionSteps = 200;
// Widths beyond which smearing leaves a state full or empty to double precision.
constexpr double smearingReach = 40.0;

// The one implementation of the smearing functions is that of the Fermi-level check.
OccupationScheme schemeOf(const SmearingFunction& smearing) {
  using Kind = OccupationScheme::Kind;
  switch (smearing.kind) {
    case SmearingFunction::Kind::FermiDirac:
      return OccupationScheme::smearing(Kind::fermiDirac, smearing.width, std::string());
    case SmearingFunction::Kind::MethfesselPaxton:
      if (smearing.order > 0) {
        return OccupationScheme::smearing(Kind::methfesselPaxton, smearing.width, std::string(), smearing.order);
      }
      break;  // order 0 is the Gaussian
    case SmearingFunction::Kind::Gaussian:
      break;
  }
  return OccupationScheme::smearing(Kind::gaussian, smearing.width, std::string());
}
}  // namespace

double smearedOccupation(const SmearingFunction& smearing, double x) { return schemeOf(smearing).occupation(x); }

boost::optional<double> channelFermiLevel(const std::vector<ChannelState>& states, const SmearingFunction& smearing) {
  if (!(smearing.width > 0.0) || states.empty()) return boost::none;
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -lowest;
  double electrons = 0.0;
  bool partlyFilled = false;
  for (const ChannelState& state : states) {
    lowest = std::min(lowest, state.energy);
    highest = std::max(highest, state.energy);
    electrons += state.weight * state.occupation;
    partlyFilled = partlyFilled || (state.weight > 0.0 && state.occupation > partlyFilledOccupation &&
                                    state.occupation < 1.0 - partlyFilledOccupation);
  }
  if (!partlyFilled) return boost::none;
  const OccupationScheme scheme = schemeOf(smearing);
  const auto electronsBelow = [&](double level) {
    double sum = 0.0;
    for (const ChannelState& state : states) {
      sum += state.weight * scheme.occupation((state.energy - level) / smearing.width);
    }
    return sum;
  };
  // The channel's electron count fixes the level: the count grows with the level.
  double below = lowest - smearingReach * smearing.width;
  double above = highest + smearingReach * smearing.width;
  for (int step = 0; step < bisectionSteps && above - below > 0.0; ++step) {
    const double middle = 0.5 * (below + above);
    if (electronsBelow(middle) < electrons) {
      below = middle;
    } else {
      above = middle;
    }
  }
  const double level = 0.5 * (below + above);
  // Occupations that another function made would each be given wrongly at that level.
  for (const ChannelState& state : states) {
    if (!(state.weight > 0.0)) continue;
    const double given = scheme.occupation((state.energy - level) / smearing.width);
    if (!(std::abs(given - state.occupation) <= smearedOccupationAgreement)) return boost::none;
  }
  return level;
}

std::vector<double> channelFermiLevels(const std::vector<std::vector<ChannelState>>& channelStates,
                                       const boost::optional<SmearingFunction>& smearing,
                                       const std::string& stateFile, std::string* why) {
  std::vector<double> levels;
  for (std::size_t channel = 0; smearing && channel < channelStates.size(); ++channel) {
    const boost::optional<double> level = channelFermiLevel(channelStates[channel], *smearing);
    if (!level) {
      *why = "the occupations of spin channel " + std::to_string(channel + 1) + " of " + stateFile +
             " do not fix its level";
      return {};
    }
    levels.push_back(*level);
  }
  return levels;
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

double channelLevelNearest(const std::vector<double>& channelLevels, double readLevel) {
  double nearest = channelLevels.at(0);
  for (const double level : channelLevels) {
    if (std::abs(level - readLevel) < std::abs(nearest - readLevel)) nearest = level;
  }
  return nearest;
}
