// The Fermi level of one spin channel, found from the occupations a smearing function gave
// its states: the occupation functions against their closed forms, and the level a model
// channel was occupied up to found again for each function, while occupations that another
// function made, or that leave no state filled in part, fix no level.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IO/spinChannelFermiLevels.h"

namespace {

const double pi = 3.14159265358979323846;

SmearingFunction smearingOf(SmearingFunction::Kind kind, double width, int order = 0) {
  SmearingFunction smearing;
  smearing.kind = kind;
  smearing.width = width;
  smearing.order = order;
  return smearing;
}

//! a tight-binding band -2 t (cos 2 pi kx + cos 2 pi ky + cos 2 pi kz), t = 1 eV, on an
//! 8 x 8 x 8 grid of equal weights, occupied by occupation(energy)
std::vector<ChannelState> modelChannel(double (*occupation)(double, const SmearingFunction&, double),
                                       const SmearingFunction& smearing, double level) {
  std::vector<ChannelState> states;
  const int n = 8;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int l = 0; l < n; ++l) {
        const double energy =
            -2.0 * (std::cos(2 * pi * i / n) + std::cos(2 * pi * j / n) + std::cos(2 * pi * l / n));
        states.push_back({energy, occupation(energy, smearing, level), 1.0 / (n * n * n)});
      }
    }
  }
  return states;
}

//! the occupations written out as the programs define them, x = (energy - level) / width
double closedFormOccupation(double energy, const SmearingFunction& smearing, double level) {
  const double x = (energy - level) / smearing.width;
  switch (smearing.kind) {
    case SmearingFunction::Kind::FermiDirac:
      return 1.0 / (1.0 + std::exp(x));
    case SmearingFunction::Kind::Gaussian:
      return 0.5 * (1.0 - std::erf(x));
    case SmearingFunction::Kind::MethfesselPaxton:
      // orders 1 and 2: 1/2 erfc(x) + sum A_n H_{2n-1}(x) exp(-x^2), A_n = (-1)^n / (n! 4^n sqrt(pi))
      double value = 0.5 * std::erfc(x) - 2.0 * x * std::exp(-x * x) / (4.0 * std::sqrt(pi));
      if (smearing.order >= 2) value += (8 * x * x * x - 12 * x) * std::exp(-x * x) / (32.0 * std::sqrt(pi));
      return value;
  }
  return 0.0;
}

TEST(SmearedOccupation, EachFunctionIsItsClosedForm) {
  const std::vector<SmearingFunction> functions = {
      smearingOf(SmearingFunction::Kind::FermiDirac, 1.0), smearingOf(SmearingFunction::Kind::Gaussian, 1.0),
      smearingOf(SmearingFunction::Kind::MethfesselPaxton, 1.0, 1),
      smearingOf(SmearingFunction::Kind::MethfesselPaxton, 1.0, 2)};
  for (const SmearingFunction& smearing : functions) {
    for (double x : {-3.0, -0.7, 0.0, 0.4, 1.3, 5.0}) {
      EXPECT_NEAR(smearedOccupation(smearing, x), closedFormOccupation(x, smearing, 0.0), 1e-14)
          << "kind " << static_cast<int>(smearing.kind) << ", order " << smearing.order << ", x " << x;
    }
  }
  // Half filled at the level, full far below, empty far above, whatever the function.
  for (const SmearingFunction& smearing : functions) {
    EXPECT_DOUBLE_EQ(smearedOccupation(smearing, 0.0), 0.5);
    EXPECT_NEAR(smearedOccupation(smearing, -50.0), 1.0, 1e-15);
    EXPECT_NEAR(smearedOccupation(smearing, 50.0), 0.0, 1e-15);
  }
  // Methfessel-Paxton of order 0 is the Gaussian.
  EXPECT_DOUBLE_EQ(smearedOccupation(smearingOf(SmearingFunction::Kind::MethfesselPaxton, 1.0, 0), 0.8),
                   smearedOccupation(smearingOf(SmearingFunction::Kind::Gaussian, 1.0), 0.8));
}

TEST(ChannelFermiLevel, IsTheLevelTheOccupationsWereMadeWith) {
  const std::vector<SmearingFunction> functions = {
      smearingOf(SmearingFunction::Kind::FermiDirac, 0.05), smearingOf(SmearingFunction::Kind::FermiDirac, 0.3),
      smearingOf(SmearingFunction::Kind::Gaussian, 0.1), smearingOf(SmearingFunction::Kind::MethfesselPaxton, 0.2, 1),
      smearingOf(SmearingFunction::Kind::MethfesselPaxton, 0.2, 2)};
  for (const SmearingFunction& smearing : functions) {
    for (double level : {-1.3, 0.0, 0.77}) {
      const boost::optional<double> found = channelFermiLevel(modelChannel(closedFormOccupation, smearing, level), smearing);
      ASSERT_TRUE(found) << "kind " << static_cast<int>(smearing.kind) << ", level " << level;
      EXPECT_NEAR(*found, level, 1e-9) << "kind " << static_cast<int>(smearing.kind);
    }
  }
}

TEST(ChannelFermiLevel, OccupationsOfAnotherFunctionOrWithoutPartlyFilledStatesFixNoLevel) {
  const SmearingFunction fermiDirac = smearingOf(SmearingFunction::Kind::FermiDirac, 0.2);
  const SmearingFunction gaussian = smearingOf(SmearingFunction::Kind::Gaussian, 0.2);
  EXPECT_FALSE(channelFermiLevel(modelChannel(closedFormOccupation, fermiDirac, 0.3), gaussian));
  // The same function at another width gives other occupations as well.
  EXPECT_FALSE(channelFermiLevel(modelChannel(closedFormOccupation, fermiDirac, 0.3),
                                 smearingOf(SmearingFunction::Kind::FermiDirac, 0.4)));
  // A level far below the band leaves every state empty: nothing tells where it lies.
  EXPECT_FALSE(channelFermiLevel(modelChannel(closedFormOccupation, fermiDirac, -20.0), fermiDirac));
  EXPECT_FALSE(channelFermiLevel({}, fermiDirac));
}

TEST(EnergyOnSharedFermiLevel, ChannelLevelFallsOnTheSharedOne) {
  // A channel whose level is 0.4 eV below the shared one: its level moves onto the shared one.
  EXPECT_DOUBLE_EQ(energyOnSharedFermiLevel(8.1, 8.1 - 8.5), 8.5);
  EXPECT_DOUBLE_EQ(energyOnSharedFermiLevel(7.0, 0.0), 7.0);
}

}  // namespace
