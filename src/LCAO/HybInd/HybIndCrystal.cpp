#include "LCAO/HybInd/HybIndCrystal.h"

HybIndCrystal::HybIndCrystal(LCAOCrystal& crystal) : LCAOCrystal(crystal) {}

void HybIndCrystal::calcNormalizedCoefficients() {}

void HybIndCrystal::calcFatband() {}
