#pragma once
// Kernels for the radial functions of the PAW data sets: the interpolating
// cubic splines through tabulated radial functions and their transforms, the
// four-point interpolation of VASP's reciprocal projector tables and the
// Fourier-Bessel integrals that turn a real-space radial function into a
// reciprocal-space table. Radii in Angstrom, wave numbers in 1/Angstrom.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <unsupported/Eigen/Splines>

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

//! for every wave number q_j: the integral over r of g(r) j_l(argumentScale q_j r), j_l the
//! spherical Bessel function of the first kind, by rule applied to (ruleGrid, g j_l); g is
//! tabulated on radii, and ruleGrid is what rule takes as its first argument (the radii
//! themselves, or the weights dr for the Quantum ESPRESSO rule). Negative wave numbers
//! throw std::domain_error.
Eigen::ArrayXd radialBesselIntegrals(const Eigen::Ref<const Eigen::ArrayXd>& radii,
                                     const Eigen::Ref<const Eigen::ArrayXd>& g, int l,
                                     const Eigen::Ref<const Eigen::ArrayXd>& waveNumbers, double argumentScale,
                                     radialIntegrationRule rule, const Eigen::Ref<const Eigen::ArrayXd>& ruleGrid);
