#pragma once
// One selected bond along a chain of several centres of the crystal in the
// local basis. The bond analyses give it its atoms, translations, distances and
// orbital combinations; until they exist the crystal's multi-centre bond list
// can only be held, copied and emptied.

//! a multi-centre bond, held by value in the crystal's bond list; filled by the bond analyses
class MCCOInteraction {
 public:
  virtual ~MCCOInteraction() = default;
};
