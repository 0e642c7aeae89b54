/*
 * Turns a family's table of compressed texts into two key-to-pointer maps and serves decompressed
 * texts from them. getBasisFileAsString runs the family's fill callback when either map is empty,
 * looks up the byte bounds of the key, and bzip2-decompresses that range anew on each call.
 */
#include "embeddedBasis/embeddedBasis.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <stdexcept>

unsigned char* getBasisSetDataPointerFromMap(basisDataMap& basisDataMap, const std::string& filename) {
  const auto entry = basisDataMap.find(filename);
  if (entry == basisDataMap.end()) {
    throw std::runtime_error("problem with internal basis set mapping. Please contact the author.");
  }
  return entry->second;
}

std::string bunzip2BasisData(unsigned char* start, unsigned char* end) {
  namespace io = boost::iostreams;
  io::filtering_istream input;
  input.push(io::bzip2_decompressor());
  input.push(io::array_source(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(end)));
  std::string text;
  // Reads until the decompressor reaches the end of the stream; a corrupt stream makes boost throw
  // bzip2_error here.
  io::copy(input, io::back_inserter(text));
  return text;
}

void fillBasisFileMaps(const embeddedBasisText* texts, std::size_t count, basisDataMap& filesStart,
                       basisDataMap& filesEnd) {
  // operator[] overwrites, so with a repeated key the last table entry wins.
  for (std::size_t i = 0; i < count; ++i) filesStart[texts[i].key] = texts[i].data;
  for (std::size_t i = 0; i < count; ++i) filesEnd[texts[i].key] = texts[i].data + texts[i].length;
}

std::string getBasisFileAsString(const std::string& filename, basisDataMap& filesStart,
                                 basisDataMap& filesEnd, void (*fillMaps)()) {
  // A family with an empty table leaves both maps empty, so each request runs fillMaps again and
  // the lookup then throws.
  if (filesStart.empty()) fillMaps();
  if (filesEnd.empty()) fillMaps();
  unsigned char* end = getBasisSetDataPointerFromMap(filesEnd, filename);
  unsigned char* start = getBasisSetDataPointerFromMap(filesStart, filename);
  return bunzip2BasisData(start, end);
}
