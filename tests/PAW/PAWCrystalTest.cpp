// The PAW crystal's own services: the data sets per atom, the joint projector
// list with its Q_ij matrix, the valence configurations and the symmetry box.

#include "PAW/PAWCrystal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "PAW/Projector.h"
#include "PAW/radialTransforms.h"
#include "common/constants.h"
#include "math/numericalIntegration.h"
#include "pawTestSupport.h"

namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------- real data sets

class ProjectorListAndQij : public ::testing::TestWithParam<pawtest::Calculation> {};

TEST_P(ProjectorListAndQij, ListRunsAtomByAtomAndQijIsSymmetricAndBlockDiagonalByAtomLAndM) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam()), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();

  std::vector<ProjectorPtr> expected;
  for (const AugmentationPtr& augmentation : crystal->getAugmentations()) {
    const std::vector<ProjectorPtr>& projectors = augmentation->getProjectors();
    for (std::size_t p = 0; p < projectors.size(); ++p) {
      // blocks of m = -l .. l
      if (p > 0 && projectors[p]->getOrigIndex() == projectors[p - 1]->getOrigIndex()) {
        EXPECT_EQ(projectors[p]->getM(), projectors[p - 1]->getM() + 1);
      } else {
        EXPECT_EQ(projectors[p]->getM(), -projectors[p]->getL());
      }
    }
    expected.insert(expected.end(), projectors.begin(), projectors.end());
  }
  for (const PAWKpointPtr& kpoint : crystal->getKpoints()) EXPECT_EQ(kpoint->getAllProjectors(), expected);

  const Eigen::MatrixXd& q = crystal->getAllProjectorQij();
  ASSERT_EQ(q.rows(), static_cast<Eigen::Index>(expected.size()));
  ASSERT_EQ(q.cols(), q.rows());
  EXPECT_LE((q - q.transpose()).cwiseAbs().maxCoeff(), 1e-12 * q.cwiseAbs().maxCoeff());
  int coupledRadialProjectors = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    for (std::size_t j = 0; j < expected.size(); ++j) {
      const Projector& a = *expected[i];
      const Projector& b = *expected[j];
      const double entry = q(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j));
      if (a.getAtom() != b.getAtom() || a.getL() != b.getL() || a.getM() != b.getM()) {
        EXPECT_EQ(entry, 0.0) << i << " " << j;
        continue;
      }
      const Eigen::MatrixXd& charges = a.getAugmentation()->getNonSphericalAugmentationCharges();
      EXPECT_EQ(entry, charges(a.getOrigIndex(), b.getOrigIndex()));
      if (a.getOrigIndex() != b.getOrigIndex() && entry != 0.0) ++coupledRadialProjectors;
    }
  }
  EXPECT_GT(coupledRadialProjectors, 0);
}

//! a calculation with the number of ordered pairs of its PAW spheres that overlap
struct SphereCase {
  pawtest::Calculation calculation;
  std::size_t overlaps;
};

class AtomSphereIntegralsOfDataSets : public ::testing::TestWithParam<SphereCase> {};

//! t^H m t: a Gram matrix is symmetric and has no negative eigenvalue (to rounding)
void expectGramMatrix(const Eigen::MatrixXd& gram, const std::string& what) {
  EXPECT_LE((gram - gram.transpose()).cwiseAbs().maxCoeff(), 1e-14 * gram.cwiseAbs().maxCoeff()) << what;
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(gram);
  EXPECT_GE(eigen.eigenvalues().minCoeff(), -1e-12 * gram.cwiseAbs().maxCoeff()) << what;
}

// The radial integrals behind the least spilling of a band, held to what the data sets and
// the structure fix independently: the partial waves' integrals give the data set's own Q_ij
// (to the trapezoid rule's error, of order h^2/12 = 1.3e-5 of the integrand's size on a
// logarithmic grid of step h = 0.0125, as Quantum ESPRESSO's), the overlaps of the
// differences and of them over the lens another sphere cuts out are Gram matrices (symmetric, no negative
// eigenvalue), a lens holds no more than the whole (the difference is again a Gram matrix), and
// the spheres overlap where the bond is shorter than two sphere radii: diamond Si (2.35 A)
// none, H2 (0.74 A) each other, once from either side.
TEST_P(AtomSphereIntegralsOfDataSets, GiveTheDataSetsQijAndGramMatricesAndFindOverlappingSpheres) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam().calculation), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const std::vector<AtomSphereIntegrals>& atoms = crystal->getAtomSphereIntegrals();
  ASSERT_EQ(atoms.size(), crystal->getAtoms().size());
  const std::vector<ProjectorPtr>& projectors = crystal->getKpoints().front()->getAllProjectors();
  double largestRadius = 0.0;
  for (const AtomSphereIntegrals& atom : atoms) {
    ASSERT_FALSE(atom.projectors.empty());
    double largestCharge = 0.0;
    for (const Eigen::Index p : atom.projectors) {
      const Projector& projector = *projectors[static_cast<std::size_t>(p)];
      largestCharge = std::max(largestCharge, projector.getAugmentation()->getNonSphericalAugmentationCharges().cwiseAbs().maxCoeff());
      largestRadius = std::max(largestRadius, projector.getCutOffRadius());
    }
    EXPECT_EQ(atom.radius, largestRadius);
    for (const Eigen::Index i : atom.projectors) {
      const ProjectorPtr& a = projectors[static_cast<std::size_t>(i)];
      for (const Eigen::Index j : atom.projectors) {
        const ProjectorPtr& b = projectors[static_cast<std::size_t>(j)];
        if (a->getL() != b->getL() || a->getM() != b->getM()) continue;
        const Eigen::Index points = std::min({a->getPartialwaveGrid()->size(), a->getPartialwaveAE().size(),
                                              b->getPartialwaveAE().size()});
        const Eigen::ArrayXd r = a->getPartialwaveGrid()->head(points);
        const double charge = integrateTrapezoidalRule(
            r, r.square() * (a->getPartialwaveAE().head(points) * b->getPartialwaveAE().head(points) -
                             a->getPartialwavePS().head(points) * b->getPartialwavePS().head(points)));
        EXPECT_LE(std::abs(charge - a->getAugmentation()->getQIJ(a, b)), 1e-4 * largestCharge) << i << " " << j;
      }
    }
    expectGramMatrix(atom.differences, "differences");
    EXPECT_GT(atom.differences.trace(), 0.0);
    ASSERT_EQ(atom.lenses.size(), atom.lensSizes.size());
    for (std::size_t t = 0; t < atom.lenses.size(); ++t) {
      expectGramMatrix(atom.lenses[t], "lens " + std::to_string(t));
      expectGramMatrix(atom.differences - atom.lenses[t], "what lens " + std::to_string(t) + " leaves");
      EXPECT_GE(atom.lensSizes[t], atom.lenses[t].operatorNorm());
    }
  }
  const std::vector<SphereOverlap>& overlaps = crystal->getSphereOverlaps();
  EXPECT_EQ(overlaps.size(), GetParam().overlaps) << "sphere radius " << largestRadius;
  for (const SphereOverlap& overlap : overlaps) {
    ASSERT_LT(overlap.first, atoms.size());
    ASSERT_LT(overlap.second, atoms.size());
    EXPECT_LT(overlap.firstLens, atoms[overlap.first].lenses.size());
    EXPECT_LT(overlap.secondLens, atoms[overlap.second].lenses.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Calculations, AtomSphereIntegralsOfDataSets,
                         ::testing::Values(SphereCase{pawtest::Calculation{"q-si", "qe", "si"}, 0},
                                           SphereCase{pawtest::Calculation{"q-h2", "qe", "h2"}, 2},
                                           SphereCase{pawtest::Calculation{"a-si", "abinit", "si"}, 0},
                                           SphereCase{pawtest::Calculation{"a-h2", "abinit", "h2"}, 2}),
                         [](const ::testing::TestParamInfo<SphereCase>& info) {
                           return info.param.calculation.program + "_" + info.param.calculation.folder;
                         });

// The transforms of the partial-wave differences, read between their wave numbers, against the
// Bessel integral of the same tabulated difference taken directly: within the four-point
// remainder each table carries. And the least spillings lie within the few per cent that the
// data sets' partial waves miss of completeness.
TEST_P(AtomSphereIntegralsOfDataSets, DifferenceTransformsAreHeldAndTheLeastSpillingsAreNearZero) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam().calculation), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const std::vector<ProjectorPtr>& projectors = crystal->getKpoints().front()->getAllProjectors();
  const auto& tables = crystal->getPartialwaveDifferenceTables();
  ASSERT_EQ(tables.size(), projectors.size());
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    ASSERT_TRUE(tables[p]);
    const PartialwaveDifferenceTable& table = *tables[p];
    const Projector& projector = *projectors[p];
    const Eigen::ArrayXd& grid = *projector.getPartialwaveGrid();
    const Eigen::Index points = std::min(grid.size(), projector.getPartialwaveAE().size());
    const Eigen::ArrayXd r = grid.head(points);
    const Eigen::ArrayXd difference = projector.getPartialwaveAE().head(points) - projector.getPartialwavePS().head(points);
    const double last = table.spacing * static_cast<double>(table.values.size() - 1);
    Eigen::ArrayXd between(7);
    between << 0.37 * table.spacing, 0.1 * last, 0.25 * last + 0.5 * table.spacing, 0.5 * last, 0.71 * last, 0.9 * last,
        last - 0.5 * table.spacing;
    const Eigen::ArrayXd direct =
        fourPi * radialBesselIntegrals(r, r.square() * difference, projector.getL(), between, 1.0, integrateTrapezoidalRule, r);
    for (Eigen::Index i = 0; i < between.size(); ++i) {
      EXPECT_LE(std::abs(table.valueAt(between(i)) - direct(i)), table.interpolationError + 1e-12 * std::abs(direct(i)))
          << "projector " << p << " at " << between(i);
    }
    EXPECT_LE(table.interpolationError, 1e-6 * (1.0 + 1e-12));
  }
  for (const PAWKpointPtr& kpoint : {crystal->getKpoints().front(), crystal->getKpoints().back()}) {
    pawtest::prepareKpoint(*crystal, *kpoint);
    const std::vector<Eigen::VectorXd> floors = kpoint->tightSpillingFloors(0.0);
    for (std::size_t s = 0; s < floors.size(); ++s) {
      for (Eigen::Index b = 0; b < floors[s].size(); ++b) {
        EXPECT_LT(std::abs(floors[s](b)), 0.05) << "band " << b + 1 << " spin " << s + 1;
      }
    }
    kpoint->freeWavefunctionCharacters();
    kpoint->removeCoefficientsFromMemory();
  }
}

// Partial waves of one l on one grid read their transforms at the same wave numbers, so that
// the Bessel values are made once: each table must still be, to the bit, the one its difference
// gives alone at those wave numbers, and the common spacing must keep every member's four-point
// remainder within the allowance.
TEST_P(AtomSphereIntegralsOfDataSets, DifferenceTablesSharingWaveNumbersEqualTablesMadeAlone) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam().calculation), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const std::vector<ProjectorPtr>& projectors = crystal->getKpoints().front()->getAllProjectors();
  const auto& tables = crystal->getPartialwaveDifferenceTables();
  ASSERT_EQ(tables.size(), projectors.size());
  int sharedPairs = 0;
  for (std::size_t p = 0; p < projectors.size(); ++p) {
    ASSERT_TRUE(tables[p]);
    const PartialwaveDifferenceTable& table = *tables[p];
    const Projector& projector = *projectors[p];
    const Eigen::ArrayXd& grid = *projector.getPartialwaveGrid();
    Eigen::Index points =
        std::min({grid.size(), projector.getPartialwaveAE().size(), projector.getPartialwavePS().size()});
    Eigen::ArrayXd difference = projector.getPartialwaveAE().head(points) - projector.getPartialwavePS().head(points);
    // the trapezoid sum over the difference up to its first zero beyond the sphere
    Eigen::Index last = points - 1;
    while (last > 0 && difference(last) == 0.0) --last;
    points = std::min(points, last + 2);
    difference.conservativeResize(points);
    const Eigen::ArrayXd r = grid.head(points);
    const auto count = table.values.size();
    const Eigen::ArrayXd waveNumbers = Eigen::ArrayXd::LinSpaced(count, 0.0, table.spacing * static_cast<double>(count - 1));
    const Eigen::ArrayXd alone =
        fourPi * radialBesselIntegrals(r, r.square() * difference, projector.getL(), waveNumbers, 1.0,
                                       integrateTrapezoidalRule, r);
    ASSERT_EQ(alone.size(), count);
    for (Eigen::Index j = 0; j < count; ++j) {
      EXPECT_EQ(std::memcmp(&alone(j), &table.values(j), sizeof(double)), 0)
          << "projector " << p << " wave number " << j << ": " << alone(j) << " against " << table.values(j);
    }
    // its own remainder at the spacing it has: at most the bound it carries, within the allowance
    const double fourthDerivative = fourPi * integrateTrapezoidalRule(r, r.pow(6) * difference.abs());
    const double remainder = std::pow(table.spacing, 4) * fourthDerivative / 24.0;
    EXPECT_LE(remainder, table.interpolationError * (1.0 + 1e-12)) << "projector " << p;
    EXPECT_LE(table.interpolationError, 1e-6 * (1.0 + 1e-12)) << "projector " << p;
    for (std::size_t q = 0; q < p; ++q) {
      const Projector& other = *projectors[q];
      if (other.getPartialwaveGrid() != projector.getPartialwaveGrid() || other.getL() != projector.getL()) continue;
      EXPECT_EQ(tables[q]->spacing, table.spacing) << "projectors " << q << " and " << p;
      EXPECT_EQ(tables[q]->values.size(), count) << "projectors " << q << " and " << p;
      if (&other.getPartialwaveAE() != &projector.getPartialwaveAE()) ++sharedPairs;
    }
  }
  // every data set here has two partial waves of one l, so the sharing is put to the test
  EXPECT_GT(sharedPairs, 0);
}

//! int_lo^hi of the grid function f (linear between its points, 0 beyond its last) times weight(s)
//! by the midpoint rule on n equal steps
template <class Weight>
double fineIntegral(const Eigen::ArrayXd& grid, const Eigen::ArrayXd& f, double lo, double hi, int n, Weight weight) {
  if (!(hi > lo)) return 0.0;
  const double step = (hi - lo) / n;
  double sum = 0.0;
  Eigen::Index k = 0;
  for (int i = 0; i < n; ++i) {
    const double s = lo + (i + 0.5) * step;
    while (k + 1 < grid.size() && grid(k + 1) < s) ++k;
    if (k + 1 >= grid.size() || s < grid(0)) continue;
    const double x = (s - grid(k)) / (grid(k + 1) - grid(k));
    sum += weight(s) * ((1.0 - x) * f(k) + x * f(k + 1));
  }
  return sum * step;
}

// Where two PAW spheres overlap, what their partial-wave differences add to the rebuilt band's
// norm is <D_a|D_b>, bounded by the norms of the two differences over the lens where both spheres
// lie. Against the three-dimensional overlap of two s differences of the H data sets 0.74 Angstrom
// apart, taken by quadrature: for s functions f, g at distance R,
//   <f Y_00|g Y_00> = 1/(2R) int r f(r) int_|r-R|^(r+R) s g(s) ds dr
// (the angle about the bond integrated out), each function linear between its grid points. The
// bound is never below it and no more than 10^3 times above it (170 to 630 times here): the lens
// lies at the edges of the spheres, where both differences fall to 0, and Cauchy-Schwarz does not
// see how little the two overlap there.
TEST_P(AtomSphereIntegralsOfDataSets, OverlappingSpheresAddNoMoreThanTheBoundOfTheirLenses) {
  pawtest::InFolder folder(pawtest::linkedCalculationFolder(GetParam().calculation), "");
  const std::unique_ptr<PAWCrystal> crystal = pawtest::buildPAWCrystal();
  const std::vector<AtomSphereIntegrals>& atoms = crystal->getAtomSphereIntegrals();
  const std::vector<ProjectorPtr>& projectors = crystal->getKpoints().front()->getAllProjectors();
  const Eigen::Matrix3d& lattice = crystal->getUnitCell()->getLatticeReal();
  int compared = 0;
  for (const SphereOverlap& overlap : crystal->getSphereOverlaps()) {
    const AtomSphereIntegrals& first = atoms[overlap.first];
    const AtomSphereIntegrals& second = atoms[overlap.second];
    const Eigen::Vector3d offset = projectors[static_cast<std::size_t>(second.projectors.front())]->getAtom()->getCoordinatesFrac() -
                                   projectors[static_cast<std::size_t>(first.projectors.front())]->getAtom()->getCoordinatesFrac();
    double distance = std::numeric_limits<double>::infinity();
    for (int t1 = -1; t1 <= 1; ++t1)
      for (int t2 = -1; t2 <= 1; ++t2)
        for (int t3 = -1; t3 <= 1; ++t3) distance = std::min(distance, (lattice * (offset + Eigen::Vector3d(t1, t2, t3))).norm());
    ASSERT_LT(distance, first.radius + second.radius);
    for (std::size_t i = 0; i < first.projectors.size(); ++i) {
      const Projector& f = *projectors[static_cast<std::size_t>(first.projectors[i])];
      if (f.getL() != 0) continue;
      for (std::size_t j = 0; j < second.projectors.size(); ++j) {
        const Projector& g = *projectors[static_cast<std::size_t>(second.projectors[j])];
        if (g.getL() != 0) continue;
        const Eigen::ArrayXd& rf = *f.getPartialwaveGrid();
        const Eigen::ArrayXd& rg = *g.getPartialwaveGrid();
        const Eigen::ArrayXd df = (f.getPartialwaveAE() - f.getPartialwavePS()).head(std::min(rf.size(), f.getPartialwaveAE().size()));
        const Eigen::ArrayXd dg = (g.getPartialwaveAE() - g.getPartialwavePS()).head(std::min(rg.size(), g.getPartialwaveAE().size()));
        const double exact = fineIntegral(rf.head(df.size()), df, 0.0, first.radius, 4000, [&](double r) {
                               return r * fineIntegral(rg.head(dg.size()), dg, std::abs(r - distance),
                                                       std::min(r + distance, second.radius), 4000,
                                                       [](double s) { return s; });
                             }) /
                             (2.0 * distance);
        const auto ii = static_cast<Eigen::Index>(i), jj = static_cast<Eigen::Index>(j);
        const double bound = std::sqrt(first.lenses[overlap.firstLens](ii, ii) * second.lenses[overlap.secondLens](jj, jj));
        EXPECT_GE(bound, std::abs(exact)) << i << " " << j;
        EXPECT_LE(bound, 1e3 * std::abs(exact)) << i << " " << j;
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared > 0, !crystal->getSphereOverlaps().empty());
}

INSTANTIATE_TEST_SUITE_P(Calculations, ProjectorListAndQij,
                         ::testing::Values(pawtest::Calculation{"q-si", "qe", "si"},
                                           pawtest::Calculation{"q-gaas", "qe", "gaas"}),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) {
                           return info.param.folder;
                         });

// ---------------------------------------------------------------- a reader of the test

//! a crystal of the reader's atoms with one k-point and data sets without projectors
std::unique_ptr<pawtest::CrystalWithReader> crystalOf(const boost::shared_ptr<pawtest::FakeReader>& reader) {
  auto crystal = std::make_unique<pawtest::CrystalWithReader>(reader);
  crystal->setUpPlaneWaves();
  crystal->readProjectors();
  crystal->setupProjectors();
  return crystal;
}

TEST(PAWCrystal, DataSetsAreReadOncePerElementAndCopiedForEveryAtom) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->elements = {"Ga", "As", "Ga"};
  reader->positions = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.25), Eigen::Vector3d::Constant(0.5)};
  reader->electrons = {{"Ga", 13.0}, {"As", 5.0}};
  const auto crystal = crystalOf(reader);
  EXPECT_THAT(reader->dataSetRequests, ElementsAre("Ga", "As"));
  const std::vector<AugmentationPtr>& dataSets = crystal->getAugmentations();
  ASSERT_EQ(dataSets.size(), 3u);
  EXPECT_NE(dataSets[0], dataSets[2]);
  for (std::size_t a = 0; a < 3; ++a) EXPECT_EQ(dataSets[a]->getAtom(), crystal->getAtoms()[a]);
  EXPECT_EQ(dataSets[2]->getTitle(), "PAW Ga");
  const Eigen::VectorXd electrons = crystal->getNumberOfElectronsPerAtom();
  EXPECT_THAT(std::vector<double>(electrons.data(), electrons.data() + electrons.size()), ElementsAre(13.0, 5.0, 13.0));
  EXPECT_EQ(crystal->getAllProjectorQij().size(), 0);
}

struct ValenceCase {
  const char* name;
  std::string element;
  double electrons;
  //! the orbitals the reader found (empty: derived from the electron configuration)
  std::set<std::string> fromReader;
  //! the element's line of the log
  std::string line;
};

class ValenceConfigurations : public ::testing::TestWithParam<ValenceCase> {};

TEST_P(ValenceConfigurations, TakeSubshellsFromTheOutsideInUntilTheValenceElectronsAreCovered) {
  const ValenceCase& c = GetParam();
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->elements = {c.element};
  reader->electrons = {{c.element, c.electrons}};
  reader->valenceOrbitals = {{c.element, c.fromReader}};
  const auto crystal = crystalOf(reader);
  RunLogCapture log;
  crystal->setValConfigs();
  EXPECT_EQ(log.text(), "\nrecommended basis functions:\n" + c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, ValenceConfigurations,
    ::testing::Values(ValenceCase{"SodiumWithSevenElectronsReachesIntoTheNeonCore", "Na", 7.0, {}, "Na 2p 3s "},
                      ValenceCase{"GalliumWithThirteen", "Ga", 13.0, {}, "Ga 3d 4p 4s "},
                      ValenceCase{"GalliumWithThreeStopsBefore3d", "Ga", 3.0, {}, "Ga 4p 4s "},
                      ValenceCase{"HydrogenWithAFraction", "H", 0.75, {}, "H 1s "},
                      ValenceCase{"NoValenceElectronsGiveNoOrbital", "Fe", 0.0, {}, "Fe "},
                      ValenceCase{"TheReadersOrbitalsStayUnchanged", "Ga", 3.0, {"3d", "4s", "4p"}, "Ga 3d 4p 4s "}),
    [](const ::testing::TestParamInfo<ValenceCase>& info) { return std::string(info.param.name); });

TEST(PAWCrystal, RecommendedBasisFunctionsOfTwoElementsEndWithoutLineEnd) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->elements = {"Ga", "As"};
  reader->positions = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.25)};
  reader->electrons = {{"Ga", 13.0}, {"As", 5.0}};
  reader->valenceOrbitals = {{"Ga", {}}, {"As", {}}};
  const auto crystal = crystalOf(reader);
  RunLogCapture log;
  crystal->setValConfigs();
  EXPECT_EQ(log.text(), "\nrecommended basis functions:\nAs 4p 4s \nGa 3d 4p 4s ");
  EXPECT_THAT(crystal->getValConfigs().at("As"), ElementsAre("4p", "4s"));
}

TEST(PAWCrystal, AnElementWithoutAtomCannotBeDerived) {
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->valenceOrbitals = {{"Xe", {}}};
  const auto crystal = crystalOf(reader);
  try {
    crystal->setValConfigs();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Problem in determining the element! Please contact authors!");
  }
}

struct SymmetryCase {
  const char* what;
  int flag;  // the reader's symmetry flag
  std::vector<Eigen::Vector3d> kpoints;
  bool warned;
  //! the weights of the k-points, in proportion; empty for equal weights
  std::vector<double> weights = {};
};

class SymmetryFlags : public ::testing::TestWithParam<SymmetryCase> {};

TEST_P(SymmetryFlags, OnlyAGridReducedByThePointGroupGivesTheFramedWarning) {
  const SymmetryCase& c = GetParam();
  auto reader = boost::make_shared<pawtest::FakeReader>();
  reader->symmetry = c.flag;
  reader->kpoints = c.kpoints;
  reader->kpointWeights = c.weights;
  reader->planeWaves.assign(c.kpoints.size(), {});
  pawtest::CrystalWithReader crystal(reader);
  crystal.setUpPlaneWaves();
  RunLogCapture log;
  crystal.checkKpointSymmetry();
  const std::string frame(95, '*');
  const std::string box = "\n" + frame +
                          "\nWARNING: You are using a fully symmetrized k-point grid. If you don't know what that means\n"
                          "WARNING: stop here and check the manual. Please Prepare a k-point grid that spans EITHER the whole\n"
                          "WARNING: Brillouin zone (i.e. without symmetry) or half of the Brillouin zone \n"
                          "WARNING: (i.e. only time reversal symmetry) and restart your quantum-mechanical calculation\n"
                          "WARNING: and try again! \n" +
                          frame +
                          "\nINFO: Section \"A full k-point grid\" of the user guide (docs/guide.md in tervane's "
                          "source) says how to ask each DFT program for one.";
  EXPECT_EQ(log.text(), c.warned ? box : "");
}

const std::vector<Eigen::Vector3d> gammaAlone = {Eigen::Vector3d::Zero()};
const std::vector<Eigen::Vector3d> twoPoints = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.5, 0.0, 0.0)};
const std::vector<Eigen::Vector3d> threeOfFour = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.5, 0.0, 0.0),
                                                  Eigen::Vector3d(0.5, 0.5, 0.0)};

const std::vector<Eigen::Vector3d> gammaAndCorner = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(0.5)};

// Gamma alone is a whole grid however it was made; a single other point may stand for its star.
INSTANTIATE_TEST_SUITE_P(
    Flags, SymmetryFlags,
    ::testing::Values(SymmetryCase{"PointGroup", 1, twoPoints, true},
                      SymmetryCase{"AnyOtherFlagCountsAsPointGroup", 2, twoPoints, true},
                      SymmetryCase{"TimeReversalOnly", 0, twoPoints, false},
                      SymmetryCase{"NoSymmetry", -1, twoPoints, false},
                      SymmetryCase{"GammaAloneWithPointGroup", 1, gammaAlone, false},
                      SymmetryCase{"GammaImageAloneWithPointGroup", 2, {Eigen::Vector3d(1.0, 0.0, -1.0)}, false},
                      SymmetryCase{"GammaAloneWithoutSymmetry", -1, gammaAlone, false},
                      SymmetryCase{"OtherPointAloneWithPointGroup", 1, {Eigen::Vector3d(0.25, 0.25, 0.25)}, true},
                      SymmetryCase{"GammaAmongOthersWithPointGroup", 1,
                                   {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.25, 0.0, 0.0),
                                    Eigen::Vector3d(0.5, 0.0, 0.0)},
                                   true},
                      // the k-points show what the flags do not: three of the four points of a
                      // 2 x 2 x 1 grid (each its own inverse), or a whole 4 x 1 x 1 grid halved
                      SymmetryCase{"GridWithAPointMissingBehindTimeReversalFlag", 0, threeOfFour, true},
                      SymmetryCase{"GridWithAPointMissingBehindNoSymmetryFlag", -1, threeOfFour, true},
                      SymmetryCase{"HalfGridUnderTimeReversal", 0,
                                   {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.25, 0.0, 0.0),
                                    Eigen::Vector3d(0.5, 0.0, 0.0)},
                                   false,
                                   {1.0, 2.0, 1.0}},
                      // equal weights on that half count the point and its inverse once together
                      SymmetryCase{"HalfGridUnderTimeReversalWeightedAsAFullOne", 0,
                                   {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.25, 0.0, 0.0),
                                    Eigen::Vector3d(0.5, 0.0, 0.0)},
                                   true},
                      // Gamma and the zone's corner: the 2 x 2 x 2 grid of a cell with half
                      // the lattice vectors' sums, seen from the large cell
                      SymmetryCase{"SublatticeOfAGridWithoutSymmetry", -1, gammaAndCorner, false},
                      SymmetryCase{"SublatticeOfAGridUnderTimeReversal", 0, gammaAndCorner, false},
                      // a program that merged points by symmetry is believed, even where the
                      // remaining points could pass for an even sampling
                      SymmetryCase{"SublatticeOfAGridWithPointGroup", 1, gammaAndCorner, true}),
    [](const ::testing::TestParamInfo<SymmetryCase>& info) { return std::string(info.param.what); });

}  // namespace
