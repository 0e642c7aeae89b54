#include "LCAO/basisChoice.h"

#include <algorithm>
#include <boost/algorithm/string.hpp>
#include <boost/make_shared.hpp>
#include <cctype>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/elementLineWarnings.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/orbitals.h"
#include "common/parameters.h"
#include "embeddedBasis/bungeBasis.h"
#include "embeddedBasis/kogaAnionBasis.h"
#include "embeddedBasis/kogaBasis.h"
#include "embeddedBasis/kogaCationBasis.h"
#include "embeddedBasis/embeddedBasisText.h"
#include "embeddedBasis/kogaVaspPBEFitBasis.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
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
    // A letter that is no angular momentum is no request the basis can honour: named, not dropped in silence.
    std::string others;
    for (const char c : value) {
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (std::string("spdf ,").find(lower) == std::string::npos && !std::isspace(static_cast<unsigned char>(c)))
        others += c;
    }
    if (!others.empty())
      printSummarizedWarningLine("the line \"" + controlLineOfKeyword(includeOrbitalsKeyword) + "\" of " +
                                 controlFilename + ": \"" + others +
                                 "\" names no angular momentum (the letters s, p, d and f do); it is ignored.");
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

//! the angular momentum a primitive line of a basis text begins with (letter s, p, d
//! or f in either case), or `previous` for a line without one
int angularMomentumOfLine(const std::string& line, int previous) {
  if (line.empty()) return previous;
  const auto letter = lNames.right.find(static_cast<char>(std::tolower(static_cast<unsigned char>(line[0]))));
  return letter != lNames.right.end() ? letter->second : previous;
}

//! the primitive of a basis-text line: q, zeta and the contraction coefficients
//! c_1 ... c_K, empty when the line holds none
struct Primitive {
  int q = 0;
  double zeta = 0.0;
  std::vector<double> coefficients;
};
Primitive primitiveOfLine(const std::string& line) {
  Primitive primitive;
  std::istringstream fields(line.size() > 2 ? line.substr(2) : std::string());
  if (fields >> primitive.q >> primitive.zeta) {
    for (double coefficient; fields >> coefficient;) primitive.coefficients.push_back(coefficient);
  }
  return primitive;
}

//! the shell of principal quantum number n and angular momentum l, as "3p"
std::string shellName(int n, int l) { return std::to_string(n) + lNames.left.at(l); }

//! the lines of a basis text after its title and three descriptive lines
std::istringstream primitiveLines(const std::string& basisText) {
  std::istringstream text(basisText);
  std::string line;
  for (int skipped = 0; skipped < 4; ++skipped) std::getline(text, line);
  return text;
}

//! the shells a basis text holds, lowest l first and ascending n within one l
std::vector<std::string> shellsOfBasisText(const std::string& basisText) {
  std::map<int, std::size_t> coefficientsPerL;
  std::istringstream text = primitiveLines(basisText);
  int l = -1;
  for (std::string line; std::getline(text, line);) {
    l = angularMomentumOfLine(line, l);
    if (l < 0) continue;
    std::size_t& most = coefficientsPerL[l];
    most = std::max(most, primitiveOfLine(line).coefficients.size());
  }
  std::vector<std::string> shells;
  for (const auto& [angularMomentum, count] : coefficientsPerL)
    for (std::size_t k = 0; k < count; ++k)
      shells.push_back(shellName(angularMomentum + 1 + static_cast<int>(k), angularMomentum));
  return shells;
}

//! the shells that the default choice takes from a basis text without the core
//! functions: the highest of every angular momentum of includeBasisFunctions
std::vector<std::string> defaultShellsOfBasisText(const std::string& basisText,
                                                  const std::string& includeBasisFunctions) {
  std::map<char, std::string> highest;
  for (const std::string& shell : shellsOfBasisText(basisText))
    if (includeBasisFunctions.find(shell.back()) != std::string::npos) highest[shell.back()] = shell;
  std::vector<std::string> shells;
  for (const auto& entry : highest) shells.push_back(entry.second);
  return shells;
}

//! the words joined by single blanks
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

//! the shells of `shells` that `others` does not hold, in the order of `shells`
template <typename Shells>
std::vector<std::string> shellsOutside(const Shells& shells, const std::set<std::string>& others) {
  std::vector<std::string> outside;
  for (const std::string& shell : shells)
    if (others.count(shell) == 0) outside.push_back(shell);
  return outside;
}

//! "it" or "them", as many shells as there are
std::string pronounOf(const std::vector<std::string>& shells) { return shells.size() == 1 ? "it" : "them"; }

//! the warning that requested shells of an element are not in its basis text, which
//! `keyword` asked for
void warnOfUnavailableShells(const std::string& keyword, const std::string& element, const std::string& basisSetName,
                             const std::set<std::string>& requested, const std::vector<std::string>& available) {
  std::vector<std::string> missing;
  for (const std::string& word : requested)
    if (!word.empty() && std::find(available.begin(), available.end(), word) == available.end())
      missing.push_back(word);
  if (missing.empty()) return;
  printSummarizedWarningLine(keyword + " " + element + ": " + joined(missing) + (missing.size() == 1 ? " is" : " are") +
                             " no shell of the " + basisSetName + " basis set for " + element + ", which holds " +
                             joined(available) + "; the basis of " + element + " goes without " + pronounOf(missing) +
                             ".");
}

//! the warnings that the default basis of an element does not match the valence of its
//! PAW data set: a shell the data set keeps in the core has no band to project (it
//! spills badly), and a valence shell that holds electrons but has no function of its
//! own gets its bands projected onto the functions of other shells (a semicore 3s onto
//! 4s makes every overlap population of the atom come out negative). `available` are
//! the shells of the element's basis text; only angular momenta of includeBasisFunctions
//! count, since leaving out a whole angular momentum is a request. dataSet names the data
//! set where the element's atoms have data sets of different files, "" where they share one:
//! the basis is chosen per element, so what a line changes, it changes on the atoms of every
//! data set of the element.
//! Returns the shells it advises adding and the line that adds them, where the basis set holds them.
ValenceShellsToAdd warnOfDefaultBasisAgainstValence(const std::string& element, const std::string& dataSet,
                                      const std::vector<std::string>& chosen,
                                      const std::vector<std::string>& available, const std::string& basisSetName,
                                      const std::string& includeBasisFunctions, const std::set<std::string>& valence) {
  if (valence.empty()) return {};
  std::string theDataSet = "the PAW data set of " + element + (dataSet.empty() ? "" : " in " + dataSet);
  const std::vector<std::string> beyond = shellsOutside(chosen, valence);
  if (!beyond.empty()) {
    const std::string advice =
        dataSet.empty()
            ? recommendedBasisFunctionsKeyword + " or " + manualBasisFunctionSelectionKeyword + " " + element +
                  " followed by the shells choose a basis without " + pronounOf(beyond) + "."
            : "the basis is chosen per element: " + manualBasisFunctionSelectionKeyword + " " + element + " followed by the shells leaves " +
                  pronounOf(beyond) + " out on every atom of " + element + ", whatever its data set.";
    printSummarizedWarningLine("The default basis of " + element + " holds " + joined(beyond) + ", which " +
                               theDataSet + " does not treat as valence (" + joined({valence.begin(), valence.end()}) +
                               "); " + advice);
  }
  // Missing shells in the order of the basis text (by l, then n), as the log lists
  // shells; those the basis set lacks come last.
  const std::set<std::string> chosenSet(chosen.begin(), chosen.end());
  std::vector<std::string> missing;
  for (const std::string& shell : available)
    if (valence.count(shell) > 0 && chosenSet.count(shell) == 0) missing.push_back(shell);
  for (const std::string& shell : shellsOutside(valence, {available.begin(), available.end()})) missing.push_back(shell);
  missing.erase(std::remove_if(missing.begin(), missing.end(),
                               [&includeBasisFunctions](const std::string& shell) {
                                 return includeBasisFunctions.find(shell.back()) == std::string::npos;
                               }),
                missing.end());
  if (missing.empty()) return {};
  std::vector<std::string> chosenInOrder;
  for (const std::string& shell : available)
    if (chosenSet.count(shell) > 0) chosenInOrder.push_back(shell);
  theDataSet[0] = 'T';
  const std::string start = theDataSet + " holds electrons in " + joined(missing) +
                            ", which the default basis of " + element + " (" + joined(chosenInOrder) +
                            ") has no function of: their bands are projected onto other shells. ";
  const std::vector<std::string> notInSet = shellsOutside(missing, {available.begin(), available.end()});
  if (!notInSet.empty()) {
    printSummarizedWarningLine(start + "The " + basisSetName + " basis set of " + element + " holds no " +
                               joined(notInSet) + ".");
    return {};
  }
  // The line that adds the missing shells, and the one where each takes the place of the
  // chosen shell of its angular momentum.
  std::vector<std::string> added, replacing;
  for (const std::string& shell : available) {
    const bool isMissing = std::find(missing.begin(), missing.end(), shell) != missing.end();
    const bool givesWay = std::any_of(missing.begin(), missing.end(),
                                      [&shell](const std::string& m) { return m.back() == shell.back(); });
    if (isMissing || chosenSet.count(shell) > 0) added.push_back(shell);
    if (isMissing || (chosenSet.count(shell) > 0 && !givesWay)) replacing.push_back(shell);
  }
  const std::string prefix = manualBasisFunctionSelectionKeyword + " " + element + " ";
  std::string line = start + prefix + joined(added) + " adds " + pronounOf(missing);
  if (replacing != added) {
    line += " (" + prefix + joined(replacing) + " where the crystal leaves " +
            joined(shellsOutside(added, {replacing.begin(), replacing.end()})) + " empty)";
  }
  if (!dataSet.empty()) {
    line += ". The basis is chosen per element: that line adds " + pronounOf(missing) + " on every atom of " + element +
            ", whatever its data set";
  }
  printSummarizedWarningLine(line + ".");
  return ValenceShellsToAdd{element, missing, prefix + joined(added), beyond};
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::string>>> embeddedShellsOfElement(int atomicNumber) {
  std::vector<std::pair<std::string, basisTextGetter>> families = {
      {bungeBasisSetName, getBungeBasisFileAsString},
      {kogaBasisSetName, getKogaBasisFileAsString},
      {kogaAnionicBasisSetName, getKogaAnionBasisFileAsString},
      {kogaCationicBasisSetName, getKogaCationBasisFileAsString}};
  // a build without the fit's tables has no such set to offer (and asking for it is an error)
  if (kogaVaspPBEFitTextCount > 0) families.emplace_back(pbeVaspFit2015Name, getKogaVaspPBEFitBasisFileAsString);
  const std::string key = archiveKey(atomicNumber);
  std::vector<std::pair<std::string, std::vector<std::string>>> sets;
  for (const auto& [name, getter] : families)
    if (familyHoldsText(getter, key)) sets.emplace_back(name, shellsOfBasisText(getter(key)));
  return sets;
}

std::string basisSetNameOfControlFile() {
  // only a line that begins with the keyword names a set ("basisset=koga" is none)
  if (controlLineOfKeyword(basissetSelectionKeyword).empty()) return "";
  return boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(
      readCaseInsensitiveKeywordFromFile<std::string>(controlFilename, basissetSelectionKeyword)));
}

void refuseUnknownBasisSet(const std::string& name) {
  if (name == bungeBasisSetNameLower || name == kogaBasisSetNameLower || name == pbeVaspFit2015NameLower) return;
  printErrorLine("You have manually selected a basisset (" + name + ") that is not supported.");
  throw std::runtime_error("invalid basisset selection");
}

std::vector<ValenceShellsToAdd> chooseRadialBasisFunctions(const std::vector<AtomPtr>& atoms,
                                const std::map<std::string, std::set<std::string>>& valConfigs,
                                const ContractedBasisFunctionsParser& parseBasisText,
                                const DataSetValencesOfAtoms& dataSetValencesOfAtoms) {
  // The basis family of the run.
  int maxAtomicNumber = 0;
  for (const AtomPtr& atom : atoms) maxAtomicNumber = std::max(maxAtomicNumber, atom->getAtomicNumber());
  std::string selectedBasisSet =
      maxAtomicNumber > lastBungeAtomicNumber ? kogaBasisSetNameLower : bungeBasisSetNameLower;
  const std::string namedBasisSet = basisSetNameOfControlFile();
  if (!namedBasisSet.empty()) {
    selectedBasisSet = namedBasisSet;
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
    basisSelection = checkedElementSelection(manualBasisFunctionSelectionKeyword, atoms, "shell", false);
    // Lines such as "writeBasisFunctions" or "usecorebasisfunctions" contain the
    // keyword with nothing after it; they name no element and select nothing.
    basisSelection.erase(std::string());
  }
  const std::string includeBasisFunctions = basisSelection.empty() ? readIncludedOrbitals() : "spdf";

  const std::string selectionKeyword =
      checkForInsensitiveKeywordInFile(controlFilename, recommendedBasisFunctionsKeyword)
          ? recommendedBasisFunctionsKeyword
          : manualBasisFunctionSelectionKeyword;

  // The data sets of each element's atoms, where the reader names them: atoms of one element
  // may have data sets of different valences, and each is held against the basis.
  const bool dataSetsKnown = dataSetValencesOfAtoms.size() == atoms.size();
  std::map<std::string, std::set<std::string>> dataSetsOfElement;
  if (dataSetsKnown) {
    for (std::size_t a = 0; a < atoms.size(); ++a)
      dataSetsOfElement[boost::algorithm::trim_right_copy(atoms[a]->getElementSymbol())].insert(
          dataSetValencesOfAtoms[a].first);
  }

  // Per atom, in atom order; a shell warning once per element, or once per data set where
  // the element's atoms have several.
  size_t chosenFunctions = 0;
  std::vector<ValenceShellsToAdd> advised;
  std::set<std::string> checkedElements;
  std::set<std::pair<std::string, std::string>> checkedDataSets;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    const AtomPtr& atom = atoms[a];
    const std::string symbol = boost::algorithm::trim_right_copy(atom->getElementSymbol());
    const bool severalDataSets = dataSetsOfElement[symbol].size() > 1;
    const std::string dataSet = severalDataSets ? dataSetValencesOfAtoms[a].first : std::string();
    std::set<std::string> requested;
    if (!basisSelection.empty()) {
      const auto entry = basisSelection.find(symbol);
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
    const std::string basisText = getter(key);
    const std::string element = atom->getElementSymbolForPrinting();
    if (!requested.empty()) {
      if (checkedElements.insert(symbol).second)
        warnOfUnavailableShells(selectionKeyword, element, basisSetName, requested, shellsOfBasisText(basisText));
    } else if (checkedDataSets.insert({symbol, dataSet}).second && !includeCoreBasisFunctions) {
      const auto valence = valConfigs.find(symbol);
      const std::set<std::string>* shells = valence != valConfigs.end() ? &valence->second : nullptr;
      if (severalDataSets && !dataSetValencesOfAtoms[a].second.empty()) shells = &dataSetValencesOfAtoms[a].second;
      if (shells != nullptr) {
        ValenceShellsToAdd toAdd = warnOfDefaultBasisAgainstValence(
            element, dataSet, defaultShellsOfBasisText(basisText, includeBasisFunctions), shellsOfBasisText(basisText),
            basisSetName, includeBasisFunctions, *shells);
        if (!toAdd.line.empty()) advised.push_back(std::move(toAdd));
      }
    }
    chosenFunctions +=
        parseBasisText(basisText, includeBasisFunctions, basisSetName, requested, includeCoreBasisFunctions, atom);
  }
  // Every later step divides by, inverts or indexes the basis; without a single
  // function there is nothing to project onto.
  if (chosenFunctions == 0) {
    throwWithErrorLine("No basis function was chosen for any atom; check " + basissetSelectionKeyword + ", " +
                       manualBasisFunctionSelectionKeyword + " and " + includeOrbitalsKeyword + " in " +
                       controlFilename + ".");
  }
  return advised;
}

void addContractedBasisFunctions(const std::string& basisText, const std::string& includeBasisFunctions,
                                 const std::string& basisSetName,
                                 const std::set<std::string>& manuallyRequestedBasFuncs,
                                 bool includeCoreBasisFunctions, const AtomPtr& curAtom,
                                 std::vector<BungeSTOPtr>& basisFunctions) {
  std::set<int> requestedL;
  for (char letter : includeBasisFunctions) requestedL.insert(lNames.right.at(letter));

  std::string line;
  std::getline(std::istringstream(basisText), line);
  const auto zPosition = line.find("Z=");
  int atomicNumber = -1;
  if (zPosition != std::string::npos) std::istringstream(line.substr(zPosition + 2)) >> atomicNumber;
  if (atomicNumber != curAtom->getAtomicNumber()) {
    throw std::runtime_error("There is something wrong with the Basis set files");
  }
  std::istringstream text = primitiveLines(basisText);

  int lastL = -1;
  size_t maxCoeffSize = 0;  // coefficients on the previous primitive line of this l
  // the functions created on the first primitive line of the current block
  std::vector<BungeSTOPtr> blockFunctions;
  while (std::getline(text, line)) {
    const int l = angularMomentumOfLine(line, lastL);
    if (l != lastL) maxCoeffSize = 0;
    if (requestedL.count(l) == 0) {
      lastL = l;
      continue;
    }
    const Primitive primitive = primitiveOfLine(line);
    const std::vector<double>& coefficients = primitive.coefficients;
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
                              : manuallyRequestedBasFuncs.count(shellName(n, l)) > 0;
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
        function->addAlpha(primitive.zeta / AUTOA);
        function->addQ(primitive.q);
        function->addLinearCombinationCoeff(coefficients[i]);
        function->setNumberOfCombinations();
      }
    }
    maxCoeffSize = newCoeffSize;
    lastL = l;
  }
}
