/*
 * Gives the kogaAnion family its own pair of maps, which the shared lookup fills from
 * kogaAnionTexts on the first request.
 */
#include "embeddedBasis/kogaAnionBasis.h"

basisDataMap kogaAnionFilesStart;
basisDataMap kogaAnionFilesEnd;

void initKogaAnionBasisFileMap() {
  fillBasisFileMaps(kogaAnionTexts, kogaAnionTextCount, kogaAnionFilesStart, kogaAnionFilesEnd);
}

std::string getKogaAnionBasisFileAsString(std::string filename) {
  return getBasisFileAsString(filename, kogaAnionFilesStart, kogaAnionFilesEnd, initKogaAnionBasisFileMap);
}
