#pragma once
// Rounding of real grid coordinates to integer grid indices.

#include <Eigen/Core>

//! each component rounded to the nearest integer, halves away from zero
Eigen::Vector3i vectorRound3dTo3i(const Eigen::Vector3d& inVector);
