// Real-space Hamiltonian matrices over a cube of lattice translations: the
// Hamilton matrices of the k-points carried back to real space, H(T) between the
// basis functions of the home cell and those of the cell displaced by T.

#include <Eigen/Core>
#include <algorithm>
#include <boost/algorithm/string/find.hpp>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/realSpaceFourierSum.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

//! the largest number of matrix entries held for one pass of translations
constexpr long realSpaceEntriesPerPass = 1L << 24;

//! appends text to the file and reports a file that cannot take it
void appendText(const std::string& filename, const std::string& text) {
  appendToResultFile(filename, text, "could not open " + filename + " for appending", "could not write to " + filename);
}

//! the title of the block of translation t: spin (from 1), and with more than one
//! translation the translation itself, its length in lattice steps and the sum of |X_ij|^2
std::string blockHeader(const std::string& type, int spin, const Eigen::Vector3d& translation, bool oneOfMany,
                        const Eigen::MatrixXcd& matrix) {
  std::ostringstream header;
  header << "\nReal-space " << type << " for spin " << spin << "\n";
  if (oneOfMany)
    header << "Translation vector: " << translation.transpose() << "\nLength of T: " << translation.norm()
           << " Norm (Sp(X^H X)): " << matrix.squaredNorm();
  return header.str();
}

}  // namespace

void LCAOCrystal::calcAndWriteSlaterKosterMatrix(std::string type) {
  const std::string keyword = slaterKosterKeywordPrefix + type;
  if (!checkForInsensitiveKeywordInFile(controlFilename, keyword)) return;
  if (type != slaterKosterTypeHamiltonian)
    throwWithErrorLine(keyword + ": only real-space " + slaterKosterTypeHamiltonian + "s can be written");

  const int layers = realSpaceLayersOfControlFile(keyword);
  const std::vector<Eigen::Vector3d> translations = translationCube(layers);
  const bool oneOfMany = translations.size() > 1;

  const Eigen::Index n = static_cast<Eigen::Index>(_basisFunctions.size());
  const int spins = static_cast<int>(_numberOfSpins);
  std::vector<Eigen::Vector3d> kpointsFrac;
  std::vector<double> weights;
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    if (kpoint->getNumberOfFockianMatrices() < static_cast<size_t>(spins))
      throwWithErrorLine("k-point " + std::to_string(kpoint->getIndex() + 1) +
                         " holds no Hamilton matrices for the real-space " + type + "s");
    for (int s = 0; s < spins; ++s)
      if (kpoint->getFockianMatrix(s).rows() != n || kpoint->getFockianMatrix(s).cols() != n)
        throwWithErrorLine("the Hamilton matrix of k-point " + std::to_string(kpoint->getIndex() + 1) +
                           " does not match the " + std::to_string(n) + " basis functions");
    kpointsFrac.push_back(kpoint->getCoordinatesFrac());
    weights.push_back(kpoint->getWeight());
  }

  *tervaneCoutPtr << std::endl
                  << "calculating real-space " << type << "s... with " << translations.size()
                  << " translation vectors" << std::flush;

  const std::string filename = slaterKosterFilenamePrefix + type + slaterKosterFilenameSuffix;
  // The file replaces an earlier one only when every block is in.
  StagedResultFile staged(filename);
  {
    std::ofstream file(staged.staged(), std::ios::trunc);
    if (!file) throwWithErrorLine("could not open " + filename + " for writing");
    file << "This file contains " << translations.size() << " matrices per spin channel\n"
         << "with the dimensions of " << n << " x " << n << "\n"
         << "The matrices are defined by X(\\vec T) = N_k^{-1} \\sum_{\\vec k} X(\\vec k) exp(2 \\pi i \\vec k "
            "\\cdot \\vec T) \n"
         << std::flush;
    if (!file) throwWithErrorLine("could not write to " + filename);
  }

  // The translations go in passes, so that a large cube never holds all its matrices at once.
  const size_t perPass =
      static_cast<size_t>(std::max<long>(1, realSpaceEntriesPerPass / std::max<long>(1, static_cast<long>(n * n))));
  const std::vector<std::string> labels = basisFunctionLabels(_basisFunctions);
  for (int s = 0; s < spins; ++s) {
    std::vector<const Eigen::MatrixXcd*> hamiltonians;
    for (const LCAOKpointPtr& kpoint : _kpoints) hamiltonians.push_back(&kpoint->getFockianMatrix(s));
    for (size_t begin = 0; begin < translations.size(); begin += perPass) {
      const size_t end = std::min(translations.size(), begin + perPass);
      const std::vector<Eigen::Vector3d> pass(translations.begin() + static_cast<long>(begin),
                                              translations.begin() + static_cast<long>(end));
      const std::vector<Eigen::MatrixXcd> matrices =
          timeReversalSymmetricFourierSum(hamiltonians, kpointsFrac, weights, pass);
      for (size_t t = 0; t < pass.size(); ++t) {
        appendText(filename, blockHeader(type, s + 1, pass[t], oneOfMany, matrices[t]));
        writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(filename, labels, matrices[t], "");
      }
    }
  }  staged.commit();
}
