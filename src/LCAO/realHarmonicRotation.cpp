#include "LCAO/realHarmonicRotation.h"

#include <Eigen/LU>
#include <array>
#include <complex>
#include <stdexcept>
#include <string>

#include "utils/errors.h"

namespace {

// A polynomial of degree at most 3 in x, y, z: coefficient of x^a y^b z^c at a*16 + b*4 + c.
// Just enough algebra to expand P_l(R r) exactly in monomials.
class CubicPolynomial {
 public:
  CubicPolynomial() { _coefficients.fill(0.0); }
  //! the linear form c_x x + c_y y + c_z z
  static CubicPolynomial linear(double cx, double cy, double cz) {
    CubicPolynomial p;
    p._coefficients[slot(1, 0, 0)] = cx;
    p._coefficients[slot(0, 1, 0)] = cy;
    p._coefficients[slot(0, 0, 1)] = cz;
    return p;
  }
  //! coefficient of x^a y^b z^c
  double operator()(int a, int b, int c) const { return _coefficients[slot(a, b, c)]; }

  friend CubicPolynomial operator+(CubicPolynomial p, const CubicPolynomial& q) {
    for (size_t i = 0; i < p._coefficients.size(); ++i) p._coefficients[i] += q._coefficients[i];
    return p;
  }
  friend CubicPolynomial operator-(CubicPolynomial p, const CubicPolynomial& q) {
    for (size_t i = 0; i < p._coefficients.size(); ++i) p._coefficients[i] -= q._coefficients[i];
    return p;
  }
  friend CubicPolynomial operator*(double factor, CubicPolynomial p) {
    for (double& coefficient : p._coefficients) coefficient *= factor;
    return p;
  }
  // Products above degree 3 never arise for l <= 3, so they have no slot.
  friend CubicPolynomial operator*(const CubicPolynomial& p, const CubicPolynomial& q) {
    CubicPolynomial product;
    for (int a1 = 0; a1 <= 3; ++a1)
      for (int b1 = 0; a1 + b1 <= 3; ++b1)
        for (int c1 = 0; a1 + b1 + c1 <= 3; ++c1) {
          const double left = p(a1, b1, c1);
          if (left == 0.0) continue;
          for (int a2 = 0; a1 + b1 + c1 + a2 <= 3; ++a2)
            for (int b2 = 0; a1 + b1 + c1 + a2 + b2 <= 3; ++b2)
              for (int c2 = 0; a1 + b1 + c1 + a2 + b2 + c2 <= 3; ++c2) {
                product._coefficients[slot(a1 + a2, b1 + b2, c1 + c2)] += left * q(a2, b2, c2);
              }
        }
    return product;
  }

 private:
  static size_t slot(int a, int b, int c) { return static_cast<size_t>(a * 16 + b * 4 + c); }
  std::array<double, 64> _coefficients;
};

//! P_2 and P_3 (header comment) in the variables x, y, z
std::vector<CubicPolynomial> cartesianPolynomials(int l, const CubicPolynomial& x, const CubicPolynomial& y,
                                                  const CubicPolynomial& z) {
  const CubicPolynomial xx = x * x, yy = y * y, zz = z * z;
  const CubicPolynomial rr = xx + yy + zz;
  if (l == 2) return {y * z, x * z, x * y, xx - yy, 3.0 * zz - rr};
  return {x * (5.0 * zz - rr), y * (5.0 * zz - rr), z * (5.0 * zz - 3.0 * rr), x * y * z, y * (3.0 * xx - yy),
          x * (xx - 3.0 * yy), z * (xx - yy)};
}

//! the coefficients c_j of a harmonic polynomial of degree 2 in P_2, read off its monomials
std::array<double, 5> expandInP2(const CubicPolynomial& p) {
  const double c4 = 0.5 * p(0, 0, 2);
  return {p(0, 1, 1), p(1, 0, 1), p(1, 1, 0), p(2, 0, 0) + c4, c4};
}

//! the coefficients c_j of a harmonic polynomial of degree 3 in P_3, read off its monomials
std::array<double, 7> expandInP3(const CubicPolynomial& p) {
  const double c0 = 0.25 * p(1, 0, 2);
  const double c1 = 0.25 * p(0, 1, 2);
  const double c2 = 0.5 * p(0, 0, 3);
  return {c0, c1, c2, p(1, 1, 1), (p(2, 1, 0) + c1) / 3.0, p(3, 0, 0) + c0, p(2, 0, 1) + 3.0 * c2};
}

void checkAngularMomentum(int l) {
  if (l < 0 || l > maxRotatedAngularMomentum) {
    throw std::out_of_range("harmonic rotations exist for l = 0 ... 3 only, not for l = " + std::to_string(l));
  }
}

}  // namespace

Eigen::Matrix3d cartesianRotationMatrix(const Eigen::Vector3d& axis, double cosAngle, double sinAngle) {
  const double c = cosAngle;
  const double s = sinAngle;
  const double t = 1.0 - c;
  const double ux = axis.x(), uy = axis.y(), uz = axis.z();
  Eigen::Matrix3d rotation;
  rotation << c + ux * ux * t, ux * uy * t - uz * s, ux * uz * t + uy * s,  //
      ux * uy * t + uz * s, c + uy * uy * t, uy * uz * t - ux * s,          //
      ux * uz * t - uy * s, uy * uz * t + ux * s, c + uz * uz * t;
  return rotation;
}

Eigen::MatrixXd harmonicsToPolynomialsMatrix(int l) {
  checkAngularMomentum(l);
  const int size = 2 * l + 1;
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(size, size);
  // Each polynomial is one harmonic times a constant: the scale s_l times the
  // entry of the row, so the product is taken in the same order every time.
  switch (l) {
    case 0:
      A(0, 0) = 1.0;
      return A;
    case 1:  // x ~ p_x, y ~ p_y, z ~ p_z; s_1 = sqrt(4 pi/3)
      A(0, 2) = 1.0;
      A(1, 0) = 1.0;
      A(2, 1) = 1.0;
      return 2.046653415892977 * A;
    case 2:  // s_2 = sqrt(4 pi/15); x^2 - y^2 ~ 2 d_x^2-y^2, 3z^2 - r^2 ~ sqrt(12) d_z^2
      A(0, 1) = 1.0;
      A(1, 3) = 1.0;
      A(2, 0) = 1.0;
      A(3, 4) = 2.0;
      A(4, 2) = 3.4641016151377544;
      return 0.9152912328637689 * A;
    default:  // s_3 = sqrt(32 pi/21); the entries are sqrt(3/2), sqrt(1/40), sqrt(3/5), sqrt(1/10)
      A(0, 4) = 1.0;
      A(1, 2) = 1.0;
      A(2, 3) = 1.224744871391589;
      A(3, 1) = 0.15811388300841897;
      A(4, 0) = 0.7745966692414834;
      A(5, 6) = 0.7745966692414834;
      A(6, 5) = 2.0 * 0.15811388300841897;
      return 2.1879645347834504 * A;
  }
}

Eigen::MatrixXd polynomialRotationMatrix(int l, const Eigen::Matrix3d& rotation) {
  checkAngularMomentum(l);
  if (l == 0) return Eigen::MatrixXd::Ones(1, 1);
  if (l == 1) return rotation;

  // P_l at the rotated point: every coordinate of R r is a linear form in x, y, z.
  const CubicPolynomial rotatedX = CubicPolynomial::linear(rotation(0, 0), rotation(0, 1), rotation(0, 2));
  const CubicPolynomial rotatedY = CubicPolynomial::linear(rotation(1, 0), rotation(1, 1), rotation(1, 2));
  const CubicPolynomial rotatedZ = CubicPolynomial::linear(rotation(2, 0), rotation(2, 1), rotation(2, 2));
  const std::vector<CubicPolynomial> rotated = cartesianPolynomials(l, rotatedX, rotatedY, rotatedZ);

  const int size = 2 * l + 1;
  Eigen::MatrixXd C(size, size);
  for (int i = 0; i < size; ++i) {
    if (l == 2) {
      const std::array<double, 5> row = expandInP2(rotated[static_cast<size_t>(i)]);
      for (int j = 0; j < size; ++j) C(i, j) = row[static_cast<size_t>(j)];
    } else {
      const std::array<double, 7> row = expandInP3(rotated[static_cast<size_t>(i)]);
      for (int j = 0; j < size; ++j) C(i, j) = row[static_cast<size_t>(j)];
    }
  }
  return C;
}

Eigen::MatrixXd harmonicRotationMatrix(const Eigen::MatrixXd& harmonicsToPolynomials,
                                       const Eigen::MatrixXd& polynomialRotation) {
  // A_l has one non-zero entry per row and column, so its LU inverse is exact.
  return harmonicsToPolynomials.inverse() * polynomialRotation * harmonicsToPolynomials;
}

Eigen::MatrixXd atomRotationBlock(Eigen::Index numberOfBasisFunctions, Eigen::Index firstBasisIndex,
                                  const std::vector<int>& angularMomenta,
                                  const std::deque<Eigen::MatrixXd>& harmonicRotations) {
  const Eigen::Index count = static_cast<Eigen::Index>(angularMomenta.size());
  if (firstBasisIndex < 0 || firstBasisIndex + count > numberOfBasisFunctions) {
    throwWithErrorLine("basis rotation: the atom's " + std::to_string(count) + " basis functions from index " +
                       std::to_string(firstBasisIndex) + " do not fit into a basis of " +
                       std::to_string(numberOfBasisFunctions) + " functions");
  }

  Eigen::MatrixXd block = Eigen::MatrixXd::Zero(count, count);
  Eigen::Index position = 0;
  while (position < count) {
    const int l = angularMomenta[static_cast<size_t>(position)];
    const Eigen::Index basisIndex = firstBasisIndex + position;
    if (l < 0 || l > maxRotatedAngularMomentum || static_cast<size_t>(l) >= harmonicRotations.size()) {
      throwWithErrorLine("basis rotation: basis function " + std::to_string(basisIndex) +
                         " has l = " + std::to_string(l) + "; only s, p, d and f functions can be rotated");
    }
    const Eigen::Index shellSize = 2 * l + 1;
    bool completeShell = position + shellSize <= count;
    for (Eigen::Index k = 0; completeShell && k < shellSize; ++k) {
      completeShell = angularMomenta[static_cast<size_t>(position + k)] == l;
    }
    if (!completeShell) {
      throwWithErrorLine("basis rotation: the shell of l = " + std::to_string(l) + " at basis function " +
                         std::to_string(basisIndex) + " does not hold " + std::to_string(shellSize) + " functions");
    }
    const Eigen::MatrixXd& harmonicRotation = harmonicRotations[static_cast<size_t>(l)];
    const bool square = harmonicRotation.rows() == shellSize && harmonicRotation.cols() == shellSize;
    const double deviation =
        square ? (harmonicRotation * harmonicRotation.transpose() - Eigen::MatrixXd::Identity(shellSize, shellSize))
                     .cwiseAbs()
                     .maxCoeff()
               : 1.0;
    if (!(deviation <= harmonicRotationOrthogonalityTolerance)) {
      throwWithErrorLine("basis rotation: the rotation of l = " + std::to_string(l) +
                         " functions is not orthogonal; is the rotation axis zero?");
    }
    block.block(position, position, shellSize, shellSize) = harmonicRotation;
    position += shellSize;
  }
  return block;
}

void rotateAtomBlockInMatrices(const Eigen::MatrixXd& block, Eigen::Index firstBasisIndex, Eigen::MatrixXcd& overlap,
                               std::vector<Eigen::MatrixXcd>& coefficients) {
  const Eigen::Index n = overlap.rows();
  const Eigen::Index size = block.rows();
  bool shapesFit = overlap.cols() == n && block.cols() == size && firstBasisIndex >= 0 && firstBasisIndex + size <= n;
  for (const Eigen::MatrixXcd& spinCoefficients : coefficients) shapesFit &= spinCoefficients.rows() == n;
  if (!shapesFit) {
    throwWithErrorLine("basis rotation: overlap and coefficient matrices do not have the " + std::to_string(n) +
                       " rows of the basis, or the atom's " + std::to_string(size) + " functions from index " +
                       std::to_string(firstBasisIndex) + " do not fit into them");
  }
  if (size == 0) return;

  // T is the identity outside the block and orthogonal inside it, so T S T^T changes only
  // the block's rows and columns, and T C (which solves (T S T^T) C' = T S C exactly)
  // only the block's rows.
  const Eigen::MatrixXcd complexBlock = block.cast<std::complex<double>>();
  const Eigen::MatrixXcd rows = complexBlock * overlap.middleRows(firstBasisIndex, size);
  overlap.middleRows(firstBasisIndex, size) = rows;
  const Eigen::MatrixXcd columns = overlap.middleCols(firstBasisIndex, size) * complexBlock.transpose();
  overlap.middleCols(firstBasisIndex, size) = columns;
  for (Eigen::MatrixXcd& spinCoefficients : coefficients) {
    const Eigen::MatrixXcd rotated = complexBlock * spinCoefficients.middleRows(firstBasisIndex, size);
    spinCoefficients.middleRows(firstBasisIndex, size) = rotated;
  }
}
