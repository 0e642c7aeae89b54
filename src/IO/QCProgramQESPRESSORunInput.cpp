// The data file against the input file of the folder. Every pw.x run writes its data
// folder at outdir + prefix + ".save", and a run without a prefix writes "pwscf.save"
// where every other such run does: the folder then holds whichever run came last. The
// data file (layout of version 6 and later) repeats in its <input> element what the run
// that wrote it was asked for, so the folder's input must read the same there.
//
// A non-self-consistent run rewrites the data file with its own input (its k-points,
// bands and occupations), while the crystal, the species and the spin setting are those
// of the self-consistent run it continues. The self-consistent input is held to the
// crystal always, and to the rest only when it wrote the file; the input of an nscf run
// in the folder, where there is exactly one, is held to all of it.
//
// pw.x reads every number of the input to the nearest double and writes the record with
// full precision (16 significant digits; alat and degauss with 13), after at most a few
// floating-point operations: unit conversions and, for crystal coordinates, a product
// with the cell.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/PwInputFile.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/pwBravaisLattice.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "IO/xmlDocument.h"
#include "common/constants.h"
#include "utils/errors.h"
#include "utils/wordLists.h"

using boost::property_tree::ptree;

namespace {
//! the part of a run's input that tells two runs apart: where the first difference lies
struct Difference {
  //! what differs, as the input names it ("ecutwfc", "K_POINTS")
  std::string field;
  //! what the input file gives
  std::string inputGives;
  //! what the data file records, with where
  std::string recordGives;
};

// Each side of a comparison carries the rounding of its print (half a unit in the last digit
// written, relative) and of at most conversionOperations floating-point operations, each
// within half a unit in the last place of the largest term: a bound, not a fit.
constexpr int conversionOperations = 16;
const double unitRounding = std::numeric_limits<double>::epsilon() / 2.0;
// The Bohr radius in Angstrom that pw.x divides Angstrom by has changed between its versions
// (0.52917720859 up to version 6, 0.529177210903 since): relatively 4.4e-9 apart, the most
// an Angstrom value of the input can move against a Bohr value of the record.
constexpr double bohrRadiusSpread = 5e-9;
// The record prints degauss and the energies in Hartree, the input gives them in Rydberg:
// halving is exact in binary.
constexpr double rydbergPerHartree = 2.0;

std::string numberText(double value) { return readerValueChecks::numberText(value, 12); }

//! the rounding of the one number text prints, relative to its value (0 for an exact zero)
double printRounding(const std::string& text) {
  const std::vector<double> roundings = writtenRoundings(text);
  return roundings.empty() ? 0.0 : roundings.front();
}

//! whether recorded (printed as recordedText) is computed within its rounding from a value of
//! the input: scale bounds the terms of the conversion, extra is the relative rounding of
//! any factor of the record the conversion used
bool agrees(double input, double recorded, double printed, double scale, double extra = 0.0) {
  const double bound = printed * std::abs(recorded) +
                       (extra + conversionOperations * unitRounding) * std::max(scale, std::abs(input));
  return std::abs(input - recorded) <= bound;
}

//! the input's text of keyword read as a number; a value pw.x could not have read is damage
double inputNumber(const PwInputFile& input, const std::string& keyword, const std::string& text) {
  double value = 0.0;
  if (!readNumberWord(boost::algorithm::trim_copy(text), value) || !std::isfinite(value)) {
    throw std::runtime_error(input.path() + ": " + keyword + " is \"" + text + "\", which is not a number");
  }
  return value;
}

boost::optional<double> optionalInputNumber(const PwInputFile& input, const std::string& keyword) {
  const boost::optional<std::string> text = input.value(keyword);
  if (!text) return boost::none;
  return inputNumber(input, keyword, *text);
}

int inputInteger(const PwInputFile& input, const std::string& keyword, int absent) {
  const boost::optional<std::string> text = input.value(keyword);
  if (!text) return absent;
  const double value = inputNumber(input, keyword, *text);
  int result = 0;
  if (!wholeNumberOfIntRange(value, result)) {
    throw std::runtime_error(input.path() + ": " + keyword + " is \"" + *text + "\", which is not a whole number");
  }
  return result;
}

//! the element at path (levels separated by '/') of the record of the data file file, or none;
//! a level given twice is refused by name, since the run was given one value
boost::optional<const ptree&> recordAt(const ptree& record, const std::string& path, const std::string& file) {
  return optionalSingleChildAt(record, path, file, "pw.x records each input value once");
}

std::string trimmedText(const ptree& node) { return boost::algorithm::trim_copy(node.data()); }

//! the number the record gives at path, with the rounding of its print; throws, naming file
//! and path, where it is no number
double recordNumber(const ptree& node, const std::string& path, const std::string& file, double* printed) {
  const std::string text = trimmedText(node);
  double value = 0.0;
  if (!readNumberWord(text, value) || !std::isfinite(value)) {
    throw std::runtime_error(file + ": " + path + " is \"" + text + "\", which is not a number");
  }
  if (printed) *printed = printRounding(text);
  return value;
}

std::string lowerTrimmed(const std::string& text) {
  return boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(text), std::locale::classic());
}

//! the words of a card line
std::vector<std::string> wordsOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

//! the smearing function a name of pw.x's input stands for (one name per function), "" for none
std::string smearingFunctionOf(const std::string& name) {
  const std::string smearing = lowerTrimmed(name);
  if (smearing == "gaussian" || smearing == "gauss") return "gaussian";
  if (smearing == "methfessel-paxton" || smearing == "m-p" || smearing == "mp") return "methfessel-paxton";
  if (smearing == "marzari-vanderbilt" || smearing == "cold" || smearing == "m-v" || smearing == "mv") {
    return "marzari-vanderbilt";
  }
  if (smearing == "fermi-dirac" || smearing == "f-d" || smearing == "fd") return "fermi-dirac";
  return "";
}

//! Holds one input file against the <input> record of the data file.
class RunInputComparison {
 public:
  RunInputComparison(const PwInputFile& input, const ptree& record, const std::string& dataFile)
      : _input(input), _record(record), _dataFile(dataFile) {}

  //! the first difference in what a non-self-consistent run keeps of the run it continues:
  //! species, crystal, spin setting
  boost::optional<Difference> crystalDifference() const {
    if (auto difference = speciesDifference()) return difference;
    if (auto difference = cellDifference()) return difference;
    if (auto difference = atomDifference()) return difference;
    return spinDifference();
  }

  //! the first difference in the spinor settings (noncolin, lspinorb), which the wavefunction
  //! files' headers also record
  boost::optional<Difference> spinorDifference() const {
    if (auto difference = switchDifference("noncolin", "spin/noncolin")) return difference;
    return switchDifference("lspinorb", "spin/spinorbit");
  }

  //! the first difference in what each run sets for itself: cut-offs, bands, occupations,
  //! charge and k-points
  boost::optional<Difference> runDifference() const {
    if (auto difference = cutOffDifference()) return difference;
    if (auto difference = bandDifference()) return difference;
    if (auto difference = occupationDifference()) return difference;
    return kpointDifference();
  }

 private:
  std::string where(const std::string& path) const { return " (" + path + ")"; }

  boost::optional<Difference> integerDifference(const std::string& keyword, int given, const std::string& path) const {
    const auto node = recordAt(_record, path, _dataFile);
    // A record without the value says nothing of it.
    if (!node) return boost::none;
    const std::string recorded = trimmedText(*node);
    int value = 0;
    double number = 0.0;
    if (readNumberWord(recorded, number) && wholeNumberOfIntRange(number, value) && value == given) {
      return boost::none;
    }
    return Difference{keyword, std::to_string(given), recorded + where(path)};
  }

  boost::optional<Difference> speciesDifference() const {
    const int species = inputInteger(_input, "ntyp", 0);
    if (auto difference = integerDifference("ntyp", species, "atomic_species/<xmlattr>/ntyp")) return difference;
    const auto card = _input.card("ATOMIC_SPECIES");
    const auto recorded = recordAt(_record, "atomic_species", _dataFile);
    if (!card || !recorded) return boost::none;
    std::vector<std::string> names;
    for (const auto& child : *recorded) {
      if (child.first == "species") names.push_back(boost::algorithm::trim_copy(child.second.get("<xmlattr>.name", "")));
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(species, 0)) && i < card->lines.size(); ++i) {
      const std::vector<std::string> words = wordsOf(card->lines[i]);
      const std::string label = words.empty() ? "" : words.front();
      const std::string name = i < names.size() ? names[i] : "nothing";
      if (label != name) {
        return Difference{"ATOMIC_SPECIES (species " + std::to_string(i + 1) + ")", label,
                          name + where("atomic_species/species/name")};
      }
    }
    return boost::none;
  }

  //! alat of the input in Bohr from celldm(1) or A (Angstrom), with the rounding its unit
  //! brings; none when the input gives neither
  boost::optional<double> inputAlat(double* extra) const {
    if (const auto celldm = optionalInputNumber(_input, "celldm(1)")) {
      if (*celldm != 0.0) {
        *extra = 0.0;
        return *celldm;
      }
    }
    if (const auto angstrom = optionalInputNumber(_input, "A")) {
      if (*angstrom != 0.0) {
        *extra = bohrRadiusSpread;
        return *angstrom / AUTOA;
      }
    }
    return boost::none;
  }

  //! the record's alat (Bohr) with the rounding of its print
  double recordAlat(double* printed) const {
    const auto node = recordAt(_record, "atomic_structure/<xmlattr>/alat", _dataFile);
    if (!node) throw std::runtime_error(_dataFile + ": the input part gives no atomic_structure alat");
    return recordNumber(*node, "input/atomic_structure alat", _dataFile, printed);
  }

  //! the record's lattice vector i (1 to 3), Bohr, with the largest rounding of its print
  Eigen::Vector3d recordLatticeVector(int i, double* printed) const {
    const std::string path = "atomic_structure/cell/a" + std::to_string(i);
    const auto node = recordAt(_record, path, _dataFile);
    if (!node) throw std::runtime_error(_dataFile + ": the input part gives no " + path);
    const std::vector<double> values = readExactNumbersFromText(node->data(), 3, _dataFile + ": input/" + path);
    const std::vector<double> roundings = writtenRoundings(node->data());
    *printed = *std::max_element(roundings.begin(), roundings.end());
    return Eigen::Vector3d(values[0], values[1], values[2]);
  }

  //! the input's shape of the cell for ibrav: celldm(2) to celldm(6), or those pw.x takes from
  //! B, C and the cosines where the input gives the cell by A; with the keywords it reads
  pwBravaisLattice::Shape inputShape(int ibrav, bool edgeForm) const {
    pwBravaisLattice::Shape shape{};
    if (!edgeForm) {
      for (int k = 2; k <= 6; ++k) {
        shape[static_cast<std::size_t>(k)] =
            optionalInputNumber(_input, "celldm(" + std::to_string(k) + ")").value_or(0.0);
      }
      return shape;
    }
    const auto number = [this](const char* keyword) { return optionalInputNumber(_input, keyword).value_or(0.0); };
    return pwBravaisLattice::shapeFromEdges(ibrav, number("A"), number("B"), number("C"), number("cosAB"),
                                            number("cosAC"), number("cosBC"));
  }

  //! the record's cell against the ones pw.x builds from the input's shape for its Bravais
  //! lattice (one per layout its versions have used); none where the input gives neither
  //! celldm(1) nor A
  boost::optional<Difference> bravaisCellDifference(int ibrav) const {
    double alatExtra = 0.0;
    const boost::optional<double> alat = inputAlat(&alatExtra);
    if (!alat) return boost::none;
    const boost::optional<double> celldm1 = optionalInputNumber(_input, "celldm(1)");
    const bool edgeForm = !celldm1 || *celldm1 == 0.0;
    const std::vector<pwBravaisLattice::BoundedCell> layouts = pwBravaisLattice::cells(ibrav, inputShape(ibrav, edgeForm));
    // B/A and C/A are one more rounding each in the edge form.
    const double extra = alatExtra + (edgeForm ? 2.0 * unitRounding : 0.0);
    std::array<double, 3> printed{};
    std::array<Eigen::Vector3d, 3> recorded;
    for (int i = 1; i <= 3; ++i) recorded[i - 1] = recordLatticeVector(i, &printed[i - 1]);
    boost::optional<Difference> first;
    for (const pwBravaisLattice::BoundedCell& layout : layouts) {
      boost::optional<Difference> difference;
      for (int i = 1; i <= 3 && !difference; ++i) {
        const Eigen::Vector3d built = *alat * layout.vectors.col(i - 1);
        // The terms of a component are at most alat times the largest ratio of the cell.
        const double scale = std::abs(*alat) * std::max(1.0, built.cwiseAbs().maxCoeff() / std::abs(*alat));
        for (int j = 0; j < 3; ++j) {
          // pw.x's evaluation and this one each within the rounding bound of the formula
          const double evaluation = 2.0 * std::abs(*alat) * layout.roundings(j, i - 1);
          const double bound = printed[i - 1] * std::abs(recorded[i - 1](j)) + evaluation +
                               (extra + conversionOperations * unitRounding) * std::max(scale, std::abs(built(j)));
          // A component whose rounding is unbounded (a cell at the edge of existing) is not compared.
          if (!std::isfinite(bound) || std::abs(built(j) - recorded[i - 1](j)) <= bound) continue;
          std::string given;
          for (const std::string& keyword : pwBravaisLattice::shapeKeywords(ibrav, edgeForm)) {
            if (const boost::optional<std::string> text = _input.value(keyword)) {
              given += (given.empty() ? "" : ", ") + keyword + " " + boost::algorithm::trim_copy(*text);
            }
          }
          const std::string layoutText = layouts.size() > 1 ? ", the layout of " + layout.versions : "";
          difference = Difference{
              listedInWords(pwBravaisLattice::shapeKeywords(ibrav, edgeForm)) + " (ibrav " + std::to_string(ibrav) +
                  ", lattice vector " + std::to_string(i) + layoutText + ")",
              numberText(built(0)) + " " + numberText(built(1)) + " " + numberText(built(2)) + " Bohr (" +
                  (given.empty() ? std::string("none given") : given) + ")",
              numberText(recorded[i - 1](0)) + " " + numberText(recorded[i - 1](1)) + " " +
                  numberText(recorded[i - 1](2)) + " Bohr" + where("atomic_structure/cell/a" + std::to_string(i))};
          break;
        }
      }
      if (!difference) return boost::none;
      if (!first) first = difference;
    }
    return first;
  }

  boost::optional<Difference> cellDifference() const {
    const int ibrav = inputInteger(_input, "ibrav", 0);
    // The record leaves bravais_index out for a cell given by its vectors (ibrav 0).
    const auto index = recordAt(_record, "atomic_structure/<xmlattr>/bravais_index", _dataFile);
    const std::string recordedIndex = index ? trimmedText(*index) : "0";
    // A lattice of other axes than the one of positive index (ibrav < 0, and 91) is recorded
    // by its positive index (91 by 9) with the name of its axes, at least up to version 6.7.
    const auto axesNode = recordAt(_record, "atomic_structure/<xmlattr>/alternative_axes", _dataFile);
    const std::string axes = axesNode ? trimmedText(*axesNode) : "";
    const std::string ownAxes = pwBravaisLattice::alternativeAxes(ibrav);
    double number = 0.0;
    int value = 0;
    const bool readable = readNumberWord(recordedIndex, number) && wholeNumberOfIntRange(number, value);
    const bool signedIndex = value == ibrav && (axes.empty() || axes == ownAxes);
    const bool namedAxes = !ownAxes.empty() && axes == ownAxes && (value == std::abs(ibrav) || (ibrav == 91 && value == 9));
    if (!readable || !(signedIndex || namedAxes)) {
      return Difference{"ibrav", std::to_string(ibrav),
                        recordedIndex + (axes.empty() ? "" : " with alternative_axes " + axes) +
                            where("atomic_structure bravais_index")};
    }
    double extra = 0.0;
    const boost::optional<double> givenAlat = inputAlat(&extra);
    // The record's alat is the input's for a Bravais lattice of pw.x's; of a cell given by its
    // vectors it records the length of the first, and the vectors show the input's instead.
    if (ibrav != 0) {
      double alatPrinted = 0.0;
      const double alat = recordAlat(&alatPrinted);
      if (givenAlat && !agrees(*givenAlat, alat, alatPrinted, std::abs(*givenAlat), extra)) {
        return Difference{"celldm(1) (or A)", numberText(*givenAlat) + " Bohr",
                          numberText(alat) + " Bohr" + where("atomic_structure alat")};
      }
      return bravaisCellDifference(ibrav);
    }
    const auto card = _input.card("CELL_PARAMETERS");
    if (!card) return boost::none;
    // Without a unit the vectors are in units of alat where the input gives one, else in Bohr.
    std::string unit = card->option;
    if (unit.empty()) unit = givenAlat ? "alat" : "bohr";
    for (int i = 1; i <= 3; ++i) {
      const std::string field = "CELL_PARAMETERS " + unit + " (vector " + std::to_string(i) + ")";
      if (static_cast<int>(card->lines.size()) < i) return Difference{field, "nothing", "a vector"};
      const std::vector<double> given =
          readNumbersFromText(card->lines[static_cast<std::size_t>(i) - 1], 3, _input.path() + ": " + field);
      double printed = 0.0;
      const Eigen::Vector3d recorded = recordLatticeVector(i, &printed);
      double factor = 1.0;
      double factorRounding = 0.0;
      if (unit == "alat") {
        // pw.x refuses vectors in units of an alat the input does not give.
        if (!givenAlat) return boost::none;
        factor = *givenAlat;
        factorRounding = extra;
      } else if (unit == "angstrom") {
        factor = 1.0 / AUTOA;
        factorRounding = bohrRadiusSpread;
      } else if (unit != "bohr") {
        return boost::none;
      }
      const double scale = factor * std::max({std::abs(given[0]), std::abs(given[1]), std::abs(given[2])});
      for (int j = 0; j < 3; ++j) {
        if (!agrees(given[static_cast<std::size_t>(j)] * factor, recorded(j), printed, scale, factorRounding)) {
          return Difference{field, card->lines[static_cast<std::size_t>(i) - 1],
                            numberText(recorded(0)) + " " + numberText(recorded(1)) + " " +
                                numberText(recorded(2)) + " Bohr" + where("atomic_structure/cell/a" + std::to_string(i))};
        }
      }
    }
    return boost::none;
  }

  boost::optional<Difference> atomDifference() const {
    const int atoms = inputInteger(_input, "nat", 0);
    if (auto difference = integerDifference("nat", atoms, "atomic_structure/<xmlattr>/nat")) return difference;
    const auto card = _input.card("ATOMIC_POSITIONS");
    const auto recorded = recordAt(_record, "atomic_structure/atomic_positions", _dataFile);
    if (!card || !recorded) return boost::none;
    // Positions pw.x generates from a space group are not the ones the card lists.
    const std::string unit = card->option.empty() ? "alat" : card->option;
    if (unit != "alat" && unit != "bohr" && unit != "angstrom" && unit != "crystal") return boost::none;
    Eigen::Matrix3d cell;
    double cellPrinted = 0.0;
    for (int i = 1; i <= 3; ++i) {
      double printed = 0.0;
      cell.col(i - 1) = recordLatticeVector(i, &printed);
      cellPrinted = std::max(cellPrinted, printed);
    }
    // Positions in units of alat take the input's; without one pw.x's alat is the record's,
    // which for a cell given in Bohr or Angstrom is the length of its first vector.
    double alatPrinted = 0.0;
    const boost::optional<double> givenAlat = inputAlat(&alatPrinted);
    const double alat = givenAlat ? *givenAlat : recordAlat(&alatPrinted);
    std::size_t i = 0;
    for (const auto& child : *recorded) {
      if (child.first != "atom") continue;
      if (i >= card->lines.size() || i >= static_cast<std::size_t>(atoms)) break;
      const std::string field = "ATOMIC_POSITIONS " + unit + " (atom " + std::to_string(i + 1) + ")";
      const std::string& line = card->lines[i++];
      const std::vector<std::string> words = wordsOf(line);
      const std::string name = boost::algorithm::trim_copy(child.second.get("<xmlattr>.name", ""));
      const std::string recordedLine = name + " " + boost::algorithm::trim_copy(child.second.data()) + " Bohr" +
                                       where("atomic_structure/atomic_positions/atom");
      if (words.empty() || words.front() != name) return Difference{field, line, recordedLine};
      const std::vector<double> given =
          readNumbersFromText(line.substr(line.find(words.front()) + words.front().size()), 3,
                              _input.path() + ": " + field);
      const Eigen::Vector3d stated(given[0], given[1], given[2]);
      const std::vector<double> values =
          readExactNumbersFromText(child.second.data(), 3, _dataFile + ": input/atomic_structure/atomic_positions");
      const std::vector<double> roundings = writtenRoundings(child.second.data());
      const double printed = *std::max_element(roundings.begin(), roundings.end());
      Eigen::Vector3d position = stated;
      double factorRounding = 0.0;
      double scale = stated.cwiseAbs().maxCoeff();
      if (unit == "alat") {
        position = stated * alat;
        factorRounding = alatPrinted;
        scale *= alat;
      } else if (unit == "angstrom") {
        position = stated / AUTOA;
        factorRounding = bohrRadiusSpread;
        scale /= AUTOA;
      } else if (unit == "crystal") {
        position = cell * stated;
        factorRounding = cellPrinted;
        scale = (cell.cwiseAbs() * stated.cwiseAbs()).maxCoeff();
      }
      for (int j = 0; j < 3; ++j) {
        if (!agrees(position(j), values[static_cast<std::size_t>(j)], printed, scale, factorRounding)) {
          return Difference{field, line, recordedLine};
        }
      }
    }
    return boost::none;
  }

  boost::optional<Difference> spinDifference() const {
    const int spins = inputInteger(_input, "nspin", 1);
    const auto node = recordAt(_record, "spin/lsda", _dataFile);
    if (!node) return boost::none;
    bool lsda = false;
    try {
      lsda = readSingleBooleanFromText(node->data(), _dataFile + ": input/spin/lsda");
    } catch (const std::exception&) {
      return Difference{"nspin", std::to_string(spins), "lsda " + trimmedText(*node) + where("spin/lsda")};
    }
    if (lsda == (spins == 2)) return boost::none;
    return Difference{"nspin", std::to_string(spins), std::string("lsda ") + (lsda ? "true" : "false") +
                                                          where("spin/lsda") + ", which is nspin " +
                                                          (lsda ? "2" : "1")};
  }

  //! a logical of the input's namelists (absent: .false., pw.x's default) against the record's
  boost::optional<Difference> switchDifference(const std::string& keyword, const std::string& path) const {
    const auto node = recordAt(_record, path, _dataFile);
    if (!node) return boost::none;
    const boost::optional<std::string> given = _input.value(keyword);
    const std::string givenText = given ? *given : ".false. (pw.x's default, where the input sets none)";
    // A Fortran logical: its first letter after an optional period, T or F in either case.
    bool switched = false;
    if (given) {
      const std::string value = boost::algorithm::to_lower_copy(*given, std::locale::classic());
      const std::size_t first = value.find_first_not_of(" \t.");
      if (first == std::string::npos || (value[first] != 't' && value[first] != 'f')) {
        return Difference{keyword, givenText, trimmedText(*node) + where(path)};
      }
      switched = value[first] == 't';
    }
    bool recorded = false;
    try {
      recorded = readSingleBooleanFromText(node->data(), _dataFile + ": input/" + path);
    } catch (const std::exception&) {
      return Difference{keyword, givenText, trimmedText(*node) + where(path)};
    }
    if (recorded == switched) return boost::none;
    return Difference{keyword, givenText, std::string(recorded ? "true" : "false") + where(path)};
  }

  //! an energy of the input in Rydberg (absent: fallback) against the record's in Hartree
  boost::optional<Difference> energyDifference(const std::string& keyword, double given, const std::string& path) const {
    const auto node = recordAt(_record, path, _dataFile);
    if (!node) return boost::none;
    double printed = 0.0;
    const double recorded = recordNumber(*node, "input/" + path, _dataFile, &printed) * rydbergPerHartree;
    if (agrees(given, recorded, printed, std::abs(given))) return boost::none;
    return Difference{keyword, numberText(given) + " Ry",
                      numberText(recorded) + " Ry (" + trimmedText(*node) + " Ha, " + path + ")"};
  }

  boost::optional<Difference> cutOffDifference() const {
    const boost::optional<double> wavefunctions = optionalInputNumber(_input, "ecutwfc");
    if (!wavefunctions) return boost::none;
    if (auto difference = energyDifference("ecutwfc", *wavefunctions, "basis/ecutwfc")) return difference;
    // pw.x takes four times ecutwfc for the density where the input gives no ecutrho.
    const double density = optionalInputNumber(_input, "ecutrho").value_or(4.0 * *wavefunctions);
    return energyDifference("ecutrho", density, "basis/ecutrho");
  }

  boost::optional<Difference> bandDifference() const {
    const boost::optional<std::string> bands = _input.value("nbnd");
    if (!bands || !recordAt(_record, "bands/nbnd", _dataFile)) return boost::none;
    return integerDifference("nbnd", inputInteger(_input, "nbnd", 0), "bands/nbnd");
  }

  boost::optional<Difference> occupationDifference() const {
    const std::string occupations = lowerTrimmed(_input.value("occupations").value_or("fixed"));
    if (const auto node = recordAt(_record, "bands/occupations", _dataFile)) {
      if (lowerTrimmed(node->data()) != occupations) {
        return Difference{"occupations", occupations, trimmedText(*node) + where("bands/occupations")};
      }
    }
    if (occupations == "smearing") {
      const std::string smearing = _input.value("smearing").value_or("gaussian");
      if (const auto node = recordAt(_record, "bands/smearing", _dataFile)) {
        if (smearingFunctionOf(smearing) != smearingFunctionOf(node->data())) {
          return Difference{"smearing", smearing, trimmedText(*node) + where("bands/smearing")};
        }
      }
      const double degauss = optionalInputNumber(_input, "degauss").value_or(0.0);
      if (auto difference = energyDifference("degauss", degauss, "bands/smearing/<xmlattr>/degauss")) {
        return difference;
      }
    }
    const double charge = optionalInputNumber(_input, "tot_charge").value_or(0.0);
    if (const auto node = recordAt(_record, "bands/tot_charge", _dataFile)) {
      double printed = 0.0;
      const double recorded = recordNumber(*node, "input/bands/tot_charge", _dataFile, &printed);
      if (!agrees(charge, recorded, printed, std::abs(charge))) {
        return Difference{"tot_charge", numberText(charge), trimmedText(*node) + where("bands/tot_charge")};
      }
    }
    return boost::none;
  }

 public:
  //! the moment the run held fixed: pw.x records tot_magnetization where the input sets it
  //! (its value -10000 leaves the moment free) and nothing where it does not
  boost::optional<Difference> magnetizationDifference() const {
    boost::optional<double> moment = optionalInputNumber(_input, "tot_magnetization");
    if (moment && *moment == -10000.0) moment = boost::none;
    const auto node = recordAt(_record, "bands/tot_magnetization", _dataFile);
    // A record without the value says nothing of it.
    if (!node) return boost::none;
    double printed = 0.0;
    const double recorded = recordNumber(*node, "input/bands/tot_magnetization", _dataFile, &printed);
    if (moment && agrees(*moment, recorded, printed, std::abs(*moment))) return boost::none;
    return Difference{"tot_magnetization", moment ? numberText(*moment) : std::string("none (the moment free)"),
                      trimmedText(*node) + where("bands/tot_magnetization")};
  }

 private:

  boost::optional<Difference> kpointDifference() const {
    const auto card = _input.card("K_POINTS");
    const auto recorded = recordAt(_record, "k_points_IBZ", _dataFile);
    if (!card || !recorded) return boost::none;
    const auto grid = recorded->get_child_optional("monkhorst_pack");
    if (card->option == "automatic") {
      const std::string given = card->lines.empty() ? std::string("nothing") : card->lines.front();
      if (!grid) {
        return Difference{"K_POINTS automatic", given,
                          "a list of " + recorded->get("nk", std::string("?")) + " k-points" + where("k_points_IBZ")};
      }
      const std::vector<std::string> words = wordsOf(given);
      const char* attributes[] = {"nk1", "nk2", "nk3", "k1", "k2", "k3"};
      std::string recordedGrid;
      bool same = words.size() >= 6;
      for (std::size_t i = 0; i < 6; ++i) {
        const std::string value = boost::algorithm::trim_copy(grid->get(std::string("<xmlattr>.") + attributes[i], ""));
        recordedGrid += (i ? " " : "") + value;
        if (same && words[i] != value) {
          double a = 0.0;
          double b = 0.0;
          same = readNumberWord(words[i], a) && readNumberWord(value, b) && a == b;
        }
      }
      if (same) return boost::none;
      return Difference{"K_POINTS automatic", given, recordedGrid + where("k_points_IBZ/monkhorst_pack")};
    }
    // A path (crystal_b, tpiba_b) is filled in by pw.x, and gamma has no list.
    if (card->option != "tpiba" && card->option != "crystal" && !card->option.empty()) return boost::none;
    const std::string field = "K_POINTS " + (card->option.empty() ? std::string("tpiba") : card->option);
    const std::string given = card->lines.empty() ? std::string("nothing") : card->lines.front();
    if (grid) {
      return Difference{field, given + " k-points",
                        "the grid " + boost::algorithm::trim_copy(grid->get("<xmlattr>.nk1", "")) + " " +
                            boost::algorithm::trim_copy(grid->get("<xmlattr>.nk2", "")) + " " +
                            boost::algorithm::trim_copy(grid->get("<xmlattr>.nk3", "")) +
                            where("k_points_IBZ/monkhorst_pack")};
    }
    const std::string count = boost::algorithm::trim_copy(recorded->get("nk", std::string("nothing")));
    double a = 0.0;
    double b = 0.0;
    const std::vector<std::string> words = wordsOf(given);
    if (!words.empty() && readNumberWord(words.front(), a) && readNumberWord(count, b) && a == b) return boost::none;
    return Difference{field, given + " k-points", count + " k-points" + where("k_points_IBZ/nk")};
  }

  const PwInputFile& _input;
  const ptree& _record;
  const std::string& _dataFile;
};

//! the one input of a non-self-consistent run in the working folder, or "" when there is
//! none or more than one (which of them wrote the data file cannot be told)
std::string nonSelfConsistentInput() {
  std::vector<std::string> inputs;
  boost::system::error_code error;
  boost::filesystem::directory_iterator entry(".", error);
  for (; !error && entry != boost::filesystem::directory_iterator(); entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (boost::algorithm::ends_with(name, "nscf.in") && boost::filesystem::is_regular_file(entry->path(), error)) {
      inputs.push_back(name);
    }
  }
  return inputs.size() == 1 ? inputs.front() : std::string();
}
}  // namespace

void QCProgramQESPRESSO::_requireDataFileOfTheInput(const ptree& espresso, bool momentOnly) {
  const std::string& file = _QESPRESSODataFilename;
  boost::optional<Difference> difference;
  std::string inputName = _QESPRESSOInputFile;
  try {
    const auto record = recordAt(espresso, "input", file);
    // Data files that record no input say nothing to hold the input file against.
    if (!record || _QESPRESSOInputFile.empty()) return;
    const auto calculation = recordAt(*record, "control_variables/calculation", file);
    const bool continued = calculation && lowerTrimmed(calculation->data()) == "nscf";
    const PwInputFile input(_QESPRESSOInputFile);
    const RunInputComparison held(input, *record, file);
    // The moment is held once the occupations have been found to hold the moment the file records.
    const auto runDifference = [momentOnly](const RunInputComparison& comparison) {
      return momentOnly ? comparison.magnetizationDifference() : comparison.runDifference();
    };
    if (!momentOnly) difference = held.crystalDifference();
    if (!difference && !continued) difference = runDifference(held);
    const std::string ownInput = continued ? nonSelfConsistentInput() : std::string();
    if (!difference && !ownInput.empty()) {
      const PwInputFile nonSelfConsistent(ownInput);
      const RunInputComparison heldOwn(nonSelfConsistent, *record, file);
      inputName = ownInput;
      if (!momentOnly) difference = heldOwn.crystalDifference();
      if (!difference) difference = runDifference(heldOwn);
    }
  } catch (const std::exception& error) {
    throwWithErrorLine(error.what());
  }
  const auto linesOf = [&](const std::string& name, const Difference& found) {
    // An nscf run continues the self-consistent run whose files it finds: both are run again.
    const std::string rerun = name == _QESPRESSOInputFile
                                  ? "Rerun pw.x with " + name + " in this folder"
                                  : "Rerun pw.x with " + _QESPRESSOInputFile + " and then with " + name +
                                        " in this folder";
    return std::vector<std::string>{
        name + " and " + file + " belong to different calculations: " + name + " gives " + found.field + " " +
            found.inputGives + ", but the run that wrote " + file + " was given " + found.recordGives + ".",
        "Either " + name + " was changed after its run, or the folder " + _QESPRESSOSaveDir +
            " holds the files of another pw.x run (" + _saveFolderOrigin +
            "; every run with the same outdir and prefix writes there, and the last one wins). " + rerun +
            ", giving each calculation a prefix or outdir of its own."};
  };
  if (difference) throwWithErrorLines(linesOf(inputName, *difference), "the data file belongs to another calculation");
  if (momentOnly) return;
  // The spinor settings are held once the wavefunction files' headers, which record them as
  // well, have been read: a data file that lost them is named by those headers first.
  try {
    const auto record = recordAt(espresso, "input", file);
    const PwInputFile input(_QESPRESSOInputFile);
    if (const auto spinors = RunInputComparison(input, *record, file).spinorDifference()) {
      _inputOfAnotherSpinorSetting = linesOf(_QESPRESSOInputFile, *spinors);
    }
  } catch (const std::exception& error) {
    throwWithErrorLine(error.what());
  }
}

void QCProgramQESPRESSO::_refuseInputOfAnotherSpinorSetting() const {
  if (_inputOfAnotherSpinorSetting.empty()) return;
  throwWithErrorLines(_inputOfAnotherSpinorSetting, "the data file belongs to another calculation");
}
