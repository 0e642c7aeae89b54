#pragma once
// Whether a calculation's k-points are a grid that symmetry has reduced, told from the
// k-points and their weights alone, whatever the DFT program's input says.

#include <Eigen/Core>

#include <vector>

//! how far, relative to the lightest, the weights of k-points may lie apart and still be equal:
//! weights printed with five digits differ by less; a reduction by symmetry makes weights of
//! whole-number ratios, at least 4:3 apart
constexpr double equalKpointWeightTolerance = 1e-3;

//! true when the k-points (fractional coordinates) and their weights do not sample the zone
//! evenly, as a grid reduced by more than time reversal does not. Each point whose inverse is
//! missing stands for both, with half its weight each (a full set and its half under time
//! reversal are the same); the set then samples evenly when every weight is the same and the
//! differences from one point form a group modulo reciprocal lattice vectors: a grid of any
//! shape, shifted as a whole or not, or a union of shifted copies that is such a grid (points
//! printed with four decimals are recognised on it). On no
//! grid of at most maximumAliasingGridDivisions points per axis, a weight exceeding the
//! smallest well beyond twice tells it (a point stands for more than itself and its
//! inverse). K-points of weight 0 do not count.
bool isSymmetryReducedGrid(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights);

//! true when the k-points (fractional coordinates), given equal weights, are one whole grid:
//! their differences from one of them form a group modulo reciprocal lattice vectors (a grid of
//! any shape, shifted as a whole or not; points printed with four decimals are recognised on
//! it) and no point is listed more often than another. A grid with points missing, or with
//! points off it beside (a band path), is none.
bool isWholeKpointGrid(const std::vector<Eigen::Vector3d>& kpointsFrac);
