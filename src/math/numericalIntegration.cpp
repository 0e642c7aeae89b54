#include "math/numericalIntegration.h"

#include <algorithm>
#include <cmath>

namespace {
// The rules read grid and values at the same indices; a shorter array ends
// the sum instead of being read past its end.
Eigen::Index commonLength(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                          const Eigen::Ref<const Eigen::ArrayXd>& values) {
  return std::min(grid.size(), values.size());
}
}  // namespace

double integrateTrapezoidalRule(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  if (n < 2) return 0.0;
  double sum = 0.0;
  for (Eigen::Index i = 1; i < n; ++i) sum += (values(i - 1) + values(i)) * (grid(i) - grid(i - 1));
  return 0.5 * sum;
}

double integrateQERule(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                       const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  if (n == 0) return 0.0;
  return (grid.head(n) * values.head(n)).sum();
}

double integrateSimpsonRuleLogarithmicGrid(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                           const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  // Too few points, or first points that fit no grid A (exp(i h) - 1) (a
  // linear grid gives an infinite A): the parameters cannot be recovered, and
  // the trapezoid rule still gives a finite answer.
  if (n < 3) return integrateTrapezoidalRule(grid.head(n), values.head(n));
  const double r1 = grid(1);
  const double r2 = grid(2);
  const double A = -r1 * r1 / (2.0 * r1 - r2);
  const double h = std::log((r2 - r1) / r1);
  if (!std::isfinite(A) || !std::isfinite(h))
    return integrateTrapezoidalRule(grid.head(n), values.head(n));

  // d_i = r_i + A is (dr/di)/h.
  const Eigen::ArrayXd d = grid.head(n) + A;
  Eigen::ArrayXd w = d * ((h + h) / 3.0);
  for (Eigen::Index i = 1; i < n; i += 2) w(i) *= 2.0;
  w(0) *= 0.5;
  double sum = (w * values.head(n)).sum();
  if (n % 2 == 0)
    sum += ((1.25 * values(0)) * d(1) + (2.0 * values(1)) * d(1) - (0.25 * values(2)) * d(2)) * (h / 3.0);
  return sum;
}
