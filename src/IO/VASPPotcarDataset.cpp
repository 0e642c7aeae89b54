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
  Eigen::ArrayXd readTable(Eigen::Index count, const std::string& what, std::size_t valuesPerLine,
                           std::size_t fieldWidth = 0) {
    // Every number takes a character and a separator at least.
    if (count < 0 || static_cast<std::size_t>(count) > _remainingCharacters() / 2 + 1) {
      fail(what + " announces " + std::to_string(count) + " numbers, more than the rest of the file holds");
    }
    if (_column != 0 && _restIsBlank()) moveToLine(_line + 1);
    if (_column != 0) fail(what + " does not begin on a line of its own");
    Eigen::ArrayXd values(count);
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
  [[noreturn]] void fail(const std::string& what) const {
    // Progress messages leave the run log's line open; the error starts a line of its own.
    if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
    throwWithErrorLine(_where + ": " + what + " (line " + std::to_string(_line + 1) + " of the file)");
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

//! the Fortran format of the tables of the PAW radial sets ("(5E20.12)"): values to a line
//! and the width of each field; 5 values of a width read from each table where the line
//! states no such format
struct TableFormat {
  std::size_t valuesPerLine = projectorTableValuesPerLine;
  std::size_t fieldWidth = 0;
};
TableFormat tableFormatOfLine(const std::string& line) {
  static const std::regex format(R"(^\s*\(\s*([1-9][0-9]?)\s*[EeDdGg]\s*([1-9][0-9]?)\.[0-9]+\s*\)\s*$)");
  std::smatch match;
  TableFormat result;
  if (!std::regex_match(line, match, format)) return result;
  result.valuesPerLine = static_cast<std::size_t>(std::stoi(match[1].str()));
  result.fieldWidth = static_cast<std::size_t>(std::stoi(match[2].str()));
  return result;
}

// One "Non local Part" block: l, the number of projectors and rmax, then per
// projector its reciprocal- and real-space tables.
void readNonLocalPart(PotcarCursor& cursor, double qMax, VASPPotcarDataset* dataset) {
  const int l = cursor.readInt();
  const int count = cursor.readInt();
  const double rMax = cursor.readDouble();
  if (count < 0) cursor.fail("a \"Non local Part\" block announces " + std::to_string(count) + " projectors");
  std::string line;
  for (int p = 0; p < count; ++p) {
    if (!cursor.skipToLineHolding("Reciprocal Space Part", line)) cursor.fail("a projector has no reciprocal-space table");
    VASPPotcarProjector projector;
    projector.l = l;
    projector.recGrid = equidistantTableGrid(qMax);
    const std::string which = " of projector " + std::to_string(dataset->projectors.size() + 1);
    projector.recValues =
        cursor.readTable(potcarProjectorTablePoints, "the reciprocal-space table" + which, projectorTableValuesPerLine);
    cursor.getLine(line);
    cursor.getLine(line);
    if (line.find("Real Space Part") == std::string::npos) cursor.fail("a projector has no real-space table");
    projector.realGrid = equidistantTableGrid(rMax);
    projector.realValues =
        cursor.readTable(potcarProjectorTablePoints, "the real-space table" + which, projectorTableValuesPerLine);
    dataset->projectors.push_back(projector);
  }
}

// The "PAW radial sets" block: Q_ij, the radial grid and the partial waves.
// Returns the last line read.
std::string readPAWRadialSets(PotcarCursor& cursor, VASPPotcarDataset* dataset) {
  const int gridPoints = cursor.readInt();
  if (gridPoints < trapezoidRuleLeastPoints) {
    cursor.fail("the PAW radial grid has " + std::to_string(gridPoints) + " points; the partial waves are integrated "
                "over it by the trapezoid rule, which takes " + std::to_string(trapezoidRuleLeastPoints) +
                " points at least");
  }
  // The grid and two partial waves per projector follow, gridPoints numbers each.
  const std::string gridText = "the PAW radial grid of " + std::to_string(gridPoints) + " points";
  std::string line;
  cursor.getLine(line);
  cursor.getLine(line);
  const TableFormat format = tableFormatOfLine(line);
  cursor.getLine(line);
  const auto n = static_cast<Eigen::Index>(dataset->projectors.size());
  const auto table = [&cursor, &format](Eigen::Index count, const std::string& what) {
    return cursor.readTable(count, what, format.valuesPerLine, format.fieldWidth);
  };
  const Eigen::ArrayXd charges = table(n * n, "the augmentation charges");
  // The file lists Q_ij column by column.
  dataset->augmentationCharges = Eigen::Map<const Eigen::MatrixXd>(charges.data(), n, n);
  cursor.getLine(line);
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("grid", line)) cursor.fail("the PAW radial sets have no grid");
  dataset->partialwaveGrid = table(gridPoints, gridText);
  if ((dataset->partialwaveGrid <= 0.0).any()) cursor.fail("the PAW radial grid holds a radius that is not positive");
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("pseudo wavefunction", line)) cursor.fail("the PAW radial sets have no partial waves");
  for (Eigen::Index i = 0; i < n; ++i) {
    const std::string which = " " + std::to_string(i + 1) + " (on " + gridText + ")";
    dataset->partialwavesPS.push_back(table(gridPoints, "pseudo wavefunction" + which) / dataset->partialwaveGrid);
    cursor.getLine(line);
    cursor.getLine(line);
    dataset->partialwavesAE.push_back(table(gridPoints, "ae wavefunction" + which) / dataset->partialwaveGrid);
    cursor.getLine(line);
    cursor.getLine(line);
  }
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
        previous.moveToLine(cursor.lineIndex() - 2);
        qMax = previous.readDouble();
      }
      readNonLocalPart(cursor, qMax, dataset);
    } else if (line.find("PAW radial sets") != std::string::npos) {
      if (radialSetsRead) cursor.fail("the data set holds a second \"PAW radial sets\" block; a data set holds one");
      // the line the block ends on is looked at as any other: it may open the next block
      line = readPAWRadialSets(cursor, dataset);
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
