#include "common/keywordList.h"

#include <boost/algorithm/string/trim.hpp>


#include "LCAO/HybInd/hybIndConstants.h"
#include "IO/readers.h"
#include "common/keywords.h"

const std::vector<std::string>& controlFileKeywords() {
  // The plot requests end in a blank so that the k-point number after them is matched
  // whole; a line holds the request without it.
  static const std::vector<std::string> keywords{
      energyRangePointsKeyword,
      energyRangeStartKeyword,
      energyRangeEndKeyword,
      forceExactEnergyWindowKeyword,
      gaussianSmearingWidthKeyword,
      basissetSelectionKeyword,
      manualBasisFunctionSelectionKeyword,
      includeOrbitalsKeyword,
      writeBasisFunctionsToFileKeyword,
      basisRotationKeyword,
      skipPAWOrthonormalityTestKeyword,
      skipBandOrthonormalizationKeyword,
      forceIncludeExcessiveBandsKeyword,
      forceOldSpillingKeyword,
      forceOverlapCutOffRadiusKeyword,
      vasprunxmlOnly,
      noMemoryMappedFiles,
      coreBasisFunctionsKeyword,
      forceHCCEFockianMethodKeyword,
      printBandwiseSpillings,
      printKpointwiseSpillings,
      interactionPairKeyword,
      interactionPairGeneratorKeyword,
      bwdfKeyword,
      bwdfCOHPKeyword,
      oldHCCEMethod,
      skipDifferentiationForTetrahedronMethod,
      decimalPlacesForOutputFiles,
      noInteractionKeyword,
      recommendedBasisFunctionsKeyword,
      serializationSaveKeyword,
      serializationLoadKeyword,
      densityOfEnergyKeyword,
      matrixPrintingKeyword,
      slaterKosterKeywordPrefix + slaterKosterTypeOverlap,
      slaterKosterKeywordPrefix + slaterKosterTypeHamiltonian,
      rmssKeyword,
      boost::algorithm::trim_right_copy(pawRealWavefunctionPlottingKeyword),
      boost::algorithm::trim_right_copy(lcaoRealWavefunctionPlottingKeyword),
      dontUseFFTForPAWRealspaceWavefunctionPlottingKeyword,
      autoRotationKeyword,
      skipDOSKeyword,
      skipCOOPKeyword,
      skipCOHPKeyword,
      kspaceCohpMatrixKeyword,
      skipMullikenLoewdinKeyword,
      skipGrossPopKeyword,
      noLCAOAnalysisKeyword,
      skipMadelungKeyword,
      skipCOBIKeyword,
      threeCenterInteractionPairKeyword,
      bwdfCOBIKeyword,
      orthonormalizedDOSKeyword,
      mcInteractionGeneratorKeyword,
      ewaldSumKeyword,
      EwaldAccuracyKeyword,
      hybIndKeyword,
      fatBandKeyword,
  };
  return keywords;
}

bool holdsControlFileKeyword(const std::string& line) {
  for (const std::string& keyword : controlFileKeywords())
    if (endOfInsensitiveKeyword(line, keyword) != std::string::npos) return true;
  return false;
}
