// ABINIT's single smearings as ABINIT computes them: its own occupations, as it wrote them into
// real runs' _WFK files, against the table; and the table against the closed forms, which it
// follows except at uniform smearing's corners and Fermi-Dirac's far tails.

#include "IO/ABINITSmearingTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "IO/OccupationScheme.h"

namespace {
//! a state of a real ABINIT run (Si, one atom per cell, 4x4x4 grid): the run's occopt and
//! tsmear, the level (fermie) of its _WFK header, and the state's energy and occupation as the
//! _WFK holds them (Hartree; electrons, 2 for a full state)
struct WrittenState {
  int occopt;
  double tsmear, fermie, energy, occupation;
};

const std::vector<WrittenState> writtenStates = {
    // uniform smearing, 1 Ha wide: states near the edges of the box, where ABINIT rounds its
    // corners (0.0019 where the box gives 0.0017, 2.1e-4 where it gives 0), and far past them
    {8, 1.0, 0.3241901788432057, -0.17034098027448777, 1.989062347017385},
    {8, 1.0, 0.3241901788432057, 0.3582810823581777, 0.9318181929700561},
    {8, 1.0, 0.3241901788432057, 0.6766686165014658, 0.2950431246834797},
    {8, 1.0, 0.3241901788432057, 0.8232078019125267, 0.001901666657253902},
    {8, 1.0, 0.3241901788432057, 0.8243748753707676, 0.0002085311482211777},
    {8, 1.0, 0.3241901788432057, 0.9524655694876658, 1.2536409377413759e-78},
    {8, 1.0, 0.3241901788432057, 1.3788280347647475, 2.17e-322},
    // Fermi-Dirac, 0.5 Ha
    {3, 0.5, 0.038950099170084504, -0.17350661297625267, 1.209316778543091},
    {3, 0.5, 0.038950099170084504, 0.4839310515673561, 0.5822353780181235},
    {3, 0.5, 0.038950099170084504, 1.419081635590742, 0.11901928109077932},
    // cold smearing, a = -0.5634 (0.5 Ha) and -0.8165 (0.1 Ha)
    {4, 0.5, 0.37914606652759947, -0.17415306650089976, 2.133577690861557},
    {4, 0.5, 0.37914606652759947, 1.4161869360623276, 0.003873484468287893},
    {5, 0.1, 0.3718200588209233, -0.16435489951878657, 2.000000000005201},
    {5, 0.1, 0.3718200588209233, 0.9716996447605613, 3.1909817113817286e-19},
    // Methfessel-Paxton of order 1, 0.1 Ha
    {6, 0.1, 0.37182453654283465, -0.17466531555064835, 2.000000000000306},
    {6, 0.1, 0.37182453654283465, 0.44287101620097385, 0.07305247457374173},
    {6, 0.1, 0.37182453654283465, 0.9716603180535145, -2.102331397132399e-19},
    // Gaussian, 1 Ha
    {7, 1.0, 0.11312417659656715, -0.1701309184113878, 1.3112729811590478},
    {7, 1.0, 0.11312417659656715, 0.665109045600079, 0.43502338480405595},
    {7, 1.0, 0.11312417659656715, 1.4022132078585952, 0.06829624379111816},
};

//! the closed form of occopt's smearing of width 1, at OccupationScheme's x (positive above the level)
OccupationScheme closedForm(int occopt) {
  using Kind = OccupationScheme::Kind;
  switch (occopt) {
    case 3:
      return OccupationScheme::smearing(Kind::fermiDirac, 1.0, "occopt 3");
    case 4:
      return OccupationScheme::smearing(Kind::coldSmearingWithParameter, 1.0, "occopt 4", 1, static_cast<double>(-0.5634f));
    case 5:
      return OccupationScheme::smearing(Kind::coldSmearingWithParameter, 1.0, "occopt 5", 1, static_cast<double>(-0.8165f));
    case 6:
      return OccupationScheme::smearing(Kind::methfesselPaxton, 1.0, "occopt 6", 1);
    case 7:
      return OccupationScheme::smearing(Kind::gaussian, 1.0, "occopt 7");
    default:
      return OccupationScheme::smearing(Kind::uniform, 1.0, "occopt 8");
  }
}
}  // namespace

TEST(ABINITSmearingTable, GivesEachStateWhatABINITWroteForIt) {
  for (const WrittenState& state : writtenStates) {
    const auto table = ABINITSmearingTable::forOccopt(state.occopt);
    ASSERT_TRUE(table);
    // ABINIT's own argument: the state's distance below the level times 1 / tsmear
    const double x = (state.fermie - state.energy) * (1.0 / state.tsmear);
    EXPECT_NEAR(2.0 * table->occupation(x), state.occupation, 2.0 * table->roundingBound())
        << "occopt " << state.occopt << ", state at " << state.energy << " Ha";
  }
}

TEST(ABINITSmearingTable, RoundsUniformSmearingsCornersWhereTheBoxDoesNot) {
  // the state of the run above 0.50018 widths past the box's upper edge holds 1.04e-4 of a state
  const auto table = ABINITSmearingTable::forOccopt(8);
  const double x = (0.3241901788432057 - 0.8243748753707676) / 1.0;
  EXPECT_GT(table->occupation(x), 1e-4);
  EXPECT_EQ(closedForm(8).occupation(-x), 0.0);
}

TEST(ABINITSmearingTable, FollowsTheClosedFormsAwayFromWhereABINITDepartsFromThem) {
  // The five-point rule integrates cubics exactly and the spline interpolates them exactly, so
  // away from the box's corners the table departs from the closed forms by some h^4 times the
  // delta's fourth derivative: well below 1e-11 at these steps.
  const double ruleAccuracy = 1e-11;
  for (int occopt = 3; occopt <= 8; ++occopt) {
    SCOPED_TRACE("occopt " + std::to_string(occopt));
    const auto table = ABINITSmearingTable::forOccopt(occopt);
    const OccupationScheme exact = closedForm(occopt);
    const double limit = occopt == 3 ? 30.0 : 6.0;
    double worst = 0.0;
    for (double x = -limit + 1e-3; x < limit; x += 0.00731) {
      if (occopt == 8 && std::abs(std::abs(x) - 0.5) < 0.03) continue;
      worst = std::max(worst, std::abs(table->occupation(x) - exact.occupation(-x)));
    }
    EXPECT_LT(worst, ruleAccuracy);
    // beyond the table's ends a state is empty or full
    EXPECT_EQ(table->occupation(-limit - 1.0), 0.0);
    EXPECT_NEAR(table->occupation(limit + 1.0), 1.0, 2e-16);
  }
}

TEST(ABINITSmearingTable, TurnsWhereTheDeltaChangesSign) {
  // Methfessel-Paxton's delta (3/2 - x^2) exp(-x^2) / sqrt(pi) changes sign at +-sqrt(3/2), cold
  // smearing's (with a) also at 1 / a (ABINIT's sign of x); each is a turn of the table within
  // the spline's accuracy, and the others lie where the table's values are settled to 1e-10.
  const double rootAccuracy = 1e-8;
  struct Case {
    int occopt;
    std::vector<double> roots;
  };
  const double r = std::sqrt(1.5);
  for (const Case& c : {Case{6, {-r, r}}, Case{4, {1.0 / static_cast<double>(-0.5634f), -r, r}}}) {
    SCOPED_TRACE("occopt " + std::to_string(c.occopt));
    const auto table = ABINITSmearingTable::forOccopt(c.occopt);
    std::vector<double> inner;
    for (double turn : table->turningPoints()) {
      if (std::abs(turn) < 5.0) {
        inner.push_back(turn);
      } else {
        const double settled = turn < 0.0 ? 0.0 : 1.0;
        EXPECT_NEAR(table->occupation(turn), settled, 1e-10) << turn;
      }
    }
    ASSERT_EQ(inner.size(), c.roots.size());
    for (std::size_t i = 0; i < inner.size(); ++i) EXPECT_NEAR(inner[i], c.roots[i], rootAccuracy);
  }
}

TEST(ABINITSmearingTable, BoundsWhatAnotherBuildOfABINITMayRoundOtherwiseFarBelowTheOldAllowance) {
  for (int occopt = 3; occopt <= 8; ++occopt) {
    const auto table = ABINITSmearingTable::forOccopt(occopt);
    EXPECT_GT(table->roundingBound(), 0.0) << occopt;
    EXPECT_LT(table->roundingBound(), 1e-10) << occopt;
  }
  EXPECT_FALSE(ABINITSmearingTable::forOccopt(2));
  EXPECT_FALSE(ABINITSmearingTable::forOccopt(9));
}
