#pragma once
// Reading the integrated lists the program writes ("ICOHPLIST.tervane" and its kin): one
// bond per line, the atom labels, the length and the integrated value.

#include <array>
#include <cctype>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/runTervane.h"
#include "support/textLines.h"

//! the element symbol of an atom label of the result files, such as "Ga" of "Ga12"
inline std::string elementOf(const std::string& label) {
  std::string symbol;
  for (char c : label)
    if (std::isalpha(static_cast<unsigned char>(c))) symbol += c;
  return symbol;
}

//! one line of an integrated list
struct ListedBond {
  std::string elements;  //!< the two element symbols, sorted and joined by "-"
  std::string length;    //!< the length as printed, Angstrom
  double value = 0.0;    //!< the integrated value
  std::string atomMU;    //!< the label of the atom in the home cell ("Si2"; "Si2_3s" for an orbital pair)
  std::string atomNU;    //!< the label of the atom shifted by the translation
  std::array<long, 3> translation{};  //!< the translation of atomNU, lattice units
  int spin = 1;          //!< the spin of the line's block, from 1
};

//! the bonds of the integrated list at path, in the file's order
inline std::vector<ListedBond> readListedBonds(const std::string& path) {
  std::vector<ListedBond> bonds;
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  int spin = 1;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> words = wordsOf(lines[i]);
    // a block's title ends in "for spin <n>"
    if (words.size() >= 2 && words[words.size() - 2] == "spin") {
      spin = std::stoi(words.back());
      continue;
    }
    if (words.size() < 8) continue;
    std::string a = elementOf(words[1]), b = elementOf(words[2]);
    if (b < a) std::swap(a, b);
    ListedBond bond{a + "-" + b, words[3], std::stod(words[7]), words[1], words[2], {}, spin};
    for (size_t c = 0; c < 3; ++c) bond.translation[c] = std::stol(words[4 + c]);
    bonds.push_back(bond);
  }
  return bonds;
}

//! the Mulliken charges of the CHARGE.tervane in folder, one per atom in the file's order
inline std::vector<double> readMullikenCharges(const std::string& folder) {
  std::vector<double> charges;
  for (const std::string& line : linesOf(readWholeFile(folder + "/CHARGE.tervane"))) {
    // an atom's line: its number, its element, then the Mulliken charge
    std::istringstream words(line);
    int atom = 0;
    std::string element;
    double mulliken = 0.0;
    if (words >> atom >> element >> mulliken) charges.push_back(mulliken);
  }
  return charges;
}
