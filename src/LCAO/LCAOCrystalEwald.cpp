// Ewald site potentials and Madelung energies of the crystal's charges.

#include <string>

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::calcEwaldSum() {}

void LCAOCrystal::writeEwaldFiles(std::string /*sitePotentialFilename*/, std::string /*madelungFilename*/) {}
