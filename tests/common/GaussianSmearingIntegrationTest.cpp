// Gaussian-smearing curves against the normalised Gaussian itself: its
// integral (sum rule), its mean over each grid interval (quadrature), the step
// it tends to as it narrows, and the plain error-function formula at every row.

#include "common/GaussianSmearingIntegration.h"

#include <gtest/gtest.h>

#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

struct smearedState {
  double weight;
  double energy;
};

// A window of 1001 points, step 0.01 eV, and the default width sigma = 0.2 eV.
class GaussianSmearing : public ::testing::Test {
 protected:
  const double Emin = -5.0;
  const double Emax = 5.0;
  const Eigen::Index N = 1001;
  const double inverseWidth = 5.0;
  const double step = (Emax - Emin) / (N - 1);

  curve zeroCurve() const { return curve::Zero(N, 2); }
  curve finishedCurve(const std::vector<smearedState>& states, double inverse) const {
    curve result = zeroCurve();
    for (const smearedState& s : states) gaussianSmearingIntegration(s.weight, s.energy, Emin, Emax, inverse, &result);
    finalizeGaussianSmearingIntegration(Emin, Emax, &result);
    return result;
  }
};

// Uniform numbers from the raw 64-bit generator, the same on every library.
double uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

}  // namespace

TEST_F(GaussianSmearing, SingleStateDensityIsTheIntervalMeanOfTheNormalisedGaussian) {
  const smearedState state{1.7, 0.3137};
  const curve result = finishedCurve({state}, inverseWidth);
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  const double sigma = 1.0 / inverseWidth;
  auto gaussian = [&](double E) {
    const double u = (E - state.energy) / sigma;
    return state.weight * std::exp(-u * u) / (sigma * boost::math::constants::root_pi<double>());
  };
  EXPECT_EQ(result(0, 0), 0.0);
  for (Eigen::Index i = 1; i < N; ++i) {
    const double mean =
        boost::math::quadrature::gauss_kronrod<double, 31>::integrate(gaussian, grid(i - 1), grid(i)) / step;
    ASSERT_NEAR(result(i, 0), mean, 1e-9 * state.weight / sigma) << "grid point " << i;
  }
}

TEST_F(GaussianSmearing, DensityIntegratesToTheWeightAndTheIntegralIsItsRunningSum) {
  const std::vector<smearedState> states = {{1.7, 0.3137}, {0.25, -2.0}, {2.0, 1.234567}};
  const curve result = finishedCurve(states, inverseWidth);
  const double total = 1.7 + 0.25 + 2.0;
  EXPECT_NEAR(result(0, 1), 0.0, 1e-15);
  EXPECT_NEAR(result(N - 1, 1), total, 1e-14);
  double running = result(0, 1);
  for (Eigen::Index i = 1; i < N; ++i) {
    running += result(i, 0) * step;
    ASSERT_NEAR(result(i, 1), running, 1e-12) << "grid point " << i;
  }
}

// The area between the integral of a normalised Gaussian exp(-u^2)/sqrt(pi) and
// the step it stands for is the mean |u|, sigma/sqrt(pi), times the weight; the
// integral is the step itself beyond 6 sigma and half of it at the state.
TEST_F(GaussianSmearing, IntegralTendsToAStepOfHeightWeightAsTheWidthShrinks) {
  const double weight = 0.8;
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  const Eigen::Index stateRow = 537;
  for (double inverse : {2.0, 5.0, 20.0}) {
    const double sigma = 1.0 / inverse;
    {
      const curve onPoint = finishedCurve({{weight, grid(stateRow)}}, inverse);
      EXPECT_EQ(onPoint(stateRow, 1), 0.5 * weight) << "sigma " << sigma;
    }
    const double energy = grid(stateRow) + 0.5 * step;
    const curve result = finishedCurve({{weight, energy}}, inverse);
    double area = 0.0;
    for (Eigen::Index i = 0; i < N; ++i) {
      const double distance = grid(i) - energy;
      const double stepValue = distance < 0.0 ? 0.0 : weight;
      if (std::abs(distance) >= 6.0 * sigma) {
        ASSERT_NEAR(result(i, 1), stepValue, 1e-15) << i;
      }
      area += std::abs(result(i, 1) - stepValue) * step;
    }
    EXPECT_NEAR(area, weight * sigma / boost::math::constants::root_pi<double>(), 0.01 * weight * sigma)
        << "sigma " << sigma;
  }
}

TEST_F(GaussianSmearing, StatesOutsideTheWindowAndOnGridPointsAddTheirClosedFormValues) {
  const double weight = 0.6;
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  {
    SCOPED_TRACE("far below the window: 2w everywhere, w after finishing, no density");
    curve result = zeroCurve();
    gaussianSmearingIntegration(weight, Emin - 10.0, Emin, Emax, inverseWidth, &result);
    EXPECT_TRUE((result.col(1) == 2.0 * weight).all());
    EXPECT_TRUE((result.col(0) == 0.0).all());
    finalizeGaussianSmearingIntegration(Emin, Emax, &result);
    EXPECT_TRUE((result.col(1) == weight).all());
    EXPECT_TRUE((result.col(0) == 0.0).all());
  }
  {
    SCOPED_TRACE("far above the window: nothing");
    curve result = zeroCurve();
    gaussianSmearingIntegration(weight, Emax + 10.0, Emin, Emax, inverseWidth, &result);
    EXPECT_TRUE((result == 0.0).all());
  }
  for (Eigen::Index row : {Eigen::Index(0), Eigen::Index(400), N - 1}) {
    SCOPED_TRACE("on a grid point: w there before finishing, row 0 of the density stays 0");
    curve result = zeroCurve();
    gaussianSmearingIntegration(weight, grid(row), Emin, Emax, inverseWidth, &result);
    EXPECT_EQ(result(row, 1), weight);
    EXPECT_TRUE((result.col(0) == 0.0).all());
    finalizeGaussianSmearingIntegration(Emin, Emax, &result);
    EXPECT_EQ(result(0, 0), 0.0);
  }
}

TEST_F(GaussianSmearing, FinishedCurveDoesNotDependOnOrderOrSplittingIntoPartialCurves) {
  std::mt19937_64 engine(20240611);
  std::vector<smearedState> states(300);
  for (smearedState& s : states) s = {uniform(engine), -7.0 + 14.0 * uniform(engine)};

  const curve inOrder = finishedCurve(states, inverseWidth);
  const curve reversed = finishedCurve(std::vector<smearedState>(states.rbegin(), states.rend()), inverseWidth);
  curve split = zeroCurve();
  for (int part = 0; part < 3; ++part) {
    curve partial = zeroCurve();
    for (std::size_t k = part; k < states.size(); k += 3)
      gaussianSmearingIntegration(states[k].weight, states[k].energy, Emin, Emax, inverseWidth, &partial);
    split += partial;
  }
  finalizeGaussianSmearingIntegration(Emin, Emax, &split);

  // Sums of about 150 states of density up to ~30/eV: rounding only.
  EXPECT_LT((inOrder - reversed).abs().maxCoeff(), 1e-10);
  EXPECT_LT((inOrder - split).abs().maxCoeff(), 1e-10);
}

// The kernel leaves the error function out where it is exactly +-1; every row
// must still be what the plain formula gives.
TEST(GaussianSmearingRows, EqualThePlainErrorFunctionFormulaAtEveryGridPoint) {
  struct window {
    double Emin, Emax;
    Eigen::Index N;
  };
  const std::vector<window> windows = {{-5.0, 5.0, 1001}, {-20.0123, 5.37, 801}, {-1.0, 1.0, 3}};
  for (const window& w : windows) {
    const double step = (w.Emax - w.Emin) / static_cast<double>(w.N - 1);
    const bool fromTop = std::abs(w.Emax) < std::abs(w.Emin);
    for (double inverse : {0.5, 5.0, 50.0}) {
      // the ends, the middle, the reach of the smearing outside both ends, far
      // outside, and between the first two points
      const std::vector<double> energies = {w.Emin,
                                            w.Emax,
                                            0.5 * (w.Emin + w.Emax),
                                            w.Emin - 6.0 / inverse,
                                            w.Emax + 6.0 / inverse,
                                            w.Emin - 100.0,
                                            w.Emax + 100.0,
                                            w.Emin + 0.37 * step};
      for (double energy : energies) {
        curve result = curve::Zero(w.N, 2);
        gaussianSmearingIntegration(1.3, energy, w.Emin, w.Emax, inverse, &result);
        for (Eigen::Index i = 0; i < w.N; ++i) {
          double e =
              fromTop ? w.Emax - static_cast<double>(w.N - 1 - i) * step : w.Emin + static_cast<double>(i) * step;
          if (i == 0) e = w.Emin;
          if (i == w.N - 1) e = w.Emax;
          ASSERT_EQ(result(i, 1), 1.3 * (1.0 - std::erf((energy - e) * inverse)))
              << "window [" << w.Emin << ", " << w.Emax << "], 1/sigma " << inverse << ", state " << energy
              << ", row " << i;
        }
      }
    }
  }
}

TEST(GaussianSmearingRows, NonFiniteStateReachesEveryRow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (smearedState state : {smearedState{nan, 0.0}, smearedState{1.0, nan}}) {
    curve result = curve::Zero(101, 2);
    gaussianSmearingIntegration(state.weight, state.energy, -1.0, 1.0, 5.0, &result);
    EXPECT_TRUE(result.col(1).isNaN().all());
  }
}

// After the finishing step a single state's running integral is the integral of its
// normalised Gaussian, w erfc((energy - E)/sigma)/2, in closed form.
TEST(GaussianSmearingRows, SingleStateIntegralIsHalfTheWeightTimesTheComplementaryErrorFunction) {
  const double Emin = -4.0, Emax = 6.0;
  const Eigen::Index N = 1001;
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  for (double inverse : {2.0, 5.0, 25.0}) {
    for (double energy : {-4.5, 0.0, 0.123456, 5.99}) {
      const double weight = 0.731;
      curve result = curve::Zero(N, 2);
      gaussianSmearingIntegration(weight, energy, Emin, Emax, inverse, &result);
      finalizeGaussianSmearingIntegration(Emin, Emax, &result);
      for (Eigen::Index i = 0; i < N; ++i)
        ASSERT_NEAR(result(i, 1), 0.5 * weight * std::erfc((energy - grid(i)) * inverse), 1e-13)
            << "1/sigma " << inverse << ", state " << energy << ", row " << i;
    }
  }
}

// The share of a state that the integral holds at a level, against the finished curve's
// row at that level and the error function's values to 16 digits: half at the level,
// erfc(1)/2 one width above it, 1 - erfc(2)/2 two widths below it.
TEST(GaussianSmearingRows, ShareBelowALevelIsTheFinishedIntegralOfOneStateThere) {
  struct Known {
    double widthsAboveLevel;
    double share;
  };
  const Known known[] = {{0.0, 0.5}, {1.0, 0.07864960352514257}, {-2.0, 0.9976611325094764}, {8.0, 0.0}, {-8.0, 1.0}};
  for (double inverse : {2.5, 5.0}) {
    for (const Known& k : known) {
      EXPECT_NEAR(gaussianSmearingShareBelow(1.3 + k.widthsAboveLevel / inverse, 1.3, inverse), k.share, 1e-15)
          << k.widthsAboveLevel << " widths above the level";
    }
  }
  const double Emin = -4.0, Emax = 6.0;
  const Eigen::Index N = 1001;
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  for (double energy : {-0.31, 0.0, 0.123456, 1.7}) {
    curve result = curve::Zero(N, 2);
    gaussianSmearingIntegration(1.0, energy, Emin, Emax, 5.0, &result);
    finalizeGaussianSmearingIntegration(Emin, Emax, &result);
    for (Eigen::Index i : {Eigen::Index{0}, Eigen::Index{400}, Eigen::Index{431}, Eigen::Index{1000}})
      EXPECT_NEAR(gaussianSmearingShareBelow(energy, grid(i), 5.0), result(i, 1), 1e-15) << energy << " row " << i;
  }
}
