#pragma once
// Whether a calculation's k-points are a grid that symmetry has reduced, told from the
// k-points and their weights alone, whatever the DFT program's input says.

#include <Eigen/Core>

#include <vector>

//! true when the k-points (fractional coordinates) and their weights show a grid reduced by
//! more than time reversal: on the grid the points lie on, the points and their inverses leave
//! grid points uncovered (a full grid and its half under time reversal cover it); on no grid,
//! a weight exceeds the smallest well beyond twice (a point stands for more than itself and
//! its inverse). K-points of weight 0 do not count.
bool isSymmetryReducedGrid(const std::vector<Eigen::Vector3d>& kpointsFrac, const std::vector<double>& weights);
