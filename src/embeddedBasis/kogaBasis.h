#pragma once
// The koga basis family: H to Lr, neutral atoms (Koga et al. 1999 and 2000); atomic numbers 1 to 103.

#include <string>

#include "embeddedBasis/embeddedBasis.h"

//! key to the first byte of the text's compressed array; empty until the first lookup
extern basisDataMap kogaFilesStart;
//! key to one past the last byte of the text's compressed array
extern basisDataMap kogaFilesEnd;

//! fills kogaFilesStart and kogaFilesEnd with every text of the family
void initKogaBasisFileMap();
//! the decompressed basis text stored under filename ("Z006.sto"); throws
//! std::runtime_error when the family has no such text
std::string getKogaBasisFileAsString(std::string filename);
