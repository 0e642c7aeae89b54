// The Fermi level of one spin channel, found from the occupations a smearing gave its
// states: the occupation functions against their closed forms (or the integral of the delta
// the program defines), the level a model channel was occupied up to found again under every
// smearing, while occupations that another scheme made, or that leave no state filled in
// part, fix no level; and the one level of a fixed-moment run, which the printed level's own
// channel keeps and which a gapped channel takes wherever it lies in its gap.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IO/spinChannelFermiLevels.h"

namespace {

const double pi = 3.14159265358979323846;
using Kind = OccupationScheme::Kind;

OccupationScheme schemeOf(Kind kind, double width, int order = 1, double parameter = 0.0) {
  return OccupationScheme::smearing(kind, width, "model", order, parameter);
}

//! ABINIT's occopt 4 and 5: the delta (3/2 - t^2)(1 - a t) exp(-t^2)/sqrt(pi) of t = (level -
//! energy) / width, integrated from -infinity to t by Simpson's rule
double integratedColdDelta(double a, double t) {
  const auto delta = [a](double u) { return (1.5 - u * u) * (1.0 - a * u) * std::exp(-u * u) / std::sqrt(pi); };
  const double from = -12.0;
  if (t <= from) return 0.0;
  const int steps = 20000;
  const double h = (t - from) / steps;
  double sum = delta(from) + delta(t);
  for (int i = 1; i < steps; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * delta(from + i * h);
  return sum * h / 3.0;
}

struct Smearing {
  OccupationScheme scheme;
  //! the occupation as the programs define it, x = (energy - level) / width
  double (*closedForm)(double x);
};

double fermiDirac(double x) { return 1.0 / (1.0 + std::exp(x)); }
double gaussian(double x) { return 0.5 * (1.0 - std::erf(x)); }
// Methfessel-Paxton: 1/2 erfc(x) + sum A_n H_{2n-1}(x) exp(-x^2), A_n = (-1)^n / (n! 4^n sqrt(pi))
double methfesselPaxton1(double x) { return 0.5 * std::erfc(x) - 2.0 * x * std::exp(-x * x) / (4.0 * std::sqrt(pi)); }
double methfesselPaxton2(double x) {
  return methfesselPaxton1(x) + (8 * x * x * x - 12 * x) * std::exp(-x * x) / (32.0 * std::sqrt(pi));
}
// Quantum ESPRESSO's cold smearing: with xp = -x - 1/sqrt(2), 1/2 erf(xp) + exp(-xp^2)/sqrt(2 pi) + 1/2
double coldQE(double x) {
  const double xp = -x - 1.0 / std::sqrt(2.0);
  return 0.5 * std::erf(xp) + std::exp(-xp * xp) / std::sqrt(2.0 * pi) + 0.5;
}
double coldABINIT4(double x) { return integratedColdDelta(-0.5634, -x); }
double coldABINIT5(double x) { return integratedColdDelta(-0.8165, -x); }
// a box one width wide around the level
double uniform(double x) { return x < -0.5 ? 1.0 : (x > 0.5 ? 0.0 : 0.5 - x); }

std::vector<Smearing> everySmearing(double width) {
  return {{schemeOf(Kind::fermiDirac, width), fermiDirac},
          {schemeOf(Kind::gaussian, width), gaussian},
          {schemeOf(Kind::methfesselPaxton, width, 1), methfesselPaxton1},
          {schemeOf(Kind::methfesselPaxton, width, 2), methfesselPaxton2},
          {schemeOf(Kind::coldSmearing, width), coldQE},
          {schemeOf(Kind::coldSmearingWithParameter, width, 1, -0.5634), coldABINIT4},
          {schemeOf(Kind::coldSmearingWithParameter, width, 1, -0.8165), coldABINIT5},
          {schemeOf(Kind::uniform, 5.0 * width), uniform}};
}

//! a tight-binding band -2 t (cos 2 pi kx + cos 2 pi ky + cos 2 pi kz), t = 1 eV, on an
//! 8 x 8 x 8 grid of equal weights, raised by raise eV and occupied by occupation(energy)
template <typename Occupation>
std::vector<ChannelState> modelChannel(Occupation occupation, double raise = 0.0) {
  std::vector<ChannelState> states;
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int l = 0; l < n; ++l) {
        const double energy =
            raise - 2.0 * (std::cos(2 * pi * i / n) + std::cos(2 * pi * j / n) + std::cos(2 * pi * l / n));
        states.push_back({energy, occupation(energy), 1.0 / (n * n * n)});
      }
    }
  }
  return states;
}

std::vector<ChannelState> smearedChannel(const Smearing& smearing, double level) {
  return modelChannel([&](double energy) { return smearing.closedForm((energy - level) / smearing.scheme.width()); });
}

//! the model band full and a copy of it 14 eV higher empty: a gap from 6 to 8 eV
std::vector<ChannelState> gappedChannel() {
  std::vector<ChannelState> states = modelChannel([](double) { return 1.0; });
  for (const ChannelState& empty : modelChannel([](double) { return 0.0; }, 14.0)) states.push_back(empty);
  return states;
}

TEST(SmearedOccupation, EverySchemeIsItsClosedForm) {
  for (const Smearing& smearing : everySmearing(1.0)) {
    const double width = smearing.scheme.width();
    for (double x : {-3.0, -0.7, -0.2, 0.0, 0.4, 1.3, 5.0}) {
      EXPECT_NEAR(smearing.scheme.occupation(x / width), smearing.closedForm(x / width), 1e-10)
          << smearing.scheme.name() << ", x " << x;
    }
    // Full far below the level, empty far above it, whatever the scheme.
    EXPECT_NEAR(smearing.scheme.occupation(-50.0), 1.0, 1e-10) << smearing.scheme.name();
    EXPECT_NEAR(smearing.scheme.occupation(50.0), 0.0, 1e-10) << smearing.scheme.name();
  }
}

TEST(ChannelFermiLevel, IsTheLevelTheOccupationsWereMadeWithUnderEverySmearing) {
  for (const double width : {0.2, 0.3}) {
    for (const Smearing& smearing : everySmearing(width)) {
      for (double level : {-1.3, 0.0, 0.77}) {
        const boost::optional<double> found = channelFermiLevel(smearedChannel(smearing, level), smearing.scheme, 0.0);
        ASSERT_TRUE(found) << smearing.scheme.name() << ", width " << width << ", level " << level;
        EXPECT_NEAR(*found, level, 1e-6) << smearing.scheme.name() << ", width " << width;
      }
    }
  }
}

TEST(ChannelFermiLevel, OccupationsOfAnotherSchemeOrWithoutPartlyFilledStatesFixNoLevel) {
  const Smearing fermiDiracSmearing{schemeOf(Kind::fermiDirac, 0.2), fermiDirac};
  const std::vector<ChannelState> madeByFermiDirac = smearedChannel(fermiDiracSmearing, 0.3);
  EXPECT_FALSE(channelFermiLevel(madeByFermiDirac, schemeOf(Kind::gaussian, 0.2), 0.0));
  EXPECT_FALSE(channelFermiLevel(madeByFermiDirac, schemeOf(Kind::coldSmearingWithParameter, 0.2, 1, -0.5634), 0.0));
  // The same function at another width gives other occupations as well.
  EXPECT_FALSE(channelFermiLevel(madeByFermiDirac, schemeOf(Kind::fermiDirac, 0.4), 0.0));
  // Schemes that are no smearing tell no level from single states.
  EXPECT_FALSE(channelFermiLevel(madeByFermiDirac, OccupationScheme::withoutWidth(Kind::tetrahedra, "model"), 0.0));
  // A level far below the band leaves every state empty: nothing tells where it lies.
  EXPECT_FALSE(channelFermiLevel(smearedChannel(fermiDiracSmearing, -20.0), fermiDiracSmearing.scheme, 0.0));
  EXPECT_FALSE(channelFermiLevel({}, fermiDiracSmearing.scheme, 0.0));
}

TEST(ChannelGap, IsBetweenTheHighestFullAndTheLowestEmptyStateOfAChannelWithoutPartlyFilledStates) {
  const boost::optional<ChannelGap> gap = channelGap(gappedChannel());
  ASSERT_TRUE(gap);
  EXPECT_NEAR(gap->highestFull, 6.0, 1e-12);
  EXPECT_NEAR(gap->lowestEmpty, 8.0, 1e-12);
  EXPECT_FALSE(channelGap(smearedChannel({schemeOf(Kind::fermiDirac, 0.2), fermiDirac}, 0.3)));
}

struct SharedCase {
  std::string name;
  //! per channel the Fermi-Dirac level (eV) of a metallic one, NaN for the gapped one (6 to 8 eV)
  std::vector<double> metallicLevels;
  double printed;
  int printedChannel;
  //! expected; empty where the channels' levels are not told (a warning)
  std::vector<double> levelAboveShared;
  int heldChannel;
};

TEST(SharedFermiLevel, ThePrintedLevelsChannelKeepsItsEnergiesAndGappedChannelsTakeAnyLevelInTheirGaps) {
  const double gapped = std::nan("");
  const OccupationScheme fermiDiracScheme = schemeOf(Kind::fermiDirac, 0.2);
  const std::vector<SharedCase> cases = {
      // both gapped, the printed level in both gaps: nothing moves
      {"insulator", {gapped, gapped}, 6.0, 1, {0.0, 0.0}, 1},
      // the channel not said: the first whose gap holds the level
      {"insulator, channel not said", {gapped, gapped}, 7.5, -1, {0.0, 0.0}, 0},
      // above the gap of the printed channel: refused (levelAboveShared of one NaN marks it)
      {"level above the gaps", {gapped, gapped}, 8.3, 1, {std::nan("")}, 1},
      // both metallic: the printed (second) channel keeps its energies, though the level
      // printed lies at the first channel's own level
      {"metal", {6.5, 7.2}, 6.5, 1, {-0.7, 0.0}, 1},
      // without the printed level's channel, that whose level lies nearest it
      {"metal, channel not said", {6.5, 7.2}, 6.55, -1, {0.0, 0.7}, 0},
      // half-metals: the gapped channel takes the metallic channel's level, or the metallic
      // channel is moved onto the printed level of the gapped one
      {"half-metal, metallic channel printed", {gapped, 7.2}, 7.2, 1, {0.0, 0.0}, 1},
      {"half-metal, channel not said", {7.2, gapped}, 7.25, -1, {0.0, 0.0}, 0},
      {"half-metal, gapped channel printed", {7.2, gapped}, 6.9, 1, {0.3, 0.0}, 1},
      // the gapped channel takes the middle of its own gap (6 to 8 eV), 1.6 eV below the level
      {"half-metal, metallic level beyond the gap", {gapped, 8.6}, 8.6, 1, {-1.6, 0.0}, 1},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<ChannelState>> channels;
    for (const double level : c.metallicLevels) {
      channels.push_back(std::isnan(level) ? gappedChannel()
                                           : modelChannel([&](double e) { return fermiDirac((e - level) / 0.2); }, 7.0));
    }
    PrintedFermiLevel printed;
    printed.level = c.printed;
    printed.rounding = 1e-4;
    printed.channel = c.printedChannel;
    printed.field = "model.abo: the Fermi level";
    std::string why;
    if (c.levelAboveShared.size() == 1 && std::isnan(c.levelAboveShared[0])) {
      EXPECT_THROW(sharedFermiLevel(channels, fermiDiracScheme, printed, "model_WFK", &why), std::exception);
      continue;
    }
    const SharedFermiLevel shared = sharedFermiLevel(channels, fermiDiracScheme, printed, "model_WFK", &why);
    ASSERT_EQ(shared.levelAboveShared.size(), c.levelAboveShared.size()) << why;
    for (std::size_t i = 0; i < c.levelAboveShared.size(); ++i) {
      EXPECT_NEAR(shared.levelAboveShared[i], c.levelAboveShared[i], 1e-6) << "channel " << i;
    }
    EXPECT_EQ(shared.heldChannel, c.heldChannel);
  }
}

TEST(SharedFermiLevel, AChannelFilledInPartByASchemeThatTellsNoLevelIsNamed) {
  std::vector<std::vector<ChannelState>> channels = {
      gappedChannel(), modelChannel([](double e) { return fermiDirac((e - 7.2) / 0.2); }, 7.0)};
  PrintedFermiLevel printed;
  printed.level = 7.2;
  std::string why;
  const SharedFermiLevel shared = sharedFermiLevel(
      channels, OccupationScheme::withoutWidth(Kind::tetrahedra, "ISMEAR -5 in vasprun.xml"), printed, "vasprun.xml", &why);
  EXPECT_TRUE(shared.levelAboveShared.empty());
  EXPECT_EQ(why, "spin channel 2 of vasprun.xml has states filled in part, and the occupations of ISMEAR -5 in "
                 "vasprun.xml (tetrahedra) do not tell its own level");
}

TEST(SharedFermiLevel, AChannelWithEmptyStatesBelowFullOnesHasNoLevelAndIsNamed) {
  // Fixed occupations fill the lowest bands of each k-point: the model band full, a copy of it
  // 10 eV higher empty, so that empty states from 4 eV lie below full ones up to 6 eV.
  std::vector<ChannelState> overlapping = modelChannel([](double) { return 1.0; });
  for (const ChannelState& empty : modelChannel([](double) { return 0.0; }, 10.0)) overlapping.push_back(empty);
  PrintedFermiLevel printed;
  printed.level = 6.0;
  printed.rounding = 1e-4;
  std::string why;
  const SharedFermiLevel shared = sharedFermiLevel({gappedChannel(), overlapping},
                                                   OccupationScheme::withoutWidth(Kind::fixed, "occopt 1 in si.abo"),
                                                   printed, "si_o_WFK", &why);
  EXPECT_TRUE(shared.levelAboveShared.empty());
  EXPECT_EQ(why,
            "spin channel 2 of si_o_WFK fills its bands by their count at each k-point, leaving empty states below "
            "full ones (its highest full state at 6 eV, its lowest empty one at 4 eV), so no level lies between its "
            "full and its empty states");
}

TEST(PrintedRounding, IsHalfAUnitOfTheLastPrintedDigit) {
  EXPECT_DOUBLE_EQ(printedRounding("0.33183", 1.0), 5e-6);
  EXPECT_DOUBLE_EQ(printedRounding("3.2666381E+00", 1.0), 5e-8);
  EXPECT_DOUBLE_EQ(printedRounding("-1.25D-02", 2.0), 1e-4);
  EXPECT_DOUBLE_EQ(printedRounding("7", 1.0), 0.5);
  EXPECT_EQ(printedRounding("abc", 1.0), 0.0);
}

TEST(EnergyOnSharedFermiLevel, ChannelLevelFallsOnTheSharedOne) {
  // A channel whose level is 0.4 eV below the shared one: its level moves onto the shared one.
  EXPECT_DOUBLE_EQ(energyOnSharedFermiLevel(8.1, 8.1 - 8.5), 8.5);
  EXPECT_DOUBLE_EQ(energyOnSharedFermiLevel(7.0, 0.0), 7.0);
}

}  // namespace
