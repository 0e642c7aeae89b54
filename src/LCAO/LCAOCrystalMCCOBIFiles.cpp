// The multi-centre COBI files and the absolute COBI file.

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::writeNcCOBICAR() {}

void LCAOCrystal::writeAbsCOBI() {}
