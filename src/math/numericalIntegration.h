#pragma once
// Radial integrals: the integration rule of each DFT program's radial grid,
// and the adaptive quadrature of the overlap between a PAW partial-wave
// difference and a Slater-type basis function.
//
// The overlap routines are templates over the projector and basis-function
// types, so that this library does not depend on the PAW and LCAO stations;
// they are instantiated with Projector and BungeSTO where the projection
// calls them.

#include <Eigen/Core>
#include <memory>
#include <type_traits>

#include "math/quadrature/adaptive.h"

//! integration rule for tabulated radial functions: (grid, values) -> integral;
//! the type of a projector's partial-wave integration rule
typedef double (*radialIntegrationRule)(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                        const Eigen::Ref<const Eigen::ArrayXd>& values);

//! trapezoid rule over any ascending grid (VASP); 0 for fewer than 2 points
double integrateTrapezoidalRule(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                const Eigen::Ref<const Eigen::ArrayXd>& values);
//! Simpson rule over a logarithmic grid r_i = A (exp(i h) - 1) with r_0 = 0 (ABINIT);
//! A and h come from the first three points
double integrateSimpsonRuleLogarithmicGrid(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                           const Eigen::Ref<const Eigen::ArrayXd>& values);
// The two rules below integrate a projector as the program that uses it does: both count
// Simpson's pairs of intervals back from the first point after the last non-zero value (or
// from the last point), and differ only in an odd interval left at the start.

//! the fewest points Simpson's rule integrates on: one pair of intervals
constexpr Eigen::Index simpsonRuleLeastPoints = 3;

//! ABINIT's rule for its projectors on a logarithmic grid r_i = A (exp(i h) - 1) with r_0 = 0:
//! Simpson's pairs counted back from where the values end, an odd interval left at the start
//! taken by the parabola through the first three points. A and h come from the first three
//! points; fewer points, or points of no such grid, fall back to the trapezoid rule
double integrateSimpsonRuleOfABINITProjectors(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                              const Eigen::Ref<const Eigen::ArrayXd>& values);
//! the weights of atompaw's rule, by which that generator of ABINIT's data sets makes its
//! projectors dual, over the logarithmic grid r_i = a (exp(d i) - 1), i = istart ...: dr/di =
//! a d exp(d i) from the grid's own equation, Simpson's pairs counted back from where the values
//! end, an odd interval left at the start taken by the trapezoid rule; 0 beyond that end. Empty
//! for fewer than simpsonRuleLeastPoints values.
Eigen::ArrayXd simpsonWeightsOfAtompawProjectors(double a, double d, int istart,
                                                 const Eigen::Ref<const Eigen::ArrayXd>& values);
//! how far apart two sums of count terms whose magnitudes add up to size may come out when each
//! is carried out in its own order, with the few products that make each term: (count + 2)
//! epsilon times size ((count - 1) half-epsilons each at the worst)
double twoSumsRounding(std::size_t count, double size);
//! VASP's Simpson rule on its logarithmic grid r_i = r_0 exp(i h), by which it integrates the
//! augmentation charges Q_ij of its partial waves: weights h r_i (1/3, 4/3, 2/3, ..., 4/3, 1/3),
//! Simpson's pairs counted back from the last point, so that with an even count the first point
//! takes none; h from the first and last points. 0 for fewer than simpsonRuleLeastPoints points
double integrateSimpsonRuleOfVASP(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                                  const Eigen::Ref<const Eigen::ArrayXd>& values);
//! Quantum ESPRESSO's Simpson rule over a radial grid given by its weights dr/di: dr/di times
//! 1/3, 4/3, 2/3, ..., 4/3, 1/3 over the first points in an odd count, a last point of an
//! even count taking none; pw.x integrates the transforms of its projectors by it
double integrateSimpsonRuleOfQE(const Eigen::Ref<const Eigen::ArrayXd>& dr,
                                const Eigen::Ref<const Eigen::ArrayXd>& values);
//! sum of weight times value, the weights being the dr/di of the grid (Quantum ESPRESSO)
double integrateQERule(const Eigen::Ref<const Eigen::ArrayXd>& grid,
                       const Eigen::Ref<const Eigen::ArrayXd>& values);

//! relative accuracy of the radial overlap quadrature
constexpr double overlapQuadratureRelativeAccuracy = 1e-8;
//! absolute accuracy of the radial overlap quadrature, in the unit of the overlap
constexpr double overlapQuadratureAbsoluteAccuracy = 1e-8;
//! largest number of intervals of the radial overlap quadrature
constexpr std::size_t overlapQuadratureMaxIntervals = 100;

//! r (phi - phi~)(r) R(r) r at r (Angstrom): the projector's partial-wave difference
//! times r, times the basis function's radial part, times r
template <class ProjectorType, class BasisFunctionType>
double integrand(double x, ProjectorType* proj, BasisFunctionType* localFunc) {
  double value = proj->partialwaveDifferenceTimesRValueAt(x);
  value = value * localFunc->radialValueAt(x);
  return value * x;
}

//! the integrand of one projector and one basis function as a function of r
template <class ProjectorType, class BasisFunctionType>
struct boostIntegrand {
  //! the projector whose partial-wave difference is integrated (not owned)
  ProjectorType* _proj;
  //! the basis function whose radial part is integrated (not owned)
  BasisFunctionType* _localFunc;
  //! integrand(r, _proj, _localFunc)
  double operator()(double r) const { return integrand(r, _proj, _localFunc); }
};

//! radial overlap integral of r (phi - phi~) with r R over the projector's whole
//! partial-wave grid, by 21-point adaptive Gauss-Kronrod quadrature; 0 for a
//! projector without grid points. Re-entrant; reads projector and basis function only.
template <class ProjectorPointer, class BasisFunctionType>
double integrateQAGS(const ProjectorPointer& proj, BasisFunctionType* localFunc) {
  auto* projector = std::addressof(*proj);
  const auto& grid = projector->_partialwaveGrid;
  if (!grid || grid->size() == 0) return 0.0;
  boostIntegrand<std::remove_reference_t<decltype(*projector)>, BasisFunctionType> f{projector, localFunc};
  const adaptive<kronrod_gauss> driver(overlapQuadratureRelativeAccuracy, overlapQuadratureAbsoluteAccuracy,
                                       overlapQuadratureMaxIntervals);
  double result = 0.0;
  double errorSum = 0.0;
  driver.integrate(f, (*grid)(0), (*grid)(grid->size() - 1), result, errorSum);
  return result;
}
