/*
 * Lays out the energy grid, turns running integrals into densities by backward differences, and
 * keeps many curves as columns of one batch. addStateProfilesToBatch adds weighted state profiles
 * to a batch and notes constant runs in tails. foldTails adds those tails by a prefix sum,
 * differentiate then derives the values, and get or sum read curves out. foldTails must run before
 * differentiate, or the differences miss the pending tails.
 */
#include "common/energyCurve.h"

Eigen::ArrayXd energyGrid(double Emin, double Emax, Eigen::Index N) {
  // The library's spacing already counts the interior points from the end of
  // larger magnitude, which keeps the point nearest zero closest to its exact value.
  return Eigen::ArrayXd::LinSpaced(N, Emin, Emax);
}

void differentiateRunningIntegral(double Emin, double Emax, curve* result) {
  const int N = static_cast<int>(result->rows());
  // With N = 1 the step would divide by zero, and no interval ends at row 0 anyway.
  if (N < 2) return;
  // With Emin = -10, Emax = 5 and N = 301 the step is 0.05 and inverseStep is 20, so row i of
  // column 0 becomes 20 times (column 1 row i minus row i - 1).
  const double step = (Emax - Emin) / (N - 1);
  const double inverseStep = 1.0 / step;
  const Eigen::Index intervals = N - 1;
  result->col(0).tail(intervals) = (result->col(1).tail(intervals) - result->col(1).head(intervals)) * inverseStep;
}

// The extra row N takes tails that start past the last point; foldTails never reads it, so those
// tails change nothing.
EnergyCurveBatch::EnergyCurveBatch(Eigen::Index points, Eigen::Index curves)
    : values(Eigen::MatrixXd::Zero(points, curves)),
      integrals(Eigen::MatrixXd::Zero(points, curves)),
      tails(Eigen::MatrixXd::Zero(points + 1, curves)) {}

void EnergyCurveBatch::foldTails() {
  const Eigen::Index N = points();
  for (Eigen::Index c = 0; c < curves(); ++c) {
    double running = 0.0;
    for (Eigen::Index i = 0; i < N; ++i) {
      // With N = 6, tails rows 2 and 4 holding 0.5 and 0.25 add 0.5 to integrals rows 2 and 3, and
      // 0.75 to rows 4 and 5.
      running += tails(i, c);
      integrals(i, c) += running;
    }
  }
  tails.setZero();
}

void EnergyCurveBatch::differentiate(double Emin, double Emax) {
  const int N = static_cast<int>(points());
  if (N < 2) return;
  const double step = (Emax - Emin) / (N - 1);
  const double inverseStep = 1.0 / step;
  const Eigen::Index intervals = N - 1;
  values.bottomRows(intervals) = (integrals.bottomRows(intervals) - integrals.topRows(intervals)) * inverseStep;
}

curve EnergyCurveBatch::get(Eigen::Index c) const {
  curve result(points(), 2);
  result.col(0) = values.col(c).array();
  result.col(1) = integrals.col(c).array();
  return result;
}

curve EnergyCurveBatch::sum() const {
  curve result(points(), 2);
  result.col(0) = values.rowwise().sum().array();
  result.col(1) = integrals.rowwise().sum().array();
  return result;
}

void addStateProfilesToBatch(const std::vector<EnergyCurveStateProfile>& profiles,
                             const std::vector<double>& integralProfiles, const std::vector<double>* densityProfiles,
                             const Eigen::Ref<const Eigen::MatrixXd>& weights, EnergyCurveBatch* result) {
  const Eigen::Index curves = result->curves();
  const Eigen::Index states = static_cast<Eigen::Index>(profiles.size());
  // Each curve is one column that only its own thread touches, and its states are
  // added in their given order: the sums are the same for any number of threads.
#pragma omp parallel for schedule(static)
  for (Eigen::Index c = 0; c < curves; ++c) {
    auto integral = result->integrals.col(c);
    auto value = result->values.col(c);
    for (Eigen::Index s = 0; s < states; ++s) {
      const EnergyCurveStateProfile& p = profiles[static_cast<size_t>(s)];
      const double weight = weights(c, s);
      if (p.length > 0) {
        integral.segment(p.first, p.length) +=
            weight * Eigen::Map<const Eigen::VectorXd>(integralProfiles.data() + p.offset, p.length);
        if (densityProfiles != nullptr)
          value.segment(p.first, p.length) +=
              weight * Eigen::Map<const Eigen::VectorXd>(densityProfiles->data() + p.offset, p.length);
      }
      // A state of length 0 still adds its tail, because this line stands outside the length
      // check.
      result->tails(p.tailRow, c) += weight * p.tailValue;
    }
  }
}
