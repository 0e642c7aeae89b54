#pragma once
// The energy curve every energy-resolved analysis builds and writes: for each
// point of the run's energy grid a value (a density) and its running integral
// from the bottom of the window. The integrators of the Gaussian-smearing and
// tetrahedron methods fill column 1; a finishing step derives column 0.

#include <Eigen/Core>

//! energy curve, N grid points x 2 columns, column-major: column 0 the value
//! (states/eV or the analysis' analogue), column 1 its running integral;
//! row i is grid point i (from 0). Callers create it as N x 2 zeros.
typedef Eigen::Array<double, Eigen::Dynamic, 2> curve;

//! the N energies (eV) of the closed window [Emin, Emax], step (Emax - Emin)/(N - 1):
//! both ends exact; the interior points counted from the end of larger magnitude
//! (from Emax when |Emax| < |Emin|, else from Emin); N = 1 gives Emax alone
Eigen::ArrayXd energyGrid(double Emin, double Emax, Eigen::Index N);

//! column 0, rows 1 ... N - 1, becomes the backward difference quotient of column 1
//! divided by the step of the window [Emin, Emax] (the mean density over the interval
//! ending at that point); row 0 and column 1 keep their values; nothing happens for N < 2
void differentiateRunningIntegral(double Emin, double Emax, curve* result);
