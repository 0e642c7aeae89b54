#include "Projection/augmentationOverlaps.h"

#include <Eigen/Dense>

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

//! the points and weights of the count-point Gauss-Legendre rule on (-1, 1), ascending; the
//! library keeps only the non-negative half
template <int count>
void gaussLegendreRule(Eigen::VectorXd& points, Eigen::VectorXd& weights) {
  using rule = boost::math::quadrature::gauss<double, count>;
  std::vector<std::pair<double, double>> pairs;
  for (std::size_t i = 0; i < rule::abscissa().size(); ++i) {
    pairs.emplace_back(rule::abscissa()[i], rule::weights()[i]);
    if (rule::abscissa()[i] != 0.0) pairs.emplace_back(-rule::abscissa()[i], rule::weights()[i]);
  }
  std::sort(pairs.begin(), pairs.end());
  points.resize(static_cast<Eigen::Index>(pairs.size()));
  weights.resize(points.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    points(static_cast<Eigen::Index>(i)) = pairs[i].first;
    weights(static_cast<Eigen::Index>(i)) = pairs[i].second;
  }
}

}  // namespace

Eigen::VectorXd gridRadialProductWeights(const Eigen::VectorXd& nodes, const std::function<double(double)>& g,
                                         const Eigen::ArrayXd& grid, double cutOff) {
  return gridRadialProductWeights(nodes, std::vector<std::function<double(double)>>{g}, grid, {cutOff}).front();
}

std::vector<Eigen::VectorXd> gridRadialProductWeights(const Eigen::VectorXd& nodes,
                                                      const std::vector<std::function<double(double)>>& g,
                                                      const Eigen::ArrayXd& grid, const std::vector<double>& cutOffs) {
  if (g.size() != cutOffs.size()) {
    throw std::invalid_argument("radial weights on a grid: " + std::to_string(g.size()) + " functions but " +
                                std::to_string(cutOffs.size()) + " cut-offs");
  }
  std::vector<Eigen::VectorXd> weights(g.size(), Eigen::VectorXd::Zero(nodes.size()));
  // a function's pieces run over the grid until its first radius at or beyond its cut-off
  std::vector<std::size_t> open;
  for (std::size_t f = 0; f < g.size(); ++f) {
    if (cutOffs[f] > 0.0) open.push_back(f);
  }
  if (open.empty()) return weights;
  Eigen::VectorXd points, pointWeights;
  gaussLegendreRule<gridWeightPiecePoints>(points, pointWeights);
  const Eigen::VectorXd barycentric = chebyshevBarycentricWeights(nodes.size());
  // g is a spline through the grid: between two of its radii it is smooth enough for a
  // fixed rule, while the core region packs its structure into the smallest pieces. The
  // functions on one grid share their pieces up to their cut-offs, and with them the
  // Lagrange values at the points; each function adds its pieces in their order.
  const auto addPiece = [&](double lower, double upper, const std::vector<std::size_t>& functions) {
    const double half = 0.5 * (upper - lower), middle = 0.5 * (upper + lower);
    for (Eigen::Index i = 0; i < points.size(); ++i) {
      const double rho = middle + half * points(i);
      const Eigen::VectorXd lagrange = lagrangeValues(nodes, barycentric, rho);
      for (const std::size_t f : functions) weights[f] += (half * pointWeights(i) * rho * rho * g[f](rho)) * lagrange;
    }
  };
  double lower = 0.0;
  for (Eigen::Index i = 0; i < grid.size() && !open.empty(); ++i) {
    const auto closing = std::stable_partition(open.begin(), open.end(),
                                               [&](std::size_t f) { return !(grid(i) >= cutOffs[f]); });
    for (auto f = closing; f != open.end(); ++f) addPiece(lower, cutOffs[*f], {*f});
    open.erase(closing, open.end());
    if (open.empty() || grid(i) <= lower) continue;
    addPiece(lower, grid(i), open);
    lower = grid(i);
  }
  for (const std::size_t f : open) addPiece(lower, cutOffs[f], {f});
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

void bondFramePolarRule(Eigen::VectorXd& polarPoints, Eigen::VectorXd& weights) {
  gaussLegendreRule<bondFramePolarPoints>(polarPoints, weights);
}

std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1> bondFrameOverlaps(
    const std::function<Eigen::MatrixXd(const Eigen::ArrayXd&)>& radialValues, const std::vector<int>& functionL,
    const std::vector<int>& projectorL, double distance, const Eigen::VectorXd& radii,
    const Eigen::MatrixXd& radialWeights, const Eigen::VectorXd& polarPoints, const Eigen::VectorXd& polarWeights,
    const RealHarmonicPolynomials& harmonics) {
  const Eigen::Index functionCount = static_cast<Eigen::Index>(functionL.size());
  const Eigen::Index projectorCount = static_cast<Eigen::Index>(projectorL.size());
  const Eigen::Index polar = polarPoints.size();
  std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1> overlaps;
  for (Eigen::MatrixXd& overlap : overlaps) overlap = Eigen::MatrixXd::Zero(functionCount, projectorCount);
  if (functionCount == 0 || projectorCount == 0) return overlaps;
  int largestOrder = 0;
  for (const int l : functionL) largestOrder = std::max(largestOrder, l);
  int largestProjectorOrder = 0;
  for (const int l : projectorL) largestProjectorOrder = std::max(largestProjectorOrder, l);
  largestOrder = std::min(largestOrder, largestProjectorOrder);
  if (largestOrder > bondFrameMaxOrder) throw std::invalid_argument("bond-frame overlaps need l <= 3");

  // The polar integral runs over the distance t from the functions' centre instead of the
  // cosine x of the polar angle, t^2 = d^2 + rho^2 + 2 d rho x: the integrand is analytic
  // but for t = 0, and that point lies much further from the interval in t than from the
  // one in x, so the same number of points reaches far closer pairs to full accuracy.
  // dx = t dt / (d rho).
  Eigen::ArrayXd distances(radii.size() * polar);
  Eigen::ArrayXd polarCosines(distances.size()), polarSines(distances.size()), jacobianWeights(distances.size());
  for (Eigen::Index j = 0; j < radii.size(); ++j) {
    const double rho = radii(j);
    const double lower = std::abs(distance - rho), upper = distance + rho;
    const double middle = 0.5 * (lower + upper), half = 0.5 * (upper - lower);
    for (Eigen::Index k = 0; k < polar; ++k) {
      const Eigen::Index point = j * polar + k;
      const double t = middle + half * polarPoints(k);
      const double x = std::min(1.0, std::max(-1.0, (t * t - distance * distance - rho * rho) / (2.0 * distance * rho)));
      distances(point) = t;
      polarCosines(point) = x;
      polarSines(point) = std::sqrt(std::max(0.0, 1.0 - x * x));
      jacobianWeights(point) = half * polarWeights(k) * t / (distance * rho);
    }
  }
  const Eigen::MatrixXd values = radialValues(distances);  // points x functions

  Eigen::MatrixXd projectorSide(polar, projectorCount), functionSide(polar, functionCount), angular;
  for (int m = -largestOrder; m <= largestOrder; ++m) {
    // The azimuth where cos(m phi) or sin(|m| phi) is 1 stands for all of them: both
    // harmonics carry the same factor, whose square integrates to pi (2 pi for m = 0).
    const double phi = m >= 0 ? 0.0 : pi / (2.0 * std::abs(m));
    const double azimuthal = m == 0 ? twoPi : pi;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    Eigen::MatrixXd& overlap = overlaps[static_cast<std::size_t>(m + bondFrameMaxOrder)];
    for (Eigen::Index j = 0; j < radii.size(); ++j) {
      const double rho = radii(j);
      for (Eigen::Index k = 0; k < polar; ++k) {
        const Eigen::Index point = j * polar + k;
        const double x = polarCosines(point), sine = polarSines(point);
        const Eigen::Vector3d direction(sine * cosPhi, sine * sinPhi, x);
        const Eigen::Vector3d position(rho * sine * cosPhi, rho * sine * sinPhi, rho * x + distance);
        for (Eigen::Index p = 0; p < projectorCount; ++p) {
          const int l = projectorL[static_cast<std::size_t>(p)];
          projectorSide(k, p) =
              std::abs(m) > l ? 0.0 : azimuthal * jacobianWeights(point) * harmonics.value(l, m, direction);
        }
        for (Eigen::Index s = 0; s < functionCount; ++s) {
          const int l = functionL[static_cast<std::size_t>(s)];
          functionSide(k, s) = std::abs(m) > l ? 0.0 : values(point, s) * harmonics.value(l, m, position);
        }
      }
      angular.noalias() = functionSide.transpose() * projectorSide;  // A_sp(rho_j)
      overlap += angular * radialWeights.row(j).asDiagonal();
    }
  }
  return overlaps;
}

std::array<Eigen::MatrixXd, bondFrameMaxOrder + 1> bondFrameRotations(const Eigen::Vector3d& axis, int largestL) {
  const Eigen::Vector3d z = axis.normalized();
  // the crystal axis least along the bond gives a well-conditioned x axis
  Eigen::Index helper = 0;
  z.cwiseAbs().minCoeff(&helper);
  Eigen::Vector3d x = -z(helper) * z;
  x(helper) += 1.0;
  x.normalize();
  const Eigen::Vector3d y = z.cross(x);
  Eigen::Matrix3d toCrystal;  // columns: the bond-frame axes in the crystal frame
  toCrystal << x, y, z;
  std::array<Eigen::MatrixXd, bondFrameMaxOrder + 1> rotations;
  for (int l = 0; l <= std::min(largestL, bondFrameMaxOrder); ++l) {
    const Eigen::MatrixXd toPolynomials = harmonicsToPolynomialsMatrix(l);
    rotations[static_cast<std::size_t>(l)] =
        harmonicRotationMatrix(toPolynomials, polynomialRotationMatrix(l, toCrystal));
  }
  return rotations;
}

Eigen::MatrixXd rotatedBondFrameOverlaps(const std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1>& bondFrame,
                                         const std::array<Eigen::MatrixXd, bondFrameMaxOrder + 1>& rotations,
                                         const AngularFunctions& functions, const AngularFunctions& projectors) {
  const std::size_t functionCount = functions.l.size(), projectorCount = projectors.l.size();
  Eigen::MatrixXd overlaps(static_cast<Eigen::Index>(functionCount), static_cast<Eigen::Index>(projectorCount));
  for (std::size_t i = 0; i < functionCount; ++i) {
    const int lf = functions.l[i], mf = functions.m[i];
    const Eigen::MatrixXd& functionRotation = rotations[static_cast<std::size_t>(lf)];
    for (std::size_t p = 0; p < projectorCount; ++p) {
      const int lp = projectors.l[p], mp = projectors.m[p];
      const Eigen::MatrixXd& projectorRotation = rotations[static_cast<std::size_t>(lp)];
      const int order = std::min(lf, lp);
      double sum = 0.0;
      for (int m = -order; m <= order; ++m) {
        sum += functionRotation(mf + lf, m + lf) * projectorRotation(mp + lp, m + lp) *
               bondFrame[static_cast<std::size_t>(m + bondFrameMaxOrder)](functions.radial[i], projectors.radial[p]);
      }
      overlaps(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(p)) = sum;
    }
  }
  return overlaps;
}
