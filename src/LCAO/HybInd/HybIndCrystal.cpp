/*
 * Turns the fat-band keyword's selections into FATBAND files, working on a copy of the LCAO
 * crystal whose k-points carry orbital weights. The constructor wraps the source crystal's
 * k-points. calcNormalizedCoefficients fills the weights of the weight-0 k-points. calcFatband
 * must come after it, because the writer throws for a weight-0 k-point without weights. For each
 * atom of a selected element, orbitalRows maps each requested name to basis-function rows, one
 * file is written per name that yields rows, and hybrid or unmatched names get a warning.
 */
#include "LCAO/HybInd/HybIndCrystal.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/HybInd/fatbandFile.h"
#include "LCAO/HybInd/hybIndConstants.h"
#include "LCAO/bandStructureKpoints.h"
#include "LCAO/elementLineWarnings.h"
#include "common/orbitals.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! principal quantum number and letter of l, such as "4p"
std::string shellName(const BungeSTO& function) {
  // Joins n and the letter of l, so n = 4 with l = 1 gives "4p"; a two-character request is
  // compared with this form.
  return std::to_string(function.getN()) + lNames.left.at(function.getL());
}

//! the rows of the orbital name on the atom: the one function of that name
//! (longer names), or the functions of that shell (two characters); empty when
//! nothing matches or the name is shorter
std::vector<int> orbitalRows(const Atom& atom, const std::string& orbitalName) {
  std::vector<int> rows;
  const std::vector<BungeSTO*> functions = atom.getLocalBasisFunctions();
  // A name longer than two characters must equal the name of one function exactly; only the first
  // match is taken.
  if (orbitalName.size() > 2) {
    const auto match = std::find_if(functions.begin(), functions.end(),
                                    [&](const BungeSTO* f) { return f->getName() == orbitalName; });
    if (match != functions.end()) rows.push_back((*match)->getIndex());
  } else if (orbitalName.size() == 2) {
    for (const BungeSTO* function : functions) {
      if (shellName(*function) != orbitalName) continue;
      rows.push_back(function->getIndex());
      // A shell of l holds 2l + 1 functions, so the search stops once that many are found (three
      // for "4p"), and later functions with the same shell name are not added.
      if (rows.size() == static_cast<size_t>(2 * function->getL() + 1)) break;
    }
  }
  return rows;
}

}  // namespace

// The base is copied from crystal, but this list is built separately: one HybIndKpoint per k-point
// of crystal, in its order, so positions agree with the source.
HybIndCrystal::HybIndCrystal(LCAOCrystal& crystal) : LCAOCrystal(crystal) {
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) _kpoints.push_back(boost::make_shared<HybIndKpoint>(kpoint));
}

void HybIndCrystal::calcNormalizedCoefficients() {
  // Only k-points of weight exactly 0 get weights; the writer checks and reads the same k-points,
  // so the two tests must stay alike.
  for (const HybIndKpointPtr& kpoint : _kpoints)
    if (kpoint->getWeight() == 0.0) kpoint->normalizeCoefficientsforHybInd();
}

void HybIndCrystal::calcFatband() {
  // This keyword only produces a warning line and changes no output.
  if (checkForInsensitiveKeywordInFile(controlFilename, hybIndKeyword)) {
    printSummarizedWarningLine(hybIndKeyword +
                               " changes nothing: tervane computes no orbital-mixing indicator, so the fat bands of "
                               "the hybrids sp, sp2, sp3 and d2sp3 are not written; " +
                               fatBandKeyword + " alone writes those of shells and orbitals.");
  }
  if (!checkForInsensitiveKeywordInFile(controlFilename, fatBandKeyword)) return;
  const std::map<std::string, std::set<std::string>> kindsOfFatband =
      checkedElementSelection(fatBandKeyword, _atoms, "orbital", true);
  // Fat bands are drawn at the band-structure k-points, those of weight 0.
  const bool bandStructureKpoints = std::any_of(
      _kpoints.begin(), _kpoints.end(), [](const HybIndKpointPtr& kpoint) { return kpoint->getWeight() == 0.0; });
  if (!bandStructureKpoints) {
    *tervaneCoutPtr << std::endl;
    printSummarizedWarningLine(noBandStructureKpointsWarning(fatBandKeyword, "no FATBAND file is written"));
  }

  for (size_t a = 0; a < _atoms.size(); ++a) {
    const Atom& atom = *_atoms[a];
    // Symbols are matched with trailing blanks trimmed; atoms whose element is not selected are
    // skipped.
    const auto selected = kindsOfFatband.find(boost::algorithm::trim_right_copy(atom.getElementSymbol()));
    if (selected == kindsOfFatband.end()) continue;
    // Printing symbol plus the 1-based atom position, e.g. "Ga1" for the first atom; it names both
    // the file and its title.
    const std::string atomLabel = atom.getElementSymbolForPrinting() + std::to_string(a + 1);
    // Files of an earlier run would pass for this run's.
    if (!bandStructureKpoints) {
      for (const std::string& orbitalName : selected->second) retireResultFile(fatbandFilename(atomLabel, orbitalName));
      continue;
    }

    std::vector<std::pair<std::string, std::vector<int>>> toWrite;
    std::vector<std::string> hybridKinds;
    std::vector<std::string> unknownKinds;
    // The names come from a std::set, so each is handled once, in sorted order, and lands in
    // exactly one list: hybrid kinds, names with rows, or names matching nothing.
    for (const std::string& orbitalName : selected->second) {
      if (std::find(spHybridKinds.begin(), spHybridKinds.end(), orbitalName) != spHybridKinds.end()) {
        hybridKinds.push_back(orbitalName);
        continue;
      }
      std::vector<int> rows = orbitalRows(atom, orbitalName);
      if (rows.empty()) {
        unknownKinds.push_back(orbitalName);
      } else {
        toWrite.emplace_back(orbitalName, std::move(rows));
      }
    }
    // An atom none of whose names yields a file is not announced: the warnings below say why.
    if (!toWrite.empty())
      *tervaneCoutPtr << std::endl << "calculating FatBand for Atom: " << atomLabel << " Orbital(s): " << std::flush;
    for (const auto& [orbitalName, rows] : toWrite) {
      *tervaneCoutPtr << orbitalName << " " << std::flush;
      // A throw here is not caught, so later names and atoms are left unwritten.
      writeFatbandFile(fatbandFilename(atomLabel, orbitalName), atomLabel, orbitalName, _kpoints, _numberOfSpins,
                       _numberOfBands, _fermiLevel, rows);
    }
    // the weights of a hybrid need an orbital-mixing indicator, which no step computes
    for (const std::string& kind : hybridKinds)
      printSummarizedWarningLine("fat bands of the hybrid " + kind + " of " + atomLabel +
                                 " need an orbital-mixing indicator, which is not computed; " +
                                 fatbandFilename(atomLabel, kind) + " is not written.");
    for (const std::string& kind : unknownKinds)
      printSummarizedWarningLine(fatBandKeyword + " " + atomLabel + ": " + kind +
                                 " names no basis function or shell of " + atomLabel + "; " +
                                 fatbandFilename(atomLabel, kind) + " is not written.");
  }
}
