// The PAW data sets of a Quantum ESPRESSO calculation (UPF files in the save
// folder) turned into the Augmentation and Projectors of each element, and the
// valence orbitals of every element taken from the data sets' generation report.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/make_shared.hpp>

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
// A UPF radial function is r f(r) on the radii in Bohr; this gives f in Angstrom^(-3/2).
// At r = 0 the quotient is taken as its limit: f(r_1) for l = 0, 0 for l > 0.
Eigen::ArrayXd radialFunctionInAngstrom(const std::vector<double>& rTimesF, const std::vector<double>& radiiBohr,
                                        int l) {
  const Eigen::Index n = static_cast<Eigen::Index>(radiiBohr.size());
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

void QCProgramQESPRESSO::setupAugmentation(Augmentation* augmentation) {
  _readDataSetsSideBySide();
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
  const std::vector<std::string> elements = getElementNames();
  // The count can be taken once every element's data set is in.
  if (!_dataSetValences.covers(elements) || std::isnan(_dataFileElectrons) || std::isnan(_dataFileTotalCharge)) return;
  _dataSetValences.requireElectronCount(elements, _dataFileTotalCharge, _dataFileElectrons,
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
  readerValueChecks::requireRadialGrid(upf.getRadii(), path + ": PP_MESH/PP_R");
  const std::string element = boost::algorithm::to_lower_copy(upf.getElement());
  augmentation->setTitle(element + "-" + upf.getFunctional());
  augmentation->setNumberOfElectrons(upf.getValenceCharge());
  _dataSetValences.add(element, upf.getValenceCharge(), path + ": PP_HEADER z_valence");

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
  augmentation->setNonSphericalAugmentationCharges(upf.getAugmentationCharges());

  augmentation->setPartialwaveGrid(grid);
  for (int i = 0; i < upf.getNumberOfProjectors(); ++i) {
    const int l = angularMomenta[i];
    const Eigen::ArrayXd ps = radialFunctionInAngstrom(upf.getPseudoPartialWaves()[i], upf.getRadii(), l);
    const Eigen::ArrayXd ae = radialFunctionInAngstrom(upf.getAllElectronPartialWaves()[i], upf.getRadii(), l);
    augmentation->setPartialwaveDifferenceForProjector(i, ps, ae);
    Projector& projector = *augmentation->getProjectorPtr(i);
    projector.setProjectorGridReal(grid, weights);
    projector.setProjectorReal(radialFunctionInAngstrom(upf.getProjectors()[i], upf.getRadii(), l));
    projector.setProjectorMaxGridRec(maxWaveNumber);
  }

  _valConfigs[element] = upf.getValenceOrbitals();
}

std::map<std::string, std::set<std::string>> QCProgramQESPRESSO::getValConfigs() {
  if (_valConfigs.empty()) {
    throw std::runtime_error("ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
  return _valConfigs;
}
