#pragma once
// One selected two-centre bond of the crystal in the local basis. The bond
// analyses give it its atoms, lattice translation, distance and orbital pairs;
// until they exist the crystal's bond list can only be held, copied and emptied.

//! a two-centre bond, held by value in the crystal's bond list; filled by the bond analyses
class COInteraction {
 public:
  virtual ~COInteraction() = default;
};
