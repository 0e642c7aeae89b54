// The linear tetrahedron method against truths derived apart from it: the
// distribution of a linear function over a tetrahedron as divided differences
// of truncated powers (the quadratic B-spline with the corner energies as
// knots), closed forms for degenerate corners, brute-force sampling of the
// linear interpolation, and a free-electron band whose density of states is
// 2 pi sqrt(E).

#include "common/TetrahedronIntegration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Kpoint.h"
#include "common/tetrahedron.h"

namespace {

typedef std::array<double, 4> corners;

// Fraction of a tetrahedron in which the linear function with these distinct
// corner values lies below E: 1 - sum_k (e_k - E)_+^3 / prod_(j != k) (e_k - e_j).
double volumeFractionBelow(const corners& e, double E) {
  // Outside the corners the sum cancels to 0 or 1 through large terms.
  if (E <= e[0]) return 0.0;
  if (E >= e[3]) return 1.0;
  double above = 0.0;
  for (int k = 0; k < 4; ++k) {
    if (e[k] <= E) continue;
    double denominator = 1.0;
    for (int j = 0; j < 4; ++j)
      if (j != k) denominator *= e[k] - e[j];
    above += std::pow(e[k] - E, 3) / denominator;
  }
  return 1.0 - above;
}

// Its derivative: 3 sum_k (e_k - E)_+^2 / prod_(j != k) (e_k - e_j).
double densityAt(const corners& e, double E) {
  if (E <= e[0] || E >= e[3]) return 0.0;
  double density = 0.0;
  for (int k = 0; k < 4; ++k) {
    if (e[k] <= E) continue;
    double denominator = 1.0;
    for (int j = 0; j < 4; ++j)
      if (j != k) denominator *= e[k] - e[j];
    density += 3.0 * std::pow(e[k] - E, 2) / denominator;
  }
  return density;
}

// Mean of the density over [a, b], integrated piecewise between the corners.
double meanDensity(const corners& e, double a, double b) {
  std::vector<double> cuts = {a};
  for (double x : e)
    if (x > a && x < b) cuts.push_back(x);
  cuts.push_back(b);
  double integral = 0.0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
    integral += boost::math::quadrature::gauss_kronrod<double, 31>::integrate(
        [&](double E) { return densityAt(e, E); }, cuts[k], cuts[k + 1]);
  return integral / (b - a);
}

// Brute force: the linear interpolation at uniformly distributed points of the
// tetrahedron (barycentric coordinates from three sorted uniform numbers).
class sampledTetrahedron {
 public:
  sampledTetrahedron(const corners& e, int samples) {
    std::mt19937_64 engine(987654321);
    auto uniform = [&engine] { return static_cast<double>(engine() >> 11) * 0x1.0p-53; };
    _values.reserve(samples);
    for (int s = 0; s < samples; ++s) {
      std::array<double, 3> u = {uniform(), uniform(), uniform()};
      std::sort(u.begin(), u.end());
      _values.push_back(u[0] * e[0] + (u[1] - u[0]) * e[1] + (u[2] - u[1]) * e[2] + (1.0 - u[2]) * e[3]);
    }
    std::sort(_values.begin(), _values.end());
  }
  double fractionBelow(double E) const {
    return static_cast<double>(std::lower_bound(_values.begin(), _values.end(), E) - _values.begin()) /
           static_cast<double>(_values.size());
  }

 private:
  std::vector<double> _values;
};

// A window of 301 points, step 0.01 eV, from -1 to 2 eV.
class TetrahedronMethod : public ::testing::Test {
 protected:
  const double Emin = -1.0;
  const double Emax = 2.0;
  const Eigen::Index N = 301;
  const double step = (Emax - Emin) / (N - 1);
  const double weight = 0.37;

  Eigen::ArrayXd grid() const { return energyGrid(Emin, Emax, N); }
  curve integrate(tetrahedronIntegrator integrator, const corners& e) const {
    curve result = curve::Zero(N, 2);
    integrator(weight, e.data(), Emin, Emax, &result);
    return result;
  }
};

struct namedCorners {
  std::string name;
  corners energies;
};

// Distinct corners in every position relative to the window and its points.
const std::vector<namedCorners> distinctCorners = {
    {"inside", {-0.3137, 0.1021, 0.4493, 1.2718}},
    {"straddling the lower end", {-1.7, -0.55, -0.2, 0.9}},
    {"straddling the upper end", {0.4, 1.3, 2.2, 3.0}},
    {"within one grid interval", {0.12301, 0.12305, 0.12307, 0.12309}},
    {"on grid points", {-0.5, 0.0, 0.25, 1.0}},
    {"wider than the window", {-3.0, -0.8, 1.9, 4.0}},
};

}  // namespace

TEST_F(TetrahedronMethod, IntegralIsTheWeightedVolumeFractionBelowEachGridPoint) {
  const Eigen::ArrayXd E = grid();
  for (const namedCorners& c : distinctCorners) {
    for (tetrahedronIntegrator integrator : {&tetrahedronIntegration, &tetrahedronIntegrationIncludingDirect}) {
      const curve result = integrate(integrator, c.energies);
      for (Eigen::Index i = 0; i < N; ++i)
        ASSERT_NEAR(result(i, 1), weight * volumeFractionBelow(c.energies, E(i)), 1e-11) << c.name << ", row " << i;
    }
  }
}

TEST_F(TetrahedronMethod, DirectDensityIsTheDerivativeOfTheVolumeFraction) {
  const Eigen::ArrayXd E = grid();
  for (const namedCorners& c : distinctCorners) {
    const curve result = integrate(&tetrahedronIntegrationIncludingDirect, c.energies);
    for (Eigen::Index i = 0; i < N; ++i) {
      // The density jumps at the lowest and highest corner; a grid point on one
      // of them belongs to the region above.
      const double expected = std::abs(E(i) - c.energies[3]) < 1e-9 ? 0.0 : weight * densityAt(c.energies, E(i));
      ASSERT_NEAR(result(i, 0), expected, 1e-9 * weight / (c.energies[3] - c.energies[0])) << c.name << ", row " << i;
    }
  }
}

TEST_F(TetrahedronMethod, FinishedDensityIsTheMeanDensityOverEachGridInterval) {
  const Eigen::ArrayXd E = grid();
  for (const namedCorners& c : distinctCorners) {
    curve result = integrate(&tetrahedronIntegration, c.energies);
    const curve integral = result;
    finalizeTetrahedronItegration(Emin, Emax, &result);
    EXPECT_EQ(result(0, 0), 0.0) << c.name;
    EXPECT_TRUE((result.col(1) == integral.col(1)).all()) << c.name;
    for (Eigen::Index i = 1; i < N; ++i)
      ASSERT_NEAR(result(i, 0), weight * meanDensity(c.energies, E(i - 1), E(i)),
                  1e-8 * weight / (c.energies[3] - c.energies[0]))
          << c.name << ", row " << i;
  }
}

TEST_F(TetrahedronMethod, IntegralMatchesBruteForceSamplingOfTheLinearInterpolation) {
  const Eigen::ArrayXd E = grid();
  const std::vector<corners> cases = {
      {-0.3137, 0.1021, 0.4493, 1.2718}, {-0.2, 0.3, 0.3, 1.1}, {0.05, 0.05, 0.05, 0.9}};
  for (const corners& e : cases) {
    const sampledTetrahedron sampled(e, 400000);
    const curve result = integrate(&tetrahedronIntegration, e);
    for (Eigen::Index i = 0; i < N; ++i)
      ASSERT_NEAR(result(i, 1), weight * sampled.fractionBelow(E(i)), 3e-3 * weight)
          << "corners " << e[0] << " " << e[1] << " " << e[2] << " " << e[3] << ", row " << i;
  }
}

// Equal corners leave the formulas of the regions between them undefined; the
// method must give the limit, which for these patterns is a Beta distribution:
// one corner apart from three equal ones, two pairs, and the near-equal versions.
TEST_F(TetrahedronMethod, DegenerateCornersGiveTheLimitOfTheVolumeFraction) {
  struct degenerateCase {
    std::string name;
    corners pattern;  // in units of the spread, from 0
    std::function<double(double)> fraction;
    std::function<double(double)> density;
  };
  const std::vector<degenerateCase> cases = {
      {"three low, one high", {0, 0, 0, 1}, [](double x) { return 1 - std::pow(1 - x, 3); },
       [](double x) { return 3 * (1 - x) * (1 - x); }},
      {"one low, three high", {0, 1, 1, 1}, [](double x) { return x * x * x; }, [](double x) { return 3 * x * x; }},
      {"two pairs", {0, 0, 1, 1}, [](double x) { return 3 * x * x - 2 * x * x * x; },
       [](double x) { return 6 * x - 6 * x * x; }},
      {"three low, one high, nearly", {0, 1e-13, 2e-13, 1}, [](double x) { return 1 - std::pow(1 - x, 3); },
       [](double x) { return 3 * (1 - x) * (1 - x); }},
      {"one low, three high, nearly", {0, 1 - 2e-13, 1 - 1e-13, 1}, [](double x) { return x * x * x; },
       [](double x) { return 3 * x * x; }},
      {"two pairs, nearly", {0, 1e-14, 1 - 1e-14, 1}, [](double x) { return 3 * x * x - 2 * x * x * x; },
       [](double x) { return 6 * x - 6 * x * x; }},
  };
  const Eigen::ArrayXd E = grid();
  // Once with the lowest corner between grid points, once on one.
  for (double low : {-0.4321, -0.5}) {
    for (const degenerateCase& c : cases) {
      const double spread = 1.5;
      corners e;
      for (int k = 0; k < 4; ++k) e[k] = low + spread * c.pattern[k];
      const curve result = integrate(&tetrahedronIntegrationIncludingDirect, e);
      ASSERT_TRUE(result.allFinite()) << c.name;
      for (Eigen::Index i = 0; i < N; ++i) {
        const double x = std::clamp((E(i) - low) / spread, 0.0, 1.0);
        ASSERT_NEAR(result(i, 1), weight * c.fraction(x), 1e-9) << c.name << ", row " << i;
        const bool nearCorner = std::abs(x) < 1e-9 || std::abs(x - 1.0) < 1e-9;
        if (!nearCorner && x > 0.0 && x < 1.0) {
          ASSERT_NEAR(result(i, 0), weight * c.density(x) / spread, 1e-8) << c.name << ", row " << i;
        }
      }
    }
  }
}

TEST_F(TetrahedronMethod, EqualCornersAddTheWholeWeightAtTheFirstGridPointNotBelowThem) {
  const Eigen::ArrayXd E = grid();
  // Between points 130 and 131; on point 150; a hair above point 170 (within
  // the tolerance, so still on it).
  const std::vector<std::pair<double, Eigen::Index>> cases = {
      {0.3045, 131}, {E(150), 150}, {E(170) + 1e-12 * step, 170}};
  for (const auto& [energy, firstRow] : cases) {
    for (tetrahedronIntegrator integrator : {&tetrahedronIntegration, &tetrahedronIntegrationIncludingDirect}) {
      const curve result = integrate(integrator, {energy, energy, energy, energy});
      EXPECT_TRUE((result.col(1).head(firstRow) == 0.0).all()) << energy;
      EXPECT_TRUE((result.col(1).tail(N - firstRow) == weight).all()) << energy;
      EXPECT_TRUE((result.col(0) == 0.0).all()) << energy;
    }
  }
}

TEST_F(TetrahedronMethod, TetrahedraOutsideTheWindowAddAllOrNothing) {
  for (tetrahedronIntegrator integrator : {&tetrahedronIntegration, &tetrahedronIntegrationIncludingDirect}) {
    const curve below = integrate(integrator, {-3.0, -2.5, -2.2, -1.1});
    EXPECT_TRUE((below.col(1) == weight).all());
    EXPECT_TRUE((below.col(0) == 0.0).all());
    const curve above = integrate(integrator, {2.1, 2.5, 3.0, 3.3});
    EXPECT_TRUE((above == 0.0).all());
    // Reaching up exactly to the lower end: the full weight, and no density.
    const curve touching = integrate(integrator, {-2.0, -1.5, -1.2, Emin});
    EXPECT_TRUE((touching.col(1) == weight).all());
    EXPECT_TRUE((touching.col(0) == 0.0).all());
  }
}

TEST_F(TetrahedronMethod, GridPointOnACornerBelongsToTheRegionAboveIt) {
  const Eigen::ArrayXd E = grid();
  {
    SCOPED_TRACE("a grid point at e2 gets w e21^2/(e31 e41)");
    const corners e = {E(100) - 0.123, E(100), E(100) + 0.2, E(100) + 0.5};
    const curve result = integrate(&tetrahedronIntegration, e);
    EXPECT_NEAR(result(100, 1), weight * 0.123 * 0.123 / (0.323 * 0.623), 1e-14);
  }
  {
    SCOPED_TRACE("a lowest corner at Emin leaves the first grid point below it");
    const corners e = {Emin, -0.8, -0.6, 0.1};
    const curve result = integrate(&tetrahedronIntegrationIncludingDirect, e);
    EXPECT_EQ(result(0, 1), 0.0);
    EXPECT_EQ(result(0, 0), 0.0);
    EXPECT_GT(result(1, 1), 0.0);
  }
  {
    SCOPED_TRACE("straddling Emin, the analytic density at the first grid point is not zero");
    const corners e = {-1.3, -0.8, -0.6, 0.1};
    const curve result = integrate(&tetrahedronIntegrationIncludingDirect, e);
    EXPECT_NEAR(result(0, 0), weight * densityAt(e, Emin), 1e-12);
    EXPECT_GT(result(0, 0), 0.0);
  }
}

TEST_F(TetrahedronMethod, NonFiniteCornerEnergyTurnsTheCurveIntoNaNInsteadOfSpreadingTheWeight) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const corners& e : {corners{-0.2, nan, 0.4, 0.9}, corners{-0.2, 0.1, 0.4, inf}, corners{nan, nan, nan, nan}}) {
    const curve plain = integrate(&tetrahedronIntegration, e);
    EXPECT_TRUE(plain.col(1).isNaN().all());
    EXPECT_TRUE((plain.col(0) == 0.0).all());
    const curve direct = integrate(&tetrahedronIntegrationIncludingDirect, e);
    EXPECT_TRUE(direct.isNaN().all());
  }
}

TEST(TetrahedronMethodCurve, WithoutRowsStaysEmpty) {
  const corners e = {-0.2, 0.1, 0.4, 0.9};
  curve result = curve::Zero(0, 2);
  tetrahedronIntegration(1.0, e.data(), -1.0, 1.0, &result);
  tetrahedronIntegrationIncludingDirect(1.0, e.data(), -1.0, 1.0, &result);
  finalizeTetrahedronItegration(-1.0, 1.0, &result);
  EXPECT_EQ(result.rows(), 0);
}

namespace {

// A k-point of the test lattice, placed through the protected members as the
// readers place theirs.
class latticeKpoint : public Kpoint {
 public:
  latticeKpoint(int index, const Eigen::Vector3d& coordinates) {
    _index = index;
    _coordinatesFrac = coordinates;
  }
};

// A free-electron band E = |k|^2 on the cube [-1/2, 1/2]^3 of volume 1, divided
// into n^3 small cubes of six tetrahedra each around the main diagonal. While
// the Fermi sphere fits inside the cube (E < 1/4) the number of states below E
// is 4 pi E^(3/2)/3 and the density 2 pi sqrt(E).
class FreeElectronBand : public ::testing::Test {
 protected:
  static constexpr int n = 30;
  static constexpr double Emin = 0.0;
  static constexpr double Emax = 0.8;  // above the corners of the cube, 3/4
  static constexpr Eigen::Index N = 161;

  static void SetUpTestSuite() {
    const int side = n + 1;
    kpoints = new std::vector<std::unique_ptr<latticeKpoint>>();
    for (int a = 0; a < side; ++a)
      for (int b = 0; b < side; ++b)
        for (int c = 0; c < side; ++c)
          kpoints->push_back(std::make_unique<latticeKpoint>(
              static_cast<int>(kpoints->size()), (Eigen::Vector3d(a, b, c) / n).array() - 0.5));
    auto at = [side](int a, int b, int c) { return (*kpoints)[(a * side + b) * side + c].get(); };
    // The six paths from corner 000 to corner 111 along the cube edges.
    const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    tetrahedra = new Tetrahedra();
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c)
          for (const auto& path : paths) {
            tetrahedron t;
            int corner[3] = {a, b, c};
            t.corner[0] = at(corner[0], corner[1], corner[2]);
            for (int step = 0; step < 3; ++step) {
              ++corner[path[step]];
              t.corner[step + 1] = at(corner[0], corner[1], corner[2]);
            }
            t.weight = 1.0 / (6.0 * n * n * n);
            tetrahedra->push_back(t);
          }
  }
  static void TearDownTestSuite() {
    delete tetrahedra;
    delete kpoints;
  }

  static corners sortedBandEnergies(const tetrahedron& t) {
    corners e;
    for (int k = 0; k < 4; ++k) e[k] = t.corner[k]->getCoordinatesFrac().squaredNorm();
    std::sort(e.begin(), e.end());
    return e;
  }
  // Contributions of every parts-th tetrahedron from first on, as one thread adds them.
  static curve partialCurve(tetrahedronIntegrator integrator, std::size_t first, std::size_t parts) {
    curve result = curve::Zero(N, 2);
    for (std::size_t k = first; k < tetrahedra->size(); k += parts) {
      const corners e = sortedBandEnergies((*tetrahedra)[k]);
      integrator((*tetrahedra)[k].weight, e.data(), Emin, Emax, &result);
    }
    return result;
  }

  static std::vector<std::unique_ptr<latticeKpoint>>* kpoints;
  static Tetrahedra* tetrahedra;
};
std::vector<std::unique_ptr<latticeKpoint>>* FreeElectronBand::kpoints = nullptr;
Tetrahedra* FreeElectronBand::tetrahedra = nullptr;

}  // namespace

// Linear interpolation lies above a convex band: on these tetrahedra (edges h,
// h, h along one path through the cube) by (1/4 - 1/10) sum|k_i|^2 - (1/20)
// sum_(i != j) k_i.k_j = h^2/2 on average, so the states below E are those of
// the exact band below E - h^2/2, up to terms of order h^4.
TEST_F(FreeElectronBand, DensityOfStatesFollowsTheSquareRootOfTheEnergy) {
  const double pi = 3.14159265358979323846;
  const double shift = 0.5 / (n * n);
  auto count = [&](double E) { return 4.0 * pi / 3.0 * std::pow(E - shift, 1.5); };
  const Eigen::ArrayXd E = energyGrid(Emin, Emax, N);
  curve finished = partialCurve(&tetrahedronIntegration, 0, 1);
  finalizeTetrahedronItegration(Emin, Emax, &finished);
  const curve direct = partialCurve(&tetrahedronIntegrationIncludingDirect, 0, 1);
  // The count is smooth; the density carries the graininess of the grid's
  // shells, about half a percent.
  for (Eigen::Index i = 1; i < N; ++i) {
    if (E(i) < 0.03 || E(i) > 0.2) continue;
    const double density = 2.0 * pi * std::sqrt(E(i) - shift);
    const double meanDensity = (count(E(i)) - count(E(i - 1))) / (E(i) - E(i - 1));
    EXPECT_NEAR(finished(i, 1), count(E(i)), 0.001 * count(E(i))) << "E = " << E(i);
    EXPECT_NEAR(finished(i, 0), meanDensity, 0.015 * density) << "E = " << E(i);
    EXPECT_NEAR(direct(i, 0), density, 0.015 * density) << "E = " << E(i);
  }
  // Every state of the band lies below the top of the window (the weights add
  // up to 1 in some 10^5 rounded steps).
  EXPECT_NEAR(finished(N - 1, 1), 1.0, 1e-10);
  EXPECT_NEAR(direct(N - 1, 1), 1.0, 1e-10);
}

TEST_F(FreeElectronBand, PartialCurvesOfSeveralThreadsAddUpToTheWholeCurve) {
  curve whole = partialCurve(&tetrahedronIntegration, 0, 1);
  finalizeTetrahedronItegration(Emin, Emax, &whole);
  curve summed = curve::Zero(N, 2);
  for (std::size_t part = 0; part < 4; ++part) summed += partialCurve(&tetrahedronIntegration, part, 4);
  finalizeTetrahedronItegration(Emin, Emax, &summed);
  EXPECT_LT((whole - summed).abs().maxCoeff(), 1e-10);
}

// A band linear in k, E = c k_x, fills the cube [-1/2, 1/2]^3 evenly: n(E) = E/c + 1/2
// and the density is 1/c between -c/2 and c/2. The method interpolates linearly, so it
// must reproduce this exactly, on tetrahedra with many equal corner energies.
TEST_F(FreeElectronBand, LinearBandGivesAConstantDensityOfStatesExactly) {
  const double slope = 0.6;
  const double lower = -0.5, upper = 0.5;
  const Eigen::Index points = 201;
  for (tetrahedronIntegrator integrator : {&tetrahedronIntegration, &tetrahedronIntegrationIncludingDirect}) {
    curve result = curve::Zero(points, 2);
    for (const tetrahedron& t : *tetrahedra) {
      corners e;
      for (int k = 0; k < 4; ++k) e[k] = slope * t.corner[k]->getCoordinatesFrac()(0);
      std::sort(e.begin(), e.end());
      integrator(t.weight, e.data(), lower, upper, &result);
    }
    const bool direct = integrator == &tetrahedronIntegrationIncludingDirect;
    if (!direct) finalizeTetrahedronItegration(lower, upper, &result);
    const Eigen::ArrayXd E = energyGrid(lower, upper, points);
    for (Eigen::Index i = 0; i < points; ++i) {
      const double count = std::clamp(E(i) / slope + 0.5, 0.0, 1.0);
      // sums of some 10^5 tetrahedra: rounding only
      ASSERT_NEAR(result(i, 1), count, 1e-10) << "E = " << E(i);
      // inside the band, away from the intervals that hold its edges
      const bool inside = E(i) > -slope / 2 + 0.006 && E(i) < slope / 2 - 0.006;
      if (inside) {
        ASSERT_NEAR(result(i, 0), 1.0 / slope, 1e-8) << "E = " << E(i) << (direct ? " direct" : "");
      }
    }
  }
}

// The integrated number of states and the analytic density of one tetrahedron are
// continuous where the formula changes region, at each of the four corners.
TEST_F(TetrahedronMethod, IntegralAndDensityAreContinuousAtTheCornerEnergies) {
  for (const namedCorners& c : distinctCorners) {
    for (int k = 0; k < 4; ++k) {
      const double corner = c.energies[static_cast<size_t>(k)];
      const double delta = 1e-7;
      // three grid points: just below, on and just above the corner
      curve result = curve::Zero(3, 2);
      tetrahedronIntegrationIncludingDirect(weight, c.energies.data(), corner - delta, corner + delta, &result);
      const double spread = c.energies[3] - c.energies[0];
      EXPECT_NEAR(result(0, 1), result(2, 1), 10 * weight * delta / spread) << c.name << ", corner " << k;
      EXPECT_NEAR(result(0, 0), result(2, 0), 100 * weight * delta / (spread * spread)) << c.name << ", corner " << k;
      EXPECT_NEAR(result(1, 1), result(2, 1), 10 * weight * delta / spread) << c.name << ", corner " << k;
    }
  }
}
