// The rotation of the local basis: harmonic rotations D_l for axis-angle input
// against the library-based SphericalHarmonic, the group law, worked cases
// whose answers follow from the orbital shapes, and the rotation of one atom's
// functions in a k-point's matrices against analytic two-centre overlaps and
// band values in real space.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <boost/make_shared.hpp>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/BasisRotation.h"
#include "LCAO/BungeSTO.h"
#include "common/SphericalHarmonic.h"

namespace {

//! agreement of matrix entries and harmonic values of order 1 reached by different routes
constexpr double tolerance = 1e-12;
//! agreement of Y(R n) with D Y(n), harmonics of order 1
constexpr double harmonicTolerance = 1e-14;
// BasisRotation takes its angle in degrees while Eigen::AngleAxisd takes radians, so this factor
// converts between the two when the results are compared.
constexpr double pi = 3.141592653589793;
constexpr double radiansPerDegree = pi / 180.0;

// Each coordinate is standard normal, so the directions spread over the whole sphere and the
// lengths vary. A fixed seed gives the same points on every call, which keeps failures
// reproducible.
std::vector<Eigen::Vector3d> randomPoints(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  std::vector<Eigen::Vector3d> points;
  for (size_t i = 0; i < count; ++i) points.emplace_back(gaussian(generator), gaussian(generator), gaussian(generator));
  return points;
}

//! the real harmonics of order l at the direction of r, in the order m = -l ... l
Eigen::VectorXd harmonics(int l, const Eigen::Vector3d& r) {
  // The entry for m sits at index m + l; for l = 1 the entries m = -1, 0, 1 go to indices 0, 1, 2.
  Eigen::VectorXd values(2 * l + 1);
  for (int m = -l; m <= l; ++m) values(m + l) = SphericalHarmonic(l, m).value(r);
  return values;
}

// Returns the largest absolute entry of a - b; the two matrices must have the same shape.
double maxDeviation(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) { return (a - b).cwiseAbs().maxCoeff(); }

//! a matrix with one entry +-1 per row: row k maps to column targets[k].first with sign targets[k].second
Eigen::MatrixXd signedPermutation(const std::vector<std::pair<int, double>>& targets) {
  // For example, {{2,1},{1,1},{0,-1}} puts +1 at (0,2), +1 at (1,1) and -1 at (2,0). The first
  // entries must be distinct columns in 0..n-1 for the result to be a signed permutation.
  const Eigen::Index n = static_cast<Eigen::Index>(targets.size());
  Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index k = 0; k < n; ++k)
    matrix(k, targets[static_cast<size_t>(k)].first) = targets[static_cast<size_t>(k)].second;
  return matrix;
}

// The rows field lets a case check only part of D_l, as the d_z^2 case does with rows 2 and 4.
struct WorkedRotation {
  std::string what;
  Eigen::Vector3d axis;
  double angleInDegrees;
  int l;
  //! rows of D_l to check (row index, expected row)
  std::vector<std::pair<int, std::vector<double>>> rows;
};

// Turns a full expected matrix into the (row, values) form, so that full and partial cases share
// one checking loop.
std::vector<std::pair<int, std::vector<double>>> allRows(const Eigen::MatrixXd& matrix) {
  std::vector<std::pair<int, std::vector<double>>> rows;
  for (Eigen::Index k = 0; k < matrix.rows(); ++k) {
    std::vector<double> row;
    for (Eigen::Index j = 0; j < matrix.cols(); ++j) row.push_back(matrix(k, j));
    rows.emplace_back(static_cast<int>(k), row);
  }
  return rows;
}

}  // namespace

// The expected rows come from how each orbital shape moves under the turn. For example, a half
// turn about z multiplies every real harmonic by (-1)^m, which gives the diagonals below: diag(-1,
// 1, -1) for p and diag(1, -1, 1, -1, 1) for d.
TEST(BasisRotation, WorkedRotationsMapOrbitalsAsTheirShapesSay) {
  const double halfRootThree = std::sqrt(3.0) / 2.0;
  const Eigen::Vector3d z(0, 0, 1), x(1, 0, 0);
  const std::vector<WorkedRotation> cases = {
      // p_y(R n) = p_x(n) for the quarter turn that carries x into y
      {"p, 90 about z", z, 90, 1, allRows(signedPermutation({{2, 1}, {1, 1}, {0, -1}}))},
      {"d, 90 about z", z, 90, 2, allRows(signedPermutation({{0, -1}, {3, 1}, {2, 1}, {1, -1}, {4, -1}}))},
      {"f, 90 about z", z, 90, 3,
       allRows(signedPermutation({{6, -1}, {1, -1}, {4, 1}, {3, 1}, {2, -1}, {5, -1}, {0, 1}}))},
      {"p, 90 about x", x, 90, 1, allRows(signedPermutation({{1, -1}, {0, 1}, {2, 1}}))},
      {"d_z^2 and d_x^2-y^2, 90 about x",
       x,
       90,
       2,
       {{2, {0, 0, -0.5, 0, -halfRootThree}}, {4, {0, 0, -halfRootThree, 0, 0.5}}}},
      {"p, 120 about (1,1,1)", Eigen::Vector3d(1, 1, 1), 120, 1, allRows(signedPermutation({{2, 1}, {0, 1}, {1, 1}}))},
      {"p, 180 about z", z, 180, 1, allRows(Eigen::Vector3d(-1, 1, -1).asDiagonal().toDenseMatrix())},
      {"d, 180 about z", z, 180, 2,
       allRows((Eigen::VectorXd(5) << 1, -1, 1, -1, 1).finished().asDiagonal().toDenseMatrix())},
      {"f, 180 about z", z, 180, 3,
       allRows((Eigen::VectorXd(7) << -1, 1, -1, 1, -1, 1, -1).finished().asDiagonal().toDenseMatrix())},
  };
  for (const WorkedRotation& c : cases) {
    const BasisRotation rotation(c.axis, c.angleInDegrees);
    // getDMatrices() is indexed by l, so this picks the (2l+1)-square block for the case's shell.
    const Eigen::MatrixXd& D = rotation.getDMatrices()[static_cast<size_t>(c.l)];
    for (const auto& row : c.rows) {
      for (int j = 0; j <= 2 * c.l; ++j) {
        EXPECT_NEAR(D(row.first, j), row.second[static_cast<size_t>(j)], tolerance)
            << c.what << ", row " << row.first << ", column " << j;
      }
    }
  }
  // The cyclic turn about the body diagonal carries x to y, y to z and z to x.
  EXPECT_LT(maxDeviation(BasisRotation(Eigen::Vector3d(1, 1, 1), 120).getCartesianRotationMatrix(),
                         signedPermutation({{2, 1}, {0, 1}, {1, 1}})),
            tolerance);
}

// Checks the defining property Y_l(R n) = D_l Y_l(n) at random directions, together with three
// further properties. R must equal Eigen's axis-angle matrix built from the normalised axis, the
// stored axis must have unit length, and D_l must be orthogonal.
TEST(BasisRotation, HarmonicsAtTheRotatedPointAreDTimesHarmonicsForAxisAngleInput) {
  // The angles come from their own generator, seeded separately from the axis and point seeds.
  std::mt19937 generator(42);
  std::uniform_real_distribution<double> angle(-360.0, 360.0);
  for (unsigned seed = 1; seed <= 10; ++seed) {
    // axes of any length, angles in degrees
    const Eigen::Vector3d axis = 3.7 * randomPoints(1, seed)[0];
    const double degrees = angle(generator);
    const BasisRotation rotation(axis, degrees);
    const Eigen::Matrix3d R = Eigen::AngleAxisd(degrees * radiansPerDegree, axis.normalized()).toRotationMatrix();
    EXPECT_LT(maxDeviation(rotation.getCartesianRotationMatrix(), R), 1e-15);
    EXPECT_NEAR(rotation.getRotationAxis().norm(), 1.0, 1e-15);

    for (int l = 0; l <= 3; ++l) {
      const Eigen::MatrixXd& D = rotation.getDMatrices()[static_cast<size_t>(l)];
      ASSERT_EQ(D.rows(), 2 * l + 1);
      EXPECT_LT(maxDeviation(D * D.transpose(), Eigen::MatrixXd::Identity(2 * l + 1, 2 * l + 1)), 1e-14);
      // Seeds 301..310 keep the test directions independent of the axis seeds 1..10.
      for (const Eigen::Vector3d& n : randomPoints(8, 300 + seed)) {
        EXPECT_LT((harmonics(l, R * n) - D * harmonics(l, n)).cwiseAbs().maxCoeff(), harmonicTolerance)
            << "l=" << l << " seed=" << seed;
      }
    }
  }
}

// Group law D(R1 R2) = D(R1) D(R2). The product rotation is turned back into axis and degrees so
// that it goes through the same constructor; with seed 1 the two angles are 20 and -30 degrees.
TEST(BasisRotation, DOfAProductOfRotationsIsTheProductOfTheirDs) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const std::vector<Eigen::Vector3d> axes = randomPoints(2, 50 + seed);
    const BasisRotation first(axes[0], 17.0 * seed + 3.0), second(axes[1], -41.0 * seed + 11.0);
    const Eigen::AngleAxisd product(first.getCartesianRotationMatrix() * second.getCartesianRotationMatrix());
    const BasisRotation combined(product.axis(), product.angle() / radiansPerDegree);
    for (size_t l = 0; l <= 3; ++l) {
      EXPECT_LT(maxDeviation(combined.getDMatrices()[l], first.getDMatrices()[l] * second.getDMatrices()[l]), tolerance)
          << "l=" << l << " seed=" << seed;
    }
  }
}

// A turn of 0, 360 or -360 degrees about any axis must give identity for the Cartesian matrix and
// for every C and D block.
TEST(BasisRotation, ZeroAndFullTurnsGiveIdentityMatrices) {
  for (double angle : {0.0, 360.0, -360.0}) {
    const BasisRotation rotation(Eigen::Vector3d(0.3, -2.0, 1.0), angle);
    EXPECT_LT(maxDeviation(rotation.getCartesianRotationMatrix(), Eigen::Matrix3d::Identity()), 1e-14) << angle;
    for (size_t l = 0; l <= 3; ++l) {
      const Eigen::Index size = static_cast<Eigen::Index>(2 * l + 1);
      EXPECT_LT(maxDeviation(rotation.getCMatrices()[l], Eigen::MatrixXd::Identity(size, size)), 1e-14) << l;
      EXPECT_LT(maxDeviation(rotation.getDMatrices()[l], Eigen::MatrixXd::Identity(size, size)), 1e-14) << l;
    }
  }
}

// Scaling the axis from length 1 to length 2 must change nothing. Negating the angle must
// transpose R and D, while for C the test asks only that the two matrices multiply to the
// identity.
TEST(BasisRotation, AxisLengthDoesNotMatterAndTheOppositeAngleInverts) {
  const BasisRotation unit(Eigen::Vector3d(1, 0, 0), 33.0), longer(Eigen::Vector3d(2, 0, 0), 33.0);
  const BasisRotation general(Eigen::Vector3d(0.2, 0.7, -0.4), 71.0), back(Eigen::Vector3d(0.2, 0.7, -0.4), -71.0);
  EXPECT_LT(maxDeviation(unit.getCartesianRotationMatrix(), longer.getCartesianRotationMatrix()), 1e-15);
  EXPECT_LT(maxDeviation(back.getCartesianRotationMatrix(), general.getCartesianRotationMatrix().transpose()), 1e-15);
  for (size_t l = 0; l <= 3; ++l) {
    const Eigen::Index size = static_cast<Eigen::Index>(2 * l + 1);
    EXPECT_LT(maxDeviation(unit.getDMatrices()[l], longer.getDMatrices()[l]), 1e-15) << l;
    EXPECT_LT(maxDeviation(back.getDMatrices()[l], general.getDMatrices()[l].transpose()), tolerance) << l;
    EXPECT_LT(maxDeviation(back.getCMatrices()[l] * general.getCMatrices()[l], Eigen::MatrixXd::Identity(size, size)),
              tolerance)
        << l;
  }
}

TEST(BasisRotation, TheAngleIsReadInDegrees) {
  const BasisRotation degrees(Eigen::Vector3d(0, 0, 1), 90.0), smallAngle(Eigen::Vector3d(0, 0, 1), pi / 2);
  EXPECT_NEAR(degrees.getAngleInRad(), pi / 2, 1e-15);
  EXPECT_LT(maxDeviation(degrees.getCartesianRotationMatrix(),
                         Eigen::AngleAxisd(pi / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix()),
            1e-15);
  EXPECT_GT(maxDeviation(degrees.getCartesianRotationMatrix(), smallAngle.getCartesianRotationMatrix()), 0.5);
}

TEST(BasisRotation, AZeroAxisStaysZeroAndScalesByPowersOfTheCosine) {
  const double angle = 60.0, c = std::cos(angle * radiansPerDegree);
  const BasisRotation rotation(Eigen::Vector3d::Zero(), angle);
  EXPECT_EQ(rotation.getRotationAxis(), Eigen::Vector3d::Zero());
  EXPECT_LT(maxDeviation(rotation.getCartesianRotationMatrix(), c * Eigen::Matrix3d::Identity()), 1e-15);
  for (size_t l = 0; l <= 3; ++l) {
    const Eigen::Index size = static_cast<Eigen::Index>(2 * l + 1);
    const Eigen::MatrixXd expected = std::pow(c, static_cast<double>(l)) * Eigen::MatrixXd::Identity(size, size);
    EXPECT_LT(maxDeviation(rotation.getCMatrices()[l], expected), 1e-15) << l;
    EXPECT_LT(maxDeviation(rotation.getDMatrices()[l], expected), 1e-15) << l;
  }
}

// EXPECT_EQ demands bitwise equality, so resetting the parameters must run the same arithmetic as
// construction and leave nothing from the 25-degree turn behind.
TEST(BasisRotation, NewParametersGiveTheMatricesOfAFreshObject) {
  BasisRotation moved(Eigen::Vector3d(1, 0, 0), 25.0);
  moved.setRotationParameters(Eigen::Vector3d(0.1, -0.3, 0.9), -130.0);
  const BasisRotation fresh(Eigen::Vector3d(0.1, -0.3, 0.9), -130.0);
  EXPECT_EQ(moved.getCartesianRotationMatrix(), fresh.getCartesianRotationMatrix());
  for (size_t l = 0; l <= 3; ++l) {
    EXPECT_EQ(moved.getAMatrices()[l], fresh.getAMatrices()[l]);
    EXPECT_EQ(moved.getDMatrices()[l], fresh.getDMatrices()[l]);
  }
}

namespace {

// Four atoms in a large cell: an s atom, an atom with p, d and f shells, another
// s atom and an atom without functions, numbered in basis order.
class AtomRotationFixture : public ::testing::Test {
 protected:
  // The resulting basis order is: index 0 the s function of atom 0; indices 1-3 p, 4-8 d and 9-15
  // f on atom 1; index 16 the s function of atom 2. That gives 17 functions, and the tests below
  // rely on these indices.
  void SetUp() override {
    const std::vector<Eigen::Vector3d> centres = {
        {1.1, 0.3, -0.4}, {0.2, -0.1, 0.3}, {-0.9, 1.3, 0.8}, {2.0, 2.0, 2.0}};
    for (int a = 0; a < 4; ++a) atoms.push_back(atomAt(a, centres[static_cast<size_t>(a)]));
    addFunction(0, 1, 0, 1.5);
    for (int l = 1; l <= 3; ++l) {
      // The exponents are 1.25 for p, 1.10 for d and 0.95 for f, with q = l + 1.
      for (int m = -l; m <= l; ++m) addFunction(1, l + 1, l, 1.4 - 0.15 * l, m);
    }
    addFunction(2, 2, 0, 0.9);

    const Eigen::Index n = basisSize();
    // The overlaps are real, but the matrix is complex because the rotation routine works on
    // complex matrices.
    overlap = Eigen::MatrixXcd(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
      for (Eigen::Index j = 0; j < n; ++j)
        overlap(i, j) =
            basis[static_cast<size_t>(i)]->overlap(basis[static_cast<size_t>(j)].get(), Eigen::Vector3d::Zero());
    }
    // Eigen's Random draws from std::rand, so seeding it makes the two spin coefficient matrices
    // (17 x 4 each) the same on every run.
    std::srand(5);
    coefficients = {Eigen::MatrixXcd::Random(n, 4), Eigen::MatrixXcd::Random(n, 4)};
  }

  // Atom takes fractional coordinates, so dividing by the edge of 20 places the atom at the given
  // Cartesian position. The volume 8000 is 20 cubed.
  static AtomPtr atomAt(int index, const Eigen::Vector3d& cartesian) {
    auto cell = boost::make_shared<UnitCell>();
    cell->setLatticeReal(Eigen::Matrix3d::Identity() * 20.0);
    cell->setLatticeRec(Eigen::Matrix3d::Identity() / 20.0);
    cell->setCellVolumeReal(8000.0);
    return boost::make_shared<Atom>(index, "c", cartesian / 20.0, cell);
  }

  //! one single-primitive function with its own harmonic, appended to the basis and its atom
  void addFunction(int atom, int q, int l, double zeta, int m = 0) {
    auto function = boost::make_shared<BungeSTO>(atoms[static_cast<size_t>(atom)], q, l, m, "Koga");
    function->addAlpha(zeta);
    function->addQ(q);
    function->addLinearCombinationCoeff(1.0);
    function->setNumberOfCombinations();
    function->setMappedSphericalHarmonic(boost::make_shared<SphericalHarmonic>(l, m));
    function->setIndex(static_cast<int>(basis.size()));
    atoms[static_cast<size_t>(atom)]->addBasisFunction(function.get());
    basis.push_back(function);
  }

  Eigen::Index basisSize() const { return static_cast<Eigen::Index>(basis.size()); }

  //! band b of spin s at point r, from the functions as their harmonics now stand
  std::complex<double> bandValue(const std::vector<Eigen::MatrixXcd>& c, size_t s, Eigen::Index b,
                                 const Eigen::Vector3d& r) const {
    // The band value is the sum over i of c(i, b) times the radial value times the mapped harmonic
    // at r minus the centre. The harmonic is read through getMappedSphericalHarmonic, so a
    // recorded rotation changes the result.
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < basis.size(); ++i) {
      const Eigen::Vector3d v = r - basis[i]->getAtom()->getCoordinatesReal();
      sum += c[s](static_cast<Eigen::Index>(i), b) * basis[i]->radialValueAt(v.norm()) *
             basis[i]->getMappedSphericalHarmonic()->value(v);
    }
    return sum;
  }

  // The fixture state is: atoms 0-3; basis, which owns the 17 functions; their 17 x 17 overlap;
  // and two spin coefficient matrices.
  std::vector<AtomPtr> atoms;
  std::vector<BungeSTOPtr> basis;
  Eigen::MatrixXcd overlap;
  std::vector<Eigen::MatrixXcd> coefficients;
};

}  // namespace

// Neighbours 0 and 16 are the s functions of atoms 0 and 2, and functions 1..15 all sit on atom 1.
// Shifting neighbour B to A + R(B - A) reproduces the rotated overlap. Both triangles are checked,
// so the routine must update rows and columns alike.
TEST_F(AtomRotationFixture, RotatedOverlapsAreOverlapsWithTheNeighboursTurnedTheOtherWay) {
  const BasisRotation rotation(Eigen::Vector3d(0.4, -1.0, 0.7), 73.0);
  const Eigen::MatrixXcd before = overlap;
  rotation.rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);

  // <chi_k(R (r - A)) | s(r - B)> = <chi_k(r - A) | s(r - A - R (B - A))>
  const Eigen::Matrix3d R = rotation.getCartesianRotationMatrix();
  const Eigen::Vector3d A = atoms[1]->getCoordinatesReal();
  for (size_t neighbour : {size_t(0), size_t(16)}) {
    const Eigen::Vector3d B = basis[neighbour]->getAtom()->getCoordinatesReal();
    const Eigen::Vector3d shift = A + R * (B - A) - B;
    for (size_t k = 1; k <= 15; ++k) {
      const double expected = basis[neighbour]->overlap(basis[k].get(), shift);
      EXPECT_NEAR(overlap(static_cast<Eigen::Index>(k), static_cast<Eigen::Index>(neighbour)).real(), expected, 1e-12)
          << basis[k]->getName() << " with function " << neighbour;
      EXPECT_NEAR(std::abs(overlap(static_cast<Eigen::Index>(neighbour), static_cast<Eigen::Index>(k)) - expected), 0.0,
                  1e-12);
    }
  }
  // One-centre overlaps do not depend on the orientation; the neighbours' own block is untouched.
  EXPECT_LT((overlap.block(1, 1, 15, 15) - before.block(1, 1, 15, 15)).cwiseAbs().maxCoeff(), 1e-14);
  // Entries that touch no function of atom 1 must stay bitwise equal.
  EXPECT_EQ(overlap(0, 16), before(0, 16));
  EXPECT_EQ(overlap(16, 16), before(16, 16));
}

// Rotating the matrices alone changes what the coefficients multiply, and recording the rotation
// turns atom 1's harmonics to match. With both steps done, band 2 of spin 1 keeps its value at 12
// points, within a tolerance relative to each value's size.
TEST_F(AtomRotationFixture, BandsKeepTheirValuesInSpaceOnceTheRotationIsRecorded) {
  const std::vector<Eigen::Vector3d> points = randomPoints(12, 9);
  std::vector<std::complex<double>> before;
  for (const Eigen::Vector3d& r : points) before.push_back(bandValue(coefficients, 1, 2, r));

  const BasisRotation rotation(Eigen::Vector3d(-0.5, 0.2, 0.9), 128.0);
  rotation.rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);
  rotation.recordRotationInHarmonics(atoms[1]);

  for (size_t p = 0; p < points.size(); ++p) {
    EXPECT_NEAR(std::abs(bandValue(coefficients, 1, 2, points[p]) - before[p]), 0.0, 1e-12 * (1 + std::abs(before[p])))
        << "point " << p;
  }
}

// This applies the p-block of the worked 90-degree case to the coefficient rows: the new p_y row
// takes the old p_x row, p_z stays, and the new p_x row is minus the old p_y row. Atom 0's s row
// is unchanged, and the overlap entries move in the same way.
TEST_F(AtomRotationFixture, QuarterTurnAboutZPutsTheOldPxInThePyRow) {
  const Eigen::MatrixXcd S = overlap;
  const std::vector<Eigen::MatrixXcd> C = coefficients;
  BasisRotation(Eigen::Vector3d(0, 0, 1), 90.0)
      .rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);
  // the p shell stands at 1 (p_y), 2 (p_z), 3 (p_x)
  for (size_t s = 0; s < 2; ++s) {
    EXPECT_LT((coefficients[s].row(1) - C[s].row(3)).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((coefficients[s].row(2) - C[s].row(2)).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((coefficients[s].row(3) + C[s].row(1)).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((coefficients[s].row(0) - C[s].row(0)).cwiseAbs().maxCoeff(), 1e-12);
  }
  EXPECT_NEAR(std::abs(overlap(1, 0) - S(3, 0)), 0.0, 1e-14);
  EXPECT_NEAR(std::abs(overlap(3, 16) + S(1, 16)), 0.0, 1e-14);
}

// The first check makes sure the 47-degree turn really changed the overlaps by more than 1e-3, so
// restoring them with -47 degrees is not trivially true.
TEST_F(AtomRotationFixture, ARotationAndItsInverseRestoreTheMatrices) {
  const Eigen::MatrixXcd S = overlap;
  const std::vector<Eigen::MatrixXcd> C = coefficients;
  const Eigen::Vector3d axis(0.3, 0.3, -1.0);
  BasisRotation(axis, 47.0).rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);
  EXPECT_GT((overlap - S).cwiseAbs().maxCoeff(), 1e-3);
  BasisRotation(axis, -47.0).rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);
  EXPECT_LT((overlap - S).cwiseAbs().maxCoeff(), 1e-13);
  for (size_t s = 0; s < 2; ++s) EXPECT_LT((coefficients[s] - C[s]).cwiseAbs().maxCoeff(), 1e-12);
}

// Atom 0 has only an s function, whose D_0 is 1, and atom 3 has no functions, so both calls must
// leave the overlap bitwise equal. A zero angle on atom 1 may differ only by rounding.
TEST_F(AtomRotationFixture, SOnlyAtomsEmptyAtomsAndZeroAnglesChangeNothing) {
  const Eigen::MatrixXcd S = overlap;
  const std::vector<Eigen::MatrixXcd> C = coefficients;
  const BasisRotation turn(Eigen::Vector3d(1, 2, 3), 77.0);
  turn.rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 0, overlap, coefficients);
  turn.rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 3, overlap, coefficients);
  EXPECT_EQ(overlap, S);
  BasisRotation(Eigen::Vector3d(1, 2, 3), 0.0)
      .rotateBasisfunctionsOfAtomInMatrices(atoms, basisSize(), 1, overlap, coefficients);
  EXPECT_LT((overlap - S).cwiseAbs().maxCoeff(), 1e-15);
  for (size_t s = 0; s < 2; ++s) EXPECT_LT((coefficients[s] - C[s]).cwiseAbs().maxCoeff(), 1e-12);
}

TEST_F(AtomRotationFixture, RecordingMarksTheAtomsHarmonicsRotatedOnlyForARealRotation) {
  const Eigen::Vector3d direction(0.3, -0.8, 0.5);
  // A reference to atom 1's p_x harmonic (index 3, m = 1), so that changes made by recording are
  // visible here.
  SphericalHarmonic& px = *basis[3]->getMappedSphericalHarmonic();
  const double unrotated = px.value(direction);

  // Recording a zero-angle turn must leave the harmonic's value bitwise unchanged.
  BasisRotation(Eigen::Vector3d(0, 0, 1), 0.0).recordRotationInHarmonics(atoms[1]);
  EXPECT_EQ(px.value(direction), unrotated);

  const BasisRotation quarterTurn(Eigen::Vector3d(0, 0, 1), 90.0);
  quarterTurn.recordRotationInHarmonics(atoms[1]);
  EXPECT_NEAR(px.value(direction), SphericalHarmonic(1, 1).value(quarterTurn.getCartesianRotationMatrix() * direction),
              1e-15);
  // p_x at the direction turned a quarter about z is minus p_y at the direction
  EXPECT_NEAR(px.value(direction), -SphericalHarmonic(1, -1).value(direction), 1e-15);
  // other atoms' harmonics are not touched
  EXPECT_EQ(basis[0]->getMappedSphericalHarmonic()->value(direction), SphericalHarmonic(0, 0).value(direction));
}

// Each case must throw, log a line that begins with "ERROR: basis rotation: " (rfind at position 0
// tests the prefix), and leave the overlap and the spin-0 coefficients bitwise unchanged. Valid
// atoms are 0..3 and atom 1's last index is 15, so a basis size of 10 is too small. A zero axis
// makes D_1 equal to cos(90 deg) I, which is nearly zero.
TEST_F(AtomRotationFixture, BasesThatCannotBeRotatedAreRejectedBeforeAnyMatrixChanges) {
  const Eigen::MatrixXcd S = overlap;
  const std::vector<Eigen::MatrixXcd> C = coefficients;
  const BasisRotation turn(Eigen::Vector3d(1, 0, 0), 30.0);

  struct Case {
    std::string what;
    std::function<void()> prepare;
    int atom;
    Eigen::Index basisSize;
    const BasisRotation* rotation;
  };
  const BasisRotation zeroAxis(Eigen::Vector3d::Zero(), 90.0);
  const std::vector<Case> cases = {
      {"no such atom", [] {}, 4, 17, &turn},
      {"negative atom", [] {}, -1, 17, &turn},
      {"basis smaller than the atoms' functions", [] {}, 1, 10, &turn},
      {"zero axis on a p shell", [] {}, 1, 17, &zeroAxis},
      {"p_x before p_y",
       [this] {
         basis[1]->setM(1);
         basis[3]->setM(-1);
       },
       1, 17, &turn},
      {"functions not in atom order", [this] { basis[1]->setIndex(7); }, 1, 17, &turn},
  };
  // The prepare steps change the shared fixture and are never undone, so they accumulate over the
  // cases in the listed order.
  for (const Case& c : cases) {
    c.prepare();
    // A fresh capture for each case, so the prefix check reads the text logged during that case's
    // call.
    RunLogCapture log;
    EXPECT_THROW(c.rotation->rotateBasisfunctionsOfAtomInMatrices(atoms, c.basisSize, c.atom, overlap, coefficients),
                 std::runtime_error)
        << c.what;
    EXPECT_EQ(log.text().rfind("ERROR: basis rotation: ", 0), 0u) << c.what << ": " << log.text();
    EXPECT_EQ(overlap, S) << c.what;
    EXPECT_EQ(coefficients[0], C[0]) << c.what;
  }
  // The zero axis leaves s functions as they are, so an s-only atom may still be "rotated".
  EXPECT_NO_THROW(zeroAxis.rotateBasisfunctionsOfAtomInMatrices(atoms, 17, 0, overlap, coefficients));
}

// Nine l = 4 functions with indices m + 4 = 0..8 on one atom. The call must throw, and the overlap
// must remain the identity.
TEST(BasisRotationOfGFunctions, IsRejectedBecauseOnlySpdfShellsHaveMatrices) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity() * 20.0);
  std::vector<AtomPtr> atoms = {boost::make_shared<Atom>(0, "c", Eigen::Vector3d::Zero(), cell)};
  std::vector<BungeSTOPtr> shell;
  for (int m = -4; m <= 4; ++m) {
    shell.push_back(boost::make_shared<BungeSTO>(atoms[0], 5, 4, m, "Koga"));
    shell.back()->setIndex(m + 4);
    atoms[0]->addBasisFunction(shell.back().get());
  }
  Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(9, 9);
  std::vector<Eigen::MatrixXcd> coefficients = {Eigen::MatrixXcd::Identity(9, 9)};
  EXPECT_THROW(BasisRotation(Eigen::Vector3d(0, 0, 1), 45.0)
                   .rotateBasisfunctionsOfAtomInMatrices(atoms, 9, 0, overlap, coefficients),
               std::runtime_error);
  EXPECT_EQ(overlap, Eigen::MatrixXcd::Identity(9, 9));
}
