#include "math/vectorRound.h"

#include <cmath>

Eigen::Vector3i vectorRound3dTo3i(const Eigen::Vector3d& inVector) {
  // lround rounds halves away from zero and, unlike a cast of round(), stays
  // defined for values an int cannot hold.
  return Eigen::Vector3i(static_cast<int>(std::lround(inVector.x())), static_cast<int>(std::lround(inVector.y())),
                         static_cast<int>(std::lround(inVector.z())));
}
