// The bands a reader keeps for the Fermi-level check: they are read where they stand when
// the level is delivered, and the check stays silent once their owner has freed them.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "IO/FermiLevelCheck.h"
#include "IO/runLogCapture.h"
#include "PW/PWKpoint.h"

namespace {

//! two k-points of equal weight, each with a full band at -5 eV and an empty one at 3 eV
std::vector<PWKpointPtr> insulatorKpoints() {
  std::vector<PWKpointPtr> kpoints;
  for (int k = 0; k < 2; ++k) {
    auto kpoint = boost::make_shared<PWKpoint>(Eigen::Vector3d(0.5 * k, 0.0, 0.0), 0.5, k);
    kpoint->setNumberOfSpins(1);
    kpoint->setupBands(2, 1, 1, 1.0);
    kpoint->getBands()[0].addEigenvalue(-5.0);
    kpoint->getBands()[0].addOccupationNumber(1.0);
    kpoint->getBands()[1].addEigenvalue(3.0);
    kpoint->getBands()[1].addOccupationNumber(0.0);
    kpoints.push_back(kpoint);
  }
  return kpoints;
}

}  // namespace

TEST(FermiLevelCheck, KeptBandsPlaceTheLevelInTheirGap) {
  const std::vector<PWKpointPtr> kpoints = insulatorKpoints();
  FermiLevelCheck check;
  EXPECT_EQ(check.problem(-100.0, "calc: the Fermi level", "calc"), "");  // nothing kept yet
  check.keepBands(kpoints, 2.0);
  for (double level : {-5.0, -1.0, 3.0}) EXPECT_EQ(check.problem(level, "calc: the Fermi level", "calc"), "") << level;
  for (double level : {-8.0, 5.0}) {
    const std::string problem = check.problem(level, "calc: the Fermi level", "calc");
    EXPECT_NE(problem.find("calc: the Fermi level is "), std::string::npos) << level;
  }
  const RunLogCapture log;
  EXPECT_THROW(check.require(-8.0, "calc: the Fermi level", "calc"), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: calc: the Fermi level is -8 eV, which leaves 0 electrons per cell in the bands "
                            "below it, but the occupations of calc hold 2"),
            std::string::npos)
      << log.text();
}

TEST(FermiLevelCheck, BandsFreedByTheirOwnerAreNotKeptAlive) {
  FermiLevelCheck check;
  {
    const std::vector<PWKpointPtr> kpoints = insulatorKpoints();
    check.keepBands(kpoints, 2.0);
  }
  EXPECT_EQ(check.problem(-8.0, "calc: the Fermi level", "calc"), "");
}

TEST(OccupationSchemeInversion, AnOccupationImpliesAnOffsetOnlyWhereTheFunctionTakesItOnce) {
  // Methfessel-Paxton of orders 1 to 4 written out (Hermite polynomials by recursion), and every
  // x at which it takes a value counted by sign changes over the whole line.
  const double sqrtPi = std::sqrt(3.14159265358979323846);
  const auto mp = [&](int order, double x) {
    double sum = 0.5 * std::erfc(x), a = 1.0 / sqrtPi;
    for (int n = 1; n <= order; ++n) {
      a *= -1.0 / (4.0 * n);
      double h0 = 1.0, h1 = 2.0 * x;
      for (int k = 1; k < 2 * n - 1; ++k) {
        const double h2 = 2.0 * x * h1 - 2.0 * k * h0;
        h0 = h1;
        h1 = h2;
      }
      sum += a * h1 * std::exp(-x * x);
    }
    return sum;
  };
  for (int order : {1, 2, 3, 4}) {
    const OccupationScheme scheme =
        OccupationScheme::smearing(OccupationScheme::Kind::methfesselPaxton, 0.1, "mp", order);
    for (double value : {0.9895, 0.9849, 0.9, 0.5, 0.1, 0.02, 0.0105}) {
      SCOPED_TRACE(std::to_string(order) + ": " + std::to_string(value));
      int crossings = 0;
      double crossing = 0.0;
      for (double x = -8.0; x < 8.0; x += 1e-4) {
        if ((mp(order, x) - value) * (mp(order, x + 1e-4) - value) <= 0.0) {
          ++crossings;
          crossing = x;
        }
      }
      double x = 0.0;
      EXPECT_EQ(scheme.offsetOfOccupation(value, x), crossings == 1);
      if (crossings == 1) EXPECT_NEAR(x, crossing, 2e-4);
    }
  }
}

TEST(OccupationSchemeInversion, EverySmearingGivesTheOneOffsetOfAValueAndNoneWhereItsTailsComeWithinTheRounding) {
  using Kind = OccupationScheme::Kind;
  const double pi = 3.14159265358979323846;
  const auto cold = [&](double x) {
    const double v = x + 1.0 / std::sqrt(2.0);
    return 0.5 * std::erfc(v) + std::exp(-v * v) / std::sqrt(2.0 * pi);
  };
  const auto coldWithParameter = [&](double a) {
    return [a, pi](double x) {
      const double g = std::exp(-x * x) / (2.0 * std::sqrt(pi));
      return 0.5 * std::erfc(x) - x * g - a * (x * x - 0.5) * g;
    };
  };
  struct Case {
    OccupationScheme scheme;
    std::function<double(double)> occupation;  // written out here, of x = (energy - level) / width
  };
  const std::vector<Case> cases = {
      {OccupationScheme::smearing(Kind::fermiDirac, 0.1, "model"), [](double x) { return 1.0 / (1.0 + std::exp(x)); }},
      {OccupationScheme::smearing(Kind::gaussian, 0.1, "model"), [](double x) { return 0.5 * std::erfc(x); }},
      {OccupationScheme::smearing(Kind::uniform, 0.1, "model"),
       [](double x) { return std::min(1.0, std::max(0.0, 0.5 - x)); }},
      {OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model"), cold},
      {OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.5634), coldWithParameter(-0.5634)},
      {OccupationScheme::smearing(Kind::coldSmearingWithParameter, 0.1, "model", 1, -0.8165), coldWithParameter(-0.8165)},
  };
  for (const Case& c : cases) {
    for (double value : {1.0 - 1e-9, 0.9999, 0.9, 0.5, 0.1, 0.01, 1e-4, 1e-9, -1e-4, 1.01}) {
      SCOPED_TRACE(c.scheme.name() + ": " + std::to_string(value));
      // Every x at which the function takes the value, counted by sign changes over the line.
      int crossings = 0;
      for (double x = -24.0; x < 24.0; x += 1e-4) {
        if ((c.occupation(x) - value) * (c.occupation(x + 1e-4) - value) <= 0.0) ++crossings;
      }
      double x = 0.0;
      const bool found = c.scheme.offsetOfOccupation(value, x);
      EXPECT_EQ(found, crossings == 1);
      if (found) EXPECT_NEAR(c.occupation(x), value, 1e-14);
    }
  }
  // Cold smearing rises above 1 before it falls: a value just below 1 is taken once, but a
  // file rounded to 1e-9 may have written it for a state of the rising tail far below.
  const OccupationScheme qeCold = OccupationScheme::smearing(Kind::coldSmearing, 0.1, "model");
  double x = 0.0;
  EXPECT_TRUE(qeCold.offsetOfOccupation(1.0 - 1e-10, x));
  EXPECT_FALSE(qeCold.offsetOfOccupation(1.0 - 1e-10, x, 1e-9));
  EXPECT_TRUE(qeCold.offsetOfOccupation(1.0 - 2e-9, x, 1e-9));
}
