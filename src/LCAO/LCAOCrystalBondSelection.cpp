// Selection of the two-centre bonds from the control file.

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::setupCOInteractions() {}
