// The PAW data sets of a Quantum ESPRESSO calculation (UPF files in the save
// folder) turned into the Augmentation and Projectors of each element, and the
// valence orbitals of every element taken from the data sets' generation report.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/UPFDataSet.h"
#include "IO/readerValueChecks.h"
#include "IO/xcFunctionals.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "common/constants.h"
#include "utils/errors.h"

namespace {
// A UPF radial function is r f(r) on the first radii in Bohr, as many as it has values; this
// gives f in Angstrom^(-3/2). At r = 0 the quotient is taken as its limit: f(r_1) for l = 0, 0 for l > 0.
Eigen::ArrayXd radialFunctionInAngstrom(const std::vector<double>& rTimesF, const std::vector<double>& radiiBohr,
                                        int l) {
  const Eigen::Index n = static_cast<Eigen::Index>(std::min(rTimesF.size(), radiiBohr.size()));
  Eigen::ArrayXd f(n);
  for (Eigen::Index j = 0; j < n; ++j) {
    if (radiiBohr[j] != 0.0) {
      f(j) = rTimesF[j] / radiiBohr[j];
    } else if (l == 0 && j + 1 < n && radiiBohr[j + 1] != 0.0) {
      f(j) = rTimesF[j + 1] / radiiBohr[j + 1];
    } else {
      f(j) = 0.0;
    }
  }
  return f * std::pow(AUTOA, -1.5);
}

Eigen::ArrayXd scaledArray(const std::vector<double>& values, double factor) {
  return Eigen::Map<const Eigen::ArrayXd>(values.data(), static_cast<Eigen::Index>(values.size())) * factor;
}
}  // namespace

struct QCProgramQESPRESSO::PreparedDataSet {
  //! the parsed file; null when its header could not be read
  std::unique_ptr<UPFDataSet> upf;
  //! the reading of the header: its lines and failure
  CapturedWork header;
  //! the reading of the rest (PAW data sets only): its lines and failure
  CapturedWork data;
};

void QCProgramQESPRESSO::_readDataSetsSideBySide() {
  if (!_preparedDataSets.empty()) return;
  // Every element used to parse every file on its own, one after another: parsing and
  // number reading were most of the time before the projection.
  const std::vector<std::string> paths(_QESPRESSOpseudoPotentialFiles.begin(), _QESPRESSOpseudoPotentialFiles.end());
  std::vector<std::shared_ptr<PreparedDataSet>> prepared(paths.size());
  for (auto& dataSet : prepared) dataSet = std::make_shared<PreparedDataSet>();
  const long count = static_cast<long>(paths.size());
#pragma omp parallel for schedule(dynamic, 1)
  for (long i = 0; i < count; ++i) {
    PreparedDataSet& dataSet = *prepared[static_cast<std::size_t>(i)];
    dataSet.header.run([&] { dataSet.upf = std::make_unique<UPFDataSet>(paths[static_cast<std::size_t>(i)]); });
    if (!dataSet.upf || dataSet.upf->getPseudoType() != "PAW") continue;
    dataSet.data.run([&] { dataSet.upf->readDataSet(); });
  }
  for (std::size_t i = 0; i < paths.size(); ++i) _preparedDataSets[paths[i]] = prepared[i];
}

std::string QCProgramQESPRESSO::_dataSetFileOfAtom(std::size_t atom) {
  if (_speciesLabels.empty()) getElementNames();
  if (atom >= _speciesLabels.size()) return "";
  const auto species = _QESPRESSOspeciesFiles.find(_speciesLabels[atom]);
  return species == _QESPRESSOspeciesFiles.end() ? std::string() : species->second;
}

bool QCProgramQESPRESSO::_elementHasSeveralDataSets(const std::string& element) {
  if (!_severalDataSetsFound) {
    const std::vector<std::string> elements = getElementNames();
    std::map<std::string, std::set<std::string>> filesOfElement;
    for (std::size_t a = 0; a < elements.size(); ++a) {
      filesOfElement[boost::algorithm::to_lower_copy(elements[a])].insert(_dataSetFileOfAtom(a));
    }
    // An atom whose species is not in ATOMIC_SPECIES takes its element's data set, as before.
    for (const auto& [symbol, files] : filesOfElement) {
      if (files.size() > 1 && files.count(std::string()) == 0) _elementsOfSeveralDataSets.insert(symbol);
    }
    _severalDataSetsFound = true;
  }
  return _elementsOfSeveralDataSets.count(boost::algorithm::to_lower_copy(element)) != 0;
}

std::vector<int> QCProgramQESPRESSO::getDataSetOfAtoms() {
  // Atoms of two elements never share a set, even where the input gives both one file: each
  // element's atoms are held against their own element's data set.
  std::vector<std::pair<std::string, std::string>> dataSets;
  std::vector<int> numbers;
  const std::vector<std::string>& elements = getElementNames();
  for (std::size_t a = 0; a < elements.size(); ++a) {
    const std::pair<std::string, std::string> dataSet(boost::algorithm::to_lower_copy(elements[a]),
                                                      _dataSetFileOfAtom(a));
    if (dataSet.second.empty()) return {};
    const auto known = std::find(dataSets.begin(), dataSets.end(), dataSet);
    numbers.push_back(static_cast<int>(known - dataSets.begin()) + 1);
    if (known == dataSets.end()) dataSets.push_back(dataSet);
  }
  return numbers;
}

DataSetValencesOfAtoms QCProgramQESPRESSO::getDataSetValencesOfAtoms() {
  const std::vector<std::string>& elements = getElementNames();
  // The name of a file is the one ATOMIC_SPECIES gives, with the species that use it.
  std::map<std::string, std::vector<std::string>> speciesOfFile;
  for (std::size_t a = 0; a < elements.size(); ++a) {
    std::vector<std::string>& species = speciesOfFile[_dataSetFileOfAtom(a)];
    if (std::find(species.begin(), species.end(), _speciesLabels[a]) == species.end()) {
      species.push_back(_speciesLabels[a]);
    }
  }
  DataSetValencesOfAtoms valences;
  for (std::size_t a = 0; a < elements.size(); ++a) {
    const std::string file = _dataSetFileOfAtom(a);
    const auto shells = _valConfigsOfDataSets.find(file);
    if (file.empty() || shells == _valConfigsOfDataSets.end()) return {};
    valences.emplace_back(file.substr(_QESPRESSOSaveDir.size()) + " (species " +
                              boost::algorithm::join(speciesOfFile[file], ", ") + ")",
                          shells->second);
  }
  return valences;
}

void QCProgramQESPRESSO::setupAugmentation(Augmentation* augmentation) {
  _readDataSetsSideBySide();
  const AtomPtr atom = augmentation->getAtom();
  const auto index = static_cast<std::size_t>(atom->getIndex());
  // Where the species of one element have data sets of their own, each atom takes its species'.
  if (_elementHasSeveralDataSets(atom->getElementSymbol())) {
    const std::string path = _dataSetFileOfAtom(index);
    // Which species has which set decides each atom's valence; two swapped lines of the input
    // would keep the electron count and move charges by whole electrons.
    const std::string& label = _speciesLabels.at(index);
    const auto recorded = _dataFileSpeciesFiles.find(label);
    if (recorded != _dataFileSpeciesFiles.end() && _QESPRESSOSaveDir + recorded->second != path) {
      throwWithErrorLine(_QESPRESSODataFilename + " gives the species " + label + " the data set " + recorded->second +
                         " (atomic_species/species/pseudo_file), but ATOMIC_SPECIES of the input gives it " +
                         path.substr(_QESPRESSOSaveDir.size()) +
                         ": the input file was changed after the run, or belongs to another calculation");
    }
    _QESPRESSOReaderAugmentationUPFFormat(augmentation, path);
    if (augmentation->getNumberOfOriginalProjectors() == 0) {
      const std::shared_ptr<PreparedDataSet>& prepared = _preparedDataSets.at(path);
      throwWithErrorLine(path + ": the data set of the species " + label +
                         " in ATOMIC_SPECIES is for the element \"" + prepared->upf->getElement() +
                         "\" (its PP_HEADER), not for " +
                         boost::algorithm::trim_copy(atom->getElementSymbolForPrinting()) +
                         ". Give every species a data set of its own element in ATOMIC_SPECIES and rerun pw.x.");
    }
    _requireValencesOfCalculation();
    return;
  }
  for (const std::string& path : _QESPRESSOpseudoPotentialFiles) {
    _QESPRESSOReaderAugmentationUPFFormat(augmentation, path);
  }
  // An atom without its data set would silently get no augmentation at all.
  if (augmentation->getNumberOfOriginalProjectors() == 0) {
    // Which element each data set is for tells the user which line of ATOMIC_SPECIES to mend.
    std::string dataSets;
    for (const std::string& path : _QESPRESSOpseudoPotentialFiles) {
      const std::shared_ptr<PreparedDataSet>& prepared = _preparedDataSets.at(path);
      dataSets += (dataSets.empty() ? "" : ", ") + path + " (element " +
                  (prepared->upf ? "\"" + prepared->upf->getElement() + "\"" : std::string("unread")) + ")";
    }
    throwWithErrorLine("no PAW data set of the calculation belongs to the element " +
                       boost::algorithm::trim_copy(augmentation->getAtom()->getElementSymbolForPrinting()) +
                       ": the data sets of ATOMIC_SPECIES are " + dataSets +
                       ", as the element of their PP_HEADER says. Give every species a data set of its own "
                       "element in ATOMIC_SPECIES and rerun pw.x.");
  }
  _requireValencesOfCalculation();
}

void QCProgramQESPRESSO::_requireValencesOfCalculation() {
  // Keyed by element, or by element and file where the element has several data sets.
  std::vector<std::string> keys = getElementNames();
  for (std::size_t a = 0; a < keys.size(); ++a) {
    boost::algorithm::to_lower(keys[a]);
    if (_elementHasSeveralDataSets(keys[a])) keys[a] += " " + _dataSetFileOfAtom(a);
  }
  // The count can be taken once every element's data set is in.
  if (!_dataSetValences.covers(keys) || std::isnan(_dataFileElectrons) || std::isnan(_dataFileTotalCharge)) return;
  _dataSetValences.requireElectronCount(keys, _dataFileTotalCharge, _dataFileElectrons,
                                        _QESPRESSODataFilename + " gives nelec " + dataSetValences::electronsText(_dataFileElectrons) +
                                            " with tot_charge " + dataSetValences::electronsText(_dataFileTotalCharge));
}

void QCProgramQESPRESSO::_QESPRESSOReaderAugmentationUPFFormat(Augmentation* augmentation, const std::string& path) {
  PreparedDataSet& prepared = *_preparedDataSets.at(path);
  prepared.header.report();
  const UPFDataSet& upf = *prepared.upf;
  if (upf.getPseudoType() != "PAW") refuseDataSetOtherThanPAW(path, UPFHeaderKind{2, upf.getPseudoType()});
  const AtomPtr atom = augmentation->getAtom();
  const std::string elementForPrinting = boost::algorithm::trim_copy(atom->getElementSymbolForPrinting());
  if (upf.getElement() != elementForPrinting) return;
  // One data set per element: a second file of the same element would append its
  // projectors to the first one's and pair them with the wrong partial waves.
  if (augmentation->getNumberOfOriginalProjectors() != 0) {
    throwWithErrorLine(path + ": a second PAW data set for " + elementForPrinting +
                       "; all species of one element must use the same data set");
  }

  prepared.data.report();
  readerValueChecks::requireValenceCharge(upf.getValenceCharge(), atom->getAtomicNumber(),
                                          path + ": PP_HEADER z_valence");
  const std::string element = boost::algorithm::to_lower_copy(upf.getElement());
  augmentation->setTitle(element + "-" + upf.getFunctional());
  augmentation->setNumberOfElectrons(upf.getValenceCharge());
  _dataSetValences.add(_elementHasSeveralDataSets(element) ? element + " " + path : element, upf.getValenceCharge(),
                       path + ": PP_HEADER z_valence");

  // Reading the cut-off reads the data file, and with it the calculation's functional.
  const double maxWaveNumber = std::sqrt(2.0 * getCutOffEnergy() / HartreeToElectronVolt) / AUTOA;
  requireSameXcFamily(xcFamilyOfQuantumEspresso(_dataFileFunctional),
                      _QESPRESSODataFilename + " gives the functional " + _dataFileFunctional,
                      xcFamilyOfQuantumEspresso(upf.getFunctional()),
                      path + " gives PP_HEADER functional \"" + boost::algorithm::trim_copy(upf.getFunctional()) + "\"");
  const Eigen::ArrayXd grid = scaledArray(upf.getRadii(), AUTOA);
  const Eigen::ArrayXd weights = scaledArray(upf.getRadialWeights(), AUTOA);

  const std::vector<int>& angularMomenta = upf.getProjectorAngularMomenta();
  for (int l : angularMomenta) {
    const int index = static_cast<int>(augmentation->getNumberOfOriginalProjectors());
    augmentation->addOriginalProjector(boost::make_shared<Projector>(augmentation, atom, index, l, qespresso));
  }
  // pw.x's own Q_ij, with which its bands are orthonormal; PP_Q, the generator's, differs in
  // the eighth digit.
  augmentation->setNonSphericalAugmentationCharges(upf.getAugmentationChargesOfPwx());
  augmentation->setAugmentationChargeSource(upf.getAugmentationChargeSource());

  augmentation->setPartialwaveGrid(grid);
  for (int i = 0; i < upf.getNumberOfProjectors(); ++i) {
    const int l = angularMomenta[i];
    const Eigen::ArrayXd ps = radialFunctionInAngstrom(upf.getPseudoPartialWaves()[i], upf.getRadii(), l);
    const Eigen::ArrayXd ae = radialFunctionInAngstrom(upf.getAllElectronPartialWaves()[i], upf.getRadii(), l);
    augmentation->setPartialwaveDifferenceForProjector(i, ps, ae);
    Projector& projector = *augmentation->getProjectorPtr(i);
    const auto points = static_cast<Eigen::Index>(upf.getProjectorPoints());
    projector.setProjectorGridReal(grid.head(points), weights.head(points));
    projector.setProjectorReal(radialFunctionInAngstrom(upf.getProjectors()[i], upf.getRadii(), l));
    projector.setProjectorMaxGridRec(maxWaveNumber);
  }

  // The recommended basis of an element holds the valence orbitals of all its data sets.
  _valConfigs[element].insert(upf.getValenceOrbitals().begin(), upf.getValenceOrbitals().end());
  _valConfigsOfDataSets[path] = upf.getValenceOrbitals();
}

std::map<std::string, std::set<std::string>> QCProgramQESPRESSO::getValConfigs() {
  if (_valConfigs.empty()) {
    throw std::runtime_error("ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
  return _valConfigs;
}
