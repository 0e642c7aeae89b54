// The blocked dense algebra of a k-point: products equal the plain ones, Hermitian
// products are exactly Hermitian, square roots of Hermitian matrices square to them
// and match closed forms (real matrices, decomposed in real arithmetic, too), and every result is the same to the last bit at any number
// of threads, inside a parallel region or outside. The products cut into groups of
// columns likewise: the whole product up to rounding, the same bits on any number of
// threads, and a Hermitian product that is Hermitian.

#include "math/blockedDenseAlgebra.h"
#include "support/randomMatrices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const double pi = std::acos(-1.0);

//! U diag(values) U^H with U the unitary discrete Fourier matrix, U(j, m) = exp(2 pi i j m / n) / sqrt(n):
//! the circulant matrix whose eigenvalues are values, written out element by element
Eigen::MatrixXcd circulant(const Eigen::VectorXcd& values) {
  const Eigen::Index n = values.size();
  Eigen::MatrixXcd matrix = Eigen::MatrixXcd::Zero(n, n);
  for (Eigen::Index j = 0; j < n; ++j)
    for (Eigen::Index k = 0; k < n; ++k)
      for (Eigen::Index m = 0; m < n; ++m)
        matrix(j, k) += values(m) * std::polar(1.0, 2.0 * pi * static_cast<double>((j - k) * m) / static_cast<double>(n)) /
                        static_cast<double>(n);
  return matrix;
}

//! a random Hermitian matrix with the given eigenvalues: Q diag(values) Q^H, Q unitary
Eigen::MatrixXcd hermitianWithEigenvalues(const Eigen::VectorXd& values, unsigned seed) {
  const Eigen::Index n = values.size();
  const Eigen::HouseholderQR<Eigen::MatrixXcd> qr(randomComplex(n, n, seed));
  const Eigen::MatrixXcd q = qr.householderQ() * Eigen::MatrixXcd::Identity(n, n);
  return q * values.asDiagonal() * q.adjoint();
}

//! eigenvalues spread geometrically from smallest to 1
Eigen::VectorXd geometricSpectrum(Eigen::Index n, double smallest) {
  Eigen::VectorXd values(n);
  for (Eigen::Index i = 0; i < n; ++i)
    values(i) = n == 1 ? 1.0 : std::pow(smallest, static_cast<double>(i) / static_cast<double>(n - 1));
  return values;
}

double largestModulus(const Eigen::MatrixXcd& matrix) { return matrix.size() == 0 ? 0.0 : matrix.cwiseAbs().maxCoeff(); }

//! results of `compute` at 1, 3 and 8 threads, and at 8 threads from inside an active parallel region
std::vector<Eigen::MatrixXcd> atThreadCounts(const std::function<Eigen::MatrixXcd()>& compute) {
  const int threads = omp_get_max_threads();
  std::vector<Eigen::MatrixXcd> results;
  for (int count : {1, 3, 8}) {
    omp_set_num_threads(count);
    results.push_back(compute());
  }
  omp_set_num_threads(threads);
  Eigen::MatrixXcd nested;
#pragma omp parallel num_threads(2)
  {
#pragma omp master
    nested = compute();
  }
  results.push_back(nested);
  return results;
}

struct ProductShape {
  const char* name;
  Eigen::Index rows;
  Eigen::Index inner;
  Eigen::Index columns;
};

class ColumnGroupProduct : public ::testing::TestWithParam<ProductShape> {};

TEST_P(ColumnGroupProduct, AddsTheWholeProductWithTheSameBitsOnOneThreeAndEightThreads) {
  const ProductShape& shape = GetParam();
  Eigen::setNbThreads(1);
  std::srand(7);
  const Eigen::MatrixXcd left = Eigen::MatrixXcd::Random(shape.rows, shape.inner);
  const Eigen::MatrixXcd right = Eigen::MatrixXcd::Random(shape.inner, shape.columns);
  const Eigen::MatrixXcd start = Eigen::MatrixXcd::Random(shape.rows, shape.columns);
  const Eigen::MatrixXcd expected = start + left * right;
  const int threads = omp_get_max_threads();
  std::vector<Eigen::MatrixXcd> results;
  for (const int count : {1, 3, 8}) {
    omp_set_num_threads(count);
    results.push_back(start);
    addProductInColumnGroups(results.back(), left, right);
  }
  omp_set_num_threads(threads);
  EXPECT_LT((results[0] - expected).cwiseAbs().maxCoeff(), 1e-12 * static_cast<double>(shape.inner + 1));
  EXPECT_TRUE(results[1] == results[0]);
  EXPECT_TRUE(results[2] == results[0]);
}

// C^H Q C with Q symmetric is Hermitian: the triangle computed and the one mirrored give
// the whole product, with the same bits on any number of threads.
TEST_P(ColumnGroupProduct, GivesTheHermitianAdjointProductWithTheSameBitsOnOneThreeAndEightThreads) {
  const ProductShape& shape = GetParam();
  Eigen::setNbThreads(1);
  std::srand(11);
  const Eigen::MatrixXcd characters = Eigen::MatrixXcd::Random(shape.inner, shape.columns);
  const Eigen::MatrixXd random = Eigen::MatrixXd::Random(shape.inner, shape.inner);
  const Eigen::MatrixXd symmetric = random + random.transpose();
  const Eigen::MatrixXcd weighted = symmetric.cast<std::complex<double>>() * characters;
  const Eigen::MatrixXcd expected = characters.adjoint() * weighted;
  const int threads = omp_get_max_threads();
  std::vector<Eigen::MatrixXcd> results;
  for (const int count : {1, 3, 8}) {
    omp_set_num_threads(count);
    results.push_back(hermitianAdjointProduct(characters, weighted));
  }
  omp_set_num_threads(threads);
  ASSERT_EQ(results[0].rows(), shape.columns);
  EXPECT_LT((results[0] - expected).cwiseAbs().maxCoeff(), 1e-12 * static_cast<double>(shape.inner + 1));
  EXPECT_TRUE(results[0] == Eigen::MatrixXcd(results[0].adjoint()));
  EXPECT_TRUE(results[1] == results[0]);
  EXPECT_TRUE(results[2] == results[0]);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ColumnGroupProduct,
                         ::testing::Values(ProductShape{"FewerColumnsThanAGroup", 7, 5, 9},
                                           ProductShape{"SeveralGroupsAndAPartOne", 130, 150,
                                                        3 * productColumnGroupWidth + 17},
                                           ProductShape{"NoInnerDimension", 6, 0, 70}),
                         [](const ::testing::TestParamInfo<ProductShape>& info) { return std::string(info.param.name); });

}  // namespace

TEST(BlockedDenseAlgebra, ProductsEqualThePlainProductsForEveryShape) {
  struct Shape {
    std::string name;
    Eigen::Index rows, inner, columns;
  };
  const std::vector<Shape> shapes = {{"square, many columns per block", 100, 100, 100},
                                     {"fewer columns than blocks", 30, 40, 7},
                                     {"one column", 9, 5, 1},
                                     {"tall bands", 64, 48, 53},
                                     {"no columns", 5, 4, 0},
                                     {"no inner dimension", 6, 0, 30}};
  for (const Shape& shape : shapes) {
    const Eigen::MatrixXcd left = randomComplex(shape.rows, shape.inner, 1);
    const Eigen::MatrixXcd right = randomComplex(shape.inner, shape.columns, 2);
    const Eigen::MatrixXcd leftAdjoint = randomComplex(shape.inner, shape.rows, 3);
    const double tolerance = 1e-14 * static_cast<double>(shape.inner + 1);
    const Eigen::MatrixXcd expected = left * right;
    const Eigen::MatrixXcd product = blockedProduct(left, right);
    ASSERT_EQ(product.rows(), shape.rows) << shape.name;
    ASSERT_EQ(product.cols(), shape.columns) << shape.name;
    EXPECT_LE(largestModulus(product - expected), tolerance) << shape.name;
    const Eigen::MatrixXcd adjointExpected = leftAdjoint.adjoint() * right;
    EXPECT_LE(largestModulus(blockedAdjointProduct(leftAdjoint, right) - adjointExpected), tolerance) << shape.name;
  }
  EXPECT_THROW(blockedProduct(Eigen::MatrixXcd(3, 4), Eigen::MatrixXcd(5, 2)), std::logic_error);
  EXPECT_THROW(blockedAdjointProduct(Eigen::MatrixXcd(3, 4), Eigen::MatrixXcd(5, 2)), std::logic_error);
}

// A sparse matrix (the projectors' Q, which joins only the projectors of one atom) times
// the characters, in blocks: each column exactly the column of the one product.
TEST(BlockedDenseAlgebra, SparseProductIsTheOneProductColumnForColumn) {
  for (const Eigen::Index columns : {Eigen::Index(1), Eigen::Index(30), Eigen::Index(77)}) {
    const Eigen::Index n = 64;
    Eigen::SparseMatrix<std::complex<double>> q(n, n);
    std::vector<Eigen::Triplet<std::complex<double>>> entries;
    for (Eigen::Index atom = 0; atom < n; atom += 8)
      for (Eigen::Index i = atom; i < atom + 8; ++i)
        for (Eigen::Index j = atom; j < atom + 8; ++j)
          entries.emplace_back(i, j, std::complex<double>(1.0 / static_cast<double>(1 + i + j), 0.0));
    q.setFromTriplets(entries.begin(), entries.end());
    const Eigen::MatrixXcd right = randomComplex(n, columns, 41);
    const Eigen::MatrixXcd one = q * right;
    EXPECT_EQ(blockedSparseProduct(q, right), one) << columns;
    EXPECT_LE(largestModulus(blockedSparseProduct(q, right) - Eigen::MatrixXcd(q) * right), 1e-14) << columns;
  }
  EXPECT_THROW(blockedSparseProduct(Eigen::SparseMatrix<std::complex<double>>(3, 4), Eigen::MatrixXcd(3, 2)),
               std::logic_error);
}

TEST(BlockedDenseAlgebra, HermitianProductsAreExactlyHermitianAndEqualThePlainProducts) {
  for (const Eigen::Index n : {1, 5, 23, 24, 25, 90}) {
    const Eigen::Index k = n + 7;
    const Eigen::MatrixXcd x = randomComplex(n, k, 4);
    const Eigen::VectorXd weights = Eigen::VectorXd::LinSpaced(k, -2.0, 3.0);
    const Eigen::MatrixXcd product = blockedHermitianProduct(x, weights);
    EXPECT_EQ(product, product.adjoint().eval()) << n;
    EXPECT_TRUE((product.diagonal().imag().array() == 0.0).all()) << n;
    const Eigen::MatrixXcd expected = x * weights.asDiagonal() * x.adjoint();
    EXPECT_LE(largestModulus(product - expected), 1e-13 * static_cast<double>(k)) << n;

    // x^H S x with S Hermitian
    const Eigen::MatrixXcd a = randomComplex(k, k, 5);
    const Eigen::MatrixXcd s = a * a.adjoint();
    const Eigen::MatrixXcd bands = randomComplex(k, n, 6);
    const Eigen::MatrixXcd overlaps = blockedHermitianAdjointProduct(bands, s * bands);
    EXPECT_EQ(overlaps, overlaps.adjoint().eval()) << n;
    const Eigen::MatrixXcd overlapsExpected = bands.adjoint() * s * bands;
    EXPECT_LE(largestModulus(overlaps - overlapsExpected), 1e-12 * largestModulus(overlapsExpected)) << n;
  }
  EXPECT_EQ(blockedHermitianProduct(Eigen::MatrixXcd(0, 3), Eigen::VectorXd::Ones(3)).size(), 0);
  EXPECT_THROW(blockedHermitianProduct(Eigen::MatrixXcd(3, 4), Eigen::VectorXd(3)), std::logic_error);
  EXPECT_THROW(blockedHermitianAdjointProduct(Eigen::MatrixXcd(3, 4), Eigen::MatrixXcd(3, 5)), std::logic_error);
}

TEST(BlockedDenseAlgebra, SolveGivesTheColumnsThatTheMatrixMapsOntoTheRightHandSide) {
  const Eigen::Index n = 70;
  const Eigen::MatrixXcd a = randomComplex(n, n, 7) + 10.0 * Eigen::MatrixXcd::Identity(n, n);
  const Eigen::MatrixXcd right = randomComplex(n, 45, 8);
  const Eigen::PartialPivLU<Eigen::MatrixXcd> decomposition(a);
  const Eigen::MatrixXcd solution = blockedSolve(decomposition, right);
  EXPECT_LE(largestModulus(a * solution - right), 1e-12);
  EXPECT_THROW(blockedSolve(decomposition, Eigen::MatrixXcd(n + 1, 2)), std::logic_error);
}

// S^-1 B by Cholesky factors: against the closed-form inverse of the second-difference
// matrix tridiag(-1, 2, -1), (S^-1)(i, j) = min(i, j) (n + 1 - max(i, j)) / (n + 1) counted
// from 1, which is real and so factorised in real arithmetic with a complex right-hand side;
// a complex Hermitian positive definite matrix, conditioned 1e6; and an indefinite one,
// which no Cholesky factors exist for, solved all the same.
TEST(PositiveDefiniteSolver, SolvesRealComplexAndIndefiniteOverlapMatrices) {
  const Eigen::Index n = 120;
  Eigen::MatrixXd second = 2.0 * Eigen::MatrixXd::Identity(n, n);
  for (Eigen::Index i = 0; i + 1 < n; ++i) second(i, i + 1) = second(i + 1, i) = -1.0;
  Eigen::MatrixXd inverse(n, n);
  for (Eigen::Index i = 1; i <= n; ++i)
    for (Eigen::Index j = 1; j <= n; ++j)
      inverse(i - 1, j - 1) = static_cast<double>(std::min(i, j) * (n + 1 - std::max(i, j))) / static_cast<double>(n + 1);
  const Eigen::MatrixXcd right = randomComplex(n, 50, 31);
  const Eigen::MatrixXcd closed = inverse.cast<std::complex<double>>() * right;
  const Eigen::MatrixXcd solved = PositiveDefiniteSolver(second.cast<std::complex<double>>()).solve(right);
  EXPECT_LE(largestModulus(solved - closed), 1e-10 * largestModulus(closed));

  struct Case {
    std::string name;
    Eigen::VectorXd eigenvalues;
  };
  const std::vector<Case> cases = {
      {"complex, condition 1e6", geometricSpectrum(n, 1e-6)},
      {"complex, indefinite", Eigen::VectorXd::LinSpaced(n, -1.0, 2.0)},
      {"one by one", Eigen::VectorXd::Constant(1, 0.5)},
  };
  for (const Case& c : cases) {
    const Eigen::MatrixXcd s = hermitianWithEigenvalues(c.eigenvalues, 32);
    const Eigen::MatrixXcd b = randomComplex(s.rows(), 40, 33);
    const Eigen::MatrixXcd x = PositiveDefiniteSolver(s).solve(b);
    const double conditioning = c.eigenvalues.cwiseAbs().maxCoeff() / c.eigenvalues.cwiseAbs().minCoeff();
    EXPECT_LE(largestModulus(s * x - b), 1e-14 * conditioning * largestModulus(b) * static_cast<double>(s.rows()))
        << c.name;
  }
  EXPECT_EQ(PositiveDefiniteSolver(Eigen::MatrixXcd(0, 0)).solve(Eigen::MatrixXcd(0, 3)).cols(), 3);
  EXPECT_THROW(PositiveDefiniteSolver(second.cast<std::complex<double>>()).solve(Eigen::MatrixXcd(n + 1, 2)),
               std::logic_error);
  EXPECT_THROW(PositiveDefiniteSolver(Eigen::MatrixXcd(2, 3)), std::logic_error);
}

TEST(HermitianSquareRoot, SquaresToTheMatrixIsHermitianAndInvertsTheInverseRoot) {
  struct Case {
    std::string name;
    Eigen::VectorXd eigenvalues;
    double tolerance;  // of X X - S, relative to the largest eigenvalue
  };
  const std::vector<Case> cases = {
      {"one by one", Eigen::VectorXd::Constant(1, 2.25), 1e-15},
      {"well conditioned", Eigen::VectorXd::LinSpaced(40, 0.5, 2.0), 1e-13},
      {"more columns than blocks", Eigen::VectorXd::LinSpaced(130, 0.2, 3.0), 1e-13},
      {"condition 1e8", geometricSpectrum(50, 1e-8), 1e-13},
      {"nearly singular, condition 1e14", geometricSpectrum(30, 1e-14), 1e-13},
      {"degenerate", Eigen::VectorXd::Ones(25), 1e-14},
      // orders whose eigenvectors are formed in column blocks
      {"order 200, condition 1e8", geometricSpectrum(200, 1e-8), 1e-13},
      {"order 120, degenerate", Eigen::VectorXd::Ones(120), 1e-14},
  };
  for (const Case& c : cases) {
    const Eigen::MatrixXcd s = hermitianWithEigenvalues(c.eigenvalues, 11);
    const Eigen::Index n = s.rows();
    const HermitianEigenDecomposition decomposition = hermitianEigenDecomposition(s);
    ASSERT_TRUE(decomposition.converged) << c.name;
    const Eigen::MatrixXcd root = hermitianSquareRoot(decomposition);
    EXPECT_LE(largestModulus(root * root - s), c.tolerance * c.eigenvalues.maxCoeff()) << c.name;
    EXPECT_EQ(root, root.adjoint().eval()) << c.name;
    // positive definite: every eigenvalue of the root is the positive root
    const Eigen::VectorXd rootValues = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(root).eigenvalues();
    EXPECT_GT(rootValues.minCoeff(), 0.0) << c.name;

    const double smallest = c.eigenvalues.minCoeff();
    if (smallest < 1e-10) continue;  // the inverse root of a nearly singular matrix is not accurate
    const Eigen::MatrixXcd inverseRoot = hermitianInverseSquareRoot(decomposition);
    EXPECT_EQ(inverseRoot, inverseRoot.adjoint().eval()) << c.name;
    const double conditioning = c.eigenvalues.maxCoeff() / smallest;
    const Eigen::MatrixXcd identity = Eigen::MatrixXcd::Identity(n, n);
    EXPECT_LE(largestModulus(inverseRoot * s * inverseRoot - identity), 1e-13 * conditioning) << c.name;
    EXPECT_LE(largestModulus(inverseRoot * root - identity), 1e-13 * std::sqrt(conditioning)) << c.name;
  }
}

// The decomposition against the spectrum the matrix was made with, on the orders taken
// whole and those whose eigenvectors are formed in column blocks: ascending eigenvalues,
// orthonormal eigenvectors, V diag(lambda) V^H the matrix, degenerate clusters included.
TEST(HermitianEigenDecomposition, GivesTheSpectrumAndOrthonormalVectorsOfTheMatrix) {
  for (const Eigen::Index n : {Eigen::Index(7), Eigen::Index(95), Eigen::Index(96), Eigen::Index(257)}) {
    Eigen::VectorXd spectrum = Eigen::VectorXd::LinSpaced(n, -3.0, 5.0);
    spectrum.segment(n / 3, 4).setConstant(0.5);  // a fourfold eigenvalue
    const Eigen::MatrixXcd s = hermitianWithEigenvalues(spectrum, 17);
    const HermitianEigenDecomposition decomposition = hermitianEigenDecomposition(s);
    ASSERT_TRUE(decomposition.converged) << n;
    Eigen::VectorXd sorted = spectrum;
    std::sort(sorted.data(), sorted.data() + n);
    EXPECT_LE((decomposition.values - sorted).cwiseAbs().maxCoeff(), 1e-13) << n;
    const Eigen::MatrixXcd& v = decomposition.vectors;
    EXPECT_LE(largestModulus(v.adjoint() * v - Eigen::MatrixXcd::Identity(n, n)), 1e-13) << n;
    EXPECT_LE(largestModulus(v * decomposition.values.asDiagonal() * v.adjoint() - s), 1e-13) << n;
  }
  // a large matrix with a not-a-number entry fails as a small one does
  Eigen::MatrixXcd broken = hermitianWithEigenvalues(Eigen::VectorXd::LinSpaced(120, 1.0, 2.0), 18);
  broken(3, 70) = std::complex<double>(std::nan(""), 0.0);
  EXPECT_FALSE(hermitianEigenDecomposition(broken).converged);
}

// A real symmetric matrix (an overlap matrix at Gamma) is decomposed in real arithmetic:
// the second-difference matrix tridiag(-1, 2, -1) of order n has the eigenvalues
// 2 - 2 cos(k pi / (n + 1)) and the eigenvectors sin(j k pi / (n + 1)), here turned by a
// random orthogonal matrix so that nothing of it is tridiagonal. The vectors come out real.
TEST(HermitianEigenDecomposition, DecomposesARealMatrixToItsClosedFormSpectrumWithRealVectors) {
  for (const Eigen::Index n : {Eigen::Index(7), Eigen::Index(150)}) {
    Eigen::MatrixXd second = 2.0 * Eigen::MatrixXd::Identity(n, n);
    for (Eigen::Index i = 0; i + 1 < n; ++i) second(i, i + 1) = second(i + 1, i) = -1.0;
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(randomComplex(n, n, 21).real());
    const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(n, n);
    const Eigen::MatrixXd turned = q * second * q.transpose();
    const Eigen::MatrixXd symmetric = 0.5 * (turned + turned.transpose());
    const Eigen::MatrixXcd s = symmetric.cast<std::complex<double>>();
    Eigen::VectorXd expected(n);
    for (Eigen::Index k = 1; k <= n; ++k)
      expected(k - 1) = 2.0 - 2.0 * std::cos(static_cast<double>(k) * pi / static_cast<double>(n + 1));
    const HermitianEigenDecomposition decomposition = hermitianEigenDecomposition(s);
    ASSERT_TRUE(decomposition.converged) << n;
    EXPECT_LE((decomposition.values - expected).cwiseAbs().maxCoeff(), 1e-13) << n;
    const Eigen::MatrixXcd& v = decomposition.vectors;
    EXPECT_TRUE((v.imag().array() == 0.0).all()) << n;
    EXPECT_LE(largestModulus(v.adjoint() * v - Eigen::MatrixXcd::Identity(n, n)), 1e-13) << n;
    EXPECT_LE(largestModulus(v * decomposition.values.asDiagonal() * v.adjoint() - s), 1e-13) << n;
    // the square root is real too, and squares to the matrix
    const Eigen::MatrixXcd root = hermitianSquareRoot(decomposition);
    EXPECT_TRUE((root.imag().array() == 0.0).all()) << n;
    EXPECT_LE(largestModulus(root * root - s), 1e-13) << n;
  }
}

// The eigenvalues alone, and the vectors added afterwards, are the whole decomposition to
// the last bit, for complex and real matrices, on the orders taken whole and those reduced
// to tridiagonal form; a function of the matrix is refused until the vectors are there.
TEST(HermitianEigenDecomposition, ValuesFirstAndVectorsAfterwardsAreTheWholeDecompositionBitForBit) {
  for (const bool real : {false, true}) {
    for (const Eigen::Index n : {Eigen::Index(7), Eigen::Index(95), Eigen::Index(96), Eigen::Index(200)}) {
      const std::string name = (real ? "real, order " : "complex, order ") + std::to_string(n);
      Eigen::VectorXd spectrum = Eigen::VectorXd::LinSpaced(n, 0.2, 3.0);
      spectrum.segment(n / 2, 3).setConstant(1.0);
      Eigen::MatrixXcd s = hermitianWithEigenvalues(spectrum, 23);
      if (real) s = (0.5 * (s.real() + s.real().transpose())).cast<std::complex<double>>();
      const HermitianEigenDecomposition whole = hermitianEigenDecomposition(s);
      HermitianEigenDecomposition values = hermitianEigenvalues(s);
      ASSERT_TRUE(values.converged) << name;
      EXPECT_EQ(values.values, whole.values) << name;
      if (n >= 96) {
        EXPECT_EQ(values.vectors.size(), 0) << name;
        EXPECT_THROW(hermitianSquareRoot(values), std::logic_error) << name;
        EXPECT_THROW(hermitianInverseSquareRoot(values), std::logic_error) << name;
      }
      addEigenvectors(values);
      EXPECT_FALSE(values.pending) << name;
      EXPECT_EQ(values.values, whole.values) << name;
      EXPECT_EQ(values.vectors, whole.vectors) << name;
      addEigenvectors(values);  // nothing left to add
      EXPECT_EQ(values.vectors, whole.vectors) << name;
    }
  }
  // values of a matrix with a not-a-number entry are not converged, and stay so
  Eigen::MatrixXcd broken = hermitianWithEigenvalues(Eigen::VectorXd::LinSpaced(120, 1.0, 2.0), 24);
  broken(5, 60) = std::complex<double>(std::nan(""), 0.0);
  HermitianEigenDecomposition failed = hermitianEigenvalues(broken);
  EXPECT_FALSE(failed.converged);
  addEigenvectors(failed);
  EXPECT_FALSE(failed.converged);
  EXPECT_TRUE(hermitianInverseSquareRoot(failed).array().isNaN().all());
}

TEST(HermitianSquareRoot, MatchesTheClosedFormsOfCirculantAndTwoByTwoMatrices) {
  // circulant: the root is the circulant of the roots of the eigenvalues
  const Eigen::VectorXd values = (Eigen::VectorXd(6) << 4.0, 1.0, 0.25, 9.0, 1e-6, 2.0).finished();
  const Eigen::MatrixXcd s = circulant(values.cast<std::complex<double>>());
  const Eigen::MatrixXcd expected = circulant(values.cwiseSqrt().cast<std::complex<double>>());
  // the root of the eigenvalue 1e-6 carries the rounding of S, 1e-15, divided by 2 sqrt(1e-6)
  EXPECT_LE(largestModulus(hermitianSquareRoot(hermitianEigenDecomposition(s)) - expected), 1e-12);

  // [[a, b], [conj(b), a]] with a > |b|: roots r± = sqrt(a ± |b|),
  // sqrt = [[(r+ + r-)/2, b/|b| (r+ - r-)/2], [conj(...), (r+ + r-)/2]]
  const double a = 1.3;
  const std::complex<double> b(0.3, -0.4);
  Eigen::Matrix2cd two;
  two << a, b, std::conj(b), a;
  const double plus = std::sqrt(a + std::abs(b)), minus = std::sqrt(a - std::abs(b));
  Eigen::Matrix2cd twoRoot;
  twoRoot << (plus + minus) / 2, b / std::abs(b) * (plus - minus) / 2.0, std::conj(b) / std::abs(b) * (plus - minus) / 2.0,
      (plus + minus) / 2;
  const HermitianEigenDecomposition decomposition = hermitianEigenDecomposition(two);
  EXPECT_LE(largestModulus(hermitianSquareRoot(decomposition) - twoRoot), 1e-15);
  EXPECT_LE(largestModulus(hermitianInverseSquareRoot(decomposition) - twoRoot.inverse()), 1e-15);
}

TEST(HermitianSquareRoot, ReadsOnlyTheHermitianPartAndKeepsTheEdgeCasesDefined) {
  // an anti-Hermitian disturbance is not part of the matrix the root is taken of
  const Eigen::MatrixXcd s = hermitianWithEigenvalues(Eigen::VectorXd::LinSpaced(12, 1.0, 2.0), 12);
  const Eigen::MatrixXcd noise = randomComplex(12, 12, 13);
  const Eigen::MatrixXcd disturbed = s + 1e-3 * (noise - noise.adjoint());
  EXPECT_LE(largestModulus(hermitianSquareRoot(hermitianEigenDecomposition(disturbed)) -
                           hermitianSquareRoot(hermitianEigenDecomposition(s))),
            1e-14);

  // a negative eigenvalue (an overlap matrix spoilt by rounding): the root still squares to the matrix
  const Eigen::MatrixXcd indefinite =
      hermitianWithEigenvalues((Eigen::VectorXd(4) << -1e-9, 0.5, 1.0, 2.0).finished(), 14);
  const Eigen::MatrixXcd root = hermitianSquareRoot(hermitianEigenDecomposition(indefinite));
  EXPECT_LE(largestModulus(root * root - indefinite), 1e-14);

  // the empty matrix has the empty root; a matrix of not-a-number entries gives one
  EXPECT_EQ(hermitianSquareRoot(hermitianEigenDecomposition(Eigen::MatrixXcd(0, 0))).size(), 0);
  const double nan = std::nan("");
  const Eigen::MatrixXcd broken = Eigen::MatrixXcd::Constant(5, 5, std::complex<double>(nan, 0.0));
  const HermitianEigenDecomposition failed = hermitianEigenDecomposition(broken);
  EXPECT_FALSE(failed.converged);
  const Eigen::MatrixXcd brokenRoot = hermitianSquareRoot(failed);
  ASSERT_EQ(brokenRoot.rows(), 5);
  EXPECT_TRUE(brokenRoot.array().isNaN().all());
  EXPECT_TRUE(hermitianInverseSquareRoot(failed).array().isNaN().all());
  EXPECT_THROW(hermitianEigenDecomposition(Eigen::MatrixXcd(2, 3)), std::logic_error);
}

TEST(BlockedDenseAlgebra, ResultsAreIdenticalAtOneThreeAndEightThreadsAndInsideAParallelRegion) {
  const Eigen::Index n = 150, m = 130;
  const Eigen::MatrixXcd s = hermitianWithEigenvalues(Eigen::VectorXd::LinSpaced(n, 0.3, 2.5), 15);
  const Eigen::MatrixXcd c = randomComplex(n, m, 16);
  const Eigen::VectorXd weights = Eigen::VectorXd::LinSpaced(m, 0.0, 2.0);
  const Eigen::PartialPivLU<Eigen::MatrixXcd> lu(s);
  const Eigen::MatrixXcd realS = (0.5 * (s.real() + s.real().transpose())).cast<std::complex<double>>();
  const std::vector<std::pair<std::string, std::function<Eigen::MatrixXcd()>>> steps = {
      {"product", [&] { return blockedProduct(s, c); }},
      {"adjoint product", [&] { return blockedAdjointProduct(c, s); }},
      {"Hermitian product", [&] { return blockedHermitianProduct(c, weights); }},
      {"band overlaps", [&] { return blockedHermitianAdjointProduct(c, blockedProduct(s, c)); }},
      {"solve", [&] { return blockedSolve(lu, c); }},
      {"positive definite solve", [&] { return PositiveDefiniteSolver(s).solve(c); }},
      {"real positive definite solve", [&] { return PositiveDefiniteSolver(realS).solve(c); }},
      {"square root", [&] { return hermitianSquareRoot(hermitianEigenDecomposition(s)); }},
      {"inverse square root", [&] { return hermitianInverseSquareRoot(hermitianEigenDecomposition(s)); }},
      {"square root of a real matrix", [&] { return hermitianSquareRoot(hermitianEigenDecomposition(realS)); }},
      {"vectors after the values",
       [&] {
         HermitianEigenDecomposition decomposition = hermitianEigenvalues(s);
         addEigenvectors(decomposition);
         return decomposition.vectors;
       }},
  };
  for (const auto& step : steps) {
    const std::vector<Eigen::MatrixXcd> results = atThreadCounts(step.second);
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[0], results[i]) << step.first << ", run " << i;
  }
}
