#include "common/TetrahedronIntegration.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The grid of the window and the bracket index of an energy on it.
struct tetrahedronGrid {
  tetrahedronGrid(double Emin, double Emax, int N)
      : Emin(Emin), Emax(Emax), N(N), step((Emax - Emin) / (N - 1)), inverseStep(1.0 / step) {}

  // 1 below Emin, N + 1 above Emax, else the first grid point not below x.
  // Clamped to [lowest, N + 1]: a caller's unsorted corners or a window of
  // fewer than two points then still address only rows of the curve, each
  // corner's index never below that of the corner before.
  int bracket(double x, int lowest) const {
    int index;
    if (x < Emin)
      index = 1;
    else if (x > Emax)
      index = N + 1;
    else {
      const double position = (x - Emin) * inverseStep - tetrahedronGridPointTolerance;
      index = position < static_cast<double>(N) ? static_cast<int>(position) + 2 : N + 1;
    }
    return std::clamp(index, lowest, N + 1);
  }

  // E_i - corner for the grid points i = begin ... end - 1 (1-based), formed as
  // i step + (Emin - step - corner) so that every region measures from its corner
  // the same way; the indices stay an expression, no storage.
  auto offsetsFrom(double corner, int begin, int end) const {
    const Eigen::Index count = end - begin;
    return Eigen::ArrayXd::LinSpaced(count, static_cast<double>(begin), static_cast<double>(end - 1)) * step +
           (Emin - step - corner);
  }

  double Emin;
  double Emax;
  int N;
  double step;
  double inverseStep;
};

// Rows i - 1 for grid points begin <= i < end of one column.
auto rows(curve* result, int column, int begin, int end) { return result->col(column).segment(begin - 1, end - begin); }

template <bool withDensity>
void integrateTetrahedron(double weight, const double* energies, double Emin, double Emax, curve* result) {
  const int N = static_cast<int>(result->rows());
  if (N < 1) return;
  const double e1 = energies[0];
  const double e2 = energies[1];
  const double e3 = energies[2];
  const double e4 = energies[3];
  if (!std::isfinite(e1) || !std::isfinite(e2) || !std::isfinite(e3) || !std::isfinite(e4)) {
    // No region can be told from another; make the fault visible instead of
    // attributing the weight somewhere.
    result->col(1) += std::numeric_limits<double>::quiet_NaN();
    if (withDensity) result->col(0) += std::numeric_limits<double>::quiet_NaN();
    return;
  }
  assert(e1 <= e2 && e2 <= e3 && e3 <= e4 && "corner energies must be sorted ascending");

  const tetrahedronGrid grid(Emin, Emax, N);
  const int b1 = grid.bracket(e1, 1);
  const int b2 = grid.bracket(e2, b1);
  const int b3 = grid.bracket(e3, b2);
  const int b4 = grid.bracket(e4, b3);
  const bool addDensity = withDensity && e4 > Emin;

  // A region is evaluated only when it holds a grid point; its bounding corner
  // energies then differ, so none of its denominators vanishes, and degenerate
  // corners give the limit of the formulas.
  const double e21 = e2 - e1;
  const double e31 = e3 - e1;
  const double e41 = e4 - e1;
  const double e32 = e3 - e2;
  const double e42 = e4 - e2;
  const double e43 = e4 - e3;

  if (b1 < b2) {
    const double c = weight / (e21 * e31 * e41);
    const auto x = grid.offsetsFrom(e1, b1, b2);
    rows(result, 1, b1, b2) += c * x.cube();
    if (addDensity) rows(result, 0, b1, b2) += 3.0 * c * x.square();
  }
  if (b2 < b3) {
    const double a3 = weight * (e1 + e2 - e3 - e4) / (e32 * e41 * e31 * e42);
    const double a2 = 3.0 * weight / (e41 * e31);
    const double a1 = e21 * a2;
    const double a0 = e21 * a1 / 3.0;
    const auto x = grid.offsetsFrom(e2, b2, b3);
    rows(result, 1, b2, b3) += ((a3 * x + a2) * x + a1) * x + a0;
    if (addDensity) rows(result, 0, b2, b3) += (3.0 * a3 * x + 2.0 * a2) * x + a1;
  }
  if (b3 < b4) {
    const double c = weight / (e43 * e42 * e41);
    const auto x = grid.offsetsFrom(e4, b3, b4);
    rows(result, 1, b3, b4) += weight + c * x.cube();
    if (addDensity) rows(result, 0, b3, b4) += 3.0 * c * x.square();
  }
  if (b4 <= N) rows(result, 1, b4, N + 1) += weight;
}

}  // namespace

void tetrahedronIntegration(double weight, const double* energies, double Emin, double Emax, curve* result) {
  integrateTetrahedron<false>(weight, energies, Emin, Emax, result);
}

void tetrahedronIntegrationIncludingDirect(double weight, const double* energies, double Emin, double Emax,
                                           curve* result) {
  integrateTetrahedron<true>(weight, energies, Emin, Emax, result);
}

void finalizeTetrahedronItegration(double Emin, double Emax, curve* result) {
  differentiateRunningIntegral(Emin, Emax, result);
}

namespace {

// Unit-weight profile of one tetrahedron on grid points begin ... end - 1 (1-based, the
// rows between the lowest and the highest corner): the integral into integral[] and, when
// density is not null, the analytic density into density[] (zero when the highest corner
// lies at or below Emin). Same regions and formulas as integrateTetrahedron.
void tetrahedronUnitProfile(const tetrahedronGrid& grid, const double* e, const int* b, double* integral,
                            double* density) {
  const double e1 = e[0], e2 = e[1], e3 = e[2], e4 = e[3];
  const int b1 = b[0], b2 = b[1], b3 = b[2], b4 = b[3];
  const bool addDensity = density != nullptr && e4 > grid.Emin;
  const double e21 = e2 - e1, e31 = e3 - e1, e41 = e4 - e1, e32 = e3 - e2, e42 = e4 - e2, e43 = e4 - e3;
  auto out = [b1](double* target, int begin, int end) {
    return Eigen::Map<Eigen::ArrayXd>(target + (begin - b1), end - begin);
  };
  if (density != nullptr) out(density, b1, b4).setZero();
  if (b1 < b2) {
    const double c = 1.0 / (e21 * e31 * e41);
    const auto x = grid.offsetsFrom(e1, b1, b2);
    out(integral, b1, b2) = c * x.cube();
    if (addDensity) out(density, b1, b2) = 3.0 * c * x.square();
  }
  if (b2 < b3) {
    const double a3 = (e1 + e2 - e3 - e4) / (e32 * e41 * e31 * e42);
    const double a2 = 3.0 / (e41 * e31);
    const double a1 = e21 * a2;
    const double a0 = e21 * a1 / 3.0;
    const auto x = grid.offsetsFrom(e2, b2, b3);
    out(integral, b2, b3) = ((a3 * x + a2) * x + a1) * x + a0;
    if (addDensity) out(density, b2, b3) = (3.0 * a3 * x + 2.0 * a2) * x + a1;
  }
  if (b3 < b4) {
    const double c = 1.0 / (e43 * e42 * e41);
    const auto x = grid.offsetsFrom(e4, b3, b4);
    out(integral, b3, b4) = 1.0 + c * x.cube();
    if (addDensity) out(density, b3, b4) = 3.0 * c * x.square();
  }
}

}  // namespace

void tetrahedronIntegrationOfBatch(const Eigen::Ref<const Eigen::Matrix4Xd>& energies,
                                   const Eigen::Ref<const Eigen::MatrixXd>& weights, double Emin, double Emax,
                                   bool includingDirect, EnergyCurveBatch* result) {
  const int N = static_cast<int>(result->points());
  const Eigen::Index states = energies.cols();
  if (N < 1 || states == 0) return;
  const tetrahedronGrid grid(Emin, Emax, N);
  std::vector<EnergyCurveStateProfile> profiles(static_cast<size_t>(states));
  std::vector<std::array<int, 4>> brackets(static_cast<size_t>(states));
  std::vector<char> finite(static_cast<size_t>(states));
  Eigen::Index total = 0;
  for (Eigen::Index s = 0; s < states; ++s) {
    EnergyCurveStateProfile& p = profiles[static_cast<size_t>(s)];
    std::array<int, 4>& b = brackets[static_cast<size_t>(s)];
    finite[static_cast<size_t>(s)] = energies.col(s).allFinite();
    if (finite[static_cast<size_t>(s)]) {
      assert(energies(0, s) <= energies(1, s) && energies(1, s) <= energies(2, s) && energies(2, s) <= energies(3, s) &&
             "corner energies must be sorted ascending");
      b[0] = grid.bracket(energies(0, s), 1);
      for (int k = 1; k < 4; ++k) b[k] = grid.bracket(energies(k, s), b[k - 1]);
      p.first = b[0] - 1;
      p.length = b[3] - b[0];
      p.tailRow = b[3] - 1;
    } else {
      // As in the single-pair form: no region can be told from another, so the fault
      // shows on every row instead of the weight landing somewhere.
      p.first = 0;
      p.length = N;
      p.tailRow = N;
    }
    p.tailValue = 1.0;
    p.offset = total;
    total += p.length;
  }
  std::vector<double> integralProfiles(static_cast<size_t>(total));
  std::vector<double> densityProfiles(includingDirect ? static_cast<size_t>(total) : 0u);
#pragma omp parallel for schedule(static)
  for (Eigen::Index s = 0; s < states; ++s) {
    const EnergyCurveStateProfile& p = profiles[static_cast<size_t>(s)];
    double* integral = integralProfiles.data() + p.offset;
    double* density = includingDirect ? densityProfiles.data() + p.offset : nullptr;
    if (!finite[static_cast<size_t>(s)]) {
      Eigen::Map<Eigen::ArrayXd>(integral, p.length).setConstant(std::numeric_limits<double>::quiet_NaN());
      if (density != nullptr)
        Eigen::Map<Eigen::ArrayXd>(density, p.length).setConstant(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    if (p.length == 0) continue;
    const Eigen::Vector4d e = energies.col(s);
    tetrahedronUnitProfile(grid, e.data(), brackets[static_cast<size_t>(s)].data(), integral, density);
  }
  addStateProfilesToBatch(profiles, integralProfiles, includingDirect ? &densityProfiles : nullptr, weights, result);
}

void finalizeTetrahedronItegrationOfBatch(double Emin, double Emax, bool includingDirect, EnergyCurveBatch* result) {
  result->foldTails();
  if (!includingDirect) result->differentiate(Emin, Emax);
}
