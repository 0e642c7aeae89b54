#pragma once
// Overlaps of atom-centred functions with a PAW projector's partial-wave difference
// on another centre:
//   D(i, p) = int f_i(r) (phi_p - phi~_p)(|r - c|) Y_p(r - c) d^3r,
// f_i smooth over the projector's sphere |r - c| < radius (its own centre lies outside),
// the difference radial with all the structure of the core region.
//
// The rule is a product rule over the sphere: in the radius rho around c, the angular
// integral A_ip(rho) = int Y_p(w) f_i(c + rho w) dw of a smooth f_i is a smooth function
// of rho, so it is interpolated by a polynomial through a few Chebyshev radii and
//   int rho^2 (phi - phi~)_p(rho) A_ip(rho) d rho = sum_j A_ip(rho_j) w_jp,
// with w_jp = int rho^2 (phi - phi~)_p(rho) L_j(rho) d rho for the Lagrange polynomials
// L_j of those radii, computed once per projector by adaptive quadrature. The angular
// integrals use Gauss-Legendre points in cos(theta) times equidistant points in phi.

#include <Eigen/Core>
#include <functional>
#include <vector>

//! the real harmonics of l <= 3 through their Cartesian polynomials: the same functions as
//! SphericalHarmonic (not rotated), without its general evaluation, since the overlaps
//! with the projector spheres need them at millions of points
class RealHarmonicPolynomials {
 public:
  RealHarmonicPolynomials();
  //! S_lm in the direction of r (r not zero), 0 <= l <= 3, |m| <= l
  double value(int l, int m, const Eigen::Vector3d& r) const;

 private:
  //! A_l^-1 of harmonicsToPolynomialsMatrix for l = 1 ... 3 (entry 0 unused)
  std::vector<Eigen::MatrixXd> _inverse;
};

//! number of interpolation radii of the product rule
constexpr int augmentationRuleRadii = 32;
//! Gauss-Legendre points in cos(theta) of the angular rule
constexpr int augmentationRulePolarPoints = 16;
//! equidistant points in phi of the angular rule
constexpr int augmentationRuleAzimuthalPoints = 32;
//! relative accuracy of the adaptive quadrature of the radial weights
constexpr double augmentationWeightRelativeAccuracy = 1e-10;

//! count Chebyshev radii (of the first kind) in (0, radius), ascending, Angstrom
Eigen::VectorXd chebyshevRadii(int count, double radius);

//! the Lagrange polynomials of the Chebyshev radii nodes (as chebyshevRadii gives them)
//! at x: entry j is L_j(x), by the barycentric formula
Eigen::VectorXd chebyshevLagrangeValues(const Eigen::VectorXd& nodes, double x);

//! w_j = int_0^cutOff rho^2 g(rho) L_j(rho) d rho for the Lagrange polynomials L_j of
//! nodes, by adaptive Gauss-Kronrod quadrature; g is the radial function (the
//! partial-wave difference), 0 beyond cutOff
Eigen::VectorXd radialProductWeights(const Eigen::VectorXd& nodes, const std::function<double(double)>& g,
                                     double cutOff);

//! the angular rule: unit directions (3 x A) and their weights (summing to 4 pi)
void sphereDirections(Eigen::Matrix3Xd& directions, Eigen::VectorXd& weights);

//! D (F x P): D(i, p) = sum_j sum_a w_a Y_p(d_a) f_i(c + rho_j d_a) radialWeights(j, p).
//!   values(points) gives f_i at the points (3 x n, Cartesian, Angstrom) as an n x F matrix;
//!   radii are the interpolation radii (R), directions and their weights the angular rule (A),
//!   weightedHarmonics(a, p) = w_a Y_p(d_a) (A x P), radialWeights (R x P) the w_jp.
Eigen::MatrixXd sphereOverlaps(const std::function<Eigen::MatrixXd(const Eigen::Matrix3Xd&)>& values,
                               const Eigen::Vector3d& centre, const Eigen::VectorXd& radii,
                               const Eigen::Matrix3Xd& directions, const Eigen::MatrixXd& weightedHarmonics,
                               const Eigen::MatrixXd& radialWeights);
