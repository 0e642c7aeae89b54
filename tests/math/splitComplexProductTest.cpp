// Sums of complex products computed through their real forms equal the complex
// products themselves, for the shapes the k-point loop uses and the edge cases.

#include "math/splitComplexProduct.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Shape {
  std::string name;
  Eigen::Index rows;
  Eigen::Index columns;
  std::vector<Eigen::Index> blocks;  // inner size of each added product
};

}  // namespace

TEST(SplitComplexProductSum, EqualsTheSumOfTheComplexProducts) {
  const std::vector<Shape> shapes = {
      {"projectors by bands over three blocks", 13, 7, {512, 512, 97}},
      {"one row", 1, 5, {3, 4}},
      {"one column", 6, 1, {8}},
      {"an empty block between two", 4, 3, {5, 0, 6}},
      {"no block", 3, 2, {}},
  };
  for (const Shape& shape : shapes) {
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Zero(shape.rows, shape.columns);
    SplitComplexProductSum sum(shape.rows, shape.columns);
    SplitComplexProductSum sumFromComplex(shape.rows, shape.columns);
    double scale = 0.0;
    for (const Eigen::Index inner : shape.blocks) {
      const Eigen::MatrixXcd left = Eigen::MatrixXcd::Random(shape.rows, inner);
      const Eigen::MatrixXcd right = Eigen::MatrixXcd::Random(inner, shape.columns);
      expected += left * right;
      scale += static_cast<double>(inner);
      SplitComplexLeftFactor leftFactor;
      leftFactor.resize(shape.rows, inner);
      for (Eigen::Index c = 0; c < inner; ++c) {
        for (Eigen::Index r = 0; r < shape.rows; ++r) leftFactor.set(r, c, left(r, c));
      }
      Eigen::MatrixXd rightSplit;
      splitRightFactor(right, rightSplit);
      sum.add(leftFactor, rightSplit);
      sumFromComplex.add(left, right);
    }
    // entries are sums of `scale` products of numbers below sqrt(2) in modulus
    const double tolerance = 1e-14 * (scale + 1.0);
    EXPECT_LE((sum.sum() - expected).cwiseAbs().maxCoeff(), tolerance) << shape.name;
    EXPECT_EQ(sum.sum(), sumFromComplex.sum()) << shape.name;
  }
}

TEST(SplitComplexProductSum, RefusesFactorsOfTheWrongShape) {
  SplitComplexProductSum sum(3, 2);
  EXPECT_THROW(sum.add(Eigen::MatrixXcd::Zero(4, 5), Eigen::MatrixXcd::Zero(5, 2)), std::logic_error);
  EXPECT_THROW(sum.add(Eigen::MatrixXcd::Zero(3, 5), Eigen::MatrixXcd::Zero(5, 3)), std::logic_error);
  EXPECT_THROW(sum.add(Eigen::MatrixXcd::Zero(3, 5), Eigen::MatrixXcd::Zero(4, 2)), std::logic_error);
}
