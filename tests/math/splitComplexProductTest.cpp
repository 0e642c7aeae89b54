// Sums of complex products computed through their real forms equal the complex
// products themselves, for the shapes the k-point loop uses and the edge cases.

#include "math/splitComplexProduct.h"

#include <gtest/gtest.h>

#include <complex>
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

// Over pairs of inner indices whose left values are conjugates, the sum over pairs is the
// complex product over both members of every pair, written out: with a member that is its
// own partner (a zero partner row), with right factors of more columns than the sum keeps,
// and mixed with plain blocks in one sum.
TEST(SplitComplexProductSum, OverPairsEqualsTheProductOverBothMembers) {
  struct PairShape {
    std::string name;
    Eigen::Index rows;
    Eigen::Index columns;
    Eigen::Index rightColumns;
    Eigen::Index pairs;
    bool firstIsItsOwnPartner;
  };
  const std::vector<PairShape> shapes = {
      {"functions by bands, a block of pairs", 9, 6, 6, 128, false},
      {"the first plane wave its own partner", 4, 3, 3, 5, true},
      {"the right factor holds more bands", 5, 2, 4, 7, false},
      {"one pair, one row, one column", 1, 1, 1, 1, true},
      {"no pair", 3, 2, 2, 0, false},
  };
  for (const PairShape& shape : shapes) {
    const Eigen::MatrixXcd left = Eigen::MatrixXcd::Random(shape.rows, shape.pairs);
    Eigen::MatrixXcd right = Eigen::MatrixXcd::Random(2 * shape.pairs, shape.rightColumns);
    if (shape.firstIsItsOwnPartner) right.row(shape.pairs).setZero();
    Eigen::MatrixXcd expected = Eigen::MatrixXcd::Zero(shape.rows, shape.columns);
    for (Eigen::Index p = 0; p < shape.pairs; ++p) {
      for (Eigen::Index r = 0; r < shape.rows; ++r) {
        for (Eigen::Index c = 0; c < shape.columns; ++c) {
          expected(r, c) += left(r, p) * right(p, c);
          // the partner's left value is the conjugate; a member that is its own partner counts once
          if (!(shape.firstIsItsOwnPartner && p == 0)) {
            expected(r, c) += std::conj(left(r, p)) * right(shape.pairs + p, c);
          }
        }
      }
    }
    PairedLeftFactor leftFactor;
    leftFactor.resize(shape.rows, shape.pairs);
    for (Eigen::Index p = 0; p < shape.pairs; ++p) {
      for (Eigen::Index r = 0; r < shape.rows; ++r) leftFactor.set(r, p, left(r, p));
    }
    Eigen::MatrixXd pairedRight;
    pairedRightFactor(right, pairedRight);
    SplitComplexProductSum sum(shape.rows, shape.columns);
    sum.add(leftFactor, pairedRight);
    const double tolerance = 1e-14 * (2.0 * static_cast<double>(shape.pairs) + 1.0);
    EXPECT_LE((sum.sum() - expected).cwiseAbs().maxCoeff(), tolerance) << shape.name;

    // a plain block added to the same sum
    const Eigen::MatrixXcd plainLeft = Eigen::MatrixXcd::Random(shape.rows, 3);
    const Eigen::MatrixXcd plainRight = Eigen::MatrixXcd::Random(3, shape.columns);
    sum.add(plainLeft, plainRight);
    EXPECT_LE((sum.sum() - expected - plainLeft * plainRight).cwiseAbs().maxCoeff(), tolerance + 1e-14 * 4.0)
        << shape.name;
  }
}

TEST(SplitComplexProductSum, RefusesPairsOfTheWrongShape) {
  SplitComplexProductSum sum(3, 2);
  PairedLeftFactor left;
  left.resize(3, 4);
  Eigen::MatrixXd right;
  pairedRightFactor(Eigen::MatrixXcd::Zero(8, 2), right);
  EXPECT_NO_THROW(sum.add(left, right));
  pairedRightFactor(Eigen::MatrixXcd::Zero(6, 2), right);
  EXPECT_THROW(sum.add(left, right), std::logic_error);  // three pairs against four
  pairedRightFactor(Eigen::MatrixXcd::Zero(8, 1), right);
  EXPECT_THROW(sum.add(left, right), std::logic_error);  // fewer bands than the sum
  left.resize(2, 4);
  pairedRightFactor(Eigen::MatrixXcd::Zero(8, 2), right);
  EXPECT_THROW(sum.add(left, right), std::logic_error);  // fewer rows
  EXPECT_THROW(pairedRightFactor(Eigen::MatrixXcd::Zero(7, 2), right), std::logic_error);
}

// A sum handed on by takeSum is zero afterwards, whatever its memory still holds: taking it
// again adds nothing, and products added to it later start from zero.
TEST(SplitComplexProductSum, ASumHandedOnStartsAgainFromZero) {
  const Eigen::MatrixXcd a = Eigen::MatrixXcd::Random(3, 4);
  const Eigen::MatrixXcd b = Eigen::MatrixXcd::Random(4, 2);
  const Eigen::MatrixXcd c = Eigen::MatrixXcd::Random(3, 5);
  const Eigen::MatrixXcd d = Eigen::MatrixXcd::Random(5, 2);
  SplitComplexProductSum total(3, 2);
  SplitComplexProductSum slice(3, 2);
  slice.add(a, b);
  total.takeSum(slice);
  EXPECT_EQ(slice.sum(), Eigen::MatrixXcd::Zero(3, 2));
  total.takeSum(slice);
  EXPECT_LE((total.sum() - a * b).cwiseAbs().maxCoeff(), 1e-14);
  slice.add(c, d);
  EXPECT_LE((slice.sum() - c * d).cwiseAbs().maxCoeff(), 1e-14);
  total.takeSum(slice);
  EXPECT_LE((total.sum() - a * b - c * d).cwiseAbs().maxCoeff(), 1e-14);
  total.setZero();
  EXPECT_EQ(total.sum(), Eigen::MatrixXcd::Zero(3, 2));
  total.takeSum(slice);  // an empty slice
  EXPECT_EQ(total.sum(), Eigen::MatrixXcd::Zero(3, 2));
}
