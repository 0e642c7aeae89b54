// The bonding-curve files and integrated lists of the two-centre bonds.

#include <string>

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::writeCOXPCAR(std::string /*type*/) {}
