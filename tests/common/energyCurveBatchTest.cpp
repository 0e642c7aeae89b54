// The batch integrators, which add the same states to many curves at once,
// against the single-state integrators applied to every (curve, state) pair:
// the difference array for the constant tails and the one-evaluation-per-state
// profiles must change nothing but rounding, whatever the thread count.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/energyCurve.h"

namespace {

// Uniform numbers from the raw 64-bit generator, the same on every library.
double uniform(std::mt19937_64& engine) { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }

//! states spread over and beyond the window [-5, 5], some on grid points and some far outside
struct stateSet {
  // One centre energy per state, used by the Gaussian integrators.
  Eigen::VectorXd energies;
  // Four corner energies per state, sorted ascending, used by the tetrahedron integrators.
  Eigen::Matrix4Xd corners;
  Eigen::MatrixXd weights;  // curves x states, signed like off-diagonal projections
};

// Draws centres in [-8, 8), corners up to 1.5 above their centre and weights in [-0.5, 1.0). Some
// states therefore fall outside the [-5, 5] window and some weights are negative, and the same
// seed always gives the same set.
stateSet makeStates(Eigen::Index curves, Eigen::Index states, unsigned seed) {
  std::mt19937_64 engine(seed);
  stateSet set{Eigen::VectorXd(states), Eigen::Matrix4Xd(4, states), Eigen::MatrixXd(curves, states)};
  for (Eigen::Index s = 0; s < states; ++s) {
    set.energies(s) = -8.0 + 16.0 * uniform(engine);
    Eigen::Vector4d e;
    for (int k = 0; k < 4; ++k) e(k) = set.energies(s) + 1.5 * uniform(engine);
    if (s % 7 == 0) e(1) = e(0);  // degenerate corners
    // State 0 is a multiple of both 7 and 11, so the full collapse applies last and its four
    // corners are equal.
    if (s % 11 == 0) e.setConstant(set.energies(s));
    std::sort(e.data(), e.data() + 4);
    set.corners.col(s) = e;
    for (Eigen::Index c = 0; c < curves; ++c) set.weights(c, s) = -0.5 + 1.5 * uniform(engine);
  }
  // Only the centres of states 0 to 2 are overridden; their corners keep the drawn values. With N
  // = 501 on [-5, 5] the step is 0.02, so 0.0 lands on grid point 250.
  set.energies(0) = 0.0;  // on a grid point
  set.energies(1) = -30.0;
  set.energies(2) = 30.0;
  return set;
}

constexpr double Emin = -5.0;
constexpr double Emax = 5.0;
constexpr Eigen::Index N = 501;

}  // namespace

TEST(EnergyCurveBatch, GaussianBatchEqualsSingleStateIntegrationOfEveryCurve) {
  const stateSet set = makeStates(6, 400, 17);
  const double inverseWidth = 5.0;
  // Six curves of N rows each, one per row of the weights.
  EnergyCurveBatch batch(N, 6);
  // in two portions, as callers that go k-point by k-point do
  gaussianSmearingIntegrationOfBatch(set.energies.head(150), set.weights.leftCols(150), Emin, Emax, inverseWidth,
                                     &batch);
  gaussianSmearingIntegrationOfBatch(set.energies.tail(250), set.weights.rightCols(250), Emin, Emax, inverseWidth,
                                     &batch);
  // The two portions cover all 400 states (150 + 250). Finalize runs once after both, because the
  // batch accumulates across calls.
  finalizeGaussianSmearingIntegrationOfBatch(Emin, Emax, &batch);
  curve total = curve::Zero(N, 2);
  for (Eigen::Index c = 0; c < 6; ++c) {
    curve single = curve::Zero(N, 2);
    for (Eigen::Index s = 0; s < 400; ++s)
      gaussianSmearingIntegration(set.weights(c, s), set.energies(s), Emin, Emax, inverseWidth, &single);
    finalizeGaussianSmearingIntegration(Emin, Emax, &single);
    total += single;
    // The tolerance is relative to the curve's largest magnitude, with a floor of 1, so only
    // rounding differences pass.
    EXPECT_LT((batch.get(c) - single).abs().maxCoeff(), 1e-12 * std::max(1.0, single.abs().maxCoeff())) << c;
  }
  // sum() must agree with adding the six single-state curves.
  EXPECT_LT((batch.sum() - total).abs().maxCoeff(), 1e-11);
}

TEST(EnergyCurveBatch, TetrahedronBatchEqualsSingleTetrahedronIntegrationOfEveryCurve) {
  const stateSet set = makeStates(5, 300, 23);
  // Both forms are compared. With direct the single-state integrator is used without a finalize
  // call, while the batch still takes finalize with the flag.
  for (const bool direct : {false, true}) {
    EnergyCurveBatch batch(N, 5);
    tetrahedronIntegrationOfBatch(set.corners.leftCols(100), set.weights.leftCols(100), Emin, Emax, direct, &batch);
    tetrahedronIntegrationOfBatch(set.corners.rightCols(200), set.weights.rightCols(200), Emin, Emax, direct, &batch);
    finalizeTetrahedronItegrationOfBatch(Emin, Emax, direct, &batch);
    const tetrahedronIntegrator integrator = direct ? tetrahedronIntegrationIncludingDirect : tetrahedronIntegration;
    for (Eigen::Index c = 0; c < 5; ++c) {
      curve single = curve::Zero(N, 2);
      for (Eigen::Index s = 0; s < 300; ++s) {
        const Eigen::Vector4d e = set.corners.col(s);
        integrator(set.weights(c, s), e.data(), Emin, Emax, &single);
      }
      if (!direct) finalizeTetrahedronItegration(Emin, Emax, &single);
      EXPECT_LT((batch.get(c) - single).abs().maxCoeff(), 1e-11 * std::max(1.0, single.abs().maxCoeff()))
          << c << (direct ? " direct" : "");
    }
  }
}

TEST(EnergyCurveBatch, ResultsAreTheSameForOneAndEightThreads) {
  const stateSet set = makeStates(9, 500, 5);
  const int threads = omp_get_max_threads();
  std::vector<EnergyCurveBatch> results;
  for (int count : {1, 8}) {
    omp_set_num_threads(count);
    // colwise().replicate(2) stacks the weights twice, giving 18 curve rows to match the batch
    // size.
    EnergyCurveBatch batch(N, 18);
    gaussianSmearingIntegrationOfBatch(set.energies, Eigen::MatrixXd(set.weights.colwise().replicate(2)), Emin, Emax,
                                       5.0, &batch);
    tetrahedronIntegrationOfBatch(set.corners, Eigen::MatrixXd(set.weights.colwise().replicate(2)), Emin, Emax, false,
                                  &batch);
    finalizeTetrahedronItegrationOfBatch(Emin, Emax, false, &batch);
    results.push_back(batch);
  }
  // Restores the previous thread count so later tests run as before.
  omp_set_num_threads(threads);
  // Exact equality, not a tolerance: the thread count must not change even the rounding.
  EXPECT_TRUE(results[0].integrals == results[1].integrals);
  EXPECT_TRUE(results[0].values == results[1].values);
}

TEST(EnergyCurveBatch, NonFiniteStatesReachEveryRowAsInTheSingleForms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  {
    EnergyCurveBatch batch(101, 2);
    Eigen::MatrixXd weights(2, 2);
    // Comma initialisation fills row by row, so only curve 0 has a NaN weight, on state 1, and
    // curve 1 must stay finite.
    weights << 1.0, nan, 1.0, 1.0;
    gaussianSmearingIntegrationOfBatch(Eigen::Vector2d(0.3, -0.2), weights, -1.0, 1.0, 5.0, &batch);
    finalizeGaussianSmearingIntegrationOfBatch(-1.0, 1.0, &batch);
    EXPECT_TRUE(batch.integrals.col(0).array().isNaN().all());
    EXPECT_TRUE(batch.integrals.col(1).allFinite());
  }
  {
    EnergyCurveBatch batch(101, 1);
    Eigen::Matrix4Xd corners(4, 1);
    // One NaN corner must spread NaN to every grid row of both integrals and values.
    corners << -0.2, nan, 0.4, 0.9;
    tetrahedronIntegrationOfBatch(corners, Eigen::MatrixXd::Ones(1, 1), -1.0, 1.0, true, &batch);
    finalizeTetrahedronItegrationOfBatch(-1.0, 1.0, true, &batch);
    EXPECT_TRUE(batch.integrals.array().isNaN().all());
    EXPECT_TRUE(batch.values.array().isNaN().all());
  }
}

TEST(EnergyCurveBatch, TailsFoldIntoEveryRowFromTheirOwnOn) {
  // tails acts as a difference array: an entry at row r adds to rows r onward. Here 1 at row 0 and
  // 2 at row 3 give 1, 1, 1, 3, 3.
  EnergyCurveBatch batch(5, 2);
  batch.tails(0, 0) = 1.0;
  batch.tails(3, 0) = 2.0;
  batch.tails(5, 1) = 7.0;  // beyond the last row: no effect
  batch.foldTails();
  EXPECT_TRUE(batch.integrals.col(0).isApprox(Eigen::VectorXd((Eigen::VectorXd(5) << 1, 1, 1, 3, 3).finished())));
  EXPECT_TRUE((batch.integrals.col(1).array() == 0.0).all());
  // Folding empties tails, so a later fold cannot add the same tails twice.
  EXPECT_TRUE((batch.tails.array() == 0.0).all());
}
