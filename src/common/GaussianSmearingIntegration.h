#pragma once
// Energy curves by Gaussian smearing, used when the calculation supplies no
// tetrahedra: every weighted band state is broadened by a normalised Gaussian
// exp(-((E - energy)/sigma)^2)/(sigma sqrt(pi)), whose integral up to each grid
// point is accumulated in column 1 of the curve; one finishing step then halves
// that column and derives column 0 from it.
//
// Calling order for one analysis: a zero curve; gaussianSmearingIntegration
// once per contributing state; partial curves of several threads added element
// by element; finalizeGaussianSmearingIntegration exactly once (a second call
// would halve column 1 again). The functions touch only the curve they are
// given, so threads may call them at once on private curves.

#include "common/energyCurve.h"

//! |argument| of the error function beyond which erf is exactly +-1 in double
//! precision (erfc(6) = 2.2e-17 is below half a unit in the last place of 1)
constexpr double gaussianSmearingSaturatedArgument = 6.0;

//! adds to column 1 of result, at every grid point e_i of the window [Emin, Emax]
//! (eV, N = rows of result), weight * (1 - erf((energy - e_i) * inverseWidth)):
//! twice the weighted integral of the state's Gaussian below e_i (0 far below the
//! state, 2 weight far above, weight on it); inverseWidth is 1/sigma in 1/eV;
//! column 0 is not touched; a non-finite weight or energy reaches every row
void gaussianSmearingIntegration(double weight, double energy, double Emin, double Emax, double inverseWidth,
                                 curve* result);

//! completes a curve accumulated by gaussianSmearingIntegration: column 1 is halved
//! (the weighted integral of the normalised Gaussians) and column 0, rows 1 ... N - 1,
//! becomes its backward difference quotient; row 0 of column 0 keeps its value
void finalizeGaussianSmearingIntegration(double Emin, double Emax, curve* result);
