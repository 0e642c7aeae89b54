/*
 * Builds a default k-point: zero coordinates, weight 0, index -1.
 */
#include "common/Kpoint.h"

Kpoint::Kpoint()
    : _coordinatesFrac(Eigen::Vector3d::Zero()),
      _coordinatesRec(Eigen::Vector3d::Zero()),
      _coordinatesReal(Eigen::Vector3d::Zero()),
      _weight(0.0),
      _index(-1) {}
