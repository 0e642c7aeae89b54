#pragma once
// Kernels that turn a rotation of space into rotations of the real spherical
// harmonics and of the local basis. The harmonics are those of
// SphericalHarmonic, in the order m = -l ... l of lmNames; for every l up to
// maxRotatedAngularMomentum the harmonic rotation D_l satisfies
//   S_l(R n) = D_l S_l(n)   for every unit vector n.
// The route goes through homogeneous Cartesian polynomials of degree l,
//   P_0 = (1),  P_1 = (x, y, z),
//   P_2 = (yz, xz, xy, x^2 - y^2, 3z^2 - r^2),
//   P_3 = (x(5z^2 - r^2), y(5z^2 - r^2), z(5z^2 - 3r^2), xyz, y(3x^2 - y^2),
//          x(x^2 - 3y^2), z(x^2 - y^2)),
// each of which is one harmonic times a constant, so that
//   P_l(r) = |r|^l A_l S_l(r/|r|),  P_l(R r) = C_l P_l(r),  D_l = A_l^-1 C_l A_l.

#include <Eigen/Core>
#include <deque>
#include <vector>

//! the largest l whose harmonics can be rotated (the local basis holds s, p, d and f only)
constexpr int maxRotatedAngularMomentum = 3;

//! the right-handed rotation by the angle a with cos a = cosAngle, sin a = sinAngle about
//! axis, taken as given (not normalised): R = cos a 1 + sin a [axis]_x + (1 - cos a) axis axis^T.
//! A zero axis gives cos a times the identity.
Eigen::Matrix3d cartesianRotationMatrix(const Eigen::Vector3d& axis, double cosAngle, double sinAngle);

//! A_l, (2l+1) x (2l+1): row i holds polynomial i of P_l in the harmonics of order l
//! (column k = m + l); A_0 = (1), since any non-zero value gives D_0 = (1).
//! Throws std::out_of_range for l outside 0 ... 3.
Eigen::MatrixXd harmonicsToPolynomialsMatrix(int l);

//! C_l, (2l+1) x (2l+1): row i holds polynomial i of P_l taken at rotation * r, expanded
//! in the polynomials of P_l at r. rotation must be orthogonal times a constant for the
//! expansion to exist. Throws std::out_of_range for l outside 0 ... 3.
Eigen::MatrixXd polynomialRotationMatrix(int l, const Eigen::Matrix3d& rotation);

//! D_l = A_l^-1 C_l A_l from A_l and C_l of the same l
Eigen::MatrixXd harmonicRotationMatrix(const Eigen::MatrixXd& harmonicsToPolynomials,
                                       const Eigen::MatrixXd& polynomialRotation);

//! the block of the basis transformation T that rotates one atom's functions, n x n for
//! the atom's n functions: one D_l per shell on the diagonal, the shells taken in order
//! with the angular momenta angularMomenta (one entry per function, so a shell of l
//! contributes 2l+1 equal entries). The whole T is the N x N identity with this block at
//! rows and columns firstBasisIndex ... firstBasisIndex + n - 1. harmonicRotations holds
//! D_0 ... D_3. Throws std::runtime_error after an "ERROR: " line when a shell is
//! incomplete, has l above maxRotatedAngularMomentum, runs past the basis of
//! numberOfBasisFunctions, or when a D_l it uses is not orthogonal (a zero rotation axis).
Eigen::MatrixXd atomRotationBlock(Eigen::Index numberOfBasisFunctions, Eigen::Index firstBasisIndex,
                                  const std::vector<int>& angularMomenta,
                                  const std::deque<Eigen::MatrixXd>& harmonicRotations);

//! carries a k-point's matrices into the basis chi'_i = sum_j T_ij chi_j, T the identity
//! except for the orthogonal block at firstBasisIndex: overlap S (N x N) becomes T S T^T,
//! and every spin's coefficient matrix C (N x bands) becomes T C, the solution of
//! (T S T^T) C' = T S C. Only the block's rows and columns are touched, O(N n) work.
//! Throws std::runtime_error after an "ERROR: " line, before changing anything, when the
//! shapes do not fit.
void rotateAtomBlockInMatrices(const Eigen::MatrixXd& block, Eigen::Index firstBasisIndex, Eigen::MatrixXcd& overlap,
                               std::vector<Eigen::MatrixXcd>& coefficients);

//! largest deviation of D_l D_l^T from the identity that still counts as a rotation
constexpr double harmonicRotationOrthogonalityTolerance = 1e-8;
