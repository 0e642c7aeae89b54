#pragma once
// Strict order of integer 3-vectors, so that G-vector indices can key ordered maps.

#include <Eigen/Core>

//! lexicographic order on (x, y, z); the comparator of std::map<Eigen::Vector3i, int, vec3icomp>
struct vec3icomp {
  //! true when u comes strictly before v
  bool operator()(const Eigen::Vector3i& u, const Eigen::Vector3i& v) const;
};
