#include "IO/abinitRunInput.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "common/constants.h"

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
// symmetric to within tolsym onto the exact symmetry before it echoes them. Its default has been
// 1e-5 since version 9 (1e-8 before): the larger one holds for a run of either.
constexpr double defaultTolsym = 1e-5;

enum class Kind { energy, length, dimensionless, count };

//! the variables compared, as the input names them, and what their values are
const std::vector<std::pair<std::string, Kind>>& comparedVariables() {
  static const std::vector<std::pair<std::string, Kind>> variables = {
      {"natom", Kind::count},     {"ntypat", Kind::count},    {"typat", Kind::count},
      {"znucl", Kind::dimensionless}, {"acell", Kind::length}, {"rprim", Kind::dimensionless},
      {"xred", Kind::dimensionless}, {"ecut", Kind::energy},  {"nband", Kind::count},
      {"occopt", Kind::count},    {"tsmear", Kind::energy},   {"tphysel", Kind::energy},
      {"nsppol", Kind::count},    {"nspinor", Kind::count},   {"nspden", Kind::count},
      {"kptopt", Kind::count},
      {"ecutsm", Kind::energy},   {"spinmagntarget", Kind::dimensionless},
      {"cellcharge", Kind::dimensionless}, {"occ", Kind::dimensionless},
      {"nkpt", Kind::count},      {"kpt", Kind::dimensionless}};
  return variables;
}

//! the value ABINIT leaves out of the echo: its default where the input does not set the
//! variable (nspden and kptopt excepted, whose defaults follow from other variables)
const std::map<std::string, double>& echoedDefaults() {
  static const std::map<std::string, double> defaults = {
      {"occopt", 1.0}, {"nsppol", 1.0}, {"nspinor", 1.0}, {"nspden", 1.0}, {"tphysel", 0.0}, {"kptopt", 1.0},
      {"ecutsm", 0.0}, {"spinmagntarget", -99.99}, {"cellcharge", 0.0}};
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
  //! whether a unit follows the numbers
  bool unitGiven = false;
  //! the size of the terms ABINIT added or multiplied to make each value (a series' start and
  //! steps), 0 for a value read as written
  double termScale = 0.0;
  //! for a value a series made: how far the units of its terms may move it, each term by its
  //! own unit's spread (a start in eV and a step in Ha of the other sign may nearly cancel, and
  //! leave a value much smaller than the start's spread)
  std::vector<double> spreadAmounts;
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
      given.unitGiven = true;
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
    // A dataset's number runs past the name's columns ("ecut11", "kptrlatt1234"): the name ends
    // with its word.
    std::size_t nameEnd = std::min(line.size(), nameWidth);
    while (nameEnd > 0 && nameEnd < line.size() && !std::isspace(static_cast<unsigned char>(line[nameEnd])) &&
           !std::isspace(static_cast<unsigned char>(line[nameEnd - 1]))) {
      ++nameEnd;
    }
    const std::string head = line.substr(0, nameEnd);
    const std::string rest = line.substr(nameEnd);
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

//! a dataset of the run: the number its input variables carry (0 for a run without datasets)
//! and the suffix its values carry in the echo (0 where the echo gives them without one)
struct Dataset {
  int number = 0;
  int echo = 0;
};

//! the datasets of the run: jdtset where the echo lists it, else 1 to ndtset. A run of one
//! dataset takes the input's values of that dataset's number and echoes them without it.
std::vector<Dataset> datasetsOf(const std::map<std::string, EchoedValue>& echo) {
  const auto list = echo.find("jdtset");
  const auto count = echo.find("ndtset");
  if (count == echo.end() || count->second.values.empty() || !(count->second.values.front() >= 1.0)) return {Dataset()};
  std::vector<int> numbers;
  if (list != echo.end() && !list->second.values.empty()) {
    for (const double value : list->second.values) {
      // ABINIT numbers its datasets from 1 to 9999
      if (!(value >= 1.0 && value <= 9999.0) || value != std::floor(value)) return {Dataset()};
      numbers.push_back(static_cast<int>(value));
    }
  } else {
    for (int j = 1; j <= static_cast<int>(count->second.values.front()) && j <= 10000; ++j) numbers.push_back(j);
  }
  std::vector<Dataset> datasets;
  for (const int number : numbers) datasets.push_back(Dataset{number, numbers.size() == 1 ? 0 : number});
  return datasets;
}

std::string valuesText(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += (text.empty() ? "" : " ") + readerValueChecks::numberText(value, 12);
  return text;
}

std::string suffixed(const std::string& name, int dataset) {
  return dataset == 0 ? name : name + std::to_string(dataset);
}

// ABINIT sets a variable per dataset by a series over the dataset number ("ecut: 10 ecut+ 2",
// "ecut: 10 ecut* 1.5"), over one digit of it where udtset counts datasets in two loops
// ("ecut:? ..." over the first digit, "ecut?: ..." over the second), or by a wildcard for one
// digit ("ecut?1", "ecut1?"). A dataset's own name ("ecut3") comes first, then a wildcard, then
// a series, then the plain name.

//! the ways a series counts: by the dataset number, by its first digit, by its second digit
enum class Counting { dataset, firstDigit, secondDigit };

//! what the rest of a name after the variable's own says of how it sets the variable
struct Form {
  enum class Role { start, step, factor, wildcard, none } role = Role::none;
  Counting counting = Counting::dataset;
  //! for a wildcard: the digit it fixes, and whether that is the first one (else the second)
  int digit = 0;
  bool firstDigitFixed = false;
};

Form formOf(const std::string& rest) {
  Form form;
  const auto role = [](char c) {
    return c == ':' ? Form::Role::start : c == '+' ? Form::Role::step : c == '*' ? Form::Role::factor : Form::Role::none;
  };
  const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (rest.size() == 1) {
    form.role = role(rest[0]);
  } else if (rest.size() == 2 && rest[1] == '?' && role(rest[0]) != Form::Role::none) {
    form.role = role(rest[0]);
    form.counting = Counting::firstDigit;
  } else if (rest.size() == 2 && rest[0] == '?' && role(rest[1]) != Form::Role::none) {
    form.role = role(rest[1]);
    form.counting = Counting::secondDigit;
  } else if (rest.size() == 2 && rest[0] == '?' && isDigit(rest[1])) {
    form = Form{Form::Role::wildcard, Counting::dataset, rest[1] - '0', false};
  } else if (rest.size() == 2 && rest[1] == '?' && isDigit(rest[0])) {
    form = Form{Form::Role::wildcard, Counting::dataset, rest[0] - '0', true};
  }
  return form;
}

//! the input's values of name for each dataset that gets them from a series or a wildcard,
//! added to given under the dataset's own name ("ecut3"); "" when that is done or there is
//! nothing to resolve, else why the forms cannot be resolved (and nothing is added)
std::string resolveDatasetForms(std::map<std::string, GivenValue>& given, const std::string& name,
                                const std::vector<Dataset>& datasets) {
  struct Entry {
    std::string key;
    const GivenValue* value = nullptr;
    Form form;
  };
  std::vector<Entry> entries;
  for (auto it = given.lower_bound(name); it != given.end() && it->first.compare(0, name.size(), name) == 0; ++it) {
    const Form form = formOf(it->first.substr(name.size()));
    if (form.role != Form::Role::none) entries.push_back(Entry{it->first, &it->second, form});
  }
  if (entries.empty()) return "";
  const std::string first = entries.front().key;
  if (datasets.size() == 1 && datasets.front().number == 0) {
    return first + " in a run without datasets (no ndtset), where ABINIT takes no such form";
  }
  for (const Entry& entry : entries) {
    if (!entry.value->readable) return entry.key + " " + boost::algorithm::join(entry.value->words, " ") + ", which this program does not read";
  }
  // a series: its start and its step or factor, each counted one way
  const Entry* start = nullptr;
  const Entry* step = nullptr;
  for (const Entry& entry : entries) {
    if (entry.form.role == Form::Role::wildcard) continue;
    const Entry*& slot = entry.form.role == Form::Role::start ? start : step;
    if (slot) return slot->key + " and " + entry.key + ", two series of one variable";
    slot = &entry;
  }
  if (start && !step) return start->key + " without the step (+) or factor (*) of its series";
  if (step && !start) return step->key + " without the start (:) of its series";
  if (start && start->form.counting != step->form.counting) return start->key + " and " + step->key + ", which count differently";
  if (start && start->value->values.size() != step->value->values.size()) {
    return start->key + " and " + step->key + " of different numbers of values";
  }
  if (step && step->form.role == Form::Role::factor && step->value->unitGiven) return step->key + " with a unit";
  std::map<std::string, GivenValue> resolved;
  for (const Dataset& dataset : datasets) {
    const int j = dataset.number;
    const std::string own = suffixed(name, j);
    if (given.count(own)) continue;
    const Entry* wildcard = nullptr;
    for (const Entry& entry : entries) {
      if (entry.form.role != Form::Role::wildcard) continue;
      if (entry.form.firstDigitFixed ? j / 10 != entry.form.digit : j % 10 != entry.form.digit) continue;
      if (wildcard) return wildcard->key + " and " + entry.key + ", which ABINIT takes not together";
      wildcard = &entry;
    }
    if (wildcard) {
      GivenValue value = *wildcard->value;
      value.words.push_back("(" + wildcard->key + ")");
      resolved[own] = value;
      continue;
    }
    if (!start) continue;
    const int index = start->form.counting == Counting::dataset      ? j
                      : start->form.counting == Counting::firstDigit ? j / 10
                                                                      : j % 10;
    GivenValue value;
    value.spread = std::max(start->value->spread, step->value->spread);
    value.unitGiven = start->value->unitGiven;
    const bool factor = step->form.role == Form::Role::factor;
    for (std::size_t i = 0; i < start->value->values.size(); ++i) {
      const double a = start->value->values[i];
      const double d = step->value->values[i];
      const double v = factor ? a * std::pow(d, index - 1) : a + (index - 1) * d;
      if (!std::isfinite(v)) return start->key + " and " + step->key + ", whose value for dataset " + std::to_string(j) + " is not finite";
      value.values.push_back(v);
      value.spreadAmounts.push_back(factor ? start->value->spread * std::abs(v)
                                           : start->value->spread * std::abs(a) +
                                                 step->value->spread * std::abs(d) * std::max(0, index - 1));
      // ABINIT adds the steps or multiplies the factors: as many roundings as steps
      value.termScale = std::max(value.termScale, factor ? std::abs(v) * std::max(1, index)
                                                         : std::abs(a) + std::abs(d) * std::max(0, index - 1));
    }
    value.words = {"by", "the", "series", start->key, boost::algorithm::join(start->value->words, " "), step->key,
                   boost::algorithm::join(step->value->words, " ") + ",", "giving", valuesText(value.values)};
    resolved[own] = value;
  }
  for (auto& entry : resolved) given[entry.first] = entry.second;
  return "";
}

//! the variables named earlier (with any dataset suffix) under their present name, where the
//! present name is not given as well
template <class Map>
void renameEarlierName(Map& variables, const std::string& earlier, const std::string& present) {
  std::vector<std::string> earlierKeys;
  for (const auto& variable : variables) {
    const std::string& key = variable.first;
    if (key.compare(0, earlier.size(), earlier) == 0 &&
        std::all_of(key.begin() + static_cast<std::ptrdiff_t>(earlier.size()), key.end(),
                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
      earlierKeys.push_back(key);
    }
  }
  for (const std::string& key : earlierKeys) {
    const std::string renamed = present + key.substr(earlier.size());
    if (!variables.count(renamed)) variables[renamed] = variables[key];
  }
}

//! a fraction p/q in lowest terms, q > 0
struct Fraction {
  long long p = 0;
  long long q = 1;
};

//! the one fraction of denominator at most qMax within tolerance of value, none where there is
//! none; two such fractions are 1/qMax^2 > 2 tolerance apart, so there is never more than one
std::optional<Fraction> fractionNear(double value, double tolerance) {
  if (!std::isfinite(value) || std::abs(value) > 1e6 || !(tolerance > 0.0)) return std::nullopt;
  const long long qMax = static_cast<long long>(std::floor(std::sqrt(1.0 / (2.0 * tolerance)) * (1.0 - 1e-9)));
  for (long long q = 1; q <= qMax && q <= 1000000; ++q) {
    const double p = std::nearbyint(value * static_cast<double>(q));
    if (std::abs(value - p / static_cast<double>(q)) <= tolerance) return Fraction{static_cast<long long>(p), q};
  }
  return std::nullopt;
}

using Triple = std::array<long long, 3>;

//! a k-point grid as ABINIT defines it: the points k (reduced coordinates of the reciprocal
//! cell) with lattice * k - shift integer for one of the shifts, lattice's rows being the
//! values of kptrlatt in the order written (ABINIT's columns, the superlattice's vectors)
struct KpointGrid {
  std::array<Triple, 3> lattice{};
  std::vector<std::array<Fraction, 3>> shifts;
};

long long determinant(const std::array<Triple, 3>& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

//! the shifts that give distinct sets: two shifts differing by integers give the same points
std::vector<std::array<Fraction, 3>> distinctShifts(const std::vector<std::array<Fraction, 3>>& shifts) {
  std::vector<std::array<Fraction, 3>> distinct;
  for (const auto& shift : shifts) {
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&shift](const auto& other) {
      for (int i = 0; i < 3; ++i) {
        if (shift[i].q != other[i].q || (shift[i].p - other[i].p) % shift[i].q != 0) return false;
      }
      return true;
    });
    if (!seen) distinct.push_back(shift);
  }
  return distinct;
}

// A grid of more points than this (64 x 64 x 64) is not listed here, to keep the memory of the
// list small; such a grid is compared by its number of points only.
constexpr long long maxListedPoints = 1LL << 18;

//! the number of distinct k-points of grid modulo the reciprocal lattice
long long pointCount(const KpointGrid& grid) {
  return std::abs(determinant(grid.lattice)) * static_cast<long long>(distinctShifts(grid.shifts).size());
}

//! whether point (numerators over denominator, modulo 1) is a point of grid
bool holds(const KpointGrid& grid, const Triple& point, long long denominator) {
  for (const auto& shift : grid.shifts) {
    bool on = true;
    for (int i = 0; on && i < 3; ++i) {
      __int128 row = 0;
      for (int j = 0; j < 3; ++j) row += static_cast<__int128>(grid.lattice[i][j]) * point[j];
      // lattice * point / denominator - p / q is an integer
      const __int128 modulus = static_cast<__int128>(denominator) * shift[i].q;
      on = (row * shift[i].q - static_cast<__int128>(shift[i].p) * denominator) % modulus == 0;
    }
    if (on) return true;
  }
  return false;
}

//! a point of listed that is not one of grid's, as text; "" when every point of listed is one
//! of grid's. Each shift's points are reached from it by the columns of the inverse lattice.
std::string firstPointNotHeld(const KpointGrid& listed, const KpointGrid& grid) {
  const auto& m = listed.lattice;
  const long long det = determinant(m);
  std::array<Triple, 3> adjugate{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      adjugate[i][j] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
    }
  }
  long long shiftDenominator = 1;
  for (const auto& shift : listed.shifts) {
    for (const Fraction& f : shift) shiftDenominator = shiftDenominator / std::gcd(shiftDenominator, f.q) * f.q;
  }
  const long long denominator = std::abs(det) * shiftDenominator;
  const auto reduce = [denominator](Triple point) {
    for (long long& x : point) x = ((x % denominator) + denominator) % denominator;
    return point;
  };
  const auto text = [denominator](const Triple& point) {
    std::string words;
    for (const long long x : point) {
      const long long g = std::gcd(x, denominator);
      words += (words.empty() ? "" : " ") + (x == 0 ? std::string("0")
                                                     : std::to_string(x / g) + (denominator / g == 1 ? "" : "/" + std::to_string(denominator / g)));
    }
    return words;
  };
  // inverse(lattice) = adjugate / det; its columns step from one point to the next
  std::array<Triple, 3> steps{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) steps[j][i] = adjugate[i][j] * (denominator / det);
  }
  for (const auto& shift : distinctShifts(listed.shifts)) {
    Triple start{};
    for (int i = 0; i < 3; ++i) {
      __int128 sum = 0;
      for (int j = 0; j < 3; ++j) sum += static_cast<__int128>(adjugate[i][j]) * (shift[j].p * (shiftDenominator / shift[j].q));
      const __int128 scaled = (sum * (det < 0 ? -1 : 1)) % denominator;
      start[i] = static_cast<long long>(scaled < 0 ? scaled + denominator : scaled);
    }
    std::set<Triple> seen = {reduce(start)};
    std::vector<Triple> queue = {reduce(start)};
    while (!queue.empty()) {
      const Triple point = queue.back();
      queue.pop_back();
      if (!holds(grid, point, denominator)) return text(point);
      for (const Triple& step : steps) {
        const Triple next = reduce({point[0] + step[0], point[1] + step[1], point[2] + step[2]});
        if (seen.insert(next).second) queue.push_back(next);
      }
    }
  }
  return "";
}

// ABINIT reads shiftk to the nearest double and, where it takes another basis of the same
// k-point lattice, recomputes the shifts with a few products and sums of numbers of order one.
constexpr int shiftOperations = 16;

//! the entry of name for dataset, as the input or echo gives it (a dataset's own before the
//! value for all); none where neither is given
template <class Map>
const typename Map::value_type* datasetEntry(const Map& values, const std::string& name, int dataset) {
  auto found = values.find(suffixed(name, dataset));
  if (found == values.end()) found = values.find(name);
  return found == values.end() ? nullptr : &*found;
}

template <class Map>
const typename Map::mapped_type* datasetValue(const Map& values, const std::string& name, int dataset) {
  const auto* entry = datasetEntry(values, name, dataset);
  return entry ? &entry->second : nullptr;
}

//! numbers that must be whole, as integers; none where one is not
std::optional<std::vector<long long>> wholeNumbers(const std::vector<double>& values) {
  std::vector<long long> numbers;
  for (const double value : values) {
    // A grid finer than this in any direction is not compared (its points are not listed).
    if (!(std::abs(value) <= 1000.0) || value != std::floor(value)) return std::nullopt;
    numbers.push_back(static_cast<long long>(value));
  }
  return numbers;
}

//! shifts as fractions; none where one is no fraction of small enough a denominator to be told
//! from its neighbours at tolerance, which then leaves the grid uncompared
std::optional<std::vector<std::array<Fraction, 3>>> shiftFractions(const std::vector<double>& values,
                                                                  const std::vector<double>& roundings) {
  if (values.empty() || values.size() % 3 != 0) return std::nullopt;
  std::vector<std::array<Fraction, 3>> shifts(values.size() / 3);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double rounding = i < roundings.size() ? roundings[i] * std::abs(values[i]) : 0.0;
    const double tolerance =
        rounding + shiftOperations * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(values[i]));
    const std::optional<Fraction> fraction = fractionNear(values[i], tolerance);
    if (!fraction) return std::nullopt;
    const long long g = std::gcd(fraction->p, fraction->q);
    shifts[i / 3][i % 3] = Fraction{fraction->p / g, fraction->q / g};
  }
  return shifts;
}

std::optional<std::array<Triple, 3>> latticeOf(const std::vector<long long>& numbers) {
  std::array<Triple, 3> lattice{};
  if (numbers.size() == 3) {
    for (int i = 0; i < 3; ++i) lattice[i][i] = numbers[i];
  } else if (numbers.size() == 9) {
    for (int i = 0; i < 9; ++i) lattice[i / 3][i % 3] = numbers[i];
  } else {
    return std::nullopt;
  }
  return lattice;
}

//! whether grid's points can be listed here: a lattice of at most maxListedPoints points and
//! shifts of a common denominator small enough to keep its numerators in range
bool listable(const KpointGrid& grid) {
  long long shiftDenominator = 1;
  for (const auto& shift : grid.shifts) {
    for (const Fraction& f : shift) {
      shiftDenominator = shiftDenominator / std::gcd(shiftDenominator, f.q) * f.q;
      if (shiftDenominator > 1000000) return false;
    }
  }
  const long long det = std::abs(determinant(grid.lattice));
  return det != 0 && pointCount(grid) <= maxListedPoints;
}


//! the primitive vectors acell (one length per vector) times rprim (vector after vector), each
//! component with the bound on how far reading, unit conversion and the echo's rounding may
//! have moved it; the roundings are each value's own, in its units
struct CellVectors {
  std::array<std::array<double, 3>, 3> vectors{};
  std::array<std::array<double, 3>, 3> roundings{};
};

CellVectors cellVectors(const std::vector<double>& lengths, const std::vector<double>& lengthRoundings,
                        const std::vector<double>& components, const std::vector<double>& componentRoundings) {
  CellVectors cell;
  for (int j = 0; j < 3; ++j) {
    const double length = lengths[lengths.size() == 1 ? 0 : j];
    const double lengthRounding = lengthRoundings[lengthRoundings.size() == 1 ? 0 : j];
    for (int k = 0; k < 3; ++k) {
      const double component = components[3 * j + k];
      cell.vectors[j][k] = length * component;
      cell.roundings[j][k] = lengthRounding * std::abs(component) + componentRoundings[3 * j + k] * std::abs(length) +
                             conversionOperations * unitRounding * std::abs(length * component);
    }
  }
  return cell;
}

double lengthOf(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }


//! the field name of entry for dataset, as a message names it
std::string fieldName(const std::string& key, const std::string& name, int dataset, bool ownEcho) {
  return dataset == 0 || !ownEcho || key != name ? key : key + " (dataset " + std::to_string(dataset) + ")";
}

//! the tolerance tolsym of a dataset, and how a message names it
struct Tolerance {
  double value = 0.0;
  std::string text;
};

// ABINIT takes two angles as equal, and three as all right angles, to within 1e-12 degrees
// when it picks how to build the vectors of angdeg.
constexpr double equalAnglesTolerance = 1e-12;

//! the directions of the primitive vectors the input gives (rprim, or angdeg, scaled component
//! by component by scalecart): vector after vector, each component with the bound on how far
//! reading and ABINIT's arithmetic may have moved it
struct CellShape {
  std::vector<double> components;
  std::vector<double> roundings;
};

//! the rounding of each of value's numbers as read, unit conversion and series terms included
std::vector<double> readRoundings(const GivenValue& value) {
  std::vector<double> roundings;
  for (std::size_t i = 0; i < value.values.size(); ++i) {
    const double v = value.values[i];
    const double spread = value.spreadAmounts.size() > i ? value.spreadAmounts[i] : value.spread * std::abs(v);
    roundings.push_back(spread + conversionOperations * unitRounding * std::max(std::abs(v), value.termScale));
  }
  return roundings;
}

//! how far sqrt(x) may move when x moves by at most error
double rootRounding(double x, double error) {
  const double root = std::sqrt(std::max(x, 0.0));
  return std::min(root > 0.0 ? error / (2.0 * root) : std::numeric_limits<double>::infinity(), std::sqrt(error)) +
         conversionOperations * unitRounding * root;
}

//! the unit vectors ABINIT builds from the angles angdeg (degrees, with their roundings): for
//! three equal angles other than right ones a trigonal cell about z, else the first vector
//! along x and the second in the xy plane
CellShape shapeOfAngles(const std::vector<double>& angles, const std::vector<double>& angleRoundings,
                        bool trigonal) {
  const double degree = pi / 180.0;
  const double ulp = conversionOperations * unitRounding;
  // cos and sin of an angle, each moved by the angle's rounding in radians and their own
  const auto error = [&](std::size_t i) { return angleRoundings[i] * degree + ulp * (1.0 + std::abs(angles[i] * degree)); };
  CellShape shape;
  shape.components.assign(9, 0.0);
  shape.roundings.assign(9, 0.0);
  if (trigonal) {
    const double cosine = std::cos(angles[0] * degree);
    const double a2 = 2.0 / 3.0 * (1.0 - cosine);
    const double a2Error = 2.0 / 3.0 * error(0) + ulp * std::max(1.0, std::abs(a2));
    const double aa = std::sqrt(a2);
    const double cc = std::sqrt(1.0 - a2);
    const double aaError = rootRounding(a2, a2Error);
    const double ccError = rootRounding(1.0 - a2, a2Error + ulp);
    const double half = 0.5 * std::sqrt(3.0);
    shape.components = {aa, 0.0, cc, -0.5 * aa, half * aa, cc, -0.5 * aa, -half * aa, cc};
    shape.roundings = {aaError, 0.0, ccError, 0.5 * aaError + ulp, half * aaError + ulp, ccError,
                       0.5 * aaError + ulp, half * aaError + ulp, ccError};
    return shape;
  }
  const double c12 = std::cos(angles[2] * degree);
  const double s22 = std::sin(angles[2] * degree);
  const double c13 = std::cos(angles[1] * degree);
  const double numerator = std::cos(angles[0] * degree) - c12 * c13;
  const double numeratorError = error(0) + error(1) + error(2) + ulp;
  const double c23 = numerator / s22;
  const double c23Error = (numeratorError + std::abs(c23) * error(2)) / std::abs(s22) + ulp * std::abs(c23);
  const double squares = 1.0 - c13 * c13 - c23 * c23;
  const double squaresError = 2.0 * std::abs(c13) * error(1) + 2.0 * std::abs(c23) * c23Error + c23Error * c23Error + ulp;
  shape.components = {1.0, 0.0, 0.0, c12, s22, 0.0, c13, c23, std::sqrt(squares)};
  shape.roundings = {0.0, 0.0, 0.0, error(2), error(2), 0.0, error(1), c23Error, rootRounding(squares, squaresError)};
  return shape;
}

//! the shapes ABINIT may have built from the input's cell for dataset: rprim, the vectors of
//! angdeg, or the unit vectors where neither is given, scaled by scalecart; two where angdeg's
//! angles lie so close to equal (or to right angles) that their rounding leaves open which way
//! ABINIT built them. None where a value is not read or not of three (nine) numbers; text names
//! the fields given.
std::vector<CellShape> givenShapes(const std::map<std::string, GivenValue>& given, int dataset,
                                   const std::map<std::string, EchoedValue>& echo, int echoDataset, std::string* text) {
  const auto* rprimEntry = datasetEntry(given, "rprim", dataset);
  const auto* angdegEntry = datasetEntry(given, "angdeg", dataset);
  const auto* scalecartEntry = datasetEntry(given, "scalecart", dataset);
  const auto* echoedRprim = datasetEntry(echo, "rprim", echoDataset);
  const bool ownEcho = echoedRprim && echoedRprim->first != "rprim";
  const auto named = [&](const auto* entry, const std::string& name) {
    return fieldName(entry->first, name, dataset, ownEcho) + " " + boost::algorithm::join(entry->second.words, " ");
  };
  std::vector<CellShape> shapes;
  if (rprimEntry) {
    // ABINIT refuses rprim and angdeg together; the input is read as far as ABINIT reads it.
    if (angdegEntry || !rprimEntry->second.readable || rprimEntry->second.values.size() != 9) return {};
    shapes.push_back(CellShape{rprimEntry->second.values, readRoundings(rprimEntry->second)});
    *text = named(rprimEntry, "rprim");
  } else if (angdegEntry) {
    const GivenValue& angdeg = angdegEntry->second;
    if (!angdeg.readable || angdeg.values.size() != 3) return {};
    const std::vector<double>& a = angdeg.values;
    const std::vector<double> roundings = readRoundings(angdeg);
    const double margin = roundings[0] + roundings[1] + roundings[2];
    const auto equalBeyond = [&](double slack) {
      return std::abs(a[0] - a[1]) < equalAnglesTolerance + slack && std::abs(a[1] - a[2]) < equalAnglesTolerance + slack &&
             std::abs(a[0] - 90.0) + std::abs(a[1] - 90.0) + std::abs(a[2] - 90.0) > equalAnglesTolerance - slack;
    };
    const bool trigonal = equalBeyond(0.0);
    shapes.push_back(shapeOfAngles(a, roundings, trigonal));
    // the other way, where the angles' rounding reaches across ABINIT's thresholds
    if (trigonal != equalBeyond(margin) || trigonal != equalBeyond(-margin)) {
      shapes.push_back(shapeOfAngles(a, roundings, !trigonal));
    }
    *text = named(angdegEntry, "angdeg");
  } else {
    shapes.push_back(CellShape{{1, 0, 0, 0, 1, 0, 0, 0, 1}, std::vector<double>(9, 0.0)});
    *text = "no rprim (the unit vectors)";
  }
  if (scalecartEntry) {
    const GivenValue& scalecart = scalecartEntry->second;
    if (!scalecart.readable || scalecart.values.size() != 3) return {};
    const std::vector<double> roundings = readRoundings(scalecart);
    // ABINIT scales the Cartesian component k of every vector by scalecart's k-th number.
    for (CellShape& shape : shapes) {
      for (int i = 0; i < 9; ++i) {
        const double s = scalecart.values[static_cast<std::size_t>(i % 3)];
        const double r = shape.components[static_cast<std::size_t>(i)];
        shape.roundings[static_cast<std::size_t>(i)] =
            shape.roundings[static_cast<std::size_t>(i)] * std::abs(s) + roundings[static_cast<std::size_t>(i % 3)] * std::abs(r) +
            conversionOperations * unitRounding * std::abs(s * r);
        shape.components[static_cast<std::size_t>(i)] = s * r;
      }
    }
    *text += " and " + named(scalecartEntry, "scalecart");
  }
  return shapes;
}

//! the cell the input gives for dataset (acell with rprim or angdeg, and scalecart) against the
//! one the echo shows, as primitive vectors. ABINIT moves a cell that is symmetric to within
//! tolsym onto the exact symmetry: its tolerance is on the primitive vectors relative to the
//! cell's size, so that no vector moves by more than tolsym times the longest one.
std::string cellProblem(const std::map<std::string, GivenValue>& given, const std::map<std::string, EchoedValue>& echo,
                        const Dataset& set, const Tolerance& tolsym, const std::string& input,
                        const std::string& mainOutput) {
  const int dataset = set.number;
  const auto* acellEntry = datasetEntry(given, "acell", dataset);
  std::string shapeText;
  const std::vector<CellShape> shapes = givenShapes(given, dataset, echo, set.echo, &shapeText);
  if (shapes.empty()) return "";
  // Angles or factors of which no cell can be built (a vector in the plane of the other two, or
  // beyond, or out of range) stop ABINIT before it echoes anything.
  const std::vector<double>& directions = shapes.front().components;
  if (!std::all_of(directions.begin(), directions.end(), [](double x) { return std::isfinite(x); })) {
    return input + " gives " + shapeText + ", from which no cell can be built (ABINIT stops on it), but " +
           mainOutput + " echoes the variables of a run before the computation (outvars): " + input +
           " is not the input of the run that wrote " + mainOutput;
  }
  if (acellEntry && (!acellEntry->second.readable ||
                     (acellEntry->second.values.size() != 3 && acellEntry->second.values.size() != 1))) {
    return "";
  }
  // ABINIT takes acell 1 1 1 Bohr where the input gives none.
  const std::vector<double> lengths = acellEntry ? acellEntry->second.values : std::vector<double>{1.0, 1.0, 1.0};
  const std::vector<double> lengthRoundings =
      acellEntry ? readRoundings(acellEntry->second) : std::vector<double>(3, 0.0);
  const auto* echoedAcell = datasetEntry(echo, "acell", set.echo);
  const auto* echoedRprim = datasetEntry(echo, "rprim", set.echo);
  const EchoedValue unitLengths{"", {1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
  const EchoedValue unitVectors{"", {1, 0, 0, 0, 1, 0, 0, 0, 1}, std::vector<double>(9, 0.0)};
  const EchoedValue& shownLengths = echoedAcell ? echoedAcell->second : unitLengths;
  const EchoedValue& shownVectors = echoedRprim ? echoedRprim->second : unitVectors;
  std::string why;
  if (shownLengths.values.size() != 3 || shownVectors.values.size() != 9) {
    why = "the echo does not give three primitive vectors";
  } else {
    std::vector<double> echoLengthRoundings;
    std::vector<double> echoComponentRoundings;
    for (int j = 0; j < 3; ++j) echoLengthRoundings.push_back(shownLengths.roundings[j] * std::abs(shownLengths.values[j]));
    for (int i = 0; i < 9; ++i) {
      echoComponentRoundings.push_back(shownVectors.roundings[i] * std::abs(shownVectors.values[i]));
    }
    const CellVectors shown = cellVectors(shownLengths.values, echoLengthRoundings, shownVectors.values,
                                          echoComponentRoundings);
    // The first shape is the one ABINIT takes; the message names how far it lies.
    for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
      const CellVectors givenCell = cellVectors(lengths, lengthRoundings, shape->components, shape->roundings);
      double longest = 0.0;
      for (int j = 0; j < 3; ++j) longest = std::max({longest, lengthOf(givenCell.vectors[j]), lengthOf(shown.vectors[j])});
      int moved = -1;
      double distance = 0.0;
      double allowed = 0.0;
      for (int j = 0; j < 3 && moved < 0; ++j) {
        std::array<double, 3> difference{};
        double rounding = 0.0;
        for (int k = 0; k < 3; ++k) {
          difference[k] = givenCell.vectors[j][k] - shown.vectors[j][k];
          rounding += givenCell.roundings[j][k] + shown.roundings[j][k];
        }
        distance = lengthOf(difference);
        allowed = tolsym.value * longest + rounding;
        if (!(distance <= allowed)) moved = j;
      }
      if (moved < 0) return "";
      why = "primitive vector " + std::to_string(moved + 1) + " (acell times rprim) moves by " +
            readerValueChecks::numberText(distance, 6) + " Bohr, more than the " +
            readerValueChecks::numberText(allowed, 6) + " Bohr (" + tolsym.text + " times the longest vector, and the rounding of both files) by which ABINIT may move a cell onto its "
            "symmetry";
    }
  }
  const std::string acellText =
      acellEntry ? fieldName(acellEntry->first, "acell", dataset, echoedAcell && echoedAcell->first != "acell") + " " +
                       boost::algorithm::join(acellEntry->second.words, " ") + " (" + valuesText(lengths) + " Bohr)"
                 : std::string("no acell (1 1 1 Bohr)");
  const std::string echoedAcellText = echoedAcell ? echoedAcell->first + " " + echoedAcell->second.text : "no acell";
  const std::string echoedRprimText = echoedRprim ? echoedRprim->first + " " + echoedRprim->second.text : "no rprim";
  // The message leads with the directions unless they are the echo's, to the rounding alone.
  bool shapeAgrees = shownVectors.values.size() == 9;
  for (std::size_t i = 0; shapeAgrees && i < 9; ++i) {
    shapeAgrees = std::abs(shapes.front().components[i] - shownVectors.values[i]) <=
                  shapes.front().roundings[i] + shownVectors.roundings[i] * std::abs(shownVectors.values[i]);
  }
  const bool leadAcell = acellEntry && shapeAgrees;
  return input + " gives " + (leadAcell ? acellText : shapeText) + ", but " + mainOutput + " echoes " +
         (leadAcell ? echoedAcellText : echoedRprimText) + " before the computation (outvars); with " + input + "'s " +
         (leadAcell ? shapeText : acellText) + " and the echoed " + (leadAcell ? echoedRprimText : echoedAcellText) +
         ", " + why + ": " + input + " is not the input of the run that wrote " + mainOutput;
}

//! the k-point grid the input gives for dataset against the one the echo shows. ABINIT turns
//! ngkpt into kptrlatt and may take another basis of the same lattice with other shifts (four
//! fcc shifts of one division become one shift of a lattice of four points); what it keeps is
//! the set of points modulo the reciprocal lattice, compared here exactly.
std::string gridProblem(const std::map<std::string, GivenValue>& given, const std::map<std::string, EchoedValue>& echo,
                        const Dataset& set, const std::string& input, const std::string& mainOutput) {
  const int dataset = set.number;
  const GivenValue* kptopt = datasetValue(given, "kptopt", dataset);
  if (kptopt && (!kptopt->readable || kptopt->values.front() <= 0.0)) return "";
  // The input's grid, if it gives one (else ABINIT chooses it from kptrlen, or lists points).
  const GivenValue* ngkpt = given.count(suffixed("ngkpt", dataset)) || !given.count(suffixed("kptrlatt", dataset))
                                ? datasetValue(given, "ngkpt", dataset)
                                : nullptr;
  const GivenValue* kptrlatt = ngkpt ? nullptr : datasetValue(given, "kptrlatt", dataset);
  const GivenValue* divisions = ngkpt ? ngkpt : kptrlatt;
  if (!divisions || !divisions->readable) return "";
  const auto inputNumbers = wholeNumbers(divisions->values);
  if (!inputNumbers || inputNumbers->size() != (ngkpt ? 3u : 9u)) return "";
  KpointGrid inputGrid;
  inputGrid.lattice = *latticeOf(*inputNumbers);
  const GivenValue* nshiftk = datasetValue(given, "nshiftk", dataset);
  const double shiftCount = nshiftk && nshiftk->readable ? nshiftk->values.front() : 1.0;
  // ABINIT takes from 1 to 210 shifts
  if ((nshiftk && !nshiftk->readable) || !(shiftCount >= 1.0 && shiftCount <= 210.0) ||
      shiftCount != std::floor(shiftCount)) {
    return "";
  }
  const auto* shiftkEntry = datasetEntry(given, "shiftk", dataset);
  const GivenValue* shiftk = shiftkEntry ? &shiftkEntry->second : nullptr;
  std::vector<double> shiftValues = {0.5, 0.5, 0.5};  // ABINIT's one shift where none is given
  std::string shiftWords;
  if (shiftk) {
    if (!shiftk->readable || shiftk->values.size() < 3 * shiftCount) return "";
    shiftValues.assign(shiftk->values.begin(), shiftk->values.begin() + static_cast<std::ptrdiff_t>(3 * shiftCount));
    shiftWords = " " + shiftkEntry->first + " " + boost::algorithm::join(shiftk->words, " ");
  } else if (shiftCount != 1.0) {
    return "";
  }
  auto inputShifts = shiftFractions(shiftValues, {});
  if (!inputShifts) return "";
  inputGrid.shifts.swap(*inputShifts);
  // The echo's grid: kptrlatt always, shiftk and nshiftk left out where zero and one.
  const auto* echoedLatticeEntry = datasetEntry(echo, "kptrlatt", set.echo);
  if (!echoedLatticeEntry) return "";
  const EchoedValue* echoedLattice = &echoedLatticeEntry->second;
  const auto echoNumbers = wholeNumbers(echoedLattice->values);
  if (!echoNumbers || echoNumbers->size() != 9) return "";
  KpointGrid echoGrid;
  echoGrid.lattice = *latticeOf(*echoNumbers);
  const auto* echoedShiftsEntry = datasetEntry(echo, "shiftk", set.echo);
  const EchoedValue* echoedShifts = echoedShiftsEntry ? &echoedShiftsEntry->second : nullptr;
  auto echoShifts = echoedShifts ? shiftFractions(echoedShifts->values, echoedShifts->roundings)
                                       : std::optional<std::vector<std::array<Fraction, 3>>>(
                                             std::vector<std::array<Fraction, 3>>(1));
  if (!echoShifts) return "";
  echoGrid.shifts.swap(*echoShifts);
  std::string why;
  const long long inputCount = determinant(inputGrid.lattice) == 0 ? 0 : pointCount(inputGrid);
  const long long echoCount = determinant(echoGrid.lattice) == 0 ? 0 : pointCount(echoGrid);
  if (inputCount != echoCount) {
    why = "the input's grid holds " + std::to_string(inputCount) + " k-points and the echoed one " +
          std::to_string(echoCount);
  } else {
    // ABINIT refuses a grid of no points; one too large to list is compared by its count alone.
    if (inputCount == 0 || !listable(inputGrid) || !listable(echoGrid)) return "";
    const std::string point = firstPointNotHeld(echoGrid, inputGrid);
    if (point.empty()) return "";
    why = "the echoed grid's k-point " + point + " (reduced coordinates) is not one of the input's";
  }
  const std::string name = ngkpt ? "ngkpt" : "kptrlatt";
  const std::string field = given.count(suffixed(name, dataset)) ? suffixed(name, dataset)
                            : set.echo == 0                        ? name
                                                                   : name + " (dataset " + std::to_string(dataset) + ")";
  const std::string echoedShiftText = echoedShifts ? " and " + echoedShiftsEntry->first + " " + echoedShifts->text
                                                   : " and no shiftk (one shift 0 0 0)";
  return input + " gives the k-point grid " + field + " " + boost::algorithm::join(divisions->words, " ") + shiftWords +
         ", but " + mainOutput + " echoes " + echoedLatticeEntry->first + " " + echoedLattice->text + echoedShiftText +
         " before the computation (outvars), " + why + ": " + input + " is not the input of the run that wrote " +
         mainOutput;
}

}  // namespace

std::string inputProblem(const std::string& input, const std::string& mainOutput, std::vector<std::string>* warnings) {
  {
    std::ifstream file = openInputFile(input);
    if (!file.is_open()) return "";
  }
  std::map<std::string, EchoedValue> echo = echoedVariables(mainOutput);
  // ABINIT reads the cell's charge as cellcharge or, by its earlier name, charge, and 9.6 echoes
  // it as cellcharge: each side is read under either name.
  renameEarlierName(echo, "charge", "cellcharge");
  if (echo.empty()) return "";
  std::map<std::string, GivenValue> given = inputVariables(input);
  const std::vector<Dataset> datasets = datasetsOf(echo);
  // Values set per dataset by a series or a wildcard, resolved as ABINIT resolves them; a form
  // that cannot be resolved leaves its variable uncompared, and says so.
  std::set<std::string> unresolved;
  std::vector<std::string> names = {"charge", "kptnrm", "ngkpt", "kptrlatt", "nshiftk", "shiftk", "getxred", "getxcart",
                                    "getcell", "angdeg", "scalecart", "tolsym", "natrd", "spgroup"};
  for (const auto& compared : comparedVariables()) names.push_back(compared.first);
  // What a variable that is not resolved leaves uncompared, where that is not the variable
  // itself: the values, and how the message refers to their echo
  const std::map<std::string, std::pair<std::string, std::string>> leftUncompared = {
      {"angdeg", {"the cell (acell, rprim), which ABINIT builds from angdeg, is", "its"}},
      {"scalecart", {"the cell (acell, rprim), which ABINIT scales by scalecart, is", "its"}},
      {"tolsym", {"the cell (acell, rprim) and the positions (xred), which ABINIT moves onto the symmetry within "
                  "tolsym, are", "their"}},
      {"natrd", {"the atoms (natom, typat, xred), which ABINIT generates from natrd of them, are", "their"}},
      {"spgroup", {"the atoms (natom, typat, xred), which ABINIT generates by the space group spgroup, are", "their"}}};
  const auto note = [&](const std::string& name, const std::string& why) {
    unresolved.insert(name);
    if (!warnings) return;
    const auto other = leftUncompared.find(name);
    const std::pair<std::string, std::string> values =
        other == leftUncompared.end() ? std::make_pair(name + " is", std::string("its")) : other->second;
    warnings->push_back(input + " gives " + why + ": " + values.first + " not compared with " + values.second +
                        " echo in " + mainOutput);
  };
  for (const std::string& name : names) {
    const std::string why = resolveDatasetForms(given, name, datasets);
    if (!why.empty()) note(name, why);
  }
  const auto number = [&given](const std::string& name, double fallback) {
    const auto found = given.find(name);
    return found != given.end() && found->second.readable ? found->second.values.front() : fallback;
  };
  const auto datasetNumber = [&number](const std::string& name, int dataset, double fallback) {
    return number(suffixed(name, dataset), number(name, fallback));
  };
  // The tolerance within which ABINIT moved dataset's cell and positions onto the symmetry;
  // none where the input's tolsym is not read.
  const auto tolsymOf = [&](int dataset) -> std::optional<Tolerance> {
    if (unresolved.count("tolsym")) return std::nullopt;
    const auto* entry = datasetEntry(given, "tolsym", dataset);
    if (!entry) return Tolerance{defaultTolsym, "ABINIT's default tolsym " + readerValueChecks::numberText(defaultTolsym, 6)};
    const double value = entry->second.readable ? entry->second.values.front() : -1.0;
    if (!(value >= 0.0) || !std::isfinite(value)) return std::nullopt;
    return Tolerance{value, entry->first + " " + boost::algorithm::join(entry->second.words, " ")};
  };
  // Atoms generated from a space group (natrd, spgroup) are not those the input lists.
  const auto generatesAtoms = [&](int dataset) {
    for (const char* name : {"natrd", "spgroup"}) {
      if (unresolved.count(name)) return true;
      const auto* entry = datasetEntry(given, name, dataset);
      if (entry && (!entry->second.readable || entry->second.values.front() != 0.0)) return true;
    }
    return false;
  };
  for (const auto& compared : comparedVariables()) {
    const std::string& name = compared.first;
    if (unresolved.count(name)) continue;
    for (const Dataset& set : datasets) {
      const int dataset = set.number;
      if (generatesAtoms(dataset) && (name == "xred" || name == "typat" || name == "natom")) continue;
      // A structure a dataset takes from another (getxred, getcell, ...) is not its input's.
      if ((name == "xred" || name == "acell" || name == "rprim") && dataset != 0 &&
          (datasetNumber("getxred", dataset, 0.0) != 0.0 || datasetNumber("getxcart", dataset, 0.0) != 0.0 ||
           datasetNumber("getcell", dataset, 0.0) != 0.0)) {
        continue;
      }
      const std::optional<Tolerance> tolsym = tolsymOf(dataset);
      if (!tolsym && (name == "xred" || name == "acell" || name == "rprim")) continue;
      // ABINIT computes with the primitive vectors acell times rprim (or the vectors of angdeg),
      // scaled by scalecart, and where it moves a nearly symmetric cell onto its symmetry it
      // echoes those vectors as other lengths and directions: the cell is compared as its vectors.
      const auto* acellEntry = datasetEntry(given, "acell", dataset);
      std::string shapeText;
      const bool asVectors = !unresolved.count("rprim") && !unresolved.count("acell") && !unresolved.count("angdeg") &&
                             !unresolved.count("scalecart") &&
                             !givenShapes(given, dataset, echo, set.echo, &shapeText).empty() &&
                             (!acellEntry || (acellEntry->second.readable && (acellEntry->second.values.size() == 3 ||
                                                                              acellEntry->second.values.size() == 1)));
      if (name == "acell" && asVectors) continue;
      if (name == "rprim" && asVectors) {
        const std::string problem = cellProblem(given, echo, set, *tolsym, input, mainOutput);
        if (!problem.empty()) return problem;
        continue;
      }
      // ABINIT echoes the directions scalecart scaled, or built from angdeg, as rprim; where they
      // are not known here, neither are the lengths it may have moved onto the symmetry with them.
      if ((name == "rprim" || name == "acell") &&
          (datasetEntry(given, "scalecart", dataset) || datasetEntry(given, "angdeg", dataset) ||
           unresolved.count("scalecart") || unresolved.count("angdeg"))) {
        continue;
      }
      // Occupations are the input's only where it prescribes them (occopt 0 and 2), the k-points
      // only where it lists them (kptopt 0).
      const double occopt = datasetNumber("occopt", dataset, 1.0);
      const double kptopt = datasetNumber("kptopt", dataset, 1.0);
      if (name == "occ" && occopt != 0.0 && occopt != 2.0) continue;
      if ((name == "kpt" || name == "nkpt") && kptopt != 0.0) continue;
      const auto* inputEntry = datasetEntry(given, name, dataset);
      if (!inputEntry && name == "cellcharge") inputEntry = datasetEntry(given, "charge", dataset);
      // Where the input does not give nspden or kptopt, ABINIT takes a default that follows from
      // other variables: nspden is nsppol, kptopt is 4 where nspden is 4 (non-collinear
      // magnetism), else 1.
      GivenValue derived;
      std::string derivedFrom;
      if (name == "nspden" || name == "kptopt") {
        const auto* nsppol = datasetEntry(given, "nsppol", dataset);
        const auto* nspden = datasetEntry(given, "nspden", dataset);
        const bool known = !unresolved.count("nsppol") && !unresolved.count("nspden") &&
                           (!nsppol || nsppol->second.readable) && (!nspden || nspden->second.readable);
        const double spins = nsppol ? nsppol->second.values.front() : 1.0;
        const double densities = nspden ? nspden->second.values.front() : spins;
        if (known && name == "nspden") {
          derived.values = {spins};
          derivedFrom = "nsppol " + readerValueChecks::numberText(spins, 12);
        } else if (known) {
          derived.values = {densities == 4.0 ? 4.0 : 1.0};
          derivedFrom = "nspden " + readerValueChecks::numberText(densities, 12);
        }
      }
      if (!inputEntry && derived.values.empty()) continue;
      const std::string givenKey = inputEntry ? inputEntry->first : name;
      const GivenValue& value = inputEntry ? inputEntry->second : derived;
      if (!value.readable) continue;
      // A listed k-point is kpt / kptnrm, on either side.
      double inputScale = 1.0;
      double echoScale = 1.0;
      double echoScaleRounding = 0.0;
      std::string inputScaleText;
      std::string echoScaleText;
      if (name == "kpt") {
        if (unresolved.count("kptnrm")) continue;
        if (const auto* norm = datasetEntry(given, "kptnrm", dataset)) {
          if (!norm->second.readable || !(norm->second.values.front() > 0.0)) continue;
          inputScale = norm->second.values.front();
          inputScaleText = " with " + norm->first + " " + boost::algorithm::join(norm->second.words, " ");
        }
        if (const auto* norm = datasetEntry(echo, "kptnrm", set.echo)) {
          if (norm->second.values.empty() || !(norm->second.values.front() > 0.0)) continue;
          echoScale = norm->second.values.front();
          echoScaleRounding = norm->second.roundings.front();
          echoScaleText = " and " + norm->first + " " + norm->second.text;
        }
      }
      const auto* echoEntry = datasetEntry(echo, name, set.echo);
      EchoedValue defaulted;
      if (!echoEntry) {
        const auto fallback = echoedDefaults().find(name);
        if (fallback == echoedDefaults().end()) continue;
        defaulted.values = {fallback->second};
        defaulted.roundings = {0.0};
      }
      const EchoedValue& shown = echoEntry ? echoEntry->second : defaulted;
      // One value stands for all where the input gives one and the echo repeats it.
      bool same = shown.values.size() == value.values.size() ||
                  (value.values.size() == 1 && !shown.values.empty());
      // Positions may have been moved onto the symmetry by up to tolsym.
      const double moved = name == "xred" ? tolsym->value : 0.0;
      for (std::size_t i = 0; same && i < shown.values.size(); ++i) {
        const double a = value.values[value.values.size() == 1 ? 0 : i] / inputScale;
        const double b = shown.values[i] / echoScale;
        // Counts are whole numbers on both sides: they agree exactly.
        const std::size_t at = value.values.size() == 1 ? 0 : i;
        const double unitSpread =
            value.spreadAmounts.size() > at ? value.spreadAmounts[at] / inputScale : value.spread * std::abs(a);
        const double bound =
            compared.second == Kind::count
                ? 0.0
                : (shown.roundings[i] + echoScaleRounding) * std::abs(b) + unitSpread + moved +
                      conversionOperations * unitRounding *
                          std::max({std::abs(a), std::abs(b), value.termScale / inputScale});
        same = std::abs(a - b) <= bound;
      }
      if (same) continue;
      const bool own = echoEntry && echoEntry->first != name;
      const std::string field =
          dataset == 0 || !own || givenKey != name ? givenKey : givenKey + " (dataset " + std::to_string(dataset) + ")";
      std::string scaled;
      if (inputScale != 1.0 || echoScale != 1.0) {
        std::vector<double> points;
        for (const double v : value.values) points.push_back(v / inputScale);
        scaled = " (the k-points " + valuesText(points) + ")";
      }
      const std::string inAtomicUnits = compared.second == Kind::energy   ? " (" + valuesText(value.values) + " Ha)"
                                        : compared.second == Kind::length ? " (" + valuesText(value.values) + " Bohr)"
                                                                          : scaled;
      const std::string givenText =
          inputEntry ? "gives " + field + " " + boost::algorithm::join(value.words, " ") + inputScaleText + inAtomicUnits
                     : "gives no " + name + ", which ABINIT then takes as " +
                           readerValueChecks::numberText(value.values.front(), 12) + " (from " + derivedFrom + ")";
      // ABINIT leaves nspden and kptopt out of the echo where they are 1, which is their default
      // only where the other variables make it so.
      const std::string leftOut = !echoEntry && !derived.values.empty() && derived.values.front() != defaulted.values.front()
                                      ? ", which ABINIT does only for the value "
                                      : ", which leaves it at its default ";
      const std::string echoText =
          !echoEntry ? "echoes no " + name + " before the computation (outvars)" + leftOut +
                           readerValueChecks::numberText(defaulted.values.front(), 12)
                     : "echoes " + echoEntry->first + " " + shown.text + echoScaleText + " before the computation (outvars)";
      return input + " " + givenText + ", but " + mainOutput + " " + echoText + ": " + input +
             " is not the input of the run that wrote " + mainOutput;
    }
  }
  for (const char* name : {"ngkpt", "kptrlatt", "nshiftk", "shiftk", "kptopt"}) {
    if (unresolved.count(name)) return "";
  }
  for (const Dataset& set : datasets) {
    const std::string problem = gridProblem(given, echo, set, input, mainOutput);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace abinitRunInput
