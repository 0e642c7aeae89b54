#pragma once
// Bonds that a k-point grid cannot tell from shorter ones. On an N1 x N2 x N3 grid the
// phases of every Bloch sum repeat after the translations N1 a1, N2 a2, N3 a3, so the
// real-space element of a bond is that of the shortest image of its vector modulo that
// supercell: a bond outside the supercell's Wigner-Seitz cell shows a shorter one's numbers.

#include <Eigen/Core>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class COInteraction;
class MCCOInteraction;

//! the grid N1 x N2 x N3 on which the k-points (fractional coordinates) lie: per axis the
//! least common denominator of their differences from the first k-point; none when they
//! lie on no grid of at most maximumAliasingGridDivisions points per axis, or when there are none.
//! A difference x has the denominator n when n x lies within tolerancePerDivision times n
//! (coordinates printed to few decimals) of a whole number, or within 1e-5 when that is 0.
std::optional<Eigen::Vector3i> kpointGridOf(const std::vector<Eigen::Vector3d>& kpointsFrac,
                                            double tolerancePerDivision = 0.0);

//! the shortest of the vectors vector - L, L running over the lattice whose vectors are the
//! columns of supercell (Angstrom); vector itself unless an image is shorter by more than
//! aliasingDistanceTolerance. The work does not grow with the cell index of the bond.
Eigen::Vector3d shortestLatticeImage(const Eigen::Vector3d& vector, const Eigen::Matrix3d& supercell);

//! true when vector lies outside the Wigner-Seitz cell of the lattice whose vectors are the
//! columns of supercell: a lattice vector is nearer to it than the origin (by more than
//! aliasingDistanceTolerance; a vector on the cell's boundary is inside)
bool isOutsideWignerSeitzCell(const Eigen::Vector3d& vector, const Eigen::Matrix3d& supercell);

//! the grid with the fewest k-points, at least grid along every axis, whose supercell of
//! lattice (vectors as columns, Angstrom) holds every bond vector in its Wigner-Seitz cell
Eigen::Vector3i gridResolvingBonds(const std::vector<Eigen::Vector3d>& bondVectors, const Eigen::Matrix3d& lattice,
                                   const Eigen::Vector3i& grid);

//! the "WARNING: " block (lines joined by line ends, a line end before the first and none
//! after the last) that names the bonds of the list (numbered as in the curve files) lying
//! outside the Wigner-Seitz cell of the grid's supercell and the grid that resolves them;
//! empty when there are none or the k-points lie on no grid
std::string aliasedBondWarning(const std::vector<COInteraction>& bonds, const Eigen::Matrix3d& lattice,
                               const std::vector<Eigen::Vector3d>& kpointsFrac);

//! the same block for the two-centre bonds and the multi-centre bonds chains[firstChain]
//! onwards (those before are the two-atom copies of the bonds): a chain is named, with the
//! number its curves have in COBICAR, when one of its links (centre to centre, the last back
//! to the first) lies outside the Wigner-Seitz cell, for every such link its length and what
//! it shows; the resolving grid resolves the links too
std::string aliasedBondWarning(const std::vector<COInteraction>& bonds, const std::vector<MCCOInteraction>& chains,
                               std::size_t firstChain, const Eigen::Matrix3d& lattice,
                               const std::vector<Eigen::Vector3d>& kpointsFrac);

//! the two-atom copies of the two-centre bonds bonds that open the multi-centre list: one
//! per bond, and a plain one besides for an absolute bond; the chains of the control file's
//! lines follow them
std::size_t multiCentreCopiesOf(const std::vector<COInteraction>& bonds);

//! the fractional coordinates of a list of k-point pointers, in list order
template <class KpointPointers>
std::vector<Eigen::Vector3d> fractionalCoordinatesOf(const KpointPointers& kpoints) {
  std::vector<Eigen::Vector3d> coordinates;
  coordinates.reserve(kpoints.size());
  for (const auto& kpoint : kpoints) coordinates.push_back(kpoint->getCoordinatesFrac());
  return coordinates;
}

//! most points per axis of a grid the k-points are recognised on
constexpr int maximumAliasingGridDivisions = 240;
//! how far (Angstrom) an image must be shorter than a bond for the bond to count as its alias
constexpr double aliasingDistanceTolerance = 1e-6;
