// Selection of the multi-centre bonds.

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::setupMCCOInteractions() {}
