#include "math/blockedDenseAlgebra.h"

#include <Eigen/Eigenvalues>
#include <complex>
#include <limits>
#include <stdexcept>

#include "PAW/ParallelRegionError.h"

namespace {

//! the first index of block b when extent indices are cut into denseAlgebraBlocks blocks
Eigen::Index blockStart(Eigen::Index extent, Eigen::Index block) { return block * extent / denseAlgebraBlocks; }

//! calls work(start, width) for every non-empty block of extent indices, the blocks
//! shared out to the threads; the blocks are the same at any thread count. A failure
//! (memory running out) must not leave the parallel region: it is raised after it.
template <typename Work>
void forEachBlock(Eigen::Index extent, const Work& work) {
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (Eigen::Index block = 0; block < denseAlgebraBlocks; ++block) {
    const Eigen::Index start = blockStart(extent, block);
    const Eigen::Index width = blockStart(extent, block + 1) - start;
    if (width > 0) error.run([&] { work(start, width); });
  }
  error.rethrow();
}

}  // namespace

void mirrorLowerTriangle(Eigen::MatrixXcd& matrix) {
  const Eigen::Index n = matrix.rows();
  forEachBlock(n, [&](Eigen::Index start, Eigen::Index width) {
    for (Eigen::Index j = start; j < start + width; ++j) {
      matrix(j, j) = std::complex<double>(matrix(j, j).real(), 0.0);
      for (Eigen::Index i = 0; i < j; ++i) matrix(i, j) = std::conj(matrix(j, i));
    }
  });
}

namespace {

Eigen::MatrixXcd notANumber(Eigen::Index n) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return Eigen::MatrixXcd::Constant(n, n, std::complex<double>(nan, nan));
}

}  // namespace

Eigen::MatrixXcd blockedProduct(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right) {
  if (left.cols() != right.rows()) throw std::logic_error("a blocked product of matrices of mismatched shapes");
  Eigen::MatrixXcd product(left.rows(), right.cols());
  forEachBlock(right.cols(), [&](Eigen::Index start, Eigen::Index width) {
    product.middleCols(start, width).noalias() = left * right.middleCols(start, width);
  });
  return product;
}

Eigen::MatrixXcd blockedAdjointProduct(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right) {
  if (left.rows() != right.rows()) throw std::logic_error("a blocked product of matrices of mismatched shapes");
  Eigen::MatrixXcd product(left.cols(), right.cols());
  forEachBlock(right.cols(), [&](Eigen::Index start, Eigen::Index width) {
    product.middleCols(start, width).noalias() = left.adjoint() * right.middleCols(start, width);
  });
  return product;
}

Eigen::MatrixXcd blockedHermitianProduct(const Eigen::MatrixXcd& x, const Eigen::VectorXd& weights) {
  if (x.cols() != weights.size()) throw std::logic_error("a Hermitian product with the wrong number of weights");
  const Eigen::Index n = x.rows();
  const Eigen::MatrixXcd weighted = x * weights.asDiagonal();
  Eigen::MatrixXcd product(n, n);
  // column block [start, start + width) below the diagonal: rows start..n-1
  forEachBlock(n, [&](Eigen::Index start, Eigen::Index width) {
    product.block(start, start, n - start, width).noalias() =
        weighted.middleRows(start, n - start) * x.middleRows(start, width).adjoint();
  });
  mirrorLowerTriangle(product);
  return product;
}

Eigen::MatrixXcd blockedHermitianAdjointProduct(const Eigen::MatrixXcd& x, const Eigen::MatrixXcd& y) {
  if (x.rows() != y.rows() || x.cols() != y.cols())
    throw std::logic_error("a Hermitian product of matrices of mismatched shapes");
  const Eigen::Index m = x.cols();
  Eigen::MatrixXcd product(m, m);
  forEachBlock(m, [&](Eigen::Index start, Eigen::Index width) {
    product.block(start, start, m - start, width).noalias() =
        x.middleCols(start, m - start).adjoint() * y.middleCols(start, width);
  });
  mirrorLowerTriangle(product);
  return product;
}

Eigen::MatrixXcd blockedSolve(const Eigen::PartialPivLU<Eigen::MatrixXcd>& decomposition,
                              const Eigen::MatrixXcd& right) {
  if (decomposition.rows() != right.rows()) throw std::logic_error("a blocked solve of mismatched shapes");
  Eigen::MatrixXcd solution(right.rows(), right.cols());
  forEachBlock(right.cols(), [&](Eigen::Index start, Eigen::Index width) {
    solution.middleCols(start, width) = decomposition.solve(right.middleCols(start, width));
  });
  return solution;
}

HermitianEigenDecomposition hermitianEigenDecomposition(const Eigen::MatrixXcd& matrix) {
  if (matrix.rows() != matrix.cols()) throw std::logic_error("an eigen-decomposition of a matrix that is not square");
  HermitianEigenDecomposition decomposition;
  decomposition.dimension = matrix.rows();
  if (matrix.size() == 0) {
    decomposition.converged = true;
    return decomposition;
  }
  const Eigen::MatrixXcd hermitian = 0.5 * (matrix + matrix.adjoint());
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(hermitian);
  decomposition.converged = solver.info() == Eigen::Success;
  if (!decomposition.converged) return decomposition;
  decomposition.values = solver.eigenvalues();
  decomposition.vectors = solver.eigenvectors();
  return decomposition;
}

Eigen::MatrixXcd hermitianSquareRoot(const HermitianEigenDecomposition& decomposition) {
  const Eigen::Index n = decomposition.dimension;
  if (!decomposition.converged) return notANumber(n);
  if (n == 0) return Eigen::MatrixXcd(0, 0);
  const Eigen::VectorXd& values = decomposition.values;
  const Eigen::MatrixXcd& vectors = decomposition.vectors;
  if (values.minCoeff() >= 0.0) return blockedHermitianProduct(vectors, values.cwiseSqrt());
  Eigen::VectorXcd roots(values.size());
  for (Eigen::Index i = 0; i < values.size(); ++i) roots(i) = std::sqrt(std::complex<double>(values(i), 0.0));
  return blockedProduct(vectors * roots.asDiagonal(), vectors.adjoint());
}

Eigen::MatrixXcd hermitianInverseSquareRoot(const HermitianEigenDecomposition& decomposition) {
  if (!decomposition.converged) return notANumber(decomposition.dimension);
  return blockedHermitianProduct(decomposition.vectors, decomposition.values.cwiseSqrt().cwiseInverse());
}
