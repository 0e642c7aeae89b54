// Real-space Hamiltonian matrices over a cube of lattice translations.

#include <string>

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::calcAndWriteSlaterKosterMatrix(std::string /*type*/) {}
