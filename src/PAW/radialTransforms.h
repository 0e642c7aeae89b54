#pragma once
// Kernels for the radial functions of the PAW data sets: the interpolating
// cubic splines through tabulated radial functions and their transforms, the
// four-point interpolation of VASP's reciprocal projector tables and the
// Fourier-Bessel integrals that turn a real-space radial function into a
// reciprocal-space table. Radii in Angstrom, wave numbers in 1/Angstrom.

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>
#include <boost/shared_ptr.hpp>
#include <memory>
#include <unsupported/Eigen/Splines>
#include <vector>

#include "common/constants.h"
#include "math/numericalIntegration.h"

//! a cubic spline of one real variable
typedef Eigen::Spline<double, 1, 3> Spline1D;
//! a spline shared between the copies of a projector
typedef boost::shared_ptr<Spline1D> Spline1DPtr;

//! the fewest points an interpolating cubic spline can pass through
constexpr Eigen::Index minimumSplinePoints = 4;

//! the interpolating cubic spline through (abscissae_k, values_k), the abscissae
//! themselves being the knot parameters, so that it is evaluated directly at a
//! radius or wave number; the end pieces continue beyond the first and last
//! abscissa. Different lengths, fewer than minimumSplinePoints points, or
//! abscissae that do not increase give an "ERROR: " line and std::invalid_argument.
Spline1DPtr fitInterpolatingCubicSpline(const Eigen::Ref<const Eigen::ArrayXd>& abscissae,
                                        const Eigen::Ref<const Eigen::ArrayXd>& values);

//! the interpolating cubic splines (as fitInterpolatingCubicSpline makes them) through any
//! values on one set of abscissae: the knots and the factorised system of the interpolation,
//! which depend on the abscissae alone, made once. Abscissae that cannot carry a spline give
//! the "ERROR: " line and std::invalid_argument of fitInterpolatingCubicSpline.
class InterpolatingCubicSplineFit {
 public:
  explicit InterpolatingCubicSplineFit(const Eigen::Ref<const Eigen::ArrayXd>& abscissae);
  //! the spline through values, one per abscissa (other counts are refused as above)
  Spline1DPtr through(const Eigen::Ref<const Eigen::ArrayXd>& values) const;
  //! whether the abscissae are these, bit for bit
  bool isOn(const Eigen::Ref<const Eigen::ArrayXd>& abscissae) const;

 private:
  Eigen::ArrayXd _abscissae;
  Spline1D::KnotVectorType _knots;
  Eigen::SparseLU<Eigen::SparseMatrix<double>, Eigen::NaturalOrdering<int>> _solver;
};

//! the spline's value at x
inline double splineValueAt(const Spline1D& spline, double x) { return spline(x)(0); }

//! count equidistant points from 0 to last, the last one exactly last
Eigen::ArrayXd equidistantWaveNumbers(Eigen::Index count, double last);

//! VASP's four-point interpolation of a reciprocal projector table of angular momentum l
//! at kappa: table[j] holds the transform at the wave number j / tableDensity (tableDensity
//! = number of points / largest wave number). Real value, without (-i)^l. 0 at and beyond
//! the second-to-last table point; below the first spacing the point mirrored to negative
//! wave number (of parity (-1)^l) stands in for the missing one. A negative or
//! not-a-number kappa throws std::domain_error.
double interpolateReciprocalTableVASP(const Eigen::Ref<const Eigen::ArrayXd>& table, double tableDensity, int l,
                                      double kappa);

//! j_l(x), the spherical Bessel function of the first kind of order l, evaluated in double
//! precision throughout (within a few units of 1e-16 of the closed forms for l <= 3)
double sphericalBesselJ(unsigned l, double x);

//! j_l(q_j r_k) of one order on the first radii of a grid at the wave numbers q_j =
//! argumentScale * waveNumbers_j, evaluated once for every Fourier-Bessel transform that
//! shares all three (the projectors of one angular momentum of a data set): each value is
//! the very double sphericalBesselJ gives, so a transform reading it is bit for bit the one
//! that evaluates its own. A negative radius or wave number throws as sphericalBesselJ does.
class SphericalBesselValues {
 public:
  SphericalBesselValues(const Eigen::Ref<const Eigen::ArrayXd>& radii, int l,
                        const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale);
  //! whether the values are those of order l at exactly these radii and scaled wave numbers
  bool covers(const Eigen::Ref<const Eigen::ArrayXd>& radii, int l, const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers,
              double argumentScale) const;
  //! j_l(q_j r_k)
  double operator()(Eigen::Index k, Eigen::Index j) const { return _values(k, j); }
  //! j_l(q_j r_k) for every k in turn
  const double* column(Eigen::Index j) const { return _values.col(j).data(); }

 private:
  int _l;
  Eigen::ArrayXd _radii;
  Eigen::ArrayXd _arguments;
  Eigen::MatrixXd _values;
};

//! what one Fourier-Bessel transform integrates: g on radii, of order l, at the wave numbers
//! times argumentScale
struct RadialBesselTransformInputs {
  Eigen::ArrayXd radii;
  Eigen::ArrayXd g;
  int l = 0;
  Eigen::ArrayXd waveNumbers;
  double argumentScale = 1.0;
};

//! the radii a transform of g reads j_l at: up to its last point where g is not zero
Eigen::Index radialBesselPointsNeeded(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                      const Eigen::Ref<const Eigen::ArrayXd>& g);

//! for each transform, the Bessel values it shares with at least one other one of the same
//! order, radii (as far as either needs them) and scaled wave numbers; null for a transform
//! that shares them with none, or whose values cannot be evaluated (it then meets the same
//! failure where it evaluates them itself)
std::vector<std::shared_ptr<const SphericalBesselValues>> sharedSphericalBesselValues(
    const std::vector<const RadialBesselTransformInputs*>& transforms);

//! for every wave number q_j: the integral over r of g(r) j_l(argumentScale q_j r), j_l the
//! spherical Bessel function of the first kind, by rule applied to (ruleGrid, g j_l); g is
//! tabulated on radii, and ruleGrid is what rule takes as its first argument (the radii
//! themselves, or the weights dr for the Quantum ESPRESSO rule). Negative wave numbers
//! throw std::domain_error. Bessel values that shared covers (see SphericalBesselValues) are
//! read from it instead of evaluated again; the integrals are the same to the bit.
Eigen::ArrayXd radialBesselIntegrals(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                     const Eigen::Ref<const Eigen::ArrayXd>& g, int l,
                                     const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale,
                                     radialIntegrationRule rule, const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid,
                                     const SphericalBesselValues* shared = nullptr);
