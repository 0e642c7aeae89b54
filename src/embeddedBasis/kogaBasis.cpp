/*
 * Holds the koga family's two maps and hands each lookup to the shared fill-on-first-use
 * decompressor.
 */
#include "embeddedBasis/kogaBasis.h"

basisDataMap kogaFilesStart;
basisDataMap kogaFilesEnd;

void initKogaBasisFileMap() {
  fillBasisFileMaps(kogaTexts, kogaTextCount, kogaFilesStart, kogaFilesEnd);
}

std::string getKogaBasisFileAsString(std::string filename) {
  return getBasisFileAsString(filename, kogaFilesStart, kogaFilesEnd, initKogaBasisFileMap);
}
