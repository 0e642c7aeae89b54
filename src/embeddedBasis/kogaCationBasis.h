#pragma once
// The kogaCation basis family: Li+ to Cs+ (Koga et al. 1999); atomic numbers 3 to 55.

#include <string>

#include "embeddedBasis/embeddedBasis.h"

//! key to the first byte of the text's compressed array; empty until the first lookup
extern basisDataMap kogaCationFilesStart;
//! key to one past the last byte of the text's compressed array
extern basisDataMap kogaCationFilesEnd;

//! fills kogaCationFilesStart and kogaCationFilesEnd with every text of the family
void initKogaCationBasisFileMap();
//! the decompressed basis text stored under filename ("Z006.sto"); throws
//! std::runtime_error when the family has no such text
std::string getKogaCationBasisFileAsString(std::string filename);
