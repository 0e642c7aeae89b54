/*
 * Reads every line of a per-element keyword into a map from element word to its words, and checks
 * each line in turn. For each line it writes a summarized warning about the first problem found:
 * no element, an unknown symbol, an element the crystal lacks, a later line for the same element,
 * or no words when words are needed. Every line is assigned into the map before its checks, so for
 * each element the words of its last line remain.
 */
#include "LCAO/elementLineWarnings.h"

#include <boost/algorithm/string/trim.hpp>

#include <cctype>
#include <cstddef>

#include "IO/readers.h"
#include "common/elements.h"
#include "common/parameters.h"
#include "utils/resultWarnings.h"

namespace {

//! a lower-case element word as an element symbol is printed: first letter upper case
std::string printedElement(std::string word) {
  // The unsigned char cast keeps toupper defined for bytes above 127; for example, "fe" prints as
  // "Fe".
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

//! the line, quoted
std::string quoted(const ElementSelectionLine& line) { return "\"" + line.text + "\""; }

}  // namespace

std::map<std::string, std::set<std::string>> checkedElementSelection(const std::string& keyword,
                                                                    const std::vector<AtomPtr>& atoms,
                                                                    const std::string& wordName, bool wordsNeeded) {
  std::set<std::string> crystalElements;
  // Trailing blanks of the atoms' symbols are cut so that they can compare equal to the element
  // words of the lines.
  for (const AtomPtr& atom : atoms) crystalElements.insert(boost::algorithm::trim_right_copy(atom->getElementSymbol()));

  const std::vector<ElementSelectionLine> lines = readElementSelectionLines(controlFilename, keyword);
  std::map<std::string, std::set<std::string>> selection;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ElementSelectionLine& line = lines[i];
    selection[line.element] = line.words;
    const std::string element = printedElement(line.element);
    if (line.element.empty()) {
      printSummarizedWarningLine("the " + controlFilename + " line " + quoted(line) + " names no element; it is ignored.");
      continue;
    }
    if (elementSymbols.right.count(line.element) == 0) {
      printSummarizedWarningLine("the " + controlFilename + " line " + quoted(line) + " is ignored: " + element +
                                 " is no element symbol.");
      continue;
    }
    if (crystalElements.count(line.element) == 0) {
      printSummarizedWarningLine("the " + controlFilename + " line " + quoted(line) +
                                 " is ignored: the crystal holds no " + element + ".");
      continue;
    }
    // Looks for a later line of the same element, so only the last line of each element reaches
    // the words check.
    std::size_t later = i + 1;
    while (later < lines.size() && lines[later].element != line.element) ++later;
    if (later < lines.size()) {
      printSummarizedWarningLine("the " + controlFilename + " line " + quoted(line) + " is replaced by the later " +
                                 quoted(lines[later]) + ": only the last " + keyword + " line of " + element +
                                 " counts; name all its " + wordName + "s on one line.");
      continue;
    }
    if (wordsNeeded && line.words.empty())
      printSummarizedWarningLine("the " + controlFilename + " line " + quoted(line) + " names no " + wordName + " of " +
                                 element + "; it is ignored.");
  }
  return selection;
}
