#include "math/blockedDenseAlgebra.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <algorithm>
#include <complex>
#include <limits>
#include <stdexcept>

#include "PAW/ParallelRegionError.h"

namespace {

//! how the columns of a product are cut into blocks, and when the blocks are worth the
//! thread team
struct BlockPartition {
  //! the width of every block but the last, which may be narrower; 0 for
  //! denseAlgebraBlocks blocks of (nearly) equal width
  Eigen::Index width;
  //! below this many complex multiply-adds the blocks run on the calling thread
  double minimumMultiplyAddsForThreads;

  //! the number of blocks of extent indices, empty ones included
  Eigen::Index count(Eigen::Index extent) const {
    return width == 0 ? denseAlgebraBlocks : (extent + width - 1) / width;
  }
  //! the first index of block b of extent indices (extent for b = count)
  Eigen::Index start(Eigen::Index extent, Eigen::Index block) const {
    return width == 0 ? block * extent / denseAlgebraBlocks : std::min(block * width, extent);
  }
};

//! the blocked products: denseAlgebraBlocks blocks, always on the thread team
constexpr BlockPartition equalBlocks{0, 0.0};
//! the column-group products: groups of productColumnGroupWidth columns; below a million
//! multiply-adds waking the thread team would cost more than it saves (the results do not
//! depend on it)
constexpr BlockPartition columnGroups{productColumnGroupWidth, 1e6};

//! calls work(start, width) for every non-empty block of extent indices, the blocks
//! shared out to the threads when the product's multiplyAdds reach the partition's
//! threshold; the blocks are the same at any thread count. A failure (memory running
//! out) must not leave the parallel region: it is raised after it.
template <typename Work>
void forEachBlock(Eigen::Index extent, const BlockPartition& partition, double multiplyAdds, const Work& work) {
  const Eigen::Index blocks = partition.count(extent);
  const bool shared = multiplyAdds >= partition.minimumMultiplyAddsForThreads && blocks > 1;
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (shared)
  for (Eigen::Index block = 0; block < blocks; ++block) {
    const Eigen::Index start = partition.start(extent, block);
    const Eigen::Index width = partition.start(extent, block + 1) - start;
    if (width > 0) error.run([&] { work(start, width); });
  }
  error.rethrow();
}

//! below this order an eigen-decomposition runs whole on the calling thread
constexpr Eigen::Index minimumOrderForBlockedEigenvectors = 96;

//! forEachBlock in the denseAlgebraBlocks blocks of the blocked products
template <typename Work>
void forEachBlock(Eigen::Index extent, const Work& work) {
  forEachBlock(extent, equalBlocks, 0.0, work);
}

//! mirrorLowerTriangle in the blocks of partition, on the thread team as for a product of
//! multiplyAdds
void mirrorLowerTriangle(Eigen::MatrixXcd& matrix, const BlockPartition& partition, double multiplyAdds) {
  forEachBlock(matrix.rows(), partition, multiplyAdds, [&](Eigen::Index start, Eigen::Index width) {
    for (Eigen::Index j = start; j < start + width; ++j) {
      matrix(j, j) = std::complex<double>(matrix(j, j).real(), 0.0);
      for (Eigen::Index i = 0; i < j; ++i) matrix(i, j) = std::conj(matrix(j, i));
    }
  });
}

}  // namespace

void mirrorLowerTriangle(Eigen::MatrixXcd& matrix) { mirrorLowerTriangle(matrix, equalBlocks, 0.0); }

namespace {

void requireEigenvectors(const HermitianEigenDecomposition& decomposition) {
  if (decomposition.pending || decomposition.vectors.cols() != decomposition.dimension)
    throw std::logic_error("a function of a Hermitian matrix was asked for before its eigenvectors were made");
}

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

Eigen::MatrixXcd blockedSparseProduct(const Eigen::SparseMatrix<std::complex<double>>& left,
                                      const Eigen::MatrixXcd& right) {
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

void addProductInColumnGroups(Eigen::Ref<Eigen::MatrixXcd> result, const Eigen::Ref<const Eigen::MatrixXcd>& left,
                              const Eigen::Ref<const Eigen::MatrixXcd>& right) {
  if (left.rows() != result.rows() || right.cols() != result.cols() || left.cols() != right.rows()) {
    throw std::logic_error("a product of the wrong shape was asked for");
  }
  if (left.cols() == 0) return;
  const double multiplyAdds = static_cast<double>(result.rows()) * result.cols() * left.cols();
  forEachBlock(result.cols(), columnGroups, multiplyAdds, [&](Eigen::Index start, Eigen::Index width) {
    result.middleCols(start, width).noalias() += left * right.middleCols(start, width);
  });
}

Eigen::MatrixXcd hermitianAdjointProduct(const Eigen::Ref<const Eigen::MatrixXcd>& left,
                                         const Eigen::Ref<const Eigen::MatrixXcd>& right) {
  if (left.rows() != right.rows() || left.cols() != right.cols()) {
    throw std::logic_error("a Hermitian product of factors of different shapes was asked for");
  }
  const Eigen::Index n = right.cols();
  // Every entry is written: the lower triangle by the groups, the upper one by the mirror.
  Eigen::MatrixXcd product(n, n);
  if (n == 0) return product;
  const double multiplyAdds = 0.5 * static_cast<double>(n) * n * left.rows();
  // The groups on the left hold the longest columns of the triangle: they are taken first.
  forEachBlock(n, columnGroups, multiplyAdds, [&](Eigen::Index start, Eigen::Index width) {
    product.block(start, start, n - start, width).noalias() =
        left.middleCols(start, n - start).adjoint() * right.middleCols(start, width);
  });
  mirrorLowerTriangle(product, columnGroups, multiplyAdds);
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

PositiveDefiniteSolver::PositiveDefiniteSolver(const Eigen::MatrixXcd& s) : _order(s.rows()) {
  if (s.rows() != s.cols()) throw std::logic_error("a positive definite solve with a matrix that is not square");
  if ((s.imag().array() == 0.0).all()) {
    _real.compute(s.real());
    _factors = Factors::real;
    if (_real.info() == Eigen::Success) return;
  } else {
    _complex.compute(s);
    _factors = Factors::complex;
    if (_complex.info() == Eigen::Success) return;
  }
  _lu.compute(s);
  _factors = Factors::lu;
}

Eigen::MatrixXcd PositiveDefiniteSolver::solve(const Eigen::MatrixXcd& right) const {
  if (right.rows() != _order) throw std::logic_error("a positive definite solve of mismatched shapes");
  if (_factors == Factors::lu) return blockedSolve(_lu, right);
  Eigen::MatrixXcd solution(right.rows(), right.cols());
  forEachBlock(right.cols(), [&](Eigen::Index start, Eigen::Index width) {
    if (_factors == Factors::complex) {
      solution.middleCols(start, width) = _complex.solve(right.middleCols(start, width));
      return;
    }
    // real factors: the real and imaginary parts solve apart
    const Eigen::MatrixXd real = _real.solve(right.middleCols(start, width).real());
    const Eigen::MatrixXd imaginary = _real.solve(right.middleCols(start, width).imag());
    solution.middleCols(start, width).real() = real;
    solution.middleCols(start, width).imag() = imaginary;
  });
  return solution;
}

//! A Hermitian matrix reduced to real tridiagonal form, Q^H A Q = T, scaled to entries of
//! at most 1 first as the library's solver does. The library's solver builds the complex Q
//! and then turns each of its columns by every rotation of the tridiagonal QR steps, all
//! on one thread. Here the rotations go into a real matrix Z, half the work, and Q is
//! applied to Z in column blocks on all threads: V = Q Z, the same eigenvectors to
//! round-off, and the same eigenvalues. A real matrix is reduced in real arithmetic.
struct HermitianTridiagonalForm {
  double scale = 1.0;
  std::unique_ptr<Eigen::Tridiagonalization<Eigen::MatrixXcd>> complexForm;
  std::unique_ptr<Eigen::Tridiagonalization<Eigen::MatrixXd>> realForm;
  Eigen::VectorXd diagonal, subDiagonal;
};

HermitianEigenDecomposition hermitianEigenvalues(const Eigen::MatrixXcd& matrix) {
  if (matrix.rows() != matrix.cols()) throw std::logic_error("an eigen-decomposition of a matrix that is not square");
  HermitianEigenDecomposition decomposition;
  decomposition.dimension = matrix.rows();
  if (matrix.size() == 0) {
    decomposition.converged = true;
    return decomposition;
  }
  const Eigen::MatrixXcd hermitian = 0.5 * (matrix + matrix.adjoint());
  const double largest = hermitian.cwiseAbs().maxCoeff();
  const bool real = (hermitian.imag().array() == 0.0).all();
  if (decomposition.dimension >= minimumOrderForBlockedEigenvectors && std::isfinite(largest)) {
    auto form = std::make_shared<HermitianTridiagonalForm>();
    form->scale = largest > 0.0 ? largest : 1.0;
    if (real) {
      form->realForm = std::make_unique<Eigen::Tridiagonalization<Eigen::MatrixXd>>(hermitian.real() / form->scale);
      form->diagonal = form->realForm->diagonal();
      form->subDiagonal = form->realForm->subDiagonal();
    } else {
      form->complexForm = std::make_unique<Eigen::Tridiagonalization<Eigen::MatrixXcd>>(hermitian / form->scale);
      form->diagonal = form->complexForm->diagonal();
      form->subDiagonal = form->complexForm->subDiagonal();
    }
    // The QR steps without rotations: their eigenvalues are those the steps with rotations
    // give, bit for bit, at a small part of the cost.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> values;
    values.computeFromTridiagonal(form->diagonal, form->subDiagonal, Eigen::EigenvaluesOnly);
    decomposition.converged = values.info() == Eigen::Success;
    if (!decomposition.converged) return decomposition;
    decomposition.values = values.eigenvalues() * form->scale;
    decomposition.pending = std::move(form);
    return decomposition;
  }
  if (real) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(hermitian.real());
    decomposition.converged = solver.info() == Eigen::Success;
    if (!decomposition.converged) return decomposition;
    decomposition.values = solver.eigenvalues();
    decomposition.vectors = solver.eigenvectors().cast<std::complex<double>>();
    return decomposition;
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(hermitian);
  decomposition.converged = solver.info() == Eigen::Success;
  if (!decomposition.converged) return decomposition;
  decomposition.values = solver.eigenvalues();
  decomposition.vectors = solver.eigenvectors();
  return decomposition;
}

void addEigenvectors(HermitianEigenDecomposition& decomposition) {
  if (!decomposition.pending) return;
  const std::shared_ptr<const HermitianTridiagonalForm> form = std::move(decomposition.pending);
  decomposition.pending.reset();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> rotations;
  rotations.computeFromTridiagonal(form->diagonal, form->subDiagonal, Eigen::ComputeEigenvectors);
  decomposition.converged = rotations.info() == Eigen::Success;
  if (!decomposition.converged) return;
  decomposition.values = rotations.eigenvalues() * form->scale;
  const Eigen::MatrixXd& z = rotations.eigenvectors();
  Eigen::MatrixXcd& vectors = decomposition.vectors;
  vectors.resize(z.rows(), z.cols());
  if (form->realForm) {
    const auto q = form->realForm->matrixQ();
    forEachBlock(z.cols(), [&](Eigen::Index start, Eigen::Index width) {
      Eigen::MatrixXd block = z.middleCols(start, width);
      q.applyThisOnTheLeft(block);
      vectors.middleCols(start, width) = block.cast<std::complex<double>>();
    });
    return;
  }
  const auto q = form->complexForm->matrixQ();
  forEachBlock(z.cols(), [&](Eigen::Index start, Eigen::Index width) {
    Eigen::MatrixXcd block = z.middleCols(start, width).cast<std::complex<double>>();
    q.applyThisOnTheLeft(block);
    vectors.middleCols(start, width) = block;
  });
}

HermitianEigenDecomposition hermitianEigenDecomposition(const Eigen::MatrixXcd& matrix) {
  HermitianEigenDecomposition decomposition = hermitianEigenvalues(matrix);
  addEigenvectors(decomposition);
  return decomposition;
}

Eigen::MatrixXcd hermitianSquareRoot(const HermitianEigenDecomposition& decomposition) {
  const Eigen::Index n = decomposition.dimension;
  if (!decomposition.converged) return notANumber(n);
  requireEigenvectors(decomposition);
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
  requireEigenvectors(decomposition);
  return blockedHermitianProduct(decomposition.vectors, decomposition.values.cwiseSqrt().cwiseInverse());
}
