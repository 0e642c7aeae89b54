#pragma once
// Lookup and decompression of the basis texts carried inside the program.
// Each family keeps two maps from key ("Z001.sto" ... "Z103.sto") to the
// bounds of the key's bzip2 stream; they are filled on the family's first use.

#include <map>
#include <string>

#include "embeddedBasis/embeddedBasisText.h"

//! key of a text to a position in its compressed byte array
using basisDataMap = std::map<std::string, unsigned char*>;

//! the pointer stored under filename; throws std::runtime_error
//! "problem with internal basis set mapping. Please contact the author." when absent
unsigned char* getBasisSetDataPointerFromMap(basisDataMap& basisDataMap, const std::string& filename);

//! the decompressed content of the bzip2 stream [start, end)
std::string bunzip2BasisData(unsigned char* start, unsigned char* end);

//! fills both maps of a family from its table: first the starts, then the ends
//! (start plus length), each in ascending atomic number; a repeated fill changes nothing
void fillBasisFileMaps(const embeddedBasisText* texts, std::size_t count, basisDataMap& filesStart,
                       basisDataMap& filesEnd);

//! the text of key filename of a family: fills the maps on first use, looks the
//! key up in the end map, then in the start map, and decompresses (never cached)
std::string getBasisFileAsString(const std::string& filename, basisDataMap& filesStart,
                                 basisDataMap& filesEnd, void (*fillMaps)());
