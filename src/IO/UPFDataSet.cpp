#include "IO/UPFDataSet.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "IO/inputFiles.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "IO/xmlDocument.h"
#include "utils/errors.h"

namespace {
// Occupations may add up to z_valence with rounding in their last digits.
constexpr double valenceChargeTolerance = 1e-9;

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

std::vector<double> UPFDataSet::_numbers(const std::string& path, std::size_t count) const {
  return readNumbersFromText(_text(path), count, _filename + ": " + path);
}

void UPFDataSet::readDataSet() {
  try {
    _readDataSet();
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
  if (meshSize <= 0) throw std::runtime_error(_filename + ": PP_MESH mesh must be positive");
  const std::size_t mesh = static_cast<std::size_t>(meshSize);
  _radii = _numbers("PP_MESH/PP_R", mesh);
  _radialWeights = _numbers("PP_MESH/PP_RAB", mesh);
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
    _projectorAngularMomenta.push_back(readSingleIntegerFromText(*l, _filename + ": " + name + " angular_momentum"));
  }

  const std::size_t n = _projectorAngularMomenta.size();
  const std::vector<double> q = _numbers("PP_NONLOCAL/PP_AUGMENTATION/PP_Q", n * n);
  _augmentationCharges = Eigen::Map<const Eigen::MatrixXd>(q.data(), n, n);

  _projectors.clear();
  _aePartialWaves.clear();
  _psPartialWaves.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i + 1);
    _projectors.push_back(_numbers("PP_NONLOCAL/PP_BETA." + k, mesh));
    _aePartialWaves.push_back(_numbers("PP_FULL_WFC/PP_AEWFC." + k, mesh));
    _psPartialWaves.push_back(_numbers("PP_FULL_WFC/PP_PSWFC." + k, mesh));
  }

  _valenceOrbitals = valenceOrbitalsFromInfo(_text("PP_INFO"), _valenceCharge);
  // Everything is read: the parsed document, several times the size of the numbers, goes,
  // since the data sets of all elements are held at once.
  boost::property_tree::ptree().swap(_upf);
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
