#include "LCAO/basisChoice.h"

#include <algorithm>
#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>
#include <cctype>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "IO/readers.h"
#include "LCAO/controlValueChecks.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/orbitals.h"
#include "common/parameters.h"
#include "embeddedBasis/bungeBasis.h"
#include "embeddedBasis/kogaAnionBasis.h"
#include "embeddedBasis/kogaBasis.h"
#include "embeddedBasis/kogaCationBasis.h"
#include "embeddedBasis/kogaVaspPBEFitBasis.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! the largest atomic number the bunge family covers
constexpr int lastBungeAtomicNumber = 54;

//! a family's text getter: archive key to basis text
typedef std::function<std::string(std::string)> basisTextGetter;

//! "Z" + three-digit atomic number + ".sto"
std::string archiveKey(int atomicNumber) {
  std::ostringstream key;
  key << 'Z' << std::setw(3) << std::setfill('0') << atomicNumber << ".sto";
  return key.str();
}

//! whether the family of getter holds a text under key
bool familyHoldsText(const basisTextGetter& getter, const std::string& key) {
  try {
    getter(key);
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

//! the orbital string: the value of "includeOrbitals" reduced to the letters s, p, d, f
std::string readIncludedOrbitals() {
  std::string value;
  try {
    value = readCaseInsensitiveKeywordFromFile<std::string>(controlFilename, includeOrbitalsKeyword);
  } catch (const std::exception&) {
    value = "spdf";
    printWarningLine("You did not specify your basis with the " + includeOrbitalsKeyword + " in the " +
                     controlFilename + " file.");
    printWarningLine("Thus I will default to " + includeOrbitalsKeyword + " spdf. Make sure this is ok!");
  }
  // Letters count in either case ("SP" means s and p); everything else (blanks,
  // commas) only separates them.
  boost::algorithm::to_lower(value);
  value.erase(std::remove_if(value.begin(), value.end(),
                             [](char c) { return c != 's' && c != 'p' && c != 'd' && c != 'f'; }),
              value.end());
  return value;
}

}  // namespace

std::string basisSetNameOfControlFile() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, basissetSelectionKeyword)) return "";
  return boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(
      readCaseInsensitiveKeywordFromFile<std::string>(controlFilename, basissetSelectionKeyword)));
}

void refuseUnknownBasisSet(const std::string& name) {
  if (name == bungeBasisSetNameLower || name == kogaBasisSetNameLower || name == pbeVaspFit2015NameLower) return;
  printErrorLine("You have manually selected a basisset (" + name + ") that is not supported.");
  throw std::runtime_error("invalid basisset selection");
}

void chooseRadialBasisFunctions(const std::vector<AtomPtr>& atoms,
                                const std::map<std::string, std::set<std::string>>& valConfigs,
                                const ContractedBasisFunctionsParser& parseBasisText) {
  // The basis family of the run.
  int maxAtomicNumber = 0;
  for (const AtomPtr& atom : atoms) maxAtomicNumber = std::max(maxAtomicNumber, atom->getAtomicNumber());
  std::string selectedBasisSet =
      maxAtomicNumber > lastBungeAtomicNumber ? kogaBasisSetNameLower : bungeBasisSetNameLower;
  if (checkForInsensitiveKeywordInFile(controlFilename, basissetSelectionKeyword)) {
    selectedBasisSet = basisSetNameOfControlFile();
    if (maxAtomicNumber > lastBungeAtomicNumber && selectedBasisSet == bungeBasisSetNameLower) {
      *tervaneCoutPtr << std::endl;
      printWarningLine("You have specified " + bungeBasisSetName +
                       " which is not available for some elements (Z > 54) in your system!");
      printWarningLine("Using " + kogaBasisSetName + " instead. Please check!");
      *tervaneCoutPtr << std::endl;
      selectedBasisSet = kogaBasisSetNameLower;
    }
  }
  basisTextGetter runGetter;
  std::string runBasisSetName;
  if (selectedBasisSet == bungeBasisSetNameLower) {
    runGetter = getBungeBasisFileAsString;
    runBasisSetName = bungeBasisSetName;
  } else if (selectedBasisSet == kogaBasisSetNameLower) {
    runGetter = getKogaBasisFileAsString;
    runBasisSetName = kogaBasisSetName;
  } else if (selectedBasisSet == pbeVaspFit2015NameLower) {
    runGetter = getKogaVaspPBEFitBasisFileAsString;
    runBasisSetName = pbeVaspFit2015Name;
  } else {
    refuseUnknownBasisSet(selectedBasisSet);
  }

  // What is requested.
  const bool includeCoreBasisFunctions = checkForInsensitiveKeywordInFile(controlFilename, coreBasisFunctionsKeyword);
  std::map<std::string, std::set<std::string>> basisSelection;
  if (checkForInsensitiveKeywordInFile(controlFilename, recommendedBasisFunctionsKeyword)) {
    basisSelection = valConfigs;
    printInfoLine("You are choosing to use recommended basis functions.");
    printInfoLine("Therefore, any setup using the keyword basisfunctions will be ignored.");
  } else {
    basisSelection = readManualBasisSelection(controlFilename, manualBasisFunctionSelectionKeyword);
    // Lines such as "writeBasisFunctions" or "usecorebasisfunctions" contain the
    // keyword with nothing after it; they name no element and select nothing.
    basisSelection.erase(std::string());
  }
  const std::string includeBasisFunctions = basisSelection.empty() ? readIncludedOrbitals() : "spdf";

  // Per atom, in atom order.
  size_t chosenFunctions = 0;
  for (const AtomPtr& atom : atoms) {
    std::set<std::string> requested;
    if (!basisSelection.empty()) {
      const auto entry = basisSelection.find(boost::algorithm::trim_right_copy(atom->getElementSymbol()));
      if (entry != basisSelection.end()) requested = entry->second;
      if (requested.empty()) {
        printWarningLine("You did not specify basis functions for the element " +
                         atom->getElementSymbolForPrinting() + " in the " + controlFilename + " file.");
        printWarningLine("Thus I will default to includeOrbitals spdf for " + atom->getElementSymbolForPrinting() +
                         ". Make sure this is ok!");
      }
    }
    const std::string key = archiveKey(atom->getAtomicNumber());
    basisTextGetter getter = runGetter;
    std::string basisSetName = runBasisSetName;
    const bool cationic = requested.count(kogaCationicKeyword) > 0;
    const bool anionic = requested.count(kogaAnionicKeyword) > 0;
    if (cationic && anionic) {
      *tervaneCoutPtr << std::endl;
      printWarningLine("You have specified cationic as well as anionic basis functions for " +
                       atom->getElementSymbol() + ". Using neutral basis functions instead.");
      requested.erase(kogaCationicKeyword);
      requested.erase(kogaAnionicKeyword);
    } else if (cationic || anionic) {
      const basisTextGetter chargedGetter =
          cationic ? basisTextGetter(getKogaCationBasisFileAsString) : basisTextGetter(getKogaAnionBasisFileAsString);
      if (familyHoldsText(chargedGetter, key)) {
        getter = chargedGetter;
        basisSetName = cationic ? kogaCationicBasisSetName : kogaAnionicBasisSetName;
      } else {
        *tervaneCoutPtr << std::endl;
        printWarningLine(std::string("There are no ") + (cationic ? "cationic" : "anionic") +
                         " basis functions for " + atom->getElementSymbolForPrinting());
        printWarningLine("using neutral basis functions instead.");
      }
      requested.erase(cationic ? kogaCationicKeyword : kogaAnionicKeyword);
    }
    chosenFunctions +=
        parseBasisText(getter(key), includeBasisFunctions, basisSetName, requested, includeCoreBasisFunctions, atom);
  }
  // Every later step divides by, inverts or indexes the basis; without a single
  // function there is nothing to project onto.
  if (chosenFunctions == 0) {
    throwWithErrorLine("No basis function was chosen for any atom; check " + basissetSelectionKeyword + ", " +
                       manualBasisFunctionSelectionKeyword + " and " + includeOrbitalsKeyword + " in " +
                       controlFilename + ".");
  }
}

void addContractedBasisFunctions(const std::string& basisText, const std::string& includeBasisFunctions,
                                 const std::string& basisSetName,
                                 const std::set<std::string>& manuallyRequestedBasFuncs,
                                 bool includeCoreBasisFunctions, const AtomPtr& curAtom,
                                 std::vector<BungeSTOPtr>& basisFunctions) {
  std::set<int> requestedL;
  for (char letter : includeBasisFunctions) requestedL.insert(lNames.right.at(letter));

  std::istringstream text(basisText);
  std::string line;
  std::getline(text, line);
  const auto zPosition = line.find("Z=");
  int atomicNumber = -1;
  if (zPosition != std::string::npos) std::istringstream(line.substr(zPosition + 2)) >> atomicNumber;
  if (atomicNumber != curAtom->getAtomicNumber()) {
    throw std::runtime_error("There is something wrong with the Basis set files");
  }
  for (int descriptive = 0; descriptive < 3; ++descriptive) std::getline(text, line);

  int lastL = -1;
  size_t maxCoeffSize = 0;  // coefficients on the previous primitive line of this l
  // the functions created on the first primitive line of the current block
  std::vector<BungeSTOPtr> blockFunctions;
  while (std::getline(text, line)) {
    int l = lastL;
    if (!line.empty()) {
      const auto letter = lNames.right.find(static_cast<char>(std::tolower(static_cast<unsigned char>(line[0]))));
      if (letter != lNames.right.end()) l = letter->second;
    }
    if (l != lastL) maxCoeffSize = 0;
    if (requestedL.count(l) == 0) {
      lastL = l;
      continue;
    }
    std::istringstream fields(line.size() > 2 ? line.substr(2) : std::string());
    int q = 0;
    double zeta = 0.0;
    std::vector<double> coefficients;
    if (fields >> q >> zeta) {
      for (double coefficient; fields >> coefficient;) coefficients.push_back(coefficient);
    }
    const size_t newCoeffSize = coefficients.size();
    if (newCoeffSize == 0) {
      maxCoeffSize = 0;
      lastL = l;
      continue;
    }
    const bool isNewFunction = newCoeffSize != maxCoeffSize;
    if (isNewFunction) blockFunctions.clear();
    size_t chosenOnLine = 0;
    for (size_t i = 0; i < newCoeffSize; ++i) {
      const int n = l + 1 + static_cast<int>(i);
      const bool chosen = manuallyRequestedBasFuncs.empty()
                              ? (i == newCoeffSize - 1 || includeCoreBasisFunctions)
                              : manuallyRequestedBasFuncs.count(std::to_string(n) + lNames.left.at(l)) > 0;
      if (!chosen) continue;
      BungeSTOPtr function;
      if (isNewFunction) {
        function = boost::make_shared<BungeSTO>(curAtom, n, l, 0, basisSetName);
        basisFunctions.push_back(function);
        blockFunctions.push_back(function);
      } else {
        function = blockFunctions.at(chosenOnLine);
      }
      ++chosenOnLine;
      if (coefficients[i] != 0.0) {
        function->addAlpha(zeta / AUTOA);
        function->addQ(q);
        function->addLinearCombinationCoeff(coefficients[i]);
        function->setNumberOfCombinations();
      }
    }
    maxCoeffSize = newCoeffSize;
    lastL = l;
  }
}
