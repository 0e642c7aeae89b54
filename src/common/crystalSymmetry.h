#pragma once
// The symmetry of a crystal as its structure shows it: the rotations of the lattice that,
// with a translation, carry every atom onto an atom of its own kind, and the stars of
// k-points these rotations (and time reversal) make equivalent. Everything works in
// fractional coordinates: a rotation is an integer matrix W in the basis a1, a2, a3 that
// takes x to W x + t; it takes a k-point (fractional, in b1, b2, b3) to W^T k, modulo a
// reciprocal lattice vector.

#include <Eigen/Core>

#include <cstddef>
#include <vector>

class Crystal;

//! one symmetry operation of a crystal: x -> rotation x + translation, fractional coordinates
struct SymmetryOperation {
  //! W, integer, in the basis of the lattice vectors; orthogonal in Cartesian coordinates
  Eigen::Matrix3i rotation = Eigen::Matrix3i::Identity();
  //! t, fractional, each component in [0, 1)
  Eigen::Vector3d translation = Eigen::Vector3d::Zero();
};

//! How far, in fractional coordinates and in every component, the image of an atom (or of a
//! lattice point) may lie from an atom of its kind for an operation to count as a symmetry.
//! pw.x accepts an operation within 1e-5 in crystal coordinates (accep), with the translation
//! taken from one pair of atoms as here; VASP's default SYMPREC is 1e-5 as well, and ABINIT
//! (tolsym 1e-8) symmetrises the positions it writes, far within this. Every structure these
//! programs took as symmetric is therefore found so here; a larger bound would find symmetry
//! the programs themselves did not. Files print positions to 1e-8 at the coarsest
//! (vasprun.xml), well inside the bound.
constexpr double symmetryPositionTolerance = 1e-5;

//! How far a k-point's fractional coordinate, as the files give it, may lie from the value the
//! DFT program computed with: half a unit of the eighth decimal, the coarsest any file prints
//! (vasprun.xml); pw.x's data file, ABINIT's wave-function header and VASP's IBZKPT hold more
//! digits. A hand-written list of fewer decimals names the points the program computed at
//! as written; points it makes only nearly equivalent are not.
constexpr double kpointCoordinateRounding = 5e-9;

//! the integer matrices W (in the basis of the columns of latticeReal, Angstrom) whose
//! Cartesian form A W A^-1 lies so near a rotation R that R moves every lattice vector within
//! tolerance (fractional, per component) of A W e_i; the identity first. Only the identity for a
//! cell without volume.
std::vector<Eigen::Matrix3i> latticeRotations(const Eigen::Matrix3d& latticeReal,
                                              double tolerance = symmetryPositionTolerance);

//! the symmetry operations of the structure: for every lattice rotation W, one translation t
//! with which each atom i (positionsFrac, fractional) lands within tolerance (per component,
//! modulo the lattice) of an atom of its own kind (kinds[i]: atoms of one kind are alike,
//! those of different kinds never exchanged); the identity first. Pure translations of a
//! supercell are not listed apart: they leave every k-point in place. Without atoms, every
//! lattice rotation with t = 0. Throws std::invalid_argument when kinds and positions differ
//! in number.
std::vector<SymmetryOperation> crystalSymmetryOperations(const Eigen::Matrix3d& latticeReal,
                                                         const std::vector<Eigen::Vector3d>& positionsFrac,
                                                         const std::vector<int>& kinds,
                                                         double tolerance = symmetryPositionTolerance);

//! for every k-point (fractional coordinates), the index of the first k-point of its star:
//! the points W^T k of the operations' rotations, and with timeReversal -k as well, each
//! modulo a reciprocal lattice vector, found among the given points within the files'
//! rounding (kpointCoordinateRounding, grown by what the rotation adds up). A point whose
//! images are not listed is a star of its own where nothing else maps onto it.
std::vector<std::size_t> kpointStars(const std::vector<Eigen::Vector3d>& kpointsFrac,
                                     const std::vector<SymmetryOperation>& operations, bool timeReversal);

//! true when the weighted k-points (fractional coordinates; points of weight 0 left out) are mapped
//! onto themselves by every operation's rotation, each image carrying its point's weight within
//! relative weightTolerance, once time reversal has given back what a halved set leaves out (a
//! point whose inverse is not listed stands for both, with half its weight each). Such a set
//! weights every point of a star alike, as a full grid does: no point stands for its images, so
//! it is no set that symmetry has reduced (though it need not be a grid, as the union of a
//! shifted grid's images under the rotations is not). Points are matched within the files'
//! rounding, as in kpointStars.
bool isSymmetricKpointSet(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights,
                          const std::vector<SymmetryOperation>& operations, double weightTolerance);

//! the symmetry operations of crystal's structure: its lattice and atoms, atoms of one element
//! and data set alike, all others kept apart (atoms whose data sets are not read yet count by
//! element, which can only add operations)
std::vector<SymmetryOperation> crystalSymmetryOperationsOf(const Crystal& crystal);

//! kpointStars of kpointsFrac under the symmetry operations of crystal's structure (its lattice
//! and atoms; atoms of one element and data set alike, all others kept apart) and time
//! reversal, which every calculation read holds: each spin channel's Hamiltonian is real,
//! since the readers refuse spinors
std::vector<std::size_t> kpointStarsOf(const Crystal& crystal, const std::vector<Eigen::Vector3d>& kpointsFrac);
