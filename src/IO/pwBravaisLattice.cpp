#include "IO/pwBravaisLattice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pwBravaisLattice {

namespace {

const double unitRoundoff = std::numeric_limits<double>::epsilon() / 2.0;
const double infinity = std::numeric_limits<double>::infinity();

//! a value with a bound on the absolute error of its floating-point evaluation: every
//! operation adds the rounding of its result to the propagated bounds of its operands
struct Bounded {
  double value = 0.0;
  double error = 0.0;
};

//! a number of the input as read: within half a unit in its last place
Bounded given(double x) { return {x, unitRoundoff * std::abs(x)}; }
//! a small integer or a half: exact
Bounded exact(double x) { return {x, 0.0}; }

Bounded rounded(double value, double error) { return {value, error + unitRoundoff * std::abs(value)}; }

Bounded operator+(Bounded a, Bounded b) { return rounded(a.value + b.value, a.error + b.error); }
Bounded operator-(Bounded a, Bounded b) { return rounded(a.value - b.value, a.error + b.error); }
Bounded operator-(Bounded a) { return {-a.value, a.error}; }
Bounded operator*(Bounded a, Bounded b) {
  return rounded(a.value * b.value, std::abs(a.value) * b.error + std::abs(b.value) * a.error + a.error * b.error);
}
Bounded operator/(Bounded a, Bounded b) {
  const double denominator = std::abs(b.value);
  // A divisor that may be zero within its error bounds nothing.
  const double error = denominator > b.error ? (std::abs(a.value) * b.error + denominator * a.error) /
                                                   (denominator * (denominator - b.error))
                                             : infinity;
  return rounded(a.value / b.value, error);
}
Bounded sqrt(Bounded a) {
  const double root = std::sqrt(std::max(a.value, 0.0));
  // |sqrt(x') - sqrt(x)| <= |x' - x| / sqrt(x), and <= sqrt(|x' - x|) near zero
  const double error = std::min(root > 0.0 ? a.error / root : infinity, std::sqrt(a.error));
  return rounded(root, a.value < 0.0 ? infinity : error);
}

// pw.x takes sqrt(2) and sqrt(3) as constants of 13 significant digits (its hexagonal cell of
// alat 7 records 7 * 1.732050807569 / 2 = 6.0621778264915 to the last digit): each within half
// a unit in its 13th digit of the root. The trigonal lattices' roots of 1/2, 1/3 and 1/6 are
// taken through these constants, which bounds whichever way it evaluates them.
constexpr double rootConstantError = 5e-13;
Bounded rootConstant(double x) { return {std::sqrt(x), rootConstantError}; }

struct Builder {
  BoundedCell cell;
  void set(int column, Bounded x, Bounded y, Bounded z) {
    cell.vectors.col(column) = Eigen::Vector3d(x.value, y.value, z.value);
    cell.roundings.col(column) = Eigen::Vector3d(x.error, y.error, z.error);
  }
};

}  // namespace

std::vector<BoundedCell> cells(int ibrav, const Shape& shape) {
  const Bounded zero = exact(0.0);
  const Bounded one = exact(1.0);
  const Bounded half = exact(0.5);
  const Bounded b = given(shape[2]);
  const Bounded c = given(shape[3]);
  Builder built;
  std::vector<BoundedCell> layouts;
  const auto set = [&built](int column, Bounded x, Bounded y, Bounded z) { built.set(column, x, y, z); };
  switch (ibrav) {
    case 1: set(0, one, zero, zero); set(1, zero, one, zero); set(2, zero, zero, one); break;
    case 2: set(0, -half, zero, half); set(1, zero, half, half); set(2, -half, half, zero); break;
    case 3: set(0, half, half, half); set(1, -half, half, half); set(2, -half, -half, half); break;
    case -3: set(0, -half, half, half); set(1, half, -half, half); set(2, half, half, -half); break;
    case 4: set(0, one, zero, zero); set(1, -half, rootConstant(3.0) / exact(2.0), zero); set(2, zero, zero, c); break;
    case 5:
    case -5: {
      const Bounded cosine = given(shape[4]);
      // tx = sqrt((1 - c) / 2), ty = sqrt((1 - c) / 6), tz = sqrt((1 + 2c) / 3)
      const Bounded root2 = rootConstant(2.0);
      const Bounded root3 = rootConstant(3.0);
      const Bounded tx = sqrt(one - cosine) / root2;
      const Bounded ty = sqrt(one - cosine) / (root2 * root3);
      const Bounded tz = sqrt(one + exact(2.0) * cosine) / root3;
      if (ibrav == 5) {
        set(0, tx, -ty, tz); set(1, zero, exact(2.0) * ty, tz); set(2, -tx, -ty, tz);
        break;
      }
      // the three-fold axis along (1,1,1): u = tz - 2 sqrt(2) ty, v = tz + sqrt(2) ty, over sqrt(3)
      const Bounded u = (tz - exact(2.0) * root2 * ty) / root3;
      const Bounded v = (tz + root2 * ty) / root3;
      set(0, u, v, v); set(1, v, u, v); set(2, v, v, u);
      break;
    }
    case 6: set(0, one, zero, zero); set(1, zero, one, zero); set(2, zero, zero, c); break;
    case 7: set(0, half, -half, c * half); set(1, half, half, c * half); set(2, -half, -half, c * half); break;
    case 8: set(0, one, zero, zero); set(1, zero, b, zero); set(2, zero, zero, c); break;
    case 9: set(0, half, b * half, zero); set(1, -half, b * half, zero); set(2, zero, zero, c); break;
    case -9: set(0, half, -(b * half), zero); set(1, half, b * half, zero); set(2, zero, zero, c); break;
    case 91: set(0, one, zero, zero); set(1, zero, b * half, -(c * half)); set(2, zero, b * half, c * half); break;
    case 10: set(0, half, zero, c * half); set(1, half, b * half, zero); set(2, zero, b * half, c * half); break;
    case 11: set(0, half, b * half, c * half); set(1, -half, b * half, c * half); set(2, -half, -(b * half), c * half); break;
    case 12:
    case 13: {
      const Bounded cosGamma = given(shape[4]);
      const Bounded sinGamma = sqrt(one - cosGamma * cosGamma);
      if (ibrav == 12) {
        set(0, one, zero, zero); set(1, b * cosGamma, b * sinGamma, zero); set(2, zero, zero, c);
      } else {
        set(0, half, zero, -(c * half)); set(1, b * cosGamma, b * sinGamma, zero); set(2, half, zero, c * half);
      }
      break;
    }
    case -12:
    case -13: {
      const Bounded cosBeta = given(shape[5]);
      const Bounded sinBeta = sqrt(one - cosBeta * cosBeta);
      if (ibrav == -12) {
        set(0, one, zero, zero); set(1, zero, b, zero); set(2, c * cosBeta, zero, c * sinBeta);
        break;
      }
      set(0, half, b * half, zero); set(1, -half, b * half, zero); set(2, c * cosBeta, zero, c * sinBeta);
      built.cell.versions = "pw.x after version 6.4.1";
      layouts.push_back(built.cell);
      // up to version 6.4.1 the first two vectors were (a/2, -b/2, 0) and (a/2, b/2, 0)
      set(0, half, -(b * half), zero); set(1, half, b * half, zero);
      built.cell.versions = "pw.x up to version 6.4.1";
      break;
    }
    case 14: {
      const Bounded cosAlpha = given(shape[4]);
      const Bounded cosBeta = given(shape[5]);
      const Bounded cosGamma = given(shape[6]);
      const Bounded sinGamma = sqrt(one - cosGamma * cosGamma);
      const Bounded volume = sqrt(one + exact(2.0) * cosAlpha * cosBeta * cosGamma - cosAlpha * cosAlpha -
                                  cosBeta * cosBeta - cosGamma * cosGamma);
      set(0, one, zero, zero);
      set(1, b * cosGamma, b * sinGamma, zero);
      set(2, c * cosBeta, c * (cosAlpha - cosBeta * cosGamma) / sinGamma, c * volume / sinGamma);
      break;
    }
    default:
      return {};
  }
  layouts.push_back(built.cell);
  return layouts;
}

Shape shapeFromEdges(int ibrav, double a, double b, double c, double cosAB, double cosAC, double cosBC) {
  Shape shape{};
  shape[2] = b / a;
  shape[3] = c / a;
  if (ibrav == 14) {
    shape[4] = cosBC;
    shape[5] = cosAC;
    shape[6] = cosAB;
  } else if (ibrav == -12 || ibrav == -13) {
    shape[5] = cosAC;
  } else {
    shape[4] = cosAB;
  }
  return shape;
}

std::vector<std::string> shapeKeywords(int ibrav, bool edgeForm) {
  std::vector<int> used;
  switch (ibrav) {
    case 5: case -5: used = {4}; break;
    case 12: case 13: used = {2, 3, 4}; break;
    case -12: case -13: used = {2, 3, 5}; break;
    case 14: used = {2, 3, 4, 5, 6}; break;
    default: used = {2, 3}; break;
  }
  std::vector<std::string> keywords;
  for (const int k : used) {
    if (!edgeForm) {
      keywords.push_back("celldm(" + std::to_string(k) + ")");
      continue;
    }
    const bool fourteen = ibrav == 14;
    const char* name = k == 2   ? "B"
                       : k == 3 ? "C"
                       : k == 5 ? "cosAC"
                       : k == 4 ? (fourteen ? "cosBC" : "cosAB")
                                : "cosAB";
    keywords.emplace_back(name);
  }
  return keywords;
}

std::string alternativeAxes(int ibrav) {
  switch (ibrav) {
    case -3: return "b:a-b+c:-c";
    case -5: return "3fold-111";
    case -9: return "-b:a:c";
    case 91: return "bcoA-type";
    case -12: case -13: return "unique-axis-b";
    default: return "";
  }
}

}  // namespace pwBravaisLattice
