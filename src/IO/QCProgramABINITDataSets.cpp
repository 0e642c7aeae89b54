// QCProgramABINIT: the PAW data sets of an ABINIT calculation, in the PAW-XML
// format: root element "paw_dataset", as the JTH tables write it, or "paw_setup",
// the format's earlier form, whose radial grids may be given by their equation
// alone and whose projectors may lie on another grid than the partial waves.
// Radii are in Bohr and radial functions in Bohr^-3/2 there; they are
// converted to Angstrom once, here.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "IO/QCProgramABINIT.h"
#include "IO/readerValueChecks.h"
#include "IO/textNumbers.h"
#include "IO/xcFunctionals.h"
#include "IO/xmlDocument.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "PAW/radialTransforms.h"
#include "math/numericalIntegration.h"
#include "common/constants.h"
#include "common/orbitals.h"
#include "utils/errors.h"

namespace {

//! states are taken into the valence set while their summed occupation exceeds the
//! valence electron count by less than this
constexpr double valenceOccupationTolerance = 1e-9;

//! the text after the last "." of filename, the whole name when it has none
std::string extensionOf(const std::string& filename) {
  const std::string::size_type dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(dot + 1);
}

//! a radial grid of fewer points holds no function that can be integrated
constexpr int minimumRadialPoints = 2;

// The numbers of a data set's attributes are read as its radial tables are, Fortran "D"
// exponents included; one that is no number is refused by file, attribute and text.

//! the value at path, read by readValue (a number or an integer of the whole text); none
//! when the data set has no such attribute
template <typename T>
boost::optional<T> optionalValue(const boost::property_tree::ptree& node, const std::string& path,
                                 const std::string& filename, T (*readValue)(const std::string&, const std::string&)) {
  const boost::optional<std::string> text = node.get_optional<std::string>(path);
  if (!text) return boost::none;
  try {
    return readValue(*text, filename + ": " + path);
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
}

boost::optional<double> optionalNumber(const boost::property_tree::ptree& node, const std::string& path,
                                       const std::string& filename) {
  return optionalValue(node, path, filename, &readSingleNumberFromText);
}

boost::optional<int> optionalInteger(const boost::property_tree::ptree& node, const std::string& path,
                                     const std::string& filename) {
  return optionalValue(node, path, filename, &readSingleIntegerFromText);
}

//! the value at path, which the data set must have
template <typename T>
T required(const boost::optional<T>& value, const std::string& path, const std::string& filename) {
  if (!value) throwWithErrorLine(filename + ": " + path + " is missing");
  return *value;
}

double requiredNumber(const boost::property_tree::ptree& node, const std::string& path, const std::string& filename) {
  return required(optionalNumber(node, path, filename), path, filename);
}

int requiredInteger(const boost::property_tree::ptree& node, const std::string& path, const std::string& filename) {
  return required(optionalInteger(node, path, filename), path, filename);
}

//! refuses, naming the file and the element, a data set that gives twice what it holds once
//! (the atom, its functional, its cut-offs, its states): of two copies the first would be read
//! in silence, whichever the generator meant
void requireSingleElements(const boost::property_tree::ptree& dataset, const std::string& filename) {
  for (const char* path : {"atom", "atom/<xmlattr>/symbol", "atom/<xmlattr>/valence", "xc_functional",
                           "xc_functional/<xmlattr>/type", "xc_functional/<xmlattr>/name", "pw_ecut",
                           "pw_ecut/<xmlattr>/high", "valence_states"}) {
    try {
      optionalSingleChildAt(dataset, path, filename, "a data set holds it once");
    } catch (const std::runtime_error& error) {
      throwWithErrorLine(error.what());
    }
  }
}

//! the root elements of the two forms of PAW-XML data sets, the current one first
const char* const currentRoot = "paw_dataset";
const char* const earlierRoot = "paw_setup";

//! the data set element of tree, the root of either form; refuses, naming both forms, a
//! document of another root
const boost::property_tree::ptree& dataSetRoot(const boost::property_tree::ptree& tree, const std::string& filename) {
  for (const char* root : {currentRoot, earlierRoot}) {
    if (const auto dataset = tree.get_child_optional(root)) return *dataset;
  }
  std::string roots;
  for (const auto& child : tree) {
    if (child.first == "<xmlcomment>") continue;
    roots += (roots.empty() ? "" : ", ") + ("<" + child.first + ">");
  }
  throwWithErrorLine(filename + ": the root element is " + (roots.empty() ? std::string("missing") : roots) +
                     "; this program reads PAW-XML data sets whose root is <" + currentRoot + "> or its earlier form <" +
                     earlierRoot + ">");
}

//! the equation of the logarithmic grids the data set generators write; a grid of the earlier
//! form may give only this and its parameters
const char* const logarithmicGridEquation = "r=a*(exp(d*i)-1)";

//! the radii (Bohr) of a radial grid given by its equation alone: points radii r_i for
//! i = istart, istart + 1, ...; refuses an equation other than the logarithmic one
std::vector<double> radiiOfGridEquation(const boost::property_tree::ptree& grid, int points,
                                        const std::string& filename, const std::string& id) {
  const std::string equation = grid.get<std::string>("<xmlattr>.eq", "");
  if (equation != logarithmicGridEquation) {
    throwWithErrorLine(filename + ": radial grid " + id + " gives no values and the equation \"" + equation +
                       "\"; this program computes the grid of \"" + logarithmicGridEquation + "\" only");
  }
  const double a = requiredNumber(grid, "<xmlattr>.a", filename);
  const double d = requiredNumber(grid, "<xmlattr>.d", filename);
  const int istart = optionalInteger(grid, "<xmlattr>.istart", filename).value_or(0);
  std::vector<double> radii;
  radii.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) radii.push_back(a * std::expm1(d * static_cast<double>(istart + i)));
  return radii;
}

//! the largest |<p~_i|phi~_j> - delta_ij| over the radial projectors of equal l of a data set
//! just read: each integral on the projector's grid, the pseudo partial wave interpolated there
//! where it lies on another grid. Where the projectors are not dual to the pseudo partial
//! waves, the PAW overlap built from them is not the overlap of the all-electron waves, and the
//! bands of the data set's own calculation can miss the orthonormality check by about as much.
double projectorNonDuality(const Augmentation& augmentation) {
  const std::vector<ProjectorPtr>& projectors = augmentation.getProjectors();
  double largest = 0.0;
  for (const ProjectorPtr& p : projectors) {
    const Eigen::ArrayXd& r = *p->getProjectorGridReal();
    const Eigen::Index points = std::min(r.size(), p->getProjectorReal()->size());
    for (const ProjectorPtr& phi : projectors) {
      if (phi->getL() != p->getL()) continue;
      const Spline1DPtr pseudo = fitInterpolatingCubicSpline(*phi->getPartialwaveGrid(), phi->getPartialwavePS());
      Eigen::ArrayXd integrand(points);
      for (Eigen::Index i = 0; i < points; ++i)
        integrand(i) = (*p->getProjectorReal())(i) * splineValueAt(*pseudo, r(i)) * r(i) * r(i);
      const double dual = p == phi ? 1.0 : 0.0;
      largest = std::max(largest, std::abs(integrateSimpsonRuleLogarithmicGrid(r.head(points), integrand) - dual));
    }
  }
  return largest;
}

}  // namespace

void QCProgramABINIT::setupAugmentation(Augmentation* augmentation) {
  // ABINIT gives atom type t the data set of the t-th data set line, whatever its element: two
  // types of one element may have data sets of different valences.
  std::size_t types = 0;
  const std::vector<int> atomTypes = _ABINITatomTypes(&types);
  const auto atomIndex = static_cast<std::size_t>(augmentation->getAtom()->getIndex());
  if (atomIndex >= atomTypes.size()) throw std::logic_error("an augmentation of an atom the reader did not list");
  const int type = atomTypes[atomIndex];
  if (static_cast<std::size_t>(type) > _ABINITpseudoPotentialFiles.size()) {
    // An empty augmentation would silently drop the element's PAW part from every projection.
    throwWithErrorLine("no PAW data set of the element " + augmentation->getAtom()->getElementSymbolForPrinting() +
                       " among the data sets of the \"files\" file: " + _ABINITmainOutputFilename + " gives " +
                       std::to_string(types) + " atom types (znucl), the files file names " +
                       std::to_string(_ABINITpseudoPotentialFiles.size()) + " data sets, and type " +
                       std::to_string(type) + " takes the data set in its place");
  }
  const std::string& filename = _ABINITpseudoPotentialFiles[static_cast<std::size_t>(type - 1)];
  const std::string extension = extensionOf(filename);
  if (extension == "xml") {
    try {
      _ABINITReaderAugmentationXMLFormat(augmentation, filename, type);
    } catch (const boost::property_tree::ptree_error& error) {
      // not well-formed, or an element or attribute missing or unreadable
      printErrorLine(filename + ": " + error.what());
      throw;
    }
  } else if (extension == "paw") {
    printErrorLine(filename + ": a data set of the .paw form");
    throw std::runtime_error(
        "Reading pseudopotentials in the .paw format is not supported. Use the JTH .xml files instead.");
  } else {
    printErrorLine(filename + ": not a PAW data set of the .xml form");
    throw std::runtime_error(
        "Something is wrong with the pseudopotentials. Make sure to use the PAW JTH .xml potentials!");
  }

  // The data sets carry no Q_ij; they follow from the partial waves just read.
  augmentation->calculateNonSphericalAugmentationCharge();
}

void QCProgramABINIT::_ABINITReaderAugmentationXMLFormat(Augmentation* augmentation, const std::string& filename,
                                                         int type) {
  namespace pt = boost::property_tree;
  const pt::ptree tree = readXmlDocument(filename);
  const pt::ptree& dataset = dataSetRoot(tree, filename);
  requireSingleElements(dataset, filename);

  std::string symbol = dataset.get<std::string>("atom.<xmlattr>.symbol");
  const std::string element = augmentation->getAtom()->getElementSymbolForPrinting();
  if (symbol != element) {
    throwWithErrorLine(filename + ": a data set of the element \"" + symbol + "\", named on data set line " +
                       std::to_string(type) + " of the \"files\" file, which ABINIT reads for atom type " +
                       std::to_string(type) + "; " + _ABINITmainOutputFilename + " gives that type the element " +
                       element + " (znucl)");
  }
  boost::algorithm::to_lower(symbol);

  // The projector transform is tabulated over wave numbers |k+G| in 1/Angstrom (2 pi included),
  // so the cut-off energy becomes its wave number sqrt(2 E / Hartree) / Bohr. The calculation's
  // own cut-off bounds every |k+G| of its plane waves; the table must reach that far, since
  // beyond its end the interpolation only extrapolates.
  const double calculationCutOffHartree = getCutOffEnergy() / HartreeToElectronVolt;
  double cutOffHartree = calculationCutOffHartree;
  if (const boost::optional<double> high = optionalNumber(dataset, "pw_ecut.<xmlattr>.high", filename)) {
    cutOffHartree = std::max(*high, calculationCutOffHartree);
  }
  const double largestWaveNumber = std::sqrt(2.0 * cutOffHartree) / AUTOA;
  const std::string functionalName = dataset.get<std::string>("xc_functional.<xmlattr>.name");
  augmentation->setTitle(symbol + "-" + functionalName);
  const std::string ixcText = _ABINITOutvarsIxcText();
  if (!ixcText.empty()) {
    const std::string functionalType = dataset.get<std::string>("xc_functional.<xmlattr>.type", "");
    long ixc = 0;
    try {
      ixc = static_cast<long>(readSingleIntegerFromText(ixcText.substr(4), _ABINITmainOutputFilename + ": ixc"));
    } catch (const std::runtime_error& error) {
      throwWithErrorLine(error.what());
    }
    requireSameXcFamily(xcFamilyOfAbinitIxc(ixc), _ABINITmainOutputFilename + " gives " + ixcText,
                        xcFamilyOfPawXml(functionalType, functionalName),
                        filename + " gives xc_functional " + functionalType + " " + functionalName);
  }
  const double valence = requiredNumber(dataset, "atom.<xmlattr>.valence", filename);
  readerValueChecks::requireValenceCharge(valence, augmentation->getAtom()->getAtomicNumber(), filename + ": atom valence");
  augmentation->setNumberOfElectrons(valence);
  // The atoms of every type named with this file share what is read here; each type's record is
  // held against it.
  for (std::size_t line = 0; line < _ABINITpseudoPotentialFiles.size(); ++line) {
    if (_ABINITpseudoPotentialFiles[line] != filename) continue;
    _ABINITrequireValenceOfCalculation(static_cast<int>(line) + 1, augmentation->getAtom()->getAtomicNumber(),
                                       valence, filename);
  }

  // States: one radial projector each, in file order; the occupied ones make up the valence
  // configuration as long as their occupations add up to no more than the valence.
  std::map<std::string, int> projectorIndexOfState;
  std::set<std::string> valenceOrbitals;
  double occupationSum = 0.0;
  int n = 0;
  bool haveN = false;
  int stateCount = 0;
  for (const auto& child : dataset.get_child("valence_states")) {
    if (child.first != "state") break;
    const pt::ptree& state = child.second;
    const int l = requiredInteger(state, "<xmlattr>.l", filename);
    const std::string id = state.get<std::string>("<xmlattr>.id");
    const int index = static_cast<int>(augmentation->getNumberOfOriginalProjectors());
    augmentation->addOriginalProjector(
        ProjectorPtr(new Projector(augmentation, augmentation->getAtom(), index, l, abinit)));
    projectorIndexOfState[id] = stateCount;

    double occupation = -1.0;
    if (const boost::optional<int> stateN = optionalInteger(state, "<xmlattr>.n", filename)) {
      n = *stateN;
      haveN = true;
      occupation = optionalNumber(state, "<xmlattr>.f", filename).value_or(-1.0);
    }
    if (occupation > 0.0) occupationSum += occupation;
    // A state without n (an unbound projector state) before any bound one names no orbital.
    if (haveN && occupation != 0.0 && occupationSum - valence < valenceOccupationTolerance) {
      valenceOrbitals.insert(std::to_string(n) + lNames.left.at(l));
    }
    ++stateCount;
  }
  _valConfigs[symbol].insert(valenceOrbitals.begin(), valenceOrbitals.end());
  _valConfigsOfDataSets[filename] = valenceOrbitals;

  const double radialFactor = std::pow(AUTOA, -1.5);
  std::map<std::string, Eigen::ArrayXd> grids;
  std::map<std::string, Eigen::ArrayXd> allElectron;
  std::map<std::string, Eigen::ArrayXd> pseudo;
  std::map<std::string, Eigen::ArrayXd> projectorFunctions;
  // the grids the partial waves lie on, and the grid of each projector function
  std::set<std::string> partialWaveGrids;
  std::map<std::string, std::string> projectorGrids;
  for (const auto& child : dataset) {
    if (child.first == "radial_grid") {
      const std::string id = child.second.get<std::string>("<xmlattr>.id");
      const int points = requiredInteger(child.second, "<xmlattr>.iend", filename);
      if (points < minimumRadialPoints) {
        throwWithErrorLine(filename + ": radial grid " + id + " has iend " + std::to_string(points));
      }
      std::vector<double> values;
      const boost::optional<std::string> listed = child.second.get_optional<std::string>("values");
      if (!listed) {
        values = radiiOfGridEquation(child.second, points, filename, id);
      } else {
        try {
          values = readNumbersFromText(*listed, static_cast<std::size_t>(points), filename + ", radial grid " + id);
        } catch (const std::runtime_error& error) {
          throwWithErrorLine(error.what());
        }
      }
      readerValueChecks::requireRadialGrid(values, filename + ", radial grid " + id);
      grids[id] = Eigen::Map<const Eigen::ArrayXd>(values.data(), points) * AUTOA;
    } else if (child.first == "ae_partial_wave") {
      partialWaveGrids.insert(_readPAWradialData(child.second, grids, allElectron, radialFactor, filename));
    } else if (child.first == "pseudo_partial_wave") {
      partialWaveGrids.insert(_readPAWradialData(child.second, grids, pseudo, radialFactor, filename));
    } else if (child.first == "projector_function") {
      const std::string state = child.second.get<std::string>("<xmlattr>.state");
      projectorGrids[state] = _readPAWradialData(child.second, grids, projectorFunctions, radialFactor, filename);
    }
  }
  // The partial waves make up one difference per projector on one grid; a projector function
  // is a function of its own and keeps its grid (the earlier form puts them on a shorter one).
  if (partialWaveGrids.size() > 1 || (partialWaveGrids.empty() && grids.size() != 1)) {
    throw std::runtime_error(
        "TERVANE does not yet support different grids for different partialwaves, but the PAW data set uses "
        "this possibility");
  }

  const Eigen::ArrayXd& grid = partialWaveGrids.empty() ? grids.begin()->second : grids.at(*partialWaveGrids.begin());
  augmentation->setPartialwaveGrid(grid);
  for (const auto& entry : projectorFunctions) {
    const std::string& id = entry.first;
    const auto state = projectorIndexOfState.find(id);
    if (state == projectorIndexOfState.end()) {
      throwWithErrorLine(filename + ": the projector function of \"" + id + "\" names no valence state");
    }
    if (allElectron.count(id) == 0 || pseudo.count(id) == 0) {
      throwWithErrorLine(filename + ": state \"" + id + "\" lacks its all-electron or pseudo partial wave");
    }
    const int index = state->second;
    augmentation->setPartialwaveDifferenceForProjector(index, pseudo.at(id), allElectron.at(id));
    const ProjectorPtr projector = augmentation->getProjectorPtr(index);
    projector->_projectorGridReal = boost::make_shared<Eigen::ArrayXd>(grids.at(projectorGrids.at(id)));
    projector->_projectorReal = boost::make_shared<Eigen::ArrayXd>(entry.second);
    projector->_projectorMaxGridRec = largestWaveNumber;
  }
  for (const auto& state : projectorIndexOfState) {
    if (projectorFunctions.count(state.first) == 0) {
      throwWithErrorLine(filename + ": state \"" + state.first + "\" has no projector function");
    }
  }
  augmentation->setProjectorNonDuality(filename, projectorNonDuality(*augmentation));
}

std::string QCProgramABINIT::_readPAWradialData(const boost::property_tree::ptree& node,
                                         const std::map<std::string, Eigen::ArrayXd>& grids,
                                         std::map<std::string, Eigen::ArrayXd>& target, double factor,
                                         const std::string& filename) const {
  const std::string state = node.get<std::string>("<xmlattr>.state");
  const std::string gridId = node.get<std::string>("<xmlattr>.grid");
  const auto grid = grids.find(gridId);
  if (grid == grids.end()) {
    throwWithErrorLine(filename + ": the radial function of \"" + state + "\" uses the grid \"" + gridId +
                       "\", which is not defined before it");
  }
  const std::size_t points = static_cast<std::size_t>(grid->second.size());
  std::vector<double> values;
  try {
    values = readNumbersFromText(node.get_value<std::string>(), points, filename + ", radial function of " + state);
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
  target[state] = Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(points)) * factor;
  return gridId;
}
