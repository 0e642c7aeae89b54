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

namespace {
//! a state of a real ABINIT run under a re-smearing (Si, one atom per cell, 4x4x4 grid but for
//! tphysel 3e-6, 8x8x8): occopt, tsmear and tphysel (Hartree), the level (fermie) of its _WFK
//! header, and the state's energy and occupation as the _WFK holds them
struct ReSmearedState {
  int occopt;
  double tsmear, tphysel, fermie, energy, occupation;
};

const std::vector<ReSmearedState> reSmearedStates = {
    // Gaussian, tphysel a tenth of tsmear and exactly tsmear / 600
    {7, 0.01, 0.001, 0.3707065207272169, 0.3756279226298069, 0.5000073157937713},
    {7, 0.06, 1e-4, 0.362747172938781, 0.2726533458983868, 1.966289067701192},
    {7, 0.06, 1e-4, 0.362747172938781, 0.3379529443558665, 1.4410489289773902},
    // cold smearing under a tphysel ten times tsmear
    {4, 0.02, 0.2, 0.3103223026348336, -0.08398155678548146, 1.7555536196429162},
    {4, 0.02, 0.2, 0.3103223026348336, -0.1752315174162634, 1.8378467751816958},
    // uniform under a tenth, where the table rounds the box's corners
    {8, 0.1, 0.01, 0.3651710474156816, 0.3378938637933806, 1.526010692342169},
    {8, 0.1, 0.01, 0.3651710474156816, 0.3758843239008589, 0.7891692217464612},
    // Methfessel-Paxton under 1e-4 of tsmear
    {6, 0.1, 1e-5, 0.3601709874046365, 0.3379606472942747, 1.3750249866906392},
    {6, 0.1, 1e-5, 0.3601709874046365, 0.37594173117351576, 0.7250609345488779},
    // uniform under 3e-5 of tsmear, whose points do not resolve Fermi-Dirac: the last state lies
    // 0.0767 of a state from the convolution
    {8, 0.1, 3e-6, 0.37364629184281806, 0.35940693927238077, 1.4014442783005747},
    {8, 0.1, 3e-6, 0.37364629184281806, 0.39681498518212027, 0.38332032663674581},
};
}  // namespace

TEST(ABINITSmearingTable, ReSmearingGivesEachStateWhatABINITWroteForIt) {
  for (const ReSmearedState& state : reSmearedStates) {
    const auto table = ABINITSmearingTable::reSmearing(state.occopt, state.tsmear, state.tphysel);
    ASSERT_TRUE(table);
    EXPECT_LT(table->roundingBound(), 1e-8);
    // ABINIT's own argument, in widths of tphysel
    const double x = (state.fermie - state.energy) * (1.0 / state.tphysel);
    EXPECT_NEAR(2.0 * table->occupation(x), state.occupation, 2.0 * table->roundingBound())
        << "occopt " << state.occopt << ", tphysel " << state.tphysel << ", state at " << state.energy << " Ha";
  }
}

TEST(ABINITSmearingTable, ReSmearingFollowsTheConvolutionWhereItsPointsResolveFermiDirac) {
  // At tphysel of tsmear / 600 or more the points of the sum lie within a width of Fermi-Dirac:
  // the table follows the closed-form convolution (to 3e-6 at the box's rounded corners, far
  // closer elsewhere); below, the run of 3e-5 above departs from it by 0.0767 of a state.
  struct Case {
    int occopt;
    double tsmear, tphysel, within;
  };
  for (const Case& c : {Case{7, 0.06, 1e-4, 1e-9}, Case{7, 0.01, 0.001, 1e-11}, Case{4, 0.02, 0.2, 1e-11},
                        Case{8, 0.1, 0.01, 3e-6}, Case{6, 0.1, 0.001, 1e-9}}) {
    SCOPED_TRACE("occopt " + std::to_string(c.occopt) + ", tphysel " + std::to_string(c.tphysel));
    OccupationScheme own = closedForm(c.occopt);
    const OccupationScheme convolution = own.reSmearingFermiDirac(c.tphysel / c.tsmear, "");
    const OccupationScheme tabulated = convolution.tabulatedAsABINIT(c.occopt, c.tsmear, c.tphysel);
    ASSERT_TRUE(tabulated.tabulated());
    EXPECT_EQ(tabulated.tabulationCaveat(), "");
    double worst = 0.0;
    for (double x = -3.0; x <= 3.0; x += 0.01373) {
      worst = std::max(worst, std::abs(tabulated.occupation(x) - convolution.occupation(x)));
    }
    EXPECT_LT(worst, c.within);
  }
  const OccupationScheme box = closedForm(8).reSmearingFermiDirac(3e-5, "");
  const OccupationScheme boxTable = box.tabulatedAsABINIT(8, 0.1, 3e-6);
  const ReSmearedState& far = reSmearedStates.back();
  const double x = (far.energy - far.fermie) / far.tsmear;
  EXPECT_NEAR(boxTable.occupation(x), far.occupation / 2.0, 1e-13);
  EXPECT_GT(std::abs(box.occupation(x) - far.occupation / 2.0), 0.07);
  EXPECT_NE(boxTable.tabulationCaveat().find("cannot resolve"), std::string::npos);
}

TEST(ABINITSmearingTable, ReSmearingIsIncompleteWhereFewerThanFourTermsReachAPoint) {
  // The terms reach 500 widths of Fermi-Dirac to either side, 600000 tphysel / tsmear points of
  // the sum: fewer than four at some points once tsmear / tphysel passes 150000, at every point
  // past 200000 (ABINIT's own search for the level fails there, on values its sum never set)
  EXPECT_TRUE(ABINITSmearingTable::reSmearing(8, 0.1, 1e-6)->sumsEveryPoint());
  EXPECT_FALSE(ABINITSmearingTable::reSmearing(8, 0.1, 3e-7)->sumsEveryPoint());
  EXPECT_FALSE(ABINITSmearingTable::reSmearing(7, 0.1, 3e-7)->sumsEveryPoint());
  EXPECT_FALSE(closedForm(8).reSmearingFermiDirac(3e-6, "").tabulatedAsABINIT(8, 0.1, 3e-7).tabulationComplete());
  EXPECT_FALSE(ABINITSmearingTable::reSmearing(3, 0.1, 0.01));
  EXPECT_FALSE(ABINITSmearingTable::reSmearing(8, 0.1, 0.0));
}
