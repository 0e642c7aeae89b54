#pragma once
// The way back from the k-point matrices of the local basis to real space: the
// weighted Fourier sum X(T) = sum_k w_k exp(+2 pi i k.T) X(k) for a list of
// lattice translations T, made symmetric under time reversal. The basis
// functions are real, so X(-k) = conj(X(k)); a grid that holds only one k of a
// pair k, -k (with the pair's weight) stands for both, and its term becomes
// w_k Re[exp(+2 pi i k.T) X(k)]. Without that, such half-zone grids give
// spurious imaginary parts. A k-point whose partner -k is in the list itself
// (a whole grid, or a time-reversal-invariant point such as Gamma) keeps its
// plain complex term, so that a whole grid gives every X(k) back exactly.
//
// Notation: N basis functions, K k-points with fractional coordinates k and
// normalised weights w_k; T in units of the lattice vectors.

#include <Eigen/Core>

#include <vector>

//! the translations (i, j, k) with each component from -layers to layers, i slowest and
//! k fastest: (2 layers + 1)^3 of them; none when layers < 0
std::vector<Eigen::Vector3d> translationCube(int layers);

//! per k-point: true when -k (modulo reciprocal lattice vectors, within
//! partnerTolerance in fractional coordinates) is in the list, the k-point itself included
std::vector<bool> timeReversalPartnersPresent(const std::vector<Eigen::Vector3d>& kpointsFrac);

//! X(T) (N x N) for every T of translations, in their order: sum_k w_k exp(+2 pi i k.T) X(k)
//! over the k-points whose partner -k is in the list, plus sum_k w_k Re[exp(+2 pi i k.T) X(k)]
//! over the others. matrices holds one N x N matrix per k-point (not owned), kpointsFrac and
//! weights the k-points' fractional coordinates and weights, in the same order. One matrix
//! product (N^2 x 2K) . (2K x 2 translations), done in fixed blocks of basis-function columns
//! in parallel, so the result does not depend on the number of threads.
std::vector<Eigen::MatrixXcd> timeReversalSymmetricFourierSum(const std::vector<const Eigen::MatrixXcd*>& matrices,
                                                             const std::vector<Eigen::Vector3d>& kpointsFrac,
                                                             const std::vector<double>& weights,
                                                             const std::vector<Eigen::Vector3d>& translations);

//! largest difference of fractional coordinates (after removing whole numbers) of k and -k
constexpr double partnerTolerance = 1e-6;
//! the columns of the matrices are split into at least this many blocks (when there are as
//! many columns), so that the threads share the work
constexpr long fourierSumBlocks = 16;
//! the largest number of doubles the k-point matrices are staged in at a time (per block of columns)
constexpr long fourierSumStagingEntries = 1L << 20;
