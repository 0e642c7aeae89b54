/*
 * Answers the program interface without reading anything: counts, energies and settings come back
 * as zero, lists and maps come back empty, and the setup calls do nothing. The file check reports
 * success, so code that checks readability first goes on to ask the other questions. A derived
 * reader overrides only what it needs.
 */
#pragma once
// A reader that knows nothing: every question gets an empty answer. Tests
// derive from it and answer only what the code under test asks.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "IO/QCProgramInterface.h"

class StubReader : public QCProgramInterface {
 public:
  bool areAllFilesReadable() override { return true; }
  int getNumberOfSpins() override { return 0; }
  // Leaves both output arguments untouched and returns zero.
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd*, Eigen::VectorXd*) override { return 0; }
  int getNumberOfBands() override { return 0; }
  Eigen::Matrix3d getLatticeReal() override { return {}; }
  Eigen::Matrix3d getLatticeRec() override { return {}; }
  double getCellVolume() override { return 0; }
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override { return {}; }
  std::vector<std::string> getElementNames() override { return {}; }
  double getFermiLevel() override { return 0; }
  double getCutOffEnergy() override { return 0; }
  std::vector<int> getNumberOfPlanewavesAtKpoint() override { return {}; }
  Eigen::Vector3i getSizeOfGvectorGrid() override { return {}; }
  // These setup calls leave the k-points and the augmentation they are given as they were.
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>*) override {}
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>*) override {}
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>*) override {}
  void setupAugmentation(Augmentation*) override {}
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>*) override { return {}; }
  double getEnergyMinimumForAnalysis() override { return 0; }
  double getEnergyMaximumForAnalysis() override { return 0; }
  int getEnergyStepsForAnalysis() override { return 0; }
  std::map<std::string, std::set<std::string>> getValConfigs() override { return {}; }
  int useSymm() override { return 0; }
  // Gives no advice for any band count.
  std::string moreConvergedBandsAdvice(std::size_t) const override { return {}; }
};
