/*
 * Builds the program's two element tables from one constant array of rows. elementSymbols pairs
 * each atomic number with its lowercase symbol in both directions, and electronConfigs maps each
 * symbol to its configuration string. Both are filled once, at static initialisation, from the
 * same rows, so a symbol found in one table is spelled exactly as in the other. The placeholder
 * row 0, "x", has a symbol but no configuration, so it appears only in elementSymbols.
 */
#include "common/elements.h"

namespace {

// One row per element, in order of atomic number.
struct elementRow {
  // Runs 0 to 115 without gaps, so row n sits at array index n; it becomes the left key of
  // elementSymbols.
  int atomicNumber;
  // Lowercase, as the tables store it: the right key of elementSymbols and the key of
  // electronConfigs, so lookups must lowercase first.
  const char* symbol;
  // A bracketed symbol such as "[ne]" stands for that element's own configuration, which is itself
  // a key of electronConfigs, so a full expansion looks it up again.
  const char* configuration;  // nullptr for the placeholder
};

// A plain array is constant-initialised, so the rows exist before any other
// static object of the program is built.
const elementRow elementRows[] = {
    {0, "x", nullptr},
    {1, "h", "1s1"},
    {2, "he", "1s2"},
    {3, "li", "1s2 2s1"},
    {4, "be", "1s2 2s2"},
    {5, "b", "1s2 2s2 2p1"},
    {6, "c", "1s2 2s2 2p2"},
    {7, "n", "1s2 2s2 2p3"},
    {8, "o", "1s2 2s2 2p4"},
    {9, "f", "1s2 2s2 2p5"},
    {10, "ne", "1s2 2s2 2p6"},
    {11, "na", "[ne] 3s1"},
    {12, "mg", "[ne] 3s2"},
    {13, "al", "[ne] 3s2 3p1"},
    {14, "si", "[ne] 3s2 3p2"},
    {15, "p", "[ne] 3s2 3p3"},
    {16, "s", "[ne] 3s2 3p4"},
    {17, "cl", "[ne] 3s2 3p5"},
    {18, "ar", "[ne] 3s2 3p6"},
    {19, "k", "[ar] 4s1"},
    {20, "ca", "[ar] 4s2"},
    {21, "sc", "[ar] 3d1 4s2"},
    {22, "ti", "[ar] 3d2 4s2"},
    {23, "v", "[ar] 3d3 4s2"},
    {24, "cr", "[ar] 3d5 4s1"},
    {25, "mn", "[ar] 3d5 4s2"},
    {26, "fe", "[ar] 3d6 4s2"},
    {27, "co", "[ar] 3d7 4s2"},
    {28, "ni", "[ar] 3d8 4s2"},
    {29, "cu", "[ar] 3d10 4s1"},
    {30, "zn", "[ar] 3d10 4s2"},
    {31, "ga", "[ar] 3d10 4s2 4p1"},
    {32, "ge", "[ar] 3d10 4s2 4p2"},
    {33, "as", "[ar] 3d10 4s2 4p3"},
    {34, "se", "[ar] 3d10 4s2 4p4"},
    {35, "br", "[ar] 3d10 4s2 4p5"},
    {36, "kr", "[ar] 3d10 4s2 4p6"},
    {37, "rb", "[kr] 5s1"},
    {38, "sr", "[kr] 5s2"},
    {39, "y", "[kr] 4d1 5s2"},
    {40, "zr", "[kr] 4d2 5s2"},
    {41, "nb", "[kr] 4d4 5s1"},
    {42, "mo", "[kr] 4d5 5s1"},
    {43, "tc", "[kr] 4d5 5s2"},
    {44, "ru", "[kr] 4d7 5s1"},
    {45, "rh", "[kr] 4d8 5s1"},
    {46, "pd", "[kr] 4d10"},
    {47, "ag", "[kr] 4d10 5s1"},
    {48, "cd", "[kr] 4d10 5s2"},
    {49, "in", "[kr] 4d10 5s2 5p1"},
    {50, "sn", "[kr] 4d10 5s2 5p2"},
    {51, "sb", "[kr] 4d10 5s2 5p3"},
    {52, "te", "[kr] 4d10 5s2 5p4"},
    {53, "i", "[kr] 4d10 5s2 5p5"},
    {54, "xe", "[kr] 4d10 5s2 5p6"},
    {55, "cs", "[xe] 6s1"},
    {56, "ba", "[xe] 6s2"},
    {57, "la", "[xe] 5d1 6s2"},
    {58, "ce", "[xe] 4f1 5d1 6s2"},
    {59, "pr", "[xe] 4f3 6s2"},
    {60, "nd", "[xe] 4f4 6s2"},
    {61, "pm", "[xe] 4f5 6s2"},
    {62, "sm", "[xe] 4f6 6s2"},
    {63, "eu", "[xe] 4f7 6s2"},
    {64, "gd", "[xe] 4f7 5d1 6s2"},
    {65, "tb", "[xe] 4f9 6s2"},
    {66, "dy", "[xe] 4f10 6s2"},
    {67, "ho", "[xe] 4f11 6s2"},
    {68, "er", "[xe] 4f12 6s2"},
    {69, "tm", "[xe] 4f13 6s2"},
    {70, "yb", "[xe] 4f14 6s2"},
    {71, "lu", "[xe] 4f14 5d1 6s2"},
    {72, "hf", "[xe] 4f14 5d2 6s2"},
    {73, "ta", "[xe] 4f14 5d3 6s2"},
    {74, "w", "[xe] 4f14 5d4 6s2"},
    {75, "re", "[xe] 4f14 5d5 6s2"},
    {76, "os", "[xe] 4f14 5d6 6s2"},
    {77, "ir", "[xe] 4f14 5d7 6s2"},
    {78, "pt", "[xe] 4f14 5d9 6s1"},
    {79, "au", "[xe] 4f14 5d10 6s1"},
    {80, "hg", "[xe] 4f14 5d10 6s2"},
    {81, "tl", "[xe] 4f14 5d10 6s2 6p1"},
    {82, "pb", "[xe] 4f14 5d10 6s2 6p2"},
    {83, "bi", "[xe] 4f14 5d10 6s2 6p3"},
    {84, "po", "[xe] 4f14 5d10 6s2 6p4"},
    {85, "at", "[xe] 4f14 5d10 6s2 6p5"},
    {86, "rn", "[xe] 4f14 5d10 6s2 6p6"},
    {87, "fr", "[rn] 7s1"},
    {88, "ra", "[rn] 7s2"},
    {89, "ac", "[rn] 6d1 7s2"},
    {90, "th", "[rn] 6d2 7s2"},
    {91, "pa", "[rn] 5f2 6d1 7s2"},
    {92, "u", "[rn] 5f3 6d1 7s2"},
    {93, "np", "[rn] 5f4 6d1 7s2"},
    {94, "pu", "[rn] 5f6 7s2"},
    {95, "am", "[rn] 5f7 7s2"},
    {96, "cm", "[rn] 5f7 6d1 7s2"},
    {97, "bk", "[rn] 5f9 7s2"},
    {98, "cf", "[rn] 5f10 7s2"},
    {99, "es", "[rn] 5f11 7s2"},
    {100, "fm", "[rn] 5f12 7s2"},
    {101, "md", "[rn] 5f13 7s2"},
    {102, "no", "[rn] 5f14 7s2"},
    {103, "lr", "[rn] 5f14 6d1 7s2"},
    {104, "rf", "[rn] 5f14 6d2 7s2"},
    {105, "db", "[rn] 5f14 6d3 7s2"},
    {106, "sg", "[rn] 5f14 6d4 7s2"},
    {107, "bh", "[rn] 5f14 6d5 7s2"},
    {108, "hs", "[rn] 5f14 6d6 7s2"},
    {109, "mt", "[rn] 5f14 6d7 7s2"},
    {110, "ds", "[rn] 5f14 6d8 7s2"},
    {111, "rg", "[rn] 5f14 6d9 7s2"},
    {112, "cn", "[rn] 5f14 6d10 7s2"},
    {113, "nh", "[rn] 5f14 6d10 7s2 7p1"},
    {114, "fl", "[rn] 5f14 6d10 7s2 7p2"},
    {115, "mc", "[rn] 5f14 6d10 7s2 7p3"},
};

// boost::bimap keeps both sides unique, so an insert repeating either a number or a symbol would
// be silently dropped; the rows repeat neither. Example: left.at(26) gives "fe" and right.at("fe")
// gives 26.
boost::bimap<int, std::string> buildElementSymbols() {
  boost::bimap<int, std::string> table;
  // Takes every row including the placeholder, so the table holds 116 pairs and 0 maps to "x".
  for (const elementRow& row : elementRows) {
    table.insert(boost::bimap<int, std::string>::value_type(row.atomicNumber, row.symbol));
  }
  return table;
}

// Keyed by symbol; emplace would keep the first configuration for a repeated symbol.
std::map<std::string, std::string> buildElectronConfigs() {
  std::map<std::string, std::string> table;
  for (const elementRow& row : elementRows) {
    // Skips only the placeholder, leaving 115 entries; electronConfigs.at("x") therefore throws
    // std::out_of_range.
    if (row.configuration != nullptr) table.emplace(row.symbol, row.configuration);
  }
  return table;
}

}  // namespace

// Runs during this file's dynamic initialisation, after elementRows, which needs none, so the
// loops always see every row.
const boost::bimap<int, std::string> elementSymbols = buildElementSymbols();
// Built from the same rows after elementSymbols; its keys are exactly the symbols of
// elementSymbols except "x".
const std::map<std::string, std::string> electronConfigs = buildElectronConfigs();
