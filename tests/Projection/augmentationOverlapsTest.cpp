// The product rule over a projector's sphere: its pieces against polynomials and the
// harmonics of SphericalHarmonic, and whole overlaps of Gaussians of s and p type on two
// centres against their closed forms. The bond-frame rule against the same closed forms,
// against the closed sphere average of Slater functions and, for d and f, against the
// crystal-frame rule on a fine set of directions.

#include "Projection/augmentationOverlaps.h"

#include <gtest/gtest.h>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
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

// ---------------------------------------------------------------- the bond-frame rule

namespace {

//! the overlaps (2l+1 x 2lp+1) of the functions of one radial part radialF and order l with
//! the projectors of radial part g and order lp, cut off at cutOff, whose sphere sits at
//! centre, by the route the program takes: bond-frame integrals, then the harmonic rotations
Eigen::MatrixXd bondFrameOverlaps(const std::function<double(double)>& radialF, int l,
                                  const std::function<double(double)>& g, int lp, double cutOff,
                                  const Eigen::Vector3d& centre) {
  const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, cutOff);
  Eigen::MatrixXd radialWeights(radii.size(), 1);
  radialWeights.col(0) = radialProductWeights(radii, g, cutOff);
  Eigen::VectorXd polarPoints, polarWeights;
  bondFramePolarRule(polarPoints, polarWeights);
  const auto values = [&radialF](const Eigen::ArrayXd& distances) {
    Eigen::MatrixXd f(distances.size(), 1);
    for (Eigen::Index i = 0; i < distances.size(); ++i) f(i, 0) = radialF(distances(i));
    return f;
  };
  const RealHarmonicPolynomials harmonics;
  const auto integrals =
      bondFrameOverlaps(values, {l}, {lp}, centre.norm(), radii, radialWeights, polarPoints, polarWeights, harmonics);
  AngularFunctions functions, projectors;
  for (int m = -l; m <= l; ++m) functions.radial.push_back(0), functions.l.push_back(l), functions.m.push_back(m);
  for (int m = -lp; m <= lp; ++m) projectors.radial.push_back(0), projectors.l.push_back(lp), projectors.m.push_back(m);
  return rotatedBondFrameOverlaps(integrals, bondFrameRotations(centre), functions, projectors);
}

//! the same overlaps by the product rule in the crystal frame, with the given directions
Eigen::MatrixXd crystalFrameOverlaps(const std::function<double(double)>& radialF, int l,
                                     const std::function<double(double)>& g, int lp, double cutOff,
                                     const Eigen::Vector3d& centre, const Eigen::Matrix3Xd& directions,
                                     const Eigen::VectorXd& directionWeights) {
  const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, cutOff);
  Eigen::MatrixXd radialWeights(radii.size(), 2 * lp + 1);
  radialWeights.col(0) = radialProductWeights(radii, g, cutOff);
  for (int mp = -lp + 1; mp <= lp; ++mp) radialWeights.col(mp + lp) = radialWeights.col(0);
  Eigen::MatrixXd weightedHarmonics(directions.cols(), 2 * lp + 1);
  for (int mp = -lp; mp <= lp; ++mp) {
    const SphericalHarmonic harmonic(lp, mp);
    for (Eigen::Index a = 0; a < directions.cols(); ++a) {
      weightedHarmonics(a, mp + lp) = directionWeights(a) * harmonic.value(directions.col(a));
    }
  }
  const auto values = [&](const Eigen::Matrix3Xd& points) {
    Eigen::MatrixXd f(points.cols(), 2 * l + 1);
    for (int m = -l; m <= l; ++m) {
      const SphericalHarmonic harmonic(l, m);
      for (Eigen::Index i = 0; i < points.cols(); ++i) {
        f(i, m + l) = radialF(points.col(i).norm()) * harmonic.value(points.col(i));
      }
    }
    return f;
  };
  return sphereOverlaps(values, centre, radii, directions, weightedHarmonics, radialWeights);
}

//! a product rule of polar Gauss-Legendre points and equidistant azimuths, finer than the
//! program's own
template <int polar>
void fineDirections(int azimuthal, Eigen::Matrix3Xd& directions, Eigen::VectorXd& weights) {
  using rule = boost::math::quadrature::gauss<double, polar>;
  std::vector<double> cosines, polarWeights;
  for (std::size_t i = 0; i < rule::abscissa().size(); ++i) {
    cosines.push_back(rule::abscissa()[i]);
    polarWeights.push_back(rule::weights()[i]);
    if (rule::abscissa()[i] != 0.0) {
      cosines.push_back(-rule::abscissa()[i]);
      polarWeights.push_back(rule::weights()[i]);
    }
  }
  directions.resize(3, static_cast<Eigen::Index>(cosines.size()) * azimuthal);
  weights.resize(directions.cols());
  Eigen::Index a = 0;
  for (std::size_t i = 0; i < cosines.size(); ++i) {
    const double sine = std::sqrt(1.0 - cosines[i] * cosines[i]);
    for (int k = 0; k < azimuthal; ++k, ++a) {
      const double phi = 2.0 * pi * (k + 0.5) / azimuthal;
      directions.col(a) << sine * std::cos(phi), sine * std::sin(phi), cosines[i];
      weights(a) = polarWeights[i] * 2.0 * pi / azimuthal;
    }
  }
}

//! a normalised Slater primitive r^(n-1) e^(-zeta r) with its factor (2 zeta)^(n+1/2)/sqrt((2n)!)
std::function<double(double)> slater(int n, double zeta) {
  const double normalisation = std::pow(2.0 * zeta, n + 0.5) / std::sqrt(std::tgamma(2.0 * n + 1.0));
  return [=](double r) { return normalisation * std::pow(r, n - 1) * std::exp(-zeta * r); };
}

//! a partial-wave difference of the usual shape: a node in the core, a tail that ends at cutOff
std::function<double(double)> difference(int l, double cutOff) {
  return [=](double rho) {
    if (rho >= cutOff) return 0.0;
    const double x = rho / cutOff;
    return std::pow(rho, l) * std::cos(9.0 * rho) * (1.0 - x * x) * (1.0 - x * x) * std::exp(-2.0 * rho);
  };
}

}  // namespace

TEST_P(GaussianOverlaps, EqualTheirClosedFormInTheBondFrame) {
  const GaussianCase& c = GetParam();
  const std::pair<int, int> lm = harmonicOf(c.projector), functionLm = harmonicOf(c.function);
  const double scale = lm.first == 0 ? std::sqrt(4.0 * pi) : std::sqrt(4.0 * pi / 3.0);
  const double functionScale = functionLm.first == 0 ? std::sqrt(4.0 * pi) : std::sqrt(4.0 * pi / 3.0);
  const double a = c.function.exponent, b = c.projector.exponent;
  const int l = lm.first, lf = functionLm.first;
  const auto radial = [=](double rho) { return scale * std::pow(rho, l) * std::exp(-b * rho * rho); };
  const auto radialF = [=](double r) { return functionScale * std::pow(r, lf) * std::exp(-a * r * r); };
  const double cutOff = std::sqrt(40.0 / b);
  const double overlap = bondFrameOverlaps(radialF, lf, radial, l, cutOff, c.centre)(functionLm.second + lf,
                                                                                     lm.second + l);
  const double expected = closedForm(c.function, c.projector, c.centre);
  EXPECT_NEAR(overlap, expected, 1e-11 * std::pow(pi / (a + b), 1.5)) << expected;
}

// Two s functions: the overlap is the radial integral of the projector's function with the
// sphere average of the Slater function about the sphere's centre, which is closed:
//   (1/2) int_-1^1 R(sqrt(d^2 + rho^2 + 2 d rho x)) dx = (1/(2 d rho)) int_(d-rho)^(d+rho) t R(t) dt,
// and for R = N t^(n-1) e^(-zeta t) the last integral is the difference of two incomplete
// gamma functions. The remaining radial integral is taken adaptively.
struct SlaterCase {
  const char* name;
  int n;
  double zeta;
  double cutOff;
  Eigen::Vector3d centre;
  //! whether the crystal-frame rule of the program's density misses by clearly more
  bool crystalFrameWorse;
};

class SlaterSphereOverlaps : public ::testing::TestWithParam<SlaterCase> {};

TEST_P(SlaterSphereOverlaps, MeetTheSphereAverageOfTheSlaterFunction) {
  const SlaterCase& c = GetParam();
  const auto radialF = slater(c.n, c.zeta);
  const auto g = difference(0, c.cutOff);
  const double d = c.centre.norm();
  const double normalisation = radialF(1.0) * std::exp(c.zeta);  // N of the primitive
  // int_a^b t^n e^(-zeta t) dt = (gamma(n+1, zeta a) - gamma(n+1, zeta b)) / zeta^(n+1)
  const auto average = [&](double rho) {
    const double lower = boost::math::tgamma(c.n + 1, c.zeta * (d - rho));
    const double upper = boost::math::tgamma(c.n + 1, c.zeta * (d + rho));
    return normalisation * (lower - upper) / std::pow(c.zeta, c.n + 1) / (2.0 * d * rho);
  };
  // S_00 on both sides: (1/sqrt(4 pi))^2 times the full solid angle 4 pi
  const double expected = boost::math::quadrature::gauss_kronrod<double, 61>::integrate(
      [&](double rho) { return rho * rho * g(rho) * average(rho); }, 0.0, c.cutOff, 30, 1e-14);
  const double overlap = bondFrameOverlaps(radialF, 0, g, 0, c.cutOff, c.centre)(0, 0);
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd weights;
  sphereDirections(directions, weights);
  const double crystalFrame = crystalFrameOverlaps(radialF, 0, g, 0, c.cutOff, c.centre, directions, weights)(0, 0);
  const double bondError = std::abs(overlap - expected), crystalError = std::abs(crystalFrame - expected);
  EXPECT_LT(bondError, 1e-11 * std::abs(expected)) << "bond frame " << overlap << ", expected " << expected;
  if (c.crystalFrameWorse) {
    EXPECT_GT(crystalError, 100.0 * bondError) << "crystal frame " << crystalFrame;
  }
  std::cout << c.name << ": relative error bond frame " << bondError / std::abs(expected) << ", crystal frame "
            << crystalError / std::abs(expected) << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    TwoCentres, SlaterSphereOverlaps,
    ::testing::Values(SlaterCase{"diffuse_4s_nearest", 4, 1.9, 1.2, {1.4, 1.4, -1.4}, false},
                      SlaterCase{"compact_1s", 1, 6.0, 1.1, {0.0, 0.0, 2.3}, false},
                      SlaterCase{"far_3s", 3, 1.2, 1.3, {-6.5, 3.0, 4.1}, false},
                      SlaterCase{"centre_close_to_sphere", 2, 3.5, 1.0, {0.3, -1.05, 0.6}, true}),
    [](const ::testing::TestParamInfo<SlaterCase>& info) { return std::string(info.param.name); });

// Higher harmonics against the crystal-frame rule on a much finer set of directions: every
// pair of orders up to f, in general directions and along the z axis, where the bond frame
// is the crystal frame turned over or not at all.
struct HarmonicPairCase {
  const char* name;
  int l;
  int lp;
  Eigen::Vector3d centre;
};

class BondFrameHarmonics : public ::testing::TestWithParam<HarmonicPairCase> {};

TEST_P(BondFrameHarmonics, AgreeWithAFineCrystalFrameRuleForEveryM) {
  const HarmonicPairCase& c = GetParam();
  const double cutOff = 1.15;
  const auto radialF = [](double r) { return slater(3, 1.6)(r) - 0.4 * slater(4, 1.1)(r); };
  const auto g = difference(c.lp, cutOff);
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd weights;
  fineDirections<24>(64, directions, weights);
  const Eigen::MatrixXd overlaps = bondFrameOverlaps(radialF, c.l, g, c.lp, cutOff, c.centre);
  const Eigen::MatrixXd reference = crystalFrameOverlaps(radialF, c.l, g, c.lp, cutOff, c.centre, directions, weights);
  const double largest = reference.cwiseAbs().maxCoeff();
  EXPECT_GT(largest, 1e-6);
  EXPECT_LT((overlaps - reference).cwiseAbs().maxCoeff(), 1e-10 * largest) << "largest overlap " << largest;
}

INSTANTIATE_TEST_SUITE_P(
    UpToF, BondFrameHarmonics,
    ::testing::Values(HarmonicPairCase{"s_d", 0, 2, {1.2, -0.9, 1.7}}, HarmonicPairCase{"p_p", 1, 1, {-1.6, 1.1, 1.0}},
                      HarmonicPairCase{"p_f", 1, 3, {0.7, 2.1, -0.5}}, HarmonicPairCase{"d_p", 2, 1, {2.0, 0.3, 1.1}},
                      HarmonicPairCase{"d_d_along_z", 2, 2, {0.0, 0.0, 2.4}},
                      HarmonicPairCase{"d_f_along_minus_z", 2, 3, {0.0, 0.0, -2.4}},
                      HarmonicPairCase{"f_d_along_x", 3, 2, {2.5, 0.0, 0.0}},
                      HarmonicPairCase{"f_f", 3, 3, {-1.3, -1.5, 1.2}}),
    [](const ::testing::TestParamInfo<HarmonicPairCase>& info) { return std::string(info.param.name); });

TEST(BondFrameRule, RotationsAreOrthogonalAndCarryTheBondAxisToTheCentre) {
  const RealHarmonicPolynomials harmonics;
  for (const Eigen::Vector3d& axis : {Eigen::Vector3d(0.3, -1.2, 0.8), Eigen::Vector3d(0.0, 0.0, -2.0),
                                      Eigen::Vector3d(0.0, 3.0, 0.0), Eigen::Vector3d(1e-9, 0.0, 1.0)}) {
    const auto rotations = bondFrameRotations(axis);
    for (int l = 0; l <= bondFrameMaxOrder; ++l) {
      const Eigen::MatrixXd& d = rotations[static_cast<std::size_t>(l)];
      EXPECT_LT((d * d.transpose() - Eigen::MatrixXd::Identity(2 * l + 1, 2 * l + 1)).norm(), 1e-13);
      // the direction of the axis is z in the bond frame: S_l(axis) = D_l S_l(z)
      for (int m = -l; m <= l; ++m) {
        double rotated = 0.0;
        for (int k = -l; k <= l; ++k) rotated += d(m + l, k + l) * harmonics.value(l, k, Eigen::Vector3d::UnitZ());
        EXPECT_NEAR(rotated, harmonics.value(l, m, axis), 1e-13) << "l " << l << " m " << m;
      }
      // made only up to the largest l asked for, and then the same to the bit
      for (int largest = 0; largest <= bondFrameMaxOrder; ++largest) {
        const auto fewer = bondFrameRotations(axis, largest);
        if (l <= largest) {
          EXPECT_TRUE(fewer[static_cast<std::size_t>(l)] == d) << "l " << l << " largest " << largest;
        } else {
          EXPECT_EQ(fewer[static_cast<std::size_t>(l)].size(), 0) << "l " << l << " largest " << largest;
        }
      }
    }
  }
}

TEST(AugmentationRule, WeightsOfSeveralFunctionsOnOneGridAreEachFunctionsOwnToTheBit) {
  // The differences of a data set: on one grid, with cut-offs between its radii, on one of
  // them, beyond its end, none at all, and one repeated.
  const Eigen::VectorXd nodes = chebyshevRadii(augmentationRuleRadii, 1.3);
  Eigen::ArrayXd grid(1100);
  for (Eigen::Index i = 0; i < grid.size(); ++i) grid(i) = 1e-5 * std::exp(0.0125 * static_cast<double>(i));
  const std::vector<double> cutOffs = {1.3, 0.7, grid(800), 0.0, 1e7, 0.7, -1.0};
  std::vector<std::function<double(double)>> g;
  for (std::size_t f = 0; f < cutOffs.size(); ++f) {
    const double c = cutOffs[f];
    g.emplace_back([c, f](double rho) { return rho < c ? std::cos((5.0 + f) * rho) * std::exp(-rho) * (c - rho) : 0.0; });
  }
  const std::vector<Eigen::VectorXd> together = gridRadialProductWeights(nodes, g, grid, cutOffs);
  ASSERT_EQ(together.size(), cutOffs.size());
  for (std::size_t f = 0; f < cutOffs.size(); ++f) {
    const Eigen::VectorXd alone = gridRadialProductWeights(nodes, g[f], grid, cutOffs[f]);
    ASSERT_EQ(together[f].size(), alone.size());
    EXPECT_EQ(std::memcmp(together[f].data(), alone.data(), sizeof(double) * static_cast<std::size_t>(alone.size())), 0)
        << "cut-off " << cutOffs[f];
  }
  // each function alone against the adaptive weights, so that the pieces are the right ones
  for (const std::size_t f : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    const Eigen::VectorXd adaptive = radialProductWeights(nodes, g[f], cutOffs[f]);
    EXPECT_LT((together[f] - adaptive).cwiseAbs().maxCoeff(), 1e-10 * adaptive.cwiseAbs().maxCoeff()) << f;
  }
}

TEST(AugmentationRule, WeightsOnAGridEqualTheAdaptiveWeights) {
  const double cutOff = 1.3;
  const Eigen::VectorXd nodes = chebyshevRadii(augmentationRuleRadii, cutOff);
  // a logarithmic grid such as the data sets use, reaching past the cut-off
  Eigen::ArrayXd grid(1100);
  for (Eigen::Index i = 0; i < grid.size(); ++i) grid(i) = 1e-5 * std::exp(0.0125 * static_cast<double>(i));
  const auto g = [cutOff](double rho) { return rho < cutOff ? std::cos(25.0 * rho) * std::exp(-rho) * (cutOff - rho) : 0.0; };
  const Eigen::VectorXd adaptive = radialProductWeights(nodes, g, cutOff);
  const Eigen::VectorXd onGrid = gridRadialProductWeights(nodes, g, grid, cutOff);
  EXPECT_LT((onGrid - adaptive).cwiseAbs().maxCoeff(), 1e-11 * adaptive.cwiseAbs().maxCoeff());
  EXPECT_EQ(gridRadialProductWeights(nodes, g, grid, 0.0), Eigen::VectorXd::Zero(nodes.size()));
}
