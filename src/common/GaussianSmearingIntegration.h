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

//! the share of a state at energy (eV) that the curves' integral up to level (eV) holds,
//! (1 - erf((energy - level) * inverseWidth)) / 2 as gaussianSmearingIntegration adds it:
//! 1/2 for a state at the level, 1 far below it, 0 far above it
double gaussianSmearingShareBelow(double energy, double level, double inverseWidth);

//! completes a curve accumulated by gaussianSmearingIntegration: column 1 is halved
//! (the weighted integral of the normalised Gaussians) and column 0, rows 1 ... N - 1,
//! becomes its backward difference quotient; row 0 of column 0 keeps its value
void finalizeGaussianSmearingIntegration(double Emin, double Emax, curve* result);

// ---------------------------------------------------------------- many curves at once

//! the batch form for many curves that share their states (one curve per orbital, per
//! bond, ...): adds state s, at energies(s) (eV), with weight weights(c, s) to curve c of
//! result, for every state and curve, exactly as gaussianSmearingIntegration would, but
//! evaluates the error function once per state and grid point within the state's reach
//! (gaussianSmearingSaturatedArgument widths) and notes the constant 2 weight above it in
//! result->tails. weights: C x S (C = result->curves()). Parallel inside; the result does
//! not depend on the number of threads. Call finalizeGaussianSmearingIntegrationOfBatch
//! once after the last state.
void gaussianSmearingIntegrationOfBatch(const Eigen::Ref<const Eigen::VectorXd>& energies,
                                        const Eigen::Ref<const Eigen::MatrixXd>& weights, double Emin, double Emax,
                                        double inverseWidth, EnergyCurveBatch* result);

//! completes a batch filled by gaussianSmearingIntegrationOfBatch: folds in the tails,
//! then does for every curve what finalizeGaussianSmearingIntegration does
void finalizeGaussianSmearingIntegrationOfBatch(double Emin, double Emax, EnergyCurveBatch* result);
