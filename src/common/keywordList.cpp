/*
 * Builds the table of every control-file keyword on first use and answers three questions against
 * it: the entry for a name, the list of names, and whether a line holds any keyword. The table is
 * a function-local static, so it is built once, and its entries and pointers to them stay valid
 * for the rest of the run. The name list is derived from it once in turn. Each helper below fixes
 * one kind of what a keyword takes.
 */
#include "common/keywordList.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <locale>

#include "LCAO/HybInd/hybIndConstants.h"
#include "IO/readers.h"
#include "common/keywords.h"

namespace {

//! a keyword that switches something on wherever it stands
ControlKeyword switchKeyword(const std::string& name) { return {name, ControlKeyword::presence, 0, ""}; }
//! a keyword that reads count words, named as what, from its one line
ControlKeyword valueKeyword(const std::string& name, std::size_t count, const std::string& what) {
  // The braces fill the fields in declaration order: name, takes, count, what.
  return {name, ControlKeyword::values, count, what};
}
//! a keyword that reads the rest of its one line
ControlKeyword restOfLineKeyword(const std::string& name) { return {name, ControlKeyword::restOfLine, 0, ""}; }
//! a keyword of one item per line
ControlKeyword lineKeyword(const std::string& name) { return {name, ControlKeyword::lines, 0, ""}; }

}  // namespace

// The two RealSpace entries join prefix and type, as in "RealSpaceOverlap"; trim_right_copy strips
// only the trailing blank of the plot requests, so their names keep the inner blank before
// "kpoint".
const std::vector<ControlKeyword>& controlKeywordTable() {
  // With realSpaceLayersWord "layers" this is "\"layers <n>\"", quotes included; it is built on
  // every call, but only the first call's value enters the table.
  const std::string layers = "\"" + realSpaceLayersWord + " <n>\"";
  // The plot requests end in a blank so that the k-point number after them is matched
  // whole; a line holds the request without it.
  static const std::vector<ControlKeyword> table{
      valueKeyword(energyRangePointsKeyword, 1, "one value"),
      valueKeyword(energyRangeStartKeyword, 1, "one value"),
      valueKeyword(energyRangeEndKeyword, 1, "one value"),
      switchKeyword(forceExactEnergyWindowKeyword),
      valueKeyword(gaussianSmearingWidthKeyword, 1, "one value"),
      restOfLineKeyword(basissetSelectionKeyword),
      lineKeyword(manualBasisFunctionSelectionKeyword),
      restOfLineKeyword(includeOrbitalsKeyword),
      switchKeyword(writeBasisFunctionsToFileKeyword),
      valueKeyword(basisRotationKeyword, 4, "four values"),
      switchKeyword(skipPAWOrthonormalityTestKeyword),
      switchKeyword(skipBandOrthonormalizationKeyword),
      switchKeyword(forceIncludeExcessiveBandsKeyword),
      switchKeyword(forceOldSpillingKeyword),
      valueKeyword(forceOverlapCutOffRadiusKeyword, 1, "one value"),
      switchKeyword(vasprunxmlOnly),
      switchKeyword(noMemoryMappedFiles),
      switchKeyword(coreBasisFunctionsKeyword),
      switchKeyword(forceHCCEFockianMethodKeyword),
      switchKeyword(printBandwiseSpillings),
      switchKeyword(printKpointwiseSpillings),
      lineKeyword(interactionPairKeyword),
      lineKeyword(interactionPairGeneratorKeyword),
      valueKeyword(bwdfKeyword, 1, "one value"),
      switchKeyword(bwdfCOHPKeyword),
      switchKeyword(oldHCCEMethod),
      switchKeyword(skipDifferentiationForTetrahedronMethod),
      valueKeyword(decimalPlacesForOutputFiles, 1, "one value"),
      switchKeyword(noInteractionKeyword),
      switchKeyword(recommendedBasisFunctionsKeyword),
      restOfLineKeyword(serializationSaveKeyword),
      restOfLineKeyword(serializationLoadKeyword),
      switchKeyword(densityOfEnergyKeyword),
      switchKeyword(matrixPrintingKeyword),
      valueKeyword(slaterKosterKeywordPrefix + slaterKosterTypeOverlap, 2, layers),
      valueKeyword(slaterKosterKeywordPrefix + slaterKosterTypeHamiltonian, 2, layers),
      switchKeyword(rmssKeyword),
      lineKeyword(boost::algorithm::trim_right_copy(pawRealWavefunctionPlottingKeyword)),
      lineKeyword(boost::algorithm::trim_right_copy(lcaoRealWavefunctionPlottingKeyword)),
      switchKeyword(dontUseFFTForPAWRealspaceWavefunctionPlottingKeyword),
      switchKeyword(autoRotationKeyword),
      switchKeyword(skipDOSKeyword),
      switchKeyword(skipCOOPKeyword),
      switchKeyword(skipCOHPKeyword),
      restOfLineKeyword(kspaceCohpMatrixKeyword),
      switchKeyword(skipMullikenLoewdinKeyword),
      switchKeyword(skipGrossPopKeyword),
      switchKeyword(noLCAOAnalysisKeyword),
      switchKeyword(skipMadelungKeyword),
      switchKeyword(skipCOBIKeyword),
      lineKeyword(threeCenterInteractionPairKeyword),
      switchKeyword(bwdfCOBIKeyword),
      switchKeyword(orthonormalizedDOSKeyword),
      lineKeyword(mcInteractionGeneratorKeyword),
      lineKeyword(ewaldSumKeyword),
      valueKeyword(EwaldAccuracyKeyword, 1, "one value"),
      switchKeyword(hybIndKeyword),
      lineKeyword(fatBandKeyword),
  };
  return table;
}


// Whole names are compared, so "BWDF" finds only its own entry and never "BWDFCOHP". The classic
// locale keeps the case folding independent of the program's global locale. A name matching no
// entry returns nullptr.
const ControlKeyword* controlKeywordEntry(const std::string& keyword) {
  for (const ControlKeyword& entry : controlKeywordTable())
    if (boost::algorithm::iequals(entry.name, keyword, std::locale::classic())) return &entry;
  return nullptr;
}

const std::vector<std::string>& controlFileKeywords() {
  // The lambda runs once, at the first call, and copies the names in table order; C++ initialises
  // this static only once, even when threads call concurrently.
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> names;
    for (const ControlKeyword& entry : controlKeywordTable()) names.push_back(entry.name);
    return names;
  }();
  return keywords;
}

bool holdsControlFileKeyword(const std::string& line) {
  for (const std::string& keyword : controlFileKeywords())
    if (endOfInsensitiveKeyword(line, keyword) != std::string::npos) return true;
  return false;
}
