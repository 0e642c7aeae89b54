// The XML data files of a Quantum ESPRESSO calculation: the cell, k-points,
// counts, cut-off and Fermi level ("data-file.xml" before version 6,
// "data-file-schema.xml" from version 6 on), the band energies and
// occupations, and the tetrahedra of the older layout.
//
// Both layouts give lengths in Bohr, energies in Hartree, and k-points and
// reciprocal vectors in Cartesian units of 2 pi / alat; everything is turned
// into Angstrom, eV and fractional coordinates here, once.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <locale>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/readerValueChecks.h"
#include "IO/spinChannelFermiLevels.h"
#include "IO/textNumbers.h"
#include "IO/xmlDocument.h"
#include "PW/PWBand.h"
#include "PW/PWKpoint.h"
#include "common/constants.h"
#include "common/elements.h"
#include "utils/errors.h"

using boost::property_tree::ptree;

namespace {
const std::string somethingWrongOneLine =
    "ERROR: There is something wrong with your Quantum Espresso calculation, "
    "please restart it from scratch and try again.\n";

// The parsed file; the XML reader's own error propagates when it cannot be read, after an
// "ERROR: " line that names the file.
ptree parseXml(const std::string& fileName) {
  ptree document;
  try {
    document = readXmlDocument(fileName);
  } catch (const boost::property_tree::ptree_error& error) {
    printErrorLine(fileName + " cannot be read as XML: " + error.what());
    throw;
  }
  return document;
}

// The document element of a parsed file; an "ERROR: " line names the file when it is missing.
const ptree& documentElement(const ptree& document, const std::string& name, const std::string& fileName) {
  const auto element = document.get_child_optional(name);
  if (!element) throwWithErrorLine(fileName + " has no document element " + name);
  return *element;
}

// The element at path, each level of which the file must hold once.
const ptree& childAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return singleChildAt(parent, path, fileName, "a calculation writes it once");
}

// The element at path, each level of which the file holds once, or none where a level is missing.
boost::optional<const ptree&> optionalChildAt(const ptree& parent, const std::string& path,
                                              const std::string& fileName) {
  return optionalSingleChildAt(parent, path, fileName, "a calculation writes it once");
}

std::string textAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return childAt(parent, path, fileName).data();
}

double numberAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return readSingleNumberFromText(textAt(parent, path, fileName), fileName + ": " + path);
}

int integerAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return readSingleIntegerFromText(textAt(parent, path, fileName), fileName + ": " + path);
}

Eigen::Vector3d vectorAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  const std::vector<double> numbers = readExactNumbersFromText(textAt(parent, path, fileName), 3, fileName + ": " + path);
  return Eigen::Vector3d(numbers[0], numbers[1], numbers[2]);
}

//! where the data file echoes the input's tot_magnetization
const std::string totalMagnetizationPath = "input/bands/tot_magnetization";

// pw.x takes tot_magnetization only with nspin 2 and at 0 or above, and echoes it only for a
// moment held fixed, which gives each spin channel a level of its own (two_fermi_energies):
// any other echo is no run of pw.x, and its moment would be held against nothing.
void requireTotalMagnetizationOfTheRun(const ptree& espresso, const ptree& bands, int spins,
                                       const std::string& fileName) {
  if (!optionalChildAt(espresso, totalMagnetizationPath, fileName)) return;
  const std::string field = fileName + ": tot_magnetization";
  const double moment = numberAt(espresso, totalMagnetizationPath, fileName);
  const std::string text = boost::algorithm::trim_copy(textAt(espresso, totalMagnetizationPath, fileName));
  if (!std::isfinite(moment)) throw std::runtime_error(field + " is " + text + ", not a finite number");
  if (spins != 2) {
    throw std::runtime_error(field + " is " + text + ", but lsda is false (nspin 1); pw.x takes "
                             "tot_magnetization only with nspin 2");
  }
  if (moment < 0.0) {
    throw std::runtime_error(field + " is " + text + ", but pw.x takes tot_magnetization only at 0 or above");
  }
  if (bands.count("two_fermi_energies") == 0) {
    throw std::runtime_error(field + " is " + text + ", but band_structure gives no two_fermi_energies; pw.x "
                             "holds the moment fixed with tot_magnetization and then writes a Fermi level for "
                             "each spin channel");
  }
}

// pw.x writes the run's one spin setting (lsda, from nspin 2) in three places and lays out the
// band counts by it: a flipped lsda would double or halve every weight and band list read
// under it, so it is held against each before anything is read under it.
void requireSpinSettingOfTheRun(const ptree& espresso, const ptree& bands, bool lsda, const std::string& fileName) {
  const std::string said = fileName + ": magnetization/lsda is " + (lsda ? "true" : "false");
  const auto held = [&](const ptree& parent, const std::string& path, const std::string& where) {
    if (!optionalChildAt(parent, path, fileName)) return;
    const bool other = readSingleBooleanFromText(textAt(parent, path, fileName), fileName + ": " + where);
    if (other == lsda) return;
    throw std::runtime_error(said + ", but " + where + " is " + (other ? "true" : "false") +
                             ", where pw.x writes the one spin setting of the run (nspin 2 or not) in both");
  };
  held(bands, "lsda", "band_structure/lsda");
  held(espresso, "input/spin/lsda", "the input part's spin/lsda");
  // One spin channel has nbnd bands; two have nbnd_up and nbnd_dw.
  const bool up = static_cast<bool>(optionalChildAt(bands, "nbnd_up", fileName));
  const bool single = static_cast<bool>(optionalChildAt(bands, "nbnd", fileName));
  if (lsda ? (!up && single) : (up && !single)) {
    throw std::runtime_error(said + ", but band_structure gives its band count as " +
                             (single ? "nbnd" : "nbnd_up") + ", which pw.x writes for " +
                             (single ? "one spin channel (lsda false)" : "two spin channels (lsda true)"));
  }
}

// pw.x writes the run's one ecutwfc in the input part and in the basis set it built from it,
// alike to the digit: the plane waves and the kinetic energies are read against the latter, so
// a cut-off that differs between the two is damage, refused before anything is built from it.
void requireCutOffOfTheRun(const ptree& espresso, const ptree& output, const std::string& fileName) {
  const std::string echoPath = "input/basis/ecutwfc";
  // the value read is named first, where it cannot be read
  const double built = numberAt(output, "basis_set/ecutwfc", fileName);
  if (!optionalChildAt(espresso, echoPath, fileName)) return;
  const double echoed = numberAt(espresso, echoPath, fileName);
  if (echoed == built) return;
  throw std::runtime_error(fileName + ": output/basis_set/ecutwfc is " +
                           boost::algorithm::trim_copy(textAt(output, "basis_set/ecutwfc", fileName)) +
                           " Ha, but " + echoPath + " is " +
                           boost::algorithm::trim_copy(textAt(espresso, echoPath, fileName)) +
                           ", where pw.x writes the one cut-off of the run in both: the file is damaged");
}

// Species labels such as "Ni1", "O12" or "Fe_up" name an element with a magnetic
// or other tag: the element is the longest run of leading letters (at most two)
// that is an element symbol.
std::string elementFromLabel(std::string label) {
  boost::algorithm::trim(label);
  for (std::size_t length = 2; length >= 1; --length) {
    if (label.size() < length) continue;
    std::string symbol = boost::algorithm::to_lower_copy(label.substr(0, length), std::locale::classic());
    if (!std::all_of(symbol.begin(), symbol.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      continue;
    }
    if (symbol == "x" || elementSymbols.right.find(symbol) == elementSymbols.right.end()) continue;
    symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    return symbol;
  }
  throw std::runtime_error("the species label \"" + label + "\" does not start with an element symbol");
}

// Turns the lattice vectors (Bohr, as columns) into the reader's real and
// reciprocal lattices and the cell volume.
void setLattices(const Eigen::Matrix3d& latticeBohr, Eigen::Matrix3d& real, Eigen::Matrix3d& reciprocal,
                 double& volume) {
  real = latticeBohr * AUTOA;
  reciprocal = real.inverse().transpose();
  volume = std::abs(real.determinant());
}

// The checks below throw without writing: the data-file readers catch them and write
// the reason together with their own message.

void requireFiniteValue(double value, const std::string& what) {
  if (!std::isfinite(value)) {
    throw std::runtime_error(what + " is " + readerValueChecks::numberText(value) + ", not a finite number");
  }
}

void requireFiniteValues(const Eigen::Ref<const Eigen::MatrixXd>& values, const std::string& what) {
  if (!values.allFinite()) throw std::runtime_error(what + " holds a value that is not a finite number");
}

// Quantum ESPRESSO normalises the k-point weights to the number of electrons a band can hold
// in one k-point and spin channel: 2 without spin polarisation, 1 with two spin channels (and
// for spinors). Weights that add up to anything else have been damaged.
constexpr double weightSumTolerance = 1e-6;
// pw.x prints each weight with 13 significant digits: half a unit of the last is at most 5e-13
// of the sum the reader divides the weights by.
constexpr double printedWeightRounding = 5e-13;

void requireWeights(const Eigen::VectorXd& weights, int spins, const std::string& fileName) {
  for (Eigen::Index k = 0; k < weights.size(); ++k) {
    const std::string what = fileName + ": the weight of k-point " + std::to_string(k + 1);
    requireFiniteValue(weights(k), what);
    if (weights(k) < 0.0) {
      throw std::runtime_error(what + " is " + readerValueChecks::numberText(weights(k)) + ", below 0");
    }
  }
  const double sum = weights.sum();
  const double expected = spins == 1 ? 2.0 : 1.0;
  if (std::abs(sum - expected) > weightSumTolerance * expected && std::abs(sum - 1.0) > weightSumTolerance) {
    throw std::runtime_error(fileName + ": the k-point weights add up to " + readerValueChecks::numberText(sum) +
                             ", not to " + readerValueChecks::numberText(expected));
  }
}

// A band energy or Fermi level (eV) within what a calculation of the cut-off cutOff (eV) can give.
void requireBandEnergyValue(double energy, double cutOff, const std::string& what) {
  const std::string problem = readerValueChecks::bandEnergyProblem(energy, cutOff, what);
  if (!problem.empty()) throw std::runtime_error(problem);
}

// In units of a full state, how far an occupation in the data file may lie from what the
// scheme gives. The file prints it to 16 significant digits (half a unit of the last, 5.5e-16
// for values up to 1.09), and pw.x evaluates its smearing function (erf by rational
// approximations exact to double precision, or sums of a few terms below 1 in magnitude),
// multiplies it by the k-point's weight and divides that back out, each operation rounded to
// half a unit in the last place (1.1e-16); 1e-14 holds both with room to spare.
constexpr double occupationRounding = 1e-14;

// Occupations in the data file are fractions of a full band of one spin channel, within what
// scheme gives a state.
void requireBandValues(double eigenvalue, double occupation, const OccupationScheme& scheme, const std::string& where) {
  requireFiniteValue(eigenvalue, where + ", eigenvalue");
  const std::string problem =
      readerValueChecks::occupationProblem(occupation, 1.0, scheme, occupationRounding, where + ", occupation");
  if (!problem.empty()) throw std::runtime_error(problem);
}

// The file gives the lattice vectors (Bohr, here already in Angstrom), the reciprocal vectors
// in units of 2 pi / alat and alat itself: a_i . b_j is alat for i = j and 0 otherwise. A
// value that breaks this has been damaged, and would misplace every atom or k-point.
constexpr double cellAgreement = 1e-6;

void requireCellValues(double alat, const Eigen::Matrix3d& lattice, const Eigen::Matrix3d& reciprocal,
                       const std::vector<Eigen::Vector3d>& positions, double cutOff, const std::string& fileName) {
  requireFiniteValue(alat, fileName + ": alat");
  requireFiniteValues(lattice, fileName + ": the lattice vectors");
  requireFiniteValues(reciprocal, fileName + ": the reciprocal lattice vectors");
  const Eigen::Matrix3d products = (lattice / AUTOA).transpose() * reciprocal;
  if (!(alat > 0.0) || !((products - alat * Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() <= cellAgreement * alat)) {
    throw std::runtime_error(fileName + ": alat " + readerValueChecks::numberText(alat) +
                             ", the lattice vectors and the reciprocal lattice vectors do not belong together");
  }
  for (std::size_t i = 0; i < positions.size(); ++i) {
    requireFiniteValues(positions[i], fileName + ": the position of atom " + std::to_string(i + 1));
  }
  requireFiniteValue(cutOff, fileName + ": ecutwfc");
  if (!(cutOff > 0.0)) {
    throw std::runtime_error(fileName + ": ecutwfc is " + readerValueChecks::numberText(cutOff) + ", not positive");
  }
}

// pw.x moves no atom in an scf or nscf run, and changes the cell only when it relaxes it
// (vc-relax, vc-md): the input and output sections of the data file then hold one structure,
// both printed in Bohr from the same numbers. Two prints of one value differ by the rounding
// of their 16 digits and of a conversion into Bohr, a few parts in 10^16 of the cell's size;
// 1e-12 of it is far above that and far below any move. Returns whether the cell is the
// run's own throughout (the plane waves were chosen in it).
constexpr double samePrintedStructure = 1e-12;

bool requireStructureOfTheRun(const ptree& espresso, const ptree& output, const std::string& fileName) {
  std::string calculation = "scf";
  if (const auto given = optionalChildAt(espresso, "input/control_variables/calculation", fileName)) {
    calculation = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(given->data()));
  }
  const bool atomsFixed = calculation == "scf" || calculation == "nscf" || calculation == "bands";
  const bool cellFixed = atomsFixed || calculation == "relax" || calculation == "md";
  const auto input = optionalChildAt(espresso, "input/atomic_structure", fileName);
  if (!cellFixed || !input) return cellFixed;
  const auto vectorText = [](const ptree& node) { return boost::algorithm::trim_copy(node.data()); };
  const auto differ = [](const Eigen::Vector3d& a, const Eigen::Vector3d& b, double scale) {
    return !((a - b).cwiseAbs().maxCoeff() <= samePrintedStructure * scale);
  };
  double scale = 0.0;
  for (int i = 1; i <= 3; ++i) {
    const std::string vector = "cell/a" + std::to_string(i);
    if (!optionalChildAt(*input, vector, fileName)) return cellFixed;
    scale = std::max(scale, vectorAt(output, "atomic_structure/" + vector, fileName).cwiseAbs().maxCoeff());
  }
  for (int i = 1; i <= 3; ++i) {
    const std::string vector = "cell/a" + std::to_string(i);
    const Eigen::Vector3d given = vectorAt(*input, vector, fileName);
    const Eigen::Vector3d written = vectorAt(output, "atomic_structure/" + vector, fileName);
    if (differ(given, written, scale)) {
      throw std::runtime_error(fileName + ": output/atomic_structure/" + vector + " is " +
                               vectorText(childAt(output, "atomic_structure/" + vector, fileName)) +
                               " Bohr, but input/atomic_structure/" + vector + " is " +
                               vectorText(childAt(*input, vector, fileName)) + " Bohr, where pw.x keeps the cell in a run with calculation = '" +
                               calculation + "': the file is damaged");
    }
  }
  if (!atomsFixed) return cellFixed;
  const auto givenAtoms = optionalChildAt(*input, "atomic_positions", fileName);
  if (!givenAtoms) return cellFixed;
  std::vector<const ptree*> given;
  for (const auto& atom : *givenAtoms) {
    if (atom.first == "atom") given.push_back(&atom.second);
  }
  std::size_t number = 0;
  for (const auto& atom : childAt(output, "atomic_structure/atomic_positions", fileName)) {
    if (atom.first != "atom") continue;
    if (number >= given.size()) break;
    const ptree& before = *given[number++];
    const std::vector<double> from = readExactNumbersFromText(before.data(), 3, fileName + ": input/atomic_structure/atomic_positions");
    const std::vector<double> to = readExactNumbersFromText(atom.second.data(), 3, fileName + ": atomic_positions");
    if (differ(Eigen::Vector3d(from[0], from[1], from[2]), Eigen::Vector3d(to[0], to[1], to[2]), scale)) {
      throw std::runtime_error(fileName + ": output/atomic_structure/atomic_positions gives atom " +
                               std::to_string(number) + " at " + vectorText(atom.second) +
                               " Bohr, but input/atomic_structure/atomic_positions at " + vectorText(before) +
                               " Bohr, where pw.x moves no atom in a run with calculation = '" + calculation +
                               "': the file is damaged");
    }
  }
  return cellFixed;
}

// The atom count the file states against the atoms it lists: an atom line lost, added or
// written twice would make another crystal (two atoms on one site give no finite overlap).
// countName and listName say where the file gives each.
void requireListedAtoms(const ptree& parent, const std::string& countPath, const std::string& countName,
                        std::size_t listed, const std::string& listName, const std::string& fileName) {
  if (!optionalChildAt(parent, countPath, fileName)) return;
  const int stated = integerAt(parent, countPath, fileName);
  if (stated < 0 || static_cast<std::size_t>(stated) != listed) {
    throw std::runtime_error(fileName + ": " + countName + " gives " + std::to_string(stated) + " atoms, but " +
                             listName + " lists " + std::to_string(listed));
  }
}

// The FFT grid of the wavefunctions: at least one point along each direction, and no finer
// than the density's grid (densityWhat: where the file gives it).
void requireGrid(const Eigen::Vector3i& grid, const Eigen::Vector3i& densityGrid, const std::string& what,
                 const std::string& densityWhat) {
  if ((grid.array() < 1).any() || (grid.array() > densityGrid.array()).any()) {
    throw std::runtime_error(what + " is " + std::to_string(grid(0)) + " x " + std::to_string(grid(1)) + " x " +
                             std::to_string(grid(2)) + ", which does not fit the density's grid " + densityWhat + " " +
                             std::to_string(densityGrid(0)) + " x " + std::to_string(densityGrid(1)) + " x " +
                             std::to_string(densityGrid(2)));
  }
}

// A k-point has at least one plane wave and no more than its FFT grid has points.
void requirePlanewaveCount(int planewaves, const Eigen::Vector3i& grid, int k, const std::string& fileName) {
  const std::int64_t points = static_cast<std::int64_t>(grid(0)) * grid(1) * grid(2);
  if (planewaves < 1 || planewaves > points) {
    throw std::runtime_error(fileName + ": k-point " + std::to_string(k + 1) + " has " + std::to_string(planewaves) +
                             " plane waves, but the FFT grid has " + std::to_string(points) + " points");
  }
}

// The band energies (Hartree) of one k-point and spin channel, count of them from first: a
// list out of order has been damaged or pieced together.
void requireAscendingEnergies(const double* first, int count, const std::string& where) {
  const std::string problem =
      readerValueChecks::bandOrderProblem(first, static_cast<std::size_t>(std::max(count, 0)),
                                          HartreeToElectronVolt, "Hartree", where);
  if (!problem.empty()) throw std::runtime_error(problem);
}

void requireKpointsAndBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, int numberOfKpoints,
                            int numberOfBands, const std::string& fileName) {
  if (static_cast<int>(kpoints.size()) < numberOfKpoints) {
    throw std::runtime_error(fileName + ": " + std::to_string(numberOfKpoints) + " k-points to fill, " +
                       std::to_string(kpoints.size()) + " given");
  }
  for (const auto& kpoint : kpoints) {
    if (static_cast<int>(kpoint->getBands().size()) < numberOfBands) {
      throw std::runtime_error(fileName + ": " + std::to_string(numberOfBands) + " bands to fill, a k-point has " +
                         std::to_string(kpoint->getBands().size()));
    }
  }
}
}  // namespace

namespace {
//! the data file prints degauss with thirteen significant digits, in its input part and in
//! band_structure alike: two prints of one width agree to well within this, relative
constexpr double printedDegaussAgreement = 1e-11;

double degaussOf(const std::string& text, const std::string& what);
OccupationScheme::Kind smearingFunction(const std::string& name, const std::string& file);

//! how the bands were occupied, as the band_structure element of the data file file names it:
//! occupations_kind, and the smearing with its degauss (Ha); unknown when it names no kind. A
//! kind, smearing or degauss that pw.x does not accept is refused by name (throws): the checks
//! of the occupations and the Fermi level would else be left out unseen. cutOff (eV) bounds the width.
OccupationScheme occupationSchemeOfBands(const ptree& bands, double cutOff, const std::string& file) {
  using Kind = OccupationScheme::Kind;
  const auto textOf = [&bands, &file](const std::string& path) -> boost::optional<std::string> {
    const auto element = optionalChildAt(bands, path, file);
    if (!element) return boost::none;
    return element->data();
  };
  const boost::optional<std::string> kindText = textOf("occupations_kind");
  if (!kindText) return OccupationScheme();
  const std::string kind = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(*kindText));
  const std::string named = "occupations_kind " + kind;
  if (kind == "from_input") return OccupationScheme::withoutWidth(Kind::prescribed, named);
  if (kind == "fixed") return OccupationScheme::withoutWidth(Kind::fixed, named);
  // tetrahedra are Bloechl's, corrected; tetrahedra_lin the plain linear ones.
  if (kind == "tetrahedra" || kind == "tetrahedra_lin") {
    return OccupationScheme::linearTetrahedra(named, kind == "tetrahedra");
  }
  // Optimized tetrahedra weigh the states by smoothed energies, which leave the band's own range.
  if (kind == "tetrahedra_opt") return OccupationScheme::withoutWidth(Kind::tetrahedra, named);
  if (kind != "smearing") {
    throw std::runtime_error(file + ": occupations_kind is \"" + *kindText +
                             "\", none of the kinds pw.x writes (smearing, tetrahedra, tetrahedra_lin, "
                             "tetrahedra_opt, fixed, from_input)");
  }
  // Files of some versions name the kind without the smearing; the scheme is then unknown.
  const boost::optional<std::string> smearingText = textOf("smearing");
  if (!smearingText) return OccupationScheme();
  const boost::optional<std::string> degaussText = textOf("smearing/<xmlattr>/degauss");
  if (!degaussText) throw std::runtime_error(file + ": the smearing of band_structure gives no degauss");
  const std::string smearing = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(*smearingText));
  const double degauss = degaussOf(*degaussText, file + ": the degauss of smearing");
  // pw.x smears only with a positive degauss.
  const std::string widthProblem = readerValueChecks::smearingWidthProblem(
      degauss, HartreeToElectronVolt, "Ha", cutOff, file + ": the degauss of smearing");
  if (!widthProblem.empty()) throw std::runtime_error(widthProblem);
  std::ostringstream description;
  description.imbue(std::locale::classic());
  description << "smearing " << smearing << ", degauss " << degauss << " Ha";
  const double width = degauss * HartreeToElectronVolt;
  return OccupationScheme::smearing(smearingFunction(*smearingText, file), width, description.str());
}

//! the degauss (Ha) that text gives; what names it in the error where it is no number
double degaussOf(const std::string& text, const std::string& what) {
  double degauss = 0.0;
  if (!readNumberWord(boost::algorithm::trim_copy(text), degauss)) {
    throw std::runtime_error(what + " is \"" + text + "\", which is not a number");
  }
  return degauss;
}

//! the smearing function that name (as the data file file writes it) stands for; throws for a
//! name pw.x does not accept
OccupationScheme::Kind smearingFunction(const std::string& name, const std::string& file) {
  using Kind = OccupationScheme::Kind;
  const std::string smearing = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(name));
  // Every name the input accepts for each kind.
  if (smearing == "gaussian" || smearing == "gauss") return Kind::gaussian;
  if (smearing == "methfessel-paxton" || smearing == "m-p" || smearing == "mp") return Kind::methfesselPaxton;
  if (smearing == "marzari-vanderbilt" || smearing == "cold" || smearing == "m-v" || smearing == "mv") {
    return Kind::coldSmearing;
  }
  if (smearing == "fermi-dirac" || smearing == "f-d" || smearing == "fd") return Kind::fermiDirac;
  throw std::runtime_error(file + ": the smearing is \"" + name +
                           "\", none of the smearings pw.x accepts (gaussian, methfessel-paxton, "
                           "marzari-vanderbilt, fermi-dirac, or their short names)");
}

//! the data file echoes in its input part the nbnd and smearing pw.x was asked for, and gives in
//! band_structure (bands) those it computed with, which are the same: a throw naming both where
//! they differ (bandCount bands per spin channel read from bandCountName)
void requireInputEchoAsUsed(const ptree& espresso, const ptree& bands, int bandCount,
                            const std::string& bandCountName, const std::string& file) {
  if (optionalChildAt(espresso, "input/bands/nbnd", file)) {
    const int asked = integerAt(espresso, "input/bands/nbnd", file);
    if (asked != bandCount) {
      throw std::runtime_error(file + ": the input part gives nbnd " + std::to_string(asked) + ", but band_structure " +
                               bandCountName + " " + std::to_string(bandCount) +
                               ", where pw.x computes the bands of each spin channel the input asks for");
    }
  }
  if (!optionalChildAt(espresso, "input/bands/smearing", file) || !optionalChildAt(bands, "smearing", file)) return;
  const std::string asked = textAt(espresso, "input/bands/smearing", file);
  const std::string used = textAt(bands, "smearing", file);
  const std::string both = "the input part gives the smearing \"" + boost::algorithm::trim_copy(asked);
  if (smearingFunction(asked, file) != smearingFunction(used, file)) {
    throw std::runtime_error(file + ": " + both + "\", but band_structure \"" + boost::algorithm::trim_copy(used) +
                             "\", where pw.x smears with the function the input names");
  }
  if (!optionalChildAt(espresso, "input/bands/smearing/<xmlattr>/degauss", file) ||
      !optionalChildAt(bands, "smearing/<xmlattr>/degauss", file)) {
    return;
  }
  const std::string askedText = textAt(espresso, "input/bands/smearing/<xmlattr>/degauss", file);
  const std::string usedText = textAt(bands, "smearing/<xmlattr>/degauss", file);
  const double askedWidth = degaussOf(askedText, file + ": the degauss of the input part's smearing");
  const double usedWidth = degaussOf(usedText, file + ": the degauss of smearing");
  // Both are printed with thirteen significant digits of the one width.
  if (std::abs(askedWidth - usedWidth) <= printedDegaussAgreement * std::abs(usedWidth)) return;
  throw std::runtime_error(file + ": " + both + "\" of degauss " + boost::algorithm::trim_copy(askedText) +
                           " Ha, but band_structure one of degauss " + boost::algorithm::trim_copy(usedText) +
                           " Ha, where pw.x smears with the width the input gives");
}
}  // namespace

void QCProgramQESPRESSO::_clearDataFileLists() {
  _elementNames.clear();
  _speciesLabels.clear();
  _ionPositions.clear();
  _PWAtKpoint.clear();
  _QESPRESSOKPointsDirs.clear();
  _deltaFermi = 0.0;
}

void QCProgramQESPRESSO::_QESPRESSOReaderCellParameters() {
  if (_qe6Above) {
    _QESPRESSOReaderCellParameters4QE6Above();
    return;
  }
  _readCellParametersBeforeQE6();
}

void QCProgramQESPRESSO::_readCellParametersBeforeQE6() {
  const std::string& file = _QESPRESSODataFilename;
  const ptree document = parseXml(file);
  const ptree& root = documentElement(document, "Root", file);
  _clearDataFileLists();
  try {
    const Eigen::Matrix3d b = _readCellBeforeQE6(root);
    const int n = _readKpointsBeforeQE6(root, b);
    _readBandsAndFermiLevelBeforeQE6(root);

    for (int k = 1; k <= n; ++k) {
      const std::string path = "EIGENVECTORS/K-POINT." + std::to_string(k) + "/NUMBER_OF_GK-VECTORS";
      const double planewaves = numberAt(root, path, file);
      // Compared before the conversion, which a value beyond the integers would make undefined.
      if (!(planewaves >= 1.0 && planewaves <= static_cast<double>(std::numeric_limits<int>::max()))) {
        throw std::runtime_error(path + " is " + readerValueChecks::numberText(planewaves));
      }
      _PWAtKpoint.push_back(static_cast<int>(planewaves));
      requirePlanewaveCount(_PWAtKpoint.back(), _sizeOfGvectorGrid, k - 1, file);
    }
    requireFiniteValue(_fermiEne, file + ": the Fermi level");
    requireFiniteValue(_deltaFermi, file + ": the second Fermi level");
    requireBandEnergyValue(_fermiEne, _eCut, file + ": the Fermi level");
    requireBandEnergyValue(_fermiEne + _deltaFermi, _eCut, file + ": the second Fermi level");
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(somethingWrongOneLine);
    throw std::runtime_error("failure in " + file);
  }
}

Eigen::Matrix3d QCProgramQESPRESSO::_readCellBeforeQE6(const ptree& root) {
  const std::string& file = _QESPRESSODataFilename;
  const double alat = numberAt(root, "CELL/LATTICE_PARAMETER", file);
  Eigen::Matrix3d latticeBohr;
  latticeBohr << vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a1", file),
      vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a2", file), vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a3", file);
  setLattices(latticeBohr, _realLattice, _recLattice, _cellVolume);
  Eigen::Matrix3d b;
  b << vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b1", file),
      vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b2", file),
      vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b3", file);

  // Atom i is the element ATOM.i wherever it stands in the file.
  const std::size_t atoms = countChildrenNamed(childAt(root, "IONS", file), "ATOM.");
  for (std::size_t i = 1; i <= atoms; ++i) {
    const ptree& atom = childAt(root, "IONS/ATOM." + std::to_string(i), file);
    const std::string label = textAt(atom, "<xmlattr>/SPECIES", file);
    _elementNames.push_back(elementFromLabel(label));
    _speciesLabels.push_back(boost::algorithm::trim_copy(label));
    const Eigen::Vector3d tau = vectorAt(atom, "<xmlattr>/tau", file);
    _ionPositions.push_back(b.transpose() * tau / alat);
  }
  requireListedAtoms(root, "IONS/NUMBER_OF_ATOMS", "NUMBER_OF_ATOMS", atoms, "IONS", file);

  _eCut = numberAt(root, "PLANE_WAVES/WFC_CUTOFF", file) * HartreeToElectronVolt;
  _sizeOfGvectorGrid << integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr1s", file),
      integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr2s", file),
      integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr3s", file);

  requireCellValues(alat, _realLattice, b, _ionPositions, _eCut, file);
  requireGrid(_sizeOfGvectorGrid, _sizeOfGvectorGrid, file + ": SMOOTH_FFT_GRID", "SMOOTH_FFT_GRID");
  return b;
}

int QCProgramQESPRESSO::_readKpointsBeforeQE6(const ptree& root, const Eigen::Matrix3d& b) {
  const std::string& file = _QESPRESSODataFilename;
  const int n = integerAt(root, "BRILLOUIN_ZONE/NUMBER_OF_K-POINTS", file);
  if (n < 0) throw std::runtime_error(file + ": negative number of k-points");
  // Every k-point has its own element: a count beyond them is damage and must size nothing.
  const std::size_t listed = countChildrenNamed(childAt(root, "BRILLOUIN_ZONE", file), "K-POINT.");
  if (static_cast<std::size_t>(n) > listed) {
    throw std::runtime_error(file + ": NUMBER_OF_K-POINTS is " + std::to_string(n) + ", but BRILLOUIN_ZONE lists " +
                             std::to_string(listed) + " k-points");
  }
  _numberOfKpoints = n;
  _kcoord.resize(3, n);
  _kweights.resize(n);
  const Eigen::Matrix3d bInverse = b.inverse();
  for (int k = 1; k <= n; ++k) {
    const std::string kpoint = "BRILLOUIN_ZONE/K-POINT." + std::to_string(k);
    _kweights(k - 1) = numberAt(root, kpoint + "/<xmlattr>/WEIGHT", file);
    _kcoord.col(k - 1) = bInverse * vectorAt(root, kpoint + "/<xmlattr>/XYZ", file);
    char folder[32];
    std::snprintf(folder, sizeof folder, "K%05d", k);
    _QESPRESSOKPointsDirs.push_back(_QESPRESSOSaveDir + folder);
  }
  requireFiniteValues(_kcoord, file + ": the k-point coordinates");
  for (int k = 0; k < n; ++k) {
    const std::string what = file + ": the weight of k-point " + std::to_string(k + 1);
    requireFiniteValue(_kweights(k), what);
    if (_kweights(k) < 0.0) {
      throw std::runtime_error(what + " is " + readerValueChecks::numberText(_kweights(k)) + ", below 0");
    }
  }
  if (!(_kweights.sum() > 0.0)) throw std::runtime_error(file + ": the k-point weights add up to 0");
  _kweights /= _kweights.sum();
  return n;
}

void QCProgramQESPRESSO::_readBandsAndFermiLevelBeforeQE6(const ptree& root) {
  const std::string& file = _QESPRESSODataFilename;
  _numberOfSpins = integerAt(root, "BAND_STRUCTURE_INFO/NUMBER_OF_SPIN_COMPONENTS", file);
  if (_numberOfSpins != 1 && _numberOfSpins != 2) {
    throw std::runtime_error(file + ": NUMBER_OF_SPIN_COMPONENTS is " + std::to_string(_numberOfSpins) +
                             ", not 1 or 2");
  }
  _numberOfBands = integerAt(root, "BAND_STRUCTURE_INFO/NUMBER_OF_BANDS", file);
  if (_numberOfBands < 1) {
    throw std::runtime_error(file + ": NUMBER_OF_BANDS is " + std::to_string(_numberOfBands));
  }

  // A Fortran logical: .true./.false. with or without periods, T/F, or 1/0, in any case.
  std::string twoFermiEnergies = textAt(root, "MAGNETIZATION_INIT/TWO_FERMI_ENERGIES", file);
  boost::algorithm::trim(twoFermiEnergies);
  boost::algorithm::trim_if(twoFermiEnergies, boost::algorithm::is_any_of("."));
  boost::algorithm::to_lower(twoFermiEnergies);
  const bool oneFermiLevel = twoFermiEnergies == "f" || twoFermiEnergies == "false" || twoFermiEnergies == "0";
  const bool twoFermiLevels = twoFermiEnergies == "t" || twoFermiEnergies == "true" || twoFermiEnergies == "1";
  if (!oneFermiLevel && !twoFermiLevels) {
    throw std::runtime_error(file + ": TWO_FERMI_ENERGIES is neither true nor false");
  }
  if (oneFermiLevel) {
    _fermiEne = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY", file) * HartreeToElectronVolt;
    _fermiLevelField = "FERMI_ENERGY";
  } else {
    _fermiLevelField = "FERMI_ENERGY_UP";
    _fermiEne = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY_UP", file) * HartreeToElectronVolt;
    _deltaFermi = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY_DOWN", file) * HartreeToElectronVolt - _fermiEne;
  }
}

void QCProgramQESPRESSO::_readElectronCountAndCharge(const ptree& espresso, const ptree& bands) {
  const std::string& file = _QESPRESSODataFilename;
  _dataFileElectrons = std::numeric_limits<double>::quiet_NaN();
  _dataFileTotalCharge = std::numeric_limits<double>::quiet_NaN();
  if (optionalChildAt(bands, "nelec", file)) _dataFileElectrons = numberAt(bands, "nelec", file);
  if (optionalChildAt(espresso, "input/bands/tot_charge", file)) {
    _dataFileTotalCharge = numberAt(espresso, "input/bands/tot_charge", file);
  }
}

void QCProgramQESPRESSO::_QESPRESSOReaderCellParameters4QE6Above() {
  const std::string& file = _QESPRESSODataFilename;
  // The document the recognition parsed, when it is still at hand.
  const auto parsed = _dataFileDocument ? _dataFileDocument : std::make_shared<const ptree>(parseXml(file));
  // Kept for the band energies only while they are still to be read.
  if (!_bandEnergiesRead) _dataFileDocument = parsed;
  const ptree& document = *parsed;
  const ptree& espresso = documentElement(document, "qes:espresso", file);
  _clearDataFileLists();
  try {
    const ptree& output = childAt(espresso, "output", file);
    requireCutOffOfTheRun(espresso, output, file);
    const Eigen::Matrix3d b = _readCellOfVersion6(output);
    _QESPRESSOCellOfTheRun = requireStructureOfTheRun(espresso, output, file);

    const ptree& bands = childAt(output, "band_structure", file);
    _readElectronCountAndCharge(espresso, bands);
    const int n = _readKpointsOfVersion6(bands, b);

    _numberOfSpins = readSingleBooleanFromText(textAt(output, "magnetization/lsda", file), file + ": lsda") ? 2 : 1;
    requireSpinSettingOfTheRun(espresso, bands, _numberOfSpins == 2, file);
    requireWeights(_kweights, _numberOfSpins, file);
    _kweights /= _kweights.sum();
    const std::string bandCount = _numberOfSpins == 1 ? "nbnd" : "nbnd_up";
    _numberOfBands = integerAt(bands, bandCount, file);
    if (_numberOfSpins == 2 && optionalChildAt(bands, "nbnd_dw", file)) {
      const int down = integerAt(bands, "nbnd_dw", file);
      if (down != _numberOfBands) {
        throw std::runtime_error(file + ": band_structure gives nbnd_up " + std::to_string(_numberOfBands) +
                                 " but nbnd_dw " + std::to_string(down) +
                                 ", where pw.x computes as many bands in each spin channel");
      }
    }
    // Every k-point lists the energies of all bands of all spin channels, each number taking at
    // least two characters: a band count the file cannot hold is damage and must size nothing.
    // (Each list is checked against the count when it is read.)
    const std::uintmax_t fileBytes = boost::filesystem::file_size(file);
    const std::uint64_t listedEnergies =
        static_cast<std::uint64_t>(std::max(_numberOfBands, 0)) * _numberOfSpins * static_cast<std::uint64_t>(n);
    if (_numberOfBands < 1) {
      throw std::runtime_error(file + ": " + bandCount + " is " + std::to_string(_numberOfBands) +
                               "; a calculation has at least one band");
    }
    if (2 * listedEnergies > fileBytes) {
      throw std::runtime_error(file + ": " + bandCount + " is " + std::to_string(_numberOfBands) + ", but the " +
                               std::to_string(fileBytes) + " bytes of the file cannot hold the eigenvalues of " +
                               std::to_string(_numberOfBands) + " bands at " + std::to_string(n) + " k-points");
    }

    _readFermiLevelOfVersion6(bands);
    requireTotalMagnetizationOfTheRun(espresso, bands, _numberOfSpins, file);
    requireFiniteValue(_fermiEne, file + ": the Fermi level");
    requireFiniteValue(_deltaFermi, file + ": the second Fermi level");
    requireBandEnergyValue(_fermiEne, _eCut, file + ": the Fermi level");
    requireBandEnergyValue(_fermiEne + _deltaFermi, _eCut, file + ": the second Fermi level");
    _fermiLevelCheck.setOccupationScheme(occupationSchemeOfBands(bands, _eCut, file));
    requireInputEchoAsUsed(espresso, bands, _numberOfBands, bandCount, file);
    // pw.x writes a state's share of its k-point's weight, in units of the weight where it has one
    _fermiLevelCheck.writesZeroWeightKpointsEmpty("pw.x");
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(std::string("\nERROR: There is something wrong with your Quantum Espresso calculation,") +
                  "\nERROR: and/or some of the variables cannot be read." +
                  "\nERROR: Please restart it from scratch and try again.\n");
    throw std::runtime_error("failure in " + file);
  }
  // Only a data file sound in itself is held against the input file.
  _requireDataFileOfTheInput(espresso);
}

Eigen::Matrix3d QCProgramQESPRESSO::_readCellOfVersion6(const ptree& output) {
  const std::string& file = _QESPRESSODataFilename;
  const double alat = numberAt(output, "atomic_structure/<xmlattr>/alat", file);
  Eigen::Matrix3d latticeBohr;
  latticeBohr << vectorAt(output, "atomic_structure/cell/a1", file), vectorAt(output, "atomic_structure/cell/a2", file),
      vectorAt(output, "atomic_structure/cell/a3", file);
  setLattices(latticeBohr, _realLattice, _recLattice, _cellVolume);
  Eigen::Matrix3d b;
  b << vectorAt(output, "basis_set/reciprocal_lattice/b1", file),
      vectorAt(output, "basis_set/reciprocal_lattice/b2", file),
      vectorAt(output, "basis_set/reciprocal_lattice/b3", file);

  for (const auto& atom : childAt(output, "atomic_structure/atomic_positions", file)) {
    if (atom.first == "<xmlattr>" || atom.first == "<xmlcomment>") continue;
    const std::string label = textAt(atom.second, "<xmlattr>/name", file);
    _elementNames.push_back(elementFromLabel(label));
    _speciesLabels.push_back(boost::algorithm::trim_copy(label));
    const std::vector<double> tau = readExactNumbersFromText(atom.second.data(), 3, file + ": atomic_positions");
    _ionPositions.push_back(b.transpose() * Eigen::Vector3d(tau[0], tau[1], tau[2]) / alat);
  }
  requireListedAtoms(output, "atomic_structure/<xmlattr>/nat", "the nat of atomic_structure", _ionPositions.size(),
                     "its atomic_positions", file);
  _dataFileSpeciesFiles.clear();
  if (optionalChildAt(output, "atomic_species", file)) {
    for (const auto& species : childAt(output, "atomic_species", file)) {
      if (species.first != "species" || species.second.count("pseudo_file") == 0) continue;
      _dataFileSpeciesFiles[boost::algorithm::trim_copy(textAt(species.second, "<xmlattr>/name", file))] =
          boost::algorithm::trim_copy(textAt(species.second, "pseudo_file", file));
    }
  }

  _dataFileFunctional.clear();
  if (optionalChildAt(output, "dft/functional", file)) {
    _dataFileFunctional = boost::algorithm::trim_copy(textAt(output, "dft/functional", file));
  }
  _eCut = numberAt(output, "basis_set/ecutwfc", file) * HartreeToElectronVolt;
  _sizeOfGvectorGrid << integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr1", file),
      integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr2", file),
      integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr3", file);
  // The wavefunctions' grid is the coarser one: it never exceeds the grid of the density.
  Eigen::Vector3i densityGrid = _sizeOfGvectorGrid;
  std::string densityGridPath = "basis_set/fft_smooth";
  if (optionalChildAt(output, "basis_set/fft_grid", file)) {
    densityGridPath = "basis_set/fft_grid";
    densityGrid << integerAt(output, "basis_set/fft_grid/<xmlattr>/nr1", file),
        integerAt(output, "basis_set/fft_grid/<xmlattr>/nr2", file),
        integerAt(output, "basis_set/fft_grid/<xmlattr>/nr3", file);
  }
  requireCellValues(alat, _realLattice, b, _ionPositions, _eCut, file);
  requireGrid(_sizeOfGvectorGrid, densityGrid, file + ": basis_set/fft_smooth", densityGridPath);
  return b;
}

int QCProgramQESPRESSO::_readKpointsOfVersion6(const ptree& bands, const Eigen::Matrix3d& b) {
  const std::string& file = _QESPRESSODataFilename;
  const int n = integerAt(bands, "nks", file);
  if (n < 0) throw std::runtime_error(file + ": negative number of k-points");
  const std::size_t listed = bands.count("ks_energies");
  if (static_cast<std::size_t>(n) != listed) {
    throw std::runtime_error(file + ": " + std::to_string(listed) + " ks_energies elements but nks = " +
                             std::to_string(n));
  }
  _numberOfKpoints = n;
  _kcoord.resize(3, n);
  _kweights.resize(n);
  const Eigen::Matrix3d bInverse = b.inverse();
  int k = 0;
  for (const auto& child : bands) {
    if (child.first != "ks_energies") continue;
    if (k == n) throw std::runtime_error(file + ": more ks_energies elements than nks = " + std::to_string(n));
    _kweights(k) = numberAt(child.second, "k_point/<xmlattr>/weight", file);
    const std::vector<double> kappa =
        readExactNumbersFromText(textAt(child.second, "k_point", file), 3, file + ": k_point");
    _kcoord.col(k) = bInverse * Eigen::Vector3d(kappa[0], kappa[1], kappa[2]);
    _PWAtKpoint.push_back(integerAt(child.second, "npw", file));
    requirePlanewaveCount(_PWAtKpoint.back(), _sizeOfGvectorGrid, k, file);
    ++k;
  }
  if (k != n) {
    throw std::runtime_error(file + ": " + std::to_string(k) + " ks_energies elements but nks = " + std::to_string(n));
  }
  requireFiniteValues(_kcoord, file + ": the k-point coordinates");
  return n;
}

void QCProgramQESPRESSO::_readFermiLevelOfVersion6(const ptree& bands) {
  const std::string& file = _QESPRESSODataFilename;
  // Insulators have a highest occupied level, metals a Fermi energy; a fixed total
  // magnetisation gives each spin channel its own Fermi level. The first of them the file
  // holds is the one taken, and it must be a number: a damaged one is not passed over.
  if (bands.count("highestOccupiedLevel") != 0) {
    _fermiEne = numberAt(bands, "highestOccupiedLevel", file) * HartreeToElectronVolt;
    _fermiLevelField = "highestOccupiedLevel";
  } else if (bands.count("fermi_energy") != 0) {
    _fermiEne = numberAt(bands, "fermi_energy", file) * HartreeToElectronVolt;
    _fermiLevelField = "fermi_energy";
  } else if (bands.count("two_fermi_energies") != 0) {
    _fermiLevelField = "two_fermi_energies";
    const std::vector<double> levels =
        readExactNumbersFromText(textAt(bands, "two_fermi_energies", file), 2, file + ": two_fermi_energies");
    _fermiEne = levels[0] * HartreeToElectronVolt;
    _deltaFermi = (levels[1] - levels[0]) * HartreeToElectronVolt;
  } else {
    throw std::runtime_error(file + ": band_structure holds none of highestOccupiedLevel, fermi_energy and "
                             "two_fermi_energies, so the Fermi level is unknown");
  }
}

void QCProgramQESPRESSO::_addBandValuesOfOlderLayout(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  if (_numberOfSpins < 1) return;
  // The older layout names no scheme: only finite occupations are asked for.
  const OccupationScheme scheme;
  if (static_cast<int>(_QESPRESSOKPointsDirs.size()) < _numberOfKpoints ||
      static_cast<int>(kpoints->size()) < _numberOfKpoints) {
    throwWithErrorLine(_QESPRESSODataFilename + ": the k-point folders do not match the k-points");
  }
  for (int spin = 1; spin <= _numberOfSpins; ++spin) {
    const double shift = spin == 2 ? _deltaFermi : 0.0;
    for (int k = 0; k < _numberOfKpoints; ++k) {
      const std::string file = _QESPRESSOKPointsDirs[k] + (_numberOfSpins == 1 ? std::string("/eigenval.xml")
                                                                               : "/eigenval" + std::to_string(spin) + ".xml");
      const ptree document = parseXml(file);
      const ptree& root = documentElement(document, "Root", file);
      PWKpoint& kpoint = *(*kpoints)[k];
      int m = 0;
      std::vector<double> energies;
      std::vector<double> occupations;
      // The checks throw without writing; the one "ERROR: " line is written here.
      try {
        m = integerAt(root, "INFO/<xmlattr>/nbnd", file);
        if (m < 0 || static_cast<std::size_t>(m) > kpoint.getBands().size()) {
          throw std::runtime_error(file + ": nbnd " + std::to_string(m) + " does not fit the " +
                                   std::to_string(kpoint.getBands().size()) + " bands of the k-point");
        }
        energies = readExactNumbersFromText(textAt(root, "EIGENVALUES", file), m, file + ": EIGENVALUES");
        occupations = readExactNumbersFromText(textAt(root, "OCCUPATIONS", file), m, file + ": OCCUPATIONS");
        requireAscendingEnergies(energies.data(), m, file);
        for (int band = 0; band < m; ++band) {
          if (!readerValueChecks::bandValuesAreSound(energies[band], occupations[band], 1.0, scheme,
                                                     occupationRounding)) {
            requireBandValues(energies[band], occupations[band], scheme, file + ": band " + std::to_string(band + 1));
          }
          requireBandEnergyValue(energies[band] * HartreeToElectronVolt, _eCut,
                                 file + ": the energy of band " + std::to_string(band + 1));
        }
      } catch (const std::exception& error) {
        printErrorLine(error.what());
        throw;
      }
      for (int band = 0; band < m; ++band) {
        kpoint.getBands()[band].addEigenvalue(energyOnSharedFermiLevel(energies[band] * HartreeToElectronVolt, shift));
        kpoint.getBands()[band].addOccupationNumber(occupations[band]);
      }
    }
  }
  _fermiLevelCheck.keepBands(*kpoints, 2.0 / _numberOfSpins);
}

void QCProgramQESPRESSO::addEigenvaluesAndOccupationsNumbersToKpoints(
    std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  if (!_qe6Above) {
    _addBandValuesOfOlderLayout(kpoints);
    return;
  }

  const std::string& file = _QESPRESSODataFilename;
  const OccupationScheme& scheme = _fermiLevelCheck.occupationScheme();
  // The document the cell was read from, when it is still at hand; released afterwards.
  std::shared_ptr<const ptree> kept;
  kept.swap(_dataFileDocument);
  _bandEnergiesRead = true;
  if (!kept) kept = std::make_shared<const ptree>(parseXml(file));
  const ptree& document = *kept;
  const ptree& espresso = documentElement(document, "qes:espresso", file);
  try {
    requireKpointsAndBands(*kpoints, _numberOfKpoints, _numberOfBands, file);
    const ptree& bands = childAt(espresso, "output/band_structure", file);
    const std::size_t valuesPerKpoint = static_cast<std::size_t>(_numberOfSpins) * _numberOfBands;
    // the states of each channel as the file holds them, for a moment held fixed
    std::vector<std::vector<ChannelState>> channelStates(static_cast<std::size_t>(_numberOfSpins));
    int k = 0;
    for (const auto& child : bands) {
      if (child.first != "ks_energies") continue;
      if (k == _numberOfKpoints) throw std::runtime_error(file + ": more ks_energies elements than k-points");
      const std::vector<double> energies =
          readExactNumbersFromText(textAt(child.second, "eigenvalues", file), valuesPerKpoint, file + ": eigenvalues");
      const std::vector<double> occupations =
          readExactNumbersFromText(textAt(child.second, "occupations", file), valuesPerKpoint, file + ": occupations");
      for (int spin = 0; spin < _numberOfSpins; ++spin) {
        const std::size_t first = static_cast<std::size_t>(spin) * _numberOfBands;
        requireAscendingEnergies(&energies[first], _numberOfBands,
                                 file + ": k-point " + std::to_string(k + 1) + ", spin " + std::to_string(spin + 1));
      }
      PWKpoint& kpoint = *(*kpoints)[k];
      std::size_t value = 0;
      for (int spin = 0; spin < _numberOfSpins; ++spin) {
        for (int band = 0; band < _numberOfBands; ++band, ++value) {
          // The second channel is shifted so that both Fermi levels fall on the first one.
          const double shift = spin == 1 ? _deltaFermi : 0.0;
          const double energy = energies[value] * HartreeToElectronVolt;
          if (!readerValueChecks::bandValuesAreSound(energies[value], occupations[value], 1.0, scheme,
                                                     occupationRounding) ||
              !readerValueChecks::bandEnergyIsSound(energy, _eCut)) {
            const std::string where = file + ": band " + std::to_string(band + 1) + " of spin " +
                                      std::to_string(spin + 1) + " of k-point " + std::to_string(k + 1);
            requireBandValues(energies[value], occupations[value], scheme, where);
            requireBandEnergyValue(energy, _eCut, where + ", eigenvalue");
          }
          kpoint.getBands()[band].addEigenvalue(energyOnSharedFermiLevel(energy, shift));
          kpoint.getBands()[band].addOccupationNumber(occupations[value]);
          channelStates[static_cast<std::size_t>(spin)].push_back({energy, occupations[value], _kweights[k]});
        }
      }
      ++k;
    }
    if (_fermiLevelField == "two_fermi_energies") {
      // A moment held fixed (tot_magnetization) fills each channel up to a level of its own,
      // found by a bisection that leaves the channel's count within channelCountSolve.
      if (optionalChildAt(espresso, totalMagnetizationPath, file)) {
        const double moment = numberAt(espresso, totalMagnetizationPath, file);
        const std::string problem = fixedMomentProblem(channelStates, moment, occupationRounding, channelCountSolve,
                                                       file + ": tot_magnetization", file);
        if (!problem.empty()) throw std::runtime_error(problem);
      }
      // Each channel is held against its own level, on the energies the file holds.
      SharedFermiLevel levels = sharedFermiLevelOfPrintedLevels({_fermiEne, _fermiEne + _deltaFermi}, _fermiEne,
                                                                {file + ": the Fermi level (two_fermi_energies, spin 1)",
                                                                 file + ": the Fermi level (two_fermi_energies, spin 2)"});
      _fermiLevelCheck.holdChannelsAgainstOwnLevels(levels);
    }
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(somethingWrongOneLine);
    throw std::runtime_error("failure in " + file);
  }
  _requireDataFileOfTheInput(espresso, true);
  // Both spin channels share the Fermi level once the second one is shifted onto it.
  _fermiLevelCheck.keepBands(*kpoints, 2.0 / _numberOfSpins);
  if (!std::isnan(_dataFileElectrons)) _fermiLevelCheck.setElectronCount(_dataFileElectrons, file + ": nelec");
  _fermiLevelCheck.setWeightRounding(printedWeightRounding, true);
}

std::string QCProgramQESPRESSO::unlistedTetrahedra() {
  // The data file of pw.x 6 names the scheme and the k-point grid and holds the weights the
  // tetrahedra gave each state, but not the tetrahedra themselves.
  const OccupationScheme& scheme = _fermiLevelCheck.occupationScheme();
  if (!_qe6Above || scheme.kind() != OccupationScheme::Kind::tetrahedra) return "";
  return _QESPRESSODataFilename + " (" + scheme.description() + ")";
}

Tetrahedra QCProgramQESPRESSO::getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) {
  const std::string& file = _QESPRESSODataFilename;
  // Only the older layout lists tetrahedra; its caller then integrates without them.
  if (_qe6Above) throw std::runtime_error("could not read tetrahedralist from " + file);
  const ptree document = parseXml(file);
  const ptree& root = document.get_child("Root");
  Tetrahedra tetrahedra;
  try {
    const int n = integerAt(root, "OCCUPATIONS/NUMBER_OF_TETRAHEDRA", file);
    for (int t = 1; t <= n; ++t) {
      const std::string path = "OCCUPATIONS/TETRAHEDRON." + std::to_string(t);
      const std::vector<double> corners = readExactNumbersFromText(textAt(root, path, file), 4, path);
      tetrahedron record;
      record.weight = 1.0 / n;
      for (int j = 0; j < 4; ++j) {
        const double corner = corners[j];
        if (corner != std::floor(corner) || corner < 1 || corner > static_cast<double>(kpoints->size())) {
          throw std::runtime_error(path + " names a k-point outside the list");
        }
        record.corner[j] = (*kpoints)[static_cast<std::size_t>(corner) - 1].get();
      }
      tetrahedra.push_back(record);
    }
  } catch (const std::exception&) {
    throw std::runtime_error("could not read tetrahedralist from " + file);
  }
  return tetrahedra;
}
