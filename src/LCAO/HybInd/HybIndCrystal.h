#pragma once
// A temporary copy of the LCAO crystal whose k-points carry normalised
// coefficients, from which the orbital weights of the fat bands are written.

#include "LCAO/LCAOCrystal.h"

class HybIndCrystal : public LCAOCrystal {
 public:
  //! copies the whole crystal with its k-points
  explicit HybIndCrystal(LCAOCrystal& crystal);
  //! normalises the coefficient matrices of every k-point
  void calcNormalizedCoefficients();
  //! writes the fat-band files selected by "createFatband"
  void calcFatband();
};
