#pragma once
// One tetrahedron of the Brillouin-zone tessellation of the tetrahedron method.

#include <boost/serialization/access.hpp>
#include <vector>

class Kpoint;

//! plain record: four corners and a weight
struct tetrahedron {
  //! the four corner k-points; not owned, they point into the k-point list of
  //! the crystal the tetrahedra were built for
  Kpoint* corner[4] = {nullptr, nullptr, nullptr, nullptr};
  //! weight of the tetrahedron as the DFT program gives it
  double weight = 0.0;

  friend class boost::serialization::access;
  //! the archived members in their fixed order; one body writes and reads the projection archive
  template <class Archive>
  void serialize(Archive& archive, const unsigned int version);
};

//! the tetrahedra of a crystal, by value
typedef std::vector<tetrahedron> Tetrahedra;
