#include "IO/vaspInputFiles.h"

#include <Eigen/Dense>

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "IO/VASPPotcarDataset.h"
#include "IO/inputFiles.h"
#include "IO/listedPointAgreement.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"

namespace vaspInputFiles {

namespace {

const std::string vasprunName = "vasprun.xml";

// Each value compared here is a number VASP read from text to the nearest double and then
// wrote with fixed decimals, after at most this many floating-point operations (the scaling
// of a lattice vector, the conversion of a Cartesian position), each within half a unit in
// the last place of the largest term.
constexpr int conversionOperations = 16;
const double unitRounding = std::numeric_limits<double>::epsilon() / 2.0;

std::string upper(const std::string& text) { return boost::algorithm::to_upper_copy(text, std::locale::classic()); }

std::string trimmed(const std::string& text) { return boost::algorithm::trim_copy(text, std::locale::classic()); }

std::vector<std::string> wordsOf(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool fileExists(const std::string& name) {
  std::ifstream stream = openInputFile(name);
  return stream.is_open();
}

//! half a unit of the last digit written in word, absolute (0 for a word that is no number)
double halfLastDigit(const std::string& word) { return 0.5 * listedPointAgreement::lastDigitUnit(word); }

//! whether a value VASP read from text and one it printed (with printedHalfUnit as half a unit
//! of its last digit) can be the same number, after its conversion of terms as large as scale
bool agrees(double read, double printed, double printedHalfUnit, double scale) {
  const double bound = printedHalfUnit + conversionOperations * unitRounding * std::max({scale, std::abs(read), 1.0});
  return std::abs(read - printed) <= bound;  // false for a NaN
}

// ---------------------------------------------------------------- XML elements

//! an element <i name="..."> or <v name="...">: its name and the text it holds
struct NamedValue {
  std::string name;
  std::string text;
};

//! the name and text of an element of line with a name attribute; none for other lines
std::optional<NamedValue> namedValue(const std::string& line) {
  const std::string key = "name=\"";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t nameEnd = line.find('"', at + key.size());
  if (nameEnd == std::string::npos) return std::nullopt;
  const std::size_t textStart = line.find('>', nameEnd);
  if (textStart == std::string::npos) return std::nullopt;
  const std::size_t textEnd = line.find('<', textStart);
  NamedValue value;
  value.name = line.substr(at + key.size(), nameEnd - at - key.size());
  value.text = line.substr(textStart + 1, textEnd == std::string::npos ? std::string::npos : textEnd - textStart - 1);
  return value;
}

//! whether line opens (or closes, with slash) the element tag, in any white space
bool opens(const std::string& line, const std::string& tag) {
  const std::string text = trimmed(line);
  if (text.compare(0, tag.size() + 1, "<" + tag) != 0) return false;
  const char next = text.size() > tag.size() + 1 ? text[tag.size() + 1] : '>';
  return next == '>' || std::isspace(static_cast<unsigned char>(next));
}

// ---------------------------------------------------------------- INCAR

//! how a tag compared here is written: a number (integer or real) or a logical
enum class TagKind { number, logical };

//! the tags that decide what this program reads, as VASP names them
const std::vector<std::pair<std::string, TagKind>>& comparedTags() {
  static const std::vector<std::pair<std::string, TagKind>> tags = {
      {"ISPIN", TagKind::number},   {"NBANDS", TagKind::number},        {"ENCUT", TagKind::number},
      {"ISMEAR", TagKind::number},  {"SIGMA", TagKind::number},         {"NELECT", TagKind::number},
      {"NUPDOWN", TagKind::number}, {"ISYM", TagKind::number},          {"LNONCOLLINEAR", TagKind::logical},
      {"LSORBIT", TagKind::logical}};
  return tags;
}

std::optional<TagKind> kindOfTag(const std::string& name) {
  for (const auto& tag : comparedTags()) {
    if (tag.first == name) return tag.second;
  }
  return std::nullopt;
}

//! a logical as VASP reads it: a word beginning with T or F, after an optional point
std::optional<bool> logicalOf(const std::string& word) {
  std::string text = trimmed(word);
  if (!text.empty() && text[0] == '.') text.erase(0, 1);
  if (text.empty()) return std::nullopt;
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (first == 'T') return true;
  if (first == 'F') return false;
  return std::nullopt;
}

//! the value of a compared tag as the INCAR gives it, with the line it is on
struct IncarTag {
  std::string value;
  int line = 0;
};

//! the compared tags the INCAR sets, each as first given (VASP takes the first of two), in
//! the order of the file: "TAG = value", several to a line when ";" parts them, a comment
//! after "#" or "!"
std::vector<std::pair<std::string, IncarTag>> incarTags(const std::string& incar) {
  std::ifstream file = openInputFile(incar);
  std::vector<std::pair<std::string, IncarTag>> tags;
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::size_t comment = line.find_first_of("#!");
    if (comment != std::string::npos) line.erase(comment);
    std::vector<std::string> statements;
    boost::algorithm::split(statements, line, [](char c) { return c == ';'; });
    for (const std::string& statement : statements) {
      const std::size_t equals = statement.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = upper(trimmed(statement.substr(0, equals)));
      if (!kindOfTag(name)) continue;
      const bool given = std::any_of(tags.begin(), tags.end(), [&name](const auto& tag) { return tag.first == name; });
      if (given) continue;
      tags.push_back({name, IncarTag{trimmed(statement.substr(equals + 1)), number}});
    }
  }
  return tags;
}

//! the compared tags of the <incar> echo of vasprun.xml, each as first echoed, in its order
std::vector<NamedValue> echoedTags(const std::string& vasprun) {
  std::ifstream file = openInputFile(vasprun);
  std::vector<NamedValue> tags;
  std::string line;
  bool inside = false;
  while (std::getline(file, line)) {
    if (opens(line, "incar")) {
      inside = true;
      continue;
    }
    if (opens(line, "/incar")) break;
    if (!inside) continue;
    const std::optional<NamedValue> value = namedValue(line);
    if (!value || !kindOfTag(value->name)) continue;
    const bool echoed =
        std::any_of(tags.begin(), tags.end(), [&value](const NamedValue& tag) { return tag.name == value->name; });
    if (!echoed) tags.push_back({value->name, trimmed(value->text)});
  }
  return tags;
}

//! "" when the INCAR's value of a tag and the echo's are one value of it, else the reason
std::string tagValueProblem(const std::string& incar, const std::string& name, const IncarTag& given,
                            const std::string& echoed, const std::string& vasprun) {
  const std::vector<std::string> givenWords = wordsOf(given.value);
  const std::string givenWord = givenWords.empty() ? std::string() : givenWords.front();
  const std::string differs = incar + " sets " + name + " = " + given.value + " (line " + std::to_string(given.line) +
                              "), but " + vasprun + " echoes " + name + " " + echoed +
                              " from the INCAR of the run that wrote it (<incar>): " + incar +
                              " is not the input of that run";
  if (kindOfTag(name) == TagKind::logical) {
    const std::optional<bool> a = logicalOf(givenWord);
    const std::optional<bool> b = logicalOf(echoed);
    if (!b) return vasprun + ": " + name + " in <incar> is \"" + echoed + "\", which is no logical value";
    return a && *a == *b ? std::string() : differs;
  }
  double echoedValue = 0.0;
  if (!readNumberWord(echoed, echoedValue) || !std::isfinite(echoedValue)) {
    return vasprun + ": " + name + " in <incar> is \"" + echoed + "\", which is not a finite number";
  }
  double givenValue = 0.0;
  if (!readNumberWord(givenWord, givenValue) || !std::isfinite(givenValue)) return differs;
  return agrees(givenValue, echoedValue, halfLastDigit(echoed), 0.0) ? std::string() : differs;
}

// ---------------------------------------------------------------- structures

//! a structure file of VASP (POSCAR, CONTCAR) as VASP reads it
struct StructureFile {
  //! the lattice vectors (columns) in Angstrom, the scaling factor applied
  Eigen::Matrix3d lattice = Eigen::Matrix3d::Zero();
  //! the largest entry of the vectors as written, times the scaling factor (for the rounding)
  double latticeScale = 0.0;
  //! the lattice vectors (columns) as written, before the scaling factor
  Eigen::Matrix3d written = Eigen::Matrix3d::Zero();
  //! the lattice vectors (columns) over VASP's scaling length, Angstrom / Angstrom: the
  //! reciprocal coordinates of a Cartesian k-point of KPOINTS are their dot products with it
  Eigen::Matrix3d kpointLattice = Eigen::Matrix3d::Zero();
  //! the factors of line 2 that scale the x, y and z components of Cartesian positions
  Eigen::Vector3d cartesianFactors = Eigen::Vector3d::Ones();
  std::vector<std::string> species;
  std::vector<long long> counts;
  //! fractional positions, and the largest entry of the terms that gave each
  std::vector<Eigen::Vector3d> positions;
  std::vector<double> positionScales;
  //! the lines of the positions as written
  std::vector<std::string> positionLines;
};

//! the first count numbers of line; none when it holds fewer or one is not finite
std::optional<std::vector<double>> leadingNumbers(const std::string& line, std::size_t count) {
  const std::vector<std::string> words = wordsOf(line);
  if (words.size() < count) return std::nullopt;
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    double value = 0.0;
    if (!readNumberWord(words[i], value) || !std::isfinite(value)) return std::nullopt;
    values.push_back(value);
  }
  return values;
}

}  // namespace

std::optional<LatticeScaling> latticeScaling(const std::string& line, const Eigen::Matrix3d& written,
                                             const std::string& file, std::string* problem) {
  const std::vector<std::string> words = wordsOf(line);
  std::vector<double> numbers;
  for (const std::string& word : words) {
    double value = 0.0;
    if (!readNumberWord(word, value) || !std::isfinite(value)) break;
    numbers.push_back(value);
  }
  const std::string where = file + ": line 2 (the scaling factor) reads \"" + trimmed(line) + "\", ";
  const std::string forms = "VASP reads one positive scaling factor, one negative number (the volume of the cell) "
                            "or three positive factors (of the x, y and z components)";
  const auto fail = [&](const std::string& text) -> std::optional<LatticeScaling> {
    *problem = where + text;
    return std::nullopt;
  };
  LatticeScaling scaling;
  if (numbers.size() == 1) {
    const double factor = numbers.front();
    if (factor == 0.0) return fail("a zero, which scales the cell to nothing: " + forms);
    const double volume = std::abs(written.determinant());
    if (factor < 0.0 && !(volume > 0.0 && std::isfinite(volume))) {
      return fail("a volume, but the lattice vectors of lines 3 to 5 span no cell to scale to it");
    }
    scaling.length = factor > 0.0 ? factor : std::cbrt(-factor / volume);
    scaling.factors = Eigen::Vector3d::Constant(scaling.length);
    return scaling;
  }
  if (numbers.size() == 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (numbers[i] > 0.0) continue;
      return fail("three numbers of which " + words[i] + " is not positive: " + forms);
    }
    scaling.factors = Eigen::Vector3d(numbers[0], numbers[1], numbers[2]);
    return scaling;
  }
  if (numbers.empty()) return fail("no number: " + forms);
  return fail(std::to_string(numbers.size()) + " numbers: " + forms);
}

namespace {

//! the structure of file, or the reason it cannot be read as one (in problem)
std::optional<StructureFile> readStructureFile(const std::string& name, std::string* problem) {
  std::ifstream file = openInputFile(name);
  std::vector<std::string> lines;
  // The header, the species and counts, the mode and one line per atom: no more is read.
  for (std::string line; lines.size() < 9 && std::getline(file, line);) lines.push_back(line);
  const auto fail = [&](const std::string& text) -> std::optional<StructureFile> {
    *problem = name + ": " + text;
    return std::nullopt;
  };
  if (lines.size() < 7) return fail("it ends before the atom counts");
  StructureFile structure;
  Eigen::Matrix3d written;
  for (int i = 0; i < 3; ++i) {
    const auto vector = leadingNumbers(lines[static_cast<std::size_t>(2 + i)], 3);
    if (!vector) return fail("line " + std::to_string(3 + i) + " is no lattice vector: \"" + trimmed(lines[2 + i]) + "\"");
    written.col(i) = Eigen::Vector3d((*vector)[0], (*vector)[1], (*vector)[2]);
  }
  const std::optional<LatticeScaling> scaling = latticeScaling(lines[1], written, name, problem);
  if (!scaling) return std::nullopt;
  structure.written = written;
  structure.lattice = scaling->factors.asDiagonal() * written;
  structure.kpointLattice = structure.lattice / scaling->length;
  structure.latticeScale = (scaling->factors.cwiseAbs().asDiagonal() * written.cwiseAbs()).maxCoeff();
  structure.cartesianFactors = scaling->factors;
  if (!structure.lattice.allFinite() || structure.lattice.determinant() == 0.0) {
    return fail("the lattice vectors span no cell");
  }
  std::size_t next = 5;
  // VASP 5 and later write the species above the counts; a line of numbers is the counts.
  if (!leadingNumbers(lines[next], 1)) structure.species = wordsOf(lines[next++]);
  for (const std::string& word : wordsOf(lines[next])) {
    double count = 0.0;
    if (!readNumberWord(word, count) || count != std::floor(count) || count < 0.0 || count > 1e9) break;
    structure.counts.push_back(static_cast<long long>(count));
  }
  if (structure.counts.empty()) return fail("line " + std::to_string(next + 1) + " holds no atom counts");
  ++next;
  long long atoms = 0;
  for (const long long count : structure.counts) atoms += count;
  // Then "Selective dynamics" (S or s), and the mode: Cartesian for C or K, else direct.
  const auto firstLetter = [&lines](std::size_t at) {
    const std::string text = at < lines.size() ? trimmed(lines[at]) : std::string();
    return text.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  };
  if (firstLetter(next) == 's') ++next;
  const bool cartesian = firstLetter(next) == 'c' || firstLetter(next) == 'k';
  ++next;
  file.clear();
  file.seekg(0);
  lines.clear();
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
    if (lines.size() >= next + static_cast<std::size_t>(atoms)) break;
  }
  if (lines.size() < next + static_cast<std::size_t>(atoms)) {
    return fail("it announces " + std::to_string(atoms) + " atoms but lists only " +
                std::to_string(lines.size() > next ? lines.size() - next : 0) + " positions");
  }
  const Eigen::Matrix3d toFractional = structure.lattice.inverse();
  for (long long atom = 0; atom < atoms; ++atom) {
    const std::string& line = lines[next + static_cast<std::size_t>(atom)];
    const auto values = leadingNumbers(line, 3);
    if (!values) return fail("the position of atom " + std::to_string(atom + 1) + " is \"" + trimmed(line) + "\"");
    const Eigen::Vector3d given((*values)[0], (*values)[1], (*values)[2]);
    const Eigen::Vector3d scaled = structure.cartesianFactors.cwiseProduct(given);
    const Eigen::Vector3d fractional = cartesian ? Eigen::Vector3d(toFractional * scaled) : given;
    structure.positions.push_back(fractional);
    structure.positionScales.push_back(
        cartesian ? (toFractional.cwiseAbs() * scaled.cwiseAbs()).maxCoeff() +
                        fractional.cwiseAbs().maxCoeff()
                  : given.cwiseAbs().maxCoeff());
    structure.positionLines.push_back(trimmed(line));
  }
  return structure;
}

//! one line of vasprun.xml inside a block of named arrays: a <varray> heading picks, by its
//! name, the list its rows go to (listFor gives null for arrays nobody reads), </varray> ends
//! it, and each <v> row is kept as printed
template <class ListFor>
void collectVarrayRow(const std::string& line, std::vector<std::string>*& list, const ListFor& listFor) {
  if (opens(line, "varray")) {
    const std::optional<NamedValue> named = namedValue(line);
    list = listFor(named ? named->name : "");
  } else if (opens(line, "/varray")) {
    list = nullptr;
  } else if (list && opens(line, "v")) {
    const std::size_t start = line.find('>');
    const std::size_t end = line.find('<', start);
    list->push_back(trimmed(line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1)));
  }
}

//! a structure of vasprun.xml: its lattice vectors and positions as printed
struct RecordedStructure {
  std::string name;
  std::vector<std::string> basisLines;
  std::vector<std::string> positionLines;
};

//! every <structure> of vasprun.xml in file order, the initial one first
std::vector<RecordedStructure> recordedStructures(const std::string& vasprun) {
  std::ifstream file = openInputFile(vasprun);
  std::vector<RecordedStructure> structures;
  std::string line;
  RecordedStructure* current = nullptr;
  std::vector<std::string>* list = nullptr;
  while (std::getline(file, line)) {
    if (opens(line, "structure")) {
      RecordedStructure structure;
      const std::optional<NamedValue> named = namedValue(line);
      structure.name = named ? named->name : "";
      structures.push_back(structure);
      current = &structures.back();
      list = nullptr;
      continue;
    }
    if (!current) continue;
    if (opens(line, "/structure")) {
      current = nullptr;
      continue;
    }
    collectVarrayRow(line, list, [&](const std::string& name) {
      return name == "basis" ? &current->basisLines : name == "positions" ? &current->positionLines : nullptr;
    });
  }
  return structures;
}

//! the atom types of vasprun.xml's <atominfo>: atoms per type and element, in type order
struct AtomType {
  long long atoms = 0;
  std::string element;
};

std::vector<AtomType> recordedAtomTypes(const std::string& vasprun) {
  std::vector<AtomType> types;
  for (const std::vector<std::string>& row : atomTypeRows(vasprun)) {
    AtomType type;
    double atoms = 0.0;
    // A row of another form is refused where the valences of the types are read.
    if (row.size() < 2 || !readNumberWord(trimmed(row[0]), atoms) || atoms != std::floor(atoms) || atoms < 0.0) return {};
    type.atoms = static_cast<long long>(atoms);
    type.element = trimmed(row[1]);
    types.push_back(type);
  }
  return types;
}

//! the element of a type as vasprun.xml prints it in a field of two characters, where some
//! versions leave the first letter of Xe and the second of Zr
std::string recordedElement(const std::string& field) {
  if (field == "X") return "Xe";
  if (field == "r") return "Zr";
  return field;
}

std::string joined(const std::vector<std::string>& words) { return boost::algorithm::join(words, " "); }

//! the species and counts of a structure file against the atom types of vasprun.xml
std::string speciesProblem(const std::string& name, const StructureFile& structure, const std::vector<AtomType>& types,
                           const std::string& vasprun, bool namesCompared) {
  if (types.empty()) return "";
  std::vector<std::string> elements;
  std::vector<std::string> counts;
  for (const AtomType& type : types) {
    elements.push_back(recordedElement(type.element));
    counts.push_back(std::to_string(type.atoms));
  }
  const std::string recorded = " (<atominfo>, atomtypes): " + name + " is not a structure of the run that wrote " +
                               vasprun;
  // VASP takes the elements from POTCAR and writes them into CONTCAR's species line, from
  // VASP 6 on perhaps as the data set ("Si_d/1a2b3c"); in POSCAR the line is the user's labels.
  if (namesCompared && !structure.species.empty() && !structure.species.front().empty() &&
      !std::isdigit(static_cast<unsigned char>(structure.species.front()[0]))) {
    bool same = structure.species.size() == types.size();
    for (std::size_t i = 0; same && i < types.size(); ++i) {
      same = boost::algorithm::iequals(elementOfSpeciesWord(structure.species[i]),
                                       elementOfSpeciesWord(recordedElement(types[i].element)), std::locale::classic());
    }
    if (!same) {
      return name + " names the species " + joined(structure.species) + ", but " + vasprun +
             " records atom types of " + joined(elements) + recorded;
    }
  }
  std::vector<std::string> given;
  for (const long long count : structure.counts) given.push_back(std::to_string(count));
  if (given != counts) {
    return name + " gives the atom counts " + joined(given) + ", but " + vasprun + " records " + joined(counts) +
           " atoms per type" + recorded;
  }
  return "";
}

//! the lattice of a structure file against one printed in vasprun.xml
std::string latticeProblem(const std::string& name, const StructureFile& structure, const RecordedStructure& recorded,
                           const std::string& vasprun, const std::string& which) {
  if (recorded.basisLines.size() != 3) return "";
  for (int i = 0; i < 3; ++i) {
    const std::string& line = recorded.basisLines[static_cast<std::size_t>(i)];
    const auto printed = leadingNumbers(line, 3);
    // A damaged structure is refused where it is read.
    if (!printed) return "";
    const std::vector<std::string> words = wordsOf(line);
    for (int j = 0; j < 3; ++j) {
      const double value = (*printed)[static_cast<std::size_t>(j)];
      if (agrees(structure.lattice(j, i), value, halfLastDigit(words[static_cast<std::size_t>(j)]),
                 structure.latticeScale)) {
        continue;
      }
      const Eigen::Vector3d vector = structure.lattice.col(i);
      return name + ": lattice vector " + std::to_string(i + 1) + " is " +
             readerValueChecks::comparedNumbersText(vector(0), vector(1), vector(2)) + " Angstrom, but " + vasprun +
             " gives it as " + line + " in " + which + ": " + name + " is not a structure of the run that wrote " +
             vasprun;
    }
  }
  return "";
}

}  // namespace

namespace {

//! what vasprun.xml records of the k-points of its run (<kpoints>)
struct RecordedKpoints {
  bool found = false;
  //! the kind of the generated grid (param of <generation>); none for a list VASP was given
  std::optional<std::string> generation;
  std::vector<std::string> pointLines;
  std::vector<std::string> weightLines;
};

RecordedKpoints recordedKpoints(const std::string& vasprun) {
  std::ifstream file = openInputFile(vasprun);
  RecordedKpoints recorded;
  std::string line;
  while (std::getline(file, line) && !opens(line, "kpoints")) {
  }
  if (!file) return recorded;
  recorded.found = true;
  std::vector<std::string>* list = nullptr;
  while (std::getline(file, line) && !opens(line, "/kpoints")) {
    if (opens(line, "generation")) {
      const std::string key = "param=\"";
      const std::size_t at = line.find(key);
      const std::size_t end = at == std::string::npos ? at : line.find('"', at + key.size());
      recorded.generation = end == std::string::npos ? std::string() : line.substr(at + key.size(), end - at - key.size());
      continue;
    }
    collectVarrayRow(line, list, [&](const std::string& name) {
      return name == "kpointlist" ? &recorded.pointLines : name == "weights" ? &recorded.weightLines : nullptr;
    });
  }
  return recorded;
}

}  // namespace

std::string incarProblem(const std::string& incar, const std::string& vasprun) {
  if (!fileExists(incar) || !fileExists(vasprun)) return "";
  const std::vector<std::pair<std::string, IncarTag>> given = incarTags(incar);
  const std::vector<NamedValue> echoed = echoedTags(vasprun);
  // A vasprun.xml without the echo (cut short before it) says nothing of the INCAR.
  {
    std::ifstream file = openInputFile(vasprun);
    std::string line;
    bool found = false;
    while (!found && std::getline(file, line)) found = opens(line, "incar");
    if (!found) return "";
  }
  for (const auto& tag : given) {
    const auto echo = std::find_if(echoed.begin(), echoed.end(),
                                   [&tag](const NamedValue& value) { return value.name == tag.first; });
    if (echo == echoed.end()) {
      return incar + " sets " + tag.first + " = " + tag.second.value + " (line " + std::to_string(tag.second.line) +
             "), but the echo of the INCAR in " + vasprun + " (<incar>) holds no " + tag.first + ": " + incar +
             " is not the input of the run that wrote " + vasprun;
    }
    const std::string problem = tagValueProblem(incar, tag.first, tag.second, echo->text, vasprun);
    if (!problem.empty()) return problem;
  }
  for (const NamedValue& echo : echoed) {
    const bool set = std::any_of(given.begin(), given.end(), [&echo](const auto& tag) { return tag.first == echo.name; });
    if (set) continue;
    return vasprun + " echoes " + echo.name + " " + echo.text + " from the INCAR of the run that wrote it (<incar>), "
           "but " + incar + " does not set " + echo.name + ": " + incar + " is not the input of that run";
  }
  return "";
}

std::string kpointGridProblem(const std::string& kpoints, const std::string& vasprun) {
  std::ifstream file = openInputFile(kpoints);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 5 && std::getline(file, line);) lines.push_back(line);
  if (lines.size() < 4) return "";
  const std::vector<std::string> countWords = wordsOf(lines[1]);
  if (countWords.empty() || countWords.front() != "0") return "";
  const std::string mode = trimmed(lines[2]);
  const char first = mode.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0])));
  // A Monkhorst-Pack or a Gamma-centred grid; the fully automatic one gives a length instead.
  if (first != 'm' && first != 'g') return "";
  const std::string kind = first == 'm' ? "Monkhorst-Pack" : "Gamma";
  const auto divisions = leadingNumbers(lines[3], 3);
  if (!divisions) {
    return kpoints + ": line 4 of a " + kind + " grid should hold its three subdivisions, but reads \"" +
           trimmed(lines[3]) + "\"";
  }
  Eigen::Vector3d shift = Eigen::Vector3d::Zero();
  if (lines.size() > 4) {
    if (const auto values = leadingNumbers(lines[4], 3)) shift = Eigen::Vector3d((*values)[0], (*values)[1], (*values)[2]);
  }
  std::ifstream record = openInputFile(vasprun);
  std::string line;
  std::string parameter;
  bool found = false;
  while (!found && std::getline(record, line)) {
    if (!opens(line, "generation")) continue;
    found = true;
    const std::string key = "param=\"";
    const std::size_t at = line.find(key);
    if (at != std::string::npos) parameter = line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
  }
  if (!found) {
    // VASP records <generation> for every grid it makes: a list without it was given to it.
    const RecordedKpoints recorded = recordedKpoints(vasprun);
    if (!recorded.found || recorded.pointLines.empty()) return "";
    return kpoints + " asks for a " + kind + " grid (line 3 \"" + mode + "\"), but " + vasprun +
           " records the list of " + std::to_string(recorded.pointLines.size()) +
           " k-points VASP was given (<kpoints> without <generation>): " + kpoints +
           " is not the input of the run that wrote " + vasprun;
  }
  std::string recordedDivisions;
  std::string recordedShift;
  while (std::getline(record, line) && !opens(line, "/generation")) {
    const std::optional<NamedValue> value = namedValue(line);
    if (!value) continue;
    if (value->name == "divisions") recordedDivisions = trimmed(value->text);
    if (value->name == "usershift") recordedShift = trimmed(value->text);
  }
  const std::string notThisRun = ": " + kpoints + " is not the input of the run that wrote " + vasprun;
  const std::string givenGrid = trimmed(lines[3]);
  if (!boost::algorithm::iequals(parameter, kind, std::locale::classic())) {
    return kpoints + " asks for a " + kind + " grid (line 3 \"" + mode + "\"), but " + vasprun +
           " records a grid of the kind \"" + parameter + "\" (<generation>)" + notThisRun;
  }
  const auto recorded = leadingNumbers(recordedDivisions, 3);
  if (!recorded) return vasprun + ": the divisions of <generation> read \"" + recordedDivisions + "\"";
  for (std::size_t i = 0; i < 3; ++i) {
    if ((*divisions)[i] == (*recorded)[i]) continue;
    return kpoints + " gives the subdivisions " + givenGrid + ", but " + vasprun + " records the divisions " +
           recordedDivisions + " (<generation>)" + notThisRun;
  }
  if (recordedShift.empty()) return "";
  const auto recordedValues = leadingNumbers(recordedShift, 3);
  if (!recordedValues) return vasprun + ": the usershift of <generation> reads \"" + recordedShift + "\"";
  const std::vector<std::string> shiftWords = wordsOf(recordedShift);
  for (std::size_t i = 0; i < 3; ++i) {
    if (agrees(shift(static_cast<Eigen::Index>(i)), (*recordedValues)[i], halfLastDigit(shiftWords[i]), 0.0)) continue;
    return kpoints + " shifts the grid by " + readerValueChecks::comparedNumbersText(shift(0), shift(1), shift(2)) +
           ", but " + vasprun + " records the usershift " + recordedShift + " (<generation>)" + notThisRun;
  }
  return "";
}

std::string kpointListProblem(const std::string& kpoints, const std::string& poscar, const std::string& vasprun,
                              std::vector<std::string>* warnings) {
  std::ifstream file = openInputFile(kpoints);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 3 && std::getline(file, line);) lines.push_back(line);
  if (lines.size() < 3) return "";
  const auto count = leadingNumbers(lines[1], 1);
  // A count of 0 asks for a generated grid, held to <generation> on its own.
  if (!count || !((*count)[0] >= 1.0) || (*count)[0] != std::floor((*count)[0]) || (*count)[0] > 1e7) return "";
  const auto listed = static_cast<std::size_t>((*count)[0]);
  const std::string mode = trimmed(lines[2]);
  const char first = mode.empty() ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0])));
  // A path between the points listed (line mode) is refused as a band-structure run.
  if (first == 'l') return "";
  // VASP reads a line beginning with C or K as Cartesian coordinates, any other as reciprocal ones.
  const bool cartesian = first == 'c' || first == 'k';
  const RecordedKpoints recorded = recordedKpoints(vasprun);
  if (!recorded.found) return "";
  const std::string notThisRun = ": " + kpoints + " is not the input of the run that wrote " + vasprun;
  const std::string asked = kpoints + " lists " + std::to_string(listed) + " k-points (line 3 \"" + mode + "\")";
  if (recorded.generation) {
    return asked + ", but " + vasprun + " records a grid VASP generated (<kpoints>, <generation param=\"" +
           *recorded.generation + "\">), which it records only for a grid it was asked to make" + notThisRun;
  }
  if (recorded.pointLines.size() != listed) {
    return asked + ", but the k-point list of " + vasprun + " (<kpoints>, kpointlist) holds " +
           std::to_string(recorded.pointLines.size()) + notThisRun;
  }
  std::vector<std::vector<double>> rows;
  std::vector<std::string> rowLines;
  for (std::string line; rows.size() < listed && std::getline(file, line);) {
    const auto row = leadingNumbers(line, 4);
    // A list this program reads is refused where it is read; a Cartesian one it does not read.
    if (!row) {
      if (!cartesian) return "";
      return kpoints + ": line " + std::to_string(rows.size() + 4) + " should hold k-point " +
             std::to_string(rows.size() + 1) + " (x, y, z, weight), but reads \"" + trimmed(line) + "\"";
    }
    rows.push_back(*row);
    rowLines.push_back(trimmed(line));
  }
  if (rows.size() < listed) {
    if (!cartesian) return "";
    return kpoints + " announces " + std::to_string(listed) + " k-points but lists only " + std::to_string(rows.size());
  }
  // VASP gives Cartesian k-points in units of 2 pi / s, s its scaling length (the factor of
  // POSCAR, or 1 where three factors scale the components), and turns them into reciprocal
  // coordinates with the lattice vectors a_i: k_i = a_i . k / s.
  Eigen::Matrix3d written = Eigen::Matrix3d::Identity();
  if (cartesian) {
    std::string problem;
    const std::optional<StructureFile> structure =
        fileExists(poscar) ? readStructureFile(poscar, &problem) : std::optional<StructureFile>();
    if (!structure) {
      if (warnings) {
        warnings->push_back(kpoints + " lists its k-points in Cartesian coordinates, which VASP turns into reciprocal "
                            "ones with the cell of " + poscar + "; without a readable " + poscar +
                            " they are not compared with the list of " + vasprun);
      }
      return "";
    }
    written = structure->kpointLattice;
  }
  double weightSum = 0.0;
  for (const auto& row : rows) weightSum += row[3];
  for (std::size_t k = 0; k < listed; ++k) {
    const std::vector<double>& row = rows[k];
    const Eigen::Vector3d given(row[0], row[1], row[2]);
    const Eigen::Vector3d point = cartesian ? Eigen::Vector3d(written.transpose() * given) : given;
    const double scale = cartesian ? (written.cwiseAbs().transpose() * given.cwiseAbs()).maxCoeff() : 0.0;
    const std::string& line = recorded.pointLines[k];
    const auto printed = leadingNumbers(line, 3);
    // A damaged list of vasprun.xml is refused where it is read.
    if (!printed) return "";
    const std::vector<std::string> words = wordsOf(line);
    for (std::size_t d = 0; d < 3; ++d) {
      if (agrees(point(static_cast<Eigen::Index>(d)), (*printed)[d], halfLastDigit(words[d]), scale)) continue;
      return kpoints + ": k-point " + std::to_string(k + 1) + " is " + listedPointAgreement::pointText(point) +
             (cartesian ? " (reciprocal coordinates of \"" + rowLines[k] + "\", Cartesian in units of 2 pi / scale)"
                        : std::string()) +
             ", but " + vasprun + " gives k-point " + std::to_string(k + 1) + " as " + line +
             " (<kpoints>, kpointlist)" + notThisRun;
    }
  }
  // VASP weighs each k-point with its weight over the sum of the weights.
  if (!(weightSum > 0.0) || !std::isfinite(weightSum) || recorded.weightLines.size() != listed) return "";
  for (std::size_t k = 0; k < listed; ++k) {
    const double weight = rows[k][3] / weightSum;
    const std::string& line = recorded.weightLines[k];
    const auto printed = leadingNumbers(line, 1);
    if (!printed) return "";
    // the sum of the weights is rounded once for each of them
    const double sumRounding = static_cast<double>(listed) * unitRounding * std::abs(weight);
    if (agrees(weight, (*printed)[0], halfLastDigit(wordsOf(line).front()) + sumRounding, 1.0)) continue;
    return kpoints + ": k-point " + std::to_string(k + 1) + " has the weight " +
           readerValueChecks::numberText(rows[k][3], 12) + " of " + readerValueChecks::numberText(weightSum, 12) +
           " in all (" + readerValueChecks::numberText(weight, 10) + " normalised), but " + vasprun +
           " gives it the weight " + line + " (<kpoints>, weights)" + notThisRun;
  }
  return "";
}

std::string poscarProblem(const std::string& poscar, const std::string& vasprun) {
  if (!fileExists(poscar) || !fileExists(vasprun)) return "";
  const std::vector<RecordedStructure> structures = recordedStructures(vasprun);
  const auto initial = std::find_if(structures.begin(), structures.end(),
                                    [](const RecordedStructure& structure) { return structure.name == "initialpos"; });
  std::string problem;
  const std::optional<StructureFile> structure = readStructureFile(poscar, &problem);
  if (!structure) return problem + ", so it is not the input of the run that wrote " + vasprun;
  problem = speciesProblem(poscar, *structure, recordedAtomTypes(vasprun), vasprun, false);
  if (!problem.empty() || initial == structures.end()) return problem;
  const std::string which = "the initial structure (<structure name=\"initialpos\">)";
  problem = latticeProblem(poscar, *structure, *initial, vasprun, which);
  if (!problem.empty()) return problem;
  if (initial->positionLines.size() != structure->positions.size()) return "";
  for (std::size_t atom = 0; atom < structure->positions.size(); ++atom) {
    const std::string& line = initial->positionLines[atom];
    const auto printed = leadingNumbers(line, 3);
    if (!printed) return "";
    const Eigen::Vector3d recorded((*printed)[0], (*printed)[1], (*printed)[2]);
    const double difference = listedPointAgreement::largestDifferenceOfPositions(structure->positions[atom], recorded);
    const double bound = 0.5 * listedPointAgreement::largestLastDigitUnit(line, 3) +
                         conversionOperations * unitRounding * std::max(structure->positionScales[atom], 1.0);
    if (difference <= bound) continue;
    return poscar + ": atom " + std::to_string(atom + 1) + " lies at " +
           listedPointAgreement::pointText(structure->positions[atom]) + " (fractional, \"" +
           structure->positionLines[atom] + "\"), but " + vasprun + " gives it the initial position " + line + ": " +
           poscar + " is not the input of the run that wrote " + vasprun;
  }
  return "";
}

std::string contcarProblem(const std::string& contcar, const std::string& vasprun) {
  if (!fileExists(contcar) || !fileExists(vasprun)) return "";
  std::string problem;
  const std::optional<StructureFile> structure = readStructureFile(contcar, &problem);
  // What cannot be read of CONTCAR is refused where its structure is read.
  if (!structure) return "";
  problem = speciesProblem(contcar, *structure, recordedAtomTypes(vasprun), vasprun, true);
  if (!problem.empty()) return problem;
  // The structures after the initial one: one per ionic step, then the final one; CONTCAR
  // holds the final one, or for a run cut short that of its last step.
  std::vector<RecordedStructure> structures = recordedStructures(vasprun);
  structures.erase(std::remove_if(structures.begin(), structures.end(),
                                  [](const RecordedStructure& s) { return s.name == "initialpos"; }),
                   structures.end());
  if (structures.empty()) return "";
  const RecordedStructure& last = structures.back();
  const std::string which = last.name == "finalpos" ? "the final structure (<structure name=\"finalpos\">)"
                                                    : "the structure of the last ionic step";
  problem = latticeProblem(contcar, *structure, last, vasprun, which);
  if (problem.empty() || structures.size() < 2) return problem;
  if (latticeProblem(contcar, *structure, structures[structures.size() - 2], vasprun, which).empty()) return "";
  return problem;
}

std::vector<std::vector<std::string>> atomTypeRows(const std::string& vasprun) {
  std::ifstream file = openInputFile(vasprun);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inside = false;
  while (std::getline(file, line)) {
    if (!inside) {
      inside = line.find("<array name=\"atomtypes\"") != std::string::npos;
      continue;
    }
    if (line.find("</array>") != std::string::npos) break;
    if (line.find("<rc>") == std::string::npos) continue;
    std::vector<std::string> fields;
    for (std::size_t at = line.find("<c>"); at != std::string::npos; at = line.find("<c>", at + 3)) {
      const std::size_t end = line.find("</c>", at);
      if (end == std::string::npos) break;
      fields.push_back(line.substr(at + 3, end - at - 3));
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace vaspInputFiles
