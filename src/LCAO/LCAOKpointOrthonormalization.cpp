// Loewdin re-orthonormalisation of the projected bands: the part of a band the
// local basis cannot hold makes its band overlaps differ from the identity;
// C_s O_s^-1/2 is the orthonormal set closest to the projected one.
//
// That holds while the kept bands span the local basis. When they do not (a basis
// combination belongs to a representation that only higher bands carry), O_s has
// an eigenvalue near zero, and O_s^-1/2 would blow the noise in that direction up
// to a whole band and mix it into every band with weight on it, the occupied ones
// included. There the bands up to the Fermi level are orthonormalised among themselves
// first, the others are made orthogonal to them and orthonormalised among themselves;
// combinations of the upper set that the bands do not span are left as projected.
//
// A combination of the lower set that the bands do not span still holds electrons. It
// takes unit vectors of the basis part that no band spans, so that its band keeps them,
// only where the calculation fixes which: where its projection reaches into that part, in
// every direction it needs, by more than rounding and the error of the wave functions
// leave there. Else the choice (which free directions, which band takes which, and even
// the phase of a single free direction) would be made by that error, and k-points that
// symmetry makes equivalent would choose differently: the combination keeps its
// projection, and its electrons are named as missing from the charges.
//
// The two sets are cut by energy, not by the occupations the DFT program wrote: those
// follow how it weighted its states for its own sums, and tetrahedron weights follow how
// the grid was cut into tetrahedra, which no symmetry of the crystal respects. Cut by
// energy, k-points that symmetry makes equivalent are split alike, and one set of bands
// gets the same vectors, and so the same Hamilton matrices, under every occupation scheme.

#include <Eigen/Eigenvalues>
#include <Eigen/SVD>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/FermiLevelEvidence.h"
#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "IO/writers.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/blockedDenseAlgebra.h"
#include "utils/errors.h"

bool bandOverlapsAreOrthonormal(const Eigen::MatrixXcd& bandOverlaps, double tolerance) {
  return bandOverlaps.cwiseAbs().isIdentity(tolerance);
}

std::string bandOverlapsFileBlock(int spin, const Eigen::Vector3d& coordinatesFrac,
                                  const Eigen::MatrixXcd& bandOverlaps) {
  const Eigen::MatrixXd moduli = bandOverlaps.cwiseAbs();
  // Absolute: a band the basis cannot hold shows as a diagonal modulus far below 1, and
  // readers judge the k-point by this one number.
  const Eigen::MatrixXd deviations = (moduli - Eigen::MatrixXd::Identity(moduli.rows(), moduli.cols())).cwiseAbs();
  std::ostringstream block;
  block << "Overlap Matrix (abs) of the orthonormalized projected bands for spin " << spin + 1 << "\n"
        << " at k-point " << coordinatesFrac.transpose() << "\n"
        << "maxDeviation is: " << deviations.maxCoeff<Eigen::PropagateNaN>() << "\n"
        << alignedMatrixText(moduli) << "\n";
  return block.str();
}

namespace {

//! a band set made orthonormal in the metric S where it spans, and the orthonormal
//! basis of the space it spans
struct OrthonormalisedSet {
  Eigen::MatrixXcd bands;
  Eigen::MatrixXcd spannedBasis;
};

//! X G^-1/2 for the band set X with overlaps G = X^H S X, from the eigen-decomposition
//! of G: directions whose eigenvalue is at most nullFloor keep the length they have
//! instead of being scaled up to unit length
OrthonormalisedSet orthonormaliseWhereSpanned(const Eigen::MatrixXcd& bands, const Eigen::MatrixXcd& overlaps,
                                              double nullFloor, const HermitianEigenDecomposition* decomposition = nullptr) {
  OrthonormalisedSet result;
  if (bands.cols() == 0) {
    result.bands = bands;
    result.spannedBasis = bands;
    return result;
  }
  HermitianEigenDecomposition eigen = decomposition ? *decomposition : hermitianEigenDecomposition(overlaps);
  if (!eigen.converged) {
    // overlaps with not-a-number entries: the library's solver passes on what they hold
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> solver(0.5 * (overlaps + overlaps.adjoint()));
    eigen.values = solver.eigenvalues();
    eigen.vectors = solver.eigenvectors();
  }
  const Eigen::VectorXd& values = eigen.values;
  const Eigen::MatrixXcd& vectors = eigen.vectors;
  Eigen::VectorXd scale(values.size());
  std::vector<Eigen::Index> spanned;
  for (Eigen::Index i = 0; i < values.size(); ++i) {
    if (values(i) > nullFloor) {
      scale(i) = 1.0 / std::sqrt(values(i));
      spanned.push_back(i);
    } else {
      scale(i) = 1.0;
    }
  }
  // the products in blocks: a large cell's bands share them out among the threads
  const Eigen::MatrixXcd rotated = blockedProduct(bands, vectors);
  result.bands = blockedProduct(rotated * scale.asDiagonal(), vectors.adjoint());
  result.spannedBasis.resize(bands.rows(), static_cast<Eigen::Index>(spanned.size()));
  for (size_t j = 0; j < spanned.size(); ++j)
    result.spannedBasis.col(static_cast<Eigen::Index>(j)) = rotated.col(spanned[j]) * scale(spanned[j]);
  return result;
}

//! the spectrum of band overlaps whose eigen-decomposition did not converge: neither
//! rank-deficient nor anything else, as a matrix of not-a-number entries is
BandOverlapSpectrum notANumberSpectrum() {
  BandOverlapSpectrum spectrum;
  spectrum.smallest = std::numeric_limits<double>::quiet_NaN();
  spectrum.largest = spectrum.smallest;
  return spectrum;
}

//! the extreme eigenvalues from the band overlaps' eigen-decomposition; both not a number
//! when it did not converge
BandOverlapSpectrum spectrumOf(const HermitianEigenDecomposition& decomposition) {
  BandOverlapSpectrum spectrum;
  if (!decomposition.converged) return notANumberSpectrum();
  if (decomposition.dimension == 0) return spectrum;
  spectrum.smallest = decomposition.values(0);
  spectrum.largest = decomposition.values(decomposition.dimension - 1);
  return spectrum;
}

//! the least reach (norm of the part in the free space) of the projections of near-null
//! combinations that makes the closest unit vectors one choice. Where symmetry keeps a
//! combination out of the free part, what reaches in is error, not data: the rounding of the
//! band overlaps (a norm of about 1e-8, the square root of their double-precision rounding),
//! of coefficients a file holds in single precision (6e-8 of the projections' length), and
//! above all the error of the wave functions, which the plane-wave program solves at each
//! k-point on its own grid: where it leaves the energies of equivalent states some 1e-6 eV
//! apart, a state mixed with states about 1 eV away carries a vector error of the order of
//! sqrt(1e-6 eV / 1 eV) = 1e-3. An argued value: the files bound that error nowhere. The
//! angle of a band to its exact space is at most ||(H - eS)psi|| over the gap to the other
//! levels (Davis and Kahan), but only ABINIT records a residual, and only the largest over
//! the bands outside its buffer (residm): with it and the smallest gap of an occupied level,
//! the bound exceeds the reaches that symmetry allows in valid runs (3.8 against 0.027 for Si
//! with two data sets, 0.012 against 0.008 for GaAs with two As data sets), so the completion
//! they need would be withheld. And a grid that a fractional translation does not map onto
//! itself mixes states to first order in the split it leaves, which no residual shows.
constexpr double completionReachFloor = 1e-3;

//! the columns of matrix at the given indices
Eigen::MatrixXcd columns(const Eigen::MatrixXcd& matrix, const std::vector<Eigen::Index>& indices) {
  Eigen::MatrixXcd picked(matrix.rows(), static_cast<Eigen::Index>(indices.size()));
  for (size_t j = 0; j < indices.size(); ++j) picked.col(static_cast<Eigen::Index>(j)) = matrix.col(indices[j]);
  return picked;
}

}  // namespace

BandOverlapSpectrum bandOverlapSpectrum(const Eigen::MatrixXcd& bandOverlaps) {
  return spectrumOf(hermitianEigenvalues(bandOverlaps));
}

bool bandOverlapsAreRankDeficient(const BandOverlapSpectrum& spectrum) {
  return spectrum.smallest <= LCAOKpoint::rankDeficiencyThreshold * spectrum.largest;
}

namespace {

//! electrons per cell as the warnings give them
std::string electronsText(double electrons) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(4) << electrons;
  return text.str();
}

//! ", which <results> miss" for electrons above zero; below zero (weights below zero take
//! electrons away), that leaving them out adds as many to what the results hold
std::string leftOutTail(double electrons, const std::string& results) {
  if (!(electrons < 0.0)) return ", which " + results + " miss";
  return ", which " + results + " leave out, and so hold " + electronsText(-electrons) +
         " electrons per cell more than the occupations";
}

//! the clause on the electrons that band combinations the basis cannot hold take from the
//! charges; empty when they hold less than LCAOKpoint::occupiedBandThreshold
std::string electronsNotHeldClause(double electronsNotHeld) {
  if (!(std::abs(electronsNotHeld) > LCAOKpoint::occupiedBandThreshold)) return "";
  return "band combinations that the basis cannot hold carry " + electronsText(electronsNotHeld) +
         " electrons per cell of the occupations" + leftOutTail(electronsNotHeld, "the charges");
}

//! true where the electrons not held, less those that tetrahedron weights put above the
//! level, still call for basis functions
bool restCallsForBasisFunctions(const ElectronsNotHeld& notHeld) {
  if (!notHeld.tetrahedronWeights) return true;
  if (!(std::abs(notHeld.aboveLevel) > LCAOKpoint::occupiedBandThreshold)) return true;
  return std::abs(notHeld.total - notHeld.aboveLevel) > LCAOKpoint::occupiedBandThreshold;
}

}  // namespace

std::string electronsLeftOutText(double electrons, const std::string& results) {
  return electronsText(electrons) + " electrons per cell" + leftOutTail(electrons, results);
}

std::string tetrahedronWeightsAboveLevelClause(double electronsAboveLevel) {
  if (!(std::abs(electronsAboveLevel) > LCAOKpoint::occupiedBandThreshold)) return "";
  return "of them, " + electronsText(electronsAboveLevel) +
         " electrons per cell are weights that the tetrahedron method gives states above the Fermi level, which "
         "the basis holds only in part: a smearing run of the same bands gives those states next to no weight, so "
         "its charges are free of this share, and no basis function is needed for it";
}

std::string rankDeficiencySummary(size_t deficient, size_t spins, size_t kpoints,
                                  const ElectronsNotHeld& electronsNotHeld) {
  const std::string missed = electronsNotHeldClause(electronsNotHeld.total);
  std::string above;
  if (!missed.empty() && electronsNotHeld.tetrahedronWeights)
    above = tetrahedronWeightsAboveLevelClause(electronsNotHeld.aboveLevel);
  return "the kept bands do not span the local basis at " + std::to_string(deficient) + " of " +
         std::to_string(spins * kpoints) + (spins > 1 ? " k-point spin channels" : " k-points") +
         "; there the bands were orthonormalized in two sets, split at the Fermi level" +
         (missed.empty() ? "" : ", and " + missed) + (above.empty() ? "" : "; " + above) + ".";
}

std::string rankDeficiencyWarning(std::vector<RankDeficientBands> rankDeficient, size_t spins, size_t kpoints,
                                  const ElectronsNotHeld& electronsNotHeld) {
  if (rankDeficient.empty()) return "";
  std::sort(rankDeficient.begin(), rankDeficient.end(), [](const RankDeficientBands& a, const RankDeficientBands& b) {
    return a.spin != b.spin ? a.spin < b.spin : a.kpoint < b.kpoint;
  });
  const auto smallest = std::min_element(
      rankDeficient.begin(), rankDeficient.end(),
      [](const RankDeficientBands& a, const RankDeficientBands& b) { return a.smallestEigenvalue < b.smallestEigenvalue; });
  std::ostringstream eigenvalue;
  eigenvalue << std::scientific << std::uppercase << std::setprecision(1) << smallest->smallestEigenvalue;
  const std::string where = spins > 1 ? " k-point spin channels" : " k-points";
  std::ostringstream text;
  text << "WARNING: The kept bands do not span the local basis at " << rankDeficient.size() << " of "
       << spins * kpoints << where << ": their band overlaps are\n"
       << "WARNING: nearly singular (smallest eigenvalue " << eigenvalue.str() << " at k-point "
       << smallest->kpoint + 1 << " of spin " << smallest->spin + 1 << "). There the bands up to the Fermi\n"
       << "WARNING: level were orthonormalized among themselves and the others against them; band combinations\n"
       << "WARNING: the basis cannot hold were not scaled up. Only as many bands as basis functions are kept,\n"
       << "WARNING: so more bands alone do not change this. A band the basis cannot hold has taken the place\n"
       << "WARNING: of one it can.\n";
  std::string missed = electronsNotHeldClause(electronsNotHeld.total);
  if (!missed.empty()) {
    missed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(missed[0])));
    text << "WARNING: " << missed << ".\n";
    if (electronsNotHeld.tetrahedronWeights) {
      std::string above = tetrahedronWeightsAboveLevelClause(electronsNotHeld.aboveLevel);
      if (!above.empty()) {
        above[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(above[0])));
        text << "WARNING: " << above << ".\n";
      }
    }
  }
  if (!electronsNotHeld.basisAdvice.empty() && restCallsForBasisFunctions(electronsNotHeld))
    text << "WARNING: " << electronsNotHeld.basisAdvice << "\n";
  constexpr size_t listed = 20;
  for (size_t spin = 0; spin < spins; ++spin) {
    size_t count = 0;
    std::ostringstream line;
    for (const RankDeficientBands& channel : rankDeficient) {
      if (channel.spin != spin) continue;
      if (count < listed) line << " " << channel.kpoint + 1;
      ++count;
    }
    if (count == 0) continue;
    text << "WARNING: k-points of spin " << spin + 1 << ":" << line.str();
    if (count > listed) text << " and " << count - listed << " more";
    text << "\n";
  }
  return text.str();
}

std::vector<double> bandSplitLevels(const std::vector<LCAOKpointPtr>& kpoints, size_t spins, double fermiLevel) {
  std::vector<double> levels(spins, std::numeric_limits<double>::quiet_NaN());
  for (size_t s = 0; s < spins; ++s) {
    FullAndEmptyStates states(LCAOKpoint::occupiedBandThreshold);
    for (const LCAOKpointPtr& kpoint : kpoints) {
      // A program may leave the states of a point without weight empty (pw.x does): they
      // say nothing of where the channel's gap lies.
      if (!(kpoint->getWeight() > 0.0)) continue;
      const Eigen::VectorXd& energies = kpoint->getEigenvalues(static_cast<int>(s));
      const Eigen::VectorXd& occupations = kpoint->getOccupationNumbers(static_cast<int>(s));
      for (Eigen::Index b = 0; b < std::min(energies.size(), occupations.size()); ++b)
        states.add(energies(b), occupations(b));
    }
    if (!states.anyFilledInPart()) {
      levels[s] = states.highestFull();
    } else if (std::isfinite(fermiLevel)) {
      levels[s] = fermiLevel;
    }
  }
  return levels;
}

void LCAOKpoint::_lowerAndUpperBands(size_t spin, double splitLevel, std::vector<Eigen::Index>& lower,
                                     std::vector<Eigen::Index>& upper) const {
  lower.clear();
  upper.clear();
  const Eigen::Index kept = keptBands(spin);
  const Eigen::VectorXd& occupations = _occupationNumbers[spin];
  const bool hasEnergies = spin < _eigenvalues.size() && _eigenvalues[spin].size() >= kept;
  // A degenerate level goes to one set as a whole: which of its bands a rule picks would
  // otherwise depend on how the solver mixed them.
  std::vector<size_t> levels;
  if (hasEnergies) {
    levels = degenerateLevels(_eigenvalues[spin].head(kept), degenerateLevelTolerance);
  } else {
    for (Eigen::Index b = 0; b < kept; ++b) levels.push_back(static_cast<size_t>(b));
  }
  std::vector<bool> levelIsLower(levels.empty() ? 0 : levels.back() + 1, false);
  if (hasEnergies && !std::isnan(splitLevel)) {
    // by energy against the level, not by the occupations (see the head of the file)
    for (Eigen::Index b = kept - 1; b >= 0; --b)
      if (!(_eigenvalues[spin](b) > splitLevel + degenerateLevelTolerance))
        levelIsLower[levels[static_cast<size_t>(b)]] = true;
  } else {
    for (Eigen::Index b = 0; b < kept && b < occupations.size(); ++b)
      if (std::abs(occupations(b)) > occupiedBandThreshold) levelIsLower[levels[static_cast<size_t>(b)]] = true;
  }
  for (Eigen::Index b = 0; b < kept; ++b) (levelIsLower[levels[static_cast<size_t>(b)]] ? lower : upper).push_back(b);
}

Eigen::MatrixXcd LCAOKpoint::_bandOverlapsAmong(size_t spin, const std::vector<Eigen::Index>& bands) const {
  const Eigen::MatrixXcd& o = _bandOverlaps[spin];
  const auto count = static_cast<Eigen::Index>(bands.size());
  Eigen::MatrixXcd among(count, count);
  for (Eigen::Index i = 0; i < count; ++i)
    for (Eigen::Index j = 0; j < count; ++j) among(i, j) = o(bands[static_cast<size_t>(i)], bands[static_cast<size_t>(j)]);
  return among;
}

namespace {

//! lowerSetBands with the near-null combinations of the lower bands (nullDirections, as
//! columns of band coefficients) replaced by the unit vectors of the free space (freeBasis,
//! S-orthonormal) closest to what their projections hold there; unchanged where that choice
//! is not fixed by the projections (see the head of the file)
void completeWithFreeDirections(const Eigen::MatrixXcd& s, const Eigen::MatrixXcd& lowerBands,
                                const Eigen::MatrixXcd& nullDirections, const Eigen::MatrixXcd& freeBasis,
                                Eigen::MatrixXcd* lowerSetBands) {
  if (freeBasis.cols() < nullDirections.cols()) return;
  const Eigen::MatrixXcd nullCombinations = lowerBands * nullDirections;
  const Eigen::MatrixXcd reachIntoFree = freeBasis.adjoint() * (s * nullCombinations);
  const Eigen::JacobiSVD<Eigen::MatrixXcd> svd(reachIntoFree, Eigen::ComputeThinU | Eigen::ComputeThinV);
  // A reach no larger than the error of the projections would let that error pick the
  // vectors, or the phase of the one free vector: the combinations keep their projections.
  if (!(svd.singularValues().minCoeff() > completionReachFloor)) return;
  const Eigen::MatrixXcd completion = freeBasis * svd.matrixU() * svd.matrixV().adjoint();
  *lowerSetBands += (completion - nullCombinations) * nullDirections.adjoint();
}

}  // namespace

Eigen::MatrixXcd LCAOKpoint::_freeBasisDirections(const Eigen::MatrixXcd& heldBasis) const {
  const Eigen::MatrixXcd& s = _overlapMatrix;
  // an S-orthonormal basis of the whole space, less its part in the held space
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> metric(0.5 * (s + s.adjoint()));
  Eigen::MatrixXcd unheld = metric.operatorInverseSqrt();
  unheld -= heldBasis * (heldBasis.adjoint() * (s * unheld));
  const Eigen::MatrixXcd unheldOverlaps = unheld.adjoint() * s * unheld;
  return orthonormaliseWhereSpanned(unheld, unheldOverlaps, 0.5).spannedBasis;
}

void LCAOKpoint::_orthonormalizeLowerBandsFirst(size_t spin, double nullFloor, double splitLevel,
                                                const HermitianEigenDecomposition* lowerDecomposition) {
  const Eigen::MatrixXcd& c = _coefficientMatrix[spin];
  const Eigen::MatrixXcd& s = _overlapMatrix;
  std::vector<Eigen::Index> lower, upper;
  _lowerAndUpperBands(spin, splitLevel, lower, upper);
  const auto lowerCount = static_cast<Eigen::Index>(lower.size());
  const Eigen::MatrixXcd lowerOverlaps = _bandOverlapsAmong(spin, lower);
  const Eigen::MatrixXcd lowerBands = columns(c, lower);
  OrthonormalisedSet lowerSet =
      orthonormaliseWhereSpanned(lowerBands, lowerOverlaps, nullFloor, lowerDecomposition);

  // The upper bands lose what the lower ones already hold.
  Eigen::MatrixXcd upperBands = columns(c, upper);
  const Eigen::MatrixXcd& q = lowerSet.spannedBasis;
  upperBands -= blockedProduct(q, blockedAdjointProduct(q, blockedProduct(s, upperBands)));
  const Eigen::MatrixXcd upperOverlaps = blockedHermitianAdjointProduct(upperBands, blockedProduct(s, upperBands));
  const OrthonormalisedSet upperSet = orthonormaliseWhereSpanned(upperBands, upperOverlaps, nullFloor);

  const Eigen::Index missing = lowerCount - lowerSet.spannedBasis.cols();
  if (missing > 0) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(0.5 * (lowerOverlaps + lowerOverlaps.adjoint()));
    // eigenvalues ascend: the first `missing` vectors are the near-null directions
    const Eigen::MatrixXcd nullDirections = eigen.eigenvectors().leftCols(missing);
    Eigen::MatrixXcd heldBasis(c.rows(), lowerSet.spannedBasis.cols() + upperSet.spannedBasis.cols());
    heldBasis << lowerSet.spannedBasis, upperSet.spannedBasis;
    completeWithFreeDirections(s, lowerBands, nullDirections, _freeBasisDirections(heldBasis), &lowerSet.bands);
  }

  Eigen::MatrixXcd& target = _coefficientMatrix[spin];
  for (size_t j = 0; j < lower.size(); ++j)
    target.col(lower[j]) = lowerSet.bands.col(static_cast<Eigen::Index>(j));
  for (size_t j = 0; j < upper.size(); ++j) target.col(upper[j]) = upperSet.bands.col(static_cast<Eigen::Index>(j));
}

//! the decompositions of the first spin channel made beside that of S(k)
struct LCAOKpoint::DecompositionsAhead {
  //! of the band overlaps: eigenvalues, and eigenvectors where they are not rank-deficient
  HermitianEigenDecomposition bandOverlaps;
  bool bandOverlapsMade = false;
  //! of the overlaps among the lower bands
  HermitianEigenDecomposition lowerOverlaps;
  bool lowerOverlapsMade = false;
};

bool LCAOKpoint::_decompositionsAheadPay() const {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  return spins > 0 && _bandOverlaps.size() >= spins && omp_get_max_threads() > 1 &&
         _overlapMatrix.size() > 0 && !_overlapDecomposition &&
         !checkForInsensitiveKeywordInFile(controlFilename, forceHCCEFockianMethodKeyword);
}

void LCAOKpoint::_decomposeAhead(double splitLevel, DecompositionsAhead* ahead) {
  // The reduction to tridiagonal form and its rotations, most of an eigen-decomposition,
  // run on one thread. While the first spin's band overlaps are decomposed, a thread this
  // k-point shares would wait: it decomposes S(k) instead, which the Hamilton matrices
  // need later (the same numbers on either thread). Band overlaps whose eigenvalues show
  // them rank-deficient need no eigenvectors: those bands are orthonormalised in two sets.
  auto overlapDecomposition = std::make_shared<HermitianEigenDecomposition>();
  std::exception_ptr failures[3];
  // each decomposition's blocked part takes half of the threads, not all of them twice
  const int half = std::max(1, omp_get_max_threads() / 2);
  // A third thread decomposes the overlaps of the lower bands, which rank-deficient
  // band overlaps orthonormalise first: in time that the other two take anyway.
  std::vector<Eigen::Index> lower, upper;
  _lowerAndUpperBands(0, splitLevel, lower, upper);
#pragma omp parallel sections num_threads(3)
  {
#pragma omp section
    try {
      omp_set_num_threads(half);
      *overlapDecomposition = hermitianEigenDecomposition(_overlapMatrix);
    } catch (...) {
      failures[0] = std::current_exception();
    }
#pragma omp section
    try {
      omp_set_num_threads(half);
      ahead->bandOverlaps = hermitianEigenvalues(_bandOverlaps[0]);
      if (!bandOverlapsAreRankDeficient(spectrumOf(ahead->bandOverlaps))) addEigenvectors(ahead->bandOverlaps);
    } catch (...) {
      failures[1] = std::current_exception();
    }
#pragma omp section
    try {
      omp_set_num_threads(1);
      if (!lower.empty()) ahead->lowerOverlaps = hermitianEigenDecomposition(_bandOverlapsAmong(0, lower));
    } catch (...) {
      failures[2] = std::current_exception();
    }
  }
  if (failures[1]) std::rethrow_exception(failures[1]);
  ahead->bandOverlapsMade = true;
  ahead->lowerOverlapsMade = !failures[2] && ahead->lowerOverlaps.dimension > 0;
  // S(k)'s own decomposition is left to the Hamilton matrices, which report what fails there.
  if (!failures[0]) _overlapDecomposition = overlapDecomposition;
}

void LCAOKpoint::_orthonormalizeChannel(size_t spin, double splitLevel, DecompositionsAhead* ahead,
                                        std::vector<RankDeficientBands>* rankDeficient) {
  // O_s is Hermitian: one eigen-decomposition gives both its spectrum and O_s^-1/2.
  HermitianEigenDecomposition decomposition =
      ahead && ahead->bandOverlapsMade ? std::move(ahead->bandOverlaps) : hermitianEigenvalues(_bandOverlaps[spin]);
  BandOverlapSpectrum spectrum = spectrumOf(decomposition);
  // Bands left out at the cut leave the channel short of the basis by design; whether
  // the kept bands span what they can is told by their own overlaps.
  const bool levelLeftOut = getBandsLeftOut(spin) > 0;
  if (levelLeftOut)
    spectrum = bandOverlapSpectrum(_bandOverlaps[spin].topLeftCorner(keptBands(spin), keptBands(spin)));
  const bool deficient = bandOverlapsAreRankDeficient(spectrum);
  if (deficient || levelLeftOut) {
    _orthonormalizeLowerBandsFirst(spin, rankDeficiencyThreshold * std::max(spectrum.largest, 0.0), splitLevel,
                                   ahead && ahead->lowerOverlapsMade ? &ahead->lowerOverlaps : nullptr);
    if (rankDeficient && deficient)
      rankDeficient->push_back(RankDeficientBands{static_cast<size_t>(_index), spin, spectrum.smallest});
    return;
  }
  addEigenvectors(decomposition);
  _coefficientMatrix[spin] = blockedProduct(_coefficientMatrix[spin], hermitianInverseSquareRoot(decomposition));
}

void LCAOKpoint::_countOccupationNotHeld(std::vector<RankDeficientBands>& channels, size_t first,
                                         const std::vector<double>& splitLevels) const {
  for (size_t i = first; i < channels.size(); ++i) {
    RankDeficientBands& channel = channels[i];
    const Eigen::Index kept = keptBands(channel.spin);
    const Eigen::VectorXd& occupations = _occupationNumbers[channel.spin];
    const Eigen::MatrixXcd& overlaps = _bandOverlaps[channel.spin];
    channel.occupationNotHeld = 0.0;
    for (Eigen::Index b = 0; b < std::min(kept, occupations.size()); ++b)
      channel.occupationNotHeld += occupations(b) * (1.0 - overlaps(b, b).real());
    // what of it lies above the level: tetrahedron weights reach states far above it
    std::vector<Eigen::Index> lower, upper;
    _lowerAndUpperBands(channel.spin, splitLevels[channel.spin], lower, upper);
    channel.occupationNotHeldAboveLevel = 0.0;
    for (const Eigen::Index b : upper)
      if (b < occupations.size()) channel.occupationNotHeldAboveLevel += occupations(b) * (1.0 - overlaps(b, b).real());
  }
}

int LCAOKpoint::_appendBandOverlapsNotOrthonormal() {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  int passed = 0;
  for (size_t s = 0; s < spins; ++s) {
    if (bandOverlapsAreOrthonormal(_bandOverlaps[s].topLeftCorner(keptBands(s), keptBands(s)),
                                   orthonormalityTolerance)) {
      ++passed;
      continue;
    }
    const Eigen::MatrixXcd& overlaps = _bandOverlaps[s];
    requireFiniteResults(reinterpret_cast<const double*>(overlaps.data()), 2 * static_cast<size_t>(overlaps.size()),
                         bandOverlapsFilename, [&](size_t i) {
                           const auto element = static_cast<Eigen::Index>(i / 2);
                           return "the overlap of bands " + std::to_string(element % overlaps.rows() + 1) + " and " +
                                  std::to_string(element / overlaps.rows() + 1) + " at k-point " +
                                  std::to_string(_index + 1) + ", spin " + std::to_string(s + 1);
                         });
    _appendFileBlock(bandOverlapsFilename, bandOverlapsFileBlock(static_cast<int>(s), _coordinatesFrac, _bandOverlaps[s]),
                     "could not append the band overlaps to " + bandOverlapsFilename);
  }
  return passed;
}

void LCAOKpoint::_appendOrthonormalizedCoefficients() {
  if (!checkForInsensitiveKeywordInFile(controlFilename, matrixPrintingKeyword)) return;
  const std::vector<std::string> labels = basisFunctionLabels(_lcaoCrystal->getBasisFunctions());
  const std::string kpoint = _matrixFileLabel();
  for (size_t s = 0; s < _lcaoCrystal->getNumberOfSpins(); ++s)
    _appendMatrixBlock(bandOrthonormalizedCoefficientMatrxFilename,
                       basisFunctionsTimesBandsMatrixSplittedText(
                           bandOrthonormalizedCoefficientMatrxFilename, labels, _coefficientMatrix[s],
                           "coefficient matrix for spin " + std::to_string(s + 1) + " kpoint " + kpoint));
}

int LCAOKpoint::orthonormalizeBands(std::vector<RankDeficientBands>* rankDeficient,
                                    const std::vector<double>* splitLevels) {
  const size_t spins = _lcaoCrystal->getNumberOfSpins();
  const auto splitLevel = [splitLevels](size_t spin) {
    return splitLevels && spin < splitLevels->size() ? (*splitLevels)[spin] : std::numeric_limits<double>::quiet_NaN();
  };
  const size_t firstDeficient = rankDeficient ? rankDeficient->size() : 0;
  DecompositionsAhead ahead;
  if (_decompositionsAheadPay()) _decomposeAhead(splitLevel(0), &ahead);
  for (size_t s = 0; s < spins; ++s) _orthonormalizeChannel(s, splitLevel(s), s == 0 ? &ahead : nullptr, rankDeficient);
  _calculateBandOverlaps();
  if (rankDeficient) {
    std::vector<double> levels(spins);
    for (size_t s = 0; s < spins; ++s) levels[s] = splitLevel(s);
    _countOccupationNotHeld(*rankDeficient, firstDeficient, levels);
  }
  const int passed = _appendBandOverlapsNotOrthonormal();
  _appendOrthonormalizedCoefficients();
  _bandOverlaps.clear();
  return passed;
}
