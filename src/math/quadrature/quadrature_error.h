#pragma once
// How an adaptive quadrature ended. The refinement used by the radial
// overlaps only ever ends with quadrature_ok, roundoff_detected or
// bad_integrand_behaviour; the other codes complete the set a general
// driver can report.

//! result code of the adaptive driver
enum quadrature_error {
  quadrature_ok = 0,            //!< converged, or stopped by the interval capacity
  max_intervals_reached = 1,    //!< interval capacity exhausted (not reported here)
  roundoff_detected = 2,        //!< round-off prevents the requested accuracy
  bad_integrand_behaviour = 3,  //!< an interval became too small to split
  no_convergence = 4,           //!< (not reported here)
  divergent = 5,                //!< (not reported here)
  invalid_input = 6             //!< (not reported here)
};
