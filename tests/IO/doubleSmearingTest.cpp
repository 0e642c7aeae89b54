// Double smearing (a smearing convolved with Fermi-Dirac) against its limits, its sum rule and
// symmetry, a brute-force quadrature, and the occupations ABINIT itself wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "IO/OccupationScheme.h"
#include "IO/doubleSmearing.h"
#include "common/constants.h"

namespace {

const double sqrtPi = std::sqrt(M_PI);

double fermiDirac(double z) { return 1.0 / (1.0 + std::exp(z)); }

//! the smearings ABINIT re-smears, by their own closed forms: Gaussian (occopt 7), Methfessel-
//! Paxton of order 1 (6) and cold smearing with a = -0.5634 and -0.8165 (4 and 5)
struct NamedSmearing {
  std::string name;
  doubleSmearing::Smearing smearing;
  bool even;  //!< a delta even in x, whose occupation satisfies f(x) + f(-x) = 1
};

std::vector<NamedSmearing> smearings() {
  const auto cold = [](double a) {
    return doubleSmearing::Smearing{
        [a](double x) {
          const double g = std::exp(-x * x) / (2.0 * sqrtPi);
          return 0.5 * std::erfc(x) - x * g - a * (x * x - 0.5) * g;
        },
        [a](double x) { return (1.5 - x * x) * (1.0 + a * x) * std::exp(-x * x) / sqrtPi; }};
  };
  return {{"gaussian",
           {[](double x) { return 0.5 * std::erfc(x); }, [](double x) { return std::exp(-x * x) / sqrtPi; }},
           true},
          {"methfesselPaxton1",
           {[](double x) { return 0.5 * std::erfc(x) - x * std::exp(-x * x) / (2.0 * sqrtPi); },
            [](double x) { return (1.5 - x * x) * std::exp(-x * x) / sqrtPi; }},
           true},
          {"cold4", cold(-0.5634), false},
          {"cold5", cold(-0.8165), false}};
}

//! composite Simpson's rule of q on [a, b] with n (even) intervals
template <class Integrand>
double simpson(const Integrand& q, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = q(a) + q(b);
  for (int i = 1; i < n; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * q(a + i * h);
  return sum * h / 3.0;
}

const std::vector<double> ratios = {1e-3, 0.1, 0.5, 1.0, 1.0000001, 2.0, 15.0, 300.0};
const std::vector<double> offsets = {-7.0, -2.3, -1.0, -0.4, 0.0, 0.3, 1.2, 2.5, 6.0};

}  // namespace

TEST(DoubleSmearing, AgreesWithABruteForceConvolutionToItsAccuracy) {
  // Simpson's rule over t on [-60, 60], the smearing's step resolved finely wherever it lies.
  for (const NamedSmearing& named : smearings()) {
    for (double ratio : ratios) {
      for (double x : offsets) {
        const auto integrand = [&](double t) {
          const double e = std::exp(-std::abs(t));
          return e / ((1.0 + e) * (1.0 + e)) * named.smearing.occupation(x - ratio * t);
        };
        // the stretch where the smearing moves, from x - r t = 8 to -8, on its own fine grid
        const double low = std::max(-60.0, (x - 8.0) / ratio), high = std::min(60.0, (x + 8.0) / ratio);
        double truth = 0.0;
        if (low > -60.0) truth += simpson(integrand, -60.0, low, 40000);
        if (high > low) truth += simpson(integrand, low, high, 40000);
        if (high < 60.0) truth += simpson(integrand, high, 60.0, 40000);
        EXPECT_NEAR(doubleSmearing::occupation(named.smearing, ratio, x), truth, 1e-11)
            << named.name << " ratio " << ratio << " x " << x;
      }
    }
  }
}

TEST(DoubleSmearing, ApproachesTheSmearingAndFermiDiracInTheirLimits) {
  for (const NamedSmearing& named : smearings()) {
    for (double x : offsets) {
      // A Fermi-Dirac of width r moves the occupation by r^2 pi^2 / 6 |g''| at most.
      EXPECT_NEAR(doubleSmearing::occupation(named.smearing, 1e-5, x), named.smearing.occupation(x), 1e-9)
          << named.name << " x " << x;
      // A smearing of width 1 under Fermi-Dirac of width r moves F(x / r) by (1/2) <s^2> |F''| / r^2,
      // <s^2> at most 1/2.
      const double ratio = 1e4;
      EXPECT_NEAR(doubleSmearing::occupation(named.smearing, ratio, ratio * x), fermiDirac(x), 1e-8)
          << named.name << " x " << x;
    }
  }
}

TEST(DoubleSmearing, DeltaIntegratesToTheOccupationsFallAndToOne) {
  for (const NamedSmearing& named : smearings()) {
    for (double ratio : ratios) {
      const double reach = 12.0 + 45.0 * ratio;
      const auto delta = [&](double x) { return doubleSmearing::delta(named.smearing, ratio, x); };
      // the sum rule: the occupation falls from 1 to 0
      EXPECT_NEAR(doubleSmearing::occupation(named.smearing, ratio, -reach), 1.0, 1e-13) << named.name << " " << ratio;
      EXPECT_NEAR(doubleSmearing::occupation(named.smearing, ratio, reach), 0.0, 1e-13) << named.name << " " << ratio;
      const double a = -1.5 * std::max(1.0, ratio), b = 2.0 * std::max(1.0, ratio);
      EXPECT_NEAR(simpson(delta, a, b, 2000),
                  doubleSmearing::occupation(named.smearing, ratio, a) - doubleSmearing::occupation(named.smearing, ratio, b),
                  1e-10)
          << named.name << " ratio " << ratio;
    }
  }
}

TEST(DoubleSmearing, EvenDeltasGiveOccupationsSymmetricAboutHalf) {
  for (const NamedSmearing& named : smearings()) {
    if (!named.even) continue;
    for (double ratio : ratios) {
      for (double x : offsets) {
        EXPECT_NEAR(doubleSmearing::occupation(named.smearing, ratio, x) + doubleSmearing::occupation(named.smearing, ratio, -x),
                    1.0, 2.0 * doubleSmearing::accuracy)
            << named.name << " ratio " << ratio << " x " << x;
      }
    }
  }
}

TEST(DoubleSmearing, UniformClosedFormIsTheConvolutionOfTheBox) {
  for (double ratio : ratios) {
    for (double x : offsets) {
      const double truth = simpson([&](double s) { return fermiDirac((x - s) / ratio); }, -0.5, 0.5, 200000);
      EXPECT_NEAR(doubleSmearing::uniformOccupation(ratio, x), truth, 1e-11) << "ratio " << ratio << " x " << x;
      const double h = 1e-4;
      EXPECT_NEAR(doubleSmearing::uniformDelta(ratio, x),
                  (doubleSmearing::uniformOccupation(ratio, x - h) - doubleSmearing::uniformOccupation(ratio, x + h)) / (2.0 * h),
                  1e-6)
          << "ratio " << ratio << " x " << x;
    }
  }
  // tphysel -> 0 leaves the box's own occupation
  for (double x : offsets) EXPECT_NEAR(doubleSmearing::uniformOccupation(1e-9, x), std::min(1.0, std::max(0.0, 0.5 - x)), 1e-12);
}

TEST(DoubleSmearing, GivesTheOccupationsABINITWrote) {
  // States of real ABINIT 9.6.2 runs (one Si atom in a small fcc cell): tsmear and tphysel
  // (Hartree), the level fermie of the _WFK header, a state's energy and its occupation (of 1)
  // as the _WFK holds them. Each lies within the rounding of ABINIT's table (2.3e-14 to 3.7e-13
  // from it), and within 1e-6 of the convolution.
  struct Case {
    int occopt;
    double tsmear, tphysel, fermie, energy, occupation;
  };
  const std::vector<Case> cases = {
      {7, 0.002, 0.03, 0.36221418542714534, 0.41910376473728, 0.26123756967028294 / 2.0},
      {4, 0.002, 0.02, 0.4560495872693612, 0.4896022627102624, 0.15741110629405577},
      {5, 0.02, 0.002, 0.4827905423757743, 0.48968694042184613, 0.16617071444184897},
      {6, 0.03, 0.003, 0.4761478372968924, 0.4897375813701557, 0.17136300056711876},
      {6, 0.001, 0.03, 0.4369896433002728, 0.48951618769264577, 0.14793563374957788},
      {8, 0.02, 0.004, 0.4808066630396589, 0.4896917612036183, 0.16666531467204937},
      {8, 0.004, 0.02, 0.456026495377316, 0.48960222853753976, 0.15740756736013364},
  };
  using Kind = OccupationScheme::Kind;
  for (const Case& c : cases) {
    const double width = c.tsmear * HartreeToElectronVolt;
    OccupationScheme scheme;
    // ABINIT's a, single-precision constants
    if (c.occopt == 4) scheme = OccupationScheme::smearing(Kind::coldSmearingWithParameter, width, "", 1, -0.563399970531463623046875);
    if (c.occopt == 5) scheme = OccupationScheme::smearing(Kind::coldSmearingWithParameter, width, "", 1, -0.81650000810623168945);
    if (c.occopt == 6) scheme = OccupationScheme::smearing(Kind::methfesselPaxton, width, "", 1);
    if (c.occopt == 7) scheme = OccupationScheme::smearing(Kind::gaussian, width, "");
    if (c.occopt == 8) scheme = OccupationScheme::smearing(Kind::uniform, width, "");
    const OccupationScheme convolution = scheme.reSmearingFermiDirac(c.tphysel * HartreeToElectronVolt, "");
    scheme = convolution.tabulatedAsABINIT(c.occopt, c.tsmear, c.tphysel);
    ASSERT_TRUE(scheme.tabulated());
    const double x = (c.energy - c.fermie) / c.tsmear;
    EXPECT_NEAR(scheme.occupation(x), c.occupation, scheme.occupationAccuracy())
        << "occopt " << c.occopt << " tphysel " << c.tphysel;
    EXPECT_NEAR(convolution.occupation(x), c.occupation, 1e-6) << "occopt " << c.occopt << " tphysel " << c.tphysel;
    // and the level back from the occupation, to what the rule's error moves it
    double found = 0.0;
    ASSERT_TRUE(scheme.offsetOfOccupation(c.occupation, found)) << "occopt " << c.occopt;
    EXPECT_NEAR(c.energy - c.tsmear * found, c.fermie, 1e-6) << "occopt " << c.occopt << " tphysel " << c.tphysel;
  }
}

TEST(DoubleSmearing, TurnsOnlyWhereTheConvolvedDeltaChangesSign) {
  using Kind = OccupationScheme::Kind;
  // Methfessel-Paxton of order 1 re-smeared: its far tail is exp(-x / r) / r times
  // exp(1 / (4 r^2)) (1 - 1 / (4 r^2)), which is negative below r = 1/2: there the occupation
  // still overshoots 0 and 1, and beyond it falls from 1 to 0 without a turn.
  for (double ratio : {0.1, 0.3, 0.7, 3.0}) {
    const OccupationScheme scheme =
        OccupationScheme::smearing(Kind::methfesselPaxton, 1.0, "", 1).reSmearingFermiDirac(ratio, "");
    double lowest = 0.0, highest = 0.0;
    ASSERT_TRUE(scheme.occupationRange(lowest, highest));
    if (ratio < 0.5) {
      EXPECT_LT(lowest, -1e-4) << ratio;
      EXPECT_NEAR(lowest + highest, 1.0, 1e-12) << ratio;
    } else {
      EXPECT_NEAR(lowest, 0.0, 1e-12) << ratio;
      EXPECT_NEAR(highest, 1.0, 1e-12) << ratio;
    }
    // without re-smearing the range is that of the smearing, wider
    double ownLowest = 0.0, ownHighest = 0.0;
    OccupationScheme::smearing(Kind::methfesselPaxton, 1.0, "", 1).occupationRange(ownLowest, ownHighest);
    EXPECT_LE(ownLowest, lowest);
    EXPECT_GE(ownHighest, highest);
  }
}
