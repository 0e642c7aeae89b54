// States that symmetry or degeneracy makes equivalent must be treated alike, however the DFT
// program weighted them for its own sums: the energy up to which the bands of a k-point whose
// bands do not span the basis are orthonormalised first depends on the energies and the Fermi
// level only, and the occupations the density matrix uses are shared out evenly over the bands
// of a degenerate level and over k-points that the crystal's symmetry relates and whose spectra
// agree, keeping every weighted sum.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/crystalSymmetry.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

struct KpointStates {
  double weight;
  std::vector<Eigen::VectorXd> energies, occupations;
};

//! a crystal of spins channels whose k-points hold the given energies and occupations
std::vector<LCAOKpointPtr> kpointsOf(SyntheticCrystal& crystal, const std::vector<KpointStates>& states) {
  for (size_t k = 0; k < states.size(); ++k) {
    const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.1 * static_cast<double>(k), 0, 0), states[k].weight);
    kpoint->setEigenvalues(states[k].energies);
    kpoint->setOccupationNumbers(states[k].occupations);
  }
  return crystal.getKpoints();
}

//! stars that hold every k-point in one: the spectra alone decide
std::vector<size_t> oneStar(size_t kpoints) { return std::vector<size_t>(kpoints, 0); }

Eigen::VectorXd values(std::initializer_list<double> list) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(list.size()));
  Eigen::Index i = 0;
  for (const double x : list) v(i++) = x;
  return v;
}

struct SplitCase {
  std::string what;
  size_t spins;
  double fermiLevel;
  std::vector<KpointStates> states;
  std::vector<double> levels;  //!< NaN: none
};

class BandSplitLevelsTest : public ::testing::TestWithParam<SplitCase> {};

const double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST_P(BandSplitLevelsTest, FollowTheEnergiesNotTheWeights) {
  ControlFileScope control("");
  const SplitCase& c = GetParam();
  SyntheticCrystal crystal(c.spins, 3, c.fermiLevel);
  const std::vector<double> levels = bandSplitLevels(kpointsOf(crystal, c.states), c.spins, c.fermiLevel);
  ASSERT_EQ(levels.size(), c.levels.size());
  for (size_t s = 0; s < levels.size(); ++s) {
    if (std::isnan(c.levels[s])) {
      EXPECT_TRUE(std::isnan(levels[s])) << "spin " << s + 1 << ": " << levels[s];
    } else {
      EXPECT_EQ(levels[s], c.levels[s]) << "spin " << s + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    EquivalentStates, BandSplitLevelsTest,
    ::testing::Values(
        // a metal splits at its level, whatever weights its states carry: a smearing's or
        // tetrahedra's, below zero and above one included
        SplitCase{"MetalAtItsLevel",
                  1,
                  5.0,
                  {{0.5, {values({1, 4.9, 9})}, {values({1, 0.7, 0})}},
                   {0.5, {values({1, 5.2, 9.1})}, {values({1.1, 0.2, -0.15})}}},
                  {5.0}},
        // full or empty everywhere: at the highest full state, also where the file's level
        // lies a rounding below it
        SplitCase{"InsulatorAtItsHighestFullState",
                  1,
                  2.99999,
                  {{0.5, {values({1, 3, 7})}, {values({1, 1, 0})}}, {0.5, {values({0, 2.5, 6})}, {values({1, 1, 0})}}},
                  {3.0}},
        // pw.x leaves every state of a point without weight empty: that says nothing of the gap
        SplitCase{"PointsWithoutWeightAreNotAsked",
                  1,
                  4.0,
                  {{1.0, {values({1, 3, 7})}, {values({1, 1, 0})}}, {0.0, {values({0.5, 4.5, 8})}, {values({0, 0, 0})}}},
                  {3.0}},
        // a fixed moment: the channel filled by count splits at its own highest full state,
        // the channel with states filled in part at the level
        SplitCase{"EachChannelOnItsOwn",
                  2,
                  6.0,
                  {{1.0, {values({1, 5, 8}), values({2, 6, 9})}, {values({1, 1, 0}), values({1, 0.5, 0})}}},
                  {5.0, 6.0}},
        // states filled in part, and no level to split at: the occupations decide
        SplitCase{"NoLevel",
                  1,
                  notANumber,
                  {{1.0, {values({1, 5, 8})}, {values({1, 0.5, 0})}}},
                  {notANumber}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.what; });

// At the Gamma point of an orthonormal basis of three functions the first two bands are e_0
// and e_1 and the third, above the level, holds only 0.05 of the basis direction e_2, which no
// other band carries. A smearing leaves that band empty; Bloechl's tetrahedra may give it
// a negative weight. Split at the level, both give the same bands; split by what the file's
// occupations hold, they do not.
TEST(EquivalentStates, TheSplitOfBandsThatDoNotSpanTheBasisIgnoresTheWeights) {
  ControlFileScope control("");
  const std::vector<Eigen::VectorXd> smeared = {values({1.0, 0.9, 0.0})};
  const std::vector<Eigen::VectorXd> weighted = {values({1.0, 0.9, -0.15})};
  const auto orthonormalised = [](const std::vector<Eigen::VectorXd>& occupations,
                                  const std::vector<double>* splitLevels, double* notHeld) {
    SyntheticCrystal crystal(1, 3);
    crystal.addSimpleBasis(3);
    crystal.setRealOverlapAlongA1({Eigen::MatrixXd::Identity(3, 3)});
    const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
    Eigen::MatrixXcd bands = Eigen::MatrixXcd::Zero(3, 3);
    bands(0, 0) = 0.9;
    bands(1, 1) = 0.8;
    bands(0, 2) = 1e-9;
    bands(2, 2) = 0.05;
    kpoint->setTransferMatrix({bands});
    kpoint->setEigenvalues({values({-2.0, -0.1, 4.0})});
    kpoint->setOccupationNumbers(occupations);
    kpoint->calculateCoefficientMatrixFromTransferMatrix();
    kpoint->calculateSpilling();
    std::vector<RankDeficientBands> deficient;
    kpoint->orthonormalizeBands(&deficient, splitLevels);
    EXPECT_EQ(deficient.size(), 1u);
    if (notHeld && !deficient.empty()) *notHeld = deficient.front().occupationNotHeld;
    return Eigen::MatrixXcd(kpoint->getCoefficientMatrix(0));
  };
  const std::vector<double> level = {0.0};
  double smearedNotHeld = notANumber, weightedNotHeld = notANumber;
  const Eigen::MatrixXcd a = orthonormalised(smeared, &level, &smearedNotHeld);
  const Eigen::MatrixXcd b = orthonormalised(weighted, &level, &weightedNotHeld);
  EXPECT_EQ(a, b);
  // the band above the level keeps its projected length, so its weight less what it holds is
  // what the charges miss
  EXPECT_NEAR(a.col(2).norm(), 0.05, 1e-12);
  EXPECT_NEAR(smearedNotHeld, 0.0, 1e-15);
  EXPECT_NEAR(weightedNotHeld, -0.15 * (1.0 - 0.05 * 0.05), 1e-12);
  // the bands up to the level are orthonormal
  EXPECT_TRUE((a.leftCols(2).adjoint() * a.leftCols(2)).isApprox(Eigen::MatrixXcd::Identity(2, 2), 1e-12));
  // split by the occupations, the weighted band, which reaches into the free direction e_2,
  // takes it whole
  const Eigen::MatrixXcd byWeights = orthonormalised(weighted, nullptr, nullptr);
  EXPECT_NEAR(std::abs(byWeights(2, 2)), 1.0, 1e-12);
}

// The k-points here are all of one star, as symmetry would make them: whether the spectra
// agree decides the rest.
TEST(EquivalentStates, OccupationsAreSharedOutOverEqualSpectraAndDegenerateLevels) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 3);
  const std::vector<LCAOKpointPtr> kpoints = kpointsOf(
      crystal, {// two k-points of one spectrum, weighted differently by tetrahedra
                {0.25, {values({1, 5, 8})}, {values({1, 0.6, 0.01})}},
                {0.5, {values({1, 5 + 2e-4, 8})}, {values({1, 0.3, -0.02})}},
                // another spectrum, whose second level holds two bands 5e-4 eV apart
                {0.25, {values({2, 6, 6.0005})}, {values({1, 0.9, 0.5})}},
                // a point without weight shares only its own levels
                {0.0, {values({1, 5, 5})}, {values({0, 0.2, 0})}}});
  const std::vector<std::vector<Eigen::VectorXd>> f =
      occupationsAveragedOverEquivalentStates(kpoints, 1, oneStar(kpoints.size()));
  ASSERT_EQ(f.size(), 4u);
  const double second = (0.25 * 0.6 + 0.5 * 0.3) / 0.75;
  const double third = (0.25 * 0.01 - 0.5 * 0.02) / 0.75;
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(f[k][0](0), 1.0) << k;  // equal everywhere: kept as it is
    EXPECT_DOUBLE_EQ(f[k][0](1), second) << k;
    EXPECT_DOUBLE_EQ(f[k][0](2), third) << k;
  }
  EXPECT_EQ(f[2][0](0), 1.0);
  EXPECT_DOUBLE_EQ(f[2][0](1), 0.7);
  EXPECT_DOUBLE_EQ(f[2][0](2), 0.7);
  EXPECT_EQ(f[3][0](0), 0.0);
  EXPECT_DOUBLE_EQ(f[3][0](1), 0.1);
  EXPECT_DOUBLE_EQ(f[3][0](2), 0.1);
  // every weighted sum is kept
  double before = 0.0, after = 0.0;
  for (size_t k = 0; k < kpoints.size(); ++k) {
    before += kpoints[k]->getWeight() * kpoints[k]->getOccupationNumbers(0).sum();
    after += kpoints[k]->getWeight() * f[k][0].sum();
  }
  EXPECT_NEAR(after, before, 1e-15);
  // the file's occupations are left as they are
  EXPECT_EQ(kpoints[1]->getOccupationNumbers(0)(1), 0.3);
}

TEST(EquivalentStates, SpectraMustAgreeInEverySpinChannel) {
  ControlFileScope control("");
  SyntheticCrystal crystal(2, 2);
  // one star, equal in spin 1, apart in spin 2: a magnetic order breaks the symmetry
  const std::vector<LCAOKpointPtr> kpoints =
      kpointsOf(crystal, {{0.5, {values({1, 5}), values({1.5, 5.5})}, {values({1, 0.6}), values({1, 0.2})}},
                          {0.5, {values({1, 5}), values({1.5, 5.7})}, {values({1, 0.4}), values({1, 0.1})}}});
  const std::vector<std::vector<Eigen::VectorXd>> f =
      occupationsAveragedOverEquivalentStates(kpoints, 2, oneStar(kpoints.size()));
  EXPECT_EQ(f[0][0](1), 0.6);
  EXPECT_EQ(f[1][0](1), 0.4);
  EXPECT_EQ(f[0][1](1), 0.2);
  EXPECT_EQ(f[1][1](1), 0.1);
}

// Three k-points whose spectra agree with their neighbours within the tolerance of one level
// (1e-3 eV), but whose ends lie 1.4e-3 eV apart: no set of them agrees pairwise, and which pair
// to take would be a choice the energies do not make. Each keeps its own occupations; a pair
// that does agree pairwise, next to them, is still shared out.
TEST(EquivalentStates, AChainOfNeighbouringSpectraIsNoSetOfEqualOnes) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 2);
  const std::vector<LCAOKpointPtr> kpoints =
      kpointsOf(crystal, {{0.2, {values({1, 5})}, {values({1, 0.6})}},
                          {0.2, {values({1, 5.0007})}, {values({1, 0.5})}},
                          {0.2, {values({1, 5.0014})}, {values({1, 0.4})}},
                          {0.2, {values({1, 7})}, {values({1, 0.3})}},
                          {0.2, {values({1, 7.0009})}, {values({1, 0.1})}}});
  for (const std::vector<size_t>& order : {std::vector<size_t>{0, 1, 2, 3, 4}, std::vector<size_t>{2, 4, 0, 3, 1}}) {
    std::vector<LCAOKpointPtr> shuffled;
    for (const size_t k : order) shuffled.push_back(kpoints[k]);
    const std::vector<std::vector<Eigen::VectorXd>> f =
        occupationsAveragedOverEquivalentStates(shuffled, 1, oneStar(shuffled.size()));
    for (size_t i = 0; i < order.size(); ++i) {
      const double own = kpoints[order[i]]->getOccupationNumbers(0)(1);
      if (order[i] < 3) {
        EXPECT_EQ(f[i][0](1), own) << "k-point " << order[i];
      } else {
        EXPECT_DOUBLE_EQ(f[i][0](1), 0.2) << "k-point " << order[i];
      }
    }
  }
}

// Two points of one star whose spectra agree band by band, but whose two upper bands lie 0.9 meV
// apart at one point (one level) and 1.1 meV apart at the other: the two bands are shared out as
// one level at both, whichever point has the lower energy sum, so that no rounding of the
// energies decides it.
TEST(EquivalentStates, ALevelAtOnePointOfASetIsOneLevelAtEveryPoint) {
  ControlFileScope control("");
  for (const double lowerEnd : {5.0, 4.9998}) {
    SyntheticCrystal crystal(1, 3);
    const std::vector<LCAOKpointPtr> kpoints =
        kpointsOf(crystal, {{0.5, {values({1, 5.0, 5.0009})}, {values({1, 0.6, 0.2})}},
                            {0.5, {values({1, lowerEnd, lowerEnd + 0.0011})}, {values({1, 0.5, 0.1})}}});
    const std::vector<std::vector<Eigen::VectorXd>> f =
        occupationsAveragedOverEquivalentStates(kpoints, 1, oneStar(kpoints.size()));
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_DOUBLE_EQ(f[k][0](1), 0.35) << "k-point " << k << ", lower end " << lowerEnd;
      EXPECT_DOUBLE_EQ(f[k][0](2), 0.35) << "k-point " << k << ", lower end " << lowerEnd;
    }
  }
}

// Three points of the 4 x 4 x 4 grid of a simple cubic crystal of one atom, weighted by
// tetrahedra: (1/4, 0, 0) and (0, 0, -1/4) are one star, (1/4, 1/4, 0) another. Given the same spectrum, as a flat band
// would, the points of one star share their occupations; the points of the other keep their
// own, which the tetrahedra gave them from neighbours no symmetry relates.
TEST(EquivalentStates, EqualSpectraOfPointsNoSymmetryRelatesKeepTheirOwnOccupations) {
  ControlFileScope control("");
  SyntheticCrystal crystal(1, 2);
  const std::vector<Eigen::Vector3d> points = {{0.25, 0, 0}, {0, 0, -0.25}, {0.25, 0.25, 0}};
  const std::vector<KpointStates> states = {{0.1, {values({1, 5})}, {values({1, 0.6})}},
                                            {0.2, {values({1, 5})}, {values({1, 0.3})}},
                                            {0.3, {values({1, 5})}, {values({1, 0.45})}}};
  for (size_t k = 0; k < points.size(); ++k) {
    const ProbedKpointPtr kpoint = crystal.addKpoint(points[k], states[k].weight);
    kpoint->setEigenvalues(states[k].energies);
    kpoint->setOccupationNumbers(states[k].occupations);
  }
  const std::vector<size_t> stars =
      kpointStars(points, crystalSymmetryOperations(2.7 * Eigen::Matrix3d::Identity(), {Eigen::Vector3d::Zero()}, {0}),
                  true);
  ASSERT_EQ(stars, (std::vector<size_t>{0, 0, 2}));
  const std::vector<std::vector<Eigen::VectorXd>> f =
      occupationsAveragedOverEquivalentStates(crystal.getKpoints(), 1, stars);
  const double shared = (0.1 * 0.6 + 0.2 * 0.3) / 0.3;
  EXPECT_DOUBLE_EQ(f[0][0](1), shared);
  EXPECT_DOUBLE_EQ(f[1][0](1), shared);
  EXPECT_EQ(f[2][0](1), 0.45);
  // without the symmetry, all three would have been one set
  const std::vector<std::vector<Eigen::VectorXd>> spectraAlone =
      occupationsAveragedOverEquivalentStates(crystal.getKpoints(), 1, oneStar(points.size()));
  EXPECT_DOUBLE_EQ(spectraAlone[2][0](1), (0.1 * 0.6 + 0.2 * 0.3 + 0.3 * 0.45) / 0.6);
}
