// The Fermi level against the band energies and occupations of a model crystal: a
// simple-cubic tight-binding band (width 12 eV) below a second one (from 17 eV), each
// occupied as the smearing schemes of the plane-wave programs occupy bands. The true
// level fits whatever the scheme and width; a level no occupation allows is refused by
// name, with the electrons below it and those the occupations hold.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "IO/FermiLevelEvidence.h"
#include "IO/runLogCapture.h"

namespace {

const double pi = 3.14159265358979323846;

struct State {
  double energy;  // eV
  double weight;
};

//! the two bands on an n x n x n grid, equal weights adding up to 1: the lower one
//! -2 t (cos 2 pi kx + cos 2 pi ky + cos 2 pi kz) with t = 1 eV (-6 to 6 eV), the upper one
//! 20 eV - that with t = 0.5 eV (17 to 23 eV)
std::vector<State> modelStates(int n) {
  std::vector<State> states;
  const double weight = 1.0 / (n * n * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int l = 0; l < n; ++l) {
        const double sum = std::cos(2 * pi * i / n) + std::cos(2 * pi * j / n) + std::cos(2 * pi * l / n);
        states.push_back({-2.0 * sum, weight});
        states.push_back({20.0 + 1.0 * sum, weight});
      }
    }
  }
  return states;
}

//! occupation of a state at x = (energy - Fermi level) / width
using Smearing = std::function<double(double x)>;

struct Scheme {
  std::string name;
  Smearing occupation;
};

const std::vector<Scheme>& schemes() {
  static const std::vector<Scheme> all = {
      {"Fermi-Dirac", [](double x) { return 1.0 / (1.0 + std::exp(x)); }},
      {"Gaussian", [](double x) { return 0.5 * std::erfc(x); }},
      {"Methfessel-Paxton 1",
       [](double x) { return 0.5 * std::erfc(x) - x * std::exp(-x * x) / (2.0 * std::sqrt(pi)); }},
      {"cold smearing",
       [](double x) {
         const double v = x + 1.0 / std::sqrt(2.0);
         return 0.5 * std::erfc(v) + std::exp(-v * v) / std::sqrt(2.0 * pi);
       }},
  };
  return all;
}

//! evidence for fermiLevel of the model states occupied by scheme around trueLevel with width
FermiLevelEvidence smearedEvidence(double fermiLevel, const Scheme& scheme, double trueLevel, double width,
                                   double electronsPerState = 2.0) {
  FermiLevelEvidence evidence(fermiLevel, electronsPerState);
  for (const State& state : modelStates(6)) {
    evidence.add(state.energy, scheme.occupation((state.energy - trueLevel) / width), state.weight);
  }
  return evidence;
}

//! evidence for fermiLevel of the model insulator: the lower band full, the upper one empty
FermiLevelEvidence insulatorEvidence(double fermiLevel) {
  FermiLevelEvidence evidence(fermiLevel, 2.0);
  for (const State& state : modelStates(6)) evidence.add(state.energy, state.energy < 10.0 ? 1.0 : 0.0, state.weight);
  return evidence;
}

}  // namespace

TEST(FermiLevelEvidence, TrueLevelOfEverySmearingSchemeAndWidthFits) {
  for (const Scheme& scheme : schemes()) {
    for (double width : {0.01, 0.05, 0.2, 0.5}) {
      for (double trueLevel : {-4.5, -1.3, 0.0, 0.7, 5.2, 12.0}) {
        SCOPED_TRACE(scheme.name + ", width " + std::to_string(width) + ", level " + std::to_string(trueLevel));
        const FermiLevelEvidence evidence = smearedEvidence(trueLevel, scheme, trueLevel, width);
        EXPECT_TRUE(evidence.fermiLevelFits());
        EXPECT_LE(evidence.lowestFermiLevel(), trueLevel);
        EXPECT_GE(evidence.highestFermiLevel(), trueLevel);
        EXPECT_EQ(evidence.problem("calc: the Fermi level", "calc"), "");
      }
    }
  }
}

TEST(FermiLevelEvidence, LevelBeyondEveryBandTheOccupationsFillOrLeaveIsRefused) {
  // The occupations of a metal with its level at 0.7 eV, read beside a level far below
  // every band, far above every occupied one, or in the wrong band altogether.
  for (const Scheme& scheme : schemes()) {
    for (double width : {0.01, 0.2}) {
      for (double wrongLevel : {-272.11386, -8.0, 9.0, 18.0, 138.2}) {
        SCOPED_TRACE(scheme.name + ", width " + std::to_string(width) + ", level " + std::to_string(wrongLevel));
        const FermiLevelEvidence evidence = smearedEvidence(wrongLevel, scheme, 0.7, width);
        EXPECT_FALSE(evidence.fermiLevelFits());
        EXPECT_NE(evidence.problem("calc: the Fermi level", "calc"), "");
      }
    }
  }
}

TEST(FermiLevelEvidence, InsulatorFitsAnyLevelInItsGapFromItsHighestOccupiedStateOn) {
  // The lower band ends at 6 eV, the upper one begins at 17 eV.
  struct Case {
    double level;
    bool fits;
  };
  const std::vector<Case> cases = {
      {6.0, true},  {6.04, true},  {5.96, true},  {8.0, true},  {11.5, true},  {16.99, true},
      {17.04, true}, {5.5, false}, {0.0, false}, {17.5, false}, {-272.11386, false}, {272.11386, false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(insulatorEvidence(c.level).fermiLevelFits(), c.fits);
  }
}

TEST(FermiLevelEvidence, RefusalNamesTheFilesTheLevelTheElectronsBelowItAndThoseOccupied) {
  // The lower band of one spin channel holds 2 electrons per cell; a level below every band
  // has none below it.
  const FermiLevelEvidence below = insulatorEvidence(-272.11386);
  EXPECT_DOUBLE_EQ(below.electronsBelowFermiLevel(), 0.0);
  EXPECT_NEAR(below.electronsInOccupations(), 2.0, 1e-12);
  EXPECT_EQ(below.problem("calc.save/data.xml: the Fermi level (fermi_energy)", "calc.save/data.xml"),
            "calc.save/data.xml: the Fermi level (fermi_energy) is -272.11386 eV, which leaves 0 electrons per cell "
            "in the bands below it, but the occupations of calc.save/data.xml hold 2 and put the Fermi level "
            "between 5.95 and 17.05 eV; a Fermi level and the occupations of one calculation agree, so the files "
            "belong to different calculations or one of them is damaged");
  // Above both bands every state lies below: 4 electrons, of which the occupations hold 2.
  const FermiLevelEvidence above = insulatorEvidence(30.0);
  EXPECT_NEAR(above.electronsBelowFermiLevel(), 4.0, 1e-12);

  const RunLogCapture log;
  EXPECT_THROW(below.require("calc.abo: the Fermi level", "calc_o_WFK"), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: calc.abo: the Fermi level is -272.11386 eV, which leaves 0 electrons"),
            std::string::npos)
      << log.text();
  EXPECT_NO_THROW(insulatorEvidence(8.0).require("calc.abo: the Fermi level", "calc_o_WFK"));
}

TEST(FermiLevelEvidence, TwoSpinChannelsCountOneElectronPerStateAndLevelsAgreeWithOneChannel) {
  // The same occupations in two channels of one electron each hold what one channel of two does.
  for (const Scheme& scheme : schemes()) {
    SCOPED_TRACE(scheme.name);
    FermiLevelEvidence oneChannel = smearedEvidence(0.7, scheme, 0.7, 0.1);
    FermiLevelEvidence twoChannels(0.7, 1.0);
    for (int spin = 0; spin < 2; ++spin) {
      for (const State& state : modelStates(6)) {
        twoChannels.add(state.energy, scheme.occupation((state.energy - 0.7) / 0.1), state.weight);
      }
    }
    EXPECT_NEAR(twoChannels.electronsInOccupations(), oneChannel.electronsInOccupations(), 1e-12);
    EXPECT_NEAR(twoChannels.electronsBelowFermiLevel(), oneChannel.electronsBelowFermiLevel(), 1e-12);
    EXPECT_DOUBLE_EQ(twoChannels.lowestFermiLevel(), oneChannel.lowestFermiLevel());
    EXPECT_DOUBLE_EQ(twoChannels.highestFermiLevel(), oneChannel.highestFermiLevel());
  }
}

TEST(FermiLevelEvidence, StatesOfKpointsWithoutWeightSayNothing) {
  // A band-structure path beside the grid: its k-points carry no weight and no occupation.
  FermiLevelEvidence evidence = insulatorEvidence(8.0);
  for (double energy : {-5.0, 0.0, 5.9}) evidence.add(energy, 0.0, 0.0);
  evidence.add(20.0, 1.0, 0.0);
  EXPECT_TRUE(evidence.fermiLevelFits());
  EXPECT_NEAR(evidence.electronsInOccupations(), 2.0, 1e-12);
}

// Full and empty are within the rounding of 1 and 0 on either side: a tetrahedron weight above
// 1 or below 0 is neither, nor is an occupation that is no number; the extremes are those of
// the full and the empty states alone.
TEST(FullAndEmptyStates, FullAndEmptyOnlyWithinTheRoundingOfOneAndNothing) {
  struct Row {
    std::string what;
    std::vector<std::pair<double, double>> states;  // energy, occupation
    double highestFull, lowestEmpty;
    bool filledInPart;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Row> rows = {
      {"an insulator", {{1.0, 1.0}, {3.0, 1.0 - 1e-5}, {5.0, 1e-5}, {7.0, 0.0}}, 3.0, 5.0, false},
      {"a state in part", {{1.0, 1.0}, {4.0, 0.5}, {6.0, 0.0}}, 1.0, 6.0, true},
      {"a weight above full", {{1.0, 1.0}, {4.0, 1.1}, {6.0, 0.0}}, 1.0, 6.0, true},
      {"a weight below empty", {{1.0, 1.0}, {4.0, -0.05}, {6.0, 0.0}}, 1.0, 6.0, true},
      {"no number", {{1.0, 1.0}, {4.0, std::numeric_limits<double>::quiet_NaN()}}, 1.0, inf, true},
      {"none full", {{2.0, 0.0}}, -inf, 2.0, false},
  };
  for (const Row& row : rows) {
    FullAndEmptyStates states(1e-4);
    for (const auto& state : row.states) states.add(state.first, state.second);
    EXPECT_EQ(states.highestFull(), row.highestFull) << row.what;
    EXPECT_EQ(states.lowestEmpty(), row.lowestEmpty) << row.what;
    EXPECT_EQ(states.anyFilledInPart(), row.filledInPart) << row.what;
  }
}
