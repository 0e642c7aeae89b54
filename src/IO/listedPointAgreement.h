#pragma once
// K-points and atom positions that one file lists and another records as well: the
// wavefunctions are those of the points their own file holds, so a list that differs from
// them (a point changed, two points swapped) belongs to another calculation. Both sides are
// compared to the precision their files print.

#include <Eigen/Core>

#include <string>

namespace listedPointAgreement {

//! one unit of the last digit that the text of a number shows: 1e-4 for "0.1905", 1e-9 for
//! "1.66666667E-01", 1 for "3"; 0 when word does not begin with a number
double lastDigitUnit(const std::string& word);

//! the largest lastDigitUnit of the first count numbers (separated by blanks or running into
//! each other, as "-0.4286-0.0476") that text begins with
double largestLastDigitUnit(const std::string& text, int count);

//! how far two points of fractional coordinates lie apart along the axis where they lie
//! farthest apart (NaN when either is not finite)
double largestDifference(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

//! largestDifference after the difference is brought to the nearest lattice vector: a position
//! and the same plus a lattice vector are one atom
double largestDifferenceOfPositions(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

//! whether two values of one quantity, each printed with its file's last-digit unit, can be the
//! same number: they differ by no more than the two units together (one unit of each side is
//! twice what rounding to it can make) and the binary rounding of their conversion
bool agreeToPrintedPrecision(double difference, double firstUnit, double secondUnit);

//! "0.25 0 0": the coordinates as a message gives them
std::string pointText(const Eigen::Vector3d& point);

}  // namespace listedPointAgreement
