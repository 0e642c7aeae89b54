/*
 * Checks SphericalHarmonic, a real harmonic of given l and m evaluated on the direction of a
 * vector, against independent references. These are Cartesian closed forms up to l = 3 named as
 * orbitals, orthonormality under a product quadrature, the addition theorem, and Boost's complex
 * harmonics up to l = 12. Further tests fix that setRotation turns the direction before evaluation
 * and that near-identity matrices count as no rotation. They also cover the per-index cache:
 * prepareAndResetCache sizes and empties it, value(r, i) keeps the first result per index until
 * the next reset, copies carry it, and eight OpenMP threads give the same bits as one.
 */
#include "common/SphericalHarmonic.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Geometry>
#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/legendre.hpp>
#include <boost/math/special_functions/spherical_harmonic.hpp>
#include <cmath>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/orbitals.h"

namespace {

using boost::math::double_constants::pi;

//! agreement of a harmonic with its closed form, or of two quadratures/sums of harmonics
constexpr double valueTolerance = 1e-13;

std::vector<Eigen::Vector3d> randomVectors(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  std::vector<Eigen::Vector3d> vectors;
  for (size_t i = 0; i < count; ++i) {
    // Each component comes from one seeded standard normal generator, so a seed always gives the
    // same vectors, and their directions are spread evenly over the sphere.
    vectors.emplace_back(gaussian(generator), gaussian(generator), gaussian(generator));
  }
  return vectors;
}

Eigen::Matrix3d randomRotation(unsigned seed) {
  const Eigen::Vector3d axis = randomVectors(1, seed)[0].normalized();
  // A rotation by 1.234 + seed radians about a seeded random axis, so different seeds give
  // different but reproducible rotations.
  return Eigen::AngleAxisd(1.234 + seed, axis).toRotationMatrix();
}

// The real harmonics of chemistry as Cartesian polynomials of the unit vector,
// each row with the orbital name that describes it.
struct closedForm {
  int l;
  int m;
  std::string name;
  std::function<double(double, double, double)> value;
};

// Built once on the first call; the rows run from l = 0 to 3 with m from -l to l.
const std::vector<closedForm>& closedForms() {
  static const std::vector<closedForm> rows = {
      {0, 0, "s", [](double, double, double) { return 0.5 / std::sqrt(pi); }},
      {1, -1, "p_y", [](double, double y, double) { return std::sqrt(3 / (4 * pi)) * y; }},
      {1, 0, "p_z", [](double, double, double z) { return std::sqrt(3 / (4 * pi)) * z; }},
      {1, 1, "p_x", [](double x, double, double) { return std::sqrt(3 / (4 * pi)) * x; }},
      {2, -2, "d_xy", [](double x, double y, double) { return 0.5 * std::sqrt(15 / pi) * x * y; }},
      {2, -1, "d_yz", [](double, double y, double z) { return 0.5 * std::sqrt(15 / pi) * y * z; }},
      {2, 0, "d_z^2", [](double, double, double z) { return 0.25 * std::sqrt(5 / pi) * (3 * z * z - 1); }},
      {2, 1, "d_xz", [](double x, double, double z) { return 0.5 * std::sqrt(15 / pi) * x * z; }},
      {2, 2, "d_x^2-y^2", [](double x, double y, double) { return 0.25 * std::sqrt(15 / pi) * (x * x - y * y); }},
      {3, -3, "f_y(3x^2-y^2)",
       [](double x, double y, double) { return 0.25 * std::sqrt(35 / (2 * pi)) * y * (3 * x * x - y * y); }},
      {3, -2, "f_xyz", [](double x, double y, double z) { return 0.5 * std::sqrt(105 / pi) * x * y * z; }},
      {3, -1, "f_yz^2",
       [](double, double y, double z) { return 0.25 * std::sqrt(21 / (2 * pi)) * y * (5 * z * z - 1); }},
      {3, 0, "f_z^3", [](double, double, double z) { return 0.25 * std::sqrt(7 / pi) * (5 * z * z * z - 3 * z); }},
      {3, 1, "f_xz^2",
       [](double x, double, double z) { return 0.25 * std::sqrt(21 / (2 * pi)) * x * (5 * z * z - 1); }},
      {3, 2, "f_z(x^2-y^2)",
       [](double x, double y, double z) { return 0.25 * std::sqrt(105 / pi) * z * (x * x - y * y); }},
      {3, 3, "f_x(x^2-3y^2)",
       [](double x, double y, double) { return 0.25 * std::sqrt(35 / (2 * pi)) * x * (x * x - 3 * y * y); }},
  };
  return rows;
}

// Points and weights of a product rule on the unit sphere, exact for the
// products of two harmonics up to l = 2 * (number of Gauss points) - 1 in
// cos(theta) and for trigonometric degrees below phiPoints in phi.
struct sphereRule {
  std::vector<Eigen::Vector3d> points;
  std::vector<double> weights;
};

sphereRule productRule() {
  using gaussRule = boost::math::quadrature::gauss<double, 20>;
  // 32 equally spaced phi values: a product of two harmonics with l up to 6 carries at most cos or
  // sin of 12 phi, well below 32.
  const int phiPoints = 32;
  sphereRule rule;
  // Boost's 20-point rule stores only its 10 non-negative abscissae with their weights, so each is
  // taken with both signs to get all 20 nodes in cos(theta); 20 times 32 gives 640 points.
  for (size_t i = 0; i < gaussRule::abscissa().size(); ++i) {
    for (const double sign : {-1.0, 1.0}) {
      const double cosTheta = sign * gaussRule::abscissa()[i];
      const double sinTheta = std::sqrt(1 - cosTheta * cosTheta);
      for (int j = 0; j < phiPoints; ++j) {
        // Midpoints of the phi intervals, (j + 0.5)/32 of a turn, so no point lands on phi = 0.
        const double phi = 2 * pi * (j + 0.5) / phiPoints;
        rule.points.emplace_back(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
        // The Gauss weights add up to 2 over cos(theta) in [-1, 1]; multiplied by 2 pi / 32 for
        // each of the 32 phi points, all weights add up to 4 pi, the area of the sphere.
        rule.weights.push_back(gaussRule::weights()[i] * 2 * pi / phiPoints);
      }
    }
  }
  return rule;
}

}  // namespace

TEST(SphericalHarmonic, MatchesTheCartesianOrbitalItsNameDescribes) {
  const std::vector<Eigen::Vector3d> directions = randomVectors(50, 1);
  for (const closedForm& row : closedForms()) {
    // lmNames is keyed by l and m written one after the other, e.g. "1-1" for p_y and "20" for
    // d_z^2.
    EXPECT_EQ(lmNames.at(std::to_string(row.l) + std::to_string(row.m)), row.name);
    const SphericalHarmonic harmonic(row.l, row.m);
    for (const Eigen::Vector3d& r : directions) {
      const Eigen::Vector3d unit = r.normalized();
      // The length of the vector does not matter, only its direction.
      EXPECT_NEAR(harmonic.value(3.7 * r), row.value(unit.x(), unit.y(), unit.z()), valueTolerance)
          << row.name << " at " << r.transpose();
    }
  }
}

TEST(SphericalHarmonic, ZeroVectorCountsAsPlusZ) {
  // The zero vector is treated as (0, 0, 1), and a default-constructed harmonic is s. So s gives
  // 1/(2 sqrt(pi)) and p_z its maximum sqrt(3/(4 pi)), p_x gives 0, and d_z^2 gives (3 - 1)
  // sqrt(5/pi)/4 = sqrt(5/pi)/2.
  EXPECT_NEAR(SphericalHarmonic().value(Eigen::Vector3d::Zero()), 0.5 / std::sqrt(pi), valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(0, 0).value(Eigen::Vector3d::Zero()), 0.5 / std::sqrt(pi), valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(1, 0).value(Eigen::Vector3d::Zero()), std::sqrt(3 / (4 * pi)), valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(1, 1).value(Eigen::Vector3d::Zero()), 0.0, valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(2, 0).value(Eigen::Vector3d::Zero()), 0.5 * std::sqrt(5 / pi), valueTolerance);
}

TEST(SphericalHarmonic, PYAlongYIsItsMaximumAndTheOtherPOrbitalsVanish) {
  const Eigen::Vector3d alongY(0.0, 1.0, 0.0);
  // p_y is sqrt(3/(4 pi)) y, so along y it takes its largest value, while p_z and p_x multiply a
  // zero component.
  EXPECT_NEAR(SphericalHarmonic(1, -1).value(alongY), std::sqrt(3 / (4 * pi)), valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(1, 0).value(alongY), 0.0, valueTolerance);
  EXPECT_NEAR(SphericalHarmonic(1, 1).value(alongY), 0.0, valueTolerance);
}

TEST(SphericalHarmonic, MagneticNumberBeyondLGivesZero) {
  const std::vector<std::pair<int, int>> impossible = {{2, 3}, {1, -2}, {0, 1}, {3, -4}};
  for (const Eigen::Vector3d& r : randomVectors(10, 2)) {
    // Any m with |m| > l gives exactly 0.0 for every direction rather than an exception.
    for (const auto& lm : impossible) EXPECT_EQ(SphericalHarmonic(lm.first, lm.second).value(r), 0.0);
  }
}

TEST(SphericalHarmonic, HarmonicsUpToLSixAreOrthonormalOnTheSphere) {
  const int lMax = 6;
  const sphereRule rule = productRule();
  std::vector<SphericalHarmonic> harmonics;
  for (int l = 0; l <= lMax; ++l) {
    for (int m = -l; m <= l; ++m) harmonics.emplace_back(l, m);
  }
  // (lMax + 1)^2 = 49 harmonics by 640 points.
  Eigen::MatrixXd values(harmonics.size(), rule.points.size());
  for (size_t i = 0; i < harmonics.size(); ++i) {
    for (size_t p = 0; p < rule.points.size(); ++p) values(i, p) = harmonics[i].value(rule.points[p]);
  }
  const Eigen::Map<const Eigen::VectorXd> weights(rule.weights.data(), rule.weights.size());
  // Entry (i, j) is the sum over points of w_p Y_i(p) Y_j(p), the quadrature of the product over
  // the sphere, which must match the identity within valueTolerance.
  const Eigen::MatrixXd overlap = values * weights.asDiagonal() * values.transpose();
  EXPECT_LT((overlap - Eigen::MatrixXd::Identity(overlap.rows(), overlap.cols())).cwiseAbs().maxCoeff(),
            valueTolerance);
}

TEST(SphericalHarmonic, SumOverMObeysTheAdditionTheorem) {
  const std::vector<Eigen::Vector3d> first = randomVectors(20, 3);
  const std::vector<Eigen::Vector3d> second = randomVectors(20, 4);
  for (int l = 0; l <= 8; ++l) {
    for (size_t i = 0; i < first.size(); ++i) {
      double sum = 0.0;
      for (int m = -l; m <= l; ++m) {
        const SphericalHarmonic harmonic(l, m);
        sum += harmonic.value(first[i]) * harmonic.value(second[i]);
      }
      const double cosGamma = first[i].normalized().dot(second[i].normalized());
      // For real harmonics sum_m Y_lm(a) Y_lm(b) = (2l + 1)/(4 pi) P_l(cos gamma), with gamma the
      // angle between a and b. At l = 0 the single term is (1/(2 sqrt(pi)))^2 = 1/(4 pi), and P_0
      // = 1.
      EXPECT_NEAR(sum, (2 * l + 1) / (4 * pi) * boost::math::legendre_p(l, cosGamma), valueTolerance) << "l = " << l;
    }
  }
}

// The library's complex harmonics, evaluated in extended precision from the polar
// angles, are an independent route to the same real harmonics: the recursion in
// Cartesian components must agree with them to rounding at every order atoms need and
// beyond, including the poles and the plane z = 0 where the recursion's terms cancel.
TEST(SphericalHarmonic, AgreesWithTheLibrarysComplexHarmonicsUpToHighOrders) {
  std::vector<Eigen::Vector3d> directions = randomVectors(40, 7);
  directions.emplace_back(0.0, 0.0, 1.0);
  // The south pole is given with length 2, so the pole case also checks that the length is
  // ignored.
  directions.emplace_back(0.0, 0.0, -2.0);
  directions.emplace_back(1.0, -1.0, 0.0);
  directions.emplace_back(1e-9, 0.0, 1.0);
  directions.emplace_back(-3.0, 1e-12, 0.5);
  for (int l = 0; l <= 12; ++l) {
    for (int m = -l; m <= l; ++m) {
      const SphericalHarmonic harmonic(l, m);
      for (const Eigen::Vector3d& r : directions) {
        // atan2 keeps the angle of a direction a hair off the pole, which acos would round to 0
        const double theta = std::atan2(std::hypot(r.x(), r.y()), r.z());
        const double phi = std::atan2(r.y(), r.x());
        // The angles go into the library as long double, so its reference values carry more
        // precision than the double result under test.
        const long double t = theta;
        const long double p = phi;
        const unsigned order = static_cast<unsigned>(l);
        double expected;
        if (m == 0) {
          // Harmonics with m = 0 are real and are taken as the library gives them.
          expected = static_cast<double>(boost::math::spherical_harmonic_r(order, 0, t, p));
        } else if (m > 0) {
          // The factor (-1)^m sqrt(2) turns the real part into the real harmonic of positive m.
          // For l = m = 1 at +x the real part is -sqrt(3/(8 pi)), and -sqrt(2) times it gives
          // +sqrt(3/(4 pi)), the p_x value.
          expected = (m % 2 == 0 ? 1.0 : -1.0) * std::sqrt(2.0) *
                     static_cast<double>(boost::math::spherical_harmonic_r(order, m, t, p));
        } else {
          // Negative m uses the imaginary part of the library's harmonic at that same negative m.
          // For l = 1, m = -1 at +y it is -sqrt(3/(8 pi)), and -sqrt(2) times it gives +sqrt(3/(4
          // pi)), the p_y value.
          expected = -std::sqrt(2.0) * static_cast<double>(boost::math::spherical_harmonic_i(order, m, t, p));
        }
        // scaled by the largest value a harmonic of order l takes, sqrt((2l+1)/(4 pi))
        EXPECT_NEAR(harmonic.value(r), expected, 1e-13 * std::sqrt((2 * l + 1) / (4 * pi)))
            << "l=" << l << " m=" << m << " at " << r.transpose();
      }
    }
  }
}

TEST(SphericalHarmonic, RotationIsAppliedToTheDirectionBeforeEvaluation) {
  // The matrix sends (0, 1, 0) to (1, 0, 0), so p_x is evaluated along x.
  Eigen::Matrix3d yToX;
  yToX << 0, 1, 0,
          -1, 0, 0,
          0, 0, 1;
  SphericalHarmonic px(1, 1);
  px.setRotation(yToX);
  EXPECT_NEAR(px.value(Eigen::Vector3d(0.0, 1.0, 0.0)), std::sqrt(3 / (4 * pi)), valueTolerance);

  const Eigen::Matrix3d rotation = randomRotation(5);
  for (const closedForm& row : closedForms()) {
    const SphericalHarmonic plain(row.l, row.m);
    SphericalHarmonic rotated(row.l, row.m);
    rotated.setRotation(rotation);
    for (const Eigen::Vector3d& r : randomVectors(10, 6)) {
      const Eigen::Vector3d turned = (rotation * r).normalized();
      EXPECT_NEAR(rotated.value(r), row.value(turned.x(), turned.y(), turned.z()), valueTolerance) << row.name;
      // The rotated harmonic at r equals the plain one at rotation * r, so the matrix acts on the
      // direction and not on the function.
      EXPECT_NEAR(rotated.value(r), plain.value(rotation * r), valueTolerance) << row.name;
    }
  }
}

TEST(SphericalHarmonic, RotatedHarmonicsStillObeyTheAdditionTheorem) {
  const Eigen::Matrix3d rotation = randomRotation(7);
  const Eigen::Vector3d first(0.3, -1.2, 0.7);
  const Eigen::Vector3d second(-0.4, 0.1, 2.0);
  for (int l = 0; l <= 4; ++l) {
    double sum = 0.0;
    for (int m = -l; m <= l; ++m) {
      SphericalHarmonic harmonic(l, m);
      harmonic.setRotation(rotation);
      sum += harmonic.value(first) * harmonic.value(second);
    }
    const double cosGamma = first.normalized().dot(second.normalized());
    // Rotating both directions keeps the angle between them, so the sum over m is unchanged.
    EXPECT_NEAR(sum, (2 * l + 1) / (4 * pi) * boost::math::legendre_p(l, cosGamma), valueTolerance);
  }
}

TEST(SphericalHarmonic, MatricesWithinTheToleranceOfTheIdentityAreNoRotation) {
  struct perturbationCase {
    int row;
    int column;
    double change;
    bool rotates;
  };
  // A change of 5e-13 to a diagonal or off-diagonal entry still counts as the identity, while a
  // change of 2e-12 of either sign counts as a rotation, so the cut-off lies between the two.
  const std::vector<perturbationCase> cases = {
      {0, 0, 0.0, false},   {0, 1, 5e-13, false}, {0, 1, 2e-12, true},
      {2, 0, -2e-12, true}, {0, 0, 5e-13, false}, {0, 0, 2e-12, true},
  };
  const SphericalHarmonic plain(2, 1);
  const Eigen::Vector3d probe(0.6, 0.7, 1.1);
  for (const perturbationCase& row : cases) {
    Eigen::Matrix3d matrix = Eigen::Matrix3d::Identity();
    matrix(row.row, row.column) += row.change;
    SphericalHarmonic harmonic(2, 1);
    harmonic.setRotation(matrix);
    // An unrotated harmonic gives exactly the bits of the plain one; a rotated
    // one sees the perturbation in the direction.
    if (row.rotates) {
      EXPECT_NE(harmonic.value(probe), plain.value(probe)) << row.row << row.column << " " << row.change;
    } else {
      EXPECT_EQ(harmonic.value(probe), plain.value(probe)) << row.row << row.column << " " << row.change;
    }
  }
  // Setting the identity again switches a rotation off.
  SphericalHarmonic harmonic(2, 1);
  harmonic.setRotation(randomRotation(8));
  harmonic.setRotation(Eigen::Matrix3d::Identity());
  EXPECT_EQ(harmonic.value(probe), plain.value(probe));
}

TEST(SphericalHarmonic, CacheKeepsTheFirstValuePerIndexUntilReset) {
  SphericalHarmonic harmonic(1, 1);
  const std::vector<Eigen::Vector3d> directions = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  // Room for indices 0 to 2; each first value(r, i) call stores its result under i.
  harmonic.prepareAndResetCache(3);
  std::vector<double> first;
  for (int i = 0; i < 3; ++i) first.push_back(harmonic.value(directions[i], i));
  EXPECT_NEAR(first[0], std::sqrt(3 / (4 * pi)), valueTolerance);
  EXPECT_NEAR(first[2], -std::sqrt(3 / (4 * pi)), valueTolerance);
  // Stored values come back even for other directions, and a rotation set
  // afterwards does not touch them.
  harmonic.setRotation(randomRotation(9));
  // The directions are given in reverse, yet each index returns what it stored, and the rotation
  // just set does not reach those values.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(harmonic.value(directions[2 - i], i), first[i]);
  // After a reset the values are computed again, now rotated.
  harmonic.prepareAndResetCache(3);
  // The same direction now gives the rotated value, computed afresh and stored under index 0.
  EXPECT_EQ(harmonic.value(directions[0], 0), harmonic.value(directions[0]));
  // The new value at index 0 differs from the one stored before the reset.
  EXPECT_NE(harmonic.value(directions[0], 0), first[0]);
}

TEST(SphericalHarmonic, IndexOutsideThePreparedCacheIsComputedWithoutStoring) {
  SphericalHarmonic harmonic(2, -2);
  const Eigen::Vector3d r(1.0, 1.0, 0.0);
  EXPECT_EQ(harmonic.value(r, 0), harmonic.value(r));  // never prepared
  harmonic.prepareAndResetCache(2);
  // With two slots, index 2 and any negative index are out of range, so the value is computed each
  // time and nothing is stored; a later call with -r at index 2 still gets the value for -r.
  EXPECT_EQ(harmonic.value(r, 2), harmonic.value(r));
  EXPECT_EQ(harmonic.value(r, -1), harmonic.value(r));
  EXPECT_EQ(harmonic.value(-r, 2), harmonic.value(-r));  // index 2 stored nothing
  harmonic.clearCache();
  // After clearCache, index 1 stores nothing either and returns the value for -r.
  EXPECT_EQ(harmonic.value(-r, 1), harmonic.value(-r));
  // A negative cache size is refused with std::invalid_argument.
  EXPECT_THROW(harmonic.prepareAndResetCache(-1), std::invalid_argument);
}

TEST(SphericalHarmonic, CopyKeepsQuantumNumbersRotationAndCachedValues) {
  SphericalHarmonic original(3, -1);
  original.setRotation(randomRotation(10));
  original.prepareAndResetCache(1);
  const Eigen::Vector3d r(0.2, 0.5, -0.9);
  const double stored = original.value(r, 0);
  const SphericalHarmonic copy(original);
  // Asked about (1, 0, 0), the copy returns the value stored for r, so stored entries are copied
  // together with the quantum numbers and the rotation.
  EXPECT_EQ(copy.value(Eigen::Vector3d(1, 0, 0), 0), stored);
  EXPECT_EQ(copy.value(r), original.value(r));
  SphericalHarmonic assigned;
  assigned = original;
  EXPECT_EQ(assigned.value(Eigen::Vector3d(1, 0, 0), 0), stored);
  original.clearCache();
  // Clearing the original's cache leaves the assigned object's value in place, so the two do not
  // share cache storage.
  EXPECT_EQ(assigned.value(Eigen::Vector3d(1, 0, 0), 0), stored);
}

TEST(SphericalHarmonic, CachedValuesAreIdenticalWithOneAndEightThreads) {
  // Every index is requested several times by different threads at once, as
  // the projection does with the shared harmonics of one k-point.
  const int planeWaves = 2000;
  const int requestsPerIndex = 6;
  const std::vector<Eigen::Vector3d> directions = randomVectors(planeWaves, 11);
  for (const closedForm& row : closedForms()) {
    std::vector<std::vector<double>> answers;
    for (const int threads : {1, 8}) {
      SphericalHarmonic harmonic(row.l, row.m);
      harmonic.setRotation(randomRotation(12));
      harmonic.prepareAndResetCache(planeWaves);
      // One slot per request, written by exactly one loop iteration, so no two threads write the
      // same element.
      std::vector<double> answer(static_cast<size_t>(planeWaves) * requestsPerIndex);
      int teamSize = 0;
#pragma omp parallel num_threads(threads)
      {
#pragma omp single
        // Written by one thread only, so that afterwards the test can check the team really had
        // the requested size.
        teamSize = omp_get_num_threads();
#pragma omp for schedule(dynamic, 16)
        for (int request = 0; request < planeWaves * requestsPerIndex; ++request) {
          // 7 and 2000 share no factor, so request * 7 mod 2000 visits every index once in each
          // block of 2000 requests; 12000 requests hit each index exactly 6 times, e.g. requests
          // 0, 2000, ... 10000 all ask for index 0. Dynamic chunks of 16 spread those requests
          // over different threads.
          const int index = (request * 7) % planeWaves;
          answer[request] = harmonic.value(directions[index], index);
        }
      }
      ASSERT_EQ(teamSize, threads) << "the test must run with OpenMP";
      for (int request = 0; request < planeWaves * requestsPerIndex; ++request) {
        const int index = (request * 7) % planeWaves;
        // Each answer must equal the uncached value for its direction, whichever thread stored
        // that index first.
        ASSERT_EQ(answer[request], harmonic.value(directions[index])) << row.name << " request " << request;
      }
      answers.push_back(answer);
    }
    // The answer vectors from one thread and from eight threads must agree bit for bit.
    EXPECT_EQ(answers[0], answers[1]) << row.name;
  }
}
