#pragma once
// One sub-interval of an adaptive quadrature.

//! per-interval workspace of a kernel; the Gauss-Kronrod kernel keeps nothing
struct null_interval_kernel_space {};

//! a sub-interval with its integral and error estimates
struct interval {
  //! lower end
  double a = 0.0;
  //! upper end
  double b = 0.0;
  //! Kronrod estimate of the integral over [a, b]
  double r = 0.0;
  //! error estimate of r
  double e = 0.0;
  //! key by which the list orders its intervals (largest first); equal to e
  double m_scaled_error = 0.0;
  //! kernel workspace of this interval (empty)
  null_interval_kernel_space kernelSpace;
};
