#pragma once
// One rotation of space, given by an axis and an angle, and what it does to the
// real spherical harmonics of l = 0 ... 3: D_l with S_l(R n) = D_l S_l(n), rows
// and columns in the order m = -l ... l of lmNames (realHarmonicRotation.h).
// The crystal in the local basis builds one object per requested rotation on the
// calling thread; afterwards the object is only read, from any number of threads.

#include <Eigen/Core>
#include <deque>
#include <vector>

#include "LCAO/LCAOKpoint.h"
#include "common/Atom.h"

class LCAOCrystal;

class BasisRotation {
 public:
  //! the right-handed rotation by angle (degrees) about axis (any length; a zero axis is
  //! kept as it is and then gives cos(angle) times the identity for R)
  BasisRotation(const Eigen::Vector3d& axis, double angle);
  virtual ~BasisRotation() = default;

  //! moves the object to the rotation by angle (degrees) about axis and rebuilds C_l and D_l
  void setRotationParameters(const Eigen::Vector3d& axis, double angle);
  //! the Cartesian rotation matrix R, from the stored axis and angle (about z by 90 degrees it maps x to y)
  Eigen::Matrix3d getCartesianRotationMatrix() const;

  //! A_l for l = 0 ... 3, (2l+1) x (2l+1): polynomials of P_l in harmonics of order l
  const std::deque<Eigen::MatrixXd>& getAMatrices() const { return _AMats; }
  //! C_l for l = 0 ... 3, (2l+1) x (2l+1): polynomials at R r in polynomials at r
  const std::deque<Eigen::MatrixXd>& getCMatrices() const { return _CMats; }
  //! D_l for l = 0 ... 3, (2l+1) x (2l+1): harmonics at R n in harmonics at n
  const std::deque<Eigen::MatrixXd>& getDMatrices() const { return _DMats; }
  //! rotation angle, radians
  double getAngleInRad() const { return _angleInRad; }
  //! rotation axis, of unit length unless it was given as zero
  const Eigen::Vector3d& getRotationAxis() const { return _rotationAxis; }

  //! rotates the basis functions of atom atAtom of atoms in the matrices of one k-point:
  //! overlap (N x N, N = numberOfBasisFunctions) and one coefficient matrix per spin
  //! (N x bands). The atoms hold their functions in the crystal's basis order. Throws
  //! std::runtime_error after an "ERROR: " line, before changing anything, when the
  //! atom does not exist or its functions are not whole shells m = -l ... l at
  //! consecutive basis indices with l <= 3. Does not record the rotation in the harmonics.
  void rotateBasisfunctionsOfAtomInMatrices(const std::vector<AtomPtr>& atoms, Eigen::Index numberOfBasisFunctions,
                                            int atAtom, Eigen::MatrixXcd& overlap,
                                            std::vector<Eigen::MatrixXcd>& coefficients) const;
  //! records R in the shared harmonic of every basis function of atom (identity R clears
  //! the rotated flag); writes shared objects, so call it on one thread only
  void recordRotationInHarmonics(const AtomPtr& atom) const;

  // ------------------------------------------------------------ k-points of the crystal
  // The harmonics are shared by every atom with the same (l, m), so the rotation is
  // recorded in them by the calling thread only, never from a parallel loop.

  //! turns the basis functions of atom atAtom (index into the k-point's crystal's atom list)
  //! at kpoint: S(k) <- T S(k) T^T, every spin's C_s <- the solution of S' C' = T S C_s;
  //! then records R in the harmonics of the atom's functions. Calling thread only.
  void rotateBasisfunctionsOfKpointAtAtom(LCAOKpointPtr kpoint, int atAtom) const;
  //! rotateAllBasisfunctionsOfKpoint for every k-point of crystal, in list order
  void rotateAllBasisfunctions(LCAOCrystal& crystal) const;
  //! rotateBasisfunctionsOfKpointAtAtom for every atom of the k-point's crystal, in index order
  void rotateAllBasisfunctionsOfKpoint(LCAOKpointPtr kpoint) const;
  //! turns atom atAtom at every k-point of crystal in one parallel loop over the k-points
  //! (static schedule), then records R in the atom's harmonics once, after the loop. The
  //! error of any k-point is raised after the loop, the matrices of the others turned.
  void rotateBasisfunctionsOfAllKpointsAtAtom(LCAOCrystal& crystal, int atAtom) const;

 private:
  //! zero angle and axis scalars, fixed A_l
  void _initBasisRotation();
  //! fills A_0 ... A_3
  void _initAMatrices();
  //! fills C_0 ... C_3 from R
  void _calcCMatrices();
  //! fills C_l, then D_l = A_l^-1 C_l A_l
  void _calcDMatrices();
  //! the rotation block of atom atAtom (n x n for its n functions) and its first basis index;
  //! throws after an "ERROR: " line when the atom's functions cannot be rotated
  Eigen::MatrixXd _atomBlock(const std::vector<AtomPtr>& atoms, Eigen::Index numberOfBasisFunctions, int atAtom,
                             Eigen::Index& firstBasisIndex) const;

  //! rotation angle, radians
  double _angleInRad;
  //! rotation axis u, unit length after construction unless it was the zero vector
  Eigen::Vector3d _rotationAxis;
  //! A_0 ... A_3, element l is (2l+1) x (2l+1)
  std::deque<Eigen::MatrixXd> _AMats;
  //! C_0 ... C_3, same shapes
  std::deque<Eigen::MatrixXd> _CMats;
  //! D_0 ... D_3, same shapes
  std::deque<Eigen::MatrixXd> _DMats;
  //! components of u
  double _ux, _uy, _uz;
  //! squares of the components of u
  double _ux2, _uy2, _uz2;
  //! cos and sin of the angle
  double _ca, _sa;
};
