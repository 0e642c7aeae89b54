// Bond-weighted distribution functions.

#include <string>

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::writeBWDF(std::string /*type*/) {}
