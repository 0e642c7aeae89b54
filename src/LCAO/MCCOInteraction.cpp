/*
 * Describes one multi-centre bond as a chain of atoms, each with its own cell translation, and
 * lists every way of picking one local basis function per atom, as global basis indices. The
 * constructor builds that list once; getTitle and getTitleOfSingleInteraction read it to add
 * function names to the labels. The curves are computed by the crystal, which is handed this
 * chain. The counting helpers give the number of interactions and the number of distinct orderings
 * of the chain.
 */
#include "LCAO/MCCOInteraction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/NcCOBIWorkspace.h"
#include "common/Atom.h"
#include "utils/errors.h"

MCCOInteraction::MCCOInteraction(std::vector<AtomPtr> atoms, Eigen::VectorXd distance, bool orbitalwise,
                                 LCAOCrystal* crystal, std::vector<Eigen::Vector3d> translation, bool absolute)
    : _atoms(std::move(atoms)),
      _distance(std::move(distance)),
      _crystal(crystal),
      _equivalentBonds(-1),
      _translation(std::move(translation)),
      _orbitalwise(orbitalwise),
      _nCombinations(1),
      _absolute(absolute) {
  const size_t n = _atoms.size();
  // Each atom needs exactly one translation, because later loops index both vectors with the same
  // position.
  if (_translation.size() != n) {
    throwWithErrorLine("a multi-centre bond of " + std::to_string(n) + " atoms was given " +
                       std::to_string(_translation.size()) + " cells.");
  }
  std::vector<int> counts(n), first(n);
  for (size_t m = 0; m < n; ++m) {
    counts[m] = static_cast<int>(_atoms[m]->getLocalBasisFunctions().size());
    // The overflow check runs before multiplying. During construction the basis list is still
    // empty, so the title in the message names atoms only.
    if (counts[m] > 0 && _nCombinations > std::numeric_limits<int64_t>::max() / counts[m]) {
      throwWithErrorLine("the multi-centre bond " + getTitleOfSingleInteraction(0) +
                         " has more orbital combinations than a 64-bit count holds.");
    }
    // For example, atoms with 2 and 3 functions give 6 combinations. An atom with no functions
    // makes the count 0, so no combinations are built.
    _nCombinations *= counts[m];
    // The crystal's basis list is sorted atom by atom, so an atom's functions start
    // after those of every atom before it.
    int start = 0;
    // Worked number: if atoms 0 and 1 hold 4 and 9 functions, the functions of atom 2 start at
    // global index 13.
    for (int i = 0; i < _atoms[m]->getIndex(); ++i) {
      start += static_cast<int>(crystal->getAtom(static_cast<size_t>(i))->getLocalBasisFunctions().size());
    }
    first[m] = start;
  }
  // With no atoms the product would stay at 1. Setting it to 0 keeps the loop below from reading
  // digit[n - 1].
  if (n == 0) _nCombinations = 0;
  _basisFunctionList.reserve(static_cast<size_t>(_nCombinations));
  // This is a mixed-radix counter in which digit[m] runs from 0 to counts[m] - 1 and the last atom
  // changes fastest. Counts {2, 3} give (0,0), (0,1), (0,2), (1,0) and so on, each offset by
  // first[m].
  std::vector<int> digit(n, 0);
  for (int64_t c = 0; c < _nCombinations; ++c) {
    Eigen::VectorXi combination(static_cast<Eigen::Index>(n));
    for (size_t m = 0; m < n; ++m) combination(static_cast<Eigen::Index>(m)) = first[m] + digit[m];
    _basisFunctionList.push_back(combination);
    ++digit[n - 1];
    // Carries ripple from the last atom towards the first in one pass. The loop stops at m = 1, so
    // a single-atom chain only increments digit[0].
    for (size_t m = n - 1; m >= 1; --m) {
      if (digit[m] == counts[m]) {
        ++digit[m - 1];
        digit[m] = 0;
      }
    }
  }
}

// ---------------------------------------------------------------- curves

Eigen::ArrayXXd MCCOInteraction::getNcCOBI(int spin) {
  // Each call makes a throwaway workspace; the overload below lets a caller reuse one across
  // calls.
  NcCOBIWorkspace workspace;
  return getNcCOBI(spin, &workspace);
}

Eigen::ArrayXXd MCCOInteraction::getNcCOBI(int spin, NcCOBIWorkspace* workspace) {
  return _crystal->getNcCOBIOfChain(spin, *this, workspace);
}

// ---------------------------------------------------------------- labels

std::string MCCOInteraction::getElementSymbolWithAtomIndexForPrinting(int j) const {
  const Atom& atom = *_atoms[static_cast<size_t>(j)];
  // Gives the printed element symbol plus the 1-based atom index, so atom index 4 ends in "5".
  return atom.getElementSymbolForPrinting() + std::to_string(atom.getIndex() + 1);
}

std::string MCCOInteraction::getTranslationString(size_t j) const {
  std::string components[3];
  size_t width = 0;
  for (int c = 0; c < 3; ++c) {
    // cells are whole numbers, written in full (1000000, not 1e+06); a zero keeps its sign
    const double component = _translation[j](c);
    // A negative zero prints as "-0"; every other value is rounded to the nearest whole number.
    // Components are right-aligned to the widest one, so (1, -12, 0) becomes "[  1 -12   0]".
    components[c] = component == 0.0 && std::signbit(component) ? "-0" : std::to_string(std::lround(component));
    width = std::max(width, components[c].size());
  }
  std::string result = "[";
  for (int c = 0; c < 3; ++c) {
    if (c > 0) result += " ";
    result += std::string(width - components[c].size(), ' ') + components[c];
  }
  return result + "]";
}

namespace {
//! "[" + name of the basis function at global index + "]"
std::string functionLabel(const LCAOCrystal& crystal, int index) {
  return "[" + crystal.getBasisFunctions()[static_cast<size_t>(index)]->getName() + "]";
}
}  // namespace

std::string MCCOInteraction::getTitle(int number) const {
  const std::string prefix = "No." + std::to_string(number) + ":";
  // Without orbitals there is one line for the whole chain. Otherwise there is one line per
  // combination, with each atom's function name after its cell.
  if (!_orbitalwise) {
    std::string line = prefix;
    for (size_t m = 0; m < _atoms.size(); ++m) {
      if (m > 0) line += "->";
      line += getElementSymbolWithAtomIndexForPrinting(static_cast<int>(m)) + getTranslationString(m);
    }
    return line + "\n";
  }
  std::string lines;
  for (const Eigen::VectorXi& combination : _basisFunctionList) {
    lines += prefix;
    for (size_t m = 0; m < _atoms.size(); ++m) {
      if (m > 0) lines += "->";
      lines += getElementSymbolWithAtomIndexForPrinting(static_cast<int>(m)) + getTranslationString(m) +
               functionLabel(*_crystal, combination(static_cast<Eigen::Index>(m)));
    }
    lines += "\n";
  }
  return lines;
}

std::string MCCOInteraction::getTitleOfSingleInteraction(size_t k) const {
  std::string label;
  for (size_t m = 0; m < _atoms.size(); ++m) {
    if (m > 0) label += "->";
    label += getElementSymbolWithAtomIndexForPrinting(static_cast<int>(m));
    // When k lies outside the list, as during construction, the label holds atoms only.
    // Translations never appear in this label.
    if (k < _basisFunctionList.size()) {
      label += functionLabel(*_crystal, _basisFunctionList[k](static_cast<Eigen::Index>(m)));
    }
  }
  return label;
}

// ---------------------------------------------------------------- counts

size_t MCCOInteraction::getTotalNumberOfInteractions() const {
  // A bond that is not orbital-wise counts as a single interaction.
  return _orbitalwise ? static_cast<size_t>(_nCombinations) : 1;
}

int MCCOInteraction::getAtomIndex(int j) const { return _atoms[static_cast<size_t>(j)]->getIndex(); }

int MCCOInteraction::isIn(std::vector<centreCount> triples, AtomPtr atom, Eigen::Vector3d translation) {
  for (size_t i = 0; i < triples.size(); ++i) {
    // A centre matches only on the same atom object and an exactly equal translation. The index of
    // the first match is returned, or -1 if none.
    if (std::get<0>(triples[i]).get() == atom.get() && std::get<1>(triples[i]) == translation) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

uint64_t MCCOInteraction::factorial64(size_t n) {
  if (n > largestPermutationFactorialArgument) {
    throwWithErrorLine("factorial of " + std::to_string(n) + " requested; only 0 ... " +
                       std::to_string(largestPermutationFactorialArgument) + " fit a 64-bit count.");
  }
  uint64_t result = 1;
  // The loop starts at 2, so both 0! and 1! give 1.
  for (size_t i = 2; i <= n; ++i) result *= i;
  return result;
}

size_t MCCOInteraction::getNumberOfPermutations() const {
  if (_atoms.empty()) return 0;
  std::vector<centreCount> triples;
  for (size_t m = 0; m < _atoms.size(); ++m) {
    const int i = isIn(triples, _atoms[m], _translation[m]);
    if (i < 0) {
      triples.emplace_back(_atoms[m], _translation[m], 1);
    } else {
      ++std::get<2>(triples[static_cast<size_t>(i)]);
    }
  }
  // The result is (n - 1)! divided by the factorial of how often each identical atom-and-cell
  // centre repeats. Three distinct centres give 2! / 1 = 2.
  uint64_t result = factorial64(_atoms.size() - 1);
  for (const centreCount& triple : triples) result /= factorial64(std::get<2>(triple));
  return static_cast<size_t>(result);
}
