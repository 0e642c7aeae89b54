// Band-resolved k-space COHP matrices: for selected k-points (by default those
// of weight 0, the band-structure points that a self-consistent grid does not
// count) the COHP of every band over all pairs of basis functions, one file per
// band.

#include <Eigen/Core>
#include <boost/algorithm/string/find.hpp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/bandStructureKpoints.h"
#include "LCAO/kspaceCohp.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {

//! the word on the "kspaceCOHP" line that selects every k-point
const std::string allKpointsOption = "all";

//! the coordinates as the linear-algebra library writes a row vector by default
std::string coordinatesText(const Eigen::Vector3d& coordinates) {
  std::ostringstream text;
  text << coordinates.transpose();
  return text.str();
}

//! the band energy in fixed notation with 4 decimals
std::string energyText(double energy) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", energy);
  return text;
}

//! throws with an "ERROR: " line unless the k-point holds, for every spin, a Hamilton matrix
//! of N x N, at least bands coefficient columns of N rows and bands energies
void checkKpointMatrices(const LCAOKpoint& kpoint, size_t spins, Eigen::Index n, size_t bands) {
  const std::string where = "k-point " + std::to_string(kpoint.getIndex() + 1);
  if (kpoint.getNumberOfFockianMatrices() < spins)
    throwWithErrorLine(where + " holds no Hamilton matrices for the k-space COHP");
  for (size_t s = 0; s < spins; ++s) {
    const int spin = static_cast<int>(s);
    const Eigen::MatrixXcd& hamiltonian = kpoint.getFockianMatrix(spin);
    const Eigen::MatrixXcd& coefficients = kpoint.getCoefficientMatrix(spin);
    if (hamiltonian.rows() != n || hamiltonian.cols() != n || coefficients.rows() != n ||
        coefficients.cols() < static_cast<Eigen::Index>(bands) ||
        kpoint.getEigenvalues(spin).size() < static_cast<Eigen::Index>(bands))
      throwWithErrorLine(where + ": the Hamilton and coefficient matrices of spin " + std::to_string(s + 1) +
                         " do not match " + std::to_string(n) + " basis functions and " + std::to_string(bands) +
                         " bands");
  }
}

}  // namespace

void LCAOCrystal::calcKspaceCOHP() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, kspaceCohpMatrixKeyword)) return;

  const std::string request = readStringAfterInsensitiveKeywordFromFile(controlFilename, kspaceCohpMatrixKeyword);
  const bool everyKpoint = !boost::algorithm::ifind_first(request, allKpointsOption).empty();
  // "all" is the one option: any other word would otherwise be passed over in silence
  for (const std::string& word : wordsOfLine(request)) {
    if (boost::algorithm::ifind_first(word, allKpointsOption).empty())
      printSummarizedWarningLine("the line \"" + controlLineOfKeyword(kspaceCohpMatrixKeyword) + "\" of " +
                                 controlFilename + ": \"" + word + "\" is no option of " + kspaceCohpMatrixKeyword +
                                 ", which takes only \"" + allKpointsOption + "\"; it is ignored.");
  }
  std::vector<LCAOKpointPtr> selected;
  for (const LCAOKpointPtr& kpoint : _kpoints)
    if (everyKpoint || kpoint->getWeight() == 0.0) selected.push_back(kpoint);

  const size_t bands = _numberOfBands;
  const size_t spins = _numberOfSpins;
  const Eigen::Index n = static_cast<Eigen::Index>(_basisFunctions.size());
  auto bandFilename = [](size_t band) { return kSpaceCohpPrefix + std::to_string(band) + ".tervane"; };
  if (selected.empty()) {
    printSummarizedWarningLine(noBandStructureKpointsWarning(
        kspaceCohpMatrixKeyword, "no " + kSpaceCohpPrefix + "*.tervane file is written; \"" + kspaceCohpMatrixKeyword +
                                     " " + allKpointsOption + "\" takes every k-point"));
    for (size_t b = 1; b <= bands; ++b) retireResultFile(bandFilename(b));
    return;
  }
  // Every k-point is checked before any file is touched, so that a failure leaves no half-written set.
  for (const LCAOKpointPtr& kpoint : selected) {
    if (kpoint->getNumberOfBands() > bands)
      throwWithErrorLine("k-point " + std::to_string(kpoint->getIndex() + 1) + " holds " +
                         std::to_string(kpoint->getNumberOfBands()) + " bands, the crystal " + std::to_string(bands));
    checkKpointMatrices(*kpoint, spins, n, kpoint->getNumberOfBands());
  }

  // The files of the bands replace earlier ones only when all of them are complete.
  std::vector<std::unique_ptr<StagedResultFile>> staged;
  for (size_t b = 1; b <= bands; ++b) {
    const std::string filename = bandFilename(b);
    staged.emplace_back(new StagedResultFile(filename));
    std::ofstream file(staged.back()->staged(), std::ios::trunc);
    if (!file) throwWithErrorLine("could not open " + filename + " for writing");
    file << "#COHP_munujk matrix Spins " << spins << " kpoints " << selected.size() << "\n" << std::flush;
    if (!file) throwWithErrorLine("could not write to " + filename);
  }

  const std::vector<std::string> labels = basisFunctionLabels(_basisFunctions);
  for (const LCAOKpointPtr& kpoint : selected) {
    const std::string place = std::to_string(kpoint->getIndex() + 1) + " at " +
                              coordinatesText(kpoint->getCoordinatesFrac()) + " (frac) or " +
                              coordinatesText(kpoint->getCoordinatesRec()) + " (cart)";
    for (size_t s = 0; s < spins; ++s) {
      const int spin = static_cast<int>(s);
      const Eigen::MatrixXcd& hamiltonian = kpoint->getFockianMatrix(spin);
      const Eigen::MatrixXcd& coefficients = kpoint->getCoefficientMatrix(spin);
      for (size_t b = 0; b < kpoint->getNumberOfBands(); ++b) {
        const Eigen::Index band = static_cast<Eigen::Index>(b);
        const std::string title = "COHP_munujk matrix for spin " + std::to_string(s + 1) + " eigenvalue " +
                                  energyText(kpoint->getEigenvalues(spin)(band)) + " (eV) kpoint " + place;
        writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(bandFilename(b + 1), labels, title,
                                                              kspaceCohpMatrix(hamiltonian, coefficients.col(band)));
      }
    }
  }  for (const std::unique_ptr<StagedResultFile>& file : staged) file->commit();
}
