// Keeping the band count and the basis consistent, and telling the user about
// it: a Hamilton matrix in the local basis needs at least as many bands as basis
// functions, and more bands than that cannot be represented without trouble.

#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! width of the frame around the warning about kept excess bands
constexpr int frameWidth = 84;

}  // namespace

void LCAOCrystal::checkBandAndBasisfunctionCounts() {
  const size_t bands = getNumberOfBands();
  const size_t basisFunctions = getNumberOfBasisFunctions();
  if (bands == basisFunctions) {
    // The keyword ends the analyses after pCOOP whatever the counts; here it keeps no band
    // the run would have left out, so that loss alone is what it does.
    if (checkForInsensitiveKeywordInFile(controlFilename, forceIncludeExcessiveBandsKeyword))
      printSummarizedWarningLine(forceIncludeExcessiveBandsKeyword + " in " + controlFilename +
                                 " ends the analyses after pCOOP: no pCOHP, COBI, charges or Madelung energies, "
                                 "although the calculation holds no more bands than the " + std::to_string(bands) +
                                 " basis functions, so the keyword keeps no band that the run would leave out; "
                                 "without it they are written.");
    return;
  }

  if (bands < basisFunctions) {
    *tervaneCoutPtr << "WARNING: You are employing too few bands in your PAW calculation. To reconstruct\n"
                    << "WARNING: the Hamilton matrix in the local basis, you need to use at least\n"
                    << "WARNING: " << basisFunctions << " bands. pCOHP analyses will be disabled. "
                    << "Please check the manual!" << std::endl;
    printInfoLine(userGuideSection("Enough bands") + " says how to count the basis functions and ask for more bands.");
    noteResultChangingWarning(std::to_string(bands) + " bands for " + std::to_string(basisFunctions) +
                              " basis functions: no pCOHP, COBI, charges or Madelung energies; the calculation "
                              "needs at least " + std::to_string(basisFunctions) + " bands.");
    return;
  }

  if (checkForInsensitiveKeywordInFile(controlFilename, forceIncludeExcessiveBandsKeyword)) {
    const std::string frame(frameWidth, '*');
    *tervaneCoutPtr << "\n"
                    << frame << "\n"
                    << "WARNING: There are more PAW bands than local basis functions available.\n"
                    << "WARNING: This can lead to trouble in orthonormalization and Hamiltonian\n"
                    << "WARNING: reconstruction. You insist on including these bands, so please\n"
                    << "WARNING: make sure that you know, what you are doing.\n"
                    << frame << std::endl;
    noteResultChangingWarning("all " + std::to_string(bands) + " bands kept for " + std::to_string(basisFunctions) +
                              " basis functions (" + forceIncludeExcessiveBandsKeyword +
                              "): no pCOHP, COBI, charges or Madelung energies.");
    return;
  }

  *tervaneCoutPtr << "INFO: There are more PAW bands than local basis functions available.\n"
                  << "INFO: To prevent trouble in orthonormalization and Hamiltonian reconstruction\n"
                  << "INFO: the PAW bands from " << basisFunctions + 1 << " and upwards will be ignored."
                  << std::endl;
  setNumberOfBands(basisFunctions);
}

void LCAOCrystal::warnOfNoBandBeyondCut(size_t calculationBands, const std::string& moreBandsAdvice) const {
  const size_t basisFunctions = getNumberOfBasisFunctions();
  if (calculationBands > basisFunctions) return;
  // The band above the cut is what tells a split level, and a solver converges the top
  // bands of its set least, since they mix with the bands it does not compute.
  printSummarizedWarningLine(
      "The calculation holds " + std::to_string(calculationBands) + (calculationBands == 1 ? " band" : " bands") +
      ", no more than the " + std::to_string(basisFunctions) + " basis functions, so none lies beyond the band cut: "
      "a degenerate level that the cut splits cannot be found, and the highest kept bands may be unconverged, "
      "which can move equivalent bonds apart (docs/guide.md, \"The band cut\"). " + moreBandsAdvice);
}

void LCAOCrystal::warnOfElectronsBeyondCut(double electrons, size_t highestOccupiedBand,
                                           size_t calculationBands) const {
  if (!(std::abs(electrons) > LCAOKpoint::occupiedBandThreshold)) return;
  const size_t basisFunctions = getNumberOfBasisFunctions();
  std::ostringstream held;
  held << std::fixed << std::setprecision(4) << electrons << " electrons per cell";
  // The cut lies at the basis size, so a basis of at least as many functions as the highest
  // occupied band keeps every occupied band, and one of no more than the calculation's bands
  // keeps the Hamilton-based analyses.
  const std::string keep = std::to_string(highestOccupiedBand);
  const std::string advice =
      highestOccupiedBand < calculationBands
          ? "a basis of " + keep + " to " + std::to_string(calculationBands) + " functions keeps them"
          : "a basis of at least " + keep + " functions keeps them in a calculation of at least as many bands";
  printSummarizedWarningLine("The bands beyond the band cut (from band " + std::to_string(basisFunctions + 1) + " of " +
                             std::to_string(calculationBands) + " on) hold " + held.str() +
                             ", which the charges and every integrated value miss, since the occupied bands reach "
                             "band " + keep + " and the basis has " + std::to_string(basisFunctions) +
                             " functions: " + advice +
                             " (add shells with basisfunctions, for example a d shell; docs/guide.md, "
                             "\"The band cut\").");
}

bool LCAOCrystal::isPCOHPAnalysisPossbile(bool /*strict*/) {
  return getNumberOfBands() >= getNumberOfBasisFunctions() &&
         !checkForInsensitiveKeywordInFile(controlFilename, forceIncludeExcessiveBandsKeyword);
}

void LCAOCrystal::writeBasisfunctionsToFile() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, writeBasisFunctionsToFileKeyword)) return;

  ResultTextFile result(basisFunctionsFilename, "could not create " + basisFunctionsFilename);
  std::ofstream& file = result.stream();
  file << "This file lists the basisfunctions in the same order as all matrices employ them.\n"
       << "q and coeff are dimensionless, but alpha is given in 1/Ang\n\n";
  // The left alignment of the name stays in force on the stream, so only the
  // first symbol is right-aligned; the table's layout is fixed that way.
  for (const BungeSTOPtr& function : _basisFunctions) {
    const AtomPtr& atom = function->getAtom();
    file << std::setw(2) << atom->getElementSymbolForPrinting() << " " << std::left << std::setw(14)
         << function->getName() << " at atom " << atom->getIndex() + 1 << "\n"
         << function->getBasisFunctionDescription() << "\n";
  }
  result.commit();
}
