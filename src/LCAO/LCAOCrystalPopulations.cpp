// Loewdin populations and the charge and gross-population files.

#include <string>

#include "LCAO/LCAOCrystal.h"

void LCAOCrystal::LoewdinPopulationAnalysis() {}

void LCAOCrystal::writeCHARGEfile(std::string /*filename*/) {}

void LCAOCrystal::writeGrossPopulationFile(std::string /*filename*/) {}
