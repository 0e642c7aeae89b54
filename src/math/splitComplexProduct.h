#pragma once
// Sums of complex matrix products taken block by block, computed as real products:
// with L = Lr + i Li and R = Rr + i Ri,
//   [Lr  -Li] [Rr]   [Re(L R)]
//   [Li   Lr] [Ri] = [Im(L R)],
// one real product of twice the size, which the vector units run about half as fast
// again as the complex one (the same number of multiplications, no shuffling of real
// and imaginary parts). The blocks are added in the order they come, so the sum does
// not depend on the number of threads. The factors are written straight into their
// real forms, so that no complex copy of a block is made.

#include <Eigen/Core>

#include <complex>
#include <vector>

//! the left factor of a product, rows x inner, held in its real form [Lr -Li; Li Lr]
class SplitComplexLeftFactor {
 public:
  //! makes the factor rows x inner (values unset), keeping the memory of earlier sizes
  void resize(Eigen::Index rows, Eigen::Index inner) {
    _rows = rows;
    _inner = inner;
    _split.resize(2 * rows, 2 * inner);
  }
  //! sets element (row, column) of the complex factor
  void set(Eigen::Index row, Eigen::Index column, std::complex<double> value) {
    _split(row, column) = value.real();
    _split(row + _rows, column + _inner) = value.real();
    _split(row + _rows, column) = value.imag();
    _split(row, column + _inner) = -value.imag();
  }
  Eigen::Index rows() const { return _rows; }
  Eigen::Index inner() const { return _inner; }
  const Eigen::MatrixXd& split() const { return _split; }

 private:
  Eigen::Index _rows = 0;
  Eigen::Index _inner = 0;
  Eigen::MatrixXd _split;
};

//! the real form of a right factor, inner x columns: its real parts above its imaginary parts
void splitRightFactor(const Eigen::MatrixXcd& right, Eigen::MatrixXd& split);

// Sums over pairs of inner indices p, p' whose left values are complex conjugates,
// L(r, p') = conj L(r, p), as for the plane waves k+G and -(k+G) of a function that is real
// in real space. With l = L(r, p), a = R(p, c) and b = R(p', c),
//   l a + conj(l) b = lr (ar + br) + li (bi - ai) + i [lr (ai + bi) + li (ar - br)],
// so a pair costs one real row of the left factor, [lr li], against two complex entries:
// half the multiplications of the split product over both plane waves.

//! the left factor of a product over pairs, rows x pairs, held as [Lr Li]
class PairedLeftFactor {
 public:
  //! makes the factor rows x pairs (values unset), keeping the memory of earlier sizes
  void resize(Eigen::Index rows, Eigen::Index pairs) {
    _pairs = pairs;
    _values.resize(rows, 2 * pairs);
  }
  //! sets the left value of pair (the first plane wave's; its partner's is the conjugate)
  void set(Eigen::Index row, Eigen::Index pair, std::complex<double> value) {
    _values(row, pair) = value.real();
    _values(row, pair + _pairs) = value.imag();
  }
  Eigen::Index rows() const { return _values.rows(); }
  Eigen::Index pairs() const { return _pairs; }
  const Eigen::MatrixXd& values() const { return _values; }

 private:
  Eigen::Index _pairs = 0;
  Eigen::MatrixXd _values;
};

//! the left factor of one block of a pass over the plane waves: in the form over pairs for a
//! block of pairs, in the split form otherwise
class BlockLeftFactor {
 public:
  //! makes the factor rows x count (count plane waves, or pairs where paired)
  void resize(Eigen::Index rows, Eigen::Index count, bool paired) {
    _paired = paired;
    if (paired) {
      _pairs.resize(rows, count);
    } else {
      _plain.resize(rows, count);
    }
  }
  //! sets element (row, column), of a pair the first member's value
  void set(Eigen::Index row, Eigen::Index column, std::complex<double> value) {
    if (_paired) {
      _pairs.set(row, column, value);
    } else {
      _plain.set(row, column, value);
    }
  }
  bool paired() const { return _paired; }
  const SplitComplexLeftFactor& plain() const { return _plain; }
  const PairedLeftFactor& pairs() const { return _pairs; }

 private:
  bool _paired = false;
  SplitComplexLeftFactor _plain;
  PairedLeftFactor _pairs;
};

//! the real form of a right factor over pairs, 2 pairs x 2 columns, from the rows of the
//! pairs' first members (first pairs rows of right) and of their partners (the next pairs
//! rows; zero for a member that is its own partner): [ar + br, ai + bi; bi - ai, ar - br]
void pairedRightFactor(const Eigen::MatrixXcd& right, Eigen::MatrixXd& paired);

class SplitComplexProductSum {
 public:
  //! a zero sum of rows x columns
  SplitComplexProductSum(Eigen::Index rows, Eigen::Index columns);

  //! adds left * right, right given in the real form splitRightFactor makes
  void add(const SplitComplexLeftFactor& left, const Eigen::MatrixXd& rightSplit);
  //! adds the product over pairs of left and the real form pairedRightFactor makes, of its
  //! first columns (the right factor may hold more)
  void add(const PairedLeftFactor& left, const Eigen::MatrixXd& pairedRight);
  //! adds the product of a block's left factor and its right factor in the matching real
  //! form (splitRightFactor's, or pairedRightFactor's for pairs)
  void add(const BlockLeftFactor& left, const Eigen::MatrixXd& right);
  //! adds left * right of any complex matrices (rows x K times K x columns)
  void add(const Eigen::MatrixXcd& left, const Eigen::MatrixXcd& right);

  //! adds the sum of other (of the same shape) to this one and sets other's to zero
  void takeSum(SplitComplexProductSum& other);
  //! sets the sum to zero
  void setZero() { _zeroPending = true; }

  //! the sum so far
  Eigen::MatrixXcd sum() const;

 private:
  //! makes a sum that was set to zero zero in memory. A sum handed on is set to zero only
  //! when it takes its next product: the pass hands slices on one thread after the other,
  //! while their next products are made on all threads.
  void _settle();

  Eigen::Index _rows;
  //! real parts above imaginary parts, 2 rows x columns
  Eigen::MatrixXd _sum;
  //! whether the sum is zero whatever _sum holds
  bool _zeroPending = false;
};

//! adds every sum of slice to the sum at the same place in sums and sets slice's to zero
void takeSums(std::vector<SplitComplexProductSum>& sums, std::vector<SplitComplexProductSum>& slice);
