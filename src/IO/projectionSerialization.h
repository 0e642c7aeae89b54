#pragma once
// Saving the projected system to a binary archive and loading it back, so that
// the analyses can be rerun without projecting again.

class LCAOCrystal;

//! with "loadProjectionFromFile", reads the LCAO crystal from the named archive into
//! target; true on success; on any failure reports it and leaves target untouched
bool loadLCAOSystemFromSerialization(LCAOCrystal*& target);
//! with "saveProjectionToFile", writes crystal to the named archive
void saveLCAOSystemToSerialization(LCAOCrystal* crystal);
