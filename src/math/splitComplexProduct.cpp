#include "math/splitComplexProduct.h"

#include <stdexcept>

void splitRightFactor(const Eigen::MatrixXcd& right, Eigen::MatrixXd& split) {
  const Eigen::Index inner = right.rows();
  split.resize(2 * inner, right.cols());
  split.topRows(inner) = right.real();
  split.bottomRows(inner) = right.imag();
}

SplitComplexProductSum::SplitComplexProductSum(Eigen::Index rows, Eigen::Index columns)
    : _rows(rows), _sum(Eigen::MatrixXd::Zero(2 * rows, columns)) {}

void SplitComplexProductSum::add(const SplitComplexLeftFactor& left, const Eigen::MatrixXd& rightSplit) {
  if (left.rows() != _rows || rightSplit.cols() != _sum.cols() || 2 * left.inner() != rightSplit.rows()) {
    throw std::logic_error("a product of the wrong shape was added to a sum of complex products");
  }
  if (left.inner() == 0 || _sum.size() == 0) return;
  _sum.noalias() += left.split() * rightSplit;
}

void SplitComplexProductSum::add(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right) {
  SplitComplexLeftFactor leftFactor;
  leftFactor.resize(left.rows(), left.cols());
  for (Eigen::Index column = 0; column < left.cols(); ++column) {
    for (Eigen::Index row = 0; row < left.rows(); ++row) leftFactor.set(row, column, left(row, column));
  }
  Eigen::MatrixXd rightSplit;
  splitRightFactor(right, rightSplit);
  add(leftFactor, rightSplit);
}

void SplitComplexProductSum::takeSum(SplitComplexProductSum& other) {
  if (other._rows != _rows || other._sum.cols() != _sum.cols()) {
    throw std::logic_error("sums of complex products of different shapes were added");
  }
  _sum += other._sum;
  other._sum.setZero();
}

Eigen::MatrixXcd SplitComplexProductSum::sum() const {
  Eigen::MatrixXcd result(_rows, _sum.cols());
  result.real() = _sum.topRows(_rows);
  result.imag() = _sum.bottomRows(_rows);
  return result;
}

void takeSums(std::vector<SplitComplexProductSum>& sums, std::vector<SplitComplexProductSum>& slice) {
  if (slice.size() != sums.size()) {
    throw std::logic_error("lists of sums of complex products of different lengths were added");
  }
  for (std::size_t i = 0; i < sums.size(); ++i) sums[i].takeSum(slice[i]);
}
