#include "PAW/ParallelRegionError.h"
#include "PW/PWKpoint.h"
#include "math/splitComplexProduct.h"
#include "IO/readerValueChecks.h"
#include "PW/PlanewaveCoefficientSource.h"
#include "utils/errors.h"
#include "utils/hugePageHeap.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <atomic>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

//! below this many bands their set-up (a few allocations each) runs on the calling thread
constexpr int minimumBandsForThreads = 512;

}  // namespace

PWKpoint::PWKpoint(const Eigen::Vector3d& coordinatesFrac, double weight, int index) : Kpoint() {
  _initPWKpoint();
  _coordinatesFrac = coordinatesFrac;
  _weight = weight;
  _index = index;
}

PWKpoint::~PWKpoint() {}

void PWKpoint::_initPWKpoint() {
  _numberOfBands = 0;
  _numberOfSpins = 0;
  _bands.clear();
  resetGvectors();
}

void PWKpoint::addGvectorToGrids(const Eigen::Vector3d& gFrac, const Eigen::Vector3d& gPlusKFrac,
                                 const Eigen::Matrix3d& recLattice, std::size_t totalGridIndex) {
  _gvectorsFrac.push_back(gFrac);
  _gPlusKFrac.push_back(gPlusKFrac);
  _gvectorsRec.push_back(recLattice * gFrac);
  _gPlusKRec.push_back(recLattice * gPlusKFrac);
  _totalGridIndex.push_back(totalGridIndex);
}

void PWKpoint::reserveGvectors(std::size_t count) {
  _gvectorsFrac.reserve(count);
  _gPlusKFrac.reserve(count);
  _gvectorsRec.reserve(count);
  _gPlusKRec.reserve(count);
  _totalGridIndex.reserve(count);
}

void PWKpoint::finalizeGrids() {
  // The vectors grew by doubling; they are kept for the whole run, so they give back the rest.
  _gPlusKRec.shrink_to_fit();
  _gPlusKFrac.shrink_to_fit();
  _gvectorsRec.shrink_to_fit();
  _gvectorsFrac.shrink_to_fit();
  _totalGridIndex.shrink_to_fit();
  const std::size_t numberOfGvectors = _gvectorsFrac.size();
  _gPlusKlengthstdVec.resize(numberOfGvectors);
  for (std::size_t j = 0; j < numberOfGvectors; ++j) _gPlusKlengthstdVec[j] = _gPlusKRec[j].norm();
  _gPlusKlength = Eigen::Map<const Eigen::VectorXd>(_gPlusKlengthstdVec.data(),
                                                    static_cast<Eigen::Index>(numberOfGvectors));
}

void PWKpoint::resetGvectors() {
  _gPlusKRec.clear();
  _gPlusKFrac.clear();
  _gvectorsRec.clear();
  _gvectorsFrac.clear();
  _gPlusKlengthstdVec.clear();
  _totalGridIndex.clear();
  _gPlusKlength.resize(0);
}

void PWKpoint::setupBands(int numberOfBands, int numberOfPlanewaves, int numberOfSpins,
                          double normalizationConstant) {
  _numberOfBands = static_cast<std::size_t>(numberOfBands);
  _bands.resize(_numberOfBands);
  const int bands = numberOfBands;
  ParallelRegionError error;
#pragma omp parallel for schedule(static) if (bands >= minimumBandsForThreads)
  for (int b = 0; b < bands; ++b) error.run([&] {
    PWBand& band = _bands[static_cast<std::size_t>(b)];
    band.setupCoefficients(numberOfSpins, numberOfPlanewaves);
    band.setPwKpoint(this);
    band.setNormalizationConstant(normalizationConstant);
  });
  error.rethrow();
}

// A reader that reads stretches of bands is read on all threads, each its own stretch of
// the plane waves through files of its own: one thread would copy the whole k-point from
// the file while the others wait. Every band's sum of squares is tested as loading tests
// it; a band that fails the quick test is loaded again through its hook, in band order,
// which names the value at fault as always.
bool PWKpoint::_loadBandsSideBySide() {
  const int threads = omp_get_max_threads();
  const std::size_t bands = _bands.size(), spins = _numberOfSpins;
  if (threads < 2 || omp_in_parallel() || bands == 0 || spins == 0) return false;
  QCProgramInterface* reader = _bands.front().getReadingFunctionObject();
  if (reader == nullptr || !reader->readsKpointsConcurrently()) return false;
  const auto planewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  for (const PWBand& band : _bands) {
    if (band.getNumberOfPlanewaves() != static_cast<std::size_t>(planewaves) || band.getNumberOfSpins() != spins) {
      return false;
    }
    for (std::size_t s = 0; s < spins; ++s) {
      if (band.getCoefficients(static_cast<int>(s)).size() != 0) return false;
    }
  }
  // made here, in the heap's top that all threads touched first
  prefaultHeapTop(bands * spins * (static_cast<std::size_t>(planewaves) * sizeof(std::complex<double>) + 64));
  std::vector<Eigen::VectorXcd> vectors(bands * spins);
  // One row of sums per thread that may come; the team may be smaller than asked for
  // (OMP_DYNAMIC), and a row no thread fills adds nothing.
  std::vector<std::vector<double>> sums;
  std::atomic<bool> failed(false);
  try {
    sums.assign(static_cast<std::size_t>(threads), std::vector<double>(bands * spins, 0.0));
    for (Eigen::VectorXcd& vector : vectors) vector.resize(planewaves);
  } catch (...) {
    return false;
  }
#pragma omp parallel num_threads(threads)
  {
    const auto team = static_cast<Eigen::Index>(omp_get_num_threads());
    const auto thread = static_cast<Eigen::Index>(omp_get_thread_num());
    const Eigen::Index first = planewaves * thread / team, last = planewaves * (thread + 1) / team;
    // What a thread would say of a failure is dropped: loading the bands one by one meets
    // the same failure and reports it, as always.
    CapturedWork work;
    work.run([&] {
      std::vector<double>& ownSums = sums[static_cast<std::size_t>(thread)];
      std::unique_ptr<PlanewaveCoefficientSource> stream;
      if (last > first) stream = reader->openCoefficientStream(*this);
      if (last > first && !stream) failed.store(true);
      std::vector<std::complex<double>> chunk;
      for (Eigen::Index start = first; start < last && !failed.load(); start += planewaveSliceSize) {
        const Eigen::Index count = std::min(planewaveSliceSize, last - start);
        chunk.resize(static_cast<std::size_t>(count) * bands);
        for (std::size_t s = 0; s < spins; ++s) {
          stream->read(static_cast<int>(s), start, count, static_cast<Eigen::Index>(bands), chunk.data());
          for (std::size_t b = 0; b < bands; ++b) {
            const std::complex<double>* column = chunk.data() + b * static_cast<std::size_t>(count);
            std::copy(column, column + count, vectors[b * spins + s].data() + start);
          }
        }
      }
      // the squares the stream summed on its way through the thread's stretch
      for (std::size_t b = 0; stream && b < bands; ++b) {
        for (std::size_t s = 0; s < spins; ++s) ownSums[b * spins + s] = stream->squaresRead(b, static_cast<int>(s));
      }
    });
    if (work.failure()) failed.store(true);
  }
  if (failed.load()) return false;
  std::vector<std::size_t> retested;
  for (std::size_t b = 0; b < bands; ++b) {
    bool passes = true;
    for (std::size_t s = 0; s < spins; ++s) {
      double sum = 0.0;
      for (const std::vector<double>& ownSums : sums) sum += ownSums[b * spins + s];
      passes = passes && readerValueChecks::coefficientSquaresPassAtOnce(sum);
      _bands[b].adoptCoefficients(static_cast<int>(s), vectors[b * spins + s]);
    }
    if (!passes) retested.push_back(b);
  }
  for (const std::size_t b : retested) {
    _bands[b].removeCoefficientsFromMemory();
    _bands[b].loadCoefficientsToMemory();
  }
  return true;
}

void PWKpoint::loadCoefficientsToMemory() {
  if (_loadBandsSideBySide()) return;
  // The coefficients are mostly fresh memory, whose pages the system makes at their first
  // touch, a fault each (dear on virtual machines). The reader fills the bands one after
  // the other, so the vectors are made and touched on all threads first: their faults are
  // shared out, and the reader writes into pages that are there.
  std::vector<std::vector<Eigen::VectorXcd>> memory;
  const auto bands = static_cast<long>(_bands.size());
  if (omp_get_max_threads() > 1 && !omp_in_parallel()) {
    memory.resize(_bands.size());
#pragma omp parallel for schedule(static)
    for (long b = 0; b < bands; ++b) {
      const PWBand& band = _bands[static_cast<std::size_t>(b)];
      std::vector<Eigen::VectorXcd>& vectors = memory[static_cast<std::size_t>(b)];
      try {
        for (std::size_t s = 0; s < _numberOfSpins; ++s) {
          vectors.emplace_back();
          if (band.getCoefficients(static_cast<int>(s)).size() == 0) {
            vectors.back().setZero(static_cast<Eigen::Index>(band.getNumberOfPlanewaves()));
          }
        }
      } catch (...) {
        // Loading makes the vectors itself and reports what goes wrong there.
        vectors.clear();
      }
    }
  }
  for (long b = 0; b < bands; ++b) {
    _bands[static_cast<std::size_t>(b)].loadCoefficientsToMemory(memory.empty() ? nullptr
                                                                               : &memory[static_cast<std::size_t>(b)]);
  }
}

void PWKpoint::removeCoefficientsFromMemory() {
  for (auto& band : _bands) band.removeCoefficientsFromMemory();
}

Eigen::MatrixXcd PWKpoint::getBandOverlaps(int spin) const {
  const Eigen::Index numberOfPlanewaves = _bands.empty() ? 0 : _bands.front().getCoefficients(spin).size();
  for (const PWBand& band : _bands) {
    if (band.getCoefficients(spin).size() != numberOfPlanewaves) {
      throw std::logic_error("band overlaps need the coefficients of every band in memory");
    }
  }
  BandOverlapSums sums(static_cast<Eigen::Index>(_numberOfBands), _numberOfSpins);
  CoefficientsInMemory source(*this);
  passOverPlanewaves(source, {&sums}, spin, numberOfPlanewaves);
  return sums.overlaps(spin);
}

Eigen::VectorXd PWKpoint::normalizationConstants(const PlanewaveCoefficientSource& source, int spin,
                                                 Eigen::Index numberOfBands) const {
  Eigen::VectorXd normalization = Eigen::VectorXd::Zero(numberOfBands);
  for (Eigen::Index n = 0; n < numberOfBands; ++n) {
    const auto band = static_cast<std::size_t>(n);
    if (source.holds(band, spin)) normalization(n) = _bands[band].getNormalizationConstant();
  }
  return normalization;
}

bool PWKpoint::hasCoefficientsInMemory() const {
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  for (const PWBand& band : _bands) {
    for (std::size_t s = 0; s < _numberOfSpins; ++s) {
      if (band.getCoefficients(static_cast<int>(s)).size() != numberOfPlanewaves) return false;
    }
  }
  return true;
}

bool PWKpoint::planewavePairs(std::vector<Eigen::Index>& firsts, std::vector<Eigen::Index>& partners) const {
  firsts.clear();
  partners.clear();
  // 2(k+G) is a vector of integers at the k-points that are their own -k (Gamma and the
  // centres of the zone's faces and edges); the partner of k+G is the plane wave at its negative.
  // A pair's sums take the partner's values as the conjugates of the first member's, so a k
  // that misses such a point by more than round-off (one written in single precision) is
  // summed plane wave by plane wave.
  using Key = std::array<long, 3>;
  const std::size_t numberOfPlanewaves = _gPlusKFrac.size();
  std::vector<std::pair<Key, Eigen::Index>> keys(numberOfPlanewaves);
  for (std::size_t j = 0; j < numberOfPlanewaves; ++j) {
    Key key;
    for (int d = 0; d < 3; ++d) {
      const double twice = 2.0 * _gPlusKFrac[j](d);
      const double rounded = std::round(twice);
      if (!(std::abs(twice - rounded) <= 1e-9) || std::abs(rounded) > 1e9) return false;
      key[static_cast<std::size_t>(d)] = static_cast<long>(rounded);
    }
    keys[j] = {key, static_cast<Eigen::Index>(j)};
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].first == keys[i - 1].first) return false;  // the same plane wave twice: no pairing
  }
  std::vector<Eigen::Index> partnerOf(numberOfPlanewaves);
  for (std::size_t j = 0; j < numberOfPlanewaves; ++j) {
    const Key& key = keys[j].first;
    const Key negative = {-key[0], -key[1], -key[2]};
    const auto found = std::lower_bound(keys.begin(), keys.end(), std::make_pair(negative, Eigen::Index(-1)));
    if (found == keys.end() || found->first != negative) return false;
    partnerOf[static_cast<std::size_t>(keys[j].second)] = found->second;
  }
  for (std::size_t j = 0; j < numberOfPlanewaves; ++j) {
    const Eigen::Index partner = partnerOf[j];
    const auto self = static_cast<Eigen::Index>(j);
    if (partner < self) continue;
    firsts.push_back(self);
    partners.push_back(partner == self ? -1 : partner);
  }
  return true;
}

void PWKpoint::passOverPlanewaves(PlanewaveCoefficientSource& source,
                                  const std::vector<PlanewaveBlockConsumer*>& consumers, int onlySpin,
                                  Eigen::Index numberOfPlanewaves) const {
  const auto numberOfBands = static_cast<Eigen::Index>(_numberOfBands);
  const auto allPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  if (numberOfPlanewaves < 0) numberOfPlanewaves = allPlanewaves;
  std::vector<int> spins;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    if (onlySpin < 0 || static_cast<int>(s) == onlySpin) spins.push_back(static_cast<int>(s));
  }
  // Over pairs of plane waves the products of functions that are real in real space cost
  // half as much; the pass then walks the pairs where it would walk the plane waves.
  std::vector<Eigen::Index> firsts;
  std::vector<Eigen::Index> partners;
  bool paired = numberOfPlanewaves == allPlanewaves && source.readsAnyPlanewaves() && !consumers.empty();
  for (const PlanewaveBlockConsumer* consumer : consumers) paired = paired && consumer->takesPairs();
  paired = paired && planewavePairs(firsts, partners);
  const Eigen::Index numberOfPositions = paired ? static_cast<Eigen::Index>(firsts.size()) : numberOfPlanewaves;
  // The slices are the same whatever the number of threads, and so are their sums and the
  // order in which they are added: whole blocks each, beginning where they would in one
  // walk over all plane waves (or pairs).
  static_assert(planewaveSliceSize % (2 * planewaveBlockSize) == 0, "slices hold whole blocks, of pairs too");
  const Eigen::Index sliceSize = paired ? planewaveSliceSize / 2 : planewaveSliceSize;
  const long numberOfSlices = static_cast<long>((numberOfPositions + sliceSize - 1) / sliceSize);
  const auto sliceValues = static_cast<std::size_t>(std::min(sliceSize, numberOfPositions) * numberOfBands);
  const bool sideBySide = numberOfSlices > 1 && source.readsConcurrently() && !omp_in_parallel();
  ParallelRegionError error;
#pragma omp parallel if (sideBySide)
  {
    std::vector<std::unique_ptr<PlanewaveBlockConsumer>> slices;
    // per spin: the values of the slice's plane waves (over pairs: of the first members,
    // then of the partners)
    std::vector<std::vector<std::complex<double>>> values;
    Eigen::MatrixXcd coefficients;
    Eigen::MatrixXd split;
    error.run([&] {
      for (const PlanewaveBlockConsumer* consumer : consumers) slices.push_back(consumer->newSlice());
      values.assign(spins.size(), std::vector<std::complex<double>>(paired ? 2 * sliceValues : sliceValues));
    });
#pragma omp for ordered schedule(dynamic, 1)
    for (long slice = 0; slice < numberOfSlices; ++slice) {
      error.run([&] {
        const Eigen::Index sliceFirst = slice * sliceSize;
        const Eigen::Index sliceCount = std::min(sliceSize, numberOfPositions - sliceFirst);
        for (std::size_t i = 0; i < spins.size(); ++i) {
          if (paired) {
            const auto at = static_cast<std::size_t>(sliceFirst);
            source.readAt(spins[i], &firsts[at], sliceCount, numberOfBands, values[i].data());
            source.readAt(spins[i], &partners[at], sliceCount, numberOfBands,
                          values[i].data() + sliceCount * numberOfBands);
          } else {
            source.read(spins[i], sliceFirst, sliceCount, numberOfBands, values[i].data());
          }
        }
        for (Eigen::Index first = sliceFirst; first < sliceFirst + sliceCount; first += planewaveBlockSize) {
          PlanewaveRange range;
          range.first = first;
          range.count = std::min(planewaveBlockSize, sliceFirst + sliceCount - first);
          if (paired) range.planewaves = &firsts[static_cast<std::size_t>(first)];
          for (const auto& consumer : slices) consumer->beginBlock(range);
          for (std::size_t i = 0; i < spins.size(); ++i) {
            const Eigen::Map<const Eigen::MatrixXcd> chunk(values[i].data(), sliceCount, numberOfBands);
            if (paired) {
              const Eigen::Map<const Eigen::MatrixXcd> partnerChunk(values[i].data() + sliceCount * numberOfBands,
                                                                     sliceCount, numberOfBands);
              coefficients.resize(2 * range.count, numberOfBands);
              coefficients.topRows(range.count) = chunk.middleRows(first - sliceFirst, range.count);
              coefficients.bottomRows(range.count) = partnerChunk.middleRows(first - sliceFirst, range.count);
            } else {
              coefficients = chunk.middleRows(first - sliceFirst, range.count);
            }
            const PlanewaveBlock block(range, coefficients, split);
            for (const auto& consumer : slices) consumer->addBlock(spins[i], block);
          }
        }
      });
#pragma omp ordered
      error.run([&] {
        for (std::size_t c = 0; c < consumers.size(); ++c) consumers[c]->addSlice(*slices[c]);
      });
    }
  }
  error.rethrow();
  source.finish();
}

double PlanewaveCoefficientSource::squaresRead(std::size_t, int) const {
  return std::numeric_limits<double>::quiet_NaN();
}

void PlanewaveCoefficientSource::readAt(int, const Eigen::Index*, Eigen::Index, Eigen::Index, std::complex<double>*) {
  throw std::logic_error("the coefficient source reads ranges of plane waves only");
}

void CoefficientsInMemory::readAt(int spin, const Eigen::Index* planewaves, Eigen::Index count,
                                  Eigen::Index numberOfBands, std::complex<double>* chunk) {
  _kpoint.gatherCoefficientsAt(spin, planewaves, count, numberOfBands, chunk);
}

void CoefficientsInMemory::read(int spin, Eigen::Index first, Eigen::Index count, Eigen::Index numberOfBands,
                                std::complex<double>* chunk) {
  _kpoint.gatherCoefficients(spin, first, count, numberOfBands, chunk);
}

bool CoefficientsInMemory::holds(std::size_t band, int spin) const {
  return _kpoint.getBands()[band].getCoefficients(spin).size() != 0;
}

const Eigen::MatrixXd& PlanewaveBlock::split() const {
  if (!_splitMade) {
    if (paired()) {
      pairedRightFactor(_coefficients, _split);
    } else {
      splitRightFactor(_coefficients, _split);
    }
    _splitMade = true;
  }
  return _split;
}

BandOverlapSums::BandOverlapSums(Eigen::Index numberOfBands, std::size_t numberOfSpins)
    : _lower(numberOfSpins, Eigen::MatrixXcd::Zero(numberOfBands, numberOfBands)), _zeroPending(numberOfSpins, false) {}

void BandOverlapSums::addBlock(int spin, const PlanewaveBlock& block) {
  const auto s = static_cast<std::size_t>(spin);
  _settle(s);
  // Only the lower triangle is computed, half the work of a full product.
  _lower[s].selfadjointView<Eigen::Lower>().rankUpdate(block.coefficients().adjoint());
}

void BandOverlapSums::_settle(std::size_t spin) {
  if (!_zeroPending[spin]) return;
  _lower[spin].setZero();
  _zeroPending[spin] = false;
}

std::unique_ptr<PlanewaveBlockConsumer> BandOverlapSums::newSlice() const {
  return std::make_unique<BandOverlapSums>(_lower.empty() ? 0 : _lower.front().rows(), _lower.size());
}

void BandOverlapSums::addSlice(PlanewaveBlockConsumer& slice) {
  auto& sums = dynamic_cast<BandOverlapSums&>(slice);
  for (std::size_t s = 0; s < _lower.size(); ++s) {
    if (sums._zeroPending[s]) continue;
    _settle(s);
    _lower[s] += sums._lower[s];
    sums._zeroPending[s] = true;
  }
}

Eigen::MatrixXcd BandOverlapSums::overlaps(int spin) const {
  const auto s = static_cast<std::size_t>(spin);
  if (_zeroPending[s]) return Eigen::MatrixXcd::Zero(_lower[s].rows(), _lower[s].cols());
  const Eigen::MatrixXcd full = _lower[s].selfadjointView<Eigen::Lower>();
  return full;
}

void PWKpoint::gatherCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count, Eigen::Index numberOfBands,
                                  Eigen::MatrixXcd& block) const {
  block.resize(count, numberOfBands);
  gatherCoefficients(spin, firstPlanewave, count, numberOfBands, block.data());
}

void PWKpoint::gatherCoefficientsAt(int spin, const Eigen::Index* planewaves, Eigen::Index count,
                                    Eigen::Index numberOfBands, std::complex<double>* block) const {
  Eigen::Map<Eigen::MatrixXcd> columns(block, count, numberOfBands);
  for (Eigen::Index n = 0; n < numberOfBands; ++n) {
    const Eigen::VectorXcd& c = _bands[static_cast<std::size_t>(n)].getCoefficients(spin);
    for (Eigen::Index i = 0; i < count; ++i) {
      const Eigen::Index j = planewaves[i];
      columns(i, n) = (c.size() == 0 || j < 0) ? std::complex<double>(0.0, 0.0) : c(j);
    }
  }
}

void PWKpoint::gatherCoefficients(int spin, Eigen::Index firstPlanewave, Eigen::Index count, Eigen::Index numberOfBands,
                                  std::complex<double>* block) const {
  Eigen::Map<Eigen::MatrixXcd> columns(block, count, numberOfBands);
  for (Eigen::Index n = 0; n < numberOfBands; ++n) {
    const Eigen::VectorXcd& c = _bands[static_cast<std::size_t>(n)].getCoefficients(spin);
    if (c.size() == 0) {
      columns.col(n).setZero();
    } else {
      columns.col(n) = c.segment(firstPlanewave, count);
    }
  }
}
