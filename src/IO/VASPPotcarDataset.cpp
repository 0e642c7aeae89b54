#include "IO/VASPPotcarDataset.h"

#include <boost/algorithm/string.hpp>

#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <fstream>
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
  //! count numbers in a row; what names them in the error when the rest of the
  //! file cannot hold that many
  Eigen::ArrayXd readDoubles(Eigen::Index count, const std::string& what = "a table") {
    // Every number takes a character and a separator at least.
    if (count < 0 || static_cast<std::size_t>(count) > _remainingCharacters() / 2 + 1) {
      fail(what + " announces " + std::to_string(count) + " numbers, more than the rest of the file holds");
    }
    Eigen::ArrayXd values(count);
    for (Eigen::Index i = 0; i < count; ++i) values(i) = readDouble();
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
    projector.recValues = cursor.readDoubles(potcarProjectorTablePoints);
    cursor.getLine(line);
    cursor.getLine(line);
    if (line.find("Real Space Part") == std::string::npos) cursor.fail("a projector has no real-space table");
    projector.realGrid = equidistantTableGrid(rMax);
    projector.realValues = cursor.readDoubles(potcarProjectorTablePoints);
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
  for (int i = 0; i < 3; ++i) cursor.getLine(line);
  const auto n = static_cast<Eigen::Index>(dataset->projectors.size());
  const Eigen::ArrayXd charges = cursor.readDoubles(n * n, "the augmentation charges");
  // The file lists Q_ij column by column.
  dataset->augmentationCharges = Eigen::Map<const Eigen::MatrixXd>(charges.data(), n, n);
  cursor.getLine(line);
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("grid", line)) cursor.fail("the PAW radial sets have no grid");
  dataset->partialwaveGrid = cursor.readDoubles(gridPoints, gridText);
  if ((dataset->partialwaveGrid <= 0.0).any()) cursor.fail("the PAW radial grid holds a radius that is not positive");
  cursor.getLine(line);
  if (!cursor.skipToLineHolding("pseudo wavefunction", line)) cursor.fail("the PAW radial sets have no partial waves");
  for (Eigen::Index i = 0; i < n; ++i) {
    dataset->partialwavesPS.push_back(cursor.readDoubles(gridPoints, gridText) / dataset->partialwaveGrid);
    cursor.getLine(line);
    cursor.getLine(line);
    dataset->partialwavesAE.push_back(cursor.readDoubles(gridPoints, gridText) / dataset->partialwaveGrid);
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
