#pragma once
// Energy curves by the linear tetrahedron method: the band energy is taken as
// linear inside each tetrahedron of the Brillouin-zone tessellation, and the
// number of states below each grid point (Bloechl's integrated density without
// his correction term) is accumulated in column 1 of the curve.
//
// Two ways to obtain column 0: tetrahedronIntegration followed, after all
// contributions, by finalizeTetrahedronItegration (mean density over each grid
// interval, the default); or tetrahedronIntegrationIncludingDirect, which adds
// the analytic density at each grid point as it goes and needs no finishing
// step (with "useOriginalTetrahedronMethod"). Both integrators share one
// signature, so callers hold the chosen one as a tetrahedronIntegrator.
//
// Grid as seen here: point i = 1 ... N (row i - 1) at E_i = Emin + (i - 1) step,
// step = (Emax - Emin)/(N - 1). A corner energy x belongs between the grid
// points by its bracket index: 1 below Emin, N + 1 above Emax, otherwise the
// first grid point not below x, a point less than
// tetrahedronGridPointTolerance steps below x counting as not below.
//
// The functions touch only the curve they are given, so threads may call them
// at once on private curves.

#include "common/energyCurve.h"

//! fraction of a step by which a grid point may lie below a corner energy and
//! still count as lying on it
constexpr double tetrahedronGridPointTolerance = 1e-10;

//! adds weight times the fraction of one tetrahedron's volume in which the linearly
//! interpolated band lies below E_i to column 1, row i - 1, of result, for every grid
//! point of the window [Emin, Emax] (eV, N = rows of result); energies: the band's four
//! corner energies, eV, sorted ascending (only read); weight: the tetrahedron's weight
//! times the spin factor and the analysis' own factor. Column 0 is not touched.
//! A corner energy that is not finite makes every row of column 1 NaN.
void tetrahedronIntegration(double weight, const double* energies, double Emin, double Emax, curve* result);

//! the additions of tetrahedronIntegration to column 1 and, at the same rows, the
//! analytic density (derivative of the added integral, states/eV times weight) to
//! column 0; no density is added when the highest corner lies at or below Emin.
//! A corner energy that is not finite makes every row of both columns NaN.
void tetrahedronIntegrationIncludingDirect(double weight, const double* energies, double Emin, double Emax,
                                           curve* result);

//! completes a curve accumulated by tetrahedronIntegration: column 0, rows 1 ... N - 1,
//! becomes the backward difference quotient of column 1 (the mean density over the
//! interval ending at that point); column 1 and row 0 of column 0 keep their values
void finalizeTetrahedronItegration(double Emin, double Emax, curve* result);

//! the common signature of the two tetrahedron integrators
typedef void (*tetrahedronIntegrator)(double weight, const double* energies, double Emin, double Emax, curve* result);

// ---------------------------------------------------------------- many curves at once

//! the batch form for many curves that share their (tetrahedron, band) pairs: adds pair s,
//! with the sorted corner energies energies.col(s) (eV) and weight weights(c, s) on curve c,
//! to every curve of result, exactly as tetrahedronIntegration (or, with includingDirect,
//! tetrahedronIntegrationIncludingDirect) would; the polynomial of each pair is evaluated
//! once, and only between its lowest and highest corner, the constant full weight above
//! the highest corner is noted in result->tails. weights: C x S (C = result->curves()).
//! Parallel inside; the result does not depend on the number of threads. Call
//! finalizeTetrahedronItegrationOfBatch once after the last pair.
void tetrahedronIntegrationOfBatch(const Eigen::Ref<const Eigen::Matrix4Xd>& energies,
                                   const Eigen::Ref<const Eigen::MatrixXd>& weights, double Emin, double Emax,
                                   bool includingDirect, EnergyCurveBatch* result);

//! completes a batch filled by tetrahedronIntegrationOfBatch: folds in the tails and,
//! unless includingDirect, derives the values as finalizeTetrahedronItegration does
void finalizeTetrahedronItegrationOfBatch(double Emin, double Emax, bool includingDirect, EnergyCurveBatch* result);
