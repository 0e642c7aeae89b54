// From the projection's transfer matrices to the coefficients of the bands in
// the local basis, their overlaps and the spillings that measure how much of
// each band the basis misses.

#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <locale>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/blockedDenseAlgebra.h"
#include "utils/errors.h"

namespace {

//! spillings are fractions; the files show percent
constexpr double percent = 100.0;
//! the stretches of S(k)'s elements that the Bloch sum shares out among the threads
constexpr long blochSumStretches = 64;
//! below this many element terms the Bloch sum runs on the calling thread
constexpr Eigen::Index minimumBlochSumTermsForThreads = 1000000;

}  // namespace

void LCAOKpoint::calculateCoefficientMatrixFromTransferMatrix() {
  if (!_coefficientMatrix.empty()) return;

  const boost::multi_array<Eigen::MatrixXd, 3>& realOverlap = _lcaoCrystal->getRealOverlap();
  // Without them S(k) would be zero and every coefficient silently not a number.
  if (realOverlap.num_elements() == 0)
    throw std::logic_error("the real-space overlap matrices are needed before the coefficient matrices");
  const auto n = static_cast<Eigen::Index>(_lcaoCrystal->getNumberOfBasisFunctions());
  const Eigen::Matrix3d& latticeReal = _unitCell->getLatticeReal();
  const Eigen::Vector3d k = getCoordinatesRec();
  const auto extent1 = static_cast<long>(realOverlap.shape()[0]);
  const auto extent2 = static_cast<long>(realOverlap.shape()[1]);
  const auto extent3 = static_cast<long>(realOverlap.shape()[2]);
  const Eigen::Vector3d halfWidths(static_cast<double>(extent1 / 2), static_cast<double>(extent2 / 2),
                                   static_cast<double>(extent3 / 2));

  // Bloch sum over the lattice translations T, then transposed:
  // S(k)(mu, nu) = sum_T exp(2 pi i R_T . k) S_T(nu, mu).
  // The real and imaginary parts are summed as two real matrices: exp(i phi) S_T has
  // the parts cos(phi) S_T and sin(phi) S_T exactly, so nothing changes but the cost of
  // a complex multiplication per element. Translations whose matrix is zero (beyond the
  // overlap radius) add nothing. A translation whose matrix is kept while that of -T is
  // not stands for both: exp(-i phi) S_T^T has the parts cos(phi) S_T^T and
  // -sin(phi) S_T^T, so those are summed apart and added transposed once at the end.
  Eigen::MatrixXd realPart = Eigen::MatrixXd::Zero(n, n);
  Eigen::MatrixXd imaginaryPart = Eigen::MatrixXd::Zero(n, n);
  Eigen::MatrixXd mirroredRealPart, mirroredImaginaryPart;
  struct Term {
    const double* overlap;
    double c, s;
    bool standsForMirror;
  };
  std::vector<Term> terms;
  for (long i3 = 0; i3 < extent3; ++i3)
    for (long i2 = 0; i2 < extent2; ++i2)
      for (long i1 = 0; i1 < extent1; ++i1) {
        const Eigen::MatrixXd& overlapAtT = realOverlap[i1][i2][i3];
        if (overlapAtT.size() == 0 || (overlapAtT.array() == 0.0).all()) continue;
        const Eigen::Vector3d t =
            Eigen::Vector3d(static_cast<double>(i1), static_cast<double>(i2), static_cast<double>(i3)) - halfWidths;
        const double phase = twoPi * (latticeReal * t).dot(k);
        const std::complex<double> factor = std::exp(std::complex<double>(0.0, phase));
        const bool standsForMirror =
            !t.isZero() && realOverlap[extent1 - 1 - i1][extent2 - 1 - i2][extent3 - 1 - i3].size() == 0;
        if (standsForMirror && mirroredRealPart.size() == 0) {
          mirroredRealPart = Eigen::MatrixXd::Zero(n, n);
          mirroredImaginaryPart = Eigen::MatrixXd::Zero(n, n);
        }
        terms.push_back(Term{overlapAtT.data(), factor.real(), factor.imag(), standsForMirror});
      }
  // One pass over each S_T for both parts, the translations in their order for every
  // element: stretches of the elements go to the threads, with the same sums on any number.
  const long stretches = blochSumStretches;
  const Eigen::Index elements = n * n;
#pragma omp parallel for schedule(static) if (elements * static_cast<Eigen::Index>(terms.size()) >= minimumBlochSumTermsForThreads)
  for (long stretch = 0; stretch < stretches; ++stretch) {
    const Eigen::Index first = elements * stretch / stretches, last = elements * (stretch + 1) / stretches;
    for (const Term& term : terms) {
      double* re = term.standsForMirror ? mirroredRealPart.data() : realPart.data();
      double* im = term.standsForMirror ? mirroredImaginaryPart.data() : imaginaryPart.data();
      const double* overlap = term.overlap;
      for (Eigen::Index i = first; i < last; ++i) {
        re[i] += term.c * overlap[i];
        im[i] += term.s * overlap[i];
      }
    }
  }
  if (mirroredRealPart.size() > 0) {
    realPart += mirroredRealPart + mirroredRealPart.transpose();
    imaginaryPart += mirroredImaginaryPart - mirroredImaginaryPart.transpose();
  }
  _overlapMatrix.resize(n, n);
  _overlapDecomposition.reset();
  _overlapMatrix.real() = realPart.transpose();
  _overlapMatrix.imag() = imaginaryPart.transpose();

  const PositiveDefiniteSolver overlaps(_overlapMatrix);
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  _coefficientMatrix.resize(spins);
  for (size_t s = 0; s < spins; ++s) _coefficientMatrix[s] = overlaps.solve(_transferMatrix[s]);

  if (checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) {
    const std::vector<std::string> labels = basisFunctionLabels(_lcaoCrystal->getBasisFunctions());
    const std::string kpoint = _matrixFileLabel();
    _appendMatrixBlock(overlapMatrixFilename,
                       basisFunctionsTimesBasisFunctionsMatrixSplittedText(
                           overlapMatrixFilename, labels, _overlapMatrix, "overlap matrix for kpoint " + kpoint));
    for (size_t s = 0; s < spins; ++s) {
      const std::string spinAndKpoint = "for spin " + std::to_string(s + 1) + " kpoint " + kpoint;
      _appendMatrixBlock(transferMatrixFilename,
                         basisFunctionsTimesBandsMatrixSplittedText(transferMatrixFilename, labels, _transferMatrix[s],
                                                                    "transfer matrix " + spinAndKpoint));
      _appendMatrixBlock(coefficientMatrixFilename, basisFunctionsTimesBandsMatrixSplittedText(
                                                        coefficientMatrixFilename, labels, _coefficientMatrix[s],
                                                        "coefficient matrix " + spinAndKpoint));
    }
  }
  _transferMatrix.clear();
}

std::vector<LCAOKpoint::FileBlock> LCAOKpoint::takeKeptFileBlocks() {
  std::vector<FileBlock> blocks;
  blocks.swap(_keptFileBlocks);
  return blocks;
}

void LCAOKpoint::_appendFileBlock(const std::string& fileName, const std::string& text, const std::string& failure) {
  _appendFileBlock(FileBlock{fileName, text, failure, failure});
}

void LCAOKpoint::_appendFileBlock(FileBlock block) {
  if (_keepFileBlocks) {
    _keptFileBlocks.push_back(std::move(block));
    return;
  }
  // k-points that run side by side without keeping their blocks share the file
  static std::mutex sharedFiles;
  const std::lock_guard<std::mutex> lock(sharedFiles);
  appendToResultFile(block.fileName, block.text, block.openFailure, block.writeFailure);
}

void LCAOKpoint::_appendMatrixBlock(const std::string& fileName, std::string text) {
  _appendFileBlock(FileBlock{fileName, std::move(text), "could not open " + fileName + " for appending",
                             "could not write to " + fileName});
}

void LCAOKpoint::calculateSpilling() {
  _calculateBandOverlaps();
  _calculateSpilling();
}

void LCAOKpoint::_calculateBandOverlaps() {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  _bandOverlaps.resize(spins);
  for (size_t s = 0; s < spins; ++s) {
    const Eigen::MatrixXcd& c = _coefficientMatrix[s];
    _bandOverlaps[s] = blockedHermitianAdjointProduct(c, blockedProduct(_overlapMatrix, c));
  }
}

// The spillings are 1 - C^H S~ C per band, C = S~^-1 T taken with the overlaps S~ = S - dS
// summed within the cut-off radius. For any coefficients x, 0 <= |psi - sum_mu x_mu chi_mu|^2
// = |psi|^2 - 2 Re x^H T + x^H S x; with x = C, T = S~ C and S = S~ + dS that is
//   C^H S~ C <= |psi|^2 + C^H dS C <= |psi|^2 + |dS|_2 |C|^2,
// so the spilling lies at least |dS|_2 |C|^2 below the floor 1 - |psi|^2 of exact overlaps,
// and |dS|_2 is at most the crystal's bound of the rows of the left-out overlaps. The
// solve and the product C^H S~ C are backward stable: they are as if S~ were off by at most
// n gamma_(8n+8) |S~| and gamma_(2n+2) |S~| (n the basis size; complex sums counted with room),
// which moves the spilling by at most that times |C|^2 each way.
void LCAOKpoint::_refuseSpillingBelowFloor(std::size_t spin, const Eigen::VectorXd& lost) {
  const Eigen::VectorXd& floors = _spillingFloors[spin];
  const double bound = _lcaoCrystal->getLeftOutOverlapBound();
  if (std::isnan(bound)) throw std::logic_error("the spillings need the bound of the overlaps left out");
  const double epsilon = std::numeric_limits<double>::epsilon();
  const auto n = static_cast<double>(_overlapMatrix.rows());
  const auto gamma = [epsilon](double k) { return k * epsilon / (1.0 - k * epsilon); };
  const double overlapSize = _overlapMatrix.rows() > 0 ? _overlapMatrix.cwiseAbs().rowwise().sum().maxCoeff() : 0.0;
  const double rounding = (2.0 * n * gamma(8.0 * n + 8.0) + gamma(2.0 * n + 2.0)) * overlapSize;
  const Eigen::MatrixXcd& c = _coefficientMatrix[spin];
  for (Eigen::Index b = 0; b < std::min(lost.size(), floors.size()); ++b) {
    const double norm = c.col(b).squaredNorm();
    // below the floor by more than the rounding of the spilling itself: the cut moves it
    if (!(lost(b) < floors(b) - rounding * norm)) continue;
    const double allowance = (bound + rounding) * norm;
    if (lost(b) >= floors(b) - allowance) {
      const double below = floors(b) - lost(b);
      if (!_cutOverlapShortfall.found || below > _cutOverlapShortfall.floor - _cutOverlapShortfall.spilling) {
        _cutOverlapShortfall =
            CutOverlapShortfall{true, spin, b, lost(b), floors(b) - rounding * norm, allowance, norm};
      }
      continue;
    }
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(6);
    text << "band " << b + 1 << " of k-point " << _index + 1
         << (_lcaoCrystal->getNumberOfSpins() > 1 ? ", spin " + std::to_string(spin + 1) : std::string())
         << " spills " << percent * lost(b) << " %, below " << percent * (floors(b) - allowance)
         << " %, the least that any local basis can leave of it with its projections and " << _spillingFloorSource
         << ", even with the overlaps left out beyond " << forceOverlapCutOffRadiusKeyword << " "
         << _lcaoCrystal->getOverlapCutOffRadius() << " Angstrom: exact overlaps S(k) leave at least "
         << percent * floors(b) << " % (no basis holds more of a band than the norm of the all-electron band "
         << "rebuilt from its projections), and those left out can make the basis appear to hold at most "
         << percent * allowance << " points more. The projections onto the basis functions are not those of the "
         << "band that these data sets and files rebuild";
    // thrown, not written: k-points run side by side, and the run reports the first in order
    throw std::runtime_error(text.str());
  }
}

void LCAOKpoint::_calculateSpilling() {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  const auto bands = static_cast<Eigen::Index>(_numberOfBands);
  _cutOverlapShortfall = CutOverlapShortfall();
  _spilling.resize(static_cast<Eigen::Index>(spins));
  _chargeSpilling.resize(static_cast<Eigen::Index>(spins));
  const bool bandwise = checkForInsensitiveKeywordInFile(controlFilename, printBandwiseSpillings);
  if (bandwise) _bandwiseSpilling.resize(bands, static_cast<Eigen::Index>(spins));
  const bool absolute = !checkForInsensitiveKeywordInFile(controlFilename, forceOldSpillingKeyword);

  for (size_t s = 0; s < spins; ++s) {
    const auto spin = static_cast<Eigen::Index>(s);
    const Eigen::MatrixXcd& overlaps = _bandOverlaps[s];
    Eigen::VectorXd lost = (1.0 - overlaps.diagonal().real().array()).matrix();
    if (s < _spillingFloors.size()) _refuseSpillingBelowFloor(s, lost);
    if (absolute) lost = lost.cwiseAbs();
    if (bandwise) _bandwiseSpilling.col(spin) = lost;
    // Bands left out at the cut are no part of what the basis is asked to hold.
    const Eigen::Index kept = keptBands(s);
    _spilling(spin) = lost.head(kept).sum() / static_cast<double>(kept);

    if (bandwise) {
      requireFiniteResults(lost.data(), static_cast<size_t>(lost.size()), bandwiseSpillingFilename, [&](size_t b) {
        return "the spilling of band " + std::to_string(b + 1) + " at k-point " + std::to_string(_index + 1) +
               ", spin " + std::to_string(s + 1);
      });
      std::ostringstream block;
      block << "Spillings at k point " << _index + 1 << " of spin " << s << " in %\n"
            << percent * lost << "\n";
      _appendFileBlock(bandwiseSpillingFilename, block.str(),
                       "could not append the band-wise spillings to " + bandwiseSpillingFilename);
    }

    const Eigen::VectorXd& occupations = _occupationNumbers[s];
    double occupiedLoss = 0.0;
    int occupiedBands = 0;
    for (Eigen::Index b = 0; b < kept; ++b)
      if (std::abs(occupations(b)) > occupiedBandThreshold) {
        occupiedLoss += lost(b);
        ++occupiedBands;
      }
    _chargeSpilling(spin) = occupiedLoss / static_cast<double>(occupiedBands);
  }
}
