/*
 * Checks the shared element tables against a periodic table written out independently here. The
 * symbol bimap must number 115 lowercase symbols by atomic number, with the placeholder "x" at
 * zero, and the configuration map must hold one entry per real element. Configurations are parsed
 * into an optional bracketed noble-gas core and n-letter-count subshells. electronCount follows
 * the core recursively, so each row must add up to its atomic number. Further tests check the
 * choice of core, subshell limits and order, and a list of tabulated ground states.
 */
#include "common/elements.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string.hpp>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The periodic table as every chemist writes it, Z = 1 to 115.
const char* const periodicTable =
    "H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As "
    "Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd "
    "Tb Dy Ho Er Tm Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am "
    "Cm Bk Cf Es Fm Md No Lr Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl Mc";

// Splits the table on whitespace and lowercases each symbol, because the shared tables key on
// lowercase symbols; index i then holds the element with Z = i + 1.
std::vector<std::string> periodicTableLowerCase() {
  std::vector<std::string> symbols;
  std::istringstream words(periodicTable);
  for (std::string word; words >> word;) symbols.push_back(boost::algorithm::to_lower_copy(word));
  return symbols;
}

// One parsed subshell: principal number n, angular momentum l (s=0, p=1, d=2, f=3) and the
// electrons it holds.
struct subshell {
  int n;
  int l;
  int electrons;
};

// The subshell pattern admits only s, p, d and f, so the lookup always succeeds: 'd' gives 2.
int angularMomentumOfLetter(char letter) { return std::string("spdf").find(letter); }

// Splits a configuration into its core symbol ("" when none) and its subshells,
// failing the test on any token that is not of the form core or n-letter-count.
std::string parseConfiguration(const std::string& configuration, std::vector<subshell>& subshells) {
  // Static, so each pattern is compiled only once across all calls. The core must be lowercase
  // letters in brackets, and subshells allow n from 1 to 7 with one or two count digits.
  static const std::regex coreToken(R"(\[([a-z]+)\])");
  static const std::regex subshellToken(R"(([1-7])([spdf])([0-9]{1,2}))");
  std::vector<std::string> tokens;
  // Splitting on single spaces turns a doubled, leading or trailing space into an empty token, and
  // an empty configuration into one empty token; each of these fails as malformed.
  boost::algorithm::split(tokens, configuration, boost::algorithm::is_any_of(" "));
  std::string core;
  for (size_t i = 0; i < tokens.size(); ++i) {
    std::smatch match;
    // A core is accepted only as the first token, so "[ar]" later in the line falls through to the
    // failure branch.
    if (i == 0 && std::regex_match(tokens[i], match, coreToken)) {
      core = match[1];
    } else if (std::regex_match(tokens[i], match, subshellToken)) {
      subshells.push_back({std::stoi(match[1]), angularMomentumOfLetter(match[2].str()[0]), std::stoi(match[3])});
    } else {
      ADD_FAILURE() << "token '" << tokens[i] << "' of \"" << configuration << "\" is malformed";
    }
  }
  return core;
}

int electronCount(const std::string& symbol) {
  std::vector<subshell> subshells;
  const std::string core = parseConfiguration(electronConfigs.at(symbol), subshells);
  // The core is counted by this same function on its own row, so "[ar] 3d5 4s1" gives
  // electronCount("ar") + 5 + 1, and "ar" in turn expands its own core. A core symbol missing from
  // the map makes at() throw.
  int count = core.empty() ? 0 : electronCount(core);
  for (const subshell& shell : subshells) count += shell.electrons;
  return count;
}

// The largest noble gas lighter than the element, or "" for the first period and neon's row.
std::string expectedCore(int atomicNumber) {
  // The bounds are the noble gases' atomic numbers: Z = 11 gets "ne", Z = 86 (radon itself) still
  // gets "xe", and Z = 87 gets "rn".
  if (atomicNumber <= 10) return "";
  if (atomicNumber <= 18) return "ne";
  if (atomicNumber <= 36) return "ar";
  if (atomicNumber <= 54) return "kr";
  if (atomicNumber <= 86) return "xe";
  return "rn";
}

}  // namespace

TEST(ElementSymbols, AreThePeriodicTableInOrderOfAtomicNumberWithPlaceholderAtZero) {
  const std::vector<std::string> symbols = periodicTableLowerCase();
  // The independent list and the shared bimap differ by exactly the placeholder entry.
  ASSERT_EQ(symbols.size(), 115u);
  EXPECT_EQ(elementSymbols.size(), 116u);
  EXPECT_EQ(elementSymbols.left.at(0), "x");
  EXPECT_EQ(elementSymbols.right.at("x"), 0);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const int atomicNumber = static_cast<int>(i) + 1;
    EXPECT_EQ(elementSymbols.left.at(atomicNumber), symbols[i]);
    EXPECT_EQ(elementSymbols.right.at(symbols[i]), atomicNumber);
  }
}

// Numbers outside 0 to 115, and symbols that are not exactly lowercase and unpadded, must throw
// std::out_of_range carrying the bimap's message rather than yield a value.
TEST(ElementSymbols, StrictLookupsMissWithBimapError) {
  const std::vector<int> missingNumbers = {116, 200, -1};
  for (int number : missingNumbers) {
    try {
      elementSymbols.left.at(number);
      ADD_FAILURE() << "atomic number " << number << " was found";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "bimap<>: invalid key");
    }
  }
  const std::vector<std::string> missingSymbols = {"Fe", "FE", "xx", " fe", ""};
  for (const std::string& symbol : missingSymbols) {
    try {
      elementSymbols.right.at(symbol);
      ADD_FAILURE() << "symbol '" << symbol << "' was found";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "bimap<>: invalid key");
    }
  }
}

TEST(ElectronConfigs, HoldOneEntryPerElementButNotThePlaceholder) {
  // 115 entries and no "x": the placeholder numbers position zero in the bimap but has no
  // configuration.
  EXPECT_EQ(electronConfigs.size(), 115u);
  for (const std::string& symbol : periodicTableLowerCase()) EXPECT_EQ(electronConfigs.count(symbol), 1u) << symbol;
  try {
    electronConfigs.at("x");
    ADD_FAILURE() << "the placeholder has a configuration";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "map::at");
  }
}

TEST(ElectronConfigs, EveryRowCountsItsAtomicNumberIncludingTheNobleGasCore) {
  for (int atomicNumber = 1; atomicNumber <= 115; ++atomicNumber) {
    const std::string& symbol = elementSymbols.left.at(atomicNumber);
    EXPECT_EQ(electronCount(symbol), atomicNumber) << symbol << ": " << electronConfigs.at(symbol);
  }
  // Radon is checked on its own because it is the core that every later row expands, and moscovium
  // is the last element, Z = 115.
  EXPECT_EQ(electronCount("rn"), 86);
  EXPECT_EQ(electronCount("mc"), 115);
}

TEST(ElectronConfigs, RowsUseTheNextLighterNobleGasCoreAndOrderedPhysicalSubshells) {
  for (int atomicNumber = 1; atomicNumber <= 115; ++atomicNumber) {
    const std::string& symbol = elementSymbols.left.at(atomicNumber);
    const std::string& configuration = electronConfigs.at(symbol);
    std::vector<subshell> subshells;
    EXPECT_EQ(parseConfiguration(configuration, subshells), expectedCore(atomicNumber)) << symbol;
    ASSERT_FALSE(subshells.empty()) << symbol;
    for (size_t i = 0; i < subshells.size(); ++i) {
      const subshell& shell = subshells[i];
      // l < n rules out shells such as 2d. The capacity 2(2l + 1) gives 2, 6, 10 and 14 for s, p,
      // d and f.
      EXPECT_LT(shell.l, shell.n) << symbol << ": " << configuration;
      EXPECT_GE(shell.electrons, 1) << symbol << ": " << configuration;
      EXPECT_LE(shell.electrons, 2 * (2 * shell.l + 1)) << symbol << ": " << configuration;
      // Subshells must ascend by n, then by l, so they follow shell order rather than filling
      // order: "3d5 4s1" passes, while "4s1 3d5" would fail.
      if (i > 0) {
        const subshell& previous = subshells[i - 1];
        EXPECT_TRUE(previous.n < shell.n || (previous.n == shell.n && previous.l < shell.l))
            << symbol << ": " << configuration;
      }
    }
  }
}

// Exact strings for elements whose configurations break the simple filling order, plus regular
// anchors such as "h" and "ne", the rows written without a core.
TEST(ElectronConfigs, KnownElementsHaveTheirTabulatedGroundStates) {
  struct irregularCase {
    std::string symbol;
    std::string configuration;
  };
  const std::vector<irregularCase> cases = {
      {"cr", "[ar] 3d5 4s1"},           {"cu", "[ar] 3d10 4s1"},         {"nb", "[kr] 4d4 5s1"},
      {"mo", "[kr] 4d5 5s1"},           {"ru", "[kr] 4d7 5s1"},          {"rh", "[kr] 4d8 5s1"},
      {"pd", "[kr] 4d10"},              {"ag", "[kr] 4d10 5s1"},         {"la", "[xe] 5d1 6s2"},
      {"ce", "[xe] 4f1 5d1 6s2"},       {"gd", "[xe] 4f7 5d1 6s2"},      {"pt", "[xe] 4f14 5d9 6s1"},
      {"au", "[xe] 4f14 5d10 6s1"},     {"ac", "[rn] 6d1 7s2"},          {"th", "[rn] 6d2 7s2"},
      {"pa", "[rn] 5f2 6d1 7s2"},       {"u", "[rn] 5f3 6d1 7s2"},       {"np", "[rn] 5f4 6d1 7s2"},
      {"cm", "[rn] 5f7 6d1 7s2"},       {"lr", "[rn] 5f14 6d1 7s2"},     {"tl", "[xe] 4f14 5d10 6s2 6p1"},
      {"rn", "[xe] 4f14 5d10 6s2 6p6"}, {"ne", "1s2 2s2 2p6"},           {"h", "1s1"},
  };
  for (const irregularCase& row : cases) EXPECT_EQ(electronConfigs.at(row.symbol), row.configuration);
}
