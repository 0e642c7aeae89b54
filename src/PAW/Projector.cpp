/*
 * Holds one PAW projector's radial data and turns it into the values the plane-wave code needs:
 * the projector's radial transform at a wave number, the partial-wave difference in real space
 * and, on request, its transform. The program that wrote the data chooses, through
 * setProjectorRadialFTEvaluationFunction, whether transforms are read from a stored reciprocal
 * table or from a spline fitted to a Bessel transform of the real-space table, and which
 * integration rule applies. Tables, splines and the per-plane-wave transform cache sit behind
 * shared pointers, so copies share them. setupSplineInterpolation must run before spline values
 * are asked for, and prepareRadialFTCache before indexed transforms are cached.
 */
#include "PAW/Projector.h"

#include <boost/make_shared.hpp>
#include <cfloat>
#include <memory>
#include <stdexcept>
#include <string>

#include "IO/readers.h"
#include "PAW/PAWCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/power.h"
#include "utils/errors.h"

namespace {
// What names a projector in a message: its element and its number in the data set.
std::string describe(const Projector& projector) {
  std::string text = "PAW projector " + std::to_string(projector.getOrigIndex());
  if (projector.getAtom()) text += " of " + projector.getAtom()->getElementSymbolForPrinting();
  return text;
}
}  // namespace

// This constructor leaves every table empty; the setters fill them later.
Projector::Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram)
    : localFunction() {
  _projectorInit();
  _augmentation = augmentation;
  _origIndex = index;
  _atom = atom;
  _l = l;
  setProjectorRadialFTEvaluationFunction(usedProgram);
}

Projector::Projector(Augmentation* augmentation, AtomPtr atom, int index, int l, _PAWProgram usedProgram,
                     const Eigen::ArrayXd& gridRec, const Eigen::ArrayXd& rec, const Eigen::ArrayXd& gridReal,
                     const Eigen::ArrayXd& real)
    : localFunction() {
  _projectorInit();
  _augmentation = augmentation;
  _origIndex = index;
  _atom = atom;
  _l = l;
  _projectorGridRec = boost::make_shared<Eigen::ArrayXd>(gridRec);
  _projectorGridRecSize = static_cast<int>(gridRec.size());
  // The last grid value is the largest wave number; _ARGSC then counts table points per unit of
  // it, so 100 points reaching 20 give 5.
  _projectorMaxGridRec = gridRec.size() > 0 ? gridRec(gridRec.size() - 1) : 0.0;
  // An empty or all-zero table has no density; its interpolation then reads only table[0..2].
  _ARGSC = _projectorMaxGridRec != 0.0 ? _projectorGridRecSize / _projectorMaxGridRec : 0.0;
  _projectorRec = boost::make_shared<Eigen::ArrayXd>(rec);
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(gridReal);
  _projectorGridRealSize = static_cast<int>(gridReal.size());
  _projectorReal = boost::make_shared<Eigen::ArrayXd>(real);
  setProjectorRadialFTEvaluationFunction(usedProgram);
}

// Member-wise copy: the tables, splines, harmonic and transform cache are shared with the source
// through their pointers, so a cache prepared or filled through one is seen by the other; the
// cut-off radius is copied out of its atomic.
Projector::Projector(const Projector& other)
    : localFunction(other),
      _augmentation(other._augmentation),
      _origIndex(other._origIndex),
      _ARGSC(other._ARGSC),
      _projectorGridRealSize(other._projectorGridRealSize),
      _projectorGridRecSize(other._projectorGridRecSize),
      _projectorGridReal(other._projectorGridReal),
      _projectorDRGridReal(other._projectorDRGridReal),
      _projectorReal(other._projectorReal),
      _projectorGridRec(other._projectorGridRec),
      _projectorRec(other._projectorRec),
      _partialwaveDifference(other._partialwaveDifference),
      _partialwaveAE(other._partialwaveAE),
      _partialwavePS(other._partialwavePS),
      _projectorMaxGridRec(other._projectorMaxGridRec),
      _partialwaveGrid(other._partialwaveGrid),
      _partialwaveDiffSpline(other._partialwaveDiffSpline),
      _partialwaveDiffFTSpline(other._partialwaveDiffFTSpline),
      _partialwaveAESpline(other._partialwaveAESpline),
      _partialwavePSSpline(other._partialwavePSSpline),
      _projectorSpline(other._projectorSpline),
      _partialwaveIntegrationMethod(other._partialwaveIntegrationMethod),
      _mappedSphericalHarmonic(other._mappedSphericalHarmonic),
      _cachedRadialFTValues(other._cachedRadialFTValues),
      _isRadialFTValueCached(other._isRadialFTValueCached),
      _partialwaveDifferenceCutOffValue(other._partialwaveDifferenceCutOffValue.load(std::memory_order_relaxed)),
      _usedProgram(other._usedProgram) {
  // The rules are bound to this copy rather than to the source: the copy shares l, the
  // tables, the splines and the cache, so it gives the same values, and it stays valid
  // however long the source lives.
  setProjectorRadialFTEvaluationFunction(_usedProgram);
}

Projector::~Projector() {}

// Resets every member to the empty state: no tables or rules, a fresh empty transform cache, and
// DBL_MAX in the cut-off radius to mark it as not yet computed.
void Projector::_projectorInit() {
  _augmentation = nullptr;
  _origIndex = -1;
  _ARGSC = 0.0;
  _projectorGridRealSize = 0;
  _projectorGridRecSize = 0;
  _projectorGridReal.reset();
  _projectorDRGridReal.reset();
  _projectorReal.reset();
  _projectorGridRec.reset();
  _projectorRec.reset();
  _partialwaveDifference.reset();
  _partialwaveAE.reset();
  _partialwavePS.reset();
  _projectorMaxGridRec = 0.0;
  _partialwaveGrid.reset();
  _partialwaveDiffSpline.reset();
  _partialwaveDiffFTSpline.reset();
  _partialwaveAESpline.reset();
  _partialwavePSSpline.reset();
  _projectorSpline.reset();
  _projectorRadialFTEvaluationFunction = nullptr;
  _partialwaveIntegrationMethod = nullptr;
  _projectorRealToRecTransformationFunction = nullptr;
  _mappedSphericalHarmonic.reset();
  _cachedRadialFTValues = boost::make_shared<std::vector<std::complex<double>>>();
  _isRadialFTValueCached = boost::make_shared<RadialFTCacheFlags>();
  _partialwaveDifferenceCutOffValue.store(DBL_MAX, std::memory_order_relaxed);
  _usedProgram = unknown;
}

// VASP data carry a reciprocal table and are interpolated, with no real-to-reciprocal transform.
// ABINIT and Quantum ESPRESSO data are transformed from real space and read from a spline, each
// with its own integration rule. Any other program gets no rules.
void Projector::setProjectorRadialFTEvaluationFunction(_PAWProgram usedProgram) {
  _usedProgram = usedProgram;
  switch (usedProgram) {
    case vasp:
      _projectorRadialFTEvaluationFunction = [this](double kappa) { return radialFTValueAtVASPInterpolation(kappa); };
      _partialwaveIntegrationMethod = integrateTrapezoidalRule;
      _projectorRealToRecTransformationFunction = nullptr;
      break;
    case abinit:
      _projectorRadialFTEvaluationFunction = [this](double kappa) {
        return radialFTValueAtSplineTransformation(kappa);
      };
      _partialwaveIntegrationMethod = integrateSimpsonRuleLogarithmicGrid;
      _projectorRealToRecTransformationFunction = [this](const SphericalBesselValues* shared) {
        _fourierTransformRadialPartAndSetupSplineInterpolation(shared);
      };
      break;
    case qespresso:
      _projectorRadialFTEvaluationFunction = [this](double kappa) {
        return radialFTValueAtSplineTransformation(kappa);
      };
      _partialwaveIntegrationMethod = integrateQERule;
      _projectorRealToRecTransformationFunction = [this](const SphericalBesselValues* shared) {
        _fourierTransformRadialPartAndSetupSplineInterpolationQE(shared);
      };
      break;
    default:
      _projectorRadialFTEvaluationFunction = nullptr;
      _partialwaveIntegrationMethod = nullptr;
      _projectorRealToRecTransformationFunction = nullptr;
      break;
  }
}

// Each setter stores a fresh shared copy, so copies of the projector made earlier keep the table
// they had.
void Projector::setProjectorGridReal(const Eigen::ArrayXd& grid) {
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(grid);
}

void Projector::setProjectorGridReal(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& dr) {
  _projectorGridReal = boost::make_shared<Eigen::ArrayXd>(grid);
  _projectorDRGridReal = boost::make_shared<Eigen::ArrayXd>(dr);
}

void Projector::setProjectorReal(const Eigen::ArrayXd& values) {
  _projectorReal = boost::make_shared<Eigen::ArrayXd>(values);
}

void Projector::setPartialwaveDifference(const Eigen::ArrayXd& difference) {
  _partialwaveDifference = boost::make_shared<Eigen::ArrayXd>(difference);
}

void Projector::setPartialwaveAE(const Eigen::ArrayXd& partialwave) {
  _partialwaveAE = boost::make_shared<Eigen::ArrayXd>(partialwave);
}

void Projector::setPartialwavePS(const Eigen::ArrayXd& partialwave) {
  _partialwavePS = boost::make_shared<Eigen::ArrayXd>(partialwave);
}

// ---------------------------------------------------------------- real space

void Projector::setupSplineInterpolation(const SphericalBesselValues* projectorBessel,
                                         const SphericalBesselValues* differenceBessel) {
  if (!_partialwaveGrid || !_partialwaveDifference) {
    throwWithErrorLine(describe(*this) + " has no partial waves");
  }
  // The real-space difference spline is fitted first; the projector transform runs only for
  // programs that have one, and the transform of the difference only when the control file holds
  // the keyword.
  _partialwaveDiffSpline = fitInterpolatingCubicSpline(*_partialwaveGrid, *_partialwaveDifference);
  if (_projectorRealToRecTransformationFunction) _projectorRealToRecTransformationFunction(projectorBessel);
  if (checkForInsensitiveKeywordInFile(controlFilename, rmssKeyword)) {
    _setupPartialwaveDifferenceFTSpline(differenceBessel);
  }
}

std::unique_ptr<RadialBesselTransformInputs> Projector::realSpaceProjectorTransformInputs() const {
  // Nothing is transformed when the program has no transform, when a reciprocal table already
  // exists (read from the data or built by an earlier transform), or when the real-space table is
  // missing.
  if (!_projectorRealToRecTransformationFunction || _projectorRec || !_projectorGridReal || !_projectorReal) {
    return nullptr;
  }
  const Eigen::ArrayXd& r = *_projectorGridReal;
  // Grid and values may differ in length; only their common head is used.
  const Eigen::Index points = std::min(r.size(), _projectorReal->size());
  auto inputs = std::make_unique<RadialBesselTransformInputs>();
  inputs->radii = r.head(points);
  // The integrand is the projector times r squared, and the argument scale of 1 puts no 2 pi into
  // the Bessel argument.
  inputs->g = _projectorReal->head(points) * r.head(points).square();
  inputs->l = _l;
  inputs->waveNumbers = equidistantWaveNumbers(realSpaceTransformPoints, _projectorMaxGridRec);
  inputs->argumentScale = 1.0;
  return inputs;
}

std::unique_ptr<RadialBesselTransformInputs> Projector::partialwaveDifferenceTransformInputs() const {
  const PAWCrystal* crystal = _augmentation != nullptr ? _augmentation->getPawCrystal() : nullptr;
  if (crystal == nullptr || !_partialwaveGrid || !_partialwaveDifference) return nullptr;
  // The wave-number range follows the largest G-vector grid size: a grid of 48 x 48 x 60 gives n =
  // 61, so the table has partialwaveDifferenceTransformDensity × 61 points up to 61, and the 2 pi
  // scale goes into the Bessel argument.
  const int n = 1 + crystal->getSizeOfGvectorGrid().cwiseAbs().maxCoeff();
  const Eigen::ArrayXd& grid = *_partialwaveGrid;
  const Eigen::Index points = std::min(grid.size(), _partialwaveDifference->size());
  auto inputs = std::make_unique<RadialBesselTransformInputs>();
  inputs->radii = grid.head(points);
  inputs->g = grid.head(points).square() * _partialwaveDifference->head(points);
  inputs->l = _l;
  inputs->waveNumbers = equidistantWaveNumbers(partialwaveDifferenceTransformDensity * n, n);
  inputs->argumentScale = twoPi;
  return inputs;
}

double Projector::partialwaveDifferenceValueAt(double r) const {
  // Only setupSplineInterpolation fits this spline; asking for a value earlier is a logic error.
  if (!_partialwaveDiffSpline) {
    throw std::logic_error(describe(*this) + ": partial-wave difference evaluated before its spline was set up");
  }
  return splineValueAt(*_partialwaveDiffSpline, r);
}

double Projector::partialwaveDifferenceTimesRValueAt(double r) const { return r * partialwaveDifferenceValueAt(r); }

double Projector::getCutOffRadius() const {
  // DBL_MAX marks a radius not yet computed; any other stored value, 0 included, is returned as it
  // is.
  const double stored = _partialwaveDifferenceCutOffValue.load(std::memory_order_relaxed);
  if (stored != DBL_MAX) return stored;
  double radius = 0.0;
  if (_partialwaveDifference && _partialwaveGrid) {
    const Eigen::ArrayXd& difference = *_partialwaveDifference;
    const Eigen::ArrayXd& grid = *_partialwaveGrid;
    const Eigen::Index n = std::min(difference.size(), grid.size());
    // Walks back past the trailing zeros of the difference, and the radius is the grid point just
    // after the last non-zero value. A difference that is non-zero up to index 399 of 500 gives
    // grid(400), one that is non-zero at the last index gives that last point, and all zeros or
    // missing tables give 0.
    Eigen::Index last = n - 1;
    while (last >= 0 && difference(last) == 0.0) --last;
    // No non-zero value: nothing to cut off. No trailing zero: the difference reaches the
    // end of its grid, and the grid's last radius is as far as anything is known.
    if (last >= 0) radius = grid(std::min(last + 1, n - 1));
  }
  // Every caller computes the same radius, so concurrent first calls store the same bits.
  _partialwaveDifferenceCutOffValue.store(radius, std::memory_order_relaxed);
  return radius;
}

// ---------------------------------------------------------------- radial transforms

std::complex<double> Projector::radialFTValueAtVASPInterpolation(double kappa) const {
  // The table is interpolated with the scale _ARGSC and multiplied by (-i)^l, which is -1 for l =
  // 2.
  if (!_projectorRec) throw std::logic_error(describe(*this) + " has no reciprocal-space table");
  return complexMinusIPow(static_cast<unsigned>(_l)) *
         interpolateReciprocalTableVASP(*_projectorRec, _ARGSC, _l, kappa);
}

std::complex<double> Projector::radialFTValueAtSplineTransformation(double kappa) const {
  if (!_projectorSpline) {
    throw std::logic_error(describe(*this) + ": radial transform evaluated before its table was built");
  }
  // The same (-i)^l phase, applied to the spline fitted to the transformed real-space table.
  return complexMinusIPow(static_cast<unsigned>(_l)) * splineValueAt(*_projectorSpline, kappa);
}

std::complex<double> Projector::radialFTValueAt(double kappa, int index) const {
  RadialFTCacheFlags& flags = *_isRadialFTValueCached;
  std::vector<std::complex<double>>& values = *_cachedRadialFTValues;
  // An index outside the cache, whether negative or given before prepareRadialFTCache sized it, is
  // evaluated every time without caching.
  const bool inCache =
      index >= 0 && static_cast<std::size_t>(index) < flags.size() && static_cast<std::size_t>(index) < values.size();
  if (!inCache) return _projectorRadialFTEvaluationFunction(kappa);
  std::atomic<unsigned short>& flag = flags[static_cast<std::size_t>(index)];
  // An acquire load of cached pairs with the release store below, so the value written before that
  // store is visible here.
  if (flag.load(std::memory_order_acquire) == cached) return values[static_cast<std::size_t>(index)];
  const std::complex<double> value = _projectorRadialFTEvaluationFunction(kappa);
  // Only the thread that claims the entry writes it; one that finds it claimed keeps its
  // own (equal) value rather than wait.
  unsigned short expected = notCached;
  // An entry moves from notCached to claimed to cached. The exchange lets exactly one thread claim
  // it, and other threads take the stored value only once the flag reads cached, never while it is
  // being written.
  if (flag.compare_exchange_strong(expected, claimed, std::memory_order_acq_rel)) {
    values[static_cast<std::size_t>(index)] = value;
    flag.store(cached, std::memory_order_release);
  }
  return value;
}

std::complex<double> Projector::FTValueAt(const Eigen::Vector3d& kPlusG, double kappa, int index) const {
  if (!_mappedSphericalHarmonic) {
    throw std::logic_error(describe(*this) + " has no spherical harmonic");
  }
  // The radial part at the length of k + G, times the harmonic of k + G, with the plane-wave index
  // passed to both.
  return radialFTValueAt(kappa, index) * _mappedSphericalHarmonic->value(kPlusG, index);
}

std::complex<double> Projector::overlap(PWBand& band, int spin) const {
  const Eigen::VectorXcd& coefficients = band.getCoefficients(spin);
  // A band with no coefficients for this spin overlaps by 0, before any k-point table is touched.
  if (coefficients.size() == 0) return std::complex<double>(0.0, 0.0);
  // The band lives inside its k-point, which is the PAW k-point of the crystal's list.
  const PAWKpoint* kpoint = dynamic_cast<const PAWKpoint*>(band.getPwKpoint());
  if (kpoint == nullptr) throw std::logic_error(describe(*this) + ": the band belongs to no PAW k-point");
  // The phase factors are those of this projector's atom; the k-point's tables must cover at least
  // as many plane waves as the band has coefficients.
  const Eigen::VectorXcd& phases = kpoint->getExpIGPlusKDotR(static_cast<std::size_t>(_atom->getIndex()));
  const std::vector<Eigen::Vector3d>& kPlusG = kpoint->getGPlusKRec();
  const Eigen::VectorXd& lengths = kpoint->getGPlusKlength();
  const Eigen::Index n = coefficients.size();
  if (phases.size() < n || static_cast<Eigen::Index>(kPlusG.size()) < n || lengths.size() < n) {
    throw std::logic_error(describe(*this) + ": a band of " + std::to_string(n) + " coefficients at a k-point of " +
                           std::to_string(kPlusG.size()) + " plane waves and " + std::to_string(phases.size()) +
                           " phase factors");
  }
  std::complex<double> sum(0.0, 0.0);
  for (Eigen::Index i = 0; i < n; ++i) {
    const std::size_t j = static_cast<std::size_t>(i);
    // Sums, over the plane waves i, c_i times the atom's phase times the conjugated transform; the
    // total is then scaled by the band's normalization constant.
    sum += coefficients(i) * phases(i) * std::conj(FTValueAt(kPlusG[j], lengths(i), static_cast<int>(i)));
  }
  return band.getNormalizationConstant() * sum;
}

void Projector::prepareRadialFTCache(int numberOfPlanewaves) {
  if (numberOfPlanewaves < 0) {
    throw std::invalid_argument(describe(*this) + ": radial-transform cache for " + std::to_string(numberOfPlanewaves) +
                                " plane waves");
  }
  const std::size_t n = static_cast<std::size_t>(numberOfPlanewaves);
  // Values are resized and flags rebuilt only when their count changes; then every flag is reset
  // to notCached, so values cached for an earlier plane-wave set are recomputed. Call this while
  // no thread reads the cache.
  _cachedRadialFTValues->resize(n);
  RadialFTCacheFlags& flags = *_isRadialFTValueCached;
  if (flags.size() != n) flags = RadialFTCacheFlags(n);
  for (std::atomic<unsigned short>& flag : flags) flag.store(notCached, std::memory_order_relaxed);
}

std::complex<double> Projector::partialwaveDifferenceRadialFTValueAt(double kappa) const {
  if (!_partialwaveDiffFTSpline) {
    throw std::logic_error(describe(*this) + ": transform of the partial-wave difference is built only with \"" +
                           rmssKeyword + "\"");
  }
  // The table runs over wave numbers without 2 pi, kappa carries it.
  return complexMinusIPow(static_cast<unsigned>(_l)) * splineValueAt(*_partialwaveDiffFTSpline, kappa / twoPi);
}

std::complex<double> Projector::partialwaveDifferenceFTValueAt(const Eigen::Vector3d& kPlusG, double kappa,
                                                               int index) const {
  if (!_mappedSphericalHarmonic) {
    throw std::logic_error(describe(*this) + " has no spherical harmonic");
  }
  return partialwaveDifferenceRadialFTValueAt(kappa) * _mappedSphericalHarmonic->value(kPlusG, index);
}

void Projector::_fourierTransformRadialPartAndSetupSplineInterpolation(const SphericalBesselValues* shared) {
  // ABINIT integrates a projector on its grid up to where it vanishes, counting Simpson's pairs
  // of intervals back from there. Where a projector drops to zero within a step or two, that
  // parity weighs its last values by 4/3 or 2/3 and changes the projector ABINIT works with
  // by as much as its distance from dual: the bands are orthonormal under ABINIT's transform.
  _transformRealSpaceProjector(integrateSimpsonRuleOfABINITProjectors, _projectorGridReal, shared);
}

// ABINIT data integrate on the real-space grid with ABINIT's projector Simpson rule, and Quantum
// ESPRESSO data with its own rule on the dr weights; any other program, VASP included, throws.
double Projector::integrateOverProjectorGrid(const Eigen::ArrayXd& values) const {
  if (_usedProgram == abinit && _projectorGridReal) {
    return integrateSimpsonRuleOfABINITProjectors(*_projectorGridReal, values);
  }
  if (_usedProgram == qespresso && _projectorDRGridReal) return integrateQERule(*_projectorDRGridReal, values);
  throw std::logic_error(describe(*this) + " has no real-space grid its program integrates projectors on");
}

void Projector::_fourierTransformRadialPartAndSetupSplineInterpolationQE(const SphericalBesselValues* shared) {
  // pw.x transforms its projectors with its Simpson rule over the first kkbeta points; the
  // bands it writes are orthonormal with those transforms, so the overlap here takes the same.
  _transformRealSpaceProjector(integrateSimpsonRuleOfQE, _projectorDRGridReal, shared);
}

void Projector::_transformRealSpaceProjector(radialIntegrationRule rule, const ArrayXdPtr& ruleGrid,
                                             const SphericalBesselValues* shared) {
  // An existing reciprocal table is kept, so each table is transformed once even when setup is
  // repeated.
  if (_projectorRec) return;
  if (!_projectorGridReal || !_projectorReal || !ruleGrid) {
    throwWithErrorLine(describe(*this) + " has no real-space table to transform");
  }
  const std::unique_ptr<RadialBesselTransformInputs> inputs = realSpaceProjectorTransformInputs();
  if (!inputs) throw std::logic_error(describe(*this) + ": a real-space table without its transformation");
  const Eigen::ArrayXd& waveNumbers = inputs->waveNumbers;
  // The table is 4 pi times the Bessel integrals of r squared times the projector, integrated with
  // the program's rule on ruleGrid; a spline over the wave numbers then serves
  // radialFTValueAtSplineTransformation.
  const Eigen::ArrayXd table = fourPi * radialBesselIntegrals(inputs->radii, inputs->g, _l, waveNumbers,
                                                              inputs->argumentScale, rule, *ruleGrid, shared);
  _projectorSpline = fitInterpolatingCubicSpline(waveNumbers, table);
  _projectorGridRec = boost::make_shared<Eigen::ArrayXd>(waveNumbers);
  _projectorRec = boost::make_shared<Eigen::ArrayXd>(table);
  _projectorGridRecSize = realSpaceTransformPoints;
}

void Projector::_setupPartialwaveDifferenceFTSpline(const SphericalBesselValues* shared) {
  const PAWCrystal* crystal = _augmentation != nullptr ? _augmentation->getPawCrystal() : nullptr;
  if (crystal == nullptr) {
    throwWithErrorLine(describe(*this) +
                       ": the transform of its partial-wave difference needs the crystal's "
                       "G-vector grid");
  }
  // The Quantum ESPRESSO rule integrates on the dr weights, and every other rule on the
  // partial-wave grid itself.
  const ArrayXdPtr& ruleGrid =
      _partialwaveIntegrationMethod == integrateQERule ? _projectorDRGridReal : _partialwaveGrid;
  if (!ruleGrid) throwWithErrorLine(describe(*this) + " has no integration weights for its partial waves");
  const std::unique_ptr<RadialBesselTransformInputs> inputs = partialwaveDifferenceTransformInputs();
  if (!inputs) throw std::logic_error(describe(*this) + ": partial-wave difference transform without its partial waves");
  // The table runs over wave numbers without 2 pi, which the argument scale carries into the
  // Bessel function; partialwaveDifferenceRadialFTValueAt divides kappa by 2 pi to read it.
  const Eigen::ArrayXd table = radialBesselIntegrals(inputs->radii, inputs->g, _l, inputs->waveNumbers,
                                                     inputs->argumentScale, _partialwaveIntegrationMethod, *ruleGrid,
                                                     shared);
  _partialwaveDiffFTSpline = fitInterpolatingCubicSpline(inputs->waveNumbers, table);
}
