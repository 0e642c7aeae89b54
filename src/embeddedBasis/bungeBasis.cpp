/*
 * Binds the bunge family's table to its own pair of maps and sends every lookup through the shared
 * fill-on-first-use decompressor.
 */
#include "embeddedBasis/bungeBasis.h"

basisDataMap bungeFilesStart;
basisDataMap bungeFilesEnd;

void initBungeBasisFileMap() {
  fillBasisFileMaps(bungeTexts, bungeTextCount, bungeFilesStart, bungeFilesEnd);
}

std::string getBungeBasisFileAsString(std::string filename) {
  return getBasisFileAsString(filename, bungeFilesStart, bungeFilesEnd, initBungeBasisFileMap);
}
