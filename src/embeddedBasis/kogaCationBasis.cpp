/*
 * Connects kogaCationTexts to its own start and end maps; each request fills them if they are
 * empty, then decompresses the key's stream.
 */
#include "embeddedBasis/kogaCationBasis.h"

basisDataMap kogaCationFilesStart;
basisDataMap kogaCationFilesEnd;

void initKogaCationBasisFileMap() {
  fillBasisFileMaps(kogaCationTexts, kogaCationTextCount, kogaCationFilesStart, kogaCationFilesEnd);
}

std::string getKogaCationBasisFileAsString(std::string filename) {
  return getBasisFileAsString(filename, kogaCationFilesStart, kogaCationFilesEnd, initKogaCationBasisFileMap);
}
