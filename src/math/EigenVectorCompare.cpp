/*
 * Compares x first, then y, then z; equal vectors compare false both ways.
 */
#include "math/EigenVectorCompare.h"

bool vec3icomp::operator()(const Eigen::Vector3i& u, const Eigen::Vector3i& v) const {
  if (u.x() != v.x()) return u.x() < v.x();
  if (u.y() != v.y()) return u.y() < v.y();
  return u.z() < v.z();
}
