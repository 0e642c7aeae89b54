// Keeping the band count and the basis consistent, and telling the user about
// it: a Hamilton matrix in the local basis needs at least as many bands as basis
// functions, and more bands than that cannot be represented without trouble.

#include <boost/algorithm/string/trim.hpp>
#include <algorithm>
#include <cctype>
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
#include "LCAO/basisChoice.h"
#include "common/keywords.h"
#include "common/orbitals.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"
#include "utils/wordLists.h"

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

void LCAOCrystal::noteElectronsBeyondCut(double electrons, size_t highestOccupiedBand, size_t calculationBands,
                                         double aboveLevel, std::vector<double> perSpin) {
  _beyondCut = BeyondCut{electrons, highestOccupiedBand, calculationBands, aboveLevel, std::move(perSpin), true};
}

namespace {

//! the letter of angular momentum l ("p")
std::string letterOf(int l) { return std::string(1, lNames.left.at(l)); }

}  // namespace

std::string LCAOCrystal::basisAdviceForMissedCharacter(bool atTheCut) const {
  std::vector<std::string> sentences;
  // A line that adds shells makes the basis larger, and a basis larger than the calculation's
  // bands loses the Hamilton-based analyses: such a line needs a calculation of more bands.
  // the basis functions the shells give the atoms of element
  const auto functionsOf = [this](const std::string& element, const std::vector<std::string>& shells) {
    size_t atoms = 0;
    for (const AtomPtr& atom : _atoms) atoms += atom->getElementSymbolForPrinting() == element ? 1 : 0;
    size_t count = 0;
    for (const std::string& shell : shells) count += atoms * (2 * static_cast<size_t>(lNames.right.at(shell.back())) + 1);
    return count;
  };
  const auto inEnoughBands = [this, &functionsOf](const std::string& element, const std::vector<std::string>& shells,
                                                  const std::vector<std::string>& dropped = {}) {
    const size_t grown = getNumberOfBasisFunctions() + functionsOf(element, shells);
    const size_t needed = grown - std::min(functionsOf(element, dropped), grown);
    if (!_beyondCut.noted || needed <= _beyondCut.calculationBands) return std::string();
    return " in a calculation of at least " + std::to_string(needed) + " bands (this one has " +
           std::to_string(_beyondCut.calculationBands) + ")";
  };
  // A shell the data set keeps out of its valence has no band of its own, and where the kept
  // bands do not span the basis it is one they cannot hold (Sr 3d beside SrTiO3's bands, Ni 3p
  // in NiO). Leaving it out is advised only where the smaller basis still keeps every occupied
  // band: in bcc Ba the core 4d is what holds the d character of the occupied bands, and
  // without it they fall beyond the cut. The functions dropped so far count against the bound.
  size_t droppedFunctions = 0;
  const auto mayDrop = [this, &functionsOf, &droppedFunctions, atTheCut](const std::string& element,
                                                                        const std::vector<std::string>& shells,
                                                                        const std::vector<std::string>& dropped) {
    if (atTheCut || dropped.empty() || !_beyondCut.noted) return false;
    const size_t grown = getNumberOfBasisFunctions() + functionsOf(element, shells);
    const size_t removed = droppedFunctions + functionsOf(element, dropped);
    if (removed >= grown || grown - removed < _beyondCut.highestOccupiedBand) return false;
    droppedFunctions = removed;
    return true;
  };
  // the line without the dropped shells' words
  const auto withoutShells = [](const std::string& line, const std::vector<std::string>& dropped) {
    std::istringstream words(line);
    std::string word, kept;
    while (words >> word)
      if (std::find(dropped.begin(), dropped.end(), word) == dropped.end()) kept += (kept.empty() ? "" : " ") + word;
    return kept;
  };
  // A shell the data set fills without a function of its own is the one cause a line of
  // the control file surely mends; it leads, with the line the warning on it gave.
  std::set<std::string> elementsToAddTo;
  for (const ValenceShellsToAdd& toAdd : _valenceShellsToAdd) {
    elementsToAddTo.insert(toAdd.element);
    const bool drop = mayDrop(toAdd.element, toAdd.shells, toAdd.beyondValence);
    const std::vector<std::string> dropped = drop ? toAdd.beyondValence : std::vector<std::string>();
    sentences.push_back("The basis of " + toAdd.element + " lacks " + listedInWords(toAdd.shells) +
                        ", which its PAW data set fills: " + withoutShells(toAdd.line, dropped) + " adds " +
                        (toAdd.shells.size() == 1 ? "it" : "them") +
                        (drop ? " and leaves " + listedInWords(dropped) + " out, which the data set does not treat as valence"
                              : ", as the warning on it says") +
                        inEnoughBands(toAdd.element, toAdd.shells, dropped) + "; do that first.");
  }
  // Per element, the angular momenta of the data set's partial waves that the basis has no
  // function of, and whether any embedded basis set holds such a shell among the ones the
  // data set treats as valence.
  std::map<std::string, std::set<int>> basisMomenta;
  std::map<std::string, AtomPtr> atomOfElement;
  for (const AtomPtr& atom : _atoms) {
    const std::string symbol = boost::algorithm::trim_right_copy(atom->getElementSymbol());
    atomOfElement.emplace(symbol, atom);
    basisMomenta[symbol];
  }
  // the shells of each element's basis, by l then n as a basis line lists them, and its set
  std::map<std::string, std::set<std::pair<int, int>>> basisShells;
  std::map<std::string, std::string> basisSetOfElement;
  for (const BungeSTOPtr& function : _basisFunctions) {
    const std::string symbol = boost::algorithm::trim_right_copy(function->getAtom()->getElementSymbol());
    basisMomenta[symbol].insert(function->getL());
    basisShells[symbol].insert({function->getL(), function->getN()});
    basisSetOfElement[symbol] = function->getBasisSetName();
  }
  // nothing a line of the control file can add: neither a valence shell nor an angular momentum
  bool everyMomentumHeld = _valenceShellsToAdd.empty();
  std::set<std::string> setNames;
  for (const auto& [symbol, momenta] : _partialWaveAngularMomenta) {
    const auto atom = atomOfElement.find(symbol);
    if (atom == atomOfElement.end()) continue;
    const std::vector<std::pair<std::string, std::vector<std::string>>> sets =
        embeddedShellsOfElement(atom->second->getAtomicNumber());
    for (const auto& set : sets) setNames.insert(set.first);
    const auto valence = _valConfigs.find(symbol);
    const std::string element = atom->second->getElementSymbolForPrinting();
    // the angular momenta a line above already adds a shell of
    std::set<int> added;
    for (const ValenceShellsToAdd& toAdd : _valenceShellsToAdd)
      if (toAdd.element == element)
        for (const std::string& shell : toAdd.shells) added.insert(lNames.right.at(shell.back()));
    // valence shells a chosen basis leaves out though its set holds them (the default basis's
    // are named above, with the line of their warning)
    if (valence != _valConfigs.end() && elementsToAddTo.count(element) == 0) {
      std::set<std::pair<int, int>> shells = basisShells[symbol];
      std::vector<std::string> lacking;
      for (const auto& [name, setShells] : sets) {
        if (name != basisSetOfElement[symbol]) continue;
        for (const std::string& shell : setShells) {
          const int n = std::stoi(shell.substr(0, shell.size() - 1));
          const int shellL = lNames.right.at(shell.back());
          if (valence->second.count(shell) > 0 && shells.insert({shellL, n}).second) {
            lacking.push_back(shell);
            added.insert(shellL);
          }
        }
      }
      // Shells of the basis that the data set keeps out of its valence.
      std::vector<std::string> outside;
      for (const auto& [shellL, n] : basisShells[symbol]) {
        const std::string shell = std::to_string(n) + letterOf(shellL);
        if (valence->second.count(shell) == 0) outside.push_back(shell);
      }
      if (!mayDrop(element, lacking, outside)) outside.clear();
      std::string line = manualBasisFunctionSelectionKeyword + " " + element;
      for (const auto& [shellL, n] : shells) {
        const std::string shell = std::to_string(n) + letterOf(shellL);
        if (std::find(outside.begin(), outside.end(), shell) == outside.end()) line += " " + shell;
      }
      const std::string them = outside.size() == 1 ? "it" : "them";
      if (!lacking.empty()) {
        everyMomentumHeld = false;
        sentences.insert(sentences.begin(),
                         "The basis of " + element + " lacks " + listedInWords(lacking) +
                             ", which its PAW data set fills: " + line + " adds " +
                             (lacking.size() == 1 ? "it" : "them") +
                             (outside.empty() ? "" : " and leaves " + listedInWords(outside) + " out, which the data "
                                                     "set does not treat as valence") +
                             inEnoughBands(element, lacking, outside) + "; do that first.");
      } else if (!outside.empty()) {
        everyMomentumHeld = false;
        sentences.insert(sentences.begin(), "The basis of " + element + " holds " + listedInWords(outside) +
                                                ", which its PAW data set does not treat as valence, so the bands "
                                                "hold little of " + them + " and the kept bands can leave " + them +
                                                " unheld: " + line + " leaves " + them + " out and still has a "
                                                "function for every occupied band.");
      }
    }
    for (const int l : momenta) {
      if (basisMomenta[symbol].count(l) > 0 || added.count(l) > 0 || l > 3) continue;
      everyMomentumHeld = false;
      std::vector<std::string> offered;
      for (const auto& [name, shells] : sets)
        for (const std::string& shell : shells)
          if (shell.back() == lNames.left.at(l) && valence != _valConfigs.end() && valence->second.count(shell) > 0)
            offered.push_back(shell + " (" + name + ")");
      std::string sentence = "The basis of " + element + " has no " + letterOf(l) + " function, though its PAW data " +
                             "set has " + letterOf(l) + " partial waves";
      if (!offered.empty()) {
        sentences.push_back(sentence + ": " + listedInWords(offered) + " holds one that the data set treats as valence.");
        continue;
      }
      // The run's set may hold a shell of l that the data set keeps in the core: a function of
      // that angular momentum all the same, the highest of them reaching furthest out.
      std::string highest;
      for (const auto& [name, shells] : sets)
        if (name == basisSetOfElement[symbol])
          for (const std::string& shell : shells)
            if (shell.back() == lNames.left.at(l)) highest = shell;
      if (!highest.empty() && !atTheCut) {
        // A shell of the data set's core has no band: the kept bands would leave it unheld.
        sentence += "; no basis set here holds a " + letterOf(l) + " shell of " + element + " that the data set " +
                    "treats as valence, and " + highest + " lies in its core, where no band of the calculation " +
                    "fills it, so adding it leaves the bands unable to span the basis.";
      } else if (!highest.empty()) {
        // At the cut a function of that angular momentum moves the cut up and keeps the bands.
        std::set<std::pair<int, int>> shells = basisShells[symbol];
        shells.insert({l, std::stoi(highest.substr(0, highest.size() - 1))});
        std::string line = manualBasisFunctionSelectionKeyword + " " + element;
        for (const auto& [shellL, n] : shells) line += " " + std::to_string(n) + letterOf(shellL);
        sentence += ": " + line + " adds one" + inEnoughBands(element, {highest}) + " (" + highest +
                    ", which the data set keeps in the core; no basis set " +
                    "here holds a " + letterOf(l) + " shell of " + element + " that the data set treats as valence).";
      } else {
        sentence += "; no basis set here holds a " + letterOf(l) + " shell of " + element +
                    " that the data set treats as valence, since they hold the shells the free atom fills.";
      }
      sentences.push_back(sentence);
    }
  }
  if (everyMomentumHeld && !_partialWaveAngularMomenta.empty() && atTheCut) {
    std::vector<std::string> names(setNames.begin(), setNames.end());
    sentences.push_back(
        "The basis sets here (" + listedInWords(names) + ") hold no further shell that the PAW data sets treat as valence "
        "(they hold the shells the free atoms fill), so a basis of that size takes shells of the data sets' core, "
        "which no band fills.");
  } else if (everyMomentumHeld && !_partialWaveAngularMomenta.empty()) {
    std::vector<std::string> names(setNames.begin(), setNames.end());
    sentences.push_back(
        "The basis holds a function of every angular momentum of the PAW data sets' partial waves and every shell "
        "they fill that its basis set holds; the character it misses is that of a shell the free atom leaves empty "
        "(such as a 4p beside a 3p), which none of the basis sets here (" + listedInWords(names) + ") holds, since they hold "
        "the shells the free atoms fill: no choice of basis functions adds it.");
  }
  std::string text;
  for (const std::string& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
  return text;
}

void LCAOCrystal::warnOfElectronsBeyondCut(double electrons, size_t highestOccupiedBand, size_t calculationBands,
                                           double aboveLevel) const {
  if (!(std::abs(electrons) > LCAOKpoint::occupiedBandThreshold)) return;
  const size_t basisFunctions = getNumberOfBasisFunctions();
  std::ostringstream held;
  held << std::fixed << std::setprecision(4) << electrons << " electrons per cell";
  std::string text = "The bands beyond the band cut (from band " + std::to_string(basisFunctions + 1) + " of " +
                     std::to_string(calculationBands) + " on) hold " +
                     electronsLeftOutText(electrons, "the charges and every integrated value") +
                     ", since the occupied bands reach band " + std::to_string(highestOccupiedBand) +
                     " and the basis has " + std::to_string(basisFunctions) + " functions";
  // Tetrahedron weights reach states far above the level, and a basis large enough to keep
  // them does not make that share right: a smearing run does.
  const std::string scheme =
      _occupationsAreTetrahedronWeights ? tetrahedronWeightsAboveLevelClause(aboveLevel) : std::string();
  const bool restCalls = scheme.empty() || std::abs(electrons - aboveLevel) > LCAOKpoint::occupiedBandThreshold;
  if (restCalls) {
    // The cut lies at the basis size, so a basis of at least as many functions as the highest
    // occupied band keeps every occupied band, and one of no more than the calculation's bands
    // keeps the Hamilton-based analyses.
    const std::string keep = std::to_string(highestOccupiedBand);
    text += highestOccupiedBand < calculationBands
                ? ": a basis of " + keep + " to " + std::to_string(calculationBands) + " functions keeps them"
                : ": a basis of at least " + keep + " functions keeps them in a calculation of at least as many bands";
  }
  text += " (docs/guide.md, \"The band cut\").";
  if (!scheme.empty()) {
    std::string sentence = scheme;
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    text += " " + sentence + ".";
  }
  if (restCalls) {
    const std::string advice = basisAdviceForMissedCharacter(true);
    if (!advice.empty()) text += " " + advice;
  }
  printSummarizedWarningLine(text);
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
