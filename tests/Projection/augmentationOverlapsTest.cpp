// The product rule over a projector's sphere: its pieces against polynomials and the
// harmonics of SphericalHarmonic, and whole overlaps of Gaussians of s and p type on two
// centres against their closed forms.

#include "Projection/augmentationOverlaps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/SphericalHarmonic.h"

namespace {

constexpr double pi = 3.141592653589793;

TEST(AugmentationRule, LagrangePolynomialsOfTheChebyshevRadiiReproducePolynomialsOfTheirDegree) {
  const Eigen::VectorXd nodes = chebyshevRadii(augmentationRuleRadii, 1.7);
  ASSERT_EQ(nodes.size(), augmentationRuleRadii);
  EXPECT_GT(nodes(0), 0.0);
  EXPECT_LT(nodes(nodes.size() - 1), 1.7);
  const auto polynomial = [](double x) { return 0.3 - 2.0 * x + std::pow(x, 7) - 0.01 * std::pow(x, 15); };
  Eigen::VectorXd atNodes(nodes.size());
  for (Eigen::Index j = 0; j < nodes.size(); ++j) atNodes(j) = polynomial(nodes(j));
  for (const double x : {0.0, 0.05, nodes(3), 0.9, 1.7}) {
    EXPECT_NEAR(chebyshevLagrangeValues(nodes, x).dot(atNodes), polynomial(x), 1e-9 * std::abs(polynomial(1.7)))
        << x;
  }
}

TEST(AugmentationRule, RadialWeightsIntegrateTheRadialFunctionTimesAnyPolynomialOfTheirDegree) {
  const double cutOff = 1.2;
  const Eigen::VectorXd nodes = chebyshevRadii(augmentationRuleRadii, cutOff);
  // g oscillates like the core region of a partial wave
  const auto g = [](double rho) { return std::cos(25.0 * rho) * std::exp(-rho); };
  const Eigen::VectorXd weights = radialProductWeights(nodes, g, cutOff);
  // int_0^c rho^2 g(rho) rho^2 d rho by a fine midpoint sum
  double reference = 0.0;
  const int steps = 200000;
  for (int i = 0; i < steps; ++i) {
    const double rho = (i + 0.5) * cutOff / steps;
    reference += rho * rho * g(rho) * rho * rho * cutOff / steps;
  }
  EXPECT_NEAR(weights.dot(nodes.array().square().matrix()), reference, 1e-9);
}

TEST(AugmentationRule, AngularRuleIntegratesHarmonicProductsToTheirOrthonormality) {
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd weights;
  sphereDirections(directions, weights);
  EXPECT_NEAR(weights.sum(), 4.0 * pi, 1e-12);
  for (int l1 = 0; l1 <= 3; ++l1) {
    for (int m1 = -l1; m1 <= l1; ++m1) {
      for (int l2 = 0; l2 <= 3; ++l2) {
        for (int m2 = -l2; m2 <= l2; ++m2) {
          const SphericalHarmonic a(l1, m1), b(l2, m2);
          double integral = 0.0;
          for (Eigen::Index i = 0; i < directions.cols(); ++i) {
            integral += weights(i) * a.value(directions.col(i)) * b.value(directions.col(i));
          }
          EXPECT_NEAR(integral, (l1 == l2 && m1 == m2) ? 1.0 : 0.0, 1e-12) << l1 << m1 << l2 << m2;
        }
      }
    }
  }
}

TEST(AugmentationRule, HarmonicPolynomialsAreTheSphericalHarmonicsUpToF) {
  const RealHarmonicPolynomials polynomials;
  const std::vector<Eigen::Vector3d> directions = {
      {0.3, -0.7, 0.45}, {-1.0, 0.2, -0.1}, {0.0, 0.0, 2.0}, {0.0, -3.0, 0.0}, {0.577, 0.577, -0.577}};
  for (const Eigen::Vector3d& r : directions) {
    for (int l = 0; l <= 3; ++l) {
      for (int m = -l; m <= l; ++m) {
        EXPECT_NEAR(polynomials.value(l, m, r), SphericalHarmonic(l, m).value(r), 1e-13)
            << "l " << l << " m " << m << " at " << r.transpose();
      }
    }
  }
}

// ---------------------------------------------------------------- Gaussians on two centres

//! a Gaussian of s or p type: e^(-a r^2) times 1, x, y or z (axis -1, 0, 1, 2)
struct Gaussian {
  double exponent;
  int axis;
};

struct GaussianCase {
  const char* name;
  //! on the functions' centre (the origin)
  Gaussian function;
  //! on the projector's centre
  Gaussian projector;
  //! the projector's centre
  Eigen::Vector3d centre;
};

//! int f(r) g(r - d) d^3r for Gaussians f at 0 and g at d, by the Gaussian product theorem
double closedForm(const Gaussian& f, const Gaussian& g, const Eigen::Vector3d& d) {
  const double a = f.exponent, b = g.exponent, s = a + b;
  const double overlap = std::pow(pi / s, 1.5) * std::exp(-a * b * d.squaredNorm() / s);
  const Eigen::Vector3d product = b * d / s;  // centre of the product Gaussian
  if (f.axis < 0 && g.axis < 0) return overlap;
  if (g.axis < 0) return product(f.axis) * overlap;
  if (f.axis < 0) return (product(g.axis) - d(g.axis)) * overlap;
  const double same = f.axis == g.axis ? 0.5 / s : 0.0;
  return (product(f.axis) * (product(g.axis) - d(g.axis)) + same) * overlap;
}

//! the (l, m) of the harmonic that a Gaussian's factor 1, x, y or z carries
std::pair<int, int> harmonicOf(const Gaussian& g) {
  switch (g.axis) {
    case 0:
      return {1, 1};
    case 1:
      return {1, -1};
    case 2:
      return {1, 0};
    default:
      return {0, 0};
  }
}

class GaussianOverlaps : public ::testing::TestWithParam<GaussianCase> {};

TEST_P(GaussianOverlaps, EqualTheirClosedForm) {
  const GaussianCase& c = GetParam();
  // the projector Gaussian as radial function times harmonic: rho^l e^(-b rho^2) / S_l's scale
  const std::pair<int, int> lm = harmonicOf(c.projector);
  const double scale = lm.first == 0 ? std::sqrt(4.0 * pi) : std::sqrt(4.0 * pi / 3.0);
  const double b = c.projector.exponent;
  const int l = lm.first;
  const auto radial = [=](double rho) { return scale * std::pow(rho, l) * std::exp(-b * rho * rho); };
  const double cutOff = std::sqrt(40.0 / b);  // e^-40 beyond
  const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, cutOff);
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd weights;
  sphereDirections(directions, weights);
  const SphericalHarmonic harmonic(lm.first, lm.second);
  Eigen::MatrixXd weightedHarmonics(directions.cols(), 1);
  for (Eigen::Index i = 0; i < directions.cols(); ++i) weightedHarmonics(i, 0) = weights(i) * harmonic.value(directions.col(i));
  Eigen::MatrixXd radialWeights(radii.size(), 1);
  radialWeights.col(0) = radialProductWeights(radii, radial, cutOff);

  const Gaussian f = c.function;
  const auto values = [&f](const Eigen::Matrix3Xd& points) {
    Eigen::MatrixXd v(points.cols(), 1);
    for (Eigen::Index i = 0; i < points.cols(); ++i) {
      v(i, 0) = (f.axis < 0 ? 1.0 : points(f.axis, i)) * std::exp(-f.exponent * points.col(i).squaredNorm());
    }
    return v;
  };
  const Eigen::MatrixXd overlaps = sphereOverlaps(values, c.centre, radii, directions, weightedHarmonics, radialWeights);
  ASSERT_EQ(overlaps.rows(), 1);
  ASSERT_EQ(overlaps.cols(), 1);
  const double expected = closedForm(c.function, c.projector, c.centre);
  EXPECT_NEAR(overlaps(0, 0), expected, 1e-7 * std::pow(pi / (f.exponent + b), 1.5)) << expected;
}

INSTANTIATE_TEST_SUITE_P(
    TwoCentres, GaussianOverlaps,
    ::testing::Values(GaussianCase{"s_s", {0.6, -1}, {5.0, -1}, {2.1, 0.0, 0.0}},
                      GaussianCase{"px_s_oblique", {0.5, 0}, {6.0, -1}, {1.3, -1.5, 0.8}},
                      GaussianCase{"s_pz", {0.7, -1}, {4.0, 2}, {0.4, 0.9, 2.2}},
                      GaussianCase{"py_py", {0.6, 1}, {5.0, 1}, {-1.2, 1.9, 0.5}},
                      GaussianCase{"px_pz", {0.5, 0}, {5.0, 2}, {1.5, 0.3, -1.8}},
                      GaussianCase{"pz_px_far", {0.4, 2}, {8.0, 0}, {3.0, -2.0, 2.5}}),
    [](const ::testing::TestParamInfo<GaussianCase>& info) { return std::string(info.param.name); });

}  // namespace
