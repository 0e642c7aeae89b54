#pragma once
// Random complex matrices for the tests and benchmarks of the dense algebra: entries with
// real and imaginary parts uniform in [-1, 1], the same for the same seed.

#include <Eigen/Core>

#include <complex>
#include <random>

//! a rows x columns complex matrix of random entries
inline Eigen::MatrixXcd randomComplex(Eigen::Index rows, Eigen::Index columns, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  Eigen::MatrixXcd matrix(rows, columns);
  for (Eigen::Index j = 0; j < columns; ++j)
    for (Eigen::Index i = 0; i < rows; ++i) matrix(i, j) = std::complex<double>(entry(generator), entry(generator));
  return matrix;
}
