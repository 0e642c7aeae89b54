#pragma once
// The lattice of the periodic solid. The reader supplies all three values; the
// cell stores them as given and never derives one from another.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <boost/serialization/access.hpp>

class UnitCell {
 public:
  //! zero lattices and zero volume
  UnitCell();
  virtual ~UnitCell() = default;

  //! real-space lattice vectors a1, a2, a3 as columns, Angstrom
  const Eigen::Matrix3d& getLatticeReal() const { return _latticeReal; }
  //! reciprocal lattice vectors b1, b2, b3 as columns (ai . bj = delta_ij, no 2 pi), 1/Angstrom
  const Eigen::Matrix3d& getLatticeRec() const { return _latticeRec; }
  //! cell volume, Angstrom^3
  double getCellVolumeReal() const { return _cellVolumeReal; }

  //! replaces the real-space lattice (vectors as columns, Angstrom)
  void setLatticeReal(const Eigen::Matrix3d& latticeReal) { _latticeReal = latticeReal; }
  //! replaces the reciprocal lattice (vectors as columns, 1/Angstrom, without 2 pi)
  void setLatticeRec(const Eigen::Matrix3d& latticeRec) { _latticeRec = latticeRec; }
  //! replaces the cell volume, Angstrom^3
  void setCellVolumeReal(double cellVolumeReal) { _cellVolumeReal = cellVolumeReal; }

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

  //! real-space lattice vectors as columns, Angstrom
  Eigen::Matrix3d _latticeReal;
  //! reciprocal lattice vectors as columns, 1/Angstrom, without the factor 2 pi
  Eigen::Matrix3d _latticeRec;
  //! cell volume, Angstrom^3
  double _cellVolumeReal;
};

//! the crystal's one unit cell, shared by the crystal, its copies and every atom
typedef boost::shared_ptr<UnitCell> UnitCellPtr;
