// ABINIT's single smearings as ABINIT computes them: its own occupations, as it wrote them into
// real runs' _WFK files, against the table; and the table against the closed forms, which it
// follows except at uniform smearing's corners and Fermi-Dirac's far tails.

#include "IO/ABINITSmearingTable.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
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

namespace {
//! the smearing's delta at node t as ABINIT's re-smearing takes it, and the sum of the magnitudes
//! of its terms, in the same operations
std::pair<double, double> smearingDeltaAt(int occopt, double t) {
  const double invSqrtPi = 0.56418958354775628695;
  const double x = std::abs(t);
  switch (occopt) {
    case 4:
    case 5: {
      const double a = static_cast<double>(occopt == 4 ? -0.5634f : -0.8165f);
      const double a15 = 1.5 * a;
      const double gaussian = std::exp(-(x * x)) * invSqrtPi;
      const double ax = a * x;
      const double magnitude = (std::abs(ax) * x * x + x * x + std::abs(a15) * x + 1.5) * gaussian;
      const double value = t >= 0.0 ? ((((ax - 1.0) * x) - a15) * x + 1.5) * gaussian
                                    : (((-1.0 - ax) * x + a15) * x + 1.5) * gaussian;
      return {value, magnitude};
    }
    case 6: {
      const double xx = x * x;
      return {((1.5 - xx) * invSqrtPi) * std::exp(-xx), (1.5 + xx) * invSqrtPi * std::exp(-xx)};
    }
    case 7: {
      const double g = std::exp(-(x * x)) * invSqrtPi;
      return {g, g};
    }
    default: {
      const double value = x > 0.50000001 ? 0.0 : (x < 0.49999999 ? 1.0 : 0.5);
      return {value, value};
    }
  }
}

//! ABINIT's re-smeared delta at the points x, every term of its sum added in order: the delta of
//! each point and the sum of its terms' magnitudes, both times the node spacing
std::pair<std::vector<double>, std::vector<double>> reSmearedDeltaInFull(int occopt, double scale,
                                                                          const std::vector<double>& points) {
  const int half = 6000;
  const double step = 1.0 / 600.0;
  std::vector<double> t(2 * half + 1), value(t.size()), magnitude(t.size());
  for (int k = 0; k <= half; ++k) {
    t[static_cast<std::size_t>(half + k)] = static_cast<double>(k) * step;
    t[static_cast<std::size_t>(half - k)] = -t[static_cast<std::size_t>(half + k)];
  }
  for (std::size_t k = 0; k < t.size(); ++k) std::tie(value[k], magnitude[k]) = smearingDeltaAt(occopt, t[k]);
  std::vector<double> delta(points.size(), 0.0), magnitudes(points.size(), 0.0);
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(points.size());
#pragma omp parallel for schedule(dynamic, 16)
  for (std::ptrdiff_t p = 0; p < count; ++p) {
    const double x = points[static_cast<std::size_t>(p)];
    const int last = static_cast<int>(std::min(std::floor((500.0 + x) / scale / step), double(half)));
    const int first = static_cast<int>(std::max(std::ceil((-500.0 + x) / scale / step), -double(half)));
    if (last - first < 3) continue;
    const auto term = [&](int k) {
      const std::size_t n = static_cast<std::size_t>(k + half);
      const double e = std::exp(x - t[n] * scale);
      return e / ((1.0 + e) * (1.0 + e)) * value[n];
    };
    double sum = 0.0, held = 0.0;
    for (int k = first; k <= last; ++k) {
      const std::size_t n = static_cast<std::size_t>(k + half);
      const double e = std::exp(x - t[n] * scale);
      const double fermiDirac = e / ((1.0 + e) * (1.0 + e));
      sum = sum + fermiDirac * value[n];
      held += fermiDirac * magnitude[n];
    }
    const double w0 = 31.0 / 48.0, w1 = 11.0 / 48.0, w2 = 5.0 / 48.0, w3 = 1.0 / 48.0;
    sum = sum - w0 * term(first) + w1 * term(first + 1) - w2 * term(first + 2) + w3 * term(first + 3);
    sum = sum - w0 * term(last) + w1 * term(last - 1) - w2 * term(last - 2) + w3 * term(last - 3);
    delta[static_cast<std::size_t>(p)] = sum * step;
    magnitudes[static_cast<std::size_t>(p)] = 2.0 * held * step;
  }
  return {delta, magnitudes};
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(ABINITSmearingTable, ReSmearingSumsEveryPointToTheDoublesOfTheSumOfAllItsTerms) {
  // The sum evaluates only the terms that can change a double; the doubles must be those of the
  // sum of every term (leaving out the first terms where they are as small, without following
  // what they do to the rounding, changes cold smearing's). The runs of tests/data/abinit, the
  // states above, and the extremes: a Fermi-Dirac 10000 times as wide as the smearing, cold
  // smearing's other parameter, and a tphysel so narrow that only a few terms reach a point.
  struct Case {
    int occopt;
    double tsmear, tphysel;
  };
  for (const Case& c : {Case{7, 0.002, 0.03}, Case{4, 0.002, 0.02}, Case{7, 0.01, 0.005}, Case{6, 0.03, 0.003},
                        Case{8, 0.02, 0.004}, Case{8, 0.1, 0.002}, Case{8, 0.1, 3e-6}, Case{8, 0.1, 1e-6},
                        Case{7, 0.01, 0.001}, Case{7, 0.06, 1e-4}, Case{4, 0.02, 0.2}, Case{8, 0.1, 0.01},
                        Case{6, 0.1, 1e-5}, Case{5, 0.01, 0.01}, Case{5, 0.01, 1e-4}, Case{4, 1e-3, 10.0},
                        Case{6, 0.1, 6.7e-7}}) {
    SCOPED_TRACE("occopt " + std::to_string(c.occopt) + ", tsmear " + std::to_string(c.tsmear) + ", tphysel " +
                 std::to_string(c.tphysel));
    const auto table = ABINITSmearingTable::reSmearing(c.occopt, c.tsmear, c.tphysel);
    ASSERT_TRUE(table);
    const auto [delta, magnitude] = reSmearedDeltaInFull(c.occopt, c.tsmear / c.tphysel, table->points());
    ASSERT_EQ(table->delta().size(), delta.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < delta.size(); ++i) {
      if (!sameDouble(table->delta()[i], delta[i]) || !sameDouble(table->deltaMagnitude()[i], magnitude[i])) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(ABINITSmearingTable, ReSmearingIsTheSameOnAnyNumberOfThreads) {
  // Each point's sum is its own, so the table must not hang on how the points are shared out:
  // the run si_metal_tphysel's table built on one thread and built anew on three, the tables
  // kept moved on to others (cheap ones, of a narrow tphysel) before each.
  const int threads = omp_get_max_threads();
  const auto buildAnewOn = [](int count) {
    for (int other = 1; other <= 4; ++other) ABINITSmearingTable::reSmearing(8, 0.1, 3e-6 * (1.0 + 0.1 * other));
    omp_set_num_threads(count);
    return ABINITSmearingTable::reSmearing(7, 0.002, 0.03);
  };
  const auto one = buildAnewOn(1);
  const auto three = buildAnewOn(3);
  omp_set_num_threads(threads);
  ASSERT_NE(one, three) << "the second table was not built anew";
  ASSERT_EQ(one->delta().size(), three->delta().size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < one->delta().size(); ++i) {
    if (!sameDouble(one->delta()[i], three->delta()[i]) ||
        !sameDouble(one->deltaMagnitude()[i], three->deltaMagnitude()[i])) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(ABINITSmearingTable, ATableStartedAheadIsTheTableBuiltWhenAskedFor) {
  // A table started on a thread of its own and finished by the threads that ask for it must be
  // the very table built by them alone; one started for other values is given up, and the table
  // asked for is built in full. Values no other test asks for, so that no kept table answers.
  const int threads = omp_get_max_threads();
  omp_set_num_threads(2);
  const double tphysel = 0.03 * (1.0 + 0x1p-40);
  ABINITSmearingTable::startReSmearing(7, 0.002, tphysel);
  const auto ahead = ABINITSmearingTable::reSmearing(7, 0.002, tphysel);
  ABINITSmearingTable::startReSmearing(4, 0.002, 0.02 * (1.0 + 0x1p-40));
  const auto other = ABINITSmearingTable::reSmearing(7, 0.002, tphysel * (1.0 + 0x1p-40));
  // the same values anew, with no table started
  for (int kept = 1; kept <= 4; ++kept) ABINITSmearingTable::reSmearing(8, 0.1, 3e-6 * (1.0 + 0.1 * kept));
  const auto alone = ABINITSmearingTable::reSmearing(7, 0.002, tphysel);
  const auto otherAlone = ABINITSmearingTable::reSmearing(7, 0.002, tphysel * (1.0 + 0x1p-40));
  omp_set_num_threads(threads);
  ASSERT_TRUE(ahead && other && alone && otherAlone);
  ASSERT_NE(ahead, alone) << "the table was not built anew";
  ASSERT_NE(other, otherAlone) << "the table was not built anew";
  for (const auto& pair : {std::make_pair(ahead, alone), std::make_pair(other, otherAlone)}) {
    ASSERT_EQ(pair.first->delta().size(), pair.second->delta().size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pair.first->delta().size(); ++i) {
      if (!sameDouble(pair.first->delta()[i], pair.second->delta()[i]) ||
          !sameDouble(pair.first->deltaMagnitude()[i], pair.second->deltaMagnitude()[i]) ||
          !sameDouble(pair.first->occupation(pair.first->points()[i] + 0.3), pair.second->occupation(pair.second->points()[i] + 0.3))) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(pair.first->sumsEveryPoint(), pair.second->sumsEveryPoint());
    EXPECT_EQ(pair.first->roundingBound(), pair.second->roundingBound());
  }
}

TEST(ABINITSmearingTable, ATableStartedAheadIsTheSameWhenMoreThreadsFinishItThanItWasStartedFor) {
  // The thread started ahead makes the scratch of the threads it expects; a run that asks with
  // more threads (or fewer) sums on them all the same, to the table one thread builds alone.
  const int threads = omp_get_max_threads();
  const double tphysel = 0.03 * (1.0 + 0x1p-38);
  std::vector<std::shared_ptr<const ABINITSmearingTable>> tables;
  for (const auto& counts : {std::make_pair(2, 4), std::make_pair(4, 2)}) {
    for (int kept = 1; kept <= 4; ++kept) ABINITSmearingTable::reSmearing(8, 0.1, 3e-6 * (1.0 + 0.1 * kept));
    omp_set_num_threads(counts.first);
    ABINITSmearingTable::startReSmearing(7, 0.002, tphysel);
    omp_set_num_threads(counts.second);
    tables.push_back(ABINITSmearingTable::reSmearing(7, 0.002, tphysel));
  }
  for (int kept = 1; kept <= 4; ++kept) ABINITSmearingTable::reSmearing(8, 0.1, 3e-6 * (1.0 + 0.1 * kept));
  omp_set_num_threads(1);
  const auto alone = ABINITSmearingTable::reSmearing(7, 0.002, tphysel);
  omp_set_num_threads(threads);
  ASSERT_TRUE(alone);
  for (const auto& table : tables) {
    ASSERT_TRUE(table);
    ASSERT_NE(table, alone) << "the table was not built anew";
    ASSERT_EQ(table->delta().size(), alone->delta().size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < alone->delta().size(); ++i) {
      if (!sameDouble(table->delta()[i], alone->delta()[i]) ||
          !sameDouble(table->deltaMagnitude()[i], alone->deltaMagnitude()[i])) {
        ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

TEST(ABINITSmearingTable, StartingAheadForRefusedValuesOrOnOneThreadChangesNothing) {
  // Values reSmearing refuses, and a run of one thread, leave the tables asked for afterwards as
  // they are: refused values stay refused, and the one-thread run's table is whole.
  const int threads = omp_get_max_threads();
  ABINITSmearingTable::startReSmearing(3, 0.002, 0.03);
  ABINITSmearingTable::startReSmearing(7, 0.0, 0.03);
  ABINITSmearingTable::startReSmearing(7, 0.002, -1.0);
  omp_set_num_threads(1);
  ABINITSmearingTable::startReSmearing(7, 0.002, 0.03 * (1.0 + 0x1p-39));
  EXPECT_EQ(ABINITSmearingTable::reSmearing(3, 0.002, 0.03), nullptr);
  EXPECT_EQ(ABINITSmearingTable::reSmearing(7, 0.0, 0.03), nullptr);
  const auto table = ABINITSmearingTable::reSmearing(7, 0.002, 0.03 * (1.0 + 0x1p-39));
  omp_set_num_threads(threads);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->sumsEveryPoint());
}

