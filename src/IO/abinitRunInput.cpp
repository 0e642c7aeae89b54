#include "IO/abinitRunInput.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"

namespace abinitRunInput {

namespace {

//! the outvars block ABINIT writes before the computation: the input as preprocessed
const std::string echoHeader = "-outvars: echo values of preprocessed input variables";
//! the columns of an outvars line that hold the variable's name (and a mark such as "P")
constexpr std::size_t nameWidth = 18;

// The input's numbers are read to the nearest double and echoed in ABINIT's E format, after at
// most a unit conversion: each side within half a unit of its last digit, the conversion within
// a few units in the last place.
constexpr int conversionOperations = 16;
const double unitRounding = std::numeric_limits<double>::epsilon() / 2.0;
// ABINIT's Hartree in eV has followed the CODATA values (27.2113845 to 27.211386245988):
// relatively 1.4e-7 apart at most. Its Bohr radius in Angstrom (0.52917720859 to
// 0.529177210903): 4.4e-9 apart.
constexpr double electronVoltSpread = 2e-7;
constexpr double angstromSpread = 5e-9;
constexpr double hartreeInElectronVolt = 27.211386245988;
constexpr double bohrInAngstrom = 0.529177210903;
// ABINIT moves the reduced coordinates and the primitive vectors of a structure that is
// symmetric to within tolsym onto the exact symmetry before it echoes them; its default.
constexpr double defaultTolsym = 1e-8;

enum class Kind { energy, length, dimensionless, count };

//! the variables compared, as the input names them, and what their values are
const std::vector<std::pair<std::string, Kind>>& comparedVariables() {
  static const std::vector<std::pair<std::string, Kind>> variables = {
      {"natom", Kind::count},     {"ntypat", Kind::count},    {"typat", Kind::count},
      {"znucl", Kind::dimensionless}, {"acell", Kind::length}, {"rprim", Kind::dimensionless},
      {"xred", Kind::dimensionless}, {"ecut", Kind::energy},  {"nband", Kind::count},
      {"occopt", Kind::count},    {"tsmear", Kind::energy},   {"tphysel", Kind::energy},
      {"nsppol", Kind::count},    {"nspinor", Kind::count}};
  return variables;
}

//! what ABINIT takes, and leaves out of the echo, where the input does not set the variable
const std::map<std::string, double>& echoedDefaults() {
  static const std::map<std::string, double> defaults = {
      {"occopt", 1.0}, {"nsppol", 1.0}, {"nspinor", 1.0}, {"tphysel", 0.0}};
  return defaults;
}

std::string lower(const std::string& text) { return boost::algorithm::to_lower_copy(text, std::locale::classic()); }

//! a word of the input that names a unit, with the factor to atomic units and its spread
struct Unit {
  double factor = 1.0;
  double spread = 0.0;
  Kind kind = Kind::energy;
};

std::optional<Unit> unitOf(const std::string& word) {
  const std::string name = lower(word);
  if (name == "ha" || name == "hartree") return Unit{1.0, 0.0, Kind::energy};
  if (name == "ry" || name == "rydberg") return Unit{0.5, 0.0, Kind::energy};
  if (name == "ev") return Unit{1.0 / hartreeInElectronVolt, electronVoltSpread, Kind::energy};
  if (name == "bohr" || name == "au") return Unit{1.0, 0.0, Kind::length};
  if (name == "angstr" || name == "angstrom" || name == "angstroms") {
    return Unit{1.0 / bohrInAngstrom, angstromSpread, Kind::length};
  }
  // Units this program does not convert: a value given in them is not compared.
  if (name == "k" || name == "kelvin" || name == "t" || name == "tesla" || name == "s" || name == "sec" ||
      name == "fs" || name == "nm") {
    return Unit{std::nan(""), 0.0, Kind::energy};
  }
  return std::nullopt;
}

//! a value list of the input: the words after the name, and whether this program reads them
//! as ABINIT does (a repetition "3*10.26", a fraction "1/3", a trailing unit)
struct GivenValue {
  std::vector<std::string> words;
  std::vector<double> values;
  double spread = 0.0;
  bool readable = true;
};

//! a word the input reads as a name: a letter first, not a unit
bool isName(const std::string& word) {
  return !word.empty() && std::isalpha(static_cast<unsigned char>(word[0])) && !unitOf(word) &&
         lower(word).compare(0, 4, "sqrt") != 0;
}

//! one number word of the input; none for a form this program does not read
std::optional<double> inputNumber(const std::string& word) {
  double value = 0.0;
  if (readNumberWord(word, value) && std::isfinite(value)) return value;
  const std::size_t slash = word.find('/');
  double numerator = 0.0;
  double denominator = 0.0;
  if (slash != std::string::npos && readNumberWord(word.substr(0, slash), numerator) &&
      readNumberWord(word.substr(slash + 1), denominator) && denominator != 0.0) {
    return numerator / denominator;
  }
  return std::nullopt;
}

//! the variables of the input file: name (as written, lowercase) -> its value words
std::map<std::string, GivenValue> inputVariables(const std::string& input) {
  std::ifstream file = openInputFile(input);
  std::map<std::string, GivenValue> variables;
  std::string line;
  GivenValue* current = nullptr;
  while (std::getline(file, line)) {
    const std::size_t comment = line.find_first_of("#!");
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (isName(word)) {
        // A name given twice is refused by ABINIT; the first one stands here.
        const auto inserted = variables.emplace(lower(word), GivenValue());
        current = inserted.second ? &inserted.first->second : nullptr;
        continue;
      }
      if (current) current->words.push_back(word);
    }
  }
  for (auto& variable : variables) {
    GivenValue& given = variable.second;
    Unit unit;
    std::vector<std::string> words = given.words;
    if (!words.empty() && unitOf(words.back())) {
      unit = *unitOf(words.back());
      words.pop_back();
      if (!std::isfinite(unit.factor)) given.readable = false;
    }
    if (!given.readable) continue;
    for (const std::string& word : words) {
      const std::size_t star = word.find('*');
      std::optional<double> value = inputNumber(star == std::string::npos ? word : word.substr(star + 1));
      double repeat = 1.0;
      if (star != std::string::npos && !(star > 0 && readNumberWord(word.substr(0, star), repeat) && repeat >= 1.0 &&
                                         repeat <= 1e6 && repeat == std::floor(repeat))) {
        value.reset();
      }
      if (!value) {
        given.readable = false;
        break;
      }
      given.values.insert(given.values.end(), static_cast<std::size_t>(repeat), *value * unit.factor);
    }
    given.spread = unit.spread;
    if (given.values.empty()) given.readable = false;
  }
  return variables;
}

//! a variable as the outvars block echoes it: its words, its numbers and their roundings
struct EchoedValue {
  std::string text;
  std::vector<double> values;
  std::vector<double> roundings;
};

//! the variables of the outvars block before the computation: name (with its dataset suffix) ->
//! echo; empty when the main output has no such block
std::map<std::string, EchoedValue> echoedVariables(const std::string& mainOutput) {
  std::ifstream file = openInputFile(mainOutput);
  std::map<std::string, EchoedValue> variables;
  std::string line;
  while (std::getline(file, line) && line.find(echoHeader) == std::string::npos) {
  }
  EchoedValue* last = nullptr;
  const auto add = [](EchoedValue* value, const std::string& text) {
    std::istringstream words(text);
    for (std::string word; words >> word;) {
      double number = 0.0;
      if (!readNumberWord(word, number)) break;
      value->values.push_back(number);
      const std::vector<double> rounding = writtenRoundings(word);
      value->roundings.push_back(rounding.empty() ? 0.0 : rounding.front());
    }
    value->text += (value->text.empty() ? "" : " ") + boost::algorithm::trim_copy(text);
  };
  while (std::getline(file, line) && line.compare(0, 4, "====") != 0) {
    const std::string head = line.substr(0, std::min(line.size(), nameWidth));
    const std::string rest = line.size() > nameWidth ? line.substr(nameWidth) : std::string();
    if (boost::algorithm::trim_copy(head).empty()) {
      if (last) add(last, rest);
      continue;
    }
    std::istringstream names(head);
    std::string name;
    for (std::string word; names >> word;) name = word;
    last = &variables[name];
    *last = EchoedValue();
    add(last, rest);
  }
  return variables;
}

//! the datasets of the run: jdtset where the echo lists it, else 1 to ndtset; none (0) for a
//! run of one dataset without suffixes
std::vector<int> datasetsOf(const std::map<std::string, EchoedValue>& echo) {
  const auto list = echo.find("jdtset");
  const auto count = echo.find("ndtset");
  std::vector<int> datasets;
  if (count == echo.end() || count->second.values.empty() || count->second.values.front() <= 1.0) return {0};
  if (list != echo.end() && !list->second.values.empty()) {
    for (const double value : list->second.values) datasets.push_back(static_cast<int>(value));
    return datasets;
  }
  for (int j = 1; j <= static_cast<int>(count->second.values.front()) && j <= 10000; ++j) datasets.push_back(j);
  return datasets;
}

std::string suffixed(const std::string& name, int dataset) {
  return dataset == 0 ? name : name + std::to_string(dataset);
}

//! whether the input gives variable name in a form that sets it per dataset by a series or a
//! wildcard ("ecut:", "ecut+", "ecut*", "ecut?1"), which this program does not expand
bool givenAsSeries(const std::map<std::string, GivenValue>& given, const std::string& name) {
  for (const auto& variable : given) {
    if (variable.first.compare(0, name.size(), name) != 0 || variable.first.size() == name.size()) continue;
    const char next = variable.first[name.size()];
    if (next == ':' || next == '+' || next == '*' || next == '?') return true;
  }
  return false;
}

std::string valuesText(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += (text.empty() ? "" : " ") + readerValueChecks::numberText(value, 12);
  return text;
}

}  // namespace

std::string inputProblem(const std::string& input, const std::string& mainOutput) {
  {
    std::ifstream file = openInputFile(input);
    if (!file.is_open()) return "";
  }
  const std::map<std::string, EchoedValue> echo = echoedVariables(mainOutput);
  if (echo.empty()) return "";
  const std::map<std::string, GivenValue> given = inputVariables(input);
  const std::vector<int> datasets = datasetsOf(echo);
  const auto number = [&given](const std::string& name, double fallback) {
    const auto found = given.find(name);
    return found != given.end() && found->second.readable ? found->second.values.front() : fallback;
  };
  const double tolsym = number("tolsym", defaultTolsym);
  // Atoms generated from a space group (natrd, spgroup) are not those the input lists; a cell
  // scaled by scalecart echoes its vectors scaled.
  const bool generatedAtoms = number("natrd", 0.0) != 0.0 || number("spgroup", 0.0) != 0.0;
  const bool scaledCell = given.count("scalecart") != 0;
  for (const auto& compared : comparedVariables()) {
    const std::string& name = compared.first;
    if (givenAsSeries(given, name)) continue;
    if (generatedAtoms && (name == "xred" || name == "typat" || name == "natom")) continue;
    if (scaledCell && name == "rprim") continue;
    for (const int dataset : datasets) {
      // A structure a dataset takes from another (getxred, getcell, ...) is not its input's.
      if ((name == "xred" || name == "acell" || name == "rprim") && dataset != 0 &&
          (number(suffixed("getxred", dataset), number("getxred", 0.0)) != 0.0 ||
           number(suffixed("getxcart", dataset), number("getxcart", 0.0)) != 0.0 ||
           number(suffixed("getcell", dataset), number("getcell", 0.0)) != 0.0)) {
        continue;
      }
      auto inputValue = given.find(suffixed(name, dataset));
      if (inputValue == given.end()) inputValue = given.find(name);
      if (inputValue == given.end() || !inputValue->second.readable) continue;
      const GivenValue& value = inputValue->second;
      auto echoed = echo.find(suffixed(name, dataset));
      if (echoed == echo.end()) echoed = echo.find(name);
      EchoedValue defaulted;
      if (echoed == echo.end()) {
        const auto fallback = echoedDefaults().find(name);
        if (fallback == echoedDefaults().end()) continue;
        defaulted.values = {fallback->second};
        defaulted.roundings = {0.0};
      }
      const EchoedValue& shown = echoed == echo.end() ? defaulted : echoed->second;
      // One value stands for all where the input gives one and the echo repeats it.
      bool same = shown.values.size() == value.values.size() ||
                  (value.values.size() == 1 && !shown.values.empty());
      // Positions and vectors may have been moved onto the symmetry by up to tolsym.
      const double moved = compared.second == Kind::dimensionless && name != "znucl" ? tolsym : 0.0;
      for (std::size_t i = 0; same && i < shown.values.size(); ++i) {
        const double a = value.values[value.values.size() == 1 ? 0 : i];
        const double b = shown.values[i];
        // Counts are whole numbers on both sides: they agree exactly.
        const double bound = compared.second == Kind::count
                                 ? 0.0
                                 : shown.roundings[i] * std::abs(b) + value.spread * std::abs(a) + moved +
                                       conversionOperations * unitRounding * std::max(std::abs(a), std::abs(b));
        same = std::abs(a - b) <= bound;
      }
      if (same) continue;
      const std::string field = dataset == 0 || echoed == echo.end() || echoed->first == name ||
                                        inputValue->first != name
                                    ? inputValue->first
                                    : inputValue->first + " (dataset " + std::to_string(dataset) + ")";
      const std::string inAtomicUnits = compared.second == Kind::energy   ? " (" + valuesText(value.values) + " Ha)"
                                        : compared.second == Kind::length ? " (" + valuesText(value.values) + " Bohr)"
                                                                          : "";
      const std::string echoText =
          echoed == echo.end()
              ? "echoes no " + name + " before the computation (outvars), which leaves it at its default " +
                    readerValueChecks::numberText(defaulted.values.front())
              : "echoes " + echoed->first + " " + shown.text + " before the computation (outvars)";
      return input + " gives " + field + " " + boost::algorithm::join(value.words, " ") + inAtomicUnits + ", but " +
             mainOutput + " " + echoText + ": " + input + " is not the input of the run that wrote " + mainOutput;
    }
  }
  return "";
}

}  // namespace abinitRunInput
