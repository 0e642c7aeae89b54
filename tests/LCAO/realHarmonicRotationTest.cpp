// Kernels of the basis rotation: the polynomial forms of the real harmonics and
// their rotation against the library-based SphericalHarmonic at random points,
// the rotation matrix against Eigen's axis-angle, the block transformation of a
// basis and the transformation of overlap and coefficient matrices by its
// invariants (Hermiticity, spectrum, band overlaps).

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <Eigen/Geometry>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/realHarmonicRotation.h"
#include "common/SphericalHarmonic.h"

namespace {

//! agreement of values and matrix entries of order 1 computed in different ways
constexpr double tolerance = 1e-12;
// Bounds of the uniform angle drawn in randomRotation, which gives angles in [-pi, pi).
constexpr double pi = 3.141592653589793;

// Each coordinate is an independent standard Gaussian, so the directions spread evenly over the
// sphere while the lengths vary; one seed always yields the same points, which keeps each test
// reproducible.
std::vector<Eigen::Vector3d> randomPoints(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  std::vector<Eigen::Vector3d> points;
  for (size_t i = 0; i < count; ++i) points.emplace_back(gaussian(generator), gaussian(generator), gaussian(generator));
  return points;
}

//! a rotation from Eigen's axis-angle, independent of the kernel's formula
Eigen::Matrix3d randomRotation(unsigned seed) {
  // The angle comes from this generator and the axis from randomPoints with seed + 1000, so the
  // two are drawn from separate streams of one seed.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> angle(-pi, pi);
  return Eigen::AngleAxisd(angle(generator), randomPoints(1, seed + 1000)[0].normalized()).toRotationMatrix();
}

//! the homogeneous polynomials P_l, written out as the basis of the rotation
std::vector<double> cartesianPolynomials(int l, const Eigen::Vector3d& r) {
  // rr is the squared length that the trace-free combinations such as 3z^2 - r^2 and 5z^2 - r^2
  // need.
  const double x = r.x(), y = r.y(), z = r.z(), rr = r.squaredNorm();
  // Any l above 2 falls to the l = 3 set; the order of each list is the order of rows that A and C
  // are checked against, so reordering it breaks the tests below.
  switch (l) {
    case 0:
      return {1.0};
    case 1:
      return {x, y, z};
    case 2:
      return {y * z, x * z, x * y, x * x - y * y, 3 * z * z - rr};
    default:
      return {x * (5 * z * z - rr),    y * (5 * z * z - rr),    z * (5 * z * z - 3 * rr), x * y * z,
              y * (3 * x * x - y * y), x * (x * x - 3 * y * y), z * (x * x - y * y)};
  }
}

//! the real harmonics of order l at the direction of r, in the order m = -l ... l
Eigen::VectorXd harmonics(int l, const Eigen::Vector3d& r) {
  Eigen::VectorXd values(2 * l + 1);
  // Entry m + l holds order m: for l = 1, m = -1, 0, 1 go to entries 0, 1, 2.
  for (int m = -l; m <= l; ++m) values(m + l) = SphericalHarmonic(l, m).value(r);
  return values;
}

Eigen::MatrixXd harmonicRotationFor(int l, const Eigen::Matrix3d& rotation) {
  // D combines A and C for one l; the tests below check that it turns harmonics at n into
  // harmonics at rotation * n.
  return harmonicRotationMatrix(harmonicsToPolynomialsMatrix(l), polynomialRotationMatrix(l, rotation));
}

std::deque<Eigen::MatrixXd> harmonicRotationsFor(const Eigen::Matrix3d& rotation) {
  std::deque<Eigen::MatrixXd> matrices;
  // Entry l of the deque is D for angular momentum l, the indexing atomRotationBlock relies on
  // when it places D[l] for each shell.
  for (int l = 0; l <= maxRotatedAngularMomentum; ++l) matrices.push_back(harmonicRotationFor(l, rotation));
  return matrices;
}

}  // namespace

TEST(RealHarmonicRotation, PolynomialsAreRadiusToTheLTimesHarmonicsThroughA) {
  // A_0 = (1) is only a placeholder: D_0 = (1) whatever it is.
  EXPECT_EQ(harmonicsToPolynomialsMatrix(0), Eigen::MatrixXd::Ones(1, 1));
  for (int l = 1; l <= 3; ++l) {
    const Eigen::MatrixXd A = harmonicsToPolynomialsMatrix(l);
    ASSERT_EQ(A.rows(), 2 * l + 1);
    ASSERT_EQ(A.cols(), 2 * l + 1);
    for (const Eigen::Vector3d& r : randomPoints(20, 7 + l)) {
      // The harmonics are taken at the direction of r, so multiplying by |r|^l restores the degree
      // of the homogeneous polynomials.
      const Eigen::VectorXd expected = A * harmonics(l, r) * std::pow(r.norm(), l);
      const std::vector<double> polynomials = cartesianPolynomials(l, r);
      for (int i = 0; i <= 2 * l; ++i) {
        // The polynomials grow like |r|^l, so the tolerance scales with them: at |r| = 2 and l = 3
        // it is 9e-12.
        EXPECT_NEAR(polynomials[static_cast<size_t>(i)], expected(i), tolerance * (1 + std::pow(r.norm(), l)))
            << "l=" << l << " i=" << i;
      }
    }
  }
}

TEST(RealHarmonicRotation, CExpandsPolynomialsAtTheRotatedPoint) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Eigen::Matrix3d rotation = randomRotation(seed);
    for (int l = 0; l <= 3; ++l) {
      const Eigen::MatrixXd C = polynomialRotationMatrix(l, rotation);
      for (const Eigen::Vector3d& r : randomPoints(10, 100 + seed)) {
        // C must expand the polynomials at the rotated point in the same polynomials at the
        // unrotated point: P(rotation * r) = C P(r).
        const std::vector<double> rotated = cartesianPolynomials(l, rotation * r);
        const std::vector<double> plain = cartesianPolynomials(l, r);
        // Map views the vector's storage as an Eigen vector of 2l + 1 entries, the length
        // cartesianPolynomials returns for l.
        const Eigen::VectorXd expanded = C * Eigen::Map<const Eigen::VectorXd>(plain.data(), 2 * l + 1);
        for (int i = 0; i <= 2 * l; ++i) {
          EXPECT_NEAR(rotated[static_cast<size_t>(i)], expanded(i), 1e-11) << "l=" << l << " i=" << i;
        }
      }
    }
  }
}

TEST(RealHarmonicRotation, DCarriesHarmonicsToTheRotatedDirectionAndIsOrthogonal) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    const Eigen::Matrix3d rotation = randomRotation(seed);
    for (int l = 0; l <= 3; ++l) {
      const Eigen::MatrixXd D = harmonicRotationFor(l, rotation);
      // D must be orthogonal, D D^T = I, to within 1e-14 entrywise.
      EXPECT_LT((D * D.transpose() - Eigen::MatrixXd::Identity(2 * l + 1, 2 * l + 1)).cwiseAbs().maxCoeff(), 1e-14);
      for (const Eigen::Vector3d& n : randomPoints(10, 200 + seed)) {
        // Rotating the direction equals applying D to the harmonics: Y(rotation * n) = D Y(n).
        EXPECT_LT((harmonics(l, rotation * n) - D * harmonics(l, n)).cwiseAbs().maxCoeff(), 1e-14)
            << "l=" << l << " seed=" << seed;
      }
    }
  }
}

TEST(RealHarmonicRotation, RotationMatrixIsEigensAxisAngleRotation) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const Eigen::Vector3d axis = randomPoints(1, seed)[0].normalized();
    // Seeds 1 to 5 give angles -0.7, -0.3, 0.1, 0.5 and 0.9 radians.
    const double angle = 0.4 * seed - 1.1;
    const Eigen::Matrix3d expected = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    // The kernel takes the cosine and sine rather than the angle, so both are passed computed from
    // one angle.
    EXPECT_LT((cartesianRotationMatrix(axis, std::cos(angle), std::sin(angle)) - expected).cwiseAbs().maxCoeff(),
              1e-15);
  }
  // No axis to turn about: what is left is cos a on the diagonal.
  EXPECT_EQ(cartesianRotationMatrix(Eigen::Vector3d::Zero(), 0.25, 0.9), 0.25 * Eigen::Matrix3d::Identity());
}

TEST(RealHarmonicRotation, AngularMomentaAboveThreeHaveNoMatrices) {
  // Only l from 0 to 3 has matrices; both l = 4 and l = -1 throw std::out_of_range.
  EXPECT_THROW(harmonicsToPolynomialsMatrix(4), std::out_of_range);
  EXPECT_THROW(harmonicsToPolynomialsMatrix(-1), std::out_of_range);
  EXPECT_THROW(polynomialRotationMatrix(4, Eigen::Matrix3d::Identity()), std::out_of_range);
}

TEST(AtomRotationBlock, PlacesOneDBlockPerShellOnTheDiagonal) {
  const std::deque<Eigen::MatrixXd> D = harmonicRotationsFor(randomRotation(3));
  // The atom: s, p, d, f and another p, from basis index 2 of a basis of 22.
  const std::vector<int> ls = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1};
  // The count is 1 + 3 + 5 + 7 + 3 = 19 functions, from index 2 up to 20, inside the basis of 22.
  const Eigen::Index count = static_cast<Eigen::Index>(ls.size());
  const Eigen::MatrixXd block = atomRotationBlock(22, 2, ls, D);

  Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(count, count);
  Eigen::Index i = 0;
  // The expected block is diagonal in shells, with offsets 0, 1, 4, 9 and 16 for s, p, d, f and
  // the second p.
  for (int l : {0, 1, 2, 3, 1}) {
    expected.block(i, i, 2 * l + 1, 2 * l + 1) = D[static_cast<size_t>(l)];
    i += 2 * l + 1;
  }
  // Exact equality requires the entries of D to be placed unchanged and every entry outside the
  // shell blocks to be zero.
  EXPECT_EQ(block, expected);
  // An atom without functions gives an empty block, even when the first index equals the basis
  // size.
  EXPECT_EQ(atomRotationBlock(5, 5, {}, D).size(), 0);
}

TEST(AtomRotationBlock, RejectsBasesItCannotRotateWithAnErrorLine) {
  const std::deque<Eigen::MatrixXd> D = harmonicRotationsFor(randomRotation(4));
  struct Case {
    std::string what;
    Eigen::Index n;
    Eigen::Index first;
    std::vector<int> ls;
    std::deque<Eigen::MatrixXd> rotations;
  };
  // In the last case the zero axis with cosine 0 gives the zero matrix (cos a on the diagonal, as
  // tested above), so the D handed over are not rotations and must be rejected.
  const std::vector<Case> cases = {
      {"incomplete p shell", 5, 0, {0, 1, 1}, D},
      {"p shell interrupted by s", 5, 0, {1, 0, 1, 1}, D},
      {"g function", 9, 0, {4, 4, 4, 4, 4, 4, 4, 4, 4}, D},
      {"shells past the end of the basis", 3, 1, {1, 1, 1}, D},
      {"negative first index", 3, -1, {0}, D},
      {"zero axis at 90 degrees",
       3,
       0,
       {1, 1, 1},
       harmonicRotationsFor(cartesianRotationMatrix(Eigen::Vector3d::Zero(), 0.0, 1.0))},
  };
  for (const Case& c : cases) {
    RunLogCapture log;
    EXPECT_THROW(atomRotationBlock(c.n, c.first, c.ls, c.rotations), std::runtime_error) << c.what;
    // rfind at position 0 is a prefix test: the captured log must start with the error line.
    EXPECT_EQ(log.text().rfind("ERROR: basis rotation: ", 0), 0u) << c.what << ": " << log.text();
  }
}

namespace {

struct KpointMatrices {
  Eigen::MatrixXcd overlap;
  std::vector<Eigen::MatrixXcd> coefficients;
};

//! a Hermitian positive-definite overlap and two spins of band coefficients
KpointMatrices randomKpoint(Eigen::Index n, Eigen::Index bands, unsigned seed) {
  // Eigen's Random draws from std::rand, so seeding it here makes the matrices repeatable.
  std::srand(seed);
  const Eigen::MatrixXcd M = Eigen::MatrixXcd::Random(n, n);
  KpointMatrices k;
  // M^H M / n is positive semidefinite; adding the identity lifts every eigenvalue to at least 1,
  // so the overlap is Hermitian positive definite and well conditioned.
  k.overlap = M.adjoint() * M / static_cast<double>(n) + Eigen::MatrixXcd::Identity(n, n);
  k.coefficients = {Eigen::MatrixXcd::Random(n, bands), Eigen::MatrixXcd::Random(n, bands)};
  return k;
}

}  // namespace

TEST(RotateAtomBlockInMatrices, AgreesWithTheFullTransformationAndItsQRSolve) {
  const std::vector<int> ls = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
  const Eigen::Index n = 20, first = 3;
  // With n = 20 and first = 3 the 16 functions cover indices 3 to 18, leaving 0 to 2 and 19
  // outside the block.
  const Eigen::MatrixXd block = atomRotationBlock(n, first, ls, harmonicRotationsFor(randomRotation(5)));
  // T is the full basis transformation: the identity with the atom's block in place, against which
  // the in-place routine is compared.
  Eigen::MatrixXd T = Eigen::MatrixXd::Identity(n, n);
  T.block(first, first, block.rows(), block.cols()) = block;
  // T is real, so after the cast its transpose equals its adjoint.
  const Eigen::MatrixXcd complexT = T.cast<std::complex<double>>();

  const KpointMatrices before = randomKpoint(n, 6, 11);
  KpointMatrices after = before;
  rotateAtomBlockInMatrices(block, first, after.overlap, after.coefficients);

  // S' = T S T^T and C' the solution of S' C' = T S C by a complete-pivoting QR decomposition
  const Eigen::MatrixXcd overlap = complexT * before.overlap * complexT.transpose();
  // One decomposition of the rotated overlap serves both spins.
  const Eigen::FullPivHouseholderQR<Eigen::MatrixXcd> qr(overlap);
  EXPECT_LT((after.overlap - overlap).cwiseAbs().maxCoeff(), 1e-13);
  for (size_t s = 0; s < 2; ++s) {
    // The tolerance is looser than for the overlap because solving the system amplifies rounding.
    const Eigen::MatrixXcd solved = qr.solve(complexT * before.overlap * before.coefficients[s]);
    EXPECT_LT((after.coefficients[s] - solved).cwiseAbs().maxCoeff(), 1e-10) << "spin " << s;
  }
}

TEST(RotateAtomBlockInMatrices, KeepsHermiticitySpectrumAndBandOverlaps) {
  const std::vector<int> ls = {0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
  const Eigen::Index n = 20;
  const Eigen::MatrixXd block = atomRotationBlock(n, 3, ls, harmonicRotationsFor(randomRotation(6)));
  KpointMatrices before = randomKpoint(n, 6, 12);
  KpointMatrices after = before;
  rotateAtomBlockInMatrices(block, 3, after.overlap, after.coefficients);

  EXPECT_LT((after.overlap - after.overlap.adjoint()).cwiseAbs().maxCoeff(), 1e-14);
  // The block is orthogonal, so T S T^T is a similarity transformation and keeps the eigenvalues.
  const Eigen::VectorXd spectrumBefore = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(before.overlap).eigenvalues();
  const Eigen::VectorXd spectrumAfter = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(after.overlap).eigenvalues();
  EXPECT_LT((spectrumBefore - spectrumAfter).cwiseAbs().maxCoeff(), 1e-13);
  for (size_t s = 0; s < 2; ++s) {
    // With C' = S'^-1 T S C and S' = T S T^T, C'^H S' C' reduces to C^H S C, so band overlaps must
    // survive.
    const Eigen::MatrixXcd bandOverlapBefore =
        before.coefficients[s].adjoint() * before.overlap * before.coefficients[s];
    const Eigen::MatrixXcd bandOverlapAfter = after.coefficients[s].adjoint() * after.overlap * after.coefficients[s];
    EXPECT_LT((bandOverlapBefore - bandOverlapAfter).cwiseAbs().maxCoeff(), 1e-12) << "spin " << s;
  }
  // the rows and columns of the other functions are untouched
  EXPECT_EQ(after.overlap.topLeftCorner(3, 3), before.overlap.topLeftCorner(3, 3));
  // Row 19 lies after the block, so its coefficients must stay exactly as they were.
  EXPECT_EQ(after.coefficients[0].bottomRows(1), before.coefficients[0].bottomRows(1));
}

TEST(RotateAtomBlockInMatrices, RejectsMismatchedShapesWithoutChangingAnything) {
  const Eigen::MatrixXd block = Eigen::MatrixXd::Identity(3, 3);
  struct Case {
    std::string what;
    Eigen::Index first;
    bool extraSpin;
  };
  // The first case adds a spin of 5 rows against an overlap of 4; the second puts the 3 by 3 block
  // at index 2, reaching index 4 of a basis of 4.
  for (const Case& c : std::vector<Case>{{"coefficients of 5 rows", 0, true}, {"block past the end", 2, false}}) {
    KpointMatrices k = randomKpoint(4, 2, 3);
    if (c.extraSpin) k.coefficients.push_back(Eigen::MatrixXcd::Zero(5, 2));
    // The copy lets the checks below confirm that a rejected call leaves the overlap and the
    // coefficients as they were.
    const KpointMatrices original = k;
    RunLogCapture log;
    EXPECT_THROW(rotateAtomBlockInMatrices(block, c.first, k.overlap, k.coefficients), std::runtime_error) << c.what;
    EXPECT_EQ(k.overlap, original.overlap) << c.what;
    EXPECT_EQ(k.coefficients[0], original.coefficients[0]) << c.what;
  }
}
