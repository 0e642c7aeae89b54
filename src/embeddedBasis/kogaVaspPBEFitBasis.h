#pragma once
// The kogaVaspPBEFit basis family (the koga set refitted to VASP PBE data,
// chosen with "basisset pbevaspfit2015"). Its tables are not part of this
// build: the maps stay empty and asking for a text ends the run with an error.

#include <string>

#include "embeddedBasis/embeddedBasis.h"

//! key to the first byte of the text's compressed array; always empty in this build
extern basisDataMap kogaVaspPBEFitFilesStart;
//! key to one past the last byte of the text's compressed array; always empty in this build
extern basisDataMap kogaVaspPBEFitFilesEnd;

//! fills both maps with every text of the family (none in this build)
void initKogaVaspPBEFitBasisFileMap();
//! writes an "ERROR: " line saying that the set is not included and throws
//! std::runtime_error, for every filename
std::string getKogaVaspPBEFitBasisFileAsString(std::string filename);
