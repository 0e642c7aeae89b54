#pragma once
// What the PAW tests share: working folders that present a real calculation
// through symbolic links (the licensed POTCAR files are read where they are,
// never copied), the PAW crystal built by the driver's sequence of calls, and
// the per-k-point preparation that the PAW-only run performs.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "IO/QCProgramInterface.h"
#include "IO/readers.h"
#include "PAW/PAWCrystal.h"
#include "support/sharedData.h"

namespace pawtest {

//! the whole content of a file, "" when it cannot be read
inline std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

//! a scratch folder whose entries are symbolic links to the entries of source
inline void linkEntries(const std::string& source, const std::string& folder) {
  for (const auto& entry : boost::filesystem::directory_iterator(source)) {
    boost::filesystem::create_symlink(entry.path(), boost::filesystem::path(folder) / entry.path().filename());
  }
}

//! a working folder for one of the calculations the PAW tests run on
struct Calculation {
  //! short name, used in test and folder names
  std::string name;
  //! "vasp", "qe" or "abinit"
  std::string program;
  //! the calculation folder: a folder of the shared VASP data, or of tests/data/<program>
  std::string folder;
};

//! makes a fresh scratch folder that holds calculation through links; returns its path
//! (the working folder of a run). ABINIT's "files" file names its data sets as ../psp/,
//! so an ABINIT calculation gets a psp folder beside its own.
inline std::string linkedCalculationFolder(const Calculation& calculation) {
  const std::string scratch = makeScratchFolder("paw-" + calculation.name);
  if (calculation.program == "vasp") {
    const std::string source = sharedDataPath("vasp-data/" + calculation.folder);
    if (!source.empty()) linkEntries(source, scratch);
    return scratch;
  }
  const std::string source = sourcePath("tests/data/" + calculation.program + "/" + calculation.folder);
  if (calculation.program == "qe") {
    linkEntries(source, scratch);
    return scratch;
  }
  const std::string run = scratch + "/" + calculation.folder;
  boost::filesystem::create_directories(run);
  linkEntries(source, run);
  boost::filesystem::create_symlink(sourcePath("tests/data/abinit/psp"), scratch + "/psp");
  return run;
}

//! makes folder the working folder, with control text as "tervanein", for its lifetime
class InFolder {
 public:
  InFolder(const std::string& folder, const std::string& controlText) : _previous(boost::filesystem::current_path()) {
    boost::filesystem::current_path(folder);
    std::ofstream("tervanein") << controlText;
    controlFileAsString.clear();
    readControlFileToMemory();
  }
  ~InFolder() {
    controlFileAsString.clear();
    boost::filesystem::current_path(_previous);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  boost::filesystem::path _previous;
};

//! the PAW crystal of the calculation in the working folder, built by the driver's calls
//! up to the valence configurations
inline std::unique_ptr<PAWCrystal> buildPAWCrystal() {
  auto crystal = std::make_unique<PAWCrystal>();
  crystal->determineUsedPAWCode();
  crystal->setupUnitCell();
  crystal->setupWaveFunctionStructure();
  crystal->preparePWCoefficientsReading();
  crystal->setupGvectors();
  crystal->preloadCoefficients();
  crystal->getFermiLevel();
  crystal->checkKpointSymmetry();
  crystal->readProjectors();
  crystal->setupProjectors();
  crystal->setValConfigs();
  return crystal;
}

//! what the PAW-only run does for a k-point before its checks: coefficients, caches,
//! phase factors and characters
inline void prepareKpoint(PAWCrystal& crystal, PAWKpoint& kpoint) {
  kpoint.loadCoefficientsToMemory();
  crystal.prepareAndResetRadialFTValuesCache(&kpoint);
  crystal.prepareAndResetSphericalHarmonicsCache(&kpoint);
  kpoint.calucateExpIGPlusKDotR(crystal.getAtoms());
  kpoint.calculateWavefunctionCharacters();
}

//! the VASP calculation of fcc silicon (286 k-points, one atom)
inline const Calculation& siliconVASP() {
  static const Calculation calculation{"si-fcc-dos", "vasp", "si-fcc-dos"};
  return calculation;
}

// ---------------------------------------------------------------- a reader written in the test

//! every plane wave G = (i, j, k) with |i|, |j|, |k| <= extent: a cube that a grid of
//! 2 extent + 1 points per direction holds
inline std::vector<Eigen::Vector3i> planeWaveCube(int extent) {
  std::vector<Eigen::Vector3i> planeWaves;
  for (int i = -extent; i <= extent; ++i)
    for (int j = -extent; j <= extent; ++j)
      for (int k = -extent; k <= extent; ++k) planeWaves.emplace_back(i, j, k);
  return planeWaves;
}

//! a reader whose answers the test sets: a cubic cell, atoms, k-points and bands, plane
//! waves with coefficients the test chooses, and data sets without projectors
class FakeReader : public QCProgramInterface {
 public:
  //! lattice vectors as columns, Angstrom
  Eigen::Matrix3d lattice = 4.0 * Eigen::Matrix3d::Identity();
  //! the cell volume the reader reports, Angstrom^3
  double volume = 64.0;
  //! one fractional position and element per atom
  std::vector<Eigen::Vector3d> positions = {Eigen::Vector3d::Zero()};
  std::vector<std::string> elements = {"Si"};
  //! fractional k-points
  std::vector<Eigen::Vector3d> kpoints = {Eigen::Vector3d::Zero()};
  //! their weights, in proportion; empty for equal weights
  std::vector<double> kpointWeights;
  int spins = 1;
  int bands = 1;
  //! the symmetry flag
  int symmetry = -1;
  //! the FFT grid and, per k-point, the integer G-vectors of its plane waves
  Eigen::Vector3i grid = Eigen::Vector3i(4, 4, 4);
  std::vector<std::vector<Eigen::Vector3i>> planeWaves = {{}};
  //! coefficients[k][s][b]: the coefficient vector of band b, spin s, k-point k
  std::vector<std::vector<std::vector<Eigen::VectorXcd>>> coefficients;
  //! valence electrons of each element's data set, and the valence orbitals the reader found
  std::map<std::string, double> electrons;
  std::map<std::string, std::set<std::string>> valenceOrbitals = {{"Si", {}}};
  //! the elements whose data sets were asked for, in order
  std::vector<std::string> dataSetRequests;

  void read(std::size_t offset, std::size_t spinOffset, std::size_t count, Eigen::VectorXcd* values) {
    const std::size_t k = offset / 1000, b = offset % 1000;
    const Eigen::VectorXcd& source = coefficients.at(k).at(spinOffset).at(b);
    for (std::size_t j = 0; j < count; ++j) (*values)(static_cast<Eigen::Index>(j)) = source(static_cast<Eigen::Index>(j));
  }

  bool areAllFilesReadable() override { return true; }
  int getNumberOfSpins() override { return spins; }
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd* coordinates, Eigen::VectorXd* weights) override {
    coordinates->resize(3, static_cast<Eigen::Index>(kpoints.size()));
    for (std::size_t k = 0; k < kpoints.size(); ++k) coordinates->col(static_cast<Eigen::Index>(k)) = kpoints[k];
    *weights = Eigen::VectorXd::Constant(static_cast<Eigen::Index>(kpoints.size()), 1.0 / std::max<std::size_t>(1, kpoints.size()));
    if (!kpointWeights.empty()) {
      const auto count = static_cast<Eigen::Index>(kpointWeights.size());
      *weights = Eigen::Map<const Eigen::VectorXd>(kpointWeights.data(), count);
      *weights /= weights->sum();
    }
    return static_cast<int>(kpoints.size());
  }
  int getNumberOfBands() override { return bands; }
  Eigen::Matrix3d getLatticeReal() override { return lattice; }
  Eigen::Matrix3d getLatticeRec() override { return lattice.inverse().transpose(); }
  double getCellVolume() override { return volume; }
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override { return positions; }
  std::vector<std::string> getElementNames() override { return elements; }
  double getFermiLevel() override { return 1.5; }
  double getCutOffEnergy() override { return 100.0; }
  std::vector<int> getNumberOfPlanewavesAtKpoint() override {
    std::vector<int> counts;
    for (const auto& list : planeWaves) counts.push_back(static_cast<int>(list.size()));
    return counts;
  }
  Eigen::Vector3i getSizeOfGvectorGrid() override { return grid; }
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* list) override {
    const Eigen::Matrix3d recLattice = 6.283185307179586 * getLatticeRec();
    for (std::size_t k = 0; k < list->size(); ++k) {
      PWKpoint& kpoint = *(*list)[k];
      for (const Eigen::Vector3i& g : planeWaves.at(k)) {
        const Eigen::Vector3d gFrac = g.cast<double>();
        std::size_t position = 0;
        for (int c = 2; c >= 0; --c) position = position * grid(c) + ((g(c) % grid(c)) + grid(c)) % grid(c);
        kpoint.addGvectorToGrids(gFrac, gFrac + kpoint.getCoordinatesFrac(), recLattice, position);
      }
      kpoint.finalizeGrids();
    }
  }
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* list) override {
    const auto hook = static_cast<readingFuncPtr>(&FakeReader::read);
    for (std::size_t k = 0; k < list->size(); ++k) {
      for (std::size_t b = 0; b < (*list)[k]->getNumberOfBands(); ++b) {
        (*list)[k]->getBands()[b].setReadingParameters(1000 * k + b, 1, hook, this);
      }
    }
  }
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>* list) override {
    for (auto& kpoint : *list) {
      for (auto& band : kpoint->getBands()) {
        for (int s = 0; s < spins; ++s) {
          band.addEigenvalue(-1.0);
          band.addOccupationNumber(1.0);
        }
      }
    }
  }
  void setupAugmentation(Augmentation* augmentation) override {
    const std::string element = augmentation->getAtom()->getElementSymbolForPrinting();
    dataSetRequests.push_back(element);
    augmentation->setTitle("PAW " + element);
    augmentation->setNumberOfElectrons(electrons.count(element) ? electrons.at(element) : 0.0);
  }
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>*) override { return {}; }
  double getEnergyMinimumForAnalysis() override { return -10.0; }
  double getEnergyMaximumForAnalysis() override { return 10.0; }
  int getEnergyStepsForAnalysis() override { return 100; }
  std::map<std::string, std::set<std::string>> getValConfigs() override { return valenceOrbitals; }
  int useSymm() override { return symmetry; }
  std::string moreConvergedBandsAdvice(std::size_t) const override { return "Ask for more bands."; }
};

//! a PAW crystal that takes its reader from the test instead of the working folder
class CrystalWithReader : public PAWCrystal {
 public:
  explicit CrystalWithReader(boost::shared_ptr<QCProgramInterface> reader) { _qcProgram = reader; }
  //! the driver's calls up to the plane-wave lists and the first k-point's coefficients
  void setUpPlaneWaves() {
    setupUnitCell();
    setupWaveFunctionStructure();
    preparePWCoefficientsReading();
    setupGvectors();
  }
};

}  // namespace pawtest
