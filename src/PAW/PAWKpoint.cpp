#include "PAW/PAWKpoint.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "PAW/PAWCrystal.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "common/constants.h"
#include "utils/tervaneCout.h"

namespace {

//! below this many operations (complex exponentials, projector evaluations, complex
//! multiply-adds) a loop runs on the calling thread: waking the thread team would cost
//! more than it saves. The results do not depend on it.
constexpr long minimumOperationsForThreads = 100000;
//! the cost of one projector evaluation at a plane wave counted in such operations
constexpr long operationsPerProjectorEvaluation = 50;

}  // namespace

PAWKpoint::PAWKpoint(PAWCrystal* crystal, const Eigen::Vector3d& coordinatesFrac, double weight, int index)
    : PWKpoint(coordinatesFrac, weight, index), _pawCrystal(crystal) {}

PAWKpoint::~PAWKpoint() {}

// ---------------------------------------------------------------- phase factors

const Eigen::VectorXcd& PAWKpoint::calucateExpIGPlusKDotR(const AtomPtr& atom) {
  const auto index = static_cast<std::size_t>(atom->getIndex());
  if (index >= _expIGPlusKDotR.size()) _expIGPlusKDotR.resize(index + 1);
  const Eigen::Vector3d& position = atom->getCoordinatesFrac();
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  Eigen::VectorXcd& phases = _expIGPlusKDotR[index];
  phases.resize(numberOfPlanewaves);
  for (Eigen::Index j = 0; j < numberOfPlanewaves; ++j) {
    phases(j) = std::polar(1.0, twoPi * _gPlusKFrac[static_cast<std::size_t>(j)].dot(position));
  }
  return phases;
}

void PAWKpoint::calucateExpIGPlusKDotR(const std::vector<AtomPtr>& atoms) {
  // Sized before the region, so that every thread writes only the vector of its own atom.
  std::size_t entries = _expIGPlusKDotR.size();
  for (const AtomPtr& atom : atoms) entries = std::max(entries, static_cast<std::size_t>(atom->getIndex()) + 1);
  _expIGPlusKDotR.resize(entries);
  const int numberOfAtoms = static_cast<int>(atoms.size());
  const long operations = static_cast<long>(numberOfAtoms) * static_cast<long>(getNumberOfGvectors());
  ParallelRegionError error;
#pragma omp parallel for schedule(static, 1) if (operations >= minimumOperationsForThreads)
  for (int a = 0; a < numberOfAtoms; ++a) error.run([&] { calucateExpIGPlusKDotR(atoms[static_cast<std::size_t>(a)]); });
  error.rethrow();
}

void PAWKpoint::freeExpIGPlusKDotRCache() { std::vector<Eigen::VectorXcd>().swap(_expIGPlusKDotR); }

// ---------------------------------------------------------------- projector characters

void PAWKpoint::calculateWavefunctionCharacters() {
  if (!_wavefunctionCharacters.empty()) return;

  const auto numberOfProjectors = static_cast<Eigen::Index>(_allProjectors.size());
  const auto numberOfBands = static_cast<Eigen::Index>(_numberOfBands);
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  const std::size_t numberOfSpins = _numberOfSpins;

  if (_pawCrystal == nullptr) throw std::logic_error("projector characters need the k-point's crystal");
  for (const ProjectorPtr& projector : _allProjectors) {
    const auto atomIndex = static_cast<std::size_t>(projector->getAtom()->getIndex());
    if (atomIndex >= _expIGPlusKDotR.size() || _expIGPlusKDotR[atomIndex].size() != numberOfPlanewaves) {
      calucateExpIGPlusKDotR(_pawCrystal->getAtoms());
      break;
    }
  }
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (const PWBand& band : _bands) {
      const Eigen::Index loaded = band.getCoefficients(static_cast<int>(s)).size();
      if (loaded != 0 && loaded != numberOfPlanewaves) {
        throw std::logic_error("a band holds " + std::to_string(loaded) + " coefficients at a k-point of " +
                               std::to_string(numberOfPlanewaves) + " plane waves");
      }
    }
  }

  std::vector<Eigen::MatrixXcd> characters(numberOfSpins, Eigen::MatrixXcd::Zero(numberOfProjectors, numberOfBands));
  const Eigen::Index projectorBlock = static_cast<Eigen::Index>(projectorBlockSize);
  const Eigen::Index bandBlock = static_cast<Eigen::Index>(bandBlockSize);
  const Eigen::Index bandBlocks = (numberOfBands + bandBlock - 1) / bandBlock;
  const Eigen::Index tasks = static_cast<Eigen::Index>(numberOfSpins) * bandBlocks;

  // The projectors are taken in blocks: first the table of a block at every plane wave,
  //   B(i, j) = E_(a(j), i) conj(F_j(|k+G_i|) Y_j(k+G_i)),
  // then W_s(block, bands) = N B^T C_s(bands) for blocks of bands. Every plane wave i is
  // handled by one thread only, so each entry of the shared radial-transform and harmonic
  // caches is written by one thread; every product block is computed by one task with the
  // same operations whatever the number of threads.
  for (Eigen::Index first = 0; first < numberOfProjectors; first += projectorBlock) {
    const Eigen::Index count = std::min(projectorBlock, numberOfProjectors - first);
    Eigen::MatrixXcd table(numberOfPlanewaves, count);
    const long evaluations = static_cast<long>(numberOfPlanewaves) * static_cast<long>(count);
    ParallelRegionError tableError;
#pragma omp parallel for schedule(static) if (evaluations * operationsPerProjectorEvaluation >= minimumOperationsForThreads)
    for (Eigen::Index i = 0; i < numberOfPlanewaves; ++i) {
      try {
        const auto planewave = static_cast<std::size_t>(i);
        for (Eigen::Index j = 0; j < count; ++j) {
          const Projector& projector = *_allProjectors[static_cast<std::size_t>(first + j)];
          const std::complex<double> transform =
              projector.FTValueAt(_gPlusKRec[planewave], _gPlusKlengthstdVec[planewave], static_cast<int>(i));
          const auto atomIndex = static_cast<std::size_t>(projector.getAtom()->getIndex());
          table(i, j) = _expIGPlusKDotR[atomIndex](i) * std::conj(transform);
        }
      } catch (...) {
        tableError.record();
      }
    }
    tableError.rethrow();

    const long products = static_cast<long>(numberOfPlanewaves) * count * numberOfBands * static_cast<long>(numberOfSpins);
    ParallelRegionError productError;
#pragma omp parallel for schedule(dynamic, 1) if (tasks > 1 && products >= minimumOperationsForThreads)
    for (Eigen::Index task = 0; task < tasks; ++task) {
      try {
        const auto s = static_cast<std::size_t>(task / bandBlocks);
        const Eigen::Index firstBand = (task % bandBlocks) * bandBlock;
        const Eigen::Index bands = std::min(bandBlock, numberOfBands - firstBand);
        Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Zero(numberOfPlanewaves, bands);
        Eigen::VectorXd normalization = Eigen::VectorXd::Zero(bands);
        for (Eigen::Index n = 0; n < bands; ++n) {
          const PWBand& band = _bands[static_cast<std::size_t>(firstBand + n)];
          const Eigen::VectorXcd& c = band.getCoefficients(static_cast<int>(s));
          if (c.size() == 0) continue;
          coefficients.col(n) = c;
          normalization(n) = band.getNormalizationConstant();
        }
        Eigen::MatrixXcd block(count, bands);
        block.noalias() = table.transpose() * coefficients;
        characters[s].block(first, firstBand, count, bands) = block * normalization.asDiagonal();
      } catch (...) {
        productError.record();
      }
    }
    productError.rethrow();
  }
  _wavefunctionCharacters.swap(characters);
}

void PAWKpoint::freeWavefunctionCharacters() { std::vector<Eigen::MatrixXcd>().swap(_wavefunctionCharacters); }

// ---------------------------------------------------------------- band orthonormality

Eigen::MatrixXcd PAWKpoint::getAugmentationBandOverlaps(int spin) const {
  const Eigen::MatrixXcd& characters = _wavefunctionCharacters[static_cast<std::size_t>(spin)];
  const Eigen::MatrixXcd q = _pawCrystal->getAllProjectorQij().cast<std::complex<double>>();
  Eigen::MatrixXcd qTimesCharacters(q.rows(), characters.cols());
  qTimesCharacters.noalias() = q * characters;
  Eigen::MatrixXcd overlaps(characters.cols(), characters.cols());
  overlaps.noalias() = characters.adjoint() * qTimesCharacters;
  return overlaps;
}

Eigen::MatrixXcd PAWKpoint::getPAWBandOverlaps(int spin) const {
  return getBandOverlaps(spin) + getAugmentationBandOverlaps(spin);
}

void PAWKpoint::checkBandOrthonormality(double accuracy) {
  if (_numberOfSpins == 0) return;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const Eigen::MatrixXcd overlaps = getPAWBandOverlaps(static_cast<int>(s));
    const Eigen::MatrixXcd deviations = overlaps - Eigen::MatrixXcd::Identity(overlaps.rows(), overlaps.cols());
    bool orthonormal = true;
    for (Eigen::Index n = 0; n < overlaps.cols() && orthonormal; ++n) {
      for (Eigen::Index m = 0; m < overlaps.rows() && orthonormal; ++m) {
        if (m == n) {
          orthonormal = std::norm(deviations(m, n)) <= std::min(std::norm(overlaps(m, n)), 1.0) * accuracy * accuracy;
        } else {
          orthonormal = std::norm(overlaps(m, n)) <= accuracy * accuracy;
        }
      }
    }
    if (orthonormal) continue;
    // By modulus: a deviation that lies in the imaginary parts must show as well.
    const double largestDeviation = deviations.cwiseAbs().maxCoeff();
    *tervaneCoutPtr << "WARNING: PAW bands of k-point " << _coordinatesFrac.transpose() << '\n'
                    << "WARNING: only fulfill orthonormality with an accuracy of " << largestDeviation << '\n'
                    << "WARNING: If this value deviates too much from zero, please contact the author." << '\n'
                    << std::flush;
  }
}
