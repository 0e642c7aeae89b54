// PAW data sets: the (l, m) expansion of the radial projectors, the
// augmentation charges Q_ij by closed form and by quadrature of real data sets, the
// per-atom copies and what they share, and the errors of broken data sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/make_shared.hpp>
#include <boost/math/constants/constants.hpp>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "PAW/realDataSets.h"
#include "PAW/syntheticDataSets.h"

using namespace datasettest;

namespace {

// Tests PAW data sets built by the synthetic and real data-set helpers. blowUpProjectors turns
// each radial projector of angular momentum l into 2l+1 projectors in m order, drawing the
// harmonics from a shared (l, m) map. The augmentation charges Q_ij are checked against a closed
// Gaussian form and against the trapezoid rule. Per-atom copies of an element get their own
// projectors on their own atom, while splines, grid and harmonics stay shared. Spline setup alone
// and side by side must agree to the bit and report failures in projector order, and broken,
// mismatched or non-finite input must be refused with a logged message and an exception.
mapIntIntYlmPtr emptyHarmonicsMap() {
  return boost::make_shared<std::map<std::pair<int, int>, SphericalHarmonicPtr>>();
}

TEST(AugmentationExpansion, GivesOneBlockOfTwoLPlusOneProjectorsPerRadialProjectorInMOrder) {
  // The counts work out as l = 0, 0, 1, 1, 2, giving 1 + 1 + 3 + 3 + 5 = 13 projectors after
  // expansion.
  AugmentationPtr augmentation = gaussianDataSet(vasp, {0, 0, 1, 1, 2});
  const std::vector<ProjectorPtr> radial = augmentation->getProjectors();
  mapIntIntYlmPtr ylmMap = emptyHarmonicsMap();
  augmentation->blowUpProjectors(ylmMap);
  const std::vector<ProjectorPtr>& projectors = augmentation->getProjectors();
  ASSERT_EQ(projectors.size(), 13u);
  // Each radial projector is expanded in place, m running from -l to l, so the blocks keep the
  // radial order.
  const std::vector<std::pair<int, int>> lm = {{0, 0}, {0, 0},  {1, -1}, {1, 0}, {1, 1}, {1, -1}, {1, 0},
                                               {1, 1}, {2, -2}, {2, -1}, {2, 0}, {2, 1}, {2, 2}};
  // The original index of each expanded projector is its radial projector's position, repeated
  // 2l+1 times.
  const std::vector<int> origin = {0, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4};
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(projectors[i]->getL(), lm[i].first) << i;
    EXPECT_EQ(projectors[i]->getM(), lm[i].second) << i;
    EXPECT_EQ(projectors[i]->getOrigIndex(), origin[i]) << i;
    EXPECT_EQ(projectors[i]->getMappedSphericalHarmonic(), ylmMap->at(lm[i])) << i;
    // Every copy of a radial projector must carry the same cached radial Fourier values as its
    // source.
    EXPECT_EQ(projectors[i]->_cachedRadialFTValues, radial[static_cast<std::size_t>(origin[i])]->_cachedRadialFTValues);
  }
  // The radial projectors themselves stand at m = 0, the s projectors uncopied.
  for (std::size_t i : {0u, 1u, 3u, 6u, 10u}) {
    EXPECT_EQ(projectors[i], radial[static_cast<std::size_t>(projectors[i]->getOrigIndex())]) << i;
  }
  // The map holds one harmonic per distinct (l, m), which is 1 + 3 + 5 = 9, even though l = 1
  // occurs twice.
  EXPECT_EQ(ylmMap->size(), 9u);
  // Expansion leaves the count of original projectors at the radial count, 5.
  EXPECT_EQ(augmentation->getNumberOfOriginalProjectors(), 5u);
}

TEST(AugmentationExpansion, ReusesTheHarmonicsAlreadyInTheCrystalsMap) {
  mapIntIntYlmPtr ylmMap = emptyHarmonicsMap();
  const SphericalHarmonicPtr existing = boost::make_shared<SphericalHarmonic>(1, 1);
  (*ylmMap)[std::make_pair(1, 1)] = existing;
  AugmentationPtr first = gaussianDataSet(vasp, {1});
  AugmentationPtr second = gaussianDataSet(vasp, {1, 0});
  first->blowUpProjectors(ylmMap);
  second->blowUpProjectors(ylmMap);
  EXPECT_EQ(ylmMap->at(std::make_pair(1, 1)), existing);
  // For l = 1, indices 0, 1 and 2 are m = -1, 0 and 1, so index 2 is the seeded (1, 1).
  EXPECT_EQ(first->getProjectors()[2]->getMappedSphericalHarmonic(), existing);
  EXPECT_EQ(second->getProjectors()[2]->getMappedSphericalHarmonic(), existing);
  // The (1, -1) harmonic created during the first expansion is found and reused by the second.
  EXPECT_EQ(first->getProjectors()[0]->getMappedSphericalHarmonic(),
            second->getProjectors()[0]->getMappedSphericalHarmonic());
}

TEST(AugmentationExpansion, ADataSetWithoutProjectorsIsValid) {
  // Every later step must accept an empty projector list and leave Q as a 0 x 0 matrix.
  Augmentation augmentation(atomOf("Si"), nullptr);
  EXPECT_TRUE(augmentation.isProjectorsEmpty());
  augmentation.initializeSplines();
  augmentation.blowUpProjectors(emptyHarmonicsMap());
  augmentation.calculateNonSphericalAugmentationCharge();
  EXPECT_TRUE(augmentation.isProjectorsEmpty());
  EXPECT_EQ(augmentation.getNonSphericalAugmentationCharges().size(), 0);
}

// ---------------------------------------------------------------- Q_ij

TEST(AugmentationCharges, AreTheOverlapIntegralsOfThePartialWavesBetweenEqualL) {
  // AE_i = (1 + i) r^l exp(-b r^2) and PS = 0: Q_ij = (1 + i)(1 + j) int r^(2l+2) exp(-2 b r^2) dr.
  AugmentationPtr augmentation = gaussianDataSet(abinit, {0, 0, 1});
  augmentation->calculateNonSphericalAugmentationCharge();
  const Eigen::MatrixXd& q = augmentation->getNonSphericalAugmentationCharges();
  ASSERT_EQ(q.rows(), 3);
  const double pi = boost::math::constants::pi<double>();
  // The product of two partial waves carries exp(-2 b r^2), so the Gaussian exponent of the
  // integrand is c = 2b.
  const double c = 2.0 * partialwaveWidth;
  // s is the integral from 0 to infinity of r^2 exp(-c r^2), which is sqrt(pi) / (4 c^(3/2)).
  const double s = std::sqrt(pi) / (4.0 * std::pow(c, 1.5));
  // p is the integral of r^4 exp(-c r^2), which is 3 sqrt(pi) / (8 c^(5/2)), the l = 1 case of
  // r^(2l+2).
  const double p = 3.0 * std::sqrt(pi) / (8.0 * std::pow(c, 2.5));
  Eigen::MatrixXd expected(3, 3);
  // The prefactors (1 + i)(1 + j) give 1s, 2s and 4s for the two s waves, and 3 * 3 = 9 for the p
  // wave at i = 2; entries between different l are 0.
  expected << s, 2 * s, 0, 2 * s, 4 * s, 0, 0, 0, 9 * p;
  EXPECT_TRUE(q.isApprox(expected, 1e-9)) << q;
}

TEST(AugmentationCharges, OfTheRealABINITDataSetsAgreeWithTheTrapezoidRule) {
  // The reader leaves Q_ij to the data set; the trapezoid rule on the same partial waves is an
  // independent, slightly coarser quadrature of the same integral.
  for (Source source : {Source::abinitSilicon, Source::abinitIron}) {
    AugmentationPtr augmentation = readDataSet(source);
    const Eigen::MatrixXd& q = augmentation->getNonSphericalAugmentationCharges();
    const std::vector<ProjectorPtr>& projectors = augmentation->getProjectors();
    ASSERT_EQ(q.rows(), static_cast<Eigen::Index>(projectors.size())) << nameOf(source);
    const Eigen::ArrayXd& r = *augmentation->getPartialwaveGrid();
    for (const ProjectorPtr& a : projectors) {
      for (const ProjectorPtr& b : projectors) {
        // Q is indexed by original (radial) projector index.
        const double value = q(a->getOrigIndex(), b->getOrigIndex());
        if (a->getL() != b->getL()) {
          EXPECT_EQ(value, 0.0);
          continue;
        }
        // The integrand is r^2 (AE_i AE_j - PS_i PS_j), the same difference the data set's Q_ij
        // integrates.
        const Eigen::ArrayXd f = r.square() * (a->getPartialwaveAE() * b->getPartialwaveAE() -
                                               a->getPartialwavePS() * b->getPartialwavePS());
        double trapezoid = 0.0;
        // The rule uses each interval's own width, so a non-uniform logarithmic grid is handled.
        for (Eigen::Index k = 1; k < r.size(); ++k) trapezoid += 0.5 * (f(k) + f(k - 1)) * (r(k) - r(k - 1));
        // The tolerance is relative for large charges and absolute (1e-4) for those below 1.
        EXPECT_NEAR(value, trapezoid, 1e-4 * std::max(1.0, std::abs(trapezoid)))
            << nameOf(source) << " Q(" << a->getOrigIndex() << ", " << b->getOrigIndex() << ")";
      }
    }
  }
}

TEST(AugmentationCharges, QijConnectsOnlyProjectorsOfOneAtomWithEqualLAndM) {
  AugmentationPtr element = gaussianDataSet(vasp, {1, 1});
  Eigen::MatrixXd charges(2, 2);
  // The comma initializer fills rows first, so Q(0, 1) = 0.2 and Q(1, 0) = 0.3 differ, and any
  // transposition in getQIJ would show.
  charges << 0.1, 0.2, 0.3, 0.4;
  element->setNonSphericalAugmentationCharges(charges);
  // Expansion comes before copying, so each copy inherits six projectors (two l = 1 blocks).
  element->blowUpProjectors(emptyHarmonicsMap());
  // Two atoms of the same element, each with its own copy.
  AugmentationPtr first = boost::make_shared<Augmentation>(*element);
  AugmentationPtr second = boost::make_shared<Augmentation>(*element);
  AtomPtr atom0 = atomOf("Si", 0);
  AtomPtr atom1 = atomOf("Si", 1, Eigen::Vector3d(0.25, 0.25, 0.25));
  first->setAtom(atom0);
  second->setAtom(atom1);
  const std::vector<ProjectorPtr>& a = first->getProjectors();  // p(-1, 0, 1) of radial 0, then of radial 1
  const std::vector<ProjectorPtr>& b = second->getProjectors();
  // a[2] is m = 1 of radial 0 and a[5] is m = 1 of radial 1, which gives Q(0, 1) = 0.2.
  EXPECT_EQ(first->getQIJ(a[2], a[5]), 0.2);  // m = 1 copies of radial projectors 0 and 1
  // The reversed order gives Q(1, 0) = 0.3, so getQIJ keeps the order of its arguments.
  EXPECT_EQ(first->getQIJ(a[5], a[2]), 0.3);
  // a[4] is m = 0 of radial 1, which gives Q(1, 1) = 0.4.
  EXPECT_EQ(first->getQIJ(a[4], a[4]), 0.4);
  EXPECT_EQ(first->getQIJ(a[1], a[5]), 0.0);  // m = 0 with m = 1
  EXPECT_EQ(first->getQIJ(a[2], b[2]), 0.0);  // different atoms of one element
  // b[0] and b[3] are the m = -1 copies of radials 0 and 1 on the second atom, which gives Q(0, 1)
  // again.
  EXPECT_EQ(second->getQIJ(b[0], b[3]), 0.2);
}

// ---------------------------------------------------------------- copies

TEST(AugmentationCopy, HasItsOwnProjectorsOnItsAtomSharingTheElementsData) {
  AugmentationPtr element = gaussianDataSet(abinit, {0, 1});
  element->initializeSplines();
  element->blowUpProjectors(emptyHarmonicsMap());
  Augmentation copy(*element);
  AtomPtr atom = atomOf("Si", 5);
  copy.setAtom(atom);
  EXPECT_EQ(copy.getAtom(), atom);
  EXPECT_EQ(copy.getTitle(), element->getTitle());
  EXPECT_EQ(copy.getNumberOfElectrons(), element->getNumberOfElectrons());
  EXPECT_EQ(copy.getNumberOfOriginalProjectors(), 2u);
  // Both must point at the same grid object.
  EXPECT_EQ(copy.getPartialwaveGrid(), element->getPartialwaveGrid());
  EXPECT_EQ(copy.getNonSphericalAugmentationCharges(), element->getNonSphericalAugmentationCharges());
  // The charges compare equal but live in separate storage, so the matrix is held by value in each
  // copy.
  EXPECT_NE(copy.getNonSphericalAugmentationCharges().data(), element->getNonSphericalAugmentationCharges().data());
  ASSERT_EQ(copy.getProjectors().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Projector& own = *copy.getProjectors()[i];
    const Projector& source = *element->getProjectors()[i];
    EXPECT_NE(&own, &source);
    EXPECT_EQ(own.getAugmentation(), &copy);
    EXPECT_EQ(own.getAtom(), atom);
    EXPECT_NE(source.getAtom(), atom);
    EXPECT_EQ(own.getM(), source.getM());
    EXPECT_EQ(own.getMappedSphericalHarmonic(), source.getMappedSphericalHarmonic());
    // Splines and the cache flag carry over unchanged, so spline work done on the element is not
    // repeated per atom.
    EXPECT_EQ(own._projectorSpline, source._projectorSpline);
    EXPECT_EQ(own._isRadialFTValueCached, source._isRadialFTValueCached);
  }
}

TEST(AugmentationGrid, IsSharedByTheProjectorsAndALaterGridLeavesEarlierOnesAlone) {
  AugmentationPtr augmentation = gaussianDataSet(vasp, {0, 0});
  const ArrayXdPtr grid = augmentation->getPartialwaveGrid();
  EXPECT_EQ(augmentation->getProjectorPtr(0)->getPartialwaveGrid(), grid);
  // A new grid replaces the data set's grid pointer, and projectors pick it up only when their
  // partial waves are set afterwards.
  augmentation->setPartialwaveGrid(Eigen::ArrayXd::LinSpaced(600, 0.01, 6.0));
  augmentation->setPartialwaveDifferenceForProjector(1, Eigen::ArrayXd::Zero(600), Eigen::ArrayXd::Ones(600));
  // Projector 0 was not reset, so it keeps the grid it already had.
  EXPECT_EQ(augmentation->getProjectorPtr(0)->getPartialwaveGrid(), grid);
  EXPECT_NE(augmentation->getProjectorPtr(1)->getPartialwaveGrid(), grid);
  EXPECT_EQ(augmentation->getProjectorPtr(1)->getPartialwaveGrid(), augmentation->getPartialwaveGrid());
}

// ---------------------------------------------------------------- splines of several elements

// The splines of several elements set up as one pool of work are those of each element
// set up alone, to the last bit, whichever thread computed which wave number.
TEST(AugmentationSplines, OfSeveralElementsSideBySideEqualThoseOfEachAlone) {
  struct Case {
    _PAWProgram program;
    std::vector<int> ls;
  };
  const std::vector<Case> cases = {{qespresso, {0, 0, 1, 1, 2}}, {abinit, {0, 1}}, {qespresso, {2, 2}}};
  std::vector<AugmentationPtr> alone, together;
  std::vector<Augmentation*> pool;
  for (const Case& c : cases) {
    alone.push_back(gaussianDataSet(c.program, c.ls));
    alone.back()->initializeSplines();
    together.push_back(gaussianDataSet(c.program, c.ls));
    pool.push_back(together.back().get());
  }
  // The together data sets get no setup of their own beforehand; this one call does all their
  // splines.
  Augmentation::initializeSplinesSideBySide(pool);
  for (std::size_t e = 0; e < cases.size(); ++e) {
    for (std::size_t i = 0; i < cases[e].ls.size(); ++i) {
      const Projector& one = *alone[e]->getProjectorPtr(static_cast<int>(i));
      const Projector& pooled = *together[e]->getProjectorPtr(static_cast<int>(i));
      ASSERT_TRUE(one.getProjectorRec() && pooled.getProjectorRec()) << e << " " << i;
      // The reciprocal-grid projector arrays must match element by element exactly, with no
      // tolerance.
      EXPECT_TRUE((*one.getProjectorRec() == *pooled.getProjectorRec()).all()) << e << " " << i;
      for (double r : {0.05, 0.4, 1.3}) {
        EXPECT_EQ(one.partialwaveDifferenceValueAt(r), pooled.partialwaveDifferenceValueAt(r)) << e << " " << i;
      }
      for (double kappa : {0.0, 0.7, 3.1}) {
        EXPECT_EQ(one.radialFTValueAtSplineTransformation(kappa), pooled.radialFTValueAtSplineTransformation(kappa))
            << e << " " << i;
      }
    }
  }
}

// A failure among elements set up side by side reports as element by element: the first
// failing element's lines in projector order, each as its projector gives it alone, then
// its first failure; a later broken element is not reported.
TEST(AugmentationSplines, OfSeveralElementsReportTheFirstFailingElementInProjectorOrder) {
  // Projector i gets 3 + i values on a 600-point grid, so projector 1 fails with 4 values and
  // projector 3 with 6.
  const auto broken = [](const std::vector<int>& brokenProjectors) {
    AugmentationPtr augmentation = gaussianDataSet(vasp, {0, 0, 1, 1});
    for (int i : brokenProjectors) augmentation->getProjectorPtr(i)->setPartialwaveDifference(Eigen::ArrayXd::Zero(3 + i));
    return augmentation;
  };
  std::string expected;
  {
    // each projector of the first broken element alone, in order
    AugmentationPtr reference = broken({1, 3});
    for (int i : {1, 3}) {
      const RunLogCapture log;
      EXPECT_THROW(reference->getProjectorPtr(i)->setupSplineInterpolation(), std::invalid_argument);
      // The logs of the reference's two failing projectors, taken one at a time, are concatenated
      // into the expected text.
      expected += log.text();
    }
  }
  ASSERT_NE(expected.find("600 abscissae but 4 values"), std::string::npos) << expected;
  ASSERT_NE(expected.find("600 abscissae but 6 values"), std::string::npos) << expected;

  // The good element comes first in the pool, and the second broken element (projector 0, 3
  // values) comes after the first failing one.
  const AugmentationPtr good = gaussianDataSet(vasp, {0, 1}), first = broken({1, 3}), second = broken({0});
  const RunLogCapture log;
  try {
    Augmentation::initializeSplinesSideBySide({good.get(), first.get(), second.get()});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    // The exception is the first failure of the first failing element, which is projector 1 with 4
    // values.
    EXPECT_NE(std::string(error.what()).find("but 4 values"), std::string::npos) << error.what();
  }
  // The log must equal exactly the two lines of the first broken element, with nothing from the
  // later one.
  EXPECT_EQ(log.text(), expected);
  // A failure elsewhere in the pool does not stop the good element's splines from being built.
  EXPECT_TRUE(good->getProjectorPtr(1)->_partialwaveDiffSpline);
}

// ---------------------------------------------------------------- broken data sets

TEST(AugmentationErrors, ABrokenProjectorFailsTheSplinesAfterTheParallelRegionWithItsMessage) {
  AugmentationPtr augmentation = gaussianDataSet(vasp, {0, 0, 1, 1});
  // Three values against the 600-point grid make only projector 2 fail.
  augmentation->getProjectorPtr(2)->setPartialwaveDifference(Eigen::ArrayXd::Zero(3));
  RunLogCapture log;
  EXPECT_THROW(augmentation->initializeSplines(), std::invalid_argument);
  EXPECT_NE(log.text().find("ERROR: cubic spline of a radial function: 600 abscissae but 3 values"), std::string::npos)
      << log.text();
  // The others were prepared.
  EXPECT_TRUE(augmentation->getProjectorPtr(3)->_partialwaveDiffSpline);
}

TEST(AugmentationErrors, MismatchedPartialWavesAndIndicesOutsideTheDataSetAreReported) {
  AugmentationPtr augmentation = gaussianDataSet(vasp, {0});
  {
    RunLogCapture log;
    // The pseudo wave has 5 values and the all-electron wave has 4, so the lengths disagree.
    EXPECT_THROW(
        augmentation->setPartialwaveDifferenceForProjector(0, Eigen::ArrayXd::Zero(5), Eigen::ArrayXd::Zero(4)),
        std::runtime_error);
    EXPECT_EQ(log.text(),
              "ERROR: PAW data set of Si: projector 0 has 5 pseudo but 4 all-electron partial-wave values\n");
  }
  {
    RunLogCapture log;
    // Index 1 is past the single projector, and the message gives the count that does exist.
    EXPECT_THROW(augmentation->getProjectorPtr(1), std::runtime_error);
    EXPECT_EQ(log.text(), "ERROR: PAW data set of Si has no projector 1 (it has 1)\n");
  }
  {
    // An empty matrix makes even Q(0, 0) unavailable.
    augmentation->setNonSphericalAugmentationCharges(Eigen::MatrixXd());
    RunLogCapture log;
    const ProjectorPtr projector = augmentation->getProjectorPtr(0);
    EXPECT_THROW(augmentation->getQIJ(projector, projector), std::runtime_error);
    EXPECT_EQ(log.text(), "ERROR: PAW data set of Si: no augmentation charge Q(0, 0) in its 0 x 0 matrix\n");
  }
}

// The distance from the duality <p~_i|phi~_j> = delta_ij, integrated by the rule of the data
// set's program: the Gaussian sets, whose pseudo partial waves are 0, are 1 from it on the
// diagonal; made dual as a generator makes them (phi~_i = p~_i / <p~_i|p~_i> under the same
// rule, one projector per l) they are dual to rounding, and their doubles are 1 from it again.
TEST(AugmentationDuality, IsMeasuredByTheRuleOfTheDataSetsProgram) {
  for (const _PAWProgram program : {abinit, qespresso}) {
    SCOPED_TRACE(program == abinit ? "abinit" : "qespresso");
    AugmentationPtr augmentation = gaussianDataSet(program, {0, 1, 2});
    EXPECT_EQ(projectorNonDuality(*augmentation), 1.0);
    for (const double scale : {1.0, 2.0}) {
      for (int i = 0; i < 3; ++i) {
        const ProjectorPtr p = augmentation->getProjectorPtr(i);
        const Eigen::ArrayXd& r = *p->getProjectorGridReal();
        const Eigen::ArrayXd& projector = *p->getProjectorReal();
        // Dividing by <p|p> under the projector grid's rule, with the r^2 weight, makes <p|phi>
        // equal to scale, so the distance is scale - 1: that is 0 for scale 1 and 1 for scale 2.
        const Eigen::ArrayXd dual = scale * projector / p->integrateOverProjectorGrid(projector.square() * r.square());
        // Only the pseudo wave is replaced; the all-electron wave is passed back unchanged.
        augmentation->setPartialwaveDifferenceForProjector(i, dual, p->getPartialwaveAE());
      }
      EXPECT_NEAR(projectorNonDuality(*augmentation), scale - 1.0, 1e-13) << scale;
    }
  }
}

// Every function and matrix a data set hands on is a finite number; the first that is not is
// named with the file, the function and the value.
TEST(AugmentationFiniteness, ANonFiniteFunctionOrChargeIsRefusedByFileAndFunction) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  AugmentationPtr augmentation = gaussianDataSet(abinit, {0, 1});
  // The intact data set must pass without throwing.
  checkFiniteDataSet(*augmentation, "gauss.xml");
  const std::vector<std::pair<std::function<void(Augmentation&)>, std::string>> cases = {
      {[nan](Augmentation& a) {
         Eigen::MatrixXd q = a.getNonSphericalAugmentationCharges();
         // Messages count from 1, so q(0, 1) is reported as Q_1,2.
         q(0, 1) = nan;
         a.setNonSphericalAugmentationCharges(q);
       },
       "ERROR: gauss.xml: the augmentation charge Q_1,2 of its partial waves is nan, not a finite number\n"},
      {[inf](Augmentation& a) {
         Eigen::ArrayXd ae = a.getProjectorPtr(1)->getPartialwaveAE();
         // Zero-based value 7 of projector index 1 is reported as value 8 of projector 2.
         ae(7) = inf;
         a.setPartialwaveDifferenceForProjector(1, a.getProjectorPtr(1)->getPartialwavePS(), ae);
       },
       "ERROR: gauss.xml: the all-electron partial wave of projector 2: value 8 is inf, not a finite number\n"},
      {[nan](Augmentation& a) {
         Eigen::ArrayXd p = *a.getProjectorPtr(0)->getProjectorReal();
         p(0) = nan;
         a.getProjectorPtr(0)->setProjectorReal(p);
       },
       "ERROR: gauss.xml: the projector function of projector 1: value 1 is nan, not a finite number\n"},
  };
  for (const auto& c : cases) {
    // A fresh data set for each case ensures only that case's single fault is present.
    AugmentationPtr damaged = gaussianDataSet(abinit, {0, 1});
    c.first(*damaged);
    RunLogCapture log;
    EXPECT_THROW(checkFiniteDataSet(*damaged, "gauss.xml"), std::runtime_error);
    EXPECT_EQ(log.text(), c.second);
  }
}

}  // namespace
