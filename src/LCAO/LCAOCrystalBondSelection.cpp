// Selection of the two-centre bonds from the control file: explicit pairs on
// "cohpbetween" lines, pair searches on "cohpgenerator" lines and, when neither
// yields a bond, a search inside the cell between 1.0 and 3.0 Angstrom.

#include <Eigen/Core>
#include <boost/algorithm/string.hpp>

#include <cmath>
#include <cstddef>
#include <istream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/bondLineWarnings.h"
#include "common/Atom.h"
#include "common/elements.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/latticeBox.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! "around" value that restricts nothing
constexpr unsigned long noAtomRestriction = std::numeric_limits<unsigned long>::max();
//! bounds of the default search, Angstrom
constexpr double defaultSearchMinimum = 1.0;
constexpr double defaultSearchMaximum = 3.0;
//! most lattice translations a pair search may visit per atom pair; a larger search
//! (an absurd upper distance) is refused instead of running for days
constexpr double maximumSearchTranslations = 1e7;

//! position just after the first case-insensitive occurrence of word in text at or after
//! from; npos when it does not occur
size_t afterWord(const std::string& text, const std::string& word, size_t from = 0) {
  if (from > text.size()) return std::string::npos;
  // ASCII case folding, as the control-file queries compare
  const std::string lowerText = boost::algorithm::to_lower_copy(text.substr(from), std::locale::classic());
  const std::string lowerWord = boost::algorithm::to_lower_copy(word, std::locale::classic());
  const size_t found = lowerText.find(lowerWord);
  if (found == std::string::npos) return std::string::npos;
  return from + found + word.size();
}

bool containsWord(const std::string& text, const std::string& word) {
  return afterWord(text, word) != std::string::npos;
}

//! the value read by stream extraction (classic locale) from text at position; throws
//! unusableBondLine when nothing readable is there or the value runs on into other text
template <typename T>
T valueAt(const std::string& text, size_t position) {
  if (position == std::string::npos) throw unusableBondLine();
  std::istringstream in(text.substr(position));
  in.imbue(std::locale::classic());
  T value;
  if (!readWholeValue(in, value)) throw unusableBondLine();
  return value;
}

//! the first word of text from position on (white space skipped before it)
std::string wordAt(const std::string& text, size_t position) {
  const std::string word = valueAt<std::string>(text, position);
  return word;
}

//! true for a lower-case, trimmed symbol of the element table
bool isElementSymbol(const std::string& symbol) { return elementSymbols.right.count(symbol) > 0; }

}  // namespace

void LCAOCrystal::setupCOInteractions() {
  if (checkForInsensitiveKeywordInFile(controlFilename, noInteractionKeyword)) return;
  const size_t atoms = _atoms.size();

  std::unique_ptr<std::streambuf> buffer = readingBuffer(controlFilename);
  std::istream control(buffer.get());
  std::string line;
  // a warning's last line ends where the next output starts; the report takes a line of its own
  bool warningLineOpen = false;
  // Every line that gives no bond is named where it is read (refused, its bonds skipped, or
  // finding none); the default search then says why it runs.
  size_t bondLines = 0;
  size_t linesFoundNoBond = 0;
  while (std::getline(control, line)) {
    // a bond line begins with its keyword; one glued to more text is none, and is warned of as such
    const size_t between = endOfKeywordBeginningLine(line, interactionPairKeyword);
    if (between != std::string::npos) {
      ++bondLines;
      const size_t before = _interactions.size();
      try {
        const size_t firstAtom = afterWord(line, "atom", between);
        const auto n1 = valueAt<unsigned long>(line, firstAtom);
        const size_t secondAtom = afterWord(line, "atom", firstAtom);
        const auto n2 = valueAt<unsigned long>(line, secondAtom);
        Eigen::Vector3d cell = Eigen::Vector3d::Zero();
        const size_t cellWord = afterWord(line, "cell", secondAtom);
        if (cellWord != std::string::npos) {
          std::istringstream in(line.substr(cellWord));
          in.imbue(std::locale::classic());
          for (int c = 0; c < 3; ++c) {
            if (!readWholeValue(in, cell(c))) throw unusableBondLine();
          }
          requireUsableCell(cell, interactionPairKeyword);
        }
        requireAtomOfTheCell(n1, atoms, interactionPairKeyword);
        requireAtomOfTheCell(n2, atoms, interactionPairKeyword);
        if (n1 == n2 && cell.isZero()) throw unusableBondLine(selfPairingReason(n1, interactionPairKeyword));
        const AtomPtr& atom1 = _atoms[n1 - 1];
        const AtomPtr& atom2 = _atoms[n2 - 1];
        const Eigen::Vector3d translation = -cell;
        const double distance = atom1->transDistanceFrom(atom2, translation);
        _appendInteraction(atom1, atom2, distance, false, translation, false);
        if (containsWord(line, "orbital")) _appendInteraction(atom1, atom2, distance, true, translation, false);
        if (containsWord(line, "absolute")) _appendInteraction(atom1, atom2, distance, false, translation, true);
      } catch (...) {
        // a refused line leaves nothing of itself behind
        _interactions.erase(_interactions.begin() + static_cast<std::ptrdiff_t>(before), _interactions.end());
        warnAboutBondLine(interactionPairKeyword, line, unusableBondLineReason(std::current_exception()));
        warningLineOpen = true;
        continue;
      }
    }

    const size_t generator = endOfKeywordBeginningLine(line, interactionPairGeneratorKeyword);
    if (generator == std::string::npos) continue;
    ++bondLines;
    const size_t before = _interactions.size();
    try {
      const size_t from = afterWord(line, "from", generator);
      const auto dmin = valueAt<double>(line, from);
      const auto dmax = valueAt<double>(line, afterWord(line, "to", from));
      const bool orbitalwise = afterWord(line, "orbital", generator) != std::string::npos;
      const bool periodic = afterWord(line, "withincell", generator) == std::string::npos;
      unsigned long around = noAtomRestriction;
      const size_t aroundWord = afterWord(line, "around", generator);
      if (aroundWord != std::string::npos) {
        around = valueAt<unsigned long>(line, aroundWord);
        if (around > atoms) requireAtomOfTheCell(around, atoms, interactionPairGeneratorKeyword);
      }
      std::string typeA, typeB;
      const size_t firstType = afterWord(line, "type", generator);
      if (firstType != std::string::npos) {
        typeA = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(wordAt(line, firstType)));
        typeB = boost::algorithm::to_lower_copy(
            boost::algorithm::trim_copy(wordAt(line, afterWord(line, "type", firstType))));
        if (!isElementSymbol(typeA) || !isElementSymbol(typeB)) throw unusableBondLine();
      }
      _interactionGenerator(dmin, dmax, orbitalwise, periodic, around, typeA, typeB);
      if (_interactions.size() == before) {
        warnOfLineThatFindsNo("bond", line);
        warningLineOpen = false;
        ++linesFoundNoBond;
      }
    } catch (...) {
      _interactions.erase(_interactions.begin() + static_cast<std::ptrdiff_t>(before), _interactions.end());
      warnAboutBondLine(interactionPairGeneratorKeyword, line, unusableBondLineReason(std::current_exception()));
      warningLineOpen = true;
    }
  }

  if (_interactions.empty()) {
    // the default search's warning begins a line of its own, after whatever message stands open
    if (!runLogAtLineStart()) *tervaneCoutPtr << "\n";
    if (bondLines == 0) {
      *tervaneCoutPtr << "WARNING: You did not specify any COHP pairs in the " << controlFilename
                      << " file. As default";
    } else if (linesFoundNoBond == bondLines) {
      *tervaneCoutPtr << "WARNING: The bond lines of the " << controlFilename
                      << " file, named above, found no bond. As default";
    } else {
      *tervaneCoutPtr << "WARNING: None of the bond lines of the " << controlFilename
                      << " file, named above, could be used. As default";
    }
    *tervaneCoutPtr << "\nWARNING: I will try to find any pairs between 1.0 and 3.0 A distance,"
                    << "\nWARNING: but that might be wrong. If you want pCOHPs or pCOOPs, change the "
                    << controlFilename << "!" << std::endl;
    warningLineOpen = false;
    // bonds the control file did not name stand in the results in place of those it did
    if (bondLines > 0)
      noteResultChangingWarning("no bond line of " + controlFilename +
                                " selected a bond, so the results hold the bonds of the default search instead: "
                                "the pairs of atoms inside the cell between 1.0 and 3.0 Angstrom apart.");
    _interactionGenerator(defaultSearchMinimum, defaultSearchMaximum, false, false, noAtomRestriction, "", "");
  }
  if (warningLineOpen) *tervaneCoutPtr << "\n";
  *tervaneCoutPtr << " found " << _interactions.size()
                  << (_interactions.size() == 1 ? " interaction." : " interactions.") << std::flush;
}

void LCAOCrystal::_appendInteraction(const AtomPtr& atom1, const AtomPtr& atom2, double distance, bool orbitalwise,
                                     const Eigen::Vector3d& translation, bool absolute) {
  if (atom1->getLocalBasisFunctions().empty() || atom2->getLocalBasisFunctions().empty()) {
    // a line of its own, so that the count of the bonds found stands on the next
    printWarningLine("the bond " + atom1->getElementSymbolForPrinting() + std::to_string(atom1->getIndex() + 1) +
                     "-" + atom2->getElementSymbolForPrinting() + std::to_string(atom2->getIndex() + 1) +
                     " has no pair of basis functions and is skipped.");
    return;
  }
  _interactions.emplace_back(atom1, atom2, distance, orbitalwise, this, translation, absolute);
}

void LCAOCrystal::_interactionGenerator(double dmin, double dmax, bool orbitalwise, bool periodic,
                                        unsigned long around, std::string typeA, std::string typeB) {
  boost::algorithm::to_lower(typeA);
  boost::algorithm::to_lower(typeB);
  const bool typed = !typeA.empty() && !typeB.empty();
  const size_t atoms = _atoms.size();
  const Eigen::Matrix3d& lattice = _unitCell->getLatticeReal();
  for (size_t i = 0; i < atoms; ++i) {
    for (size_t j = i; j < atoms; ++j) {
      const AtomPtr& atomI = _atoms[i];
      const AtomPtr& atomJ = _atoms[j];
      if (typed) {
        const std::string& symbolI = atomI->getElementSymbol();
        const std::string& symbolJ = atomJ->getElementSymbol();
        if (!((typeA == symbolI && typeB == symbolJ) || (typeA == symbolJ && typeB == symbolI))) continue;
      }
      if (around != noAtomRestriction && static_cast<int>(around) != atomI->getIndex() + 1 &&
          static_cast<int>(around) != atomJ->getIndex() + 1) {
        continue;
      }
      auto append = [&](double distance, const Eigen::Vector3d& translation) {
        if (!(dmin <= distance && distance <= dmax)) return;
        // an atom and itself in its own cell: no bond, whatever the window
        if (i == j && translation.isZero()) return;
        _appendInteraction(atomI, atomJ, distance, false, translation, false);
        if (orbitalwise) _appendInteraction(atomI, atomJ, distance, true, translation, false);
      };
      if (!periodic) {
        append(atomI->distanceFrom(atomJ, false), Eigen::Vector3d::Zero());
        continue;
      }
      // every bond within dmax, in any cell, oblique or not
      if (!(dmax >= 0.0)) continue;
      const Eigen::Vector3d shift = atomI->getCoordinatesFrac() - atomJ->getCoordinatesFrac();
      const LatticeBox box = latticeBoxWithin(lattice, dmax, shift);
      if (!(box.count() <= maximumSearchTranslations)) throw unusableBondLine();
      for (long t3 = static_cast<long>(box.lower(2)); t3 <= static_cast<long>(box.upper(2)); ++t3) {
        for (long t2 = static_cast<long>(box.lower(1)); t2 <= static_cast<long>(box.upper(1)); ++t2) {
          for (long t1 = static_cast<long>(box.lower(0)); t1 <= static_cast<long>(box.upper(0)); ++t1) {
            const Eigen::Vector3d t(static_cast<double>(t1), static_cast<double>(t2), static_cast<double>(t3));
            append(atomI->transDistanceFrom(atomJ, t), t);
          }
        }
      }
    }
  }
}
