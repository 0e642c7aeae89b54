/*
 * Defines the cell's default state, holding zero until the reader calls the setters.
 */
#include "common/UnitCell.h"

UnitCell::UnitCell()
    : _latticeReal(Eigen::Matrix3d::Zero()), _latticeRec(Eigen::Matrix3d::Zero()), _cellVolumeReal(0.0) {}
