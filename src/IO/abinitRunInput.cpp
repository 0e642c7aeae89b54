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
      {"nsppol", Kind::count},    {"nspinor", Kind::count},   {"kptopt", Kind::count},
      {"ecutsm", Kind::energy},   {"spinmagntarget", Kind::dimensionless},
      {"cellcharge", Kind::dimensionless}, {"occ", Kind::dimensionless},
      {"nkpt", Kind::count},      {"kpt", Kind::dimensionless}};
  return variables;
}

//! what ABINIT takes, and leaves out of the echo, where the input does not set the variable
const std::map<std::string, double>& echoedDefaults() {
  static const std::map<std::string, double> defaults = {
      {"occopt", 1.0}, {"nsppol", 1.0}, {"nspinor", 1.0}, {"tphysel", 0.0}, {"kptopt", 1.0},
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

std::string valuesText(const std::vector<double>& values) {
  std::string text;
  for (const double value : values) text += (text.empty() ? "" : " ") + readerValueChecks::numberText(value, 12);
  return text;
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

//! the k-point grid the input gives for dataset against the one the echo shows. ABINIT turns
//! ngkpt into kptrlatt and may take another basis of the same lattice with other shifts (four
//! fcc shifts of one division become one shift of a lattice of four points); what it keeps is
//! the set of points modulo the reciprocal lattice, compared here exactly.
std::string gridProblem(const std::map<std::string, GivenValue>& given, const std::map<std::string, EchoedValue>& echo,
                        int dataset, const std::string& input, const std::string& mainOutput) {
  // A series ("ngkpt:", "shiftk+", ...) is not expanded here: its grid is not compared.
  for (const char* name : {"ngkpt", "kptrlatt", "nshiftk", "shiftk", "kptopt"}) {
    if (givenAsSeries(given, name)) return "";
  }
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
  const auto* echoedLatticeEntry = datasetEntry(echo, "kptrlatt", dataset);
  if (!echoedLatticeEntry) return "";
  const EchoedValue* echoedLattice = &echoedLatticeEntry->second;
  const auto echoNumbers = wholeNumbers(echoedLattice->values);
  if (!echoNumbers || echoNumbers->size() != 9) return "";
  KpointGrid echoGrid;
  echoGrid.lattice = *latticeOf(*echoNumbers);
  const auto* echoedShiftsEntry = datasetEntry(echo, "shiftk", dataset);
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
  const std::string field =
      given.count(suffixed(name, dataset)) || dataset == 0 ? suffixed(name, dataset)
                                                           : name + " (dataset " + std::to_string(dataset) + ")";
  const std::string echoedShiftText = echoedShifts ? " and " + echoedShiftsEntry->first + " " + echoedShifts->text
                                                   : " and no shiftk (one shift 0 0 0)";
  return input + " gives the k-point grid " + field + " " + boost::algorithm::join(divisions->words, " ") + shiftWords +
         ", but " + mainOutput + " echoes kptrlatt " + echoedLattice->text + echoedShiftText +
         " before the computation (outvars), " + why + ": " + input + " is not the input of the run that wrote " +
         mainOutput;
}

}  // namespace

std::string inputProblem(const std::string& input, const std::string& mainOutput) {
  {
    std::ifstream file = openInputFile(input);
    if (!file.is_open()) return "";
  }
  std::map<std::string, EchoedValue> echo = echoedVariables(mainOutput);
  // ABINIT reads the cell's charge as cellcharge or, by its earlier name, charge, and 9.6 echoes
  // it as cellcharge: each side is read under either name.
  renameEarlierName(echo, "charge", "cellcharge");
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
      // Occupations are the input's only where it prescribes them (occopt 0 and 2), the k-points
      // only where it lists them (kptopt 0); a list scaled by kptnrm is not compared.
      const double occopt = number(suffixed("occopt", dataset), number("occopt", 1.0));
      const double kptopt = number(suffixed("kptopt", dataset), number("kptopt", 1.0));
      if (name == "occ" && occopt != 0.0 && occopt != 2.0) continue;
      if ((name == "kpt" || name == "nkpt") &&
          (kptopt != 0.0 || given.count("kptnrm") || given.count(suffixed("kptnrm", dataset)))) {
        continue;
      }
      auto inputValue = given.find(suffixed(name, dataset));
      if (inputValue == given.end()) inputValue = given.find(name);
      if (inputValue == given.end() && name == "cellcharge") {
        inputValue = given.find(suffixed("charge", dataset));
        if (inputValue == given.end()) inputValue = given.find("charge");
      }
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
      const double moved = name == "xred" || name == "rprim" ? tolsym : 0.0;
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
                    readerValueChecks::numberText(defaulted.values.front(), 12)
              : "echoes " + echoed->first + " " + shown.text + " before the computation (outvars)";
      return input + " gives " + field + " " + boost::algorithm::join(value.words, " ") + inAtomicUnits + ", but " +
             mainOutput + " " + echoText + ": " + input + " is not the input of the run that wrote " + mainOutput;
    }
  }
  for (const int dataset : datasets) {
    const std::string problem = gridProblem(given, echo, dataset, input, mainOutput);
    if (!problem.empty()) return problem;
  }
  return "";
}

}  // namespace abinitRunInput
