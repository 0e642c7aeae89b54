#include "IO/UPFDataSet.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "IO/inputFiles.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "IO/xmlDocument.h"
#include "math/numericalIntegration.h"
#include "utils/errors.h"

namespace {
// Occupations may add up to z_valence with rounding in their last digits.
constexpr double valenceChargeTolerance = 1e-9;

// Quantum ESPRESSO takes projectors of angular momentum 0 up to 3 (its lmaxx).
constexpr int largestProjectorAngularMomentum = 3;

constexpr double doubleEpsilon = std::numeric_limits<double>::epsilon();

// ld1.x, Quantum ESPRESSO's atomic code, computes each chi = (e - T - V_loc) phi~ and sets it
// to 0 from this many points past the cutoff_radius_index it gives the projectors of chi's
// angular momentum (only at the grid's last point, where that lies beyond it).
constexpr std::size_t atomicCodeProjectorTail = 20;

// Two copies of one double written to the same digits read back as the same value; a few
// epsilon of the larger allow for a writer that computed them in another order.
constexpr double sameValueRounding = 4.0 * doubleEpsilon;

//! an integral, the same integral over the sizes of its terms and over their roundings as
//! written, for the rounding of its value
struct RoundedIntegral {
  double value = 0.0;
  double size = 0.0;
  double rounding = 0.0;
  //! the size of the stretch from 0 to the first radius, where the written values fix only the
  //! trend of f: a generator that takes another trend there differs by up to this much
  double origin = 0.0;

  //! how far a generator's integral of the values it held may lie from value: the rounding of
  //! the written values, of two sums of count terms ((count - 1) half-epsilons each at the
  //! worst, and the products that make each term) and the stretch at the origin
  double allowance(std::size_t count) const {
    return rounding + twoSumsRounding(count, size) + origin;
  }
};

//! the integral of f over the first count points of a Quantum ESPRESSO radial grid of weights
//! rab, by the rule its generator ld1.x integrates with: Simpson's rule over an odd number of
//! points (the last one dropped for an even count), plus the stretch from 0 to the first
//! radius, where f grows as r^power; its size is the same integral of size, which bounds |f|
//! and the parts f is computed from, its rounding that of rounding, the rounding of f as written
RoundedIntegral generatorIntegral(const std::vector<double>& f, const std::vector<double>& size,
                                  const std::vector<double>& rounding, const std::vector<double>& rab,
                                  double firstRadius, int power, std::size_t count) {
  const std::size_t n = count % 2 == 0 ? count - 1 : count;
  RoundedIntegral integral;
  for (std::size_t i = 0; i < n; ++i) {
    const double weight = ((i == 0 || i + 1 == n) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0)) * rab[i] / 3.0;
    integral.value += weight * f[i];
    integral.size += weight * size[i];
    integral.rounding += weight * rounding[i];
  }
  integral.value += f[0] * firstRadius / (power + 1);
  integral.origin = size[0] * firstRadius / (power + 1);
  return integral;
}

//! whether generated, the "generated" attribute of a PP_HEADER, names ld1.x, the atomic code of
//! Quantum ESPRESSO, which writes 'Generated using "atomic" code by A. Dal Corso' and its version
//! (in either quotes)
bool generatedByAtomicCode(const std::string& generated) {
  const std::size_t author = generated.find("code by A. Dal Corso");
  return author != std::string::npos && generated.rfind("atomic", author) != std::string::npos;
}

// A path whose levels are separated by '/', since UPF element names contain dots.
boost::property_tree::ptree::path_type slashPath(const std::string& path) {
  return boost::property_tree::ptree::path_type(path, '/');
}

// Said of an element or attribute a data set holds once and that is given more often.
const std::string heldOnce = "a data set holds it once";

// What a data set of the given pseudo_type is, in words.
std::string dataSetKindWords(const std::string& pseudoType) {
  if (pseudoType == "US" || pseudoType == "USPP") return "an ultrasoft pseudopotential";
  if (pseudoType == "NC" || pseudoType == "SL") return "a norm-conserving pseudopotential";
  if (pseudoType == "1/r") return "the bare Coulomb potential of an all-electron calculation";
  return "no PAW data set";
}

// The value of the attribute name in the text of an element's start tag; none when absent.
bool attributeValue(const std::string& tag, const std::string& name, std::string& value) {
  for (std::size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    // A whole attribute name: preceded by white space, followed by '=' (blanks allowed).
    if (at == 0 || !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    std::size_t i = tag.find_first_not_of(" \t\r\n", at + name.size());
    if (i == std::string::npos || tag[i] != '=') continue;
    i = tag.find_first_not_of(" \t\r\n", i + 1);
    if (i == std::string::npos || (tag[i] != '"' && tag[i] != '\'')) continue;
    const std::size_t end = tag.find(tag[i], i + 1);
    if (end == std::string::npos) return false;
    value = boost::algorithm::trim_copy(tag.substr(i + 1, end - i - 1));
    return true;
  }
  return false;
}
}  // namespace

UPFHeaderKind readUPFHeaderKind(const std::string& filename) {
  UPFHeaderKind kind;
  std::ifstream file(filename, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t open = line.find("<PP_HEADER");
    if (open == std::string::npos) continue;
    if (line.compare(open, 11, "<PP_HEADER>") == 0) {
      // Version 1: the lines after the tag give the version number, the element and the type.
      std::string versionLine, elementLine, typeLine;
      if (!std::getline(file, versionLine) || !std::getline(file, elementLine) || !std::getline(file, typeLine)) break;
      std::istringstream words(typeLine);
      if (words >> kind.pseudoType) kind.version = 1;
      break;
    }
    // Version 2: the attributes of the start tag, which may run over several lines.
    std::string tag = line.substr(open);
    while (tag.find('>') == std::string::npos && std::getline(file, line)) tag += "\n" + line;
    if (attributeValue(tag, "pseudo_type", kind.pseudoType)) kind.version = 2;
    break;
  }
  return kind;
}

namespace {

//! what of a UPF data set of version 2 the reading of document missed, in words; the error
//! itself when the document could not be read at all
std::string missingUPFPartWords(const boost::property_tree::ptree& document,
                                const boost::property_tree::ptree_error& error) {
  if (document.empty()) return error.what();
  if (!document.get_child_optional("UPF")) return "it holds no <UPF> element";
  if (!document.get_child_optional(slashPath("UPF/PP_HEADER"))) return "it holds no PP_HEADER";
  for (const std::string attribute : {"pseudo_type", "element"}) {
    if (!document.get_child_optional(slashPath("UPF/PP_HEADER/<xmlattr>/" + attribute)))
      return "its PP_HEADER gives no " + attribute + " attribute";
  }
  return error.what();
}

}  // namespace

void refuseUnreadableDataSet(const std::string& filename, const UPFHeaderKind& kind) {
  if (kind.version == 0 || (kind.version == 2 && kind.pseudoType == "PAW")) return;
  if (kind.pseudoType != "PAW") refuseDataSetOtherThanPAW(filename, kind);
  refuseCalculationKind(filename, "the PP_HEADER (UPF version 1) gives the type \"PAW\": a PAW data set in the UPF "
                                  "format of version 1, which this program does not read",
                        "Convert it to version 2 with Quantum ESPRESSO's upfconv.x -u and put the converted file in "
                        "its place");
}

void refuseDataSetOtherThanPAW(const std::string& filename, const UPFHeaderKind& kind) {
  const std::string header = kind.version == 1 ? "the PP_HEADER (UPF version 1) gives the type \"" + kind.pseudoType + "\""
                                               : "PP_HEADER gives pseudo_type=\"" + kind.pseudoType + "\"";
  refuseCalculationKind(filename, header + ": " + dataSetKindWords(kind.pseudoType) +
                                      ", not a PAW data set; this program projects PAW calculations only",
                        "Rerun pw.x with a PAW data set of this element in ATOMIC_SPECIES (its PP_HEADER gives "
                        "pseudo_type=\"PAW\")");
}

UPFDataSet::UPFDataSet(const std::string& filename) : _filename(filename) {
  if (!openInputFile(filename).good()) throwWithErrorLine(filename + ": cannot be opened");
  boost::property_tree::ptree document;
  try {
    document = readXmlDocument(filename);
    _upf = document.get_child("UPF");
    _pseudoType = _upf.get<std::string>(slashPath("PP_HEADER/<xmlattr>/pseudo_type"));
    _element = _upf.get<std::string>(slashPath("PP_HEADER/<xmlattr>/element"));
  } catch (const boost::property_tree::ptree_error& error) {
    refuseUnreadableDataSet(filename, readUPFHeaderKind(filename));
    throwWithErrorLine(filename + ": not a UPF data set of version 2: " + missingUPFPartWords(document, error) +
                       ". A data set as pw.x reads it (version 2) has a <UPF> element whose PP_HEADER gives "
                       "element=\"...\" and pseudo_type=\"PAW\"; put the data set pw.x ran with in its place.");
  }
  try {
    // A second header would be read past in silence: the first names the element and kind.
    for (const char* path : {"PP_HEADER/<xmlattr>/pseudo_type", "PP_HEADER/<xmlattr>/element"}) {
      singleChildAt(_upf, path, filename, heldOnce);
    }
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
  boost::algorithm::trim(_element);
}

std::string UPFDataSet::_text(const std::string& path) const {
  const auto node = optionalSingleChildAt(_upf, path, _filename, heldOnce);
  if (!node) throw std::runtime_error(_filename + ": " + path + " is missing");
  return node->data();
}

std::vector<double> UPFDataSet::_numbers(const std::string& path, std::size_t count, const std::string& countSource,
                                         std::vector<double>& roundings) const {
  const std::string text = _text(path);
  // A generator writes an array's points and no more: numbers past them belong to no grid.
  const std::size_t words = countWords(text);
  if (words > count) {
    throw std::runtime_error(_filename + ": " + path + " holds " + std::to_string(words) + " numbers, but " +
                             countSource + " gives " + std::to_string(count) + "; a data set holds exactly that many");
  }
  std::vector<double> numbers = readNumbersFromText(text, count, _filename + ": " + path);
  // A generator writes an array in one format: its numbers show the format's digits, which a
  // number of other digits among them (one written by hand) does not change.
  std::vector<double> written = writtenRoundings(text);
  written.erase(std::remove(written.begin(), written.end(), 0.0), written.end());
  double format = 0.0;
  if (!written.empty()) {
    std::nth_element(written.begin(), written.begin() + written.size() / 2, written.end());
    format = written[written.size() / 2];
  }
  roundings.assign(count, format);
  return numbers;
}

void UPFDataSet::readDataSet() {
  try {
    _readDataSet();
  } catch (const ReportedError&) {
    throw;
  } catch (const std::exception& error) {
    throwWithErrorLine(error.what());
  }
}

void UPFDataSet::_readDataSet() {
  _functional = _text("PP_HEADER/<xmlattr>/functional");
  _valenceCharge = readSingleNumberFromText(_text("PP_HEADER/<xmlattr>/z_valence"),
                                            _filename + ": PP_HEADER z_valence");
  const int meshSize =
      readSingleIntegerFromText(_text("PP_MESH/<xmlattr>/mesh"), _filename + ": PP_MESH mesh");
  if (meshSize < simpsonRuleLeastPoints) {
    throw std::runtime_error(_filename + ": PP_MESH gives mesh " + std::to_string(meshSize) +
                             "; Simpson's rule, by which the generators of Quantum ESPRESSO's data sets integrate "
                             "on their radial grids, needs " + std::to_string(simpsonRuleLeastPoints) +
                             " points at least");
  }
  const std::size_t mesh = static_cast<std::size_t>(meshSize);
  if (const auto headerMesh = optionalSingleChildAt(_upf, "PP_HEADER/<xmlattr>/mesh_size", _filename, heldOnce)) {
    if (readSingleIntegerFromText(headerMesh->data(), _filename + ": PP_HEADER mesh_size") != meshSize) {
      throw std::runtime_error(_filename + ": PP_HEADER gives mesh_size " + headerMesh->data() +
                               ", but PP_MESH gives mesh " + std::to_string(meshSize) + "; both count the radial grid");
    }
  }
  const std::string meshSource = "PP_MESH mesh";
  WrittenRoundings roundings;
  _radii = _numbers("PP_MESH/PP_R", mesh, meshSource, roundings.radii);
  _radialWeights = _numbers("PP_MESH/PP_RAB", mesh, meshSource, roundings.weights);
  _holdRadialGrid(roundings);
  const int numberOfProjectors = readSingleIntegerFromText(
      _text("PP_HEADER/<xmlattr>/number_of_proj"), _filename + ": PP_HEADER number_of_proj");

  const auto nonlocal = optionalSingleChildAt(_upf, "PP_NONLOCAL", _filename, heldOnce);
  if (!nonlocal) throw std::runtime_error(_filename + ": PP_NONLOCAL is missing");
  const std::size_t betaElements = countChildrenNamed(*nonlocal, "PP_BETA");
  // Q_ij and the partial waves are indexed by number_of_proj, the projectors by
  // the PP_BETA elements; a data set where they differ cannot be paired up.
  if (numberOfProjectors != static_cast<int>(betaElements)) {
    throw std::runtime_error(_filename + ": number_of_proj is " + std::to_string(numberOfProjectors) +
                       " but PP_NONLOCAL holds " + std::to_string(betaElements) + " PP_BETA elements");
  }
  // Projector i is the element PP_BETA.i wherever it stands in the file, as Q_ij and the
  // partial waves PP_AEWFC.i and PP_PSWFC.i are taken by their index.
  _projectorAngularMomenta.clear();
  _projectorCutoffIndices.clear();
  // l_max is the largest angular momentum of the projectors; where a data set omits it, the
  // largest Quantum ESPRESSO takes bounds them.
  int largestAngularMomentum = largestProjectorAngularMomentum;
  std::string largestAngularMomentumSource = "Quantum ESPRESSO";
  if (const auto lMax = optionalSingleChildAt(_upf, "PP_HEADER/<xmlattr>/l_max", _filename, heldOnce)) {
    largestAngularMomentum = readSingleIntegerFromText(lMax->data(), _filename + ": PP_HEADER l_max");
    if (largestAngularMomentum < 0 || largestAngularMomentum > largestProjectorAngularMomentum) {
      throw std::runtime_error(_filename + ": PP_HEADER gives l_max " + lMax->data() +
                               "; Quantum ESPRESSO takes projectors of angular momentum 0 to " +
                               std::to_string(largestProjectorAngularMomentum));
    }
    largestAngularMomentumSource = "this data set (PP_HEADER l_max)";
  }
  for (std::size_t i = 1; i <= betaElements; ++i) {
    const std::string name = "PP_BETA." + std::to_string(i);
    const auto beta = optionalSingleChildAt(*nonlocal, name, _filename, heldOnce);
    if (!beta) throw std::runtime_error(_filename + ": PP_NONLOCAL has no " + name);
    const auto index = beta->get_optional<std::string>("<xmlattr>.index");
    if (index && readSingleIntegerFromText(*index, _filename + ": " + name + " index") != static_cast<int>(i)) {
      throw std::runtime_error(_filename + ": " + name + " has the index " + *index);
    }
    const auto l = beta->get_optional<std::string>("<xmlattr>.angular_momentum");
    if (!l) throw std::runtime_error(_filename + ": " + name + " has no angular_momentum");
    const int momentum = readSingleIntegerFromText(*l, _filename + ": " + name + " angular_momentum");
    if (momentum < 0 || momentum > largestAngularMomentum) {
      throw std::runtime_error(_filename + ": " + name + " has angular_momentum " + *l + "; the projectors of " +
                               largestAngularMomentumSource + " have 0 to " + std::to_string(largestAngularMomentum));
    }
    _projectorAngularMomenta.push_back(momentum);
    // The generator makes a projector dual to the pseudo partial waves over the points up to this one.
    const auto cutoff = beta->get_optional<std::string>("<xmlattr>.cutoff_radius_index");
    if (!cutoff) throw std::runtime_error(_filename + ": " + name + " has no cutoff_radius_index");
    const int cutoffIndex = readSingleIntegerFromText(*cutoff, _filename + ": " + name + " cutoff_radius_index");
    if (cutoffIndex < 1 || cutoffIndex > meshSize) {
      throw std::runtime_error(_filename + ": " + name + " has cutoff_radius_index " + std::to_string(cutoffIndex) +
                               ", but the radial grid has the points 1 to " + std::to_string(meshSize) +
                               " (PP_MESH mesh)");
    }
    // The generator makes the projector dual over these points by Simpson's rule.
    if (cutoffIndex < simpsonRuleLeastPoints) {
      throw std::runtime_error(_filename + ": " + name + " has cutoff_radius_index " + std::to_string(cutoffIndex) +
                               "; Simpson's rule, by which its generator makes it dual to the pseudo partial waves "
                               "over the points up to that index, needs " + std::to_string(simpsonRuleLeastPoints) +
                               " points at least");
    }
    _projectorCutoffIndices.push_back(static_cast<std::size_t>(cutoffIndex));
  }
  _projectorPoints = _readProjectorPoints(meshSize);

  const std::size_t n = _projectorAngularMomenta.size();
  const std::vector<double> q =
      _numbers("PP_NONLOCAL/PP_AUGMENTATION/PP_Q", n * n, "number_of_proj squared", roundings.charges);
  _augmentationCharges = Eigen::Map<const Eigen::MatrixXd>(q.data(), n, n);

  _projectors.assign(n, {});
  _aePartialWaves.assign(n, {});
  _psPartialWaves.assign(n, {});
  roundings.projectors.assign(n, {});
  roundings.allElectron.assign(n, {});
  roundings.pseudo.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i + 1);
    _projectors[i] = _numbers("PP_NONLOCAL/PP_BETA." + k, mesh, meshSource, roundings.projectors[i]);
    _aePartialWaves[i] = _numbers("PP_FULL_WFC/PP_AEWFC." + k, mesh, meshSource, roundings.allElectron[i]);
    _psPartialWaves[i] = _numbers("PP_FULL_WFC/PP_PSWFC." + k, mesh, meshSource, roundings.pseudo[i]);
  }
  const auto generated = optionalSingleChildAt(_upf, "PP_HEADER/<xmlattr>/generated", _filename, heldOnce);
  if (generated && generatedByAtomicCode(generated->data())) _holdAtomicCodeProjectorTails();
  // Quantum ESPRESSO never reads a projector past its first kkbeta points, where the generator
  // still writes some values: those are dropped here as they are there.
  for (std::size_t i = 0; i < n; ++i) {
    _projectors[i].resize(_projectorPoints);
    roundings.projectors[i].resize(_projectorPoints);
  }
  _holdPartialWaves();
  _holdAugmentationCharges(roundings);
  _holdDuality(roundings);
  _integrateAugmentationFunctionsAsPwx(mesh, meshSource);

  // Nothing else is read: the header's energies (core_energy, total_psenergy) and suggested
  // cut-offs, PP_LOCAL, PP_DIJ, PP_PAW and the l > 0 parts of PP_QIJL take no part in a
  // projection.
  _valenceOrbitals = valenceOrbitalsFromInfo(_text("PP_INFO"), _valenceCharge);
  // Everything is read: the parsed document, several times the size of the numbers, goes,
  // since the data sets of all elements are held at once.
  boost::property_tree::ptree().swap(_upf);
}

std::size_t UPFDataSet::_readProjectorPoints(int meshSize) const {
  // Quantum ESPRESSO integrates every projector of a data set over the same points, those up to
  // kkbeta: the largest cutoff_radius_index, raised for a PAW data set to the augmentation's
  // cutoff_r_index where it gives one. A projector's own cutoff_radius_index shortens it no
  // further.
  std::size_t points = 0;
  for (const std::size_t index : _projectorCutoffIndices) points = std::max(points, index);
  const std::string path = "PP_NONLOCAL/PP_AUGMENTATION/<xmlattr>/cutoff_r_index";
  if (const auto augmentation = optionalSingleChildAt(_upf, path, _filename, heldOnce)) {
    const int index =
        readSingleIntegerFromText(augmentation->data(), _filename + ": PP_AUGMENTATION cutoff_r_index");
    if (index < 1 || index > meshSize) {
      throw std::runtime_error(_filename + ": PP_NONLOCAL/PP_AUGMENTATION has cutoff_r_index " +
                               std::to_string(index) + ", but the radial grid has the points 1 to " +
                               std::to_string(meshSize) + " (PP_MESH mesh)");
    }
    points = std::max(points, static_cast<std::size_t>(index));
  }
  return points;
}

namespace {

//! the position just past the '>' of the first opening tag of element name at or after from
//! in text; npos where there is none or it closes itself
std::size_t openingTagEnd(const std::string& text, const std::string& name, std::size_t from) {
  const std::string start = "<" + name;
  for (std::size_t at = text.find(start, from); at != std::string::npos; at = text.find(start, at + 1)) {
    const std::size_t after = at + start.size();
    if (after >= text.size()) return std::string::npos;
    const char next = text[after];
    // "<PP_R" begins "<PP_RAB" too: the name ends where the tag's attributes or end begin.
    if (!std::isspace(static_cast<unsigned char>(next)) && next != '>' && next != '/') continue;
    const std::size_t end = text.find('>', after);
    if (end == std::string::npos || text[end - 1] == '/') return std::string::npos;
    return end + 1;
  }
  return std::string::npos;
}

}  // namespace

std::string UPFDataSet::_lineOfValue(const std::string& path, std::size_t index) const {
  const std::size_t line = _lineNumberOfValue(path, index);
  return line == 0 ? std::string() : " (line " + std::to_string(line) + " of the file)";
}

std::size_t UPFDataSet::_lineNumberOfValue(const std::string& path, std::size_t index) const {
  std::ifstream file(_filename, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> levels;
  boost::algorithm::split(levels, path, boost::algorithm::is_any_of("/"));
  std::size_t at = openingTagEnd(text, "UPF", 0);
  for (const std::string& level : levels) {
    if (at == std::string::npos) return 0;
    at = openingTagEnd(text, level, at);
  }
  if (at == std::string::npos) return 0;
  for (std::size_t seen = 0;; ++seen) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at >= text.size() || text[at] == '<') return 0;
    if (seen == index) {
      return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
    }
    while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '<') ++at;
  }
}

void UPFDataSet::_holdAtomicCodeProjectorTails() const {
  // ld1.x gives every projector of one angular momentum the largest cutoff_radius_index among
  // them and sets each chi to 0 from atomicCodeProjectorTail points past it. A projector is a
  // combination of the chi of its own angular momentum alone (the matrix ld1.x inverts pairs
  // only projectors of one momentum, so its inverse holds exact zeros between two momenta):
  // past that point it is 0 to the last bit, whatever rounding went before.
  const std::size_t mesh = _radii.size();
  for (std::size_t i = 0; i < _projectors.size(); ++i) {
    std::size_t cutoff = 0;
    for (std::size_t j = 0; j < _projectors.size(); ++j) {
      if (_projectorAngularMomenta[j] == _projectorAngularMomenta[i]) {
        cutoff = std::max(cutoff, _projectorCutoffIndices[j]);
      }
    }
    const std::size_t firstZero = std::min(cutoff + atomicCodeProjectorTail, mesh);
    const std::vector<double>& projector = _projectors[i];
    for (std::size_t p = firstZero - 1; p < projector.size(); ++p) {
      if (projector[p] == 0.0) continue;
      const std::string tail = std::to_string(atomicCodeProjectorTail) +
                               " points past their largest cutoff_radius_index (" + std::to_string(cutoff) + ")";
      const std::string where = cutoff + atomicCodeProjectorTail <= mesh
                                    ? "from point " + std::to_string(firstZero) + " on, " + tail
                                    : "at the grid's last point, " + std::to_string(mesh) + ", which comes before " +
                                          tail;
      throw std::runtime_error(_filename + ": PP_NONLOCAL/PP_BETA." + std::to_string(i + 1) + " value " +
                               std::to_string(p + 1) + " is " + readerValueChecks::numberText(projector[p]) +
                               ", but ld1.x, the generator PP_HEADER generated names, writes the projectors of "
                               "angular momentum " + std::to_string(_projectorAngularMomenta[i]) + " as 0 " + where +
                               _lineOfValue("PP_NONLOCAL/PP_BETA." + std::to_string(i + 1), p));
    }
  }
}

void UPFDataSet::_holdRadialGrid(const WrittenRoundings& roundings) const {
  const std::string dxText = _text("PP_MESH/<xmlattr>/dx");
  const double dx = readSingleNumberFromText(dxText, _filename + ": PP_MESH dx");
  if (!(dx > 0.0) || !std::isfinite(dx)) {
    throw std::runtime_error(_filename + ": PP_MESH gives dx " + readerValueChecks::numberText(dx) +
                             "; the step of a logarithmic grid is a positive number");
  }
  // Quantum ESPRESSO's PAW integrals and Hartree potentials take the logarithmic grid
  // r_i = exp(xmin + (i - 1) dx) / zmesh, whose weights dr/di are r_i dx; they agree to the
  // rounding of the three written numbers, of their reading and of the generator's and this product.
  const double dxRounding = writtenRoundings(dxText).front();
  // Neighbours of such a grid differ by the factor exp(dx), radius by radius and weight by weight.
  // Each r_i is exp of xmin + (i - 1) dx, a sum the generator rounds by at most eps |xmin| + eps i dx;
  // with that, dx's and the written digits' rounding, and a few roundings of exp and this product,
  // a value of either table that does not follow its neighbour is the one that was changed.
  const auto xminText = optionalSingleChildAt(_upf, "PP_MESH/<xmlattr>/xmin", _filename, heldOnce);
  double xmin = std::numeric_limits<double>::quiet_NaN();
  if (xminText) xmin = readSingleNumberFromText(xminText->data(), _filename + ": PP_MESH xmin");
  const auto followsNeighbour = [&](const std::vector<double>& values, const std::vector<double>& written,
                                    std::size_t i, std::size_t neighbour) {
    if (neighbour >= values.size()) return true;
    const double steps = static_cast<double>(i) - static_cast<double>(neighbour);
    const double expected = values[neighbour] * std::exp(dx * steps);
    const double argument = 2.0 * doubleEpsilon * (std::abs(xmin) + static_cast<double>(std::max(i, neighbour) + 1) * dx);
    const double rounding = written[i] + written[neighbour] + dx * dxRounding + argument + 8.0 * doubleEpsilon;
    return std::isfinite(expected) && std::abs(values[i] - expected) <= rounding * std::abs(expected);
  };
  for (std::size_t i = 0; i < _radii.size(); ++i) {
    // the point a value is held against: the one before it, or the second for the first
    const std::size_t neighbour = i > 0 ? i - 1 : i + 1;
    const double weight = _radii[i] * dx;
    const double rounding = roundings.radii[i] + roundings.weights[i] + dxRounding + 4.0 * doubleEpsilon;
    if (!(std::isfinite(weight) && std::abs(_radialWeights[i] - weight) <= rounding * weight)) {
      if (std::isfinite(xmin) && !followsNeighbour(_radii, roundings.radii, i, neighbour) &&
          followsNeighbour(_radialWeights, roundings.weights, i, neighbour)) {
        throw std::runtime_error(
            _filename + ": PP_MESH/PP_R: radius " + std::to_string(i + 1) + " is " +
            readerValueChecks::numberText(_radii[i]) + ", but radius " + std::to_string(neighbour + 1) + " is " +
            readerValueChecks::numberText(_radii[neighbour]) + " and the radii of the logarithmic grid change by the "
            "factor exp(dx) = " + readerValueChecks::numberText(std::exp(dx)) + " from point to point, as the "
            "weights of PP_RAB do, whose value " + std::to_string(i + 1) + " gives the radius " +
            readerValueChecks::numberText(_radialWeights[i] / dx) + _lineOfValue("PP_MESH/PP_R", i));
      }
      if (std::isfinite(xmin) && !followsNeighbour(_radii, roundings.radii, i, neighbour) &&
          !followsNeighbour(_radialWeights, roundings.weights, i, neighbour)) {
        const std::size_t upper = std::max(i, neighbour);
        const double radiusFactor = _radii[upper] / _radii[upper - 1];
        const double weightFactor = _radialWeights[upper] / _radialWeights[upper - 1];
        if (std::abs(radiusFactor - weightFactor) <=
            (2.0 * (roundings.radii[upper] + roundings.radii[upper - 1] + roundings.weights[upper] +
                    roundings.weights[upper - 1]) + 8.0 * doubleEpsilon) * radiusFactor) {
          throw std::runtime_error(
              _filename + ": PP_MESH gives dx " + dxText + ", for which neighbouring points of a logarithmic grid "
              "differ by the factor exp(dx) = " + readerValueChecks::numberText(std::exp(dx)) + ", but PP_R radii " +
              std::to_string(upper) + " and " + std::to_string(upper + 1) + " and the PP_RAB weights there both "
              "differ by " + readerValueChecks::numberText(radiusFactor) + " (the step ln " +
              readerValueChecks::numberText(radiusFactor) + " = " + readerValueChecks::numberText(std::log(radiusFactor)) +
              ")");
        }
      }
      throw std::runtime_error(_filename + ": PP_MESH/PP_RAB: value " + std::to_string(i + 1) + " is " +
                               readerValueChecks::numberText(_radialWeights[i]) + ", but PP_R value " +
                               std::to_string(i + 1) + " times dx is " + readerValueChecks::numberText(weight) +
                               "; the weights of a logarithmic grid are r dx, to a relative " +
                               readerValueChecks::numberText(rounding) + " as they are written" +
                             _lineOfValue("PP_MESH/PP_RAB", i));
    }
  }
  // Radii that agree with their weights point by point, and both tables with their neighbours,
  // may still both have been written out of order.
  readerValueChecks::requireRadialGrid(_radii, _filename + ": PP_MESH/PP_R");
}

void UPFDataSet::_holdPartialWaves() const {
  for (std::size_t i = 0; i < _projectors.size(); ++i) {
    const std::string k = std::to_string(i + 1);
    const std::vector<double>& ae = _aePartialWaves[i];
    const std::vector<double>& ps = _psPartialWaves[i];
    // Past the projector's radius the pseudo partial wave is the all-electron one.
    for (std::size_t j = _projectorCutoffIndices[i]; j < ae.size(); ++j) {
      if (std::abs(ae[j] - ps[j]) <= sameValueRounding * std::max(std::abs(ae[j]), std::abs(ps[j]))) continue;
      throw std::runtime_error(_filename + ": PP_FULL_WFC/PP_AEWFC." + k + " value " + std::to_string(j + 1) + " is " +
                               readerValueChecks::numberText(ae[j]) + ", but PP_PSWFC." + k + " value " +
                               std::to_string(j + 1) + " is " + readerValueChecks::numberText(ps[j]) +
                               "; past cutoff_radius_index " + std::to_string(_projectorCutoffIndices[i]) +
                               " of PP_BETA." + k + " the two partial waves are equal" +
                               _lineOfValue("PP_FULL_WFC/PP_AEWFC." + k, j));
    }
    // Every integral over the grid is a sum of products of these values: a square that
    // overflows would end the run with a number that is none.
    const std::pair<const std::vector<double>*, const char*> functions[] = {
        {&_projectors[i], "PP_NONLOCAL/PP_BETA."}, {&ae, "PP_FULL_WFC/PP_AEWFC."}, {&ps, "PP_FULL_WFC/PP_PSWFC."}};
    for (const auto& [function, name] : functions) {
      const std::vector<double>& values = *function;
      double square = 0.0;
      for (std::size_t j = 0; j < values.size(); ++j) square += values[j] * values[j] * _radialWeights[j];
      if (!std::isfinite(square)) {
        const auto largest = std::max_element(values.begin(), values.end(),
                                              [](double a, double b) { return std::abs(a) < std::abs(b); });
        throw std::runtime_error(_filename + ": " + std::string(name) + k + ": value " +
                                 std::to_string(largest - values.begin() + 1) + " is " +
                                 readerValueChecks::numberText(*largest) +
                                 ", too large for the integrals over its grid to be finite numbers" +
                                 _lineOfValue(std::string(name) + k, static_cast<std::size_t>(largest - values.begin())));
      }
    }
  }
}

void UPFDataSet::_integrateAugmentationFunctionsAsPwx(std::size_t mesh, const std::string& meshSource) {
  const std::size_t n = _projectors.size();
  _augmentationChargesOfPwx = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  bool withL = false;
  if (const auto attribute =
          optionalSingleChildAt(_upf, "PP_NONLOCAL/PP_AUGMENTATION/<xmlattr>/q_with_l", _filename, heldOnce)) {
    const std::string value = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(attribute->data()));
    withL = value == "t" || value == "true" || value == ".true.";
  }
  const Eigen::Index points = static_cast<Eigen::Index>(std::min(_projectorPoints, mesh));
  const Eigen::Map<const Eigen::ArrayXd> rab(_radialWeights.data(), points);
  // The pair whose integral lies farthest from PP_Q, and its largest value: what a message
  // about Q_ij names of the tables it was taken from (no bound ties the two closely enough to
  // refuse a table here: the generator conserves the moment by a rule of its own).
  struct Farthest {
    double distance = -1.0;
    std::size_t i = 0, j = 0;
    std::string path;
    std::size_t largestAt = 0;
    double largest = 0.0;
  } farthest;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) {
      if (_projectorAngularMomenta[i] != _projectorAngularMomenta[j]) continue;
      const std::string pair = std::to_string(i + 1) + "." + std::to_string(j + 1);
      const std::string path = "PP_NONLOCAL/PP_AUGMENTATION/" + (withL ? "PP_QIJL." + pair + ".0" : "PP_QIJ." + pair);
      std::vector<double> rounding;
      const std::vector<double> function = _numbers(path, mesh, meshSource, rounding);
      const double charge = integrateSimpsonRuleOfQE(rab, Eigen::Map<const Eigen::ArrayXd>(function.data(), points));
      _augmentationChargesOfPwx(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = charge;
      _augmentationChargesOfPwx(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(i)) = charge;
      const double written = _augmentationCharges(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      const double distance = std::abs(charge - written);
      if (!withL || !(distance > farthest.distance || (std::isnan(distance) && !std::isinf(farthest.distance)))) {
        continue;
      }
      farthest.distance = std::isnan(distance) ? std::numeric_limits<double>::infinity() : distance;
      farthest.i = i;
      farthest.j = j;
      farthest.path = path;
      farthest.largestAt = 0;
      for (std::size_t p = 0; p < static_cast<std::size_t>(points); ++p) {
        if (!(std::abs(function[p]) <= std::abs(function[farthest.largestAt]))) farthest.largestAt = p;
      }
      farthest.largest = function[farthest.largestAt];
    }
  }
  if (!withL || farthest.path.empty()) return;
  const Eigen::Index i = static_cast<Eigen::Index>(farthest.i), j = static_cast<Eigen::Index>(farthest.j);
  _augmentationChargeSource =
      _filename + " gives Q_ij as pw.x takes them, the integrals of its tables PP_QIJL.i.j.0 (q_with_l " +
      "true) over the first " + std::to_string(points) + " points; of them " + farthest.path + " gives Q(" +
      std::to_string(farthest.i + 1) + "," + std::to_string(farthest.j + 1) + ") " +
      readerValueChecks::numberText(_augmentationChargesOfPwx(i, j)) + ", the farthest from PP_Q (" +
      readerValueChecks::numberText(_augmentationCharges(i, j)) + "), and its largest value is " +
      readerValueChecks::numberText(farthest.largest) + ", value " + std::to_string(farthest.largestAt + 1) +
      _lineOfValue(farthest.path, farthest.largestAt);
}

void UPFDataSet::_holdAugmentationCharges(const WrittenRoundings& roundings) const {
  // Q_ij is the integral of phi_i phi_j - phi~_i phi~_j, which the generator writes for
  // projectors of equal angular momentum; only those are read (the others it writes as 0).
  // Past the larger cutoff_radius_index of the two projectors each partial wave equals its
  // pseudo one (held before), so the difference of the products is 0 there and the integral
  // ends at that point. Beyond it an unbound partial wave may grow by many orders of magnitude:
  // its squares, 0 in the difference, would swamp the rounding allowed the terms that count.
  const std::size_t n = _projectors.size();
  const std::size_t mesh = _radii.size();
  std::vector<double> difference(mesh), size(mesh), rounding(mesh);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const int l = _projectorAngularMomenta[i];
      if (_projectorAngularMomenta[j] != l) continue;
      for (std::size_t p = 0; p < mesh; ++p) {
        const double ae = _aePartialWaves[i][p] * _aePartialWaves[j][p];
        const double ps = _psPartialWaves[i][p] * _psPartialWaves[j][p];
        difference[p] = ae - ps;
        size[p] = std::abs(ae) + std::abs(ps);
        rounding[p] = std::abs(ae) * (roundings.allElectron[i][p] + roundings.allElectron[j][p]) +
                      std::abs(ps) * (roundings.pseudo[i][p] + roundings.pseudo[j][p]) +
                      std::abs(difference[p]) * roundings.weights[p];
      }
      const std::size_t points = std::min(mesh, std::max(_projectorCutoffIndices[i], _projectorCutoffIndices[j]) + 1);
      const RoundedIntegral integral =
          generatorIntegral(difference, size, rounding, _radialWeights, _radii[0], 2 * l + 2, points);
      const std::size_t at = i + n * j;
      const double charge = _augmentationCharges(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      const double bound = roundings.charges[at] * std::abs(charge) + integral.allowance(points);
      if (std::isfinite(integral.value) && std::abs(charge - integral.value) <= bound) continue;
      const std::string a = std::to_string(i + 1);
      const std::string b = std::to_string(j + 1);
      throw std::runtime_error(_filename + ": PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(" + a + "," + b + ") " +
                               readerValueChecks::numberText(charge) + ", but the integral of PP_AEWFC." + a +
                               " PP_AEWFC." + b + " - PP_PSWFC." + a + " PP_PSWFC." + b + " (PP_FULL_WFC) is " +
                               readerValueChecks::numberText(integral.value) + "; they agree to within " +
                               readerValueChecks::numberText(bound) + " in a data set as its generator writes it" +
                               _lineOfValue("PP_NONLOCAL/PP_AUGMENTATION/PP_Q", at));
    }
  }
}

void UPFDataSet::_holdDuality(const WrittenRoundings& roundings) const {
  // The generator makes the projectors of each angular momentum dual to the pseudo partial
  // waves of that momentum, <beta_i|phi~_j> = delta_ij, integrating up to the projector's
  // cutoff_radius_index by its own rule. The same rule on the written values gives delta_ij to
  // their rounding and that of two sums of as many terms (the generator's and this one).
  for (std::size_t i = 0; i < _projectors.size(); ++i) {
    const std::size_t count = _projectorCutoffIndices[i];
    const int l = _projectorAngularMomenta[i];
    std::vector<double> product(count), size(count), rounding(count);
    for (std::size_t j = 0; j < _projectors.size(); ++j) {
      if (_projectorAngularMomenta[j] != l) continue;
      for (std::size_t p = 0; p < count; ++p) {
        product[p] = _projectors[i][p] * _psPartialWaves[j][p];
        size[p] = std::abs(product[p]);
        rounding[p] = size[p] * (roundings.projectors[i][p] + roundings.pseudo[j][p] + roundings.weights[p]);
      }
      const RoundedIntegral overlap =
          generatorIntegral(product, size, rounding, _radialWeights, _radii[0], 2 * l + 2, count);
      const double integral = overlap.value;
      const double dual = i == j ? 1.0 : 0.0;
      const double bound = overlap.allowance(count);
      if (std::isfinite(integral) && std::abs(integral - dual) <= bound) continue;
      // A value of either function made larger weighs more in the sum than all the other terms
      // together, and is named by its point; one made smaller leaves no term that does, and the
      // sum cannot tell which it is.
      std::size_t largest = 0;
      double total = 0.0;
      for (std::size_t p = 0; p < count; ++p) {
        const double term = std::abs(product[p] * _radialWeights[p]);
        total += term;
        if (!(term <= std::abs(product[largest] * _radialWeights[largest]))) largest = p;
      }
      const double largestTerm = std::abs(product[largest] * _radialWeights[largest]);
      const bool outweighs = !(largestTerm <= total - largestTerm);
      const std::size_t betaLine = _lineNumberOfValue("PP_NONLOCAL/PP_BETA." + std::to_string(i + 1), largest);
      const std::size_t waveLine = _lineNumberOfValue("PP_FULL_WFC/PP_PSWFC." + std::to_string(j + 1), largest);
      const std::string term =
          !outweighs ? "; no point's term outweighs all the others together, so the sum does not tell which value "
                       "of the two is off"
          : betaLine == 0 || waveLine == 0
              ? std::string()
              : "; the term of point " + std::to_string(largest + 1) + " outweighs all the others together (PP_BETA." +
                    std::to_string(i + 1) + " on line " + std::to_string(betaLine) + ", PP_PSWFC." +
                    std::to_string(j + 1) + " on line " + std::to_string(waveLine) + " of the file)";
      throw std::runtime_error(_filename + ": PP_NONLOCAL/PP_BETA." + std::to_string(i + 1) + " and PP_FULL_WFC/PP_PSWFC." +
                               std::to_string(j + 1) + ": their integral over the first " + std::to_string(count) +
                               " points (cutoff_radius_index) is " + readerValueChecks::numberText(integral) +
                               ", not " + (i == j ? "1" : "0") + " to within " + readerValueChecks::numberText(bound) +
                               "; the projectors of a PAW data set are dual to its pseudo partial waves" + term);
    }
  }
}

std::set<std::string> UPFDataSet::valenceOrbitalsFromInfo(const std::string& info,
                                                           double zValence) {
  std::set<std::string> orbitals;
  std::istringstream text(info);
  std::string line;
  bool tableFound = false;
  while (std::getline(text, line)) {
    if (line.find("Valence configuration") != std::string::npos) {
      tableFound = true;
      break;
    }
  }
  if (!tableFound) return orbitals;
  std::getline(text, line);  // column headings

  double occupationSum = 0.0;
  while (std::getline(text, line)) {
    if (line.find("Generation configuration") != std::string::npos) break;
    std::istringstream row(line);
    std::string label, unused, occupationWord;
    double occupation = 0.0;
    row >> label >> unused >> unused >> occupationWord;
    if (!readNumberWord(occupationWord, occupation) || occupation == 0.0) continue;
    occupationSum += occupation;
    if (occupationSum - zValence > valenceChargeTolerance) break;
    orbitals.insert(boost::algorithm::to_lower_copy(label));
  }
  return orbitals;
}
