// Band-resolved k-space COHP matrices.

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::calcKspaceCOHP() {}
