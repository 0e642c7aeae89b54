#include "math/numericalIntegration.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

double integrateSimpsonRuleOfVASP(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                  const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  if (n < simpsonRuleLeastPoints) return 0.0;
  const double h = std::log(grid(n - 1) / grid(0)) / static_cast<double>(n - 1);
  Eigen::ArrayXd w = Eigen::ArrayXd::Zero(n);
  for (Eigen::Index k = n - 1; k >= 2; k -= 2) {
    w(k) += h / 3.0 * grid(k);
    w(k - 1) += 4.0 * h / 3.0 * grid(k - 1);
    w(k - 2) += h / 3.0 * grid(k - 2);
  }
  return (w * values.head(n)).sum();
}

double integrateSimpsonRuleOfQE(const Eigen::Ref<const Eigen::ArrayXd>& dr,
                                const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(dr, values);
  double sum = 0.0;
  for (Eigen::Index i = 1; i + 1 < n; i += 2) {
    sum += dr(i - 1) * values(i - 1) / 3.0 + 4.0 * dr(i) * values(i) / 3.0 + dr(i + 1) * values(i + 1) / 3.0;
  }
  return sum;
}

double integrateQERule(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                       const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  if (n == 0) return 0.0;
  return (grid.head(n) * values.head(n)).sum();
}

namespace {
//! the A and h of a grid r_i = A (exp(i h) - 1) from its first three points; false where
//! they cannot be recovered (too few points, or points of no such grid: a linear grid
//! gives an infinite A)
bool logarithmicGridParameters(const Eigen::Ref<const Eigen::ArrayXd>& grid, Eigen::Index n, double* A, double* h) {
  if (n < 3) return false;
  const double r1 = grid(1);
  const double r2 = grid(2);
  *A = -r1 * r1 / (2.0 * r1 - r2);
  *h = std::log((r2 - r1) / r1);
  return std::isfinite(*A) && std::isfinite(*h);
}

//! the point Simpson's pairs of intervals are counted back from, for values that end in zeros:
//! the first one after the last non-zero value, or the last point (the zeros beyond it add
//! nothing); values holds 2 points at least
Eigen::Index pointWhereSimpsonPairsEnd(const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = values.size();
  Eigen::Index last = n - 1;
  while (last >= 0 && values(last) == 0.0) --last;
  return std::min(last + 1, n - 1);
}

//! what both Simpson rules of a logarithmic grid start from: d_i = r_i + A, which is
//! (dr/di)/h, and the inner weights 2/3 h d_i; false where the grid's parameters cannot be
//! recovered
bool simpsonStart(const Eigen::Ref<const Eigen::ArrayXd>& grid, Eigen::Index n, double* h, Eigen::ArrayXd* d,
                  Eigen::ArrayXd* w) {
  double A = 0.0;
  if (!logarithmicGridParameters(grid, n, &A, h)) return false;
  *d = grid.head(n) + A;
  *w = *d * ((*h + *h) / 3.0);
  return true;
}
}  // namespace

double integrateSimpsonRuleLogarithmicGrid(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                           const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  // Without the grid's parameters the trapezoid rule still gives a finite answer.
  double h = 0.0;
  Eigen::ArrayXd d, w;
  if (!simpsonStart(grid, n, &h, &d, &w)) return integrateTrapezoidalRule(grid.head(n), values.head(n));
  for (Eigen::Index i = 1; i < n; i += 2) w(i) *= 2.0;
  w(0) *= 0.5;
  double sum = (w * values.head(n)).sum();
  if (n % 2 == 0)
    sum += ((1.25 * values(0)) * d(1) + (2.0 * values(1)) * d(1) - (0.25 * values(2)) * d(2)) * (h / 3.0);
  return sum;
}

double integrateSimpsonRuleOfABINITProjectors(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                             const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = commonLength(grid, values);
  double h = 0.0;
  Eigen::ArrayXd d, w;
  if (!simpsonStart(grid, n, &h, &d, &w)) return integrateTrapezoidalRule(grid.head(n), values.head(n));

  const Eigen::Index end = pointWhereSimpsonPairsEnd(values.head(n));
  // Simpson's weights 1/3, 4/3, 2/3, ..., 4/3, 1/3 of h d_i, the 4/3 at an odd count of points
  // back from the end
  for (Eigen::Index i = 0; i < n; ++i) {
    if ((end - i) % 2 != 0) w(i) *= 2.0;
  }
  w(end) *= 0.5;
  if (end % 2 == 0) {
    w(0) *= 0.5;
    return (w * values.head(n)).sum();
  }
  // ABINIT takes an odd interval left at the start by the parabola through the first three
  // points, Simpson's pairs beginning at point 1.
  w(0) = 0.0;
  w(1) *= 0.5;
  const double first = ((5.0 * values(0)) * d(0) + (8.0 * values(1)) * d(1) - values(2) * d(2)) * (h / 12.0);
  return (w * values.head(n)).sum() + first;
}

Eigen::ArrayXd simpsonWeightsOfAtompawProjectors(double a, double d, int istart,
                                                 const Eigen::Ref<const Eigen::ArrayXd>& values) {
  const Eigen::Index n = values.size();
  if (n < simpsonRuleLeastPoints) return Eigen::ArrayXd();
  const Eigen::Index end = pointWhereSimpsonPairsEnd(values);
  Eigen::ArrayXd drdi(end + 1);
  for (Eigen::Index i = 0; i <= end; ++i) drdi(i) = a * d * std::exp(d * static_cast<double>(istart + i));
  Eigen::ArrayXd w = Eigen::ArrayXd::Zero(n);
  for (Eigen::Index i = 0; i <= end; ++i) w(i) = ((end - i) % 2 != 0 ? 4.0 : 2.0) / 3.0 * drdi(i);
  w(end) *= 0.5;
  if (end % 2 == 0) {
    w(0) *= 0.5;
    return w;
  }
  // atompaw takes an odd interval left at the start as a trapezoid, Simpson's pairs beginning
  // at point 1.
  w(0) = 0.5 * drdi(0);
  w(1) = (end > 1 ? drdi(1) / 3.0 : 0.0) + 0.5 * drdi(1);
  return w;
}

double twoSumsRounding(std::size_t count, double size) {
  return static_cast<double>(count + 2) * std::numeric_limits<double>::epsilon() * size;
}
