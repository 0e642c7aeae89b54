// Products cut into groups of columns on the threads: the same numbers as the whole
// product up to rounding, the same bits on any number of threads, and a Hermitian product
// that is Hermitian.

#include "math/columnGroupProduct.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <omp.h>

#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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
