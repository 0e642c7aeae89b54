// PAW projectors: their radial Fourier-Bessel transforms against closed forms
// and against brute-force quadrature of the real data sets of VASP, Quantum
// ESPRESSO and ABINIT, the per-plane-wave cache under threads, the cut-off
// radius of the partial-wave difference and what copies share.

#include <algorithm>
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/math/constants/constants.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/bessel.hpp>
#include <cfloat>
#include <cmath>
#include <complex>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "PAW/PAWCrystal.h"
#include "PAW/Projector.h"
#include "PAW/pawTestSupport.h"
#include "PAW/realDataSets.h"
#include "PAW/syntheticDataSets.h"
#include "math/numericalIntegration.h"

using namespace datasettest;

namespace {

const std::complex<double> minusI(0.0, -1.0);
const double fourPi = 4.0 * boost::math::constants::pi<double>();

//! (-i)^l by repeated multiplication
std::complex<double> minusIPower(int l) {
  std::complex<double> value(1.0, 0.0);
  for (int i = 0; i < l; ++i) value *= minusI;
  return value;
}

//! int f(r) dr over a table on a smooth grid r(i): the trapezoid rule in the index i with
//! the weights dr/di from fourth-order finite differences of the radii. For integrands
//! that fade out at both ends this is accurate to high order on any smooth grid, and it
//! shares nothing with the programs' own rules.
double indexTrapezoid(const Eigen::ArrayXd& r, const Eigen::ArrayXd& f) {
  const Eigen::Index n = r.size();
  Eigen::ArrayXd dr(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    if (i >= 2 && i + 2 < n) {
      dr(i) = (r(i - 2) - 8.0 * r(i - 1) + 8.0 * r(i + 1) - r(i + 2)) / 12.0;
    } else if (i < 2) {
      dr(i) = (-25.0 * r(i) + 48.0 * r(i + 1) - 36.0 * r(i + 2) + 16.0 * r(i + 3) - 3.0 * r(i + 4)) / 12.0;
    } else {
      dr(i) = (25.0 * r(i) - 48.0 * r(i - 1) + 36.0 * r(i - 2) - 16.0 * r(i - 3) + 3.0 * r(i - 4)) / 12.0;
    }
  }
  return (dr * f).sum() - 0.5 * (dr(0) * f(0) + dr(n - 1) * f(n - 1));
}

//! 4 pi int P(r) r^2 j_l(q r) dr, brute force over the table (r, P)
double bruteForceTransform(const Eigen::ArrayXd& r, const Eigen::ArrayXd& p, int l, double q) {
  Eigen::ArrayXd f(r.size());
  for (Eigen::Index k = 0; k < r.size(); ++k) {
    f(k) = p(k) * r(k) * r(k) * boost::math::sph_bessel(static_cast<unsigned>(l), q * r(k));
  }
  return fourPi * indexTrapezoid(r, f);
}

//! the transform as pw.x computes it from a UPF projector: Simpson's rule on the weights dr
//! of the file, 1/3, 4/3, 2/3, ... from the first point, over an odd count of points. A UPF
//! projector ends abruptly at its cut-off radius, where the rule's weight of the last points
//! counts, and pw.x's bands are orthonormal with its own.
double pwxTransform(const Eigen::ArrayXd& r, const Eigen::ArrayXd& dr, const Eigen::ArrayXd& p, int l, double q) {
  const Eigen::Index n = std::min({r.size(), dr.size(), p.size()});
  const Eigen::Index odd = n % 2 == 0 ? n - 1 : n;
  double sum = 0.0;
  for (Eigen::Index k = 0; k < odd; ++k) {
    const double weight = (k == 0 || k + 1 == odd) ? 1.0 / 3.0 : (k % 2 == 1 ? 4.0 / 3.0 : 2.0 / 3.0);
    sum += weight * dr(k) * p(k) * r(k) * r(k) * boost::math::sph_bessel(static_cast<unsigned>(l), q * r(k));
  }
  return fourPi * sum;
}

//! the data set prepared as the crystal prepares it: splines and transforms, (l, m) copies
AugmentationPtr preparedDataSet(AugmentationPtr augmentation, mapIntIntYlmPtr ylmMap = mapIntIntYlmPtr()) {
  if (!ylmMap) ylmMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
  augmentation->initializeSplines();
  augmentation->blowUpProjectors(ylmMap);
  return augmentation;
}

//! the prepared data set of source, read and prepared once for the tests that only evaluate it
AugmentationPtr sharedPreparedDataSet(Source source) {
  static std::map<Source, AugmentationPtr> prepared;
  AugmentationPtr& entry = prepared[source];
  if (!entry) entry = preparedDataSet(readDataSet(source));
  return entry;
}

// ---------------------------------------------------------------- closed forms

class GaussianProjectors : public ::testing::TestWithParam<_PAWProgram> {};

TEST_P(GaussianProjectors, RadialTransformIsMinusIToTheLTimesTheAnalyticTransform) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(GetParam(), {0, 1, 2, 3}));
  for (const ProjectorPtr& projector : augmentation->getProjectors()) {
    const int l = projector->getL();
    projector->prepareRadialFTCache(8);
    int index = 0;
    for (double kappa : {0.0, 0.13, 1.0, 2.77, 4.2, 6.5, 9.9, 14.3}) {
      const std::complex<double> expected = minusIPower(l) * gaussianProjectorTransform(l, kappa);
      const std::complex<double> value = projector->radialFTValueAt(kappa, index++);
      EXPECT_NEAR(std::abs(value - expected), 0.0, 2e-5 * gaussianProjectorTransform(0, 0.0))
          << "l=" << l << " kappa=" << kappa;
      // The value is exactly (-i)^l times a real number.
      EXPECT_EQ(value, projector->_projectorRadialFTEvaluationFunction(kappa));
    }
  }
}

std::string programName(const ::testing::TestParamInfo<_PAWProgram>& info) {
  return info.param == vasp ? "VASP" : info.param == abinit ? "ABINIT" : "QuantumESPRESSO";
}
INSTANTIATE_TEST_SUITE_P(AllPrograms, GaussianProjectors, ::testing::Values(vasp, abinit, qespresso), programName);

TEST(ProjectorTransform, MinusIToTheLIsOneMinusIMinusOneAndI) {
  const std::vector<std::complex<double>> expected = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(abinit, {0, 1, 2, 3}));
  for (int l = 0; l <= 3; ++l) {
    const Projector& projector = *augmentation->getProjectors()[static_cast<std::size_t>(l * l + l)];
    ASSERT_EQ(projector.getL(), l);
    const double radial = splineValueAt(*projector._projectorSpline, 0.8);
    EXPECT_EQ(projector.radialFTValueAtSplineTransformation(0.8), expected[static_cast<std::size_t>(l)] * radial);
  }
}

TEST(ProjectorTransform, RealSpaceProjectorsGetAHundredWaveNumbersOnceFromZeroToTheirLargest) {
  for (_PAWProgram program : {abinit, qespresso}) {
    AugmentationPtr augmentation = gaussianDataSet(program, {1});
    const ProjectorPtr projector = augmentation->getProjectorPtr(0);
    EXPECT_FALSE(projector->getProjectorRec());
    EXPECT_FALSE(projector->getProjectorGridRec());
    projector->setupSplineInterpolation();
    const ArrayXdPtr table = projector->getProjectorRec();
    ASSERT_TRUE(table);
    ASSERT_EQ(projector->getProjectorGridRec()->size(), 100);
    EXPECT_EQ(projector->_projectorGridRecSize, 100);
    EXPECT_EQ((*projector->getProjectorGridRec())(0), 0.0);
    EXPECT_EQ((*projector->getProjectorGridRec())(99), syntheticMaxWaveNumber);
    const Spline1DPtr spline = projector->_projectorSpline;
    projector->setupSplineInterpolation();
    EXPECT_EQ(projector->getProjectorRec(), table);
    EXPECT_EQ(projector->_projectorSpline, spline);
  }
}

TEST(ProjectorTransform, VASPTableOfAHundredPointsUpTo20HasARGSC5) {
  AugmentationPtr augmentation = gaussianDataSet(vasp, {0});
  EXPECT_EQ(augmentation->getProjectorPtr(0)->getARGSC(), 5.0);
  EXPECT_EQ(augmentation->getProjectorPtr(0)->_projectorGridRecSize, 100);
  EXPECT_FALSE(augmentation->getProjectorPtr(0)->_projectorRealToRecTransformationFunction);
}

// ---------------------------------------------------------------- real data sets

class RealDataSets : public ::testing::TestWithParam<Source> {};

// The plane-wave cut-offs of the calculations the data sets come from, 1/Angstrom with 2 pi:
// the largest |k + G| at which the characters evaluate the transforms.
double largestWaveNumberOfCalculation(Source source) {
  switch (source) {
    case Source::vaspSilicon:
      return std::sqrt(240.0 / 3.80998212);  // ENCUT 240 eV
    case Source::qeSilicon:
      return std::sqrt(2.0 * 15.0) / AUTOA;  // ecutwfc 30 Ry
    case Source::abinitSilicon:
      return std::sqrt(2.0 * 12.0) / AUTOA;  // ecut 12 Ha
    default:
      return std::sqrt(2.0 * 12.0) / AUTOA;
  }
}

//! the real-space projector as its data set holds it; VASP's table stands on the radii
//! i rmax / 100, i = 0 .. 99
void realSpaceProjector(Source source, const Projector& projector, Eigen::ArrayXd* r, Eigen::ArrayXd* p) {
  *r = *projector.getProjectorGridReal();
  *p = *projector.getProjectorReal();
  if (source == Source::vaspSilicon) *r = Eigen::ArrayXd::LinSpaced(100, 0.0, 99.0) * ((*r)(r->size() - 1) / 100.0);
}

void radialTransformEqualsBruteForceBesselQuadratureOfTheRealSpaceProjector(Source source,
                                                                            const AugmentationPtr& augmentation) {
  ASSERT_FALSE(augmentation->isProjectorsEmpty());
  const double qMax = largestWaveNumberOfCalculation(source);
  // VASP's real-space table is coarse (100 points) and its reciprocal table was optimised
  // for the plane-wave basis, so the two agree less closely than an exact transform.
  const double tolerance = source == Source::vaspSilicon ? 2e-3 : 1e-4;
  for (const ProjectorPtr& projector : augmentation->getProjectors()) {
    if (projector->getM() != 0) continue;
    Eigen::ArrayXd r, p;
    realSpaceProjector(source, *projector, &r, &p);
    const int l = projector->getL();
    double scale = 0.0;
    for (double q = 0.0; q <= qMax; q += 0.1) scale = std::max(scale, std::abs(bruteForceTransform(r, p, l, q)));
    // Wave numbers between the table points.
    for (double q = 0.037; q <= qMax; q += 0.41) {
      const std::complex<double> value = projector->_projectorRadialFTEvaluationFunction(q);
      const double transform = source == Source::qeSilicon
                                   ? pwxTransform(r, *projector->_projectorDRGridReal, p, l, q)
                                   : bruteForceTransform(r, p, l, q);
      const std::complex<double> expected = minusIPower(l) * transform;
      EXPECT_NEAR(std::abs(value - expected), 0.0, tolerance * scale)
          << nameOf(source) << " projector " << projector->getOrigIndex() << " q=" << q;
    }
  }
}

void sWaveTransformAtZeroIsFourPiTimesTheRadialMomentAndHigherLVanish(Source source,
                                                                      const AugmentationPtr& augmentation) {
  for (const ProjectorPtr& projector : augmentation->getProjectors()) {
    Eigen::ArrayXd r, p;
    realSpaceProjector(source, *projector, &r, &p);
    const std::complex<double> atZero = projector->_projectorRadialFTEvaluationFunction(0.0);
    if (projector->getL() == 0) {
      const double expected = fourPi * indexTrapezoid(r, p * r.square());
      const double scale = fourPi * indexTrapezoid(r, p.abs() * r.square());
      EXPECT_NEAR(atZero.real(), expected, (source == Source::vaspSilicon ? 2e-3 : 1e-4) * scale)
          << nameOf(source) << " projector " << projector->getOrigIndex();
      EXPECT_EQ(atZero.imag(), 0.0);
    } else {
      EXPECT_NEAR(std::abs(atZero), 0.0, 1e-12) << nameOf(source) << " projector " << projector->getOrigIndex();
    }
  }
}

// Preparing the transforms of a real data set is what both checks cost, and each test runs
// in a process of its own: they read one prepared data set.
TEST_P(RealDataSets, RadialTransformIsTheBruteForceBesselQuadratureAndAtZeroTheRadialMoment) {
  const Source source = GetParam();
  AugmentationPtr augmentation = sharedPreparedDataSet(source);
  {
    SCOPED_TRACE("RadialTransformEqualsBruteForceBesselQuadratureOfTheRealSpaceProjector");
    radialTransformEqualsBruteForceBesselQuadratureOfTheRealSpaceProjector(source, augmentation);
  }
  {
    SCOPED_TRACE("SWaveTransformAtZeroIsFourPiTimesTheRadialMomentAndHigherLVanish");
    sWaveTransformAtZeroIsFourPiTimesTheRadialMomentAndHigherLVanish(source, augmentation);
  }
}

TEST_P(RealDataSets, PartialwaveDifferenceVanishesExactlyFromItsCutOffRadiusOn) {
  AugmentationPtr augmentation = readDataSet(GetParam());
  for (const ProjectorPtr& projector : augmentation->getProjectors()) {
    const Eigen::ArrayXd& grid = *projector->getPartialwaveGrid();
    const Eigen::ArrayXd& difference = projector->getPartialwaveDifference();
    const double cutOff = projector->getCutOffRadius();
    ASSERT_GT(cutOff, 0.0);
    ASSERT_LE(cutOff, grid(grid.size() - 1));
    for (Eigen::Index k = 0; k < grid.size(); ++k) {
      if (grid(k) >= cutOff) {
        EXPECT_EQ(difference(k), 0.0) << nameOf(GetParam()) << " r=" << grid(k);
      }
    }
    // The point before the cut-off still carries the difference (unless the grid ends).
    Eigen::Index first = 0;
    while (first < grid.size() && grid(first) < cutOff) ++first;
    if (first < grid.size()) {
      EXPECT_NE(difference(first - 1), 0.0);
    }
  }
}

std::string sourceName(const ::testing::TestParamInfo<Source>& info) { return nameOf(info.param); }
INSTANTIATE_TEST_SUITE_P(ThreePrograms, RealDataSets,
                         ::testing::Values(Source::vaspSilicon, Source::qeSilicon, Source::abinitSilicon,
                                           Source::abinitIron),
                         sourceName);

// ---------------------------------------------------------------- cut-off radius

TEST(ProjectorCutOffRadius, IsTheFirstTrailingZeroTheLastRadiusWithoutOneAndZeroForNoDifference) {
  struct Case {
    std::string name;
    std::vector<double> difference;
    double expected;
  };
  // grid radii 0.5, 1.0, ..., 3.0
  const std::vector<Case> cases = {
      {"three trailing zeros", {1, 2, -1, 0, 0, 0}, 2.0}, {"zero inside, one trailing", {1, 0, 2, 3, 1, 0}, 3.0},
      {"no trailing zero", {1, 2, 3, 4, 5, 6}, 3.0},      {"zero everywhere", {0, 0, 0, 0, 0, 0}, 0.0},
      {"only the first point", {7, 0, 0, 0, 0, 0}, 1.0},
  };
  for (const Case& c : cases) {
    AugmentationPtr augmentation = gaussianDataSet(vasp, {0});
    augmentation->setPartialwaveGrid(Eigen::ArrayXd::LinSpaced(6, 0.5, 3.0));
    const Eigen::ArrayXd ae = Eigen::Map<const Eigen::ArrayXd>(c.difference.data(), 6);
    augmentation->setPartialwaveDifferenceForProjector(0, Eigen::ArrayXd::Zero(6), ae);
    const ProjectorPtr projector = augmentation->getProjectorPtr(0);
    EXPECT_EQ(projector->_partialwaveDifferenceCutOffValue.load(), DBL_MAX) << c.name;
    EXPECT_EQ(projector->getCutOffRadius(), c.expected) << c.name;
    EXPECT_EQ(projector->_partialwaveDifferenceCutOffValue.load(), c.expected) << c.name;
  }
}

TEST(ProjectorCutOffRadius, FirstCallsFromManyThreadsAgree) {
  AugmentationPtr augmentation = preparedDataSet(readDataSet(Source::vaspSilicon));
  std::vector<ProjectorPtr> copies;
  for (int i = 0; i < 64; ++i) copies.push_back(boost::make_shared<Projector>(*augmentation->getProjectorPtr(0)));
  const double serial = augmentation->getProjectorPtr(0)->getCutOffRadius();
  std::vector<double> radii(64 * 8);
#pragma omp parallel for num_threads(8) schedule(dynamic, 1)
  for (int t = 0; t < 64 * 8; ++t)
    radii[static_cast<std::size_t>(t)] = copies[static_cast<std::size_t>(t % 64)]->getCutOffRadius();
  for (double radius : radii) EXPECT_EQ(radius, serial);
}

// ---------------------------------------------------------------- cache

TEST(RadialTransformCache, KeepsTheFirstValueOfAnIndexUntilPrepared) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(abinit, {0}));
  const ProjectorPtr projector = augmentation->getProjectorPtr(0);
  projector->prepareRadialFTCache(5);
  const std::complex<double> first = projector->radialFTValueAt(1.0, 3);
  EXPECT_EQ(projector->radialFTValueAt(2.0, 3), first);
  EXPECT_NE(projector->radialFTValueAtSplineTransformation(2.0), first);
  projector->prepareRadialFTCache(5);
  EXPECT_EQ(projector->radialFTValueAt(2.0, 3), projector->radialFTValueAtSplineTransformation(2.0));
}

TEST(RadialTransformCache, PreparingShrinksOrGrowsItAndMarksEveryEntryNotComputed) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(vasp, {1}));
  const ProjectorPtr projector = augmentation->getProjectorPtr(0);
  for (int n : {10, 4, 4, 25, 0}) {
    projector->prepareRadialFTCache(10);
    for (int i = 0; i < 10; ++i) projector->radialFTValueAt(0.1 * i, i);
    projector->prepareRadialFTCache(n);
    ASSERT_EQ(projector->_isRadialFTValueCached->size(), static_cast<std::size_t>(n));
    ASSERT_EQ(projector->_cachedRadialFTValues->size(), static_cast<std::size_t>(n));
    for (const auto& flag : *projector->_isRadialFTValueCached) EXPECT_EQ(flag.load(), Projector::notCached);
  }
  EXPECT_THROW(projector->prepareRadialFTCache(-1), std::invalid_argument);
}

TEST(RadialTransformCache, AnIndexOutsideThePreparedCacheIsComputedWithoutBeingStored) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(vasp, {0}));
  const ProjectorPtr projector = augmentation->getProjectorPtr(0);
  projector->prepareRadialFTCache(2);
  EXPECT_EQ(projector->radialFTValueAt(1.5, 7), projector->radialFTValueAtVASPInterpolation(1.5));
  EXPECT_EQ(projector->radialFTValueAt(1.5, -1), projector->radialFTValueAtVASPInterpolation(1.5));
  EXPECT_EQ(projector->_isRadialFTValueCached->size(), 2u);
}

// Plane waves k + G of an fcc lattice within the cut-off wave number.
std::vector<Eigen::Vector3d> planeWaves(double cutOff) {
  Eigen::Matrix3d reciprocal;
  reciprocal << -1, 1, 1, 1, -1, 1, 1, 1, -1;
  reciprocal *= 2.0 * boost::math::constants::pi<double>() / 3.9;
  const Eigen::Vector3d k(0.125, 0.25, -0.375);
  std::vector<Eigen::Vector3d> waves;
  for (int a = -8; a <= 8; ++a)
    for (int b = -8; b <= 8; ++b)
      for (int c = -8; c <= 8; ++c) {
        const Eigen::Vector3d q = reciprocal * (k + Eigen::Vector3d(a, b, c));
        if (q.norm() < cutOff) waves.push_back(q);
      }
  return waves;
}

//! FTValueAt of every projector of the two atoms' data sets at every plane wave, filled
//! by threads threads with the projectors fastest, so that threads meet on every entry
Eigen::MatrixXcd charactersTable(const std::vector<ProjectorPtr>& projectors, const std::vector<Eigen::Vector3d>& waves,
                                 const mapIntIntYlmPtr& ylmMap, int threads) {
  const int n = static_cast<int>(waves.size());
  for (const ProjectorPtr& projector : projectors) projector->prepareRadialFTCache(n);
  for (auto& entry : *ylmMap) entry.second->prepareAndResetCache(n);
  const int count = static_cast<int>(projectors.size());
  Eigen::MatrixXcd table(count, n);
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int t = 0; t < count * n; ++t) {
    const int p = t % count;
    const int j = t / count;
    const Eigen::Vector3d& q = waves[static_cast<std::size_t>(j)];
    table(p, j) = projectors[static_cast<std::size_t>(p)]->FTValueAt(q, q.norm(), j);
  }
  return table;
}

TEST(RadialTransformCache, FilledFromEightThreadsGivesTheValuesOfOneThread) {
  for (Source source : {Source::vaspSilicon, Source::qeSilicon}) {
    mapIntIntYlmPtr ylmMap = boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
    AugmentationPtr element = preparedDataSet(readDataSet(source), ylmMap);
    // Two atoms of the element share every radial transform and its cache.
    std::vector<ProjectorPtr> projectors;
    for (int atom = 0; atom < 2; ++atom) {
      AugmentationPtr copy = boost::make_shared<Augmentation>(*element);
      AtomPtr site = atomOf("Si", atom);
      copy->setAtom(site);
      projectors.insert(projectors.end(), copy->getProjectors().begin(), copy->getProjectors().end());
    }
    const std::vector<Eigen::Vector3d> waves = planeWaves(largestWaveNumberOfCalculation(source));
    ASSERT_GT(waves.size(), 100u);
    const Eigen::MatrixXcd serial = charactersTable(projectors, waves, ylmMap, 1);
    for (int repeat = 0; repeat < 3; ++repeat) {
      const Eigen::MatrixXcd parallel = charactersTable(projectors, waves, ylmMap, 8);
      EXPECT_TRUE((parallel.array() == serial.array()).all()) << nameOf(source);
    }
    // The cached values are those of the evaluation rule itself.
    for (std::size_t p = 0; p < projectors.size(); p += 3) {
      for (std::size_t j = 0; j < waves.size(); j += 17) {
        const std::complex<double> direct = projectors[p]->_projectorRadialFTEvaluationFunction(waves[j].norm()) *
                                            projectors[p]->getMappedSphericalHarmonic()->value(waves[j]);
        EXPECT_EQ(serial(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(j)), direct);
      }
    }
  }
}

// ---------------------------------------------------------------- characters

TEST(ProjectorOverlap, EqualsTheKpointsCharacterOfEveryBandAndProjector) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::siliconVASP());
  pawtest::InFolder inside(folder, "");
  std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  PAWKpoint& kpoint = *crystal->getKpoints()[3];
  pawtest::prepareKpoint(*crystal, kpoint);
  const std::vector<ProjectorPtr>& projectors = kpoint.getAllProjectors();
  ASSERT_EQ(projectors.size(), 8u);  // s, s, p, p of the one silicon atom
  const Eigen::MatrixXcd& characters = kpoint.getWavefunctionCharacters(0);
  double largest = 0.0;
  for (std::size_t j = 0; j < projectors.size(); ++j) {
    for (std::size_t n = 0; n < kpoint.getNumberOfBands(); ++n) {
      const std::complex<double> character = characters(static_cast<Eigen::Index>(j), static_cast<Eigen::Index>(n));
      largest = std::max(largest, std::abs(character));
      EXPECT_NEAR(std::abs(projectors[j]->overlap(kpoint.getBands()[n], 0) - character), 0.0, 1e-12)
          << "projector " << j << " band " << n;
    }
  }
  EXPECT_GT(largest, 0.1);
  // A band whose coefficients are not loaded has no character.
  kpoint.removeCoefficientsFromMemory();
  EXPECT_EQ(projectors[0]->overlap(kpoint.getBands()[0], 0), std::complex<double>(0.0, 0.0));
}

// ---------------------------------------------------------------- copies

TEST(ProjectorCopy, SharesArraysSplinesAndCacheAndDiffersInMAndHarmonic) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(abinit, {0, 1}));
  // s, then p(-1), p(0), p(1)
  const std::vector<ProjectorPtr>& projectors = augmentation->getProjectors();
  ASSERT_EQ(projectors.size(), 4u);
  const Projector& radial = *projectors[2];
  const Projector& copy = *projectors[1];
  EXPECT_EQ(copy.getM(), -1);
  EXPECT_EQ(radial.getM(), 0);
  EXPECT_EQ(copy.getL(), 1);
  EXPECT_EQ(copy.getOrigIndex(), radial.getOrigIndex());
  EXPECT_EQ(copy.getAtom(), radial.getAtom());
  EXPECT_EQ(copy.getProjectorRec(), radial.getProjectorRec());
  EXPECT_EQ(copy._projectorSpline, radial._projectorSpline);
  EXPECT_EQ(copy._partialwaveDiffSpline, radial._partialwaveDiffSpline);
  EXPECT_EQ(&copy.getPartialwaveDifference(), &radial.getPartialwaveDifference());
  EXPECT_EQ(copy.getPartialwaveGrid(), augmentation->getPartialwaveGrid());
  EXPECT_EQ(copy._cachedRadialFTValues, radial._cachedRadialFTValues);
  EXPECT_EQ(copy._isRadialFTValueCached, radial._isRadialFTValueCached);
  EXPECT_EQ(copy.getPartialwaveIntegrationMethod(), &integrateSimpsonRuleLogarithmicGrid);
  ASSERT_TRUE(copy.getMappedSphericalHarmonic());
  EXPECT_NE(copy.getMappedSphericalHarmonic(), radial.getMappedSphericalHarmonic());
  const Eigen::Vector3d y(0.0, 1.0, 0.0);
  EXPECT_NEAR(copy.getMappedSphericalHarmonic()->value(y), std::sqrt(3.0 / fourPi), 1e-15);  // p_y
  EXPECT_NEAR(radial.getMappedSphericalHarmonic()->value(y), 0.0, 1e-15);                    // p_z
}

TEST(ProjectorCopy, EvaluatesItsTransformThroughItsOwnDataAndOutlivesItsSource) {
  for (_PAWProgram program : {vasp, abinit}) {
    AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(program, {0}));
    ProjectorPtr copy = boost::make_shared<Projector>(*augmentation->getProjectorPtr(0));
    const std::complex<double> before = copy->_projectorRadialFTEvaluationFunction(1.3);
    augmentation.reset();  // the source and its data set are gone
    EXPECT_EQ(copy->_projectorRadialFTEvaluationFunction(1.3), before);
    // A copy whose table is replaced evaluates the new table, not its source's.
    copy->_projectorRec = boost::make_shared<Eigen::ArrayXd>(Eigen::ArrayXd::Constant(100, 3.0));
    copy->_projectorSpline =
        fitInterpolatingCubicSpline(Eigen::ArrayXd::LinSpaced(100, 0.0, 20.0), Eigen::ArrayXd::Constant(100, 3.0));
    EXPECT_NEAR(copy->_projectorRadialFTEvaluationFunction(1.3).real(), 3.0, 1e-12);
  }
}

TEST(ProjectorCopy, WithoutHarmonicOrSplinesEvaluationFailsWithAClearError) {
  AugmentationPtr augmentation = gaussianDataSet(abinit, {0});
  const ProjectorPtr projector = augmentation->getProjectorPtr(0);
  EXPECT_THROW(projector->radialFTValueAtSplineTransformation(1.0), std::logic_error);
  EXPECT_THROW(projector->partialwaveDifferenceValueAt(1.0), std::logic_error);
  EXPECT_THROW(projector->FTValueAt(Eigen::Vector3d(1, 0, 0), 1.0, 0), std::logic_error);
  Projector unknownProgram(augmentation.get(), atomOf("Si"), 0, 0, unknown);
  EXPECT_THROW(unknownProgram._projectorRadialFTEvaluationFunction(1.0), std::bad_function_call);
}

// ---------------------------------------------------------------- real-space values

// A stand-in basis function R(r) = exp(-r).
struct ExponentialBasis {
  double radialValueAt(double r) const { return std::exp(-r); }
};

TEST(PartialwaveDifference, SplineCarriesTheOverlapIntegralOfTheAdaptiveQuadrature) {
  AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(abinit, {0, 1}));
  ExponentialBasis basis;
  for (std::size_t i : {0u, 2u}) {
    const ProjectorPtr projector = augmentation->getProjectors()[i];
    const int l = projector->getL();
    const double factor = 1.0 + projector->getOrigIndex();
    // int r (r^l e^(-b r^2) factor) e^(-r) r dr over the grid, by Boost's own Gauss-Kronrod
    const Eigen::ArrayXd& grid = *projector->getPartialwaveGrid();
    const auto exact = [&](double r) {
      return r * factor * std::pow(r, l) * std::exp(-partialwaveWidth * r * r) * std::exp(-r) * r;
    };
    const double expected =
        boost::math::quadrature::gauss_kronrod<double, 61>::integrate(exact, grid(0), 6.0, 15, 1e-14);
    EXPECT_NEAR(integrateQAGS(projector, &basis), expected, 1e-7 * std::abs(expected)) << "l=" << l;
    EXPECT_NEAR(projector->partialwaveDifferenceTimesRValueAt(0.3), 0.3 * factor * std::pow(0.3, l) * std::exp(-0.36),
                1e-10);
  }
}

// ---------------------------------------------------------------- transform of the difference

//! a PAW crystal whose G-vector grid is given
class GridCrystal : public PAWCrystal {
 public:
  explicit GridCrystal(const Eigen::Vector3i& grid) { _sizeOfGvectorGrid = grid; }
};

TEST(PartialwaveDifferenceTransform, IsBuiltOnlyWithRMSpOnTenWaveNumbersPerGridExtent) {
  GridCrystal crystal(Eigen::Vector3i(30, 30, 45));
  controlFileAsString.clear();
  {
    AugmentationPtr without = preparedDataSet(gaussianDataSet(abinit, {0}, AtomPtr(), &crystal));
    EXPECT_FALSE(without->getProjectorPtr(0)->_partialwaveDiffFTSpline);
    EXPECT_THROW(without->getProjectorPtr(0)->partialwaveDifferenceRadialFTValueAt(1.0), std::logic_error);
  }
  controlFileAsString = "rmsp\n";
  for (_PAWProgram program : {vasp, abinit, qespresso}) {
    AugmentationPtr augmentation = preparedDataSet(gaussianDataSet(program, {0, 2}, AtomPtr(), &crystal));
    for (const ProjectorPtr& projector : augmentation->getProjectors()) {
      const Spline1D& spline = *projector->_partialwaveDiffFTSpline;
      EXPECT_EQ(spline.ctrls().cols(), 460);
      EXPECT_EQ(spline.knots()(0), 0.0);
      EXPECT_EQ(spline.knots()(spline.knots().size() - 1), 46.0);
      // (-i)^l int r^2 D(r) j_l(kappa r) dr at kappa = |k + G| (2 pi included)
      const int l = projector->getL();
      const double factor = 1.0 + projector->getOrigIndex();
      // The table's spacing of 2 pi / 10 in kappa limits the spline to about 1e-5.
      const double tolerance = 1e-4 * gaussianBesselIntegral(0, partialwaveWidth, 0.0);
      for (double kappa : {0.0, 0.9, 3.3, 7.5}) {
        const std::complex<double> expected =
            minusIPower(l) * factor * gaussianBesselIntegral(l, partialwaveWidth, kappa);
        EXPECT_NEAR(std::abs(projector->partialwaveDifferenceRadialFTValueAt(kappa) - expected), 0.0, tolerance)
            << programName(::testing::TestParamInfo<_PAWProgram>(program, 0)) << " l=" << l << " kappa=" << kappa;
      }
    }
  }
  controlFileAsString.clear();
}

}  // namespace
