#include "IO/spinChannelFermiLevels.h"

#include <boost/math/constants/constants.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace {
// Bisection to far below the round-off of any level a file prints.
constexpr int bisectionSteps = 200;
// Widths beyond which smearing leaves a state full or empty to double precision.
constexpr double smearingReach = 40.0;

// Methfessel-Paxton occupation of order n: the Gaussian's plus sum_k A_k H_{2k-1}(x) exp(-x^2).
double methfesselPaxtonOccupation(int order, double x) {
  const double pi = boost::math::constants::pi<double>();
  double occupation = 0.5 * std::erfc(x);
  if (order <= 0) return occupation;
  const double gauss = std::exp(-x * x);
  // Hermite polynomials by their recurrence H_{k+1} = 2x H_k - 2k H_{k-1}.
  double hLower = 1.0;    // H_0
  double hUpper = 2.0 * x;  // H_1
  int degree = 1;
  double coefficient = 1.0 / std::sqrt(pi);
  for (int k = 1; k <= order; ++k) {
    coefficient *= -1.0 / (4.0 * k);
    occupation += coefficient * hUpper * gauss;
    // two steps to the next odd degree
    for (int step = 0; step < 2; ++step) {
      const double next = 2.0 * x * hUpper - 2.0 * degree * hLower;
      hLower = hUpper;
      hUpper = next;
      ++degree;
    }
  }
  return occupation;
}
}  // namespace

double smearedOccupation(const SmearingFunction& smearing, double x) {
  switch (smearing.kind) {
    case SmearingFunction::Kind::FermiDirac:
      if (x > smearingReach) return 0.0;
      if (x < -smearingReach) return 1.0;
      return 1.0 / (1.0 + std::exp(x));
    case SmearingFunction::Kind::Gaussian:
      return 0.5 * std::erfc(x);
    case SmearingFunction::Kind::MethfesselPaxton:
      return methfesselPaxtonOccupation(smearing.order, x);
  }
  return 0.0;
}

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
  const auto electronsBelow = [&](double level) {
    double sum = 0.0;
    for (const ChannelState& state : states) {
      sum += state.weight * smearedOccupation(smearing, (state.energy - level) / smearing.width);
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
    const double given = smearedOccupation(smearing, (state.energy - level) / smearing.width);
    if (!(std::abs(given - state.occupation) <= smearedOccupationAgreement)) return boost::none;
  }
  return level;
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
