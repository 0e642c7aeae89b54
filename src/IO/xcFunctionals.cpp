/*
 * Maps the exchange-correlation functional named by three kinds of input to one of five family
 * names: ABINIT's ixc number, a PAW XML data set's type and name, and Quantum ESPRESSO's
 * functional text. Each mapping returns "" when it does not recognise its input.
 * requireSameXcFamily compares a calculation's family with a data set's family and throws only
 * when both are known and differ. The text readers first upper-case the text and split it into
 * words with upperWords, so differences in case and in '-' or '+' separators do not matter.
 */
#include "IO/xcFunctionals.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <cstdlib>
#include <locale>
#include <sstream>
#include <vector>

#include "utils/errors.h"

namespace {

// All three readers return these shared constants, so requireSameXcFamily can compare their
// results as plain strings.
const std::string lda = "LDA";
const std::string pbe = "PBE";
const std::string pbeSol = "PBEsol";
const std::string revPbe = "revPBE";
const std::string rpbe = "RPBE";

// libxc's numbers of the functionals named here.
constexpr long libxcLdaExchange = 1;
constexpr long libxcLdaTeter93 = 20;
constexpr long libxcPbeExchange = 101;
constexpr long libxcRevPbeExchange = 102;
constexpr long libxcPbeSolExchange = 116;
constexpr long libxcRpbeExchange = 117;
constexpr long libxcPbeCorrelation = 130;
constexpr long libxcPbeSolCorrelation = 133;

//! libxc's local correlations: VWN, its RPA form, PZ, PZ_MOD, PW, PW_MOD
bool isLibxcLdaCorrelation(long id) { return id == 7 || id == 8 || id == 9 || id == 10 || id == 12 || id == 13; }

//! family of libxc's exchange and correlation numbers; "" when unknown
std::string familyOfLibxcPair(long exchange, long correlation) {
  // Any of the listed local correlations combined with LDA exchange counts as LDA; each gradient
  // family needs its exact exchange and correlation pair.
  if (exchange == libxcLdaExchange && isLibxcLdaCorrelation(correlation)) return lda;
  if (exchange == libxcPbeExchange && correlation == libxcPbeCorrelation) return pbe;
  if (exchange == libxcPbeSolExchange && correlation == libxcPbeSolCorrelation) return pbeSol;
  if (exchange == libxcRevPbeExchange && correlation == libxcPbeCorrelation) return revPbe;
  if (exchange == libxcRpbeExchange && correlation == libxcPbeCorrelation) return rpbe;
  return "";
}

//! the words of text in upper case, with '-' and '+' taken as blanks
std::vector<std::string> upperWords(std::string text) {
  for (char& c : text) {
    // Turning '+' into a blank splits libxc's "GGA_X_PBE+GGA_C_PBE" into two words; underscores
    // are kept, so libxc names stay whole words.
    if (c == '-' || c == '+') c = ' ';
  }
  // The classic locale makes the upper-casing independent of the user's locale settings.
  boost::algorithm::to_upper(text, std::locale::classic());
  std::istringstream stream(text);
  std::vector<std::string> words;
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

}  // namespace

std::string xcFamilyOfAbinitIxc(long ixc) {
  if (ixc < 0) {
    // A negative ixc gives libxc numbers packed as exchange * 1000 + correlation; for example,
    // -101130 splits into 101 and 130, which is PBE.
    const long id = -ixc;
    // This single number is checked first, because dividing it by 1000 would give an exchange of
    // 0, which matches no pair.
    if (id == libxcLdaTeter93) return lda;
    return familyOfLibxcPair(id / 1000, id % 1000);
  }
  // Teter's two fits, Perdew-Zunger and Perdew-Wang: the local density approximations
  // ABINIT's data sets are made with.
  if (ixc == 1 || ixc == 2 || ixc == 3 || ixc == 7) return lda;
  if (ixc == 11) return pbe;
  if (ixc == 14) return revPbe;
  if (ixc == 15) return rpbe;
  return "";
}

std::string xcFamilyOfPawXml(const std::string& type, const std::string& name) {
  const std::vector<std::string> kind = upperWords(type);
  // A type of LDA alone decides the family whatever the name says.
  if (kind.size() == 1 && kind[0] == "LDA") return lda;
  // Only a single GGA word goes on to the name; any other type, or a type of several words, is
  // unknown.
  if (kind.size() != 1 || kind[0] != "GGA") return "";
  const std::vector<std::string> words = upperWords(name);
  if (words.size() == 1) {
    if (words[0] == "PBE") return pbe;
    if (words[0] == "PBESOL") return pbeSol;
    if (words[0] == "REVPBE") return revPbe;
    if (words[0] == "RPBE") return rpbe;
    return "";
  }
  // libxc's names: GGA_X_PBE+GGA_C_PBE, split at '+' into "GGA_X_PBE" "GGA_C_PBE"
  if (words.size() == 2) {
    const std::string& x = words[0];
    const std::string& c = words[1];
    if (x == "GGA_X_PBE" && c == "GGA_C_PBE") return pbe;
    if (x == "GGA_X_PBE_SOL" && c == "GGA_C_PBE_SOL") return pbeSol;
    if (x == "GGA_X_PBE_R" && c == "GGA_C_PBE") return revPbe;
    if (x == "GGA_X_RPBE" && c == "GGA_C_PBE") return rpbe;
  }
  return "";
}

std::string xcFamilyOfQuantumEspresso(const std::string& text) {
  const std::vector<std::string> words = upperWords(text);
  if (words.size() == 1) {
    const std::string& name = words[0];
    if (name == "PZ" || name == "LDA" || name == "PW" || name == "VWN") return lda;
    if (name == "PBE") return pbe;
    if (name == "PBESOL") return pbeSol;
    if (name == "REVPBE") return revPbe;
    return "";
  }
  // Slater exchange, a local correlation, then the gradient corrections of exchange and
  // correlation ("NOGX NOGC" for none).
  if (words.size() != 4 || words[0] != "SLA") return "";
  const std::string& correlation = words[1];
  // Only these three local correlations are recognised; anything else returns "".
  if (correlation != "PZ" && correlation != "PW" && correlation != "VWN") return "";
  const std::string gradients = words[2] + " " + words[3];
  if (gradients == "NOGX NOGC") return lda;
  // The gradient corrections are recognised only on top of PW correlation, so "SLA PW PBX PBC"
  // gives PBE while "SLA PZ PBX PBC" gives "".
  if (correlation != "PW") return "";
  if (gradients == "PBX PBC") return pbe;
  if (gradients == "PSX PSC") return pbeSol;
  if (gradients == "RPB PBC") return revPbe;
  return "";
}

void requireSameXcFamily(const std::string& calculationFamily, const std::string& calculationWhere,
                         const std::string& dataSetFamily, const std::string& dataSetWhere) {
  // An empty family means "unknown" and is never treated as a mismatch; only two known families
  // that differ raise an error.
  if (calculationFamily.empty() || dataSetFamily.empty() || calculationFamily == dataSetFamily) return;
  throwWithErrorLine(calculationWhere + " (" + calculationFamily + "), but " + dataSetWhere + " (" + dataSetFamily +
                     "): the PAW data set was made for another exchange-correlation functional than the "
                     "calculation used");
}
