#pragma once
// The cell pw.x builds for a Bravais lattice index (ibrav) from the shape parameters of its
// input, celldm(2) to celldm(6) or the edges and cosines A, B, C, cosAB, cosAC, cosBC, as its
// input description defines the vectors. pw.x evaluates them in double precision with a few
// products, quotients and square roots; each vector component comes here with a bound on the
// rounding of such an evaluation, carried through the operations (first order in the unit
// roundoff, with the rounding of the input's numbers as read).

#include <Eigen/Dense>

#include <array>
#include <string>
#include <vector>

namespace pwBravaisLattice {

//! a cell in units of alat (vectors as columns) with, per component, a bound on the rounding of
//! one evaluation of its formula (also in units of alat)
struct BoundedCell {
  Eigen::Matrix3d vectors = Eigen::Matrix3d::Zero();
  Eigen::Matrix3d roundings = Eigen::Matrix3d::Zero();
  //! which versions of pw.x build this layout, where they differ; "" where all do
  std::string versions;
};

//! the shape parameters of an input: celldm[k] is celldm(k) for k = 2 to 6 (0 where not given)
using Shape = std::array<double, 7>;

//! the cells pw.x builds for ibrav from shape, one for each layout its versions have used (the
//! base-centred monoclinic lattice of unique axis b, ibrav -13, changed after version 6.4.1);
//! none for an ibrav pw.x does not know or for 0 (the cell given by its vectors)
std::vector<BoundedCell> cells(int ibrav, const Shape& shape);

//! the shape pw.x takes from edges A, B, C and cosines for ibrav: celldm(2) = B/A, celldm(3) =
//! C/A and the cosines where the lattice has them (cosBC, cosAC, cosAB as celldm(4) to (6) for
//! ibrav 14; cosAC as celldm(5) for -12 and -13; cosAB as celldm(4) for the others)
Shape shapeFromEdges(int ibrav, double a, double b, double c, double cosAB, double cosAC, double cosBC);

//! the keywords of the shape ibrav reads, in the input's celldm form or its edge form
std::vector<std::string> shapeKeywords(int ibrav, bool edgeForm);

//! the alternative_axes text the data file records, with the index |ibrav|, for a lattice of
//! other axes than the one of positive index (ibrav < 0, and 91 recorded as 9); "" for none
std::string alternativeAxes(int ibrav);

}  // namespace pwBravaisLattice
