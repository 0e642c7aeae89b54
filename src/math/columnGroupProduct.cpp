/*
 * Adds dense complex products group by group of productColumnGroupWidth result columns, each group
 * one Eigen product on one thread, so the sums do not depend on the thread count. The Hermitian
 * adjoint product computes each group's columns only from the diagonal down and then fills the
 * upper triangle with mirrorLowerTriangle. Products below a million multiply-adds, or with one
 * group, stay on the calling thread.
 */
#include "math/columnGroupProduct.h"

#include <stdexcept>

#include "PAW/ParallelRegionError.h"
#include "math/blockedDenseAlgebra.h"

namespace {

//! below this many complex multiply-adds a product runs on the calling thread: waking the
//! thread team would cost more than it saves. The results do not depend on it.
constexpr double minimumMultiplyAddsForThreads = 1e6;

// Ceiling division: 130 columns give (130 + 63) / 64 = 3 groups, the last 2 wide.
Eigen::Index numberOfGroups(Eigen::Index columns) {
  return (columns + productColumnGroupWidth - 1) / productColumnGroupWidth;
}

}  // namespace

void addProductInColumnGroups(Eigen::Ref<Eigen::MatrixXcd> result, const Eigen::Ref<const Eigen::MatrixXcd>& left,
                              const Eigen::Ref<const Eigen::MatrixXcd>& right) {
  if (left.rows() != result.rows() || right.cols() != result.cols() || left.cols() != right.rows()) {
    throw std::logic_error("a product of the wrong shape was asked for");
  }
  // An empty inner dimension adds nothing, so result is left as it is.
  if (left.cols() == 0) return;
  const Eigen::Index groups = numberOfGroups(result.cols());
  // Counted in double so that large sizes cannot overflow an index product.
  const double multiplyAdds = static_cast<double>(result.rows()) * result.cols() * left.cols();
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1) if (multiplyAdds >= minimumMultiplyAddsForThreads && groups > 1)
  for (Eigen::Index g = 0; g < groups; ++g) {
    error.run([&] {
      const Eigen::Index first = g * productColumnGroupWidth;
      const Eigen::Index width = std::min(productColumnGroupWidth, result.cols() - first);
      result.middleCols(first, width).noalias() += left * right.middleCols(first, width);
    });
  }
  error.rethrow();
}

Eigen::MatrixXcd hermitianAdjointProduct(const Eigen::Ref<const Eigen::MatrixXcd>& left,
                                         const Eigen::Ref<const Eigen::MatrixXcd>& right) {
  if (left.rows() != right.rows() || left.cols() != right.cols()) {
    throw std::logic_error("a Hermitian product of factors of different shapes was asked for");
  }
  const Eigen::Index n = right.cols();
  // Zeroed so that the entries above the computed blocks are defined until the mirror overwrites
  // them.
  Eigen::MatrixXcd product = Eigen::MatrixXcd::Zero(n, n);
  if (n == 0) return product;
  const Eigen::Index groups = numberOfGroups(n);
  // Half of n n inner, since only the lower triangle is computed.
  const double multiplyAdds = 0.5 * static_cast<double>(n) * n * left.rows();
  ParallelRegionError error;
  // The groups on the left hold the longest columns of the triangle: they are taken first.
#pragma omp parallel for schedule(dynamic, 1) if (multiplyAdds >= minimumMultiplyAddsForThreads && groups > 1)
  for (Eigen::Index g = 0; g < groups; ++g) {
    error.run([&] {
      const Eigen::Index first = g * productColumnGroupWidth;
      const Eigen::Index width = std::min(productColumnGroupWidth, n - first);
      // Rows first to n of these columns: the whole diagonal block and everything below it; the
      // diagonal block's upper part is replaced by the mirror.
      product.block(first, first, n - first, width).noalias() =
          left.middleCols(first, n - first).adjoint() * right.middleCols(first, width);
    });
  }
  error.rethrow();
  mirrorLowerTriangle(product);
  return product;
}
