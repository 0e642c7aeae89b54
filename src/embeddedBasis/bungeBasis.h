#pragma once
// The bunge basis family: He to Xe (Bunge et al. 1993), hydrogen as the exact 1s; atomic numbers 1 to 54.

#include <string>

#include "embeddedBasis/embeddedBasis.h"

//! key to the first byte of the text's compressed array; empty until the first lookup
extern basisDataMap bungeFilesStart;
//! key to one past the last byte of the text's compressed array
extern basisDataMap bungeFilesEnd;

//! fills bungeFilesStart and bungeFilesEnd with every text of the family
void initBungeBasisFileMap();
//! the decompressed basis text stored under filename ("Z006.sto"); throws
//! std::runtime_error when the family has no such text
std::string getBungeBasisFileAsString(std::string filename);
