#pragma once
// The dense algebra of one k-point (products of N x N and N x M complex matrices,
// square roots of Hermitian matrices), cut into column blocks of fixed shape.
// Each block is one single-threaded product of fixed shape, so a block gives the same
// numbers whichever thread computes it and however many there are: threads that have
// no k-point of their own can share a k-point's products without changing a digit.
// The blocks go to the threads of a parallel region opened here; inside a region that
// is already active (one k-point per thread) they run one after another.
//
// The blocked products cut their columns into a fixed number of blocks; the column-group
// products (of the size a large cell's k-point brings, hundreds to thousands of rows and
// columns) into groups of a fixed width, and run small products on the calling thread.
//
// Products that are Hermitian by construction (X D X^H, X^H S X) are computed as
// their lower block triangle and mirrored: half the work, and exactly Hermitian.

#include <Eigen/Core>
#include <Eigen/Cholesky>
#include <Eigen/LU>
#include <Eigen/SparseCore>

#include <complex>
#include <memory>

//! the number of column blocks a product is cut into; fixed, so that the numbers do
//! not depend on the thread count. 24 blocks share out evenly to 1, 2, 3, 4, 6 and 8 threads.
constexpr Eigen::Index denseAlgebraBlocks = 24;

//! left * right (rows x K times K x columns)
Eigen::MatrixXcd blockedProduct(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right);

//! sparse left * right, in the blocks of blockedProduct: every column the same as in one product
Eigen::MatrixXcd blockedSparseProduct(const Eigen::SparseMatrix<std::complex<double>>& left,
                                      const Eigen::MatrixXcd& right);

//! left^H * right (K x rows conjugate-transposed, times K x columns)
Eigen::MatrixXcd blockedAdjointProduct(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right);

//! x diag(weights) x^H, rows x rows, exactly Hermitian with a real diagonal; x is
//! rows x K, weights has K entries
Eigen::MatrixXcd blockedHermitianProduct(const Eigen::MatrixXcd& x, const Eigen::VectorXd& weights);

//! x^H y for x and y whose product is Hermitian (x^H S x with y = S x): the lower block
//! triangle of x^H y mirrored, exactly Hermitian with a real diagonal; both N x M
Eigen::MatrixXcd blockedHermitianAdjointProduct(const Eigen::MatrixXcd& x, const Eigen::MatrixXcd& y);

//! the width of the groups of columns of the column-group products
constexpr Eigen::Index productColumnGroupWidth = 64;

//! result += left * right (rows x inner times inner x columns), in column groups
void addProductInColumnGroups(Eigen::Ref<Eigen::MatrixXcd> result, const Eigen::Ref<const Eigen::MatrixXcd>& left,
                              const Eigen::Ref<const Eigen::MatrixXcd>& right);

//! left^H * right (inner x n both) when it is Hermitian, in column groups: its lower
//! triangle is computed and the upper one mirrored from it, half the work of the full product
Eigen::MatrixXcd hermitianAdjointProduct(const Eigen::Ref<const Eigen::MatrixXcd>& left,
                                         const Eigen::Ref<const Eigen::MatrixXcd>& right);

//! the strict upper triangle from the lower one, and a real diagonal: exactly Hermitian
void mirrorLowerTriangle(Eigen::MatrixXcd& matrix);

//! A^-1 right from the LU decomposition of A, the columns of right solved block by block
Eigen::MatrixXcd blockedSolve(const Eigen::PartialPivLU<Eigen::MatrixXcd>& decomposition,
                              const Eigen::MatrixXcd& right);

//! S^-1 B for a Hermitian positive definite S (an overlap matrix), from the Cholesky
//! factors of S: half the work of an LU decomposition, and a real S (at Gamma) is factorised
//! in real arithmetic. S that round-off leaves not positive definite is solved through its
//! LU decomposition. The columns of B are solved block by block, as blockedSolve does.
class PositiveDefiniteSolver {
 public:
  explicit PositiveDefiniteSolver(const Eigen::MatrixXcd& s);
  Eigen::MatrixXcd solve(const Eigen::MatrixXcd& right) const;

 private:
  Eigen::Index _order;
  Eigen::LLT<Eigen::MatrixXd> _real;
  Eigen::LLT<Eigen::MatrixXcd> _complex;
  Eigen::PartialPivLU<Eigen::MatrixXcd> _lu;
  enum class Factors { real, complex, lu } _factors;
};

//! the tridiagonal form a decomposition keeps while only its eigenvalues are known
struct HermitianTridiagonalForm;

//! the eigen-decomposition of the Hermitian part (A + A^H)/2 of a square matrix A
struct HermitianEigenDecomposition {
  //! the order of the matrix
  Eigen::Index dimension = 0;
  //! eigenvalues, ascending
  Eigen::VectorXd values;
  //! eigenvectors, column i for values(i), orthonormal; empty while pending holds the
  //! work they are made from
  Eigen::MatrixXcd vectors;
  //! false when the decomposition did not converge (a matrix with not-a-number entries)
  bool converged = false;
  //! set by hermitianEigenvalues until addEigenvectors makes the vectors
  std::shared_ptr<const HermitianTridiagonalForm> pending;
};
//! The whole decomposition. A matrix whose entries are all real (S(k) at Gamma) is
//! decomposed in real arithmetic, about a quarter of the work.
HermitianEigenDecomposition hermitianEigenDecomposition(const Eigen::MatrixXcd& matrix);
//! the eigenvalues alone, and what addEigenvectors needs to add the vectors: the vectors
//! of a large matrix cost more than its values, and a caller that learns from the values
//! that it needs no vectors saves them
HermitianEigenDecomposition hermitianEigenvalues(const Eigen::MatrixXcd& matrix);
//! the eigenvectors of a decomposition from hermitianEigenvalues, the values and vectors
//! then bit for bit those of hermitianEigenDecomposition; nothing to do when they are there
void addEigenvectors(HermitianEigenDecomposition& decomposition);

//! the principal square root V diag(sqrt(lambda)) V^H. A negative eigenvalue gets the
//! imaginary root i sqrt(|lambda|): the root is then not Hermitian, but it still squares to
//! the matrix. Not a number everywhere when the decomposition did not converge.
Eigen::MatrixXcd hermitianSquareRoot(const HermitianEigenDecomposition& decomposition);

//! V diag(1/sqrt(lambda)) V^H, for eigenvalues lambda > 0 (others give infinities or not a
//! number); not a number everywhere when the decomposition did not converge
Eigen::MatrixXcd hermitianInverseSquareRoot(const HermitianEigenDecomposition& decomposition);
