#pragma once
// The energy curve every energy-resolved analysis builds and writes: for each
// point of the run's energy grid a value (a density) and its running integral
// from the bottom of the window. The integrators of the Gaussian-smearing and
// tetrahedron methods fill column 1; a finishing step derives column 0.

#include <Eigen/Core>
#include <vector>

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

// ---------------------------------------------------------------- many curves at once
// Analyses that add the same band states to many curves (one per orbital, one
// per bond) do the expensive per-state work once: each state's unit profile on
// the rows it reaches is computed once and then added, times the state's
// weight on each curve, to every column; constant additions that run on to the
// top of the window are noted in a difference array and folded in by one
// prefix sum when the curves are finished. The integrators of the Gaussian and
// tetrahedron methods offer batch forms that fill this structure.

//! C energy curves on one grid, column c belonging to curve c
struct EnergyCurveBatch {
  //! N x C zeros, no pending tails
  EnergyCurveBatch(Eigen::Index points, Eigen::Index curves);
  //! column 0 of every curve (the value), N x C
  Eigen::MatrixXd values;
  //! column 1 of every curve (the running integral), N x C; in the integrators'
  //! accumulating form until the finishing step
  Eigen::MatrixXd integrals;
  //! (N + 1) x C difference array of constant additions to integrals: an entry in
  //! row r adds to every row from r on; folded in by foldTails
  Eigen::MatrixXd tails;
  //! number of grid points N
  Eigen::Index points() const { return values.rows(); }
  //! number of curves C
  Eigen::Index curves() const { return values.cols(); }
  //! adds the pending tails to integrals (one prefix sum per column) and clears them
  void foldTails();
  //! values, rows 1 ... N - 1, become the backward difference quotients of the integrals
  //! on the window [Emin, Emax], as differentiateRunningIntegral does for one curve
  void differentiate(double Emin, double Emax);
  //! curve c as an energy curve (N x 2)
  curve get(Eigen::Index c) const;
  //! element-wise sum of all curves (N x 2)
  curve sum() const;
};

//! one state's unit contribution as the batch integrators lay it out: rows
//! [first, first + length) of the integrals (and, when densities are added, of the
//! values) receive the state's profiles stored from offset on, and every row from
//! tailRow on receives tailValue; all of it times the state's weight on each curve
struct EnergyCurveStateProfile {
  Eigen::Index first = 0;
  Eigen::Index length = 0;
  Eigen::Index offset = 0;
  Eigen::Index tailRow = 0;
  double tailValue = 0.0;
};

//! adds, for every curve c and state s (in the order of profiles), weights(c, s) times the
//! state's integral profile (integralProfiles) and, when densityProfiles is not null, its
//! density profile to result; tails go to the difference array. Parallel over the curves,
//! each curve summing its states in their given order, so that the result does not depend
//! on the number of threads. weights: C x S.
void addStateProfilesToBatch(const std::vector<EnergyCurveStateProfile>& profiles,
                             const std::vector<double>& integralProfiles, const std::vector<double>* densityProfiles,
                             const Eigen::Ref<const Eigen::MatrixXd>& weights, EnergyCurveBatch* result);
