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
// L_j of those radii. The angular integrals use Gauss-Legendre points in cos(theta) times
// equidistant points in phi.
//
// The program itself takes the angular integrals in the bond frame, whose z axis runs from
// the function's centre to the sphere's centre. There the two harmonics of one order m
// share their dependence on the azimuth, cos(m phi) or sin(|m| phi), so the azimuthal
// integral is pi (2 pi for m = 0) between equal orders and 0 between different ones, and
// only the polar angle is left to a rule, taken over the distance from the function's
// centre, in which the integrand stays smooth even when that centre lies close to the
// sphere. The integrals
//   I_m(R) = int f(|r|) S_lf,m(r) g(|r - R z|) S_lp,m(r - R z) d^3r
// depend on the separation R alone, so they are shared by every pair of atoms of the same
// kinds at the same distance, and the rotations of the real harmonics carry them into the
// crystal frame: D(mf, mp) = sum_m Df(mf, m) Dp(mp, m) I_m. The crystal-frame product rule
// (sphereOverlaps) stays as the independent check of this route.

#include <Eigen/Core>
#include <array>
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

//! Gauss-Legendre points on each piece of the radial weights on a grid
constexpr int gridWeightPiecePoints = 10;

//! the same weights as radialProductWeights, all in one pass: g is taken at
//! gridWeightPiecePoints Gauss-Legendre points on every piece between 0, the radii of grid
//! below cutOff and cutOff, so that a g interpolated on that grid is integrated piece by
//! piece where it is smooth. grid ascends (radii of the tabulated g, Angstrom).
Eigen::VectorXd gridRadialProductWeights(const Eigen::VectorXd& nodes, const std::function<double(double)>& g,
                                         const Eigen::ArrayXd& grid, double cutOff);
//! the same for several functions g[f] on one grid, each with its own cutOffs[f]: weights
//! the same to the bit as those of each function alone, the Lagrange values at the points
//! the functions share found once
std::vector<Eigen::VectorXd> gridRadialProductWeights(const Eigen::VectorXd& nodes,
                                                      const std::vector<std::function<double(double)>>& g,
                                                      const Eigen::ArrayXd& grid, const std::vector<double>& cutOffs);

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

//! an image of a projector sphere whose overlaps with the functions of an atom are bounded
//! by less than this is left out
constexpr double augmentationImageBound = 1e-12;

//! Gauss-Legendre points in cos(theta) of the bond-frame rule
constexpr int bondFramePolarPoints = 30;
//! the largest order |m| of the bond-frame integrals (f functions)
constexpr int bondFrameMaxOrder = 3;

//! the polar rule of the bond frame: Gauss-Legendre points in (-1, 1), ascending, and their
//! weights (summing to 2), laid over the distances from the functions' centre that a sphere
//! of one radius spans
void bondFramePolarRule(Eigen::VectorXd& polarPoints, Eigen::VectorXd& weights);

//! the bond-frame integrals at separation distance (> 0, Angstrom) of the radial functions
//! f_s (s = 0 ... S-1, centred at the origin, angular momenta functionL) with the radial
//! functions g_p (p = 0 ... P-1, centred at distance on the z axis, angular momenta
//! projectorL, all l <= bondFrameMaxOrder): entry m + bondFrameMaxOrder is the S x P matrix
//!   I_m(s, p) = int f_s(|r|) S_ls,m(r) g_p(|r - d z|) S_lp,m(r - d z) d^3r,
//! 0 where |m| exceeds l_s or l_p. radialValues(distances) gives the f_s at the distances
//! (n of them) as an n x S matrix; radii (R) and radialWeights (R x P) are the radial product
//! rule of the sphere about d z (chebyshevRadii, radialProductWeights); polarPoints and
//! polarWeights the polar rule (bondFramePolarRule); harmonics evaluates the S_lm. The
//! functions' centre must lie outside the sphere (d above its radius), where they are smooth.
std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1> bondFrameOverlaps(
    const std::function<Eigen::MatrixXd(const Eigen::ArrayXd&)>& radialValues, const std::vector<int>& functionL,
    const std::vector<int>& projectorL, double distance, const Eigen::VectorXd& radii,
    const Eigen::MatrixXd& radialWeights, const Eigen::VectorXd& polarPoints, const Eigen::VectorXd& polarWeights,
    const RealHarmonicPolynomials& harmonics);

//! D_l for l = 0 ... bondFrameMaxOrder that carry the harmonics of a bond frame with its z axis
//! along axis (not zero; any length) into the crystal frame: S_l(n) = D_l S_l(n') with n'
//! the bond-frame coordinates of the direction n. The frame's x and y axes are the
//! implementer's; the bond-frame integrals do not depend on them. Only D_l up to largestL
//! are made (the rest are left empty): a crystal of s and p functions and projectors has no
//! use for the dearer ones of d and f.
std::array<Eigen::MatrixXd, bondFrameMaxOrder + 1> bondFrameRotations(const Eigen::Vector3d& axis,
                                                                     int largestL = bondFrameMaxOrder);

//! one side of the overlaps: for each function (row or column) the index of its radial part
//! in the side's list, its l and its m
struct AngularFunctions {
  std::vector<int> radial;
  std::vector<int> l;
  std::vector<int> m;
};

//! D (F x P) of the functions (F, their radial parts on the origin) with the projectors (P,
//! their radial parts in the sphere about centre): the bond-frame integrals at |centre|
//! (bondFrameOverlaps, radial parts indexed as the sides give them) rotated into the crystal
//! frame by rotations (bondFrameRotations of centre). The same D as sphereOverlaps gives.
Eigen::MatrixXd rotatedBondFrameOverlaps(const std::array<Eigen::MatrixXd, 2 * bondFrameMaxOrder + 1>& bondFrame,
                                         const std::array<Eigen::MatrixXd, bondFrameMaxOrder + 1>& rotations,
                                         const AngularFunctions& functions, const AngularFunctions& projectors);
