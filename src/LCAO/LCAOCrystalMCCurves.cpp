// Multi-centre COBI curves: the kernel of one orbital combination along a chain,
// and the curves of a whole chain.
//
// The whole-chain curves use that every term is linear in the link elements and
// in the state weights. For rotation r (the chain started at centre r and closed
// from centre r - 1 back to it) the sum over the combinations of the link
// products is the matrix product M_r of the c x c link blocks, and the sum over
// the combinations of the closing terms of a state is c_first^T M_r conj(c_last):
// one integration per rotation instead of one per combination, with a cost
// linear in the number of centres. Absolute and orbital-wise curves need the
// curve of every (first, last) function pair of a rotation, which the products
// of the (absolute) link elements then weight.

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/stateChunks.h"
#include "PAW/ParallelRegionError.h"
#include "common/GaussianSmearingIntegration.h"
#include "common/TetrahedronIntegration.h"
#include "common/constants.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"

namespace {

//! 2 pi as the phases of the bond analyses use it
constexpr double twoPiPhase = 6.283185307179586;

//! the data every multi-centre curve reads, checked once where it enters
struct chainGrid {
  double Emin;
  double Emax;
  double inverseWidth;
  Eigen::Index points;
  double spinFactor;
};

//! throws with an "ERROR: " line unless spin exists and every k-point holds the band
//! energies, coefficients and density matrix the multi-centre curves read
void checkChainData(const std::vector<LCAOKpointPtr>& kpoints, int spin, size_t spins, size_t bands,
                    size_t basisSize) {
  if (spin < 0 || static_cast<size_t>(spin) >= spins) {
    throwWithErrorLine("a multi-centre COBI was requested for the missing spin channel " + std::to_string(spin) + ".");
  }
  const auto n = static_cast<Eigen::Index>(bands);
  const auto N = static_cast<Eigen::Index>(basisSize);
  for (const LCAOKpointPtr& kpoint : kpoints) {
    if (!kpoint || kpoint->getNumberOfCoefficientMatrices() <= static_cast<size_t>(spin) ||
        kpoint->getEigenvalues(spin).size() < n || kpoint->getCoefficientMatrix(spin).cols() < n ||
        kpoint->getCoefficientMatrix(spin).rows() != N || kpoint->getDensityMatrix().rows() != N ||
        kpoint->getDensityMatrix().cols() != N) {
      throwWithErrorLine("a k-point lacks the band energies, coefficients or density matrix of the multi-centre COBI.");
    }
  }
}

//! the four corner energies of band of tetrahedron t, sorted ascending
void sortedCornerEnergies(const std::vector<LCAOKpointPtr>& kpoints, const std::vector<size_t>& corners, size_t t,
                          int spin, int band, double energies[4]) {
  for (size_t c = 0; c < 4; ++c) energies[c] = kpoints[corners[4 * t + c]]->getEigenvalues(spin)(band);
  std::sort(energies, energies + 4);
}

//! the integrator the tetrahedron curves use, and whether a finishing step follows
tetrahedronIntegrator chosenTetrahedronIntegrator(bool* finish) {
  const bool original = checkForInsensitiveKeywordInFile(controlFilename, skipDifferentiationForTetrahedronMethod);
  *finish = !original;
  return original ? tetrahedronIntegrationIncludingDirect : tetrahedronIntegration;
}

//! the real-space density block of atoms (first functions firstA, firstB; countA, countB
//! functions) for the cell difference T: sum_k w_k Re[exp(+2 pi i k.T) P(k) block], in k order
Eigen::MatrixXd densityBlock(const std::vector<LCAOKpointPtr>& kpoints, int firstA, int countA, int firstB,
                             int countB, const Eigen::Vector3d& T) {
  Eigen::MatrixXd block = Eigen::MatrixXd::Zero(countA, countB);
  for (const LCAOKpointPtr& kpoint : kpoints) {
    const std::complex<double> phase = std::polar(1.0, twoPiPhase * kpoint->getCoordinatesFrac().dot(T));
    block += kpoint->getWeight() * (phase * kpoint->getDensityMatrix().block(firstA, firstB, countA, countB)).real();
  }
  return block;
}

//! one centre of a chain: where its functions start and how many there are
struct chainCentre {
  int atomIndex;
  int first;
  int count;
  Eigen::Vector3d cell;
};

}  // namespace

// ---------------------------------------------------------------- one orbital combination

curve LCAOCrystal::getNcCOBI(int spin, Eigen::VectorXi orbitals, const std::vector<Eigen::Vector3d>& translations) {
  const Eigen::Index n = orbitals.size();
  curve result = curve::Zero(_energyRangePoints, 2);
  result = _tetrahedra.empty() ? getNcCOBIGaussianSmearing(spin, orbitals, translations)
                               : getNcCOBItetrahedronMethod(spin, orbitals, translations);
  return result * std::ldexp(1.0, -static_cast<int>(n - 1));
}

namespace {
//! throws with an "ERROR: " line unless the chain has at least two centres, one cell per
//! centre and basis indices inside the basis
void checkCombination(const Eigen::VectorXi& orbitals, const std::vector<Eigen::Vector3d>& translations,
                      size_t basisSize) {
  if (orbitals.size() < 2 || translations.size() != static_cast<size_t>(orbitals.size())) {
    throwWithErrorLine("a multi-centre COBI needs at least two centres and one cell per centre; " +
                       std::to_string(orbitals.size()) + " functions and " + std::to_string(translations.size()) +
                       " cells were given.");
  }
  for (Eigen::Index m = 0; m < orbitals.size(); ++m) {
    if (orbitals(m) < 0 || static_cast<size_t>(orbitals(m)) >= basisSize) {
      throwWithErrorLine("a multi-centre COBI names the basis function " + std::to_string(orbitals(m)) +
                         " outside the basis of " + std::to_string(basisSize) + " functions.");
    }
  }
}

//! the product of the real-space density elements along the open chain, link after link
std::complex<double> linkDensityProduct(const LCAOCrystal& crystal, int spin, const Eigen::VectorXi& orbitals,
                                        const std::vector<Eigen::Vector3d>& translations) {
  std::complex<double> product = crystal.fourierTransformNumberToRealspace(
      LCAOCrystal::densityMatrixGetter(), translations[1] - translations[0], spin, orbitals(0), orbitals(1), 1.0);
  for (Eigen::Index i = 1; i + 1 < orbitals.size(); ++i) {
    const auto here = static_cast<size_t>(i);
    product = crystal.fourierTransformNumberToRealspace(LCAOCrystal::densityMatrixGetter(),
                                                        translations[here + 1] - translations[here], spin,
                                                        orbitals(i), orbitals(i + 1), 1.0) *
              product;
  }
  return product;
}
}  // namespace

curve LCAOCrystal::getNcCOBIGaussianSmearing(int spin, Eigen::VectorXi orbitals,
                                             const std::vector<Eigen::Vector3d>& translations) {
  checkCombination(orbitals, translations, _basisFunctions.size());
  checkChainData(_kpoints, spin, _numberOfSpins, _numberOfBands, _basisFunctions.size());
  const Eigen::Index n = orbitals.size();
  const std::complex<double> chainProduct = linkDensityProduct(*this, spin, orbitals, translations);
  const Eigen::Vector3d closing = translations.front() - translations.back();
  const double spinFactor = 3.0 - static_cast<double>(_numberOfSpins);
  const long bands = static_cast<long>(_numberOfBands);
  curve result = sumStatesInChunks(
      static_cast<long>(_kpoints.size()) * bands, _energyRangePoints, [&](long state, curve* own) {
        const LCAOKpoint& kpoint = *_kpoints[static_cast<size_t>(state / bands)];
        const int band = static_cast<int>(state % bands);
        const std::complex<double> z =
            std::polar(1.0, twoPiPhase * kpoint.getCoordinatesFrac().dot(closing)) *
            kpoint.getCoeffMatrixRealElementOnTheFly(spin, band, orbitals(n - 1), orbitals(0));
        const double weight = std::real(chainProduct * std::complex<double>(z.real(), 0.0)) * kpoint.getWeight() *
                              spinFactor;
        gaussianSmearingIntegration(weight, kpoint.getEigenvalues(spin)(band), _energyRangeMin, _energyRangeMax,
                                    _inverseGaussianSmearingWidth, own);
      });
  finalizeGaussianSmearingIntegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

curve LCAOCrystal::getNcCOBItetrahedronMethod(int spin, Eigen::VectorXi orbitals,
                                              const std::vector<Eigen::Vector3d>& translations) {
  checkCombination(orbitals, translations, _basisFunctions.size());
  checkChainData(_kpoints, spin, _numberOfSpins, _numberOfBands, _basisFunctions.size());
  const std::vector<size_t> corners = _tetrahedronCornerIndices();
  const Eigen::Index n = orbitals.size();
  const std::complex<double> chainProduct = linkDensityProduct(*this, spin, orbitals, translations);
  bool finish = true;
  const tetrahedronIntegrator integrate = chosenTetrahedronIntegrator(&finish);
  const Eigen::Vector3d closing = translations.front() - translations.back();
  const double factor = (3.0 - static_cast<double>(_numberOfSpins)) * 0.25;
  const long bands = static_cast<long>(_numberOfBands);
  curve result = sumStatesInChunks(
      static_cast<long>(_tetrahedra.size()) * bands, _energyRangePoints, [&](long pair, curve* own) {
        const auto t = static_cast<size_t>(pair / bands);
        const int band = static_cast<int>(pair % bands);
        double energies[4];
        sortedCornerEnergies(_kpoints, corners, t, spin, band, energies);
        if (!(energies[0] < _energyRangeMax)) return;
        double sum = 0.0;
        for (size_t c = 0; c < 4; ++c) {
          const LCAOKpoint& kpoint = *_kpoints[corners[4 * t + c]];
          const std::complex<double> z =
              std::polar(1.0, twoPiPhase * kpoint.getCoordinatesFrac().dot(closing)) *
              kpoint.getCoeffMatrixRealElementOnTheFly(spin, band, orbitals(n - 1), orbitals(0));
          sum += std::real(chainProduct * std::complex<double>(z.real(), 0.0));
        }
        integrate(factor * _tetrahedra[t].weight * sum, energies, _energyRangeMin, _energyRangeMax, own);
      });
  if (finish) finalizeTetrahedronItegration(_energyRangeMin, _energyRangeMax, &result);
  return result;
}

// ---------------------------------------------------------------- a whole chain

namespace {

//! what the whole-chain curves need of the crystal besides the k-points
struct stateIntegration {
  const std::vector<LCAOKpointPtr>* kpoints;
  const Tetrahedra* tetrahedra;
  std::vector<size_t> corners;
  //! per k-point the (tetrahedron, corner) pairs it is a corner of, in tetrahedron order
  std::vector<std::vector<size_t>> incident;
  int spin;
  long bands;
  chainGrid grid;
  tetrahedronIntegrator integrate = nullptr;
  bool finishTetrahedra = true;

  bool gaussian() const { return tetrahedra->empty(); }
  bool withDensity() const { return !gaussian() && !finishTetrahedra; }
};

//! the profiles of the states of k-points [first, first + count)
NcCOBIWorkspace::profileBlock makeProfileBlock(const stateIntegration& states, size_t first, size_t count) {
  NcCOBIWorkspace::profileBlock block;
  block.firstKpoint = first;
  block.kpoints = count;
  const Eigen::Index points = states.grid.points;
  const long bands = states.bands;
  const auto columns = static_cast<Eigen::Index>(count) * bands;
  block.integral = Eigen::MatrixXd::Zero(points, columns);
  if (states.withDensity()) block.density = Eigen::MatrixXd::Zero(points, columns);
  const std::vector<LCAOKpointPtr>& kpoints = *states.kpoints;
  ParallelRegionError error;
#pragma omp parallel
  {
    curve scratch;
    error.run([&] { scratch.resize(points, 2); });
#pragma omp for schedule(dynamic, 1)
    for (long j = 0; j < static_cast<long>(count); ++j) error.run([&] {
      const size_t k = first + static_cast<size_t>(j);
      const LCAOKpoint& kpoint = *kpoints[k];
      for (long band = 0; band < bands; ++band) {
        const Eigen::Index column = j * bands + band;
        if (states.gaussian()) {
          scratch.setZero();
          gaussianSmearingIntegration(kpoint.getWeight() * states.grid.spinFactor,
                                      kpoint.getEigenvalues(states.spin)(band), states.grid.Emin, states.grid.Emax,
                                      states.grid.inverseWidth, &scratch);
          block.integral.col(column) = scratch.col(1).matrix();
          continue;
        }
        for (const size_t incidence : states.incident[k]) {
          const size_t t = incidence / 4;
          double energies[4];
          sortedCornerEnergies(kpoints, states.corners, t, states.spin, static_cast<int>(band), energies);
          if (!(energies[0] < states.grid.Emax)) continue;
          scratch.setZero();
          states.integrate(0.25 * states.grid.spinFactor * (*states.tetrahedra)[t].weight, energies, states.grid.Emin,
                           states.grid.Emax, &scratch);
          block.integral.col(column) += scratch.col(1).matrix();
          if (states.withDensity()) block.density.col(column) += scratch.col(0).matrix();
        }
      }
    });
  }
  error.rethrow();
  return block;
}

//! the weights of the states of the k-points [first, first + count) for every curve:
//! rows (k - first) x bands + band, one column per curve
typedef std::function<Eigen::MatrixXd(size_t first, size_t count)> blockWeights;

//! the finished curves (points x 2 each) of the columns curves of state weights that
//! weightsOf gives block by block, through the kept or recomputed profiles; the weights
//! are formed one block of k-points at a time, so that they take no more memory than the
//! profiles of that block
std::vector<curve> curvesOfWeights(const stateIntegration& states, NcCOBIWorkspace* workspace, Eigen::Index curves,
                                   const blockWeights& weightsOf) {
  const Eigen::Index points = states.grid.points;
  const auto spin = static_cast<size_t>(states.spin);
  const size_t nk = states.kpoints->size();
  const size_t bytesPerKpoint =
      static_cast<size_t>(points) * static_cast<size_t>(states.bands) * sizeof(double) * (states.withDensity() ? 2 : 1);
  const size_t perBlock = std::max<size_t>(1, NcCOBIWorkspace::profileBlockBytes / std::max<size_t>(1, bytesPerKpoint));
  if (workspace->profiles.size() <= spin) workspace->profiles.resize(spin + 1);
  std::vector<NcCOBIWorkspace::profileBlock>& kept = workspace->profiles[spin];
  Eigen::MatrixXd integral = Eigen::MatrixXd::Zero(points, curves);
  Eigen::MatrixXd density = Eigen::MatrixXd::Zero(points, states.withDensity() ? curves : 0);
  size_t blockIndex = 0;
  for (size_t first = 0; first < nk; first += perBlock, ++blockIndex) {
    const size_t count = std::min(perBlock, nk - first);
    NcCOBIWorkspace::profileBlock fresh;
    const NcCOBIWorkspace::profileBlock* block = nullptr;
    if (blockIndex < kept.size() && kept[blockIndex].integral.rows() == points) {
      block = &kept[blockIndex];
    } else {
      fresh = makeProfileBlock(states, first, count);
      const size_t bytes = count * bytesPerKpoint;
      if (blockIndex == kept.size() && workspace->profileBytes + bytes <= NcCOBIWorkspace::maximumProfileBytes) {
        workspace->profileBytes += bytes;
        kept.push_back(std::move(fresh));
        block = &kept.back();
      } else {
        block = &fresh;
      }
    }
    const Eigen::MatrixXd weights = weightsOf(first, count);
    integral.noalias() += block->integral * weights;
    if (states.withDensity()) density.noalias() += block->density * weights;
  }
  std::vector<curve> finished(static_cast<size_t>(curves), curve::Zero(points, 2));
  for (Eigen::Index c = 0; c < curves; ++c) {
    curve& result = finished[static_cast<size_t>(c)];
    result.col(1) = integral.col(c).array();
    if (states.withDensity()) result.col(0) = density.col(c).array();
    if (states.gaussian()) {
      finalizeGaussianSmearingIntegration(states.grid.Emin, states.grid.Emax, &result);
    } else if (states.finishTetrahedra) {
      finalizeTetrahedronItegration(states.grid.Emin, states.grid.Emax, &result);
    }
  }
  return finished;
}

//! the weights of the states of the k-points [firstKpoint, firstKpoint + count) in rotation r,
//! closed from centre last back to centre first:
//! with linkProduct, one column Re[e^(i theta) c_first^T M conj(c_last)]; without it,
//! one column per function pair (a of first, b of last), a outer:
//! Re[e^(i theta) C_a conj(C_b)], theta = 2 pi k.(R_first - R_last)
Eigen::MatrixXd closingWeights(const stateIntegration& states, const chainCentre& first, const chainCentre& last,
                               const Eigen::MatrixXd* linkProduct, size_t firstKpoint, size_t count) {
  const std::vector<LCAOKpointPtr>& kpoints = *states.kpoints;
  const long bands = states.bands;
  const Eigen::Index columns = linkProduct ? 1 : static_cast<Eigen::Index>(first.count) * last.count;
  Eigen::MatrixXd weights(static_cast<Eigen::Index>(count) * bands, columns);
  const Eigen::Vector3d closing = first.cell - last.cell;
  ParallelRegionError error;
#pragma omp parallel for schedule(dynamic, 1)
  for (long k = 0; k < static_cast<long>(count); ++k) error.run([&] {
    const LCAOKpoint& kpoint = *kpoints[firstKpoint + static_cast<size_t>(k)];
    const std::complex<double> phase = std::polar(1.0, twoPiPhase * kpoint.getCoordinatesFrac().dot(closing));
    const Eigen::MatrixXcd& coefficients = kpoint.getCoefficientMatrix(states.spin);
    const auto firstBlock = coefficients.block(first.first, 0, first.count, bands);
    const auto lastBlock = coefficients.block(last.first, 0, last.count, bands);
    const Eigen::Index row = k * bands;
    if (linkProduct) {
      const Eigen::MatrixXcd closed = linkProduct->cast<std::complex<double>>() * lastBlock.conjugate();
      weights.block(row, 0, bands, 1) =
          (phase * firstBlock.cwiseProduct(closed).colwise().sum()).real().transpose();
    } else {
      for (int a = 0; a < first.count; ++a) {
        for (int b = 0; b < last.count; ++b) {
          weights.block(row, a * last.count + b, bands, 1) =
              (phase * firstBlock.row(a).cwiseProduct(lastBlock.row(b).conjugate())).real().transpose();
        }
      }
    }
  });
  error.rethrow();
  return weights;
}

}  // namespace

Eigen::ArrayXXd LCAOCrystal::getNcCOBIOfChain(int spin, const MCCOInteraction& chain, NcCOBIWorkspace* workspace) {
  const size_t n = chain.getNumberOfAtoms();
  const Eigen::Index points = _energyRangePoints;
  const size_t columnPairs = chain.getTotalNumberOfInteractions();
  Eigen::ArrayXXd result = Eigen::ArrayXXd::Zero(points, 2 * static_cast<Eigen::Index>(columnPairs));
  // A chain of fewer than two centres has no link, one of an atom without basis
  // functions no combination: both add nothing.
  if (n < 2 || chain.getNumberOfCombinations() == 0) return result;
  checkChainData(_kpoints, spin, _numberOfSpins, _numberOfBands, _basisFunctions.size());

  stateIntegration states;
  states.kpoints = &_kpoints;
  states.tetrahedra = &_tetrahedra;
  states.spin = spin;
  states.bands = static_cast<long>(_numberOfBands);
  states.grid = {_energyRangeMin, _energyRangeMax, _inverseGaussianSmearingWidth, points,
                 3.0 - static_cast<double>(_numberOfSpins)};
  if (!_tetrahedra.empty()) {
    states.corners = _tetrahedronCornerIndices();
    states.incident.resize(_kpoints.size());
    for (size_t i = 0; i < states.corners.size(); ++i) states.incident[states.corners[i]].push_back(i);
    states.integrate = chosenTetrahedronIntegrator(&states.finishTetrahedra);
  }

  const Eigen::VectorXi& firstCombination = chain.getBasisFunctionList().front();
  std::vector<chainCentre> centres(n);
  const std::vector<Eigen::Vector3d> cells = chain.getTranslation();
  for (size_t m = 0; m < n; ++m) {
    centres[m] = {chain.getAtomIndex(static_cast<int>(m)), firstCombination(static_cast<Eigen::Index>(m)),
                  static_cast<int>(chain.getAtom(m)->getLocalBasisFunctions().size()), cells[m]};
  }
  // link m runs from centre m to centre m + 1 (cyclically); the last one closes rotation 0
  std::vector<const Eigen::MatrixXd*> links(n);
  for (size_t m = 0; m < n; ++m) {
    const chainCentre& from = centres[m];
    const chainCentre& to = centres[(m + 1) % n];
    const Eigen::Vector3d difference = to.cell - from.cell;
    const NcCOBIWorkspace::linkKey key = {from.atomIndex, to.atomIndex, std::lround(difference(0)),
                                          std::lround(difference(1)), std::lround(difference(2))};
    auto found = workspace->linkBlocks.find(key);
    if (found == workspace->linkBlocks.end()) {
      found = workspace->linkBlocks
                  .emplace(key, densityBlock(_kpoints, from.first, from.count, to.first, to.count, difference))
                  .first;
    }
    links[m] = &found->second;
  }

  const double normalisation = std::ldexp(1.0, -static_cast<int>(n - 1));
  if (!chain.isOrbitalwise() && !chain.isAbsolute()) {
    // every rotation integrates the same states: the weights of all rotations add first
    std::vector<Eigen::MatrixXd> products(n);
    for (size_t r = 0; r < n; ++r) {
      products[r] = *links[r];
      for (size_t i = 1; i + 1 < n; ++i) products[r] = products[r] * *links[(r + i) % n];
    }
    const blockWeights summed = [&](size_t first, size_t count) {
      Eigen::MatrixXd weights = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(count) * states.bands, 1);
      for (size_t r = 0; r < n; ++r) {
        weights += closingWeights(states, centres[r], centres[(r + n - 1) % n], &products[r], first, count);
      }
      return weights;
    };
    result = curvesOfWeights(states, workspace, 1, summed).front() * normalisation;
    return result;
  }

  // pair curves of every rotation: first = centre r, last = centre r - 1
  std::vector<std::vector<curve>> pairCurves(n);
  for (size_t r = 0; r < n; ++r) {
    const chainCentre& last = centres[(r + n - 1) % n];
    pairCurves[r] = curvesOfWeights(states, workspace, static_cast<Eigen::Index>(centres[r].count) * last.count,
                                    [&](size_t first, size_t count) {
                                      return closingWeights(states, centres[r], last, nullptr, first, count);
                                    });
  }
  if (chain.isOrbitalwise()) {
    const std::vector<Eigen::VectorXi>& combinations = chain.getBasisFunctionList();
    std::vector<double> linkValues(n);
    for (size_t c = 0; c < combinations.size(); ++c) {
      const Eigen::VectorXi& o = combinations[c];
      for (size_t m = 0; m < n; ++m) {
        const size_t next = (m + 1) % n;
        linkValues[m] = (*links[m])(o(static_cast<Eigen::Index>(m)) - centres[m].first,
                                    o(static_cast<Eigen::Index>(next)) - centres[next].first);
      }
      auto columns = result.middleCols(2 * static_cast<Eigen::Index>(c), 2);
      for (size_t r = 0; r < n; ++r) {
        // rotation r opens the chain at link r - 1, which it closes in the energy part
        double product = 1.0;
        for (size_t i = 0; i + 1 < n; ++i) product *= linkValues[(r + i) % n];
        const size_t last = (r + n - 1) % n;
        const int a = o(static_cast<Eigen::Index>(r)) - centres[r].first;
        const int b = o(static_cast<Eigen::Index>(last)) - centres[last].first;
        columns += product * pairCurves[r][static_cast<size_t>(a * centres[last].count + b)];
      }
    }
    result *= normalisation;
    return result;
  }
  // absolute: |term| = |link product| |pair curve|, and the sum of the absolute link products
  // over the inner functions is the product of the absolute link blocks
  for (size_t r = 0; r < n; ++r) {
    Eigen::MatrixXd product = links[r]->cwiseAbs();
    for (size_t i = 1; i + 1 < n; ++i) product = product * links[(r + i) % n]->cwiseAbs();
    const chainCentre& last = centres[(r + n - 1) % n];
    for (int a = 0; a < centres[r].count; ++a) {
      for (int b = 0; b < last.count; ++b) {
        result += product(a, b) * pairCurves[r][static_cast<size_t>(a * last.count + b)].abs();
      }
    }
  }
  result *= normalisation;
  return result;
}
