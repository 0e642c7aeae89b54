#pragma once
// Three-dimensional complex Fourier transform over a grid stored with the
// first index fastest: point (i1, i2, i3) of an N1 x N2 x N3 grid sits at
// i1 + N1 i2 + N1 N2 i3, the order in which the DFT programs number their FFT
// grids. Built on the one-dimensional transforms of KISS FFT in double
// precision, one direction after the other.

#include <Eigen/Core>

#include <complex>

//! in place, the unnormalised inverse transform (positive exponent)
//!   f(r1, r2, r3) = sum_m c(m1, m2, m3) exp(2 pi i (m1 r1 / N1 + m2 r2 / N2 + m3 r3 / N3));
//! data holds N1 N2 N3 values, first index fastest. Throws std::invalid_argument for a
//! size below 1.
void inverseFFT3D(std::complex<double>* data, const Eigen::Vector3i& sizes);
