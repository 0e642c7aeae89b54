#pragma once
// One point of the Brillouin-zone sampling; the plane-wave and LCAO k-points
// derive from it and fill its members.

#include <Eigen/Core>
#include <boost/serialization/access.hpp>

class Kpoint {
 public:
  //! zero coordinates, weight 0, index -1
  Kpoint();
  virtual ~Kpoint() = default;

  //! fractional coordinates (multiples of b1, b2, b3)
  const Eigen::Vector3d& getCoordinatesFrac() const { return _coordinatesFrac; }
  //! integration weight (the weights of a crystal add up to 1)
  double getWeight() const { return _weight; }
  //! position in the crystal's k-point list, from 0; -1 when not set
  int getIndex() const { return _index; }

 private:
  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);

 protected:
  //! fractional coordinates (multiples of b1, b2, b3)
  Eigen::Vector3d _coordinatesFrac;
  //! Cartesian reciprocal-space coordinates, 1/Angstrom without 2 pi
  Eigen::Vector3d _coordinatesRec;
  //! coordinates in real-space units
  Eigen::Vector3d _coordinatesReal;
  //! integration weight; exactly 0 for k-points that carry no weight
  double _weight;
  //! position in the crystal's k-point list, from 0; -1 when not set
  int _index;
};
