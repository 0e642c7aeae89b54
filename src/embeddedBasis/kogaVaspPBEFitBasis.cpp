#include "embeddedBasis/kogaVaspPBEFitBasis.h"

#include "utils/errors.h"

basisDataMap kogaVaspPBEFitFilesStart;
basisDataMap kogaVaspPBEFitFilesEnd;

void initKogaVaspPBEFitBasisFileMap() {
  fillBasisFileMaps(kogaVaspPBEFitTexts, kogaVaspPBEFitTextCount, kogaVaspPBEFitFilesStart,
                    kogaVaspPBEFitFilesEnd);
}

std::string getKogaVaspPBEFitBasisFileAsString(std::string filename) {
  // Without its tables the family must not fall back to another set under
  // its name: the user asked for exactly this fit.
  if (kogaVaspPBEFitTextCount == 0) {
    throwWithErrorLine("The basis set pbeVaspFit2015 (basisset pbevaspfit2015) is not included in this "
                       "version of tervane; please choose bunge or koga.");
  }
  return getBasisFileAsString(filename, kogaVaspPBEFitFilesStart, kogaVaspPBEFitFilesEnd,
                              initKogaVaspPBEFitBasisFileMap);
}
