#include "PAW/PAWKpoint.h"

#include <Eigen/SparseCore>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "PAW/PAWCrystal.h"
#include "PAW/ParallelRegionError.h"
#include "PAW/Projector.h"
#include "common/constants.h"
#include "math/blockedDenseAlgebra.h"
#include "math/power.h"
#include "math/numericalIntegration.h"
#include "math/splitComplexProduct.h"
#include "utils/tervaneCout.h"

namespace {

//! below this many operations (complex exponentials, projector evaluations, complex
//! multiply-adds) a loop runs on the calling thread: waking the thread team would cost
//! more than it saves. The results do not depend on it.
constexpr long minimumOperationsForThreads = 100000;
//! the cost of one projector evaluation at a plane wave counted in such operations
constexpr long operationsPerProjectorEvaluation = 50;
//! the cost of one harmonic evaluation at a plane wave counted in such operations
constexpr long operationsPerHarmonicEvaluation = 200;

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

// ---------------------------------------------------------------- tabulated harmonics

std::vector<const SphericalHarmonic*> PAWKpoint::tabulateHarmonics(const std::vector<SphericalHarmonicPtr>& harmonics) {
  std::vector<const SphericalHarmonic*> added;
  for (const SphericalHarmonicPtr& harmonic : harmonics) {
    if (!harmonic || _tabulatedHarmonics.count(harmonic.get()) != 0) continue;
    if (std::find(added.begin(), added.end(), harmonic.get()) == added.end()) added.push_back(harmonic.get());
  }
  if (added.empty()) return added;
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  // Sized before the region, so that every thread writes only the entries of its own plane waves.
  std::vector<Eigen::VectorXd*> columns;
  for (const SphericalHarmonic* harmonic : added) {
    Eigen::VectorXd& column = _tabulatedHarmonics[harmonic];
    column.resize(numberOfPlanewaves);
    columns.push_back(&column);
  }
  const long operations =
      static_cast<long>(added.size()) * static_cast<long>(numberOfPlanewaves) * operationsPerHarmonicEvaluation;
#pragma omp parallel for schedule(static) if (operations >= minimumOperationsForThreads)
  for (Eigen::Index j = 0; j < numberOfPlanewaves; ++j) {
    const Eigen::Vector3d& direction = _gPlusKRec[static_cast<std::size_t>(j)];
    for (std::size_t h = 0; h < added.size(); ++h) (*columns[h])(j) = added[h]->value(direction);
  }
  return added;
}

const Eigen::VectorXd& PAWKpoint::getTabulatedHarmonic(const SphericalHarmonic* harmonic) const {
  const auto entry = _tabulatedHarmonics.find(harmonic);
  if (entry == _tabulatedHarmonics.end()) throw std::logic_error("a harmonic was asked for before it was tabulated");
  return entry->second;
}

void PAWKpoint::freeTabulatedHarmonics(const std::vector<const SphericalHarmonic*>& added) {
  for (const SphericalHarmonic* harmonic : added) _tabulatedHarmonics.erase(harmonic);
}

void PAWKpoint::freeTabulatedHarmonics() { std::map<const SphericalHarmonic*, Eigen::VectorXd>().swap(_tabulatedHarmonics); }

// ---------------------------------------------------------------- projector characters

namespace {

//! the projector characters summed block by block: W_s = (B^T C_s) N with
//! B(i, j) = E_(a(j), i) conj(F_j(|k+G_i|) Y_j(k+G_i)), one product per block of plane
//! waves, the blocks added in a fixed order: the same sums whatever the number of threads.
//! Each block's table is filled by the threads that are free, one plane wave each.
class CharacterSums : public PlanewaveBlockConsumer {
 public:
  //! tabulates what the table of kpoint's projectors is made of; the phase factors of the
  //! projectors' atoms must be there
  CharacterSums(PAWKpoint& kpoint, Eigen::Index numberOfBands) : _kpoint(kpoint) {
    // What each projector's column of the table is made of: its atom's phases, its
    // harmonic's values and its radial transform, which the (l, m) and atom copies of one
    // radial projector share (they share its reciprocal table).
    std::vector<SphericalHarmonicPtr> harmonics;
    std::map<const void*, std::size_t> radialIndex;
    for (const ProjectorPtr& projector : kpoint.getAllProjectors()) {
      if (!projector->getMappedSphericalHarmonic()) {
        throw std::logic_error("projector " + std::to_string(projector->getOrigIndex()) + " of atom " +
                               std::to_string(projector->getAtom()->getIndex()) + " has no spherical harmonic");
      }
      harmonics.push_back(projector->getMappedSphericalHarmonic());
      _phases.push_back(&kpoint.getExpIGPlusKDotR(static_cast<std::size_t>(projector->getAtom()->getIndex())));
      const void* radialKey =
          projector->getProjectorRec() ? static_cast<const void*>(projector->getProjectorRec().get()) : projector.get();
      const auto known = radialIndex.emplace(radialKey, _radialProjectors.size());
      const auto& tables = kpoint.getPAWCrystal()->getPartialwaveDifferenceTables();
      const std::size_t position = _radialOf.size();
      if (known.second) {
        _radialProjectors.push_back(projector.get());
        _radialDifferences.push_back(position < tables.size() ? tables[position].get() : nullptr);
      }
      _radialOf.push_back(known.first->second);
      _radialDifferencePhases.push_back(complexMinusIPow(static_cast<unsigned>(projector->getL())));
    }
    _addedHarmonics = kpoint.tabulateHarmonics(harmonics);
    for (const SphericalHarmonicPtr& harmonic : harmonics) {
      _harmonicValues.push_back(&kpoint.getTabulatedHarmonic(harmonic.get()));
    }
    _sums.assign(kpoint.getNumberOfSpins(),
                 SplitComplexProductSum(static_cast<Eigen::Index>(_phases.size()), numberOfBands));
    // The transforms of the partial-wave differences ride along in a table of their own (the
    // projectors' sums stay as they were): with them the rebuilt band's norm is exact.
    _differenceSums.assign(kpoint.getNumberOfSpins(),
                           SplitComplexProductSum(static_cast<Eigen::Index>(_phases.size()), numberOfBands));
  }

  void beginBlock(const PlanewaveRange& range) override {
    const auto numberOfProjectors = static_cast<Eigen::Index>(_phases.size());
    if (numberOfProjectors == 0) return;
    const auto numberOfRadials = static_cast<Eigen::Index>(_radialProjectors.size());
    const Eigen::VectorXd& lengths = _kpoint.getGPlusKlength();
    const Eigen::Index count = range.count;
    _table.resize(numberOfProjectors, count, range.paired());
    _differenceTable.resize(numberOfProjectors, count, range.paired());
    _radialValues.resize(numberOfRadials, count);
    _differenceValues.resize(numberOfRadials, count);
    _tableNormTerms.resize(numberOfProjectors, count);
    _harmonicNormTerms.resize(numberOfProjectors, count);
    _differenceNormTerms.resize(numberOfProjectors, count);
    const long operations = static_cast<long>(count) * numberOfRadials * operationsPerProjectorEvaluation;
    ParallelRegionError tableError;
#pragma omp parallel for schedule(static) if (operations >= minimumOperationsForThreads)
    for (Eigen::Index i = 0; i < count; ++i) {
      try {
        const Eigen::Index planewave = range.planewave(i);
        const double length = lengths(planewave);
        for (Eigen::Index r = 0; r < numberOfRadials; ++r) {
          _radialValues(r, i) = _radialProjectors[static_cast<std::size_t>(r)]->radialFTValueAt(length, -1);
          const PartialwaveDifferenceTable* difference = _radialDifferences[static_cast<std::size_t>(r)];
          _differenceValues(r, i) = difference != nullptr ? difference->valueAt(length) : 0.0;
        }
        for (Eigen::Index j = 0; j < numberOfProjectors; ++j) {
          const auto p = static_cast<std::size_t>(j);
          const std::complex<double> transform =
              _radialValues(static_cast<Eigen::Index>(_radialOf[p]), i) * (*_harmonicValues[p])(planewave);
          _table.set(j, i, (*_phases[p])(planewave) * std::conj(transform));
          _tableNormTerms(j, i) = std::norm(transform);
          const double harmonic = (*_harmonicValues[p])(planewave);
          const std::complex<double> differenceTransform =
              _radialDifferencePhases[p] * (_differenceValues(static_cast<Eigen::Index>(_radialOf[p]), i) * harmonic);
          _differenceTable.set(j, i, (*_phases[p])(planewave) * std::conj(differenceTransform));
          _harmonicNormTerms(j, i) = harmonic * harmonic;
          _differenceNormTerms(j, i) = std::norm(differenceTransform);
        }
      } catch (...) {
        tableError.record();
      }
    }
    tableError.rethrow();
    // A pair's partner has the conjugate value, of the same modulus.
    if (_tableNorms.size() != numberOfProjectors) _tableNorms = Eigen::VectorXd::Zero(numberOfProjectors);
    _tableNorms += (range.paired() ? 2.0 : 1.0) * _tableNormTerms.rowwise().sum();
    if (_harmonicNorms.size() != numberOfProjectors) _harmonicNorms = Eigen::VectorXd::Zero(numberOfProjectors);
    _harmonicNorms += (range.paired() ? 2.0 : 1.0) * _harmonicNormTerms.rowwise().sum();
    if (_differenceNorms.size() != numberOfProjectors) _differenceNorms = Eigen::VectorXd::Zero(numberOfProjectors);
    _differenceNorms += (range.paired() ? 2.0 : 1.0) * _differenceNormTerms.rowwise().sum();
  }

  void addBlock(int spin, const PlanewaveBlock& block) override {
    if (_phases.empty()) return;
    _sums[static_cast<std::size_t>(spin)].add(_table, block.split());
    _differenceSums[static_cast<std::size_t>(spin)].add(_differenceTable, block.split());
  }

  // A projector is real in real space: its values at k+G and -(k+G) are conjugates.
  bool takesPairs() const override { return true; }

  std::unique_ptr<PlanewaveBlockConsumer> newSlice() const override {
    auto slice = std::make_unique<CharacterSums>(*this);
    // The harmonics stay this consumer's to forget.
    slice->_addedHarmonics.clear();
    for (SplitComplexProductSum& sum : slice->_sums) sum.setZero();
    for (SplitComplexProductSum& sum : slice->_differenceSums) sum.setZero();
    slice->_tableNorms = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(_phases.size()));
    slice->_harmonicNorms = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(_phases.size()));
    slice->_differenceNorms = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(_phases.size()));
    return slice;
  }

  void addSlice(PlanewaveBlockConsumer& slice) override {
    auto& other = dynamic_cast<CharacterSums&>(slice);
    takeSums(_sums, other._sums);
    takeSums(_differenceSums, other._differenceSums);
    if (_tableNorms.size() != other._tableNorms.size()) _tableNorms = Eigen::VectorXd::Zero(other._tableNorms.size());
    _tableNorms += other._tableNorms;
    other._tableNorms.setZero();
    if (_harmonicNorms.size() != other._harmonicNorms.size()) _harmonicNorms = Eigen::VectorXd::Zero(other._harmonicNorms.size());
    _harmonicNorms += other._harmonicNorms;
    other._harmonicNorms.setZero();
    if (_differenceNorms.size() != other._differenceNorms.size()) _differenceNorms = Eigen::VectorXd::Zero(other._differenceNorms.size());
    _differenceNorms += other._differenceNorms;
    other._differenceNorms.setZero();
  }

  //! per projector, the sum over the plane waves of its partial-wave difference's squared
  //! transform, pairs counted with both members
  const Eigen::VectorXd& differenceNorms() const { return _differenceNorms; }

  //! per projector, the sum over the plane waves of its harmonic's squared value, pairs counted
  //! with both members
  const Eigen::VectorXd& harmonicNorms() const { return _harmonicNorms; }

  //! per projector, the sum over the plane waves of |F_j(|k+G|) Y_j(k+G)|^2, pairs counted
  //! with both members (a plane wave that is its own partner twice)
  const Eigen::VectorXd& tableNorms() const { return _tableNorms; }

  //! the characters of every spin, each band's column times its normalisation constant (0
  //! for a band source holds nothing of); forgets the harmonics it tabulated
  std::vector<Eigen::MatrixXcd> characters(const PlanewaveCoefficientSource& source) {
    _kpoint.freeTabulatedHarmonics(_addedHarmonics);
    _addedHarmonics.clear();
    std::vector<Eigen::MatrixXcd> characters;
    _differenceCharacters.clear();
    for (std::size_t s = 0; s < _sums.size(); ++s) {
      const Eigen::MatrixXcd sum = _sums[s].sum();
      const Eigen::VectorXd constants = _kpoint.normalizationConstants(source, static_cast<int>(s), sum.cols());
      characters.push_back(sum * constants.asDiagonal());
      _differenceCharacters.push_back(_differenceSums[s].sum() * constants.asDiagonal());
    }
    return characters;
  }

  //! per spin, <phi_i - phi~_i|psi~> in the characters' convention; set by characters()
  const std::vector<Eigen::MatrixXcd>& differenceCharacters() const { return _differenceCharacters; }

 private:
  PAWKpoint& _kpoint;
  std::vector<const Eigen::VectorXcd*> _phases;
  std::vector<const Projector*> _radialProjectors;
  std::vector<std::size_t> _radialOf;
  std::vector<const SphericalHarmonic*> _addedHarmonics;
  std::vector<const Eigen::VectorXd*> _harmonicValues;
  std::vector<SplitComplexProductSum> _sums, _differenceSums;
  BlockLeftFactor _table, _differenceTable;
  Eigen::MatrixXcd _radialValues;
  Eigen::MatrixXd _tableNormTerms;
  Eigen::VectorXd _tableNorms;
  std::vector<const PartialwaveDifferenceTable*> _radialDifferences;
  std::vector<std::complex<double>> _radialDifferencePhases;
  Eigen::MatrixXd _differenceValues;
  Eigen::MatrixXd _harmonicNormTerms, _differenceNormTerms;
  Eigen::VectorXd _harmonicNorms, _differenceNorms;
  std::vector<Eigen::MatrixXcd> _differenceCharacters;
};

//! each band's sum of squared moduli of its coefficients, per spin
class BandNormSums : public PlanewaveBlockConsumer {
 public:
  BandNormSums(Eigen::Index numberOfBands, std::size_t numberOfSpins)
      : _sums(numberOfSpins, Eigen::VectorXd::Zero(numberOfBands)) {}
  void beginBlock(const PlanewaveRange&) override {}
  bool takesPairs() const override { return true; }
  void addBlock(int spin, const PlanewaveBlock& block) override {
    _sums[static_cast<std::size_t>(spin)] += block.coefficients().colwise().squaredNorm().transpose();
  }
  std::unique_ptr<PlanewaveBlockConsumer> newSlice() const override {
    return std::make_unique<BandNormSums>(_sums.empty() ? 0 : _sums.front().size(), _sums.size());
  }
  void addSlice(PlanewaveBlockConsumer& slice) override {
    auto& other = dynamic_cast<BandNormSums&>(slice);
    for (std::size_t s = 0; s < _sums.size(); ++s) {
      _sums[s] += other._sums[s];
      other._sums[s].setZero();
    }
  }
  const std::vector<Eigen::VectorXd>& sums() const { return _sums; }

 private:
  std::vector<Eigen::VectorXd> _sums;
};

}  // namespace

void PAWKpoint::calculateWavefunctionCharacters() {
  if (!_wavefunctionCharacters.empty()) return;
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    for (const PWBand& band : _bands) {
      const Eigen::Index loaded = band.getCoefficients(static_cast<int>(s)).size();
      if (loaded != 0 && loaded != numberOfPlanewaves) {
        throw std::logic_error("a band holds " + std::to_string(loaded) + " coefficients at a k-point of " +
                               std::to_string(numberOfPlanewaves) + " plane waves");
      }
    }
  }
  CoefficientsInMemory source(*this);
  projectCoefficients(source, nullptr, {});
}

void PAWKpoint::projectCoefficients(PlanewaveCoefficientSource& source, std::vector<Eigen::MatrixXcd>* planewaveOverlaps,
                                    const std::vector<PlanewaveBlockConsumer*>& others) {
  if (_pawCrystal == nullptr) throw std::logic_error("projector characters need the k-point's crystal");
  const auto numberOfPlanewaves = static_cast<Eigen::Index>(getNumberOfGvectors());
  for (const ProjectorPtr& projector : _allProjectors) {
    const auto atomIndex = static_cast<std::size_t>(projector->getAtom()->getIndex());
    if (atomIndex >= _expIGPlusKDotR.size() || _expIGPlusKDotR[atomIndex].size() != numberOfPlanewaves) {
      calucateExpIGPlusKDotR(_pawCrystal->getAtoms());
      break;
    }
  }
  const auto numberOfBands = static_cast<Eigen::Index>(_numberOfBands);
  std::vector<PlanewaveBlockConsumer*> consumers = others;
  std::unique_ptr<CharacterSums> characters;
  if (_wavefunctionCharacters.empty()) {
    characters = std::make_unique<CharacterSums>(*this, numberOfBands);
    consumers.push_back(characters.get());
  }
  std::unique_ptr<BandOverlapSums> overlaps;
  if (planewaveOverlaps != nullptr) {
    overlaps = std::make_unique<BandOverlapSums>(numberOfBands, _numberOfSpins);
    consumers.push_back(overlaps.get());
  }
  BandNormSums norms(numberOfBands, _numberOfSpins);
  consumers.push_back(&norms);
  passOverPlanewaves(source, consumers);
  _planewaveNorms = norms.sums();
  if (characters) {
    _projectorTableNorms = characters->tableNorms();
    _harmonicTableNorms = characters->harmonicNorms();
    _differenceTableNorms = characters->differenceNorms();
    _wavefunctionCharacters = characters->characters(source);
    _differenceCharacters = characters->differenceCharacters();
    _normalizationConstants.clear();
    for (std::size_t s = 0; s < _numberOfSpins; ++s) {
      _normalizationConstants.push_back(normalizationConstants(source, static_cast<int>(s), numberOfBands));
    }
  }
  if (overlaps) {
    planewaveOverlaps->clear();
    for (std::size_t s = 0; s < _numberOfSpins; ++s) planewaveOverlaps->push_back(overlaps->overlaps(static_cast<int>(s)));
  }
}

void PAWKpoint::freeWavefunctionCharacters() {
  std::vector<Eigen::MatrixXcd>().swap(_wavefunctionCharacters);
  std::vector<Eigen::VectorXd>().swap(_planewaveNorms);
  std::vector<Eigen::VectorXd>().swap(_normalizationConstants);
  std::vector<Eigen::MatrixXcd>().swap(_differenceCharacters);
  _projectorTableNorms.resize(0);
  _harmonicTableNorms.resize(0);
  _differenceTableNorms.resize(0);
}

// ---------------------------------------------------------------- band norms

namespace {

//! Q joins only the projectors of one atom: as a sparse matrix its products cost a few
//! projectors per row instead of all of them
template <class Scalar>
Eigen::SparseMatrix<Scalar> sparseOf(const Eigen::MatrixXd& dense) {
  Eigen::SparseMatrix<Scalar> sparse(dense.rows(), dense.cols());
  std::vector<Eigen::Triplet<Scalar>> entries;
  for (Eigen::Index j = 0; j < dense.cols(); ++j) {
    for (Eigen::Index i = 0; i < dense.rows(); ++i) {
      if (dense(i, j) != 0.0) entries.emplace_back(i, j, dense(i, j));
    }
  }
  sparse.setFromTriplets(entries.begin(), entries.end());
  return sparse;
}

}  // namespace

std::vector<Eigen::VectorXd> PAWKpoint::bandNormsInPAWMetric() const {
  if (_planewaveNorms.size() != _numberOfSpins || _wavefunctionCharacters.size() != _numberOfSpins) {
    throw std::logic_error("the bands' norms need the sums of a pass over the plane waves");
  }
  const Eigen::SparseMatrix<std::complex<double>> q = sparseOf<std::complex<double>>(_pawCrystal->getAllProjectorQij());
  std::vector<Eigen::VectorXd> norms;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const Eigen::MatrixXcd& w = _wavefunctionCharacters[s];
    const Eigen::MatrixXcd qw = q * w;
    norms.push_back(_planewaveNorms[s] + w.cwiseProduct(qw.conjugate()).colwise().sum().real().transpose());
  }
  return norms;
}

// The projection takes each band as the all-electron band rebuilt from its projections,
//   psi = psi~ + sum_a D_a,  D_a = sum_i (phi_i - phi~_i) c_i Y_i  on the sphere of atom a,
// with c_i = <p~_i|psi~>, and its transfer matrix T = <chi|psi> with the exact overlaps S of
// the basis: the part the basis holds, T^H S^-1 T, is at most |psi|^2 (Bessel's inequality),
// so the spilling 1 - T^H S^-1 T is at least 1 - |psi|^2. That norm is 1 only where the
// partial waves are complete:
//   |psi|^2 = |psi~|^2 + 2 Re sum_a sum_i conj(e_i) c_i + sum_a c_a^H Delta_a c_a + X,
// e_i = <phi_i - phi~_i|psi~> summed over the plane waves of psi~ (which holds no others, so
// the sum is exact) with the transform of the difference, Delta_a the overlaps of the
// differences, and X = |sum_a D_a|^2 - sum_a |D_a|^2 what overlapping spheres add:
//   X = sum over ordered pairs of overlapping spheres (a, b + T) of e^{ik.T} <D_a|D_b(. - T)>.
// Only X is bounded. The product of D_a and D_b is non-zero only in the lens where both spheres
// lie (R the distance of the centres, r the radii of the differences): on each shell of a from
// R - r_b outwards, a cap about the bond. By Cauchy-Schwarz |<D_a|D_b>| <= |D_a|_lens |D_b|_lens,
// each factor the quadratic form of a Gram matrix no smaller than Delta over the lens (see
// partialwaveDifferenceOverlapsInLens). The Bloch phase is no help: the overlap's own phase is unknown, so |X| is at most the
// sum of the pairs' bounds over all ordered pairs.
//
// What is computed differs from that norm by
//  - the interpolation of the differences' transforms, at most eps_i per plane wave, so
//    |e_i| is off by at most eps_i N |C| (sum_G Y_i(k+G)^2)^(1/2) (Cauchy-Schwarz);
//  - the rounding of the coefficients in the file (relative rho): |C|^2 by (2 rho + rho^2) |C|^2,
//    a character x = N sum_G C_G f_G by rho N |C| |f| (|f|^2 the table's sum), which moves a
//    norm |A^(1/2) c| by at most |A|^(1/2) |dc|;
//  - the rounding of the sums, as the band-norm check counts it.
// The floor is 1 - |psi|^2 less the largest sum of those.
std::vector<Eigen::VectorXd> PAWKpoint::tightSpillingFloors(double rounding) const {
  const std::vector<AtomSphereIntegrals>& atoms = _pawCrystal->getAtomSphereIntegrals();
  const std::vector<SphereOverlap>& overlaps = _pawCrystal->getSphereOverlaps();
  const auto& tables = _pawCrystal->getPartialwaveDifferenceTables();
  if (_planewaveNorms.size() != _numberOfSpins || _wavefunctionCharacters.size() != _numberOfSpins ||
      _differenceCharacters.size() != _numberOfSpins || _normalizationConstants.size() != _numberOfSpins) {
    throw std::logic_error("the least spillings need the sums of a pass over the plane waves");
  }
  const double epsilon = std::numeric_limits<double>::epsilon();
  const double rho = std::max(rounding, epsilon);
  const double sumRounding = twoSumsRounding(getNumberOfGvectors(), 1.0) + 16.0 * epsilon;
  const auto projectors = static_cast<Eigen::Index>(_projectorTableNorms.size());
  Eigen::ArrayXd interpolation = Eigen::ArrayXd::Zero(projectors);
  for (Eigen::Index i = 0; i < projectors; ++i) {
    const auto position = static_cast<std::size_t>(i);
    if (position < tables.size() && tables[position]) {
      interpolation(i) = tables[position]->interpolationError * std::sqrt(_harmonicTableNorms(i));
    }
  }
  const Eigen::ArrayXd projectorSizes = _projectorTableNorms.array().sqrt();
  const Eigen::ArrayXd differenceSizes = _differenceTableNorms.array().sqrt();
  std::vector<Eigen::VectorXd> floors;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const Eigen::MatrixXcd& c = _wavefunctionCharacters[s];
    const Eigen::MatrixXcd& e = _differenceCharacters[s];
    const Eigen::Index bands = c.cols();
    Eigen::VectorXd norms = _planewaveNorms[s].head(bands);
    // per atom and band, the norm of c_a and the most it may be off by
    Eigen::MatrixXd atomNorms(static_cast<Eigen::Index>(atoms.size()), bands), atomErrors(atomNorms.rows(), bands);
    Eigen::VectorXd allowances = ((2.0 * rho + rho * rho) * norms.array() + twoSumsRounding(getNumberOfGvectors(), 1.0) * norms.array()).matrix();
    const Eigen::VectorXd cross = c.cwiseProduct(e.conjugate()).colwise().sum().real().transpose();
    norms += 2.0 * cross;
    for (Eigen::Index b = 0; b < bands; ++b) {
      const double size = _normalizationConstants[s](b) * std::sqrt(_planewaveNorms[s](b));
      const Eigen::ArrayXd deltaC = (rho + sumRounding) * size * projectorSizes;
      const Eigen::ArrayXd deltaE = (rho + sumRounding) * size * differenceSizes + size * interpolation;
      const Eigen::ArrayXd cSizes = c.col(b).cwiseAbs().array(), eSizes = e.col(b).cwiseAbs().array();
      allowances(b) += 2.0 * (cSizes * deltaE + eSizes * deltaC + deltaC * deltaE).sum() + 4.0 * epsilon * std::abs(cross(b));
      for (std::size_t a = 0; a < atoms.size(); ++a) {
        const AtomSphereIntegrals& atom = atoms[a];
        Eigen::ArrayXd cAtom(static_cast<Eigen::Index>(atom.projectors.size())), dAtom(cAtom.size());
        for (std::size_t i = 0; i < atom.projectors.size(); ++i) {
          cAtom(static_cast<Eigen::Index>(i)) = cSizes(atom.projectors[i]);
          dAtom(static_cast<Eigen::Index>(i)) = deltaC(atom.projectors[i]);
        }
        // Delta is symmetric: its largest absolute row sum bounds its spectral norm.
        const double deltaNorm = atom.differences.size() == 0 ? 0.0 : atom.differences.cwiseAbs().rowwise().sum().maxCoeff();
        const double cNorm = cAtom.matrix().norm(), dNorm = dAtom.matrix().norm();
        atomNorms(static_cast<Eigen::Index>(a), b) = cNorm;
        atomErrors(static_cast<Eigen::Index>(a), b) = dNorm;
        allowances(b) += deltaNorm * (2.0 * cNorm * dNorm + dNorm * dNorm) + 4.0 * epsilon * deltaNorm * cNorm * cNorm;
      }
    }
    // per atom, per lens of its differences and band: the most |D_a| over the lens may be
    std::vector<std::vector<Eigen::ArrayXd>> lensBounds(atoms.size());
    for (std::size_t a = 0; a < atoms.size(); ++a) {
      const AtomSphereIntegrals& atom = atoms[a];
      Eigen::MatrixXcd ca(static_cast<Eigen::Index>(atom.projectors.size()), bands);
      for (std::size_t i = 0; i < atom.projectors.size(); ++i) ca.row(static_cast<Eigen::Index>(i)) = c.row(atom.projectors[i]);
      const auto quadraticForm = [&ca](const Eigen::MatrixXd& m) -> Eigen::ArrayXd {
        return ca.conjugate().cwiseProduct(m.cast<std::complex<double>>() * ca).colwise().sum().real().transpose().array();
      };
      norms += quadraticForm(atom.differences).cwiseMax(0.0).matrix();
      const Eigen::ArrayXd cNorms = atomNorms.row(static_cast<Eigen::Index>(a)).transpose().array();
      const Eigen::ArrayXd cErrors = atomErrors.row(static_cast<Eigen::Index>(a)).transpose().array();
      for (std::size_t t = 0; t < atom.lenses.size(); ++t) {
        const double size = atom.lensSizes[t];
        lensBounds[a].push_back((quadraticForm(atom.lenses[t]).cwiseMax(0.0) + 4.0 * epsilon * size * cNorms.square()).sqrt() +
                                std::sqrt(size) * cErrors);
      }
    }
    Eigen::ArrayXd overlapBounds = Eigen::ArrayXd::Zero(bands);
    for (const SphereOverlap& overlap : overlaps) {
      overlapBounds += lensBounds[overlap.first][overlap.firstLens] * lensBounds[overlap.second][overlap.secondLens];
    }
    // a sum of non-negative terms, each a product of rounded factors
    overlapBounds *= 1.0 + (static_cast<double>(overlaps.size()) + 8.0) * epsilon;
    floors.push_back((1.0 - norms.array() - allowances.array() - overlapBounds).matrix());
  }
  return floors;
}

PAWBandNorms PAWKpoint::checkBandNorms(double rounding, const std::string& dataSets, const std::string& bandsFile,
                                       const std::string& dataSetsFile) const {
  const std::vector<Eigen::VectorXd> norms = bandNormsInPAWMetric();
  const Eigen::MatrixXd& dense = _pawCrystal->getAllProjectorQij();
  if (_projectorTableNorms.size() != dense.rows() || _normalizationConstants.size() != _numberOfSpins) {
    throw std::logic_error("the bands' norms are checked with the sums of the pass that computed the characters");
  }
  const Eigen::SparseMatrix<std::complex<double>> q = sparseOf<std::complex<double>>(dense);
  const Eigen::SparseMatrix<double> qRoundings = sparseOf<double>(_pawCrystal->getAllProjectorQijRoundings());
  const Eigen::SparseMatrix<double> qSizes = sparseOf<double>(dense.cwiseAbs());
  const double epsilon = std::numeric_limits<double>::epsilon();
  const std::size_t terms = getNumberOfGvectors();
  // Q is symmetric: its largest absolute row sum bounds its spectral norm.
  const double qNorm = dense.size() == 0 ? 0.0 : (qSizes * Eigen::VectorXd::Ones(dense.cols())).maxCoeff();
  PAWBandNorms found;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const Eigen::MatrixXcd& w = _wavefunctionCharacters[s];
    const Eigen::MatrixXd sizes = w.cwiseAbs();
    const Eigen::MatrixXd qw = (q * w).cwiseAbs();
    const Eigen::MatrixXd roundedCharges = qRoundings * sizes;
    for (Eigen::Index b = 0; b < w.cols(); ++b) {
      const double constant = _normalizationConstants[s](b);
      if (constant == 0.0) continue;
      const double a = std::sqrt(_planewaveNorms[s](b));
      // |p_i| on the plane waves of the k-point
      const Eigen::ArrayXd p = constant * _projectorTableNorms.array().sqrt();
      const Eigen::ArrayXd v = qw.col(b).array();
      // |S psi~| <= |psi~| + sum_i |(Q W)_i| |p_i|
      const double metricNorm = a + (v * p).sum();
      const double firstOrder = 2.0 * rounding * a * metricNorm;
      const double secondOrder = rounding * rounding * a * a * (1.0 + qNorm * p.square().sum());
      // Both programs sum in double precision, in orders of their own; a projector's value
      // comes out of a dozen operations in each.
      const double planewaveSums = twoSumsRounding(terms, a * a);
      const Eigen::ArrayXd characterRounding = twoSumsRounding(terms, 1.0) * p * a + 16.0 * epsilon * p * a;
      const double characterSums = 2.0 * (v * characterRounding).sum();
      const double chargeSums = sizes.col(b).dot(roundedCharges.col(b));
      const double bound = firstOrder + secondOrder + planewaveSums + characterSums + chargeSums;
      const double deviation = std::abs(norms[s](b) - 1.0);
      found.largestDeviation = std::max(found.largestDeviation, deviation);
      if (bound > 0.0) found.largestShareOfBound = std::max(found.largestShareOfBound, deviation / bound);
      if (deviation <= bound || !found.error.empty()) continue;
      std::ostringstream text;
      text.imbue(std::locale::classic());
      text.precision(10);
      text << "band " << b + 1 << " of k-point " << getIndex() + 1 << " (" << _coordinatesFrac.transpose()
           << ")" << (_numberOfSpins > 1 ? ", spin " + std::to_string(s + 1) : std::string()) << " has the norm "
           << norms[s](b) << " in the PAW metric of the calculation (with the projectors and Q_ij of " << dataSets
           << " of " << dataSetsFile << " at the atoms of the structure read), where the calculation made the norm "
           << "of every band 1: the rounding of the coefficients in " << bandsFile << " and of the sums allows a "
           << "difference of " << bound << " at most. The structure, the PAW data sets (" << dataSetsFile
           << ") and the wavefunctions (" << bandsFile << ") are not those of one calculation, or one of them is "
           << "damaged";
      found.error = text.str();
    }
  }
  return found;
}

// ---------------------------------------------------------------- band orthonormality

Eigen::MatrixXcd PAWKpoint::getAugmentationBandOverlaps(int spin) const {
  const Eigen::MatrixXcd& characters = _wavefunctionCharacters[static_cast<std::size_t>(spin)];
  // Q is symmetric, so the overlaps are Hermitian.
  const Eigen::SparseMatrix<std::complex<double>> q = sparseOf<std::complex<double>>(_pawCrystal->getAllProjectorQij());
  return hermitianAdjointProduct(characters, blockedSparseProduct(q, characters));
}

Eigen::MatrixXcd PAWKpoint::getPAWBandOverlaps(int spin) const {
  return getBandOverlaps(spin) + getAugmentationBandOverlaps(spin);
}

PAWBandOrthonormality PAWKpoint::checkBandOrthonormality(double accuracy) {
  PAWBandOrthonormality found = bandOrthonormality(accuracy, *tervaneCoutPtr);
  if (!found.warnings.empty()) *tervaneCoutPtr << (runLogAtLineStart() ? "" : "\n") << found.warnings << std::flush;
  return found;
}

PAWBandOrthonormality PAWKpoint::bandOrthonormality(double accuracy, const std::ostream& format) const {
  std::vector<Eigen::MatrixXcd> planewaveOverlaps;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) planewaveOverlaps.push_back(getBandOverlaps(static_cast<int>(s)));
  return bandOrthonormality(accuracy, format, planewaveOverlaps);
}

PAWBandOrthonormality PAWKpoint::bandOrthonormality(double accuracy, const std::ostream& format,
                                                 const std::vector<Eigen::MatrixXcd>& planewaveOverlaps) const {
  std::ostringstream text;
  text.flags(format.flags());
  text.precision(format.precision());
  text.fill(format.fill());
  PAWBandOrthonormality found;
  for (std::size_t s = 0; s < _numberOfSpins; ++s) {
    const Eigen::MatrixXcd overlaps = planewaveOverlaps[s] + getAugmentationBandOverlaps(static_cast<int>(s));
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
    found.largestDeviation = std::max(found.largestDeviation, largestDeviation);
    text << "WARNING: PAW bands of k-point " << _coordinatesFrac.transpose() << '\n'
         << "WARNING: only fulfill orthonormality with an accuracy of " << largestDeviation << '\n'
         << "WARNING: " << orthonormalityCheckAdvice << '\n';
  }
  found.warnings = text.str();
  return found;
}
