/*
 * Turns complex factors into real forms and adds complex products as real products.
 * splitRightFactor stacks the real parts above the imaginary parts. pairedRightFactor folds each
 * pair's first-member rows and partner rows into one real block. SplitComplexProductSum holds real
 * parts above imaginary parts in one real matrix, and a flag marks it zero without clearing
 * memory. A sum emptied by takeSum is therefore cleared only when it next takes a product.
 */
#include "math/splitComplexProduct.h"

#include <stdexcept>

void splitRightFactor(const Eigen::MatrixXcd& right, Eigen::MatrixXd& split) {
  const Eigen::Index inner = right.rows();
  split.resize(2 * inner, right.cols());
  split.topRows(inner) = right.real();
  split.bottomRows(inner) = right.imag();
}

void pairedRightFactor(const Eigen::MatrixXcd& right, Eigen::MatrixXd& paired) {
  // The first half of the rows are the first members and the second half their partners, so an odd
  // count cannot be split.
  if (right.rows() % 2 != 0) throw std::logic_error("a right factor over pairs of an odd number of rows");
  const Eigen::Index pairs = right.rows() / 2;
  const Eigen::Index columns = right.cols();
  paired.resize(2 * pairs, 2 * columns);
  const auto first = right.topRows(pairs);
  const auto partner = right.bottomRows(pairs);
  paired.topLeftCorner(pairs, columns) = first.real() + partner.real();
  paired.topRightCorner(pairs, columns) = first.imag() + partner.imag();
  paired.bottomLeftCorner(pairs, columns) = partner.imag() - first.imag();
  paired.bottomRightCorner(pairs, columns) = first.real() - partner.real();
}

SplitComplexProductSum::SplitComplexProductSum(Eigen::Index rows, Eigen::Index columns)
    : _rows(rows), _sum(Eigen::MatrixXd::Zero(2 * rows, columns)) {}

void SplitComplexProductSum::add(const SplitComplexLeftFactor& left, const Eigen::MatrixXd& rightSplit) {
  // Right must have 2 inner rows, its real parts above its imaginary parts, to match the 2 inner
  // columns of left's split form.
  if (left.rows() != _rows || rightSplit.cols() != _sum.cols() || 2 * left.inner() != rightSplit.rows()) {
    throw std::logic_error("a product of the wrong shape was added to a sum of complex products");
  }
  // Returning before _settle leaves a pending zero pending, so an empty product costs no clearing.
  if (left.inner() == 0 || _sum.size() == 0) return;
  _settle();
  _sum.noalias() += left.split() * rightSplit;
}

void SplitComplexProductSum::add(const PairedLeftFactor& left, const Eigen::MatrixXd& pairedRight) {
  const Eigen::Index columns = _sum.cols();
  // Only the first columns of each half of pairedRight are used, so each half must hold at least
  // that many.
  if (left.rows() != _rows || 2 * left.pairs() != pairedRight.rows() || pairedRight.cols() % 2 != 0 ||
      pairedRight.cols() / 2 < columns) {
    throw std::logic_error("a product over pairs of the wrong shape was added to a sum of complex products");
  }
  if (left.pairs() == 0 || _sum.size() == 0) return;
  const Eigen::Index half = pairedRight.cols() / 2;
  _settle();
  _sum.topRows(_rows).noalias() += left.values() * pairedRight.leftCols(columns);
  // Left values [Lr Li] times the left half give the real parts; times the half from column half
  // they give the imaginary parts. For example, with half = 5 and 3 columns, columns 0 to 2 and 5
  // to 7 are read.
  _sum.bottomRows(_rows).noalias() += left.values() * pairedRight.middleCols(half, columns);
}

void SplitComplexProductSum::add(const BlockLeftFactor& left, const Eigen::MatrixXd& right) {
  if (left.paired()) {
    add(left.pairs(), right);
  } else {
    add(left.plain(), right);
  }
}

// Copies left into split form element by element, allocating fresh factors on every call.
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
  // Other contributes nothing, and this sum's own pending zero is kept.
  if (other._zeroPending) return;
  _settle();
  _sum += other._sum;
  other._zeroPending = true;
}

void SplitComplexProductSum::_settle() {
  if (!_zeroPending) return;
  _sum.setZero();
  _zeroPending = false;
}

Eigen::MatrixXcd SplitComplexProductSum::sum() const {
  // _sum may still hold stale values, so it is not read.
  if (_zeroPending) return Eigen::MatrixXcd::Zero(_rows, _sum.cols());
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
