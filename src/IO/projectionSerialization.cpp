#include "IO/projectionSerialization.h"

bool loadLCAOSystemFromSerialization(LCAOCrystal*& /*target*/) { return false; }

void saveLCAOSystemToSerialization(LCAOCrystal* /*crystal*/) {}
