#include "common/GaussianSmearingIntegration.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <unsupported/Eigen/SpecialFunctions>

namespace {

// Rows [first, last) of the grid whose error-function argument may lie inside
// (-saturated, saturated); above the range the state adds exactly 2 weight and
// below it exactly nothing. The whole grid when the window, the state or the
// width leaves that bound undefined, so that such values reach every row as the
// plain formula would carry them.
void rowsWithinSmearingReach(double weight, double energy, double Emin, double Emax, double inverseWidth,
                             Eigen::Index N, Eigen::Index* first, Eigen::Index* last) {
  *first = 0;
  *last = N;
  const bool bounded = N >= 2 && Emax > Emin && inverseWidth > 0.0 && std::isfinite(weight) && std::isfinite(energy) &&
                       std::isfinite(inverseWidth) && std::isfinite(Emax - Emin);
  if (!bounded) return;
  const double step = (Emax - Emin) / static_cast<double>(N - 1);
  const double reach = gaussianSmearingSaturatedArgument / inverseWidth;
  // One whole step of margin on either side absorbs the rounding of the grid
  // energies and of reach * inverseWidth.
  const double below = std::floor((energy - reach - Emin) / step) - 1.0;
  const double above = std::ceil((energy + reach - Emin) / step) + 2.0;
  const double rows = static_cast<double>(N);
  *first = static_cast<Eigen::Index>(std::clamp(below, 0.0, rows));
  *last = static_cast<Eigen::Index>(std::clamp(above, static_cast<double>(*first), rows));
}

}  // namespace

void gaussianSmearingIntegration(double weight, double energy, double Emin, double Emax, double inverseWidth,
                                 curve* result) {
  const Eigen::Index N = static_cast<int>(result->rows());
  if (N < 1) return;
  Eigen::Index first = 0;
  Eigen::Index last = N;
  rowsWithinSmearingReach(weight, energy, Emin, Emax, inverseWidth, N, &first, &last);
  // The grid stays an expression: its energies are generated row by row while
  // column 1 is updated, so the call allocates nothing.
  const auto grid = Eigen::ArrayXd::LinSpaced(N, Emin, Emax);
  const Eigen::Index reached = last - first;
  result->col(1).segment(first, reached) +=
      weight * (1.0 - ((energy - grid.segment(first, reached)) * inverseWidth).erf());
  result->col(1).tail(N - last) += 2.0 * weight;
}

double gaussianSmearingShareBelow(double energy, double level, double inverseWidth) {
  return 0.5 * (1.0 - std::erf((energy - level) * inverseWidth));
}

void finalizeGaussianSmearingIntegration(double Emin, double Emax, curve* result) {
  result->col(1) *= 0.5;
  differentiateRunningIntegral(Emin, Emax, result);
}

void gaussianSmearingIntegrationOfBatch(const Eigen::Ref<const Eigen::VectorXd>& energies,
                                        const Eigen::Ref<const Eigen::MatrixXd>& weights, double Emin, double Emax,
                                        double inverseWidth, EnergyCurveBatch* result) {
  const Eigen::Index N = result->points();
  const Eigen::Index states = energies.size();
  if (N < 1 || states == 0) return;
  std::vector<EnergyCurveStateProfile> profiles(static_cast<size_t>(states));
  Eigen::Index total = 0;
  for (Eigen::Index s = 0; s < states; ++s) {
    // A weight that is not finite must reach every row, as in the single-state form.
    const double representativeWeight = weights.col(s).allFinite() ? 1.0 : weights.col(s).sum();
    Eigen::Index first = 0;
    Eigen::Index last = N;
    rowsWithinSmearingReach(representativeWeight, energies(s), Emin, Emax, inverseWidth, N, &first, &last);
    EnergyCurveStateProfile& p = profiles[static_cast<size_t>(s)];
    p.first = first;
    p.length = last - first;
    p.offset = total;
    p.tailRow = last;
    p.tailValue = 2.0;
    total += p.length;
  }
  const Eigen::ArrayXd grid = energyGrid(Emin, Emax, N);
  std::vector<double> unitProfiles(static_cast<size_t>(total));
#pragma omp parallel for schedule(static)
  for (Eigen::Index s = 0; s < states; ++s) {
    const EnergyCurveStateProfile& p = profiles[static_cast<size_t>(s)];
    Eigen::Map<Eigen::ArrayXd>(unitProfiles.data() + p.offset, p.length) =
        1.0 - ((energies(s) - grid.segment(p.first, p.length)) * inverseWidth).erf();
  }
  addStateProfilesToBatch(profiles, unitProfiles, nullptr, weights, result);
}

void finalizeGaussianSmearingIntegrationOfBatch(double Emin, double Emax, EnergyCurveBatch* result) {
  result->foldTails();
  result->integrals *= 0.5;
  result->differentiate(Emin, Emax);
}
