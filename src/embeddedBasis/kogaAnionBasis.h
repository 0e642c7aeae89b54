#pragma once
// The kogaAnion basis family: the 42 stable anions from Li- to I- (Koga et al. 1999).

#include <string>

#include "embeddedBasis/embeddedBasis.h"

//! key to the first byte of the text's compressed array; empty until the first lookup
extern basisDataMap kogaAnionFilesStart;
//! key to one past the last byte of the text's compressed array
extern basisDataMap kogaAnionFilesEnd;

//! fills kogaAnionFilesStart and kogaAnionFilesEnd with every text of the family
void initKogaAnionBasisFileMap();
//! the decompressed basis text stored under filename ("Z006.sto"); throws
//! std::runtime_error when the family has no such text
std::string getKogaAnionBasisFileAsString(std::string filename);
