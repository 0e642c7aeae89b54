#include "Projection/augmentationOverlaps.h"

#include <Eigen/Dense>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <cmath>
#include <stdexcept>

#include "LCAO/realHarmonicRotation.h"
#include "common/constants.h"

namespace {
//! interval halvings of the adaptive quadrature of the radial weights
constexpr unsigned weightQuadratureMaxDepth = 20;
}  // namespace

RealHarmonicPolynomials::RealHarmonicPolynomials() {
  for (int l = 0; l <= maxRotatedAngularMomentum; ++l) _inverse.push_back(harmonicsToPolynomialsMatrix(l).inverse());
}

double RealHarmonicPolynomials::value(int l, int m, const Eigen::Vector3d& r) const {
  // S_l = A_l^-1 P_l(n) at the unit vector n; A_0 carries no scale, since it serves rotations only.
  if (l == 0) return 1.0 / std::sqrt(fourPi);
  const Eigen::Vector3d n = r.normalized();
  const double x = n(0), y = n(1), z = n(2);
  // at most 7 entries (l = 3): kept on the stack, as this runs for every quadrature point
  Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 2 * maxRotatedAngularMomentum + 1, 1> p(2 * l + 1);
  switch (l) {
    case 1:
      p << x, y, z;
      break;
    case 2:
      p << y * z, x * z, x * y, x * x - y * y, 3.0 * z * z - 1.0;
      break;
    default:
      p << x * (5.0 * z * z - 1.0), y * (5.0 * z * z - 1.0), z * (5.0 * z * z - 3.0), x * y * z,
          y * (3.0 * x * x - y * y), x * (x * x - 3.0 * y * y), z * (x * x - y * y);
      break;
  }
  return _inverse[static_cast<std::size_t>(l)].row(m + l).dot(p);
}

Eigen::VectorXd chebyshevRadii(int count, double radius) {
  if (count < 1 || !(radius > 0.0)) throw std::invalid_argument("Chebyshev radii need a count and a positive radius");
  Eigen::VectorXd nodes(count);
  for (int j = 0; j < count; ++j) {
    nodes(j) = 0.5 * radius * (1.0 - std::cos((2.0 * j + 1.0) * pi / (2.0 * count)));
  }
  return nodes;
}

namespace {

//! barycentric weights of n Chebyshev points of the first kind; the nodes ascend while the
//! angle falls, which only flips the common sign
Eigen::VectorXd chebyshevBarycentricWeights(Eigen::Index n) {
  Eigen::VectorXd weights(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    weights(j) = ((j % 2 == 0) ? 1.0 : -1.0) * std::sin((2.0 * j + 1.0) * pi / (2.0 * n));
  }
  return weights;
}

//! the Lagrange basis values at x from the nodes and their barycentric weights
Eigen::VectorXd lagrangeValues(const Eigen::VectorXd& nodes, const Eigen::VectorXd& weights, double x) {
  const Eigen::Index n = nodes.size();
  Eigen::VectorXd terms(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    const double difference = x - nodes(j);
    if (difference == 0.0) {
      Eigen::VectorXd values = Eigen::VectorXd::Zero(n);
      values(j) = 1.0;
      return values;
    }
    terms(j) = weights(j) / difference;
  }
  return terms / terms.sum();
}

}  // namespace

Eigen::VectorXd chebyshevLagrangeValues(const Eigen::VectorXd& nodes, double x) {
  return lagrangeValues(nodes, chebyshevBarycentricWeights(nodes.size()), x);
}

Eigen::VectorXd radialProductWeights(const Eigen::VectorXd& nodes, const std::function<double(double)>& g,
                                     double cutOff) {
  Eigen::VectorXd weights(nodes.size());
  if (!(cutOff > 0.0)) return Eigen::VectorXd::Zero(nodes.size());
  // the barycentric weights once, not at every point of every quadrature
  const Eigen::VectorXd barycentric = chebyshevBarycentricWeights(nodes.size());
  for (Eigen::Index j = 0; j < nodes.size(); ++j) {
    const auto integrand = [&](double rho) { return rho * rho * g(rho) * lagrangeValues(nodes, barycentric, rho)(j); };
    weights(j) = boost::math::quadrature::gauss_kronrod<double, 31>::integrate(
        integrand, 0.0, cutOff, weightQuadratureMaxDepth, augmentationWeightRelativeAccuracy);
  }
  return weights;
}

void sphereDirections(Eigen::Matrix3Xd& directions, Eigen::VectorXd& weights) {
  using rule = boost::math::quadrature::gauss<double, augmentationRulePolarPoints>;
  std::vector<double> cosines, polarWeights;
  for (std::size_t i = 0; i < rule::abscissa().size(); ++i) {
    cosines.push_back(rule::abscissa()[i]);
    polarWeights.push_back(rule::weights()[i]);
    if (rule::abscissa()[i] != 0.0) {
      cosines.push_back(-rule::abscissa()[i]);
      polarWeights.push_back(rule::weights()[i]);
    }
  }
  const Eigen::Index count = static_cast<Eigen::Index>(cosines.size()) * augmentationRuleAzimuthalPoints;
  directions.resize(3, count);
  weights.resize(count);
  Eigen::Index a = 0;
  for (std::size_t i = 0; i < cosines.size(); ++i) {
    const double sine = std::sqrt(std::max(0.0, 1.0 - cosines[i] * cosines[i]));
    for (int k = 0; k < augmentationRuleAzimuthalPoints; ++k, ++a) {
      const double phi = twoPi * k / augmentationRuleAzimuthalPoints;
      directions.col(a) << sine * std::cos(phi), sine * std::sin(phi), cosines[i];
      weights(a) = polarWeights[i] * twoPi / augmentationRuleAzimuthalPoints;
    }
  }
}

Eigen::MatrixXd sphereOverlaps(const std::function<Eigen::MatrixXd(const Eigen::Matrix3Xd&)>& values,
                               const Eigen::Vector3d& centre, const Eigen::VectorXd& radii,
                               const Eigen::Matrix3Xd& directions, const Eigen::MatrixXd& weightedHarmonics,
                               const Eigen::MatrixXd& radialWeights) {
  Eigen::MatrixXd overlaps;
  Eigen::Matrix3Xd points(3, directions.cols());
  for (Eigen::Index j = 0; j < radii.size(); ++j) {
    points = (radii(j) * directions).colwise() + centre;
    const Eigen::MatrixXd f = values(points);  // A x F
    Eigen::MatrixXd angular(f.cols(), weightedHarmonics.cols());
    angular.noalias() = f.transpose() * weightedHarmonics;  // F x P: A_ip(rho_j)
    const Eigen::MatrixXd term = angular * radialWeights.row(j).asDiagonal();
    if (j == 0) {
      overlaps = term;
    } else {
      overlaps += term;
    }
  }
  return overlaps;
}
