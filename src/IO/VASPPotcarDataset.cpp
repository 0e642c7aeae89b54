#include "IO/VASPPotcarDataset.h"

#include <boost/algorithm/string.hpp>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>
#include <cctype>
#include <algorithm>

#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "common/constants.h"
#include "common/orbitals.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

// Occupations, counted from the outermost orbital inwards, may exceed the
// valence electron count by this much and still belong to the valence.
constexpr double valenceOccupationTolerance = 0.001;

// The trapezoid rule takes one interval at least.
constexpr int trapezoidRuleLeastPoints = 2;

// A position in the lines of POTCAR, read like a text stream: numbers are taken
// across line ends, and the rest of a line can be taken as text.
class PotcarCursor {
 public:
  PotcarCursor(const std::vector<std::string>& lines, std::string where) : _lines(lines), _where(std::move(where)) {}

  bool atEnd() const { return _line >= _lines.size(); }
  //! index of the line the cursor stands in
  std::size_t lineIndex() const { return _line; }
  //! moves to the start of line index
  void moveToLine(std::size_t index) {
    _line = index;
    _column = 0;
  }
  //! the rest of the current line; the cursor moves to the start of the next line
  bool getLine(std::string& text) {
    if (atEnd()) return false;
    text = _lines[_line].substr(std::min(_column, _lines[_line].size()));
    moveToLine(_line + 1);
    return true;
  }
  //! the next number, blanks and line ends skipped
  double readDouble() {
    const char* start = _skipToToken();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start) _fail("a number");
    if (!std::isfinite(value)) fail("the value \"" + std::string(start, static_cast<std::size_t>(end - start)) + "\" is not a finite number");
    _column += static_cast<std::size_t>(end - start);
    return value;
  }
  //! the next integer, blanks and line ends skipped
  int readInt() {
    const char* start = _skipToToken();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start) _fail("an integer");
    if (errno == ERANGE || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
      fail("the integer \"" + std::string(start, static_cast<std::size_t>(end - start)) + "\" is out of range");
    }
    _column += static_cast<std::size_t>(end - start);
    return static_cast<int>(value);
  }
  //! the count numbers of a table that starts on the next line (or the current one, when the
  //! cursor stands at its start), named what in errors. The data set's generator writes each
  //! table with one Fortran format: valuesPerLine numbers to a line, each in a field of
  //! fieldWidth characters (taken from the table's first line where 0), right-aligned, and the
  //! last line holding the rest. A table that ends early, runs on past count numbers or leaves
  //! its columns lost or gained bytes, and is refused by name. The cursor ends after the last number.
  //! With valueLines, the index of the line of each value is stored there; with roundings, half a
  //! unit of the last digit each value is written with (how far it may lie from the writer's number).
  Eigen::ArrayXd readTable(Eigen::Index count, const std::string& what, std::size_t valuesPerLine,
                           std::size_t fieldWidth = 0, std::vector<std::size_t>* valueLines = nullptr,
                           std::vector<double>* roundings = nullptr) {
    // Every number takes a character and a separator at least.
    if (count < 0 || static_cast<std::size_t>(count) > _remainingCharacters() / 2 + 1) {
      fail(what + " announces " + std::to_string(count) + " numbers, more than the rest of the file holds");
    }
    if (_column != 0 && _restIsBlank()) moveToLine(_line + 1);
    if (_column != 0) fail(what + " does not begin on a line of its own");
    Eigen::ArrayXd values(count);
    if (valueLines != nullptr) valueLines->assign(static_cast<std::size_t>(count), 0);
    if (roundings != nullptr) roundings->assign(static_cast<std::size_t>(count), 0.0);
    Eigen::Index read = 0;
    while (read < count) {
      if (atEnd()) {
        fail("the file ends inside " + what + ", after " + std::to_string(read) + " of its " + std::to_string(count) +
             " values");
      }
      const std::string& text = _lines[_line];
      const std::size_t length = _lengthWithoutTrailingBlanks(text);
      std::size_t onLine = 0;
      while (!_restIsBlank()) {
        if (read == count) fail(what + " holds more than its " + std::to_string(count) + " values");
        const char* start = _skipToToken();
        char* end = nullptr;
        const double value = std::strtod(start, &end);
        if (end == start) {
          // A line of words in place of the next line of values is what follows a table that ended early.
          if (onLine == 0 && std::isalpha(static_cast<unsigned char>(*start))) {
            fail(what + " ends after " + std::to_string(read) + " of its " + std::to_string(count) + " values");
          }
          std::istringstream rest(start);
          std::string word;
          rest >> word;
          fail(what + " holds \"" + word + "\" among its values: bytes were lost from it or added to it");
        }
        if (!std::isfinite(value)) {
          fail(what + ": the value \"" + std::string(start, static_cast<std::size_t>(end - start)) +
               "\" is not a finite number");
        }
        _column += static_cast<std::size_t>(end - start);
        if (valueLines != nullptr) (*valueLines)[static_cast<std::size_t>(read)] = _line;
        if (roundings != nullptr) (*roundings)[static_cast<std::size_t>(read)] = _halfUnitOfLastDigit(start, end);
        values(read++) = value;
        ++onLine;
      }
      const bool lastLine = read == count;
      if (!lastLine && onLine < valuesPerLine && !_nextLineBeginsWithNumber()) {
        if (_line + 1 >= _lines.size()) {
          fail("the file ends inside " + what + ", after " + std::to_string(read) + " of its " + std::to_string(count) +
               " values");
        }
        fail(what + " ends after " + std::to_string(read) + " of its " + std::to_string(count) + " values");
      }
      if (onLine == 0) fail(what + " holds a line without values among its values");
      if (fieldWidth == 0 && length % onLine == 0) fieldWidth = length / onLine;
      if (onLine > valuesPerLine || (!lastLine && onLine != valuesPerLine) || length != onLine * fieldWidth) {
        fail(what + " leaves its layout of " + std::to_string(valuesPerLine) + " values to a line in fields of " +
             (fieldWidth == 0 ? std::string("equal width") : std::to_string(fieldWidth) + " characters") +
             ": bytes were lost from it or added to it");
      }
      if (!lastLine) moveToLine(_line + 1);
    }
    // The line after a table names what follows; a number there belongs to a table longer than its count.
    if (_nextLineBeginsWithNumber()) {
      moveToLine(_line + 1);
      fail(what + " holds more than its " + std::to_string(count) + " values");
    }
    return values;
  }
  //! reads lines until one holds marker; false (and the cursor at the end) when none does
  bool skipToLineHolding(const std::string& marker, std::string& line) {
    while (getLine(line)) {
      if (line.find(marker) != std::string::npos) return true;
    }
    return false;
  }
  [[noreturn]] void fail(const std::string& what) const { failAtLine(what, _line); }
  //! refuses with what, naming line index (from 0) of the file
  [[noreturn]] void failAtLine(const std::string& what, std::size_t index) const {
    // Progress messages leave the run log's line open; the error starts a line of its own.
    if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
    throwWithErrorLine(_where + ": " + what + " (line " + std::to_string(index + 1) + " of the file)");
  }
  //! the text of line index (from 0), "" past the end
  const std::string& lineText(std::size_t index) const {
    static const std::string none;
    return index < _lines.size() ? _lines[index] : none;
  }

 private:
  const char* _skipToToken() {
    while (!atEnd()) {
      const std::string& text = _lines[_line];
      while (_column < text.size() && std::isspace(static_cast<unsigned char>(text[_column]))) ++_column;
      if (_column < text.size()) return text.c_str() + _column;
      moveToLine(_line + 1);
    }
    fail("the file ends where a number was expected");
  }
  [[noreturn]] void _fail(const std::string& expected) const { fail("expected " + expected); }
  //! half a unit of the last digit of the number written from start to end ("-.81735140E-01"
  //! gives 5e-11): its digits after the point and its exponent
  static double _halfUnitOfLastDigit(const char* start, const char* end) {
    const char* at = start;
    while (at < end && (*at == '+' || *at == '-')) ++at;
    while (at < end && std::isdigit(static_cast<unsigned char>(*at))) ++at;
    int decimals = 0;
    if (at < end && *at == '.') {
      for (++at; at < end && std::isdigit(static_cast<unsigned char>(*at)); ++at) ++decimals;
    }
    long exponent = 0;
    if (at < end && (*at == 'E' || *at == 'e')) exponent = std::strtol(at + 1, nullptr, 10);
    return 0.5 * std::pow(10.0, static_cast<double>(exponent - decimals));
  }
  //! true when the line after the current one begins with a number
  bool _nextLineBeginsWithNumber() const {
    if (_line + 1 >= _lines.size()) return false;
    const std::string& next = _lines[_line + 1];
    const std::size_t first = next.find_first_not_of(" \t\r");
    if (first == std::string::npos) return false;
    char* end = nullptr;
    std::strtod(next.c_str() + first, &end);
    return end != next.c_str() + first;
  }
  //! true when the current line holds nothing but blanks from the cursor on
  bool _restIsBlank() const {
    if (atEnd()) return true;
    const std::string& text = _lines[_line];
    for (std::size_t i = _column; i < text.size(); ++i) {
      if (!std::isspace(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
  }
  //! the length of text without its trailing blanks (a carriage return among them)
  static std::size_t _lengthWithoutTrailingBlanks(const std::string& text) {
    std::size_t length = text.size();
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
    return length;
  }
  //! characters from the cursor to the end of the file, line ends included
  std::size_t _remainingCharacters() const {
    std::size_t characters = 0;
    for (std::size_t i = _line; i < _lines.size(); ++i) characters += _lines[i].size() + 1;
    return characters;
  }

  const std::vector<std::string>& _lines;
  std::string _where;
  std::size_t _line = 0;
  std::size_t _column = 0;
};

// The element a VRHFIN line names: its first word, cut at ":", in lower case.
std::string elementOfVRHFINLine(const std::string& line, std::size_t markerEnd) {
  std::istringstream rest(line.substr(markerEnd));
  std::string word;
  rest >> word;
  word = word.substr(0, word.find(':'));
  boost::algorithm::to_lower(word);
  boost::algorithm::trim(word);
  // VASP writes xenon's symbol with its first letter only.
  if (word == "x") word = "xe";
  return word;
}

// 100 equidistant points from 0 to last, the last one exactly last.
Eigen::ArrayXd equidistantTableGrid(double last) {
  Eigen::ArrayXd grid(potcarProjectorTablePoints);
  for (int i = 0; i < potcarProjectorTablePoints; ++i) grid(i) = i * last / (potcarProjectorTablePoints - 1);
  grid(potcarProjectorTablePoints - 1) = last;
  return grid;
}

// The valence orbitals from the "Atomic configuration" table: the outermost
// occupied orbitals whose occupations add up to no more than z_v.
std::set<std::string> readValenceOrbitals(PotcarCursor& cursor, double valenceElectrons) {
  std::set<std::string> orbitals;
  std::string line;
  while (cursor.getLine(line)) {
    if (line.find("Atomic configuration") != std::string::npos) break;
    if (line.find("END of PSCTR-controll parameters") != std::string::npos) return orbitals;
  }
  if (cursor.atEnd()) return orbitals;
  const int rows = cursor.readInt();
  cursor.getLine(line);  // rest of the count line
  cursor.getLine(line);  // column headings
  std::vector<std::string> table;
  for (int i = 0; i < rows && cursor.getLine(line); ++i) table.push_back(line);
  double occupationSum = 0.0;
  for (auto row = table.rbegin(); row != table.rend(); ++row) {
    std::istringstream fields(*row);
    int n = 0, l = 0;
    double j = 0.0, energy = 0.0, occupation = 0.0;
    if (!(fields >> n >> l >> j >> energy >> occupation)) cursor.fail("unreadable row of the atomic configuration");
    if (occupation == 0.0) continue;
    if (occupation > 0.0) occupationSum += occupation;
    if (occupationSum - valenceElectrons < valenceOccupationTolerance) {
      const auto letter = lNames.left.find(l);
      if (letter == lNames.left.end()) cursor.fail("the atomic configuration names the angular momentum " + std::to_string(l));
      orbitals.insert(std::to_string(n) + letter->second);
    }
  }
  return orbitals;
}

//! values to a line of the projector tables of a "Non local Part" block, which name no format
constexpr std::size_t projectorTableValuesPerLine = 5;
// the relative spread of the Bohr radius between the values VASP and this program take for it
constexpr double bohrRadiusSpread = 1e-6;
// the largest angular momentum of a projector of VASP's data sets (f)
constexpr int largestProjectorAngularMomentum = 3;

//! the Fortran format of the tables of the PAW radial sets ("(5E20.12)"): values to a line
//! and the width of each field; 5 values of a width read from each table where the line
//! states no such format
struct TableFormat {
  std::size_t valuesPerLine = projectorTableValuesPerLine;
  std::size_t fieldWidth = 0;
  //! digits of the mantissa, 0 where the line states no format
  int digits = 0;
};
TableFormat tableFormatOfLine(const std::string& line) {
  static const std::regex format(R"(^\s*\(\s*([1-9][0-9]?)\s*[EeDdGg]\s*([1-9][0-9]?)\.([0-9]+)\s*\)\s*$)");
  std::smatch match;
  TableFormat result;
  if (!std::regex_match(line, match, format)) return result;
  result.valuesPerLine = static_cast<std::size_t>(std::stoi(match[1].str()));
  result.fieldWidth = static_cast<std::size_t>(std::stoi(match[2].str()));
  result.digits = std::stoi(match[3].str());
  return result;
}

//! the number a text begins with (blanks skipped); false when it begins with none
bool readLeadingNumber(const std::string& text, double* value) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double number = std::strtod(start, &end);
  if (end == start || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

//! half a unit in the last digit of value printed in E format with digits digits (0.ddd...E+ee),
//! relative to value: how far the printed number may lie from the one its writer held
double relativeRoundingOfEFormat(double value, int digits) {
  if (value == 0.0) return 0.0;
  const double exponent = std::floor(std::log10(std::abs(value))) + 1.0;
  return 0.5 * std::pow(10.0, exponent - digits) / std::abs(value);
}

std::string numberText(double value) { return readerValueChecks::numberText(value, 12); }

// The radial grid of the partial waves: positive radii that rise by one ratio from point to point
// (the generator's logarithmic grid r_i = r_1 exp((i - 1) h)), each as exact as its digits allow.
void requireRisingGrid(const PotcarCursor& cursor, const Eigen::ArrayXd& grid, const std::vector<std::size_t>& lines,
                       const std::string& what, int digits) {
  const Eigen::Index n = grid.size();
  for (Eigen::Index k = 0; k < n; ++k) {
    if (grid(k) <= 0.0) {
      cursor.failAtLine(what + ": radius " + std::to_string(k + 1) + " is " + numberText(grid(k)) +
                        ", but the radii of the grid are positive", lines[static_cast<std::size_t>(k)]);
    }
  }
  for (Eigen::Index k = 1; k < n; ++k) {
    if (grid(k) <= grid(k - 1)) {
      // Of a pair out of order, the odd value is the one out of order with the value beyond the pair too.
      const Eigen::Index odd = k >= 2 ? (grid(k - 2) < grid(k) ? k - 1 : k) : (n > 2 && grid(2) > grid(0) ? 1 : 0);
      cursor.failAtLine(what + ": radius " + std::to_string(k) + ", " + numberText(grid(k - 1)) + ", and radius " +
                            std::to_string(k + 1) + ", " + numberText(grid(k)) +
                            ", do not rise, but the radii of the grid rise from point to point",
                        lines[static_cast<std::size_t>(odd)]);
    }
  }
  if (digits <= 0 || n < 3) return;
  // The common ratio, taken as the median of the ratios so that one odd radius cannot move it.
  std::vector<double> ratios(static_cast<std::size_t>(n - 1));
  for (Eigen::Index k = 1; k < n; ++k) ratios[static_cast<std::size_t>(k - 1)] = grid(k) / grid(k - 1);
  std::vector<double> sorted = ratios;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const double ratio = sorted[sorted.size() / 2];
  // Each ratio of two printed radii lies within the sum of their relative roundings of the true
  // ratio; the median within the largest such sum.
  double largestPairRounding = 0.0;
  for (Eigen::Index k = 1; k < n; ++k) {
    largestPairRounding = std::max(largestPairRounding, relativeRoundingOfEFormat(grid(k), digits) +
                                                            relativeRoundingOfEFormat(grid(k - 1), digits));
  }
  for (Eigen::Index k = 1; k < n; ++k) {
    const double allowed = relativeRoundingOfEFormat(grid(k), digits) +
                           relativeRoundingOfEFormat(grid(k - 1), digits) + largestPairRounding +
                           4.0 * std::numeric_limits<double>::epsilon();
    const double off = std::abs(ratios[static_cast<std::size_t>(k - 1)] / ratio - 1.0);
    if (off <= allowed) continue;
    // The odd radius breaks its ratios to both neighbours; the first one only its ratio to the second.
    const bool nextAlsoOff = k + 1 < n && std::abs(ratios[static_cast<std::size_t>(k)] / ratio - 1.0) >
                                              relativeRoundingOfEFormat(grid(k + 1), digits) +
                                                  relativeRoundingOfEFormat(grid(k), digits) + largestPairRounding;
    const Eigen::Index odd = nextAlsoOff || k > 1 ? k : 0;
    cursor.failAtLine(what + ": radius " + std::to_string(odd + 1) + " is " + numberText(grid(odd)) +
                          ", off the logarithmic grid on which the others rise by the ratio " + numberText(ratio) +
                          " from point to point, by more than the " + std::to_string(digits) +
                          " printed digits allow",
                      lines[static_cast<std::size_t>(odd)]);
  }
}

// The radius stated after the point count is the augmentation sphere's, a point of the grid.
void requireSphereRadiusOnGrid(const PotcarCursor& cursor, const Eigen::ArrayXd& grid, double radius,
                               std::size_t countLine, const std::string& what, int digits) {
  const Eigen::Index n = grid.size();
  Eigen::Index nearest = 0;
  for (Eigen::Index k = 1; k < n; ++k) {
    if (std::abs(grid(k) - radius) < std::abs(grid(nearest) - radius)) nearest = k;
  }
  const double allowed = (digits > 0 ? relativeRoundingOfEFormat(grid(nearest), digits) : 0.0) +
                         4.0 * std::numeric_limits<double>::epsilon();
  if (radius > 0.0 && (digits <= 0 ? radius <= grid(n - 1) && radius >= grid(0)
                                   : std::abs(grid(nearest) / radius - 1.0) <= allowed)) {
    return;
  }
  cursor.failAtLine("the radius of the augmentation sphere, " + numberText(radius) + ", is no point of " + what +
                        " (which runs from " + numberText(grid(0)) + " to " + numberText(grid(n - 1)) +
                        "), though the sphere ends on a point of it",
                    countLine);
}

//! the two partial waves of one projector as the file gives them (r times the wave), with the
//! line of each value and the table's name
struct PartialWaveTables {
  Eigen::ArrayXd pseudo;
  Eigen::ArrayXd allElectron;
  std::vector<std::size_t> pseudoLines;
  std::vector<std::size_t> allElectronLines;
  std::string pseudoName;
  std::string allElectronName;
};

//! the trapezoid rule for values on grid
double trapezoid(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& values) {
  double sum = 0.0;
  for (Eigen::Index k = 1; k < grid.size(); ++k) sum += 0.5 * (values(k) + values(k - 1)) * (grid(k) - grid(k - 1));
  return sum;
}

// Q_ij is the difference of the overlaps of the all-electron and of the pseudo partial waves:
// the integral of u_i u_j - u~_i u~_j over the grid (u = r phi, as the file gives them). The
// trapezoid rule on a logarithmic grid of step h meets the generator's integral to within a
// share of order h^2 of the integrand's scale, which by the Cauchy-Schwarz inequality is at most
// sqrt((|u_i|^2 + |u~_i|^2)(|u_j|^2 + |u~_j|^2)); h^2 itself is the bound taken. A value of a
// partial wave or of Q_ij changed beyond that is refused by table and line.
void requireAugmentationChargesOfPartialWaves(const PotcarCursor& cursor, const Eigen::ArrayXd& grid,
                                              const std::vector<PartialWaveTables>& waves,
                                              const Eigen::MatrixXd& charges,
                                              const std::vector<std::size_t>& chargeLines) {
  const Eigen::Index n = static_cast<Eigen::Index>(waves.size());
  const Eigen::Index points = grid.size();
  if (n == 0 || points < 2) return;
  double step = 0.0;
  for (Eigen::Index k = 1; k < points; ++k) step = std::max(step, std::log(grid(k) / grid(k - 1)));
  const double share = step * step;
  std::vector<double> scales(static_cast<std::size_t>(n));
  for (Eigen::Index i = 0; i < n; ++i) {
    const PartialWaveTables& w = waves[static_cast<std::size_t>(i)];
    scales[static_cast<std::size_t>(i)] = trapezoid(grid, w.allElectron.square()) + trapezoid(grid, w.pseudo.square());
  }
  const auto integralOf = [&](Eigen::Index i, Eigen::Index j) {
    const PartialWaveTables& a = waves[static_cast<std::size_t>(i)];
    const PartialWaveTables& b = waves[static_cast<std::size_t>(j)];
    return trapezoid(grid, a.allElectron * b.allElectron) - trapezoid(grid, a.pseudo * b.pseudo);
  };
  const auto agrees = [&](Eigen::Index i, Eigen::Index j) {
    const double integral = integralOf(i, j);
    const double scale = std::sqrt(scales[static_cast<std::size_t>(i)] * scales[static_cast<std::size_t>(j)]);
    // Squares beyond the range of a double leave no finite integral, which no data set gives.
    return std::isfinite(integral) && std::isfinite(scale) && std::abs(integral - charges(i, j)) <= share * scale;
  };
  const auto lineOf = [&](Eigen::Index i, Eigen::Index j) {
    const std::size_t at = static_cast<std::size_t>(i + j * n);
    return at < chargeLines.size() ? chargeLines[at] : 0;
  };
  // Q_ij and Q_ji are one integral, which the generator writes twice from one number: two that
  // differ hold a damaged or moved value, the one further from the integral.
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = i + 1; j < n; ++j) {
      if (charges(i, j) == charges(j, i)) continue;
      const double integral = integralOf(i, j);
      const bool firstOdd = !(std::abs(charges(i, j) - integral) <= std::abs(charges(j, i) - integral));
      const std::string ij = std::to_string(i + 1) + "," + std::to_string(j + 1);
      const std::string ji = std::to_string(j + 1) + "," + std::to_string(i + 1);
      cursor.failAtLine("the augmentation charges give Q_" + ij + " = " + numberText(charges(i, j)) + " (line " +
                            std::to_string(lineOf(i, j) + 1) + ") but Q_" + ji + " = " +
                            numberText(charges(j, i)) + " (line " + std::to_string(lineOf(j, i) + 1) +
                            "), one integral of the partial waves " + ij + " that the generator writes twice alike "
                            "(the integral over the grid is " + numberText(integral) + ")",
                        firstOdd ? lineOf(i, j) : lineOf(j, i));
    }
  }
  const auto check = [&](Eigen::Index i, Eigen::Index j) {
    const double integral = integralOf(i, j);
    const double scale = std::sqrt(scales[static_cast<std::size_t>(i)] * scales[static_cast<std::size_t>(j)]);
    const double charge = charges(i, j);
    if (agrees(i, j)) return;
    const PartialWaveTables& a = waves[static_cast<std::size_t>(i)];
    const std::string pair = std::to_string(i + 1) + "," + std::to_string(j + 1);
    const std::string figures = "the integral of u_i u_j - u~_i u~_j over the grid is " + numberText(integral) +
                                " for the partial waves " + pair + ", but their augmentation charge Q_" + pair +
                                " is " + numberText(charge) + "; the two agree to within " + numberText(share * scale) +
                                " (h^2 of the partial waves' scale " + numberText(scale) + ", h = " +
                                numberText(step) + " the grid's logarithmic step)";
    // Q_ij is a difference of two overlaps, and so no larger than the scale: a larger one is the odd
    // value, as is the Q_ij of two waves that both met their own Q_ii.
    if (i != j || (std::isfinite(scale) && std::abs(charge) > scale * (1.0 + share))) {
      cursor.failAtLine("the augmentation charges: " + figures, lineOf(i, j));
    }
    // A value of a partial wave made larger weighs more in the integral than all the others
    // together; one made smaller, or Q_ij changed within the scale, leaves no value that does.
    std::size_t worstLine = 0;
    std::string worstTable;
    double worst = -1.0;
    double total = 0.0;
    for (Eigen::Index k = 0; k < points; ++k) {
      const double width = grid(std::min(k + 1, points - 1)) - grid(std::max<Eigen::Index>(k - 1, 0));
      const double ae = a.allElectron(k) * a.allElectron(k) * width;
      const double ps = a.pseudo(k) * a.pseudo(k) * width;
      total += ae + ps;
      if (ae > worst) {
        worst = ae;
        worstTable = a.allElectronName;
        worstLine = a.allElectronLines[static_cast<std::size_t>(k)];
      }
      if (ps > worst) {
        worst = ps;
        worstTable = a.pseudoName;
        worstLine = a.pseudoLines[static_cast<std::size_t>(k)];
      }
    }
    if (worst > total - worst) {
      cursor.failAtLine(worstTable + " holds a value out of keeping with the augmentation charges: " + figures +
                            "; the value that weighs more in the integral than all the others together stands on the "
                            "line named",
                        worstLine);
    }
    cursor.failAtLine("the augmentation charges and the partial waves disagree: " + figures + "; no value of " +
                          a.allElectronName + " or " + a.pseudoName + " weighs more in the integral than all the "
                          "others together, so the odd value is Q_" + pair + " (on the line named) or any value of "
                          "the two partial waves",
                      lineOf(i, j));
  };
  for (Eigen::Index i = 0; i < n; ++i) check(i, i);
  for (Eigen::Index i = 0; i < n; ++i) {
    for (Eigen::Index j = 0; j < n; ++j) {
      if (i != j) check(i, j);
    }
  }
}

// The table's first wave number is 0, where the transform 4 pi int p(r) j_l(q r) r^2 dr of a
// projector of l >= 1 is 0 whatever p: j_l(0) = 0 for l >= 1 makes every term of any rule 0, so
// the generator writes it as an exact 0. No rounding enters; any other value is a damaged one.
void requireVanishingAtOrigin(const PotcarCursor& cursor, const VASPPotcarProjector& projector,
                              const std::string& what, const std::vector<std::size_t>& lines) {
  if (projector.l < 1 || projector.recValues.size() == 0 || projector.recValues(0) == 0.0) return;
  cursor.failAtLine(what + " (l = " + std::to_string(projector.l) + ") gives " + numberText(projector.recValues(0)) +
                        " at wave number 0, where the transform of a projector of l >= 1 is 0: the spherical Bessel "
                        "function j_l vanishes there",
                    lines.front());
}

//! where a reciprocal-space table comes from: the radius and wave number that bound it, the lines
//! that state them and the line of its heading
struct ReciprocalTableSource {
  double qMax = 0.0;
  std::size_t qMaxLine = 0;
  double rMax = 0.0;
  std::size_t countLine = 0;
  std::size_t headingLine = 0;
};

// The table samples P(q) = 4 pi int_0^R r^2 p(r) j_l(q r) dr of a projector that vanishes beyond R
// (rMax), or the generator's quadrature of it, a sum of terms j_l(q r_k) with r_k <= R. Either is,
// extended to negative q (even for even l, odd for odd l), an entire function of exponential type
// R, bounded on the real line: Bernstein's inequality gives |P''| <= R^2 sup|P| everywhere, so a
// second difference of step dq, the integral of P'' against a triangle of area dq^2, is at most
// (R dq)^2 sup|P|. The generator takes qMax beyond the range where the transform is large (its
// tables end at a few hundredths of their largest value), so the table's largest value, the
// odd one among them included, stands for sup|P|; every valid data set keeps its second
// differences below half of the bound. The printed digits add their rounding. A value changed by
// more than about (R dq)^2 of the largest one, be it to 10^40, is refused by its line.
void requireTransformOfConfinedProjector(const PotcarCursor& cursor, const VASPPotcarProjector& projector,
                                         const ReciprocalTableSource& source, const std::string& what,
                                         const std::vector<std::size_t>& lines, const std::vector<double>& roundings) {
  const Eigen::ArrayXd& values = projector.recValues;
  const Eigen::Index n = values.size();
  if (n < 3 || static_cast<Eigen::Index>(roundings.size()) != n) return;
  const double step = source.qMax / static_cast<double>(potcarProjectorTablePoints - 1);
  const double type = source.rMax * step;
  // the largest magnitude the table gives, and the most the writer's numbers may have held
  double largest = 0.0, largestHeld = 0.0;
  for (Eigen::Index k = 0; k < n; ++k) {
    largest = std::max(largest, std::abs(values(k)));
    largestHeld = std::max(largestHeld, std::abs(values(k)) + roundings[static_cast<std::size_t>(k)]);
  }
  // The value at -q: the same for even l, its negative for odd l.
  const double sign = projector.l % 2 == 0 ? 1.0 : -1.0;
  const auto valueAt = [&](Eigen::Index k) { return k < 0 ? sign * values(-k) : values(k); };
  const auto roundingAt = [&](Eigen::Index k) { return roundings[static_cast<std::size_t>(std::abs(k))]; };
  const Eigen::ArrayXd differences = Eigen::ArrayXd::NullaryExpr(n - 1, [&](Eigen::Index i) {
    return valueAt(i + 1) - 2.0 * valueAt(i) + valueAt(i - 1);
  });
  const auto allowedAt = [&](Eigen::Index i) {
    return type * type * largestHeld + roundingAt(i + 1) + 2.0 * roundingAt(i) + roundingAt(i - 1);
  };
  Eigen::Index worst = -1;
  double worstExcess = 1.0;
  for (Eigen::Index i = 0; i < n - 1; ++i) {
    const double excess = std::abs(differences(i)) / allowedAt(i);
    if (!(excess <= worstExcess)) {
      worst = i;
      worstExcess = excess;
      if (std::isnan(excess)) break;
    }
  }
  if (worst < 0) return;
  // The value whose change alone best accounts for the second differences: a change d of value k
  // moves those centred at k - 1, k and k + 1 by d, -2 d and d (at k = 0 its mirror moves too),
  // and the best least-squares match of that pattern names it.
  const auto weightOf = [&](Eigen::Index i, Eigen::Index k) {
    double weight = 0.0;
    for (const Eigen::Index point : {i - 1, i, i + 1}) {
      const double factor = point == i ? -2.0 : 1.0;
      if (point == k) weight += factor;
      if (point == -k && k != 0) weight += factor * sign;
    }
    return weight;
  };
  Eigen::Index odd = 0;
  double bestMatch = -1.0;
  for (Eigen::Index k = 0; k < n; ++k) {
    double projection = 0.0, norm = 0.0;
    for (Eigen::Index i = std::max<Eigen::Index>(k - 1, 0); i <= std::min(k + 1, n - 2); ++i) {
      const double weight = weightOf(i, k);
      projection += weight * differences(i);
      norm += weight * weight;
    }
    if (norm == 0.0) continue;
    const double match = projection * projection / norm;
    if (match > bestMatch || std::isnan(match)) {
      bestMatch = match;
      odd = k;
      if (std::isnan(match)) break;
    }
  }
  // At wave number 0 the difference takes the transform at -dq, the mirror of its value at dq.
  const std::string centre = std::to_string(worst + 1) + " (wave number " +
                             numberText(static_cast<double>(worst) * step) +
                             (worst == 0 ? ", its value at -dq that at dq" : "") + ")";
  cursor.failAtLine(
      what + " (l = " + std::to_string(projector.l) + ", \"Reciprocal Space Part\" on line " +
          std::to_string(source.headingLine + 1) + ") changes faster between neighbouring wave numbers than the "
          "transform of a projector that vanishes beyond the radius R = " + numberText(source.rMax) + " (line " +
          std::to_string(source.countLine + 1) + ") can: its second difference at point " + centre + " is " +
          numberText(differences(worst)) + ", but such a transform's is at most (R dq)^2 = " +
          numberText(type * type) + " times its largest magnitude, " + numberText(largest) + " here (dq = " +
          numberText(step) + ", the largest wave number " + numberText(source.qMax) + " of line " +
          std::to_string(source.qMaxLine + 1) + " over " + std::to_string(potcarProjectorTablePoints - 1) +
          " steps), " + numberText(allowedAt(worst)) + " with the rounding of the printed digits; the value " +
          numberText(values(odd)) + " at point " + std::to_string(odd + 1) +
          " is the one whose change alone best accounts for it",
      lines[static_cast<std::size_t>(odd)]);
}

// The reciprocal-space tables sample, from wave number 0 to qMax, the transform of a projector
// that vanishes beyond rMax, the end of its real-space table. That transform is a sum of waves
// exp(i q r) with r up to rMax, whose shortest period in q is 2 pi / rMax: a table step wider
// than half of it, pi / rMax, cannot represent it (the sampling theorem), so no generator writes
// one. Every valid data set keeps its step below a tenth of that bound.
void requireTableRanges(const PotcarCursor& cursor, double qMax, std::size_t qMaxLine, double rMax,
                        std::size_t headerLine) {
  if (!(rMax > 0.0)) {
    cursor.failAtLine("a \"Non local Part\" block gives the radius " + numberText(rMax) + " where its projectors' "
                          "real-space tables end; the tables run from radius 0 up to it, so it is positive",
                      headerLine);
  }
  if (!(qMax > 0.0)) {
    cursor.failAtLine("the largest wave number of the reciprocal-space tables is " + numberText(qMax) +
                          "; the tables run from wave number 0 up to it, so it is positive",
                      qMaxLine);
  }
  const double step = qMax / static_cast<double>(potcarProjectorTablePoints - 1);
  const double widestStep = pi / rMax;
  if (step > widestStep) {
    cursor.failAtLine("the largest wave number of the reciprocal-space tables, " + numberText(qMax) + ", spaces their " +
                          std::to_string(potcarProjectorTablePoints) + " points " + numberText(step) +
                          " apart, but the projectors vanish beyond the radius " + numberText(rMax) + " (line " +
                          std::to_string(headerLine + 1) + "), whose transforms a step wider than pi / " +
                          numberText(rMax) + " = " + numberText(widestStep) + " cannot represent",
                      qMaxLine);
  }
}

// One "Non local Part" block: l, the number of projectors and rmax, then per
// projector its reciprocal- and real-space tables.
void readNonLocalPart(PotcarCursor& cursor, double qMax, std::size_t qMaxLine, VASPPotcarDataset* dataset) {
  const std::size_t headerLine = cursor.lineIndex();
  const int l = cursor.readInt();
  const int count = cursor.readInt();
  const double rMax = cursor.readDouble();
  requireTableRanges(cursor, qMax, qMaxLine, rMax, headerLine);
  // VASP writes one block per angular momentum that has projectors, of s, p, d or f.
  if (l < 0 || l > largestProjectorAngularMomentum) {
    cursor.failAtLine("a \"Non local Part\" block gives the angular momentum l = " + std::to_string(l) +
                          ", where VASP writes 0 to " + std::to_string(largestProjectorAngularMomentum),
                      headerLine);
  }
  if (count < 1) {
    cursor.failAtLine("a \"Non local Part\" block of l = " + std::to_string(l) + " announces " +
                          std::to_string(count) + " projectors, where VASP writes a block only for an angular "
                          "momentum with 1 projector or more",
                      headerLine);
  }
  const std::string announced = "the \"Non local Part\" block whose count line is line " +
                                std::to_string(headerLine + 1) + " announces " + std::to_string(count) +
                                (count == 1 ? " projector" : " projectors");
  std::string line;
  for (int p = 0; p < count; ++p) {
    // Each projector's tables stand within its block: a block heading met first means the count is too high.
    bool found = false;
    while (cursor.getLine(line)) {
      if (line.find("Reciprocal Space Part") != std::string::npos) {
        found = true;
        break;
      }
      if (line.find("Non local Part") != std::string::npos || line.find("PAW radial sets") != std::string::npos ||
          line.find("End of Dataset") != std::string::npos) {
        cursor.failAtLine(announced + ", but holds the tables of " + std::to_string(p) +
                              ": the next heading stands on line " + std::to_string(cursor.lineIndex()),
                          headerLine);
      }
    }
    if (!found) cursor.fail("a projector has no reciprocal-space table");
    VASPPotcarProjector projector;
    projector.l = l;
    projector.recGrid = equidistantTableGrid(qMax);
    const std::string which = " of projector " + std::to_string(dataset->projectors.size() + 1);
    const std::string recName = "the reciprocal-space table" + which;
    std::vector<std::size_t> recLines;
    std::vector<double> recRoundings;
    const ReciprocalTableSource source{qMax, qMaxLine, rMax, headerLine, cursor.lineIndex() - 1};
    projector.recValues = cursor.readTable(potcarProjectorTablePoints, recName, projectorTableValuesPerLine, 0,
                                           &recLines, &recRoundings);
    requireVanishingAtOrigin(cursor, projector, recName, recLines);
    requireTransformOfConfinedProjector(cursor, projector, source, recName, recLines, recRoundings);
    cursor.getLine(line);
    cursor.getLine(line);
    if (line.find("Real Space Part") == std::string::npos) cursor.fail("a projector has no real-space table");
    projector.realGrid = equidistantTableGrid(rMax);
    projector.realValues =
        cursor.readTable(potcarProjectorTablePoints, "the real-space table" + which, projectorTableValuesPerLine);
    dataset->projectors.push_back(projector);
  }
  // A further table right after the last one belongs to a projector the count left out.
  const std::string& next = cursor.lineText(cursor.lineIndex() + 1);
  if (next.find("Reciprocal Space Part") != std::string::npos || next.find("Real Space Part") != std::string::npos) {
    cursor.failAtLine(announced + ", but holds the tables of more: another table begins on line " +
                          std::to_string(cursor.lineIndex() + 2),
                      headerLine);
  }
}

//! the outmost cut-off radius of the partial waves as a data set's header states it (RCORE, Bohr),
//! with half a unit of its last written digit and the line (from 0) it stands on
struct OutmostCutOff {
  double radius = 0.0;
  double rounding = 0.0;
  std::size_t line = 0;
  bool stated = false;
};

//! RCORE of the header that begins at line from of lines (up to "END of PSCTR")
OutmostCutOff outmostCutOffOfHeader(const std::vector<std::string>& lines, std::size_t from) {
  static const std::regex rcore(R"(RCORE\s*=\s*([0-9]*)(\.([0-9]*))?)");
  OutmostCutOff cutOff;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].find("END of PSCTR") != std::string::npos) break;
    std::smatch match;
    if (!std::regex_search(lines[i], match, rcore) || match.length(0) == 0) continue;
    const std::string text = match[1].str() + (match[2].matched ? match[2].str() : std::string());
    if (text.empty() || text == ".") break;
    cutOff.radius = std::strtod(text.c_str(), nullptr);
    cutOff.rounding = 0.5 * std::pow(10.0, -static_cast<double>(match[3].length()));
    cutOff.line = i;
    cutOff.stated = true;
    break;
  }
  return cutOff;
}

//! half a unit of the last of digits significant digits of value as a mantissa below 1 writes
//! it (".989218471734E+00"); 0 for 0
double writtenRounding(double value, int digits) {
  if (value == 0.0 || !std::isfinite(value)) return 0.0;
  return 0.5 * std::pow(10.0, std::floor(std::log10(std::abs(value))) + 1.0 - digits);
}

// A pseudo partial wave is the all-electron one beyond its cut-off radius: the PAW construction
// replaces the wave inside the radius only. Beyond the outmost of the radii (RCORE) the two
// tables then agree at every point of the grid to the rounding of their written digits (every
// valid data set writes them equal there). A value changed at such a point, in either table,
// is refused by both tables' lines.
void requireEqualPartialWavesBeyondCutOff(const PotcarCursor& cursor, const Eigen::ArrayXd& grid,
                                          const std::vector<PartialWaveTables>& waves, const OutmostCutOff& cutOff,
                                          int digits) {
  if (!cutOff.stated || digits <= 0) return;
  // RCORE in Bohr, widened by its rounding and by the spread of the Bohr radius across VASP's
  // versions and this program's, against a grid in Angstrom
  const double beyond = (cutOff.radius + cutOff.rounding) * AUTOA * (1.0 + bohrRadiusSpread);
  for (std::size_t w = 0; w < waves.size(); ++w) {
    const PartialWaveTables& wave = waves[w];
    for (Eigen::Index k = 0; k < grid.size(); ++k) {
      if (!(grid(k) > beyond)) continue;
      const double ps = wave.pseudo(k);
      const double ae = wave.allElectron(k);
      if (std::abs(ps - ae) <= writtenRounding(ps, digits) + writtenRounding(ae, digits)) continue;
      const std::size_t psLine = wave.pseudoLines[static_cast<std::size_t>(k)];
      const std::size_t aeLine = wave.allElectronLines[static_cast<std::size_t>(k)];
      cursor.failAtLine(wave.pseudoName + " gives " + numberText(ps) + " at point " + std::to_string(k + 1) +
                            " (radius " + numberText(grid(k)) + ", line " + std::to_string(psLine + 1) + "), but " +
                            wave.allElectronName + " gives " + numberText(ae) + " there (line " +
                            std::to_string(aeLine + 1) + "); beyond the outmost cut-off radius RCORE = " +
                            numberText(cutOff.radius) + " Bohr (line " + std::to_string(cutOff.line + 1) +
                            ") a pseudo partial wave is the all-electron one, to the rounding of the written digits",
                        std::abs(ae) > std::abs(ps) ? aeLine : psLine);
    }
  }
}

// The "PAW radial sets" block: Q_ij, the radial grid and the partial waves.
// Returns the last line read.
std::string readPAWRadialSets(PotcarCursor& cursor, const OutmostCutOff& cutOff, VASPPotcarDataset* dataset) {
  const int gridPoints = cursor.readInt();
  if (gridPoints < trapezoidRuleLeastPoints) {
    cursor.fail("the PAW radial grid has " + std::to_string(gridPoints) + " points; the partial waves are integrated "
                "over it by the trapezoid rule, which takes " + std::to_string(trapezoidRuleLeastPoints) +
                " points at least");
  }
  // The grid and two partial waves per projector follow, gridPoints numbers each.
  const std::string gridText = "the PAW radial grid of " + std::to_string(gridPoints) + " points";
  std::string line;
  const std::size_t countLine = cursor.lineIndex();
  cursor.getLine(line);
  // The count is followed by the radius of the augmentation sphere, one of the grid's radii.
  double sphereRadius = 0.0;
  const bool sphereRadiusGiven = readLeadingNumber(line, &sphereRadius);
  cursor.getLine(line);
  const TableFormat format = tableFormatOfLine(line);
  cursor.getLine(line);
  const auto n = static_cast<Eigen::Index>(dataset->projectors.size());
  const auto table = [&cursor, &format](Eigen::Index count, const std::string& what,
                                        std::vector<std::size_t>* valueLines = nullptr) {
    return cursor.readTable(count, what, format.valuesPerLine, format.fieldWidth, valueLines);
  };
  std::vector<std::size_t> chargeLines;
  const Eigen::ArrayXd charges = table(n * n, "the augmentation charges", &chargeLines);
  // The file lists Q_ij column by column.
  dataset->augmentationCharges = Eigen::Map<const Eigen::MatrixXd>(charges.data(), n, n);
  cursor.getLine(line);
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("grid", line)) cursor.fail("the PAW radial sets have no grid");
  std::vector<std::size_t> gridLines;
  dataset->partialwaveGrid = table(gridPoints, gridText, &gridLines);
  requireRisingGrid(cursor, dataset->partialwaveGrid, gridLines, gridText, format.digits);
  if (sphereRadiusGiven) {
    requireSphereRadiusOnGrid(cursor, dataset->partialwaveGrid, sphereRadius, countLine, gridText, format.digits);
  }
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("pseudo wavefunction", line)) cursor.fail("the PAW radial sets have no partial waves");
  std::vector<PartialWaveTables> waves;
  for (Eigen::Index i = 0; i < n; ++i) {
    const std::string which = " " + std::to_string(i + 1) + " (on " + gridText + ")";
    PartialWaveTables wave;
    wave.pseudoName = "pseudo wavefunction" + which;
    wave.pseudo = table(gridPoints, wave.pseudoName, &wave.pseudoLines);
    dataset->partialwavesPS.push_back(wave.pseudo / dataset->partialwaveGrid);
    cursor.getLine(line);
    cursor.getLine(line);
    wave.allElectronName = "ae wavefunction" + which;
    wave.allElectron = table(gridPoints, wave.allElectronName, &wave.allElectronLines);
    dataset->partialwavesAE.push_back(wave.allElectron / dataset->partialwaveGrid);
    waves.push_back(std::move(wave));
    cursor.getLine(line);
    cursor.getLine(line);
  }
  requireEqualPartialWavesBeyondCutOff(cursor, dataset->partialwaveGrid, waves, cutOff, format.digits);
  requireAugmentationChargesOfPartialWaves(cursor, dataset->partialwaveGrid, waves, dataset->augmentationCharges,
                                           chargeLines);
  return line;
}

}  // namespace

namespace {

// A data set's VRHFIN line, which names its element, stands three lines below its title.
const std::string vrhfinMarker = "VRHFIN =";
constexpr std::size_t titleLinesAboveVRHFIN = 3;

std::vector<std::string> linesOf(const std::string& filename) {
  std::vector<std::string> lines;
  std::ifstream file = openInputFile(filename);
  std::string line;
  while (std::getline(file, line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> readVASPPotcarTitles(const std::string& filename) {
  const std::vector<std::string> lines = linesOf(filename);
  std::vector<std::string> titles;
  for (std::size_t i = titleLinesAboveVRHFIN; i < lines.size(); ++i) {
    if (lines[i].find(vrhfinMarker) != std::string::npos) {
      titles.push_back(boost::algorithm::trim_copy(lines[i - titleLinesAboveVRHFIN]));
    }
  }
  return titles;
}

std::string elementOfSpeciesWord(const std::string& word) {
  std::size_t length = 0;
  while (length < word.size() && std::isalpha(static_cast<unsigned char>(word[length]))) ++length;
  return word.substr(0, length);
}

std::string elementOfPotcarTitle(const std::string& title) {
  std::istringstream words(title);
  std::string word;
  words >> word;
  if (!(words >> word)) return "";
  return elementOfSpeciesWord(word);
}

namespace {

//! reads the data set whose VRHFIN line is line vrhfin of lines into dataset
void readDatasetAtLine(const std::vector<std::string>& lines, std::size_t vrhfin, const std::string& filename,
                       const std::string& elementSymbol, VASPPotcarDataset* dataset);

}  // namespace

bool readVASPPotcarDataset(const std::string& filename, const std::string& elementSymbol,
                           VASPPotcarDataset* dataset) {
  const std::vector<std::string> lines = linesOf(filename);
  const std::string& marker = vrhfinMarker;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find(marker);
    if (at != std::string::npos && elementOfVRHFINLine(lines[i], at + marker.size()) == elementSymbol) {
      readDatasetAtLine(lines, i, filename, elementSymbol, dataset);
      return true;
    }
  }
  return false;
}

std::string readVASPPotcarDatasetNumber(const std::string& filename, std::size_t number,
                                        const std::string& elementSymbol, VASPPotcarDataset* dataset) {
  const std::vector<std::string> lines = linesOf(filename);
  const std::string& marker = vrhfinMarker;
  std::size_t seen = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find(marker);
    if (at == std::string::npos || seen++ != number) continue;
    const std::string element = elementOfVRHFINLine(lines[i], at + marker.size());
    if (element != elementSymbol) return element;
    readDatasetAtLine(lines, i, filename, elementSymbol, dataset);
    return element;
  }
  return "";
}

namespace {

void readDatasetAtLine(const std::vector<std::string>& lines, std::size_t vrhfin, const std::string& filename,
                       const std::string& elementSymbol, VASPPotcarDataset* dataset) {

  PotcarCursor cursor(lines, filename + ", data set of " + elementSymbol);
  // A block begins with its title and the valence electron count, three and two
  // lines above its VRHFIN line.
  if (vrhfin < titleLinesAboveVRHFIN) cursor.fail("the data set has no title line above its VRHFIN line");
  *dataset = VASPPotcarDataset();
  dataset->title = lines[vrhfin - titleLinesAboveVRHFIN];
  cursor.moveToLine(vrhfin - 2);
  dataset->numberOfElectrons = cursor.readDouble();
  cursor.moveToLine(vrhfin + 2);
  dataset->valenceOrbitals = readValenceOrbitals(cursor, dataset->numberOfElectrons);

  bool radialSetsRead = false;
  // The largest wave number of all tables stands on the line before the first block.
  double qMax = 0.0;
  std::size_t qMaxLine = 0;
  std::string line;
  bool lineRead = cursor.getLine(line);
  while (lineRead) {
    if (line.find("End of Dataset") != std::string::npos) break;
    if (line.find("Non local Part") != std::string::npos) {
      // The partial waves of the radial sets are those of the projectors before them, by order.
      if (radialSetsRead) cursor.fail("a \"Non local Part\" block follows the \"PAW radial sets\", whose partial "
                                      "waves are those of the projectors before them");
      if (dataset->projectors.empty()) {
        PotcarCursor previous(lines, filename + ", data set of " + elementSymbol);
        qMaxLine = cursor.lineIndex() - 2;
        previous.moveToLine(qMaxLine);
        qMax = previous.readDouble();
      }
      readNonLocalPart(cursor, qMax, qMaxLine, dataset);
    } else if (line.find("PAW radial sets") != std::string::npos) {
      if (radialSetsRead) cursor.fail("the data set holds a second \"PAW radial sets\" block; a data set holds one");
      // the line the block ends on is looked at as any other: it may open the next block
      line = readPAWRadialSets(cursor, outmostCutOffOfHeader(lines, vrhfin), dataset);
      radialSetsRead = true;
      continue;
    }
    lineRead = cursor.getLine(line);
  }
  if (dataset->projectors.empty() || !radialSetsRead) {
    cursor.fail("the data set has no PAW projectors and partial waves; a PAW POTCAR is needed");
  }
}

}  // namespace
