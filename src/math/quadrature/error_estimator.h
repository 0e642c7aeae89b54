#pragma once
// What one application of the Gauss-Kronrod kernel knows about its own error.

//! error record of one kernel application on one interval
struct error_estimator {
  //! error estimate of the integral on the interval, same unit as the integral
  double abserr = 0.0;
  //! integral of |f| on the interval by the Kronrod rule
  double resabs = 0.0;
  //! integral of |f - mean f| on the interval by the Kronrod rule
  double resasc = 0.0;
  //! true when abserr was not simply capped at resasc: the error estimate is
  //! still resolving the integrand rather than reporting it as unresolved
  bool m_residual_roundoff = false;
  //! true when abserr is no larger than the round-off floor of resabs
  bool m_roundoff = false;
};
