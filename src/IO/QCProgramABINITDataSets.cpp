// QCProgramABINIT: the PAW data sets of an ABINIT calculation, in the PAW-XML
// format: root element "paw_dataset", as the JTH tables write it, or "paw_setup",
// the format's earlier form, whose radial grids may be given by their equation
// alone and whose projectors may lie on another grid than the partial waves.
// Radii are in Bohr and radial functions in Bohr^-3/2 there; they are
// converted to Angstrom once, here.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "IO/QCProgramABINIT.h"
#include "IO/inputFiles.h"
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

//! how line 1 of a data set in XML begins, for ABINIT to read it as XML
const std::string xmlDeclarationStart = "<?xml";
//! how the word after it begins where ABINIT reads the data set as PAW-XML (paw_dataset,
//! paw_setup), and not as psml
const std::string pawRootStart = "<paw";

//! ABINIT and the generators of its data sets integrate on every radial grid by Simpson's rule,
//! which takes one pair of intervals at least
constexpr long long minimumRadialPoints = simpsonRuleLeastPoints;

// The numbers of a data set's attributes are read as its radial tables are, Fortran "D"
// exponents included; one that is no number is refused by file, attribute and text.

//! the value at path, read by readValue (a number or an integer of the whole text); none
//! when the data set has no such attribute
template <typename T>
boost::optional<T> optionalValue(const boost::property_tree::ptree& node, const std::string& path,
                                 const std::string& filename, T (*readValue)(const std::string&, const std::string&),
                                 const std::string& field) {
  const boost::optional<std::string> text = node.get_optional<std::string>(path);
  if (!text) return boost::none;
  try {
    return readValue(*text, filename + ": " + (field.empty() ? path : field));
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
}

//! field, when given, is how a message names the value in place of its path
boost::optional<double> optionalNumber(const boost::property_tree::ptree& node, const std::string& path,
                                       const std::string& filename, const std::string& field = std::string()) {
  return optionalValue(node, path, filename, &readSingleNumberFromText, field);
}

boost::optional<int> optionalInteger(const boost::property_tree::ptree& node, const std::string& path,
                                     const std::string& filename, const std::string& field = std::string()) {
  return optionalValue(node, path, filename, &readSingleIntegerFromText, field);
}

//! the value at path, which the data set must have
template <typename T>
T required(const boost::optional<T>& value, const std::string& path, const std::string& filename) {
  if (!value) throwWithErrorLine(filename + ": " + path + " is missing");
  return *value;
}

double requiredNumber(const boost::property_tree::ptree& node, const std::string& path, const std::string& filename,
                      const std::string& field = std::string()) {
  return required(optionalNumber(node, path, filename, field), field.empty() ? path : field, filename);
}

int requiredInteger(const boost::property_tree::ptree& node, const std::string& path, const std::string& filename,
                    const std::string& field = std::string()) {
  return required(optionalInteger(node, path, filename, field), field.empty() ? path : field, filename);
}

//! refuses, naming the file and the element, a data set that gives twice what it holds once
//! (the atom, its functional, its cut-offs, its states): of two copies the first would be read
//! in silence, whichever the generator meant
void requireSingleElements(const boost::property_tree::ptree& dataset, const std::string& filename) {
  for (const char* path : {"atom", "atom/<xmlattr>/symbol", "atom/<xmlattr>/valence", "xc_functional",
                           "xc_functional/<xmlattr>/type", "xc_functional/<xmlattr>/name", "pw_ecut",
                           "pw_ecut/<xmlattr>/high", "valence_states", "paw_radius", "paw_radius/<xmlattr>/rc"}) {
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

//! what a radial_grid element says of its points before any of them is computed: the
//! indices istart ... iend, and the element itself
struct RadialGridExtent {
  int istart = 0;
  int iend = 0;
  //! iend - istart + 1, the number of values of every array on the grid
  long long points = 0;
  const boost::property_tree::ptree* node = nullptr;
  //! whether an array of the data set lies on it (only such a grid is computed: its size is
  //! then bounded by the text of that array)
  bool holdsArrays = false;
};

std::string extentText(const RadialGridExtent& extent) {
  return std::to_string(extent.points) + " points (istart " + std::to_string(extent.istart) + " to iend " +
         std::to_string(extent.iend) + ")";
}

//! the indices of a grid, as the format counts them: iend - istart + 1 points, 0 <= istart <= iend;
//! the count is formed in a type that holds it for every int pair
RadialGridExtent radialGridExtent(const boost::property_tree::ptree& grid, const std::string& filename,
                                  const std::string& id) {
  RadialGridExtent extent;
  extent.node = &grid;
  extent.iend = requiredInteger(grid, "<xmlattr>.iend", filename, "radial grid " + id + " iend");
  extent.istart = optionalInteger(grid, "<xmlattr>.istart", filename, "radial grid " + id + " istart").value_or(0);
  if (extent.istart < 0 || extent.iend < extent.istart) {
    throwWithErrorLine(filename + ": radial grid " + id + " has istart " + std::to_string(extent.istart) +
                       " and iend " + std::to_string(extent.iend) +
                       "; its points are the indices istart to iend, with 0 <= istart <= iend");
  }
  extent.points = static_cast<long long>(extent.iend) - static_cast<long long>(extent.istart) + 1;
  if (extent.points < minimumRadialPoints) {
    throwWithErrorLine(filename + ": radial grid " + id + " has " + extentText(extent) +
                       "; Simpson's rule, by which ABINIT and the generators of its data sets integrate on "
                       "their radial grids, needs " + std::to_string(minimumRadialPoints) + " points at least");
  }
  return extent;
}

//! the number of blank-separated words of text, counted without storing them
long long wordCount(const std::string& text) {
  long long words = 0;
  bool inWord = false;
  for (const char c : text) {
    const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  return words;
}

//! refuses an array of what (in filename) whose text does not hold one value per point of its grid
void requireOneValuePerPoint(const std::string& text, const RadialGridExtent& extent, const std::string& what,
                             const std::string& gridId, const std::string& filename) {
  const long long values = wordCount(text);
  if (values != extent.points) {
    throwWithErrorLine(filename + ": " + what + " holds " + std::to_string(values) + " values, but its radial grid " +
                       gridId + " has " + extentText(extent) + "; an array on a grid holds one value per point");
  }
}

//! the a and d (Bohr, and per index) of a grid's equation "r=a*(exp(d*i)-1)"; refuses an equation
//! other than the logarithmic one, and parameters that make no grid: a > 0 and d > 0 make the
//! radii increase, and a generator computes its radius r and its step dr/di = a d exp(d i) at
//! every point up to iend as finite numbers
std::pair<double, double> gridEquationParameters(const RadialGridExtent& extent, const std::string& filename,
                                                 const std::string& id, const std::string& why) {
  const boost::property_tree::ptree& grid = *extent.node;
  const std::string equation = grid.get<std::string>("<xmlattr>.eq", "");
  if (equation != logarithmicGridEquation) {
    throwWithErrorLine(filename + ": radial grid " + id + " " + why + " the equation \"" + equation +
                       "\"; this program computes the grid of \"" + logarithmicGridEquation + "\" only");
  }
  const double a = requiredNumber(grid, "<xmlattr>.a", filename, "radial grid " + id + " a");
  const double d = requiredNumber(grid, "<xmlattr>.d", filename, "radial grid " + id + " d");
  for (const auto& parameter : {std::make_pair("a", a), std::make_pair("d", d)}) {
    if (!(std::isfinite(parameter.second) && parameter.second > 0.0)) {
      throwWithErrorLine(filename + ": radial grid " + id + " has " + parameter.first + " " +
                         readerValueChecks::numberText(parameter.second) + "; the grid \"" + logarithmicGridEquation +
                         "\" needs a finite " + parameter.first + " greater than 0");
    }
  }
  // Both grow with i: their values at iend bound all others.
  const double x = d * static_cast<double>(extent.iend);
  if (!(std::isfinite(a * std::expm1(x)) && std::isfinite(a * d * std::exp(x)))) {
    throwWithErrorLine(filename + ": radial grid " + id + " has d " + readerValueChecks::numberText(d) + " and a " +
                       readerValueChecks::numberText(a) + ", for which its equation \"" + logarithmicGridEquation +
                       "\" gives no finite radius or step at its last point, iend " + std::to_string(extent.iend) +
                       "; a generator computes both as finite numbers");
  }
  return {a, d};
}

//! the radii (Bohr) of a radial grid given by its equation alone: r_i for i = istart ... iend
std::vector<double> radiiOfGridEquation(const RadialGridExtent& extent, const std::string& filename,
                                        const std::string& id) {
  const auto [a, d] = gridEquationParameters(extent, filename, id, "gives no values and");
  std::vector<double> radii;
  radii.reserve(static_cast<std::size_t>(extent.points));
  for (long long i = extent.istart; i <= extent.iend; ++i) radii.push_back(a * std::expm1(d * static_cast<double>(i)));
  return radii;
}

//! refuses, naming what and its largest value, a radial function whose integrals over its grid
//! could overflow: a product of two functions of the data set, or of one with a Bessel function
//! (at most 1) or with r^2, summed over the grid's points with weights no larger than its last
//! radius, stays below points * 4 pi * max(1, |f|)^2 * max(1, r_last)^3
void requireFiniteIntegrals(const std::vector<double>& values, double lastRadiusBohr, const std::string& what,
                            const std::string& filename) {
  std::size_t largest = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throwWithErrorLine(filename + ": " + what + ": value " + std::to_string(i + 1) + " is " +
                         readerValueChecks::numberText(values[i]) + ", not a finite number");
    }
    if (std::abs(values[i]) > std::abs(values[largest])) largest = i;
  }
  if (values.empty()) return;
  const double size = std::max(1.0, std::abs(values[largest]));
  const double reach = std::max(1.0, lastRadiusBohr);
  if (!std::isfinite(static_cast<double>(values.size()) * fourPi * size * size * reach * reach * reach)) {
    throwWithErrorLine(filename + ": " + what + ": value " + std::to_string(largest + 1) + " is " +
                       readerValueChecks::numberText(values[largest]) + ", too large for the integrals over its grid " +
                       "(" + std::to_string(values.size()) + " points up to " +
                       readerValueChecks::numberText(lastRadiusBohr) + " Bohr) to be finite numbers");
  }
}

//! how a data set that breaks a relation its PAW method makes is met. A relation derived from
//! the method bounds what a generator leaves; a file whose MD5 digest is the one the calculation
//! recorded is the data set that calculation read, whatever its values, so a breach then only
//! says that its generator left more: it is reported, and the data set is read as it is.
struct MethodBreaches {
  //! whether the _WFK header records the file's own MD5 digest for its atom type
  bool calculationsOwn = false;
  //! whether the _WFK header records a digest at all (earlier header forms do not)
  bool digestRecorded = false;
  //! the _WFK file, for the reports
  std::string wavefunctionFile;

  //! refuses message, an "ERROR: " line; for the calculation's own data set writes it once as
  //! a WARNING and returns
  void breach(const std::string& message) const {
    if (!calculationsOwn) throwWithErrorLine(message);
    report(message + ". Its MD5 digest is the one " + wavefunctionFile +
           " records of the data set the calculation read, which is read as it is");
  }
  //! as breach, for the duality of the projectors. Its bound holds the rounding of the written
  //! values and of the sums, but not the residual the generator's own orthogonalisation leaves,
  //! which its file does not give: where no digest says whose the data set is, it is reported
  void dualityBreach(const std::string& message) const {
    if (digestRecorded) return breach(message);
    report(message + ". The bound holds the rounding of the written values and of the sums, not the residual "
           "the generator's own orthogonalisation leaves, and " + wavefunctionFile + " records no digest of the "
           "data set the calculation read: the data set is read as it is");
  }

 private:
  static void report(const std::string& line) {
    if (firstTimeOf(line)) printWarningLine(line);
  }
};

//! the valence states of a data set, one radial projector each, in file order
struct ValenceStates {
  //! the state ids in file order
  std::vector<std::string> ids;
  //! the radial projector of each state id
  std::map<std::string, int> projectorIndexOfState;
  //! the orbitals ("3s", ...) of the occupied states whose occupations add up to no more
  //! than the valence
  std::set<std::string> valenceOrbitals;
  //! the rc (Bohr) of each state that gives one, by state id, in file order
  std::vector<std::pair<std::string, double>> radii;
};

//! appends one radial projector of the state's l to augmentation per state of the data set,
//! for the program of ABINIT
ValenceStates readValenceStates(const boost::property_tree::ptree& dataset, double valence,
                                Augmentation* augmentation, const std::string& filename) {
  ValenceStates states;
  double occupationSum = 0.0;
  for (const auto& child : dataset.get_child("valence_states")) {
    if (child.first != "state") break;
    const boost::property_tree::ptree& state = child.second;
    const int l = requiredInteger(state, "<xmlattr>.l", filename);
    const std::string id = state.get<std::string>("<xmlattr>.id");
    // The functions name their state by its id: a second state of one id would be a projector
    // that no function fills.
    if (states.projectorIndexOfState.count(id) != 0) {
      throwWithErrorLine(filename + ": valence_states gives the state \"" + id +
                         "\" twice; a data set gives each state once, and its functions name it by that id");
    }
    const int index = static_cast<int>(augmentation->getNumberOfOriginalProjectors());
    augmentation->addOriginalProjector(
        ProjectorPtr(new Projector(augmentation, augmentation->getAtom(), index, l, abinit)));
    states.projectorIndexOfState[id] = static_cast<int>(states.ids.size());
    states.ids.push_back(id);
    if (const boost::optional<double> rc = optionalNumber(state, "<xmlattr>.rc", filename, "state \"" + id + "\" rc")) {
      states.radii.emplace_back(id, *rc);
    }

    // A state without n is an unbound one (a partial wave at a chosen energy), of no shell and
    // never valence, whatever state comes before it.
    if (const boost::optional<int> n = optionalInteger(state, "<xmlattr>.n", filename)) {
      const double occupation = optionalNumber(state, "<xmlattr>.f", filename).value_or(-1.0);
      if (occupation > 0.0) occupationSum += occupation;
      if (occupation != 0.0 && occupationSum - valence < valenceOccupationTolerance) {
        states.valenceOrbitals.insert(std::to_string(*n) + lNames.left.at(l));
      }
    }
  }
  return states;
}

//! the extent of every radial grid of a data set by id, every array on a grid held to the
//! grid's point count before any grid is computed: a count read from the file sizes nothing
//! that the file's own text does not bound
std::map<std::string, RadialGridExtent> radialGridExtents(const boost::property_tree::ptree& dataset,
                                                          const std::string& filename) {
  std::map<std::string, RadialGridExtent> extents;
  for (const auto& child : dataset) {
    if (child.first == "radial_grid") {
      const std::string id = child.second.get<std::string>("<xmlattr>.id");
      if (extents.count(id) != 0) {
        throwWithErrorLine(filename + ": radial grid " + id + " is defined twice; a data set defines each grid once");
      }
      RadialGridExtent extent = radialGridExtent(child.second, filename, id);
      if (const boost::optional<std::string> listed = child.second.get_optional<std::string>("values")) {
        const long long radii = wordCount(*listed);
        if (radii != extent.points) {
          throwWithErrorLine(filename + ": radial grid " + id + " lists " + std::to_string(radii) + " radii, but has " +
                             extentText(extent));
        }
        extent.holdsArrays = true;
      }
      extents[id] = extent;
      continue;
    }
    const boost::optional<std::string> gridId = child.second.get_optional<std::string>("<xmlattr>.grid");
    if (!gridId) continue;
    const std::string what =
        child.first + (child.second.get_optional<std::string>("<xmlattr>.state")
                           ? " of \"" + child.second.get<std::string>("<xmlattr>.state") + "\""
                           : std::string());
    const auto extent = extents.find(*gridId);
    if (extent == extents.end()) {
      throwWithErrorLine(filename + ": the " + what + " uses the grid \"" + *gridId +
                         "\", which is not defined before it");
    }
    requireOneValuePerPoint(child.second.data(), extent->second, "the " + what, *gridId, filename);
    extent->second.holdsArrays = true;
  }
  return extents;
}

//! the radii (Bohr, as the file gives them) of every grid that an array lies on: those it lists,
//! or those of its equation where it lists none. Where the radii are listed, the arrays lie on
//! them; the equation's a and d then give only the weights of the generator's rule of duality.
std::map<std::string, std::vector<double>> radialGridsBohr(const std::map<std::string, RadialGridExtent>& extents,
                                                           const std::string& filename) {
  std::map<std::string, std::vector<double>> gridsBohr;
  for (const auto& entry : extents) {
    const std::string& id = entry.first;
    const RadialGridExtent& extent = entry.second;
    if (!extent.holdsArrays) continue;
    std::vector<double> values;
    const boost::optional<std::string> listed = extent.node->get_optional<std::string>("values");
    if (!listed) {
      values = radiiOfGridEquation(extent, filename, id);
    } else {
      try {
        values = readNumbersFromText(*listed, static_cast<std::size_t>(extent.points), filename + ", radial grid " + id);
      } catch (const std::runtime_error& error) {
        throwWithErrorLine(error.what());
      }
    }
    readerValueChecks::requireRadialGrid(values, filename + ", radial grid " + id);
    gridsBohr[id] = std::move(values);
  }
  return gridsBohr;
}

//! the PAW sphere of a data set: beyond its radius the method makes each all-electron partial
//! wave equal to its pseudo partial wave and each projector zero, so nothing of the projection
//! lies outside it
struct PAWSphere {
  //! Bohr
  double radius = 0.0;
  //! what of the data set gives it, for messages
  std::string field;
  //! the first point of the partial waves' grid at or beyond the radius
  std::size_t end = 0;
};

//! refuses, naming what gives it, a radius of a sphere of the data set that does not lie on
//! gridBohr, the partial waves' grid of that id
void requireRadiusOnGrid(double radius, const std::string& what, const std::vector<double>& gridBohr,
                         const std::string& gridId, const std::string& filename) {
  if (!(std::isfinite(radius) && radius > 0.0 && radius <= gridBohr.back())) {
    throwWithErrorLine(filename + ": " + what + " is " + readerValueChecks::numberText(radius) +
                       " Bohr; it lies on the grid " + gridId + " of the partial waves, above 0 and up to its last "
                       "radius " + readerValueChecks::numberText(gridBohr.back()) + " Bohr");
  }
}

//! the sphere of paw_radius rc; without one (the earlier form) that of the largest radius of the
//! states, beyond which all of them agree. Refuses a radius of the sphere or of a state that does
//! not lie on gridBohr, the partial waves' grid of that id.
PAWSphere pawSphere(const boost::property_tree::ptree& dataset, const ValenceStates& states,
                    const std::vector<double>& gridBohr, const std::string& gridId, const std::string& filename) {
  double largestStateRadius = -1.0;
  for (const auto& radius : states.radii) largestStateRadius = std::max(largestStateRadius, radius.second);
  const boost::optional<double> givenRadius = optionalNumber(dataset, "paw_radius.<xmlattr>.rc", filename, "paw_radius rc");
  PAWSphere sphere;
  sphere.radius = givenRadius ? *givenRadius : largestStateRadius;
  sphere.field = givenRadius ? "paw_radius rc" : "the largest rc of the states";
  if (!givenRadius && largestStateRadius < 0.0) {
    throwWithErrorLine(filename + ": gives no PAW radius (paw_radius rc, or the rc of its states)");
  }
  requireRadiusOnGrid(sphere.radius, "the PAW radius (" + sphere.field + ")", gridBohr, gridId, filename);
  for (const auto& radius : states.radii) {
    requireRadiusOnGrid(radius.second, "the rc of state \"" + radius.first + "\"", gridBohr, gridId, filename);
  }
  sphere.end = static_cast<std::size_t>(std::lower_bound(gridBohr.begin(), gridBohr.end(), sphere.radius) -
                                        gridBohr.begin());
  return sphere;
}

//! how far apart, in units of epsilon times the larger magnitude, the two partial waves of a
//! state can lie at a point at or beyond the PAW radius: each is formed by its own arithmetic,
//! rounded to the nearest double (half a unit in the last place) and again to the file's text
//! (as much again), and a unit in the last place is at most epsilon times the value
constexpr double partialWaveAgreementEpsilons = 2.0;

//! holds the two partial waves of every state equal at every point of gridBohr at or beyond the
//! PAW radius, to the rounding of their values (each pair made exactly equal there); a pair
//! further apart is a breach of the method, named by its point and state (reported, the rest of
//! that state's waves kept as written)
void holdPartialWavesBeyondPAWRadius(const std::map<std::string, Eigen::ArrayXd>& allElectron,
                                     std::map<std::string, Eigen::ArrayXd>& pseudo,
                                     const std::vector<double>& gridBohr, const std::string& gridId,
                                     const PAWSphere& sphere, const MethodBreaches& breaches,
                                     const std::string& filename) {
  for (auto& wave : pseudo) {
    const auto ae = allElectron.find(wave.first);
    if (ae == allElectron.end()) continue;
    for (std::size_t i = sphere.end; i < gridBohr.size(); ++i) {
      const auto at = static_cast<Eigen::Index>(i);
      const double difference = std::abs(ae->second(at) - wave.second(at));
      const double agreement = partialWaveAgreementEpsilons * std::numeric_limits<double>::epsilon() *
                               std::max(std::abs(ae->second(at)), std::abs(wave.second(at)));
      if (difference > agreement) {
        breaches.breach(filename + ": at radius " + readerValueChecks::numberText(gridBohr[i]) + " Bohr (point " +
                           std::to_string(i + 1) + " of grid " + gridId + "), at or beyond the PAW radius " +
                           readerValueChecks::numberText(sphere.radius) + " Bohr (" + sphere.field +
                           "), the all-electron and pseudo partial waves of \"" + wave.first + "\" are " +
                           readerValueChecks::numberText(ae->second(at)) + " and " +
                           readerValueChecks::numberText(wave.second(at)) +
                           ", where the PAW method makes them equal: the grid or the partial waves are not those "
                           "the data set was made with");
        break;
      }
      wave.second(at) = ae->second(at);
    }
  }
}

//! holds every projector function zero at or beyond the PAW radius, as the method makes it, to the
//! rounding of its largest value; a larger value is a breach of the method, named by its point
//! and state
void holdProjectorsVanishBeyondPAWRadius(const std::map<std::string, Eigen::ArrayXd>& projectorFunctions,
                                         const std::map<std::string, std::string>& projectorGrids,
                                         const std::map<std::string, std::vector<double>>& gridsBohr,
                                         const PAWSphere& sphere, const MethodBreaches& breaches,
                                         const std::string& filename) {
  for (const auto& entry : projectorFunctions) {
    const std::string& gridId = projectorGrids.at(entry.first);
    const std::vector<double>& grid = gridsBohr.at(gridId);
    const Eigen::ArrayXd& values = entry.second;
    const double rounding = std::numeric_limits<double>::epsilon() * values.abs().maxCoeff();
    const auto first = static_cast<std::size_t>(std::lower_bound(grid.begin(), grid.end(), sphere.radius) - grid.begin());
    for (std::size_t i = first; i < grid.size(); ++i) {
      const double value = values(static_cast<Eigen::Index>(i));
      if (std::abs(value) > rounding) {
        breaches.breach(filename + ": the projector_function of \"" + entry.first + "\" is " +
                           readerValueChecks::numberText(value) + " at radius " +
                           readerValueChecks::numberText(grid[i]) + " Bohr (point " + std::to_string(i + 1) +
                           " of grid " + gridId + "), at or beyond the PAW radius " +
                           readerValueChecks::numberText(sphere.radius) + " Bohr (" + sphere.field +
                        "), where the PAW method makes every projector zero");
        break;
      }
    }
  }
}

//! the rounding, relative, of (pi / h)^2 / 2 computed from a step h of the grid as it is read: pi,
//! the step of two radii, the quotient, its square and the half each round at most once, by half
//! an epsilon
constexpr double carriedCutOffRounding = 4.0 * std::numeric_limits<double>::epsilon();

//! the widest step of a radial grid next to a point where values is non-zero (Bohr, as the grid);
//! 0 where it vanishes everywhere
double widestStepWhereNonZero(const Eigen::ArrayXd& values, const std::vector<double>& grid) {
  double widest = 0.0;
  for (std::size_t i = 0; i + 1 < grid.size(); ++i) {
    const bool nonZero = values(static_cast<Eigen::Index>(i)) != 0.0 || values(static_cast<Eigen::Index>(i + 1)) != 0.0;
    if (nonZero) widest = std::max(widest, grid[i + 1] - grid[i]);
  }
  return widest;
}

//! refuses, naming the file and the field, a cut-off "pw_ecut high" (highText, in Hartree as
//! every energy of the format) that is no finite positive energy; one higher than a radial grid
//! carries where a projector lives, which no generator states, is a breach of the method. Points h apart sample
//! plane waves up to the wave number pi / h and no further (a higher one shows as a lower one),
//! so the cut-off is at most (pi / h)^2 / 2 Hartree for the widest step h where a projector is
//! non-zero, less the rounding of the written number.
void requireCutOffTheProjectorGridsCarry(double high, const std::string& highText,
                                         const std::map<std::string, Eigen::ArrayXd>& projectorFunctions,
                                         const std::map<std::string, std::string>& projectorGrids,
                                         const std::map<std::string, std::vector<double>>& gridsBohr,
                                         const MethodBreaches& breaches, const std::string& filename) {
  const std::string written = boost::algorithm::trim_copy(highText);
  if (!(std::isfinite(high) && high > 0.0)) {
    throwWithErrorLine(filename + ": pw_ecut high is " + written +
                       " Hartree; a cut-off energy is a finite number greater than 0");
  }
  double widest = 0.0;
  std::string widestState;
  for (const auto& entry : projectorFunctions) {
    const double step = widestStepWhereNonZero(entry.second, gridsBohr.at(projectorGrids.at(entry.first)));
    if (step > widest) {
      widest = step;
      widestState = entry.first;
    }
  }
  if (widest == 0.0) return;
  const double carried = 0.5 * (pi / widest) * (pi / widest);
  const double leastUnrounded = high * (1.0 - writtenRoundings(highText).front());
  if (leastUnrounded > carried * (1.0 + carriedCutOffRounding)) {
    breaches.breach(filename + ": pw_ecut high is " + written +
                       " Hartree, but the grid of the projector_function of \"" + widestState + "\" has steps of " +
                       readerValueChecks::numberText(widest) + " Bohr where it is non-zero, which carry plane waves "
                       "up to " + readerValueChecks::numberText(carried) +
                       " Hartree: no data set states a cut-off above what its projectors are sampled for");
  }
}

//! the generators whose data sets are held dual by their own rule: ABINIT's data set generator
//! names itself so, with its version after the name
const char* const dualityRuleGenerator = "atompaw";

//! the rounding, relative to each value, of every number written in the elements of kind, by the
//! state they name
std::map<std::string, std::vector<double>> writtenRoundingsOf(const boost::property_tree::ptree& dataset,
                                                              const std::string& kind) {
  std::map<std::string, std::vector<double>> roundings;
  for (const auto& child : dataset) {
    if (child.first != kind) continue;
    roundings[child.second.get<std::string>("<xmlattr>.state")] = writtenRoundings(child.second.data());
  }
  return roundings;
}

//! the functions of a data set that its projectors' duality is held on
struct DualityFunctions {
  const std::map<std::string, Eigen::ArrayXd>& projectors;
  const std::map<std::string, std::string>& projectorGrids;
  const std::map<std::string, Eigen::ArrayXd>& pseudoWaves;
  const std::string& pseudoWaveGrid;
  //! the angular momentum of each function's state, by the name the functions give it
  std::map<std::string, int> angularMomenta;
};

//! holds listed radii of a grid (written with roundings, relative to each; none where the grid
//! lists no radii) to those of the equation the grid gives, a breach named by its point,
//! r_i = a (exp(d i) - 1), where a generator's rule of integration is taken from that equation.
//! The generator computes each radius from its a and d (exp to within epsilon of its value, d i,
//! the difference and the product each rounded once) and writes it to its digits; a and d are
//! written to theirs; this program's radius adds a few epsilon.
void holdListedRadiiOnEquation(const RadialGridExtent& grid, const std::string& id, double a, double d,
                               const std::vector<double>& radii, const std::vector<double>& roundings,
                               const MethodBreaches& breaches, const std::string& filename) {
  if (roundings.empty()) return;
  const double aRounding = writtenRoundings(grid.node->get<std::string>("<xmlattr>.a")).front();
  const double dRounding = writtenRoundings(grid.node->get<std::string>("<xmlattr>.d")).front();
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  for (std::size_t k = 0; k < radii.size(); ++k) {
    const double x = d * static_cast<double>(grid.istart + static_cast<long long>(k));
    const double radius = a * std::expm1(x);
    const double bound = roundings[k] * std::abs(radii[k]) + a * std::exp(x) * (epsilon + x * (epsilon + dRounding)) +
                         (3.0 * epsilon + aRounding) * std::abs(radius);
    if (std::abs(radii[k] - radius) <= bound) continue;
    breaches.breach(filename + ": radial grid " + id + " lists radius " + readerValueChecks::numberText(radii[k]) +
                       " Bohr at point " + std::to_string(k + 1) + ", but its equation \"" + logarithmicGridEquation +
                       "\" with a " + readerValueChecks::numberText(a) + " and d " + readerValueChecks::numberText(d) +
                       " gives " + readerValueChecks::numberText(radius) + " Bohr there, to within " +
                    readerValueChecks::numberText(bound) + " as both are written");
    return;
  }
}

//! the angular momentum of the state of each function name that names a valence state
std::map<std::string, int> angularMomentaOfFunctions(const std::map<std::string, std::string>& stateOfFunction,
                                                     const ValenceStates& states, const Augmentation& augmentation) {
  std::map<std::string, int> momenta;
  for (const auto& [name, id] : stateOfFunction) {
    const auto state = states.projectorIndexOfState.find(id);
    if (state == states.projectorIndexOfState.end()) continue;
    momenta[name] = augmentation.getProjectorPtr(state->second)->getL();
  }
  return momenta;
}

//! holds every projector function dual to the pseudo partial waves of its angular momentum by the
//! rule its generator makes them dual under: <p~_i|phi~_j> = delta_ij, integrated by Simpson's
//! rule on the grid of the equation the file gives, counted back from where the projector ends,
//! an odd interval at the start taken as a trapezoid. The written values are those the generator
//! held, rounded to their digits; the bound adds the rounding of two sums of the terms (the
//! generator's and this one) and of each term's few products. A breach names both functions and
//! the point of the largest term. Data sets of other generators, translated from another format,
//! are dual on the grid and by the rule of the program that made them, which their file does not
//! give: they are not held.
void holdProjectorDuality(const boost::property_tree::ptree& dataset,
                          const std::map<std::string, RadialGridExtent>& extents,
                          const std::map<std::string, std::vector<double>>& gridsBohr,
                          const DualityFunctions& functions, const PAWSphere& sphere,
                          const MethodBreaches& breaches, const std::string& filename) {
  const std::string generator = dataset.get<std::string>("generator.<xmlattr>.name", "");
  if (generator.rfind(dualityRuleGenerator, 0) != 0) return;
  const auto projectorRoundings = writtenRoundingsOf(dataset, "projector_function");
  const auto pseudoRoundings = writtenRoundingsOf(dataset, "pseudo_partial_wave");
  const RadialGridExtent& waveGrid = extents.at(functions.pseudoWaveGrid);
  const std::pair<double, double> waveEquation =
      gridEquationParameters(waveGrid, filename, functions.pseudoWaveGrid, "holds the waves by");
  constexpr double epsilon = std::numeric_limits<double>::epsilon();
  // each grid of the projectors, its equation read and its listed radii held to it once
  struct ProjectorGrid {
    std::pair<double, double> equation;
    std::vector<double> radiusRoundings;
  };
  std::map<std::string, ProjectorGrid> projectorGrids;
  for (const auto& [i, projector] : functions.projectors) {
    const std::string& gridId = functions.projectorGrids.at(i);
    const RadialGridExtent& grid = extents.at(gridId);
    const std::vector<double>& r = gridsBohr.at(gridId);
    auto held = projectorGrids.find(gridId);
    if (held == projectorGrids.end()) {
      ProjectorGrid entry{gridEquationParameters(grid, filename, gridId, "holds the projectors by"), {}};
      const boost::optional<std::string> listed = grid.node->get_optional<std::string>("values");
      if (listed) entry.radiusRoundings = writtenRoundings(*listed);
      holdListedRadiiOnEquation(grid, gridId, entry.equation.first, entry.equation.second, r, entry.radiusRoundings,
                                breaches, filename);
      held = projectorGrids.emplace(gridId, std::move(entry)).first;
    }
    const auto [a, d] = held->second.equation;
    const std::vector<double>& radiusRoundings = held->second.radiusRoundings;
    const auto n = projector.size();
    // The generator writes its projectors on its one grid, the partial waves' grid or the first
    // points of it, so that both lie on the same points.
    if (grid.istart != waveGrid.istart || waveEquation != held->second.equation ||
        n > static_cast<Eigen::Index>(waveGrid.points)) {
      breaches.breach(filename + ": the projector_function of \"" + i + "\" lies on grid " + gridId +
                      ", which is not the grid " + functions.pseudoWaveGrid + " of the partial waves or its first "
                      "points (the same a, d and istart); its generator " + generator + " writes both on one grid");
      continue;
    }
    // At and beyond the PAW radius the method makes the projector zero, which it is there to its
    // rounding (held before): a value below that rounding adds no term and shifts no pair of the
    // rule.
    const auto inside = static_cast<Eigen::Index>(std::lower_bound(r.begin(), r.end(), sphere.radius) - r.begin());
    for (const auto& [j, wave] : functions.pseudoWaves) {
      const auto l = functions.angularMomenta.find(j);
      if (l == functions.angularMomenta.end() || l->second != functions.angularMomenta.at(i)) continue;
      Eigen::ArrayXd terms = Eigen::ArrayXd::Zero(n);
      for (Eigen::Index k = 0; k < std::min(n, inside); ++k) terms(k) = projector(k) * wave(k) * r[k] * r[k];
      const Eigen::ArrayXd w = simpsonWeightsOfAtompawProjectors(a, d, grid.istart, terms);
      // every grid of the data set holds minimumRadialPoints at least, which the rule takes
      if (w.size() != n) throw std::logic_error("the rule of duality has no weights for " + std::to_string(n) + " points");
      const Eigen::ArrayXd weighted = w * terms;
      double rounding = 0.0;
      for (Eigen::Index k = 0; k < n; ++k) {
        const auto at = static_cast<std::size_t>(k);
        const double radius = radiusRoundings.empty() ? 0.0 : radiusRoundings[at];
        rounding += std::abs(weighted(k)) *
                    (projectorRoundings.at(i)[at] + pseudoRoundings.at(j)[at] + 2.0 * radius + 4.0 * epsilon);
      }
      const double integral = weighted.sum();
      const double bound = rounding + twoSumsRounding(static_cast<std::size_t>(n), weighted.abs().sum());
      const double dual = i == j ? 1.0 : 0.0;
      if (std::abs(integral - dual) <= bound) continue;
      // A value of either function made larger weighs more in the sum than all the other terms
      // together, and is named by its point; one made smaller leaves no term that does.
      Eigen::Index largest = 0;
      const double largestTerm = weighted.abs().maxCoeff(&largest);
      const bool outweighs = !(largestTerm <= weighted.abs().sum() - largestTerm);
      const std::string term =
          outweighs ? ". The term at point " + std::to_string(largest + 1) + " of grid " + gridId + " (radius " +
                          readerValueChecks::numberText(r[static_cast<std::size_t>(largest)]) +
                          " Bohr) outweighs all the others together; there the projector_function is " +
                          readerValueChecks::numberText(projector(largest)) + " and the pseudo_partial_wave " +
                          readerValueChecks::numberText(wave(largest))
                    : ". No point's term outweighs all the others together, so the sum does not tell which value of "
                      "the two is off";
      breaches.dualityBreach(filename + ": the projector_function of \"" + i + "\" and the pseudo_partial_wave of \"" +
                             j + "\" integrate to " + readerValueChecks::numberText(integral) +
                             " by the rule of their generator " + generator + ", which makes them " +
                             (i == j ? "1" : "0") + " to within " + readerValueChecks::numberText(bound) +
                             ": the projectors of a PAW data set are dual to its pseudo partial waves" + term);
    }
  }
}

//! the radial functions of a data set by the name of the state each gives (Bohr^-3/2, as the
//! file gives them), the grids they lie on, and the names in the order they first appear
struct RadialFunctions {
  std::map<std::string, Eigen::ArrayXd> allElectron;
  std::map<std::string, Eigen::ArrayXd> pseudo;
  std::map<std::string, Eigen::ArrayXd> projectors;
  //! the grids of the partial waves
  std::set<std::string> partialWaveGrids;
  //! the grid of each projector function
  std::map<std::string, std::string> projectorGrids;
  //! the names of the states the functions give, in the order they first appear
  std::vector<std::string> names;
};

//! one radial function of node, an element kind with attributes "state" and "grid", on its grid
//! from gridsBohr (whose values it holds, one per point, as checked before), as the file gives
//! them, into target[state name]; refuses values that make its integrals non-finite, and a second
//! function of one kind and state; the id of its grid
std::string readRadialFunction(const std::string& kind, const boost::property_tree::ptree& node,
                               const std::map<std::string, std::vector<double>>& gridsBohr,
                               std::map<std::string, Eigen::ArrayXd>& target, const std::string& filename) {
  const std::string state = node.get<std::string>("<xmlattr>.state");
  const std::string gridId = node.get<std::string>("<xmlattr>.grid");
  // Every array's grid was found and its count held to the grid's before the grids were computed.
  const std::vector<double>& grid = gridsBohr.at(gridId);
  const std::string what = kind + " of \"" + state + "\"";
  std::vector<double> values;
  try {
    values = readNumbersFromText(node.get_value<std::string>(), grid.size(), filename + ", " + what);
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
  requireFiniteIntegrals(values, grid.back(), what, filename);
  if (target.count(state) != 0) {
    throwWithErrorLine(filename + ": the " + what + " is given twice; a data set gives it once");
  }
  target[state] = Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(values.size()));
  return gridId;
}

//! the partial waves and projector functions of a data set, on grids gridsBohr
RadialFunctions readRadialFunctions(const boost::property_tree::ptree& dataset,
                                    const std::map<std::string, std::vector<double>>& gridsBohr,
                                    const std::string& filename) {
  RadialFunctions functions;
  for (const auto& child : dataset) {
    std::map<std::string, Eigen::ArrayXd>* target = nullptr;
    if (child.first == "ae_partial_wave") {
      target = &functions.allElectron;
    } else if (child.first == "pseudo_partial_wave") {
      target = &functions.pseudo;
    } else if (child.first == "projector_function") {
      target = &functions.projectors;
    } else {
      continue;
    }
    const std::string state = child.second.get<std::string>("<xmlattr>.state");
    if (std::find(functions.names.begin(), functions.names.end(), state) == functions.names.end()) {
      functions.names.push_back(state);
    }
    const std::string gridId = readRadialFunction(child.first, child.second, gridsBohr, *target, filename);
    if (target == &functions.projectors) {
      functions.projectorGrids[state] = gridId;
    } else {
      functions.partialWaveGrids.insert(gridId);
    }
  }
  return functions;
}

//! the valence state each function name stands for. Functions name their states by the states'
//! ids. Some translated data sets number them 1, 2, ... instead; ABINIT takes the functions in
//! the order of the states, and so does this reader when no function names a state by id and
//! there is one of each kind per state. Refuses, naming the function, one that names no state.
std::map<std::string, std::string> statesOfFunctions(const RadialFunctions& functions, const ValenceStates& states,
                                                     const std::string& filename) {
  std::map<std::string, std::string> stateOfFunction;
  const bool noIdMatches = std::none_of(functions.names.begin(), functions.names.end(), [&](const std::string& name) {
    return states.projectorIndexOfState.count(name) != 0;
  });
  const std::size_t stateCount = states.ids.size();
  if (noIdMatches && functions.names.size() == stateCount && functions.allElectron.size() == stateCount &&
      functions.pseudo.size() == stateCount && functions.projectors.size() == stateCount) {
    for (std::size_t k = 0; k < stateCount; ++k) stateOfFunction[functions.names[k]] = states.ids[k];
    return stateOfFunction;
  }
  const std::pair<const char*, const std::map<std::string, Eigen::ArrayXd>*> kinds[] = {
      {"projector_function", &functions.projectors},
      {"ae_partial_wave", &functions.allElectron},
      {"pseudo_partial_wave", &functions.pseudo}};
  for (const auto& [kind, named] : kinds) {
    for (const auto& entry : *named) {
      if (states.projectorIndexOfState.count(entry.first) == 0) {
        throwWithErrorLine(filename + ": the " + kind + " of \"" + entry.first +
                           "\" names no valence state; a data set's functions name the states of its valence_states");
      }
      stateOfFunction[entry.first] = entry.first;
    }
  }
  return stateOfFunction;
}

//! gives each projector of augmentation (one per state) its partial waves, on gridBohr, and its
//! projector function on its own grid, in Angstrom and Angstrom^-3/2; its transform is tabulated
//! up to the wave number largestWaveNumber (1/Angstrom). Refuses a state without its three
//! functions.
void setProjectorFunctions(Augmentation* augmentation, const RadialFunctions& functions,
                           const std::map<std::string, std::string>& stateOfFunction, const ValenceStates& states,
                           const std::vector<double>& gridBohr,
                           const std::map<std::string, std::vector<double>>& gridsBohr, double largestWaveNumber,
                           const std::string& filename) {
  const double radialFactor = std::pow(AUTOA, -1.5);
  Eigen::ArrayXd grid = Eigen::Map<const Eigen::ArrayXd>(gridBohr.data(), static_cast<Eigen::Index>(gridBohr.size())) * AUTOA;
  augmentation->setPartialwaveGrid(grid);
  std::set<std::string> statesWithProjector;
  for (const auto& entry : functions.projectors) {
    const std::string& id = stateOfFunction.at(entry.first);
    if (functions.allElectron.count(entry.first) == 0 || functions.pseudo.count(entry.first) == 0) {
      throwWithErrorLine(filename + ": state \"" + id + "\" lacks its all-electron or pseudo partial wave");
    }
    statesWithProjector.insert(id);
    const int index = states.projectorIndexOfState.at(id);
    augmentation->setPartialwaveDifferenceForProjector(index, functions.pseudo.at(entry.first) * radialFactor,
                                                       functions.allElectron.at(entry.first) * radialFactor);
    const ProjectorPtr projector = augmentation->getProjectorPtr(index);
    const std::vector<double>& projectorGrid = gridsBohr.at(functions.projectorGrids.at(entry.first));
    projector->_projectorGridReal = boost::make_shared<Eigen::ArrayXd>(
        Eigen::Map<const Eigen::ArrayXd>(projectorGrid.data(), static_cast<Eigen::Index>(projectorGrid.size())) * AUTOA);
    projector->_projectorReal = boost::make_shared<Eigen::ArrayXd>(entry.second * radialFactor);
    projector->_projectorMaxGridRec = largestWaveNumber;
  }
  for (const auto& state : states.projectorIndexOfState) {
    if (statesWithProjector.count(state.first) == 0) {
      throwWithErrorLine(filename + ": state \"" + state.first + "\" has no projector function");
    }
  }
}

}  // namespace

QCProgramABINIT::DataSetForm QCProgramABINIT::_ABINITdataSetForm(const std::string& file) {
  // ABINIT reads line 1 as it stands (a byte-order mark included), and then the next word, past
  // blank lines and blanks.
  std::ifstream stream = openInputFile(file, std::ios::binary);
  std::string line;
  if (!std::getline(stream, line) || line.compare(0, xmlDeclarationStart.size(), xmlDeclarationStart) != 0) {
    return DataSetForm::text;
  }
  std::string word;
  if (stream >> word && word.compare(0, pawRootStart.size(), pawRootStart) == 0) return DataSetForm::pawXml;
  return DataSetForm::otherXml;
}

void QCProgramABINIT::setupAugmentation(Augmentation* augmentation) {
  // ABINIT gives atom type t the data set of the t-th data set line, whatever its element: two
  // types of one element may have data sets of different valences.
  std::size_t types = 0;
  const std::vector<int> atomTypes = _ABINITatomTypes(&types);
  const auto atomIndex = static_cast<std::size_t>(augmentation->getAtom()->getIndex());
  if (atomIndex >= atomTypes.size()) throw std::logic_error("an augmentation of an atom the reader did not list");
  const int type = atomTypes[atomIndex];
  const std::size_t lines = _ABINITpseudoPotentialFiles.size();
  const std::string counts = _ABINITfilesFilename + " names " + std::to_string(lines) + " PAW data set" +
                             (lines == 1 ? "" : "s") + " (lines 6 and later), but " + _ABINITmainOutputFilename +
                             " gives " + std::to_string(types) + " atom type" + (types == 1 ? "" : "s") +
                             " (ntypat, znucl)";
  if (types > lines) {
    // An empty augmentation would silently drop the element's PAW part from every projection.
    throwWithErrorLine(counts + ": ABINIT reads one data set line for each type, in the order of the types");
  }
  if (types < lines && !_ABINITwarnedOfUnreadDataSetLines) {
    _ABINITwarnedOfUnreadDataSetLines = true;
    printWarningLine(counts + ": ABINIT reads one data set line for each type, so the first " +
                     std::to_string(types) + " only; the lines after them are not read");
  }
  const std::string& filename = _ABINITpseudoPotentialFiles[static_cast<std::size_t>(type - 1)];
  const std::string extension = extensionOf(filename);
  if (_ABINITdataSetForm(filename) == DataSetForm::pawXml) {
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
    // A mark an editor put before "<?xml" hides the form: named, so that the advice fits.
    std::ifstream head = openInputFile(filename, std::ios::binary);
    std::string start(sizeof(utf8ByteOrderMark) - 1, '\0');
    head.read(&start[0], static_cast<std::streamsize>(start.size()));
    if (head.gcount() == static_cast<std::streamsize>(start.size()) && start == utf8ByteOrderMark) {
      throwWithErrorLine(filename + ": line 1 begins with a byte-order mark (the bytes EF BB BF, which an editor may "
                         "write into a UTF-8 file) before \"" + xmlDeclarationStart + "\"; ABINIT reads a data set "
                         "as PAW-XML where line 1 begins with \"" + xmlDeclarationStart + "\", so this is not the "
                         "file the calculation read: remove the mark, or put back the data set the calculation used");
    }
    printErrorLine(filename + ": not a PAW data set in the PAW-XML form: ABINIT reads a data set as PAW-XML where "
                   "line 1 begins with \"" + xmlDeclarationStart + "\" and the next word with \"" + pawRootStart +
                   "\", whatever the file's name");
    throw std::runtime_error(
        "Something is wrong with the pseudopotentials. Make sure to use the PAW JTH .xml potentials!");
  }

  // The data sets carry no Q_ij; they follow from the partial waves just read.
  augmentation->calculateNonSphericalAugmentationCharge();
  checkFiniteDataSet(*augmentation, filename);
  // Last: a check of the contents names the field that is damaged, where the digest tells only
  // that something differs (an all-electron partial wave inside the PAW sphere, for one, enters
  // no relation of the data set that could be held).
  _ABINITrequireDataSetOfCalculation(type, filename);
}

std::pair<std::string, double> QCProgramABINIT::_ABINITreadDataSetAtom(Augmentation* augmentation,
                                                                       const boost::property_tree::ptree& dataset,
                                                                       const std::string& filename, int type) {
  std::string symbol = dataset.get<std::string>("atom.<xmlattr>.symbol");
  const std::string element = augmentation->getAtom()->getElementSymbolForPrinting();
  if (symbol != element) {
    throwWithErrorLine(filename + ": a data set of the element \"" + symbol + "\", named on data set line " +
                       std::to_string(type) + " of the \"files\" file, which ABINIT reads for atom type " +
                       std::to_string(type) + "; " + _ABINITmainOutputFilename + " gives that type the element " +
                       element + " (znucl)");
  }
  boost::algorithm::to_lower(symbol);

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
  // held against it (lines beyond the types ABINIT does not read).
  std::size_t types = 0;
  _ABINITatomTypes(&types);
  for (std::size_t line = 0; line < std::min(types, _ABINITpseudoPotentialFiles.size()); ++line) {
    if (_ABINITpseudoPotentialFiles[line] != filename) continue;
    _ABINITrequireValenceOfCalculation(static_cast<int>(line) + 1, augmentation->getAtom()->getAtomicNumber(),
                                       valence, filename);
  }
  return {symbol, valence};
}

void QCProgramABINIT::_ABINITReaderAugmentationXMLFormat(Augmentation* augmentation, const std::string& filename,
                                                         int type) {
  namespace pt = boost::property_tree;
  const pt::ptree tree = readXmlDocument(filename);
  const pt::ptree& dataset = dataSetRoot(tree, filename);
  // The projection takes from a data set its element's symbol, its valence, functional and
  // cut-off, its states, grids, partial waves and projectors and its PAW radius; the atomic
  // number Z, the shape function, the densities, the potentials (zero_potential among them) and
  // the kinetic-energy differences are not read, since nothing of the projection depends on them;
  // a change to any of them still shows in the digest of the file that the calculation recorded.
  requireSingleElements(dataset, filename);
  const auto [symbol, valence] = _ABINITreadDataSetAtom(augmentation, dataset, filename, type);

  // States: one radial projector each, in file order; the occupied ones make up the valence
  // configuration as long as their occupations add up to no more than the valence.
  const ValenceStates states = readValenceStates(dataset, valence, augmentation, filename);
  _valConfigs[symbol].insert(states.valenceOrbitals.begin(), states.valenceOrbitals.end());
  _valConfigsOfDataSets[filename] = states.valenceOrbitals;

  const std::map<std::string, RadialGridExtent> extents = radialGridExtents(dataset, filename);
  const std::map<std::string, std::vector<double>> gridsBohr = radialGridsBohr(extents, filename);
  RadialFunctions functions = readRadialFunctions(dataset, gridsBohr, filename);
  // The partial waves make up one difference per projector on one grid; a projector function
  // is a function of its own and keeps its grid (the earlier form puts them on a shorter one).
  if (functions.partialWaveGrids.size() > 1 || (functions.partialWaveGrids.empty() && gridsBohr.size() != 1)) {
    throw std::runtime_error(
        "TERVANE does not yet support different grids for different partialwaves, but the PAW data set uses "
        "this possibility");
  }
  const std::string partialWaveGridId =
      functions.partialWaveGrids.empty() ? gridsBohr.begin()->first : *functions.partialWaveGrids.begin();
  const std::vector<double>& gridBohr = gridsBohr.at(partialWaveGridId);
  const std::map<std::string, std::string> stateOfFunction = statesOfFunctions(functions, states, filename);

  // Relations the method makes are held before the digest is: a breach names the field that is
  // damaged, where the digest tells only that something differs. A data set whose digest is the
  // one the calculation recorded is that calculation's own, and a breach is then reported.
  const boost::optional<bool> ownDigest = _ABINITdataSetMatchesRecordedDigest(type, filename);
  const MethodBreaches breaches{ownDigest.value_or(false), ownDigest.has_value(), _ABINIToutputFilenamePrefix + "_WFK"};
  const PAWSphere sphere = pawSphere(dataset, states, gridBohr, partialWaveGridId, filename);
  holdPartialWavesBeyondPAWRadius(functions.allElectron, functions.pseudo, gridBohr, partialWaveGridId, sphere,
                                  breaches, filename);
  holdProjectorsVanishBeyondPAWRadius(functions.projectors, functions.projectorGrids, gridsBohr, sphere, breaches,
                                      filename);
  // Of the data set's cut-offs only the highest is read; "low" and "medium" take no part.
  const boost::optional<double> dataSetCutOffHartree = optionalNumber(dataset, "pw_ecut.<xmlattr>.high", filename);
  if (dataSetCutOffHartree) {
    requireCutOffTheProjectorGridsCarry(*dataSetCutOffHartree, dataset.get<std::string>("pw_ecut.<xmlattr>.high"),
                                        functions.projectors, functions.projectorGrids, gridsBohr, breaches, filename);
  }
  // The projector transform is tabulated over wave numbers |k+G| in 1/Angstrom (2 pi included),
  // so the cut-off energy becomes its wave number sqrt(2 E / Hartree) / Bohr. The calculation's
  // own cut-off bounds every |k+G| of its plane waves; the table must reach that far, since
  // beyond its end the interpolation only extrapolates.
  const double cutOffHartree = std::max(dataSetCutOffHartree.value_or(0.0), getCutOffEnergy() / HartreeToElectronVolt);
  const double largestWaveNumber = std::sqrt(2.0 * cutOffHartree) / AUTOA;
  setProjectorFunctions(augmentation, functions, stateOfFunction, states, gridBohr, gridsBohr, largestWaveNumber,
                        filename);
  const DualityFunctions duality{functions.projectors, functions.projectorGrids, functions.pseudo, partialWaveGridId,
                                 angularMomentaOfFunctions(stateOfFunction, states, *augmentation)};
  holdProjectorDuality(dataset, extents, gridsBohr, duality, sphere, breaches, filename);
  augmentation->setProjectorNonDuality(filename, projectorNonDuality(*augmentation));
}
