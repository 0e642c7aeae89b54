#pragma once
// The crystal of a PAW calculation, the one crystal the run driver creates for
// the plane-wave side: a plane-wave crystal that also holds the PAW data set
// of every atom.

#include "PW/PWCrystal.h"

class PAWCrystal : public PWCrystal {
 public:
  //! an empty crystal with a new, empty map of shared spherical harmonics
  PAWCrystal();
  virtual ~PAWCrystal();
};
