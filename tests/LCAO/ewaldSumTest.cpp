// Ewald site potentials and Madelung energies: the Madelung constants of
// classic ionic lattices, invariance under everything that leaves the crystal
// unchanged (splitting parameter, supercell, choice of cell, origin, thread
// count), linearity in the charges, charged cells, and the reading of the
// "EwaldSum" and "EwaldAccuracy" settings.

#include "LCAO/ewaldSum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IO/runLogCapture.h"
#include "common/constants.h"

namespace {

//! agreement of two Ewald sums of the same crystal, e/Angstrom and e^2/Angstrom
constexpr double invarianceTolerance = 1e-9;
//! agreement with a Madelung constant quoted to six decimals
constexpr double madelungTolerance = 1e-6;
//! the accuracy the program uses by default
constexpr double accuracy = 1e-6;

struct Structure {
  Eigen::Matrix3d lattice;     // vectors as columns, Angstrom
  Eigen::Matrix3Xd positions;  // Cartesian, Angstrom
  Eigen::MatrixXd charges;     // atoms x charge models, e
};

//! atoms at fractional coordinates of a lattice, one charge (column) model
Structure structure(const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& fractional,
                    const std::vector<double>& charges) {
  Structure s;
  s.lattice = lattice;
  s.positions.resize(3, static_cast<Eigen::Index>(fractional.size()));
  s.charges.resize(static_cast<Eigen::Index>(charges.size()), 1);
  for (size_t i = 0; i < fractional.size(); ++i) {
    s.positions.col(static_cast<Eigen::Index>(i)) = lattice * fractional[i];
    s.charges(static_cast<Eigen::Index>(i), 0) = charges[i];
  }
  return s;
}

Eigen::Matrix3d cubic(double a) { return a * Eigen::Matrix3d::Identity(); }

//! cations on an fcc lattice, anions on the same lattice shifted by b (fractional, conventional cube)
Structure fccPair(double a, const Eigen::Vector3d& shift) {
  const std::vector<Eigen::Vector3d> fcc{{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
  std::vector<Eigen::Vector3d> sites;
  std::vector<double> charges;
  for (const auto& f : fcc) sites.push_back(f), charges.push_back(1.0);
  for (const auto& f : fcc) sites.push_back(f + shift), charges.push_back(-1.0);
  return structure(cubic(a), sites, charges);
}

//! angle between the lines of two vectors, degrees (0 to 90)
double angle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
  return std::acos(std::abs(u.dot(v)) / (u.norm() * v.norm())) * 180.0 / pi;
}

Structure rockSaltPrimitive(double a) {
  Eigen::Matrix3d lattice;
  lattice.col(0) = Eigen::Vector3d(0, 0.5, 0.5) * a;
  lattice.col(1) = Eigen::Vector3d(0.5, 0, 0.5) * a;
  lattice.col(2) = Eigen::Vector3d(0.5, 0.5, 0) * a;
  return structure(lattice, {{0, 0, 0}, {0.5, 0.5, 0.5}}, {1.0, -1.0});
}

//! n1 x n2 x n3 copies of the cell
Structure supercell(const Structure& cell, int n1, int n2, int n3) {
  Structure big;
  big.lattice = cell.lattice * Eigen::Vector3d(n1, n2, n3).asDiagonal();
  const Eigen::Index atoms = cell.charges.rows();
  big.positions.resize(3, atoms * n1 * n2 * n3);
  big.charges.resize(atoms * n1 * n2 * n3, cell.charges.cols());
  Eigen::Index k = 0;
  for (int i = 0; i < n1; ++i)
    for (int j = 0; j < n2; ++j)
      for (int l = 0; l < n3; ++l)
        for (Eigen::Index a = 0; a < atoms; ++a, ++k) {
          big.positions.col(k) = cell.positions.col(a) + cell.lattice * Eigen::Vector3d(i, j, l);
          big.charges.row(k) = cell.charges.row(a);
        }
  return big;
}

//! four ions in a triclinic cell, two charge models, each neutral: no symmetry
//! that could hide an error
Structure triclinic() {
  Eigen::Matrix3d lattice;
  lattice << 4.1, 0.5, -0.6,  //
      0.3, 3.7, 0.2,          //
      -0.2, 0.4, 5.3;
  Structure s = structure(lattice, {{0.1, 0.2, 0.05}, {0.55, 0.4, 0.3}, {0.3, 0.85, 0.7}, {0.8, 0.1, 0.6}},
                          {1.3, -0.4, -1.1, 0.2});
  s.charges.conservativeResize(Eigen::NoChange, 2);
  s.charges.col(1) << 0.7, -0.2, -0.9, 0.4;
  return s;
}

EwaldSums sums(const Structure& s, double splittingParameter = ewaldDefaultSplittingParameter) {
  return calcEwaldSums(s.lattice, s.positions, s.charges, splittingParameter, accuracy);
}

void expectSamePotentials(const Eigen::MatrixXd& actual, const Eigen::MatrixXd& expected) {
  ASSERT_EQ(actual.rows(), expected.rows());
  ASSERT_EQ(actual.cols(), expected.cols());
  for (Eigen::Index i = 0; i < actual.rows(); ++i)
    for (Eigen::Index c = 0; c < actual.cols(); ++c)
      EXPECT_NEAR(actual(i, c), expected(i, c), invarianceTolerance) << "atom " << i << ", charge model " << c;
}

//! restores the thread count a test changed
class ThreadCountGuard {
 public:
  ThreadCountGuard() : _saved(omp_get_max_threads()) {}
  ~ThreadCountGuard() { omp_set_num_threads(_saved); }

 private:
  int _saved;
};

}  // namespace

// ---------------------------------------------------------------- Madelung constants

struct MadelungCase {
  std::string name;
  Structure crystal;
  double nearestNeighbourDistance;  // Angstrom
  double formulaUnits;
  double constant;  // relative to the nearest-neighbour distance
};

TEST(EwaldSum, MadelungConstantsOfRockSaltCaesiumChlorideAndZincblendeMatchTheirKnownValues) {
  const double a = 5.64;
  // the same rock-salt lattice spanned by vectors 19 to 22 degrees apart, the
  // ions kept at their Cartesian places
  Structure skewedRockSalt = rockSaltPrimitive(a);
  Eigen::Matrix3d unimodular;
  unimodular << -3, -3, -1,  //
      0, 1, 0,               //
      1, 0, 0;
  skewedRockSalt.lattice *= unimodular;
  const Eigen::Matrix3d& skewed = skewedRockSalt.lattice;
  for (const auto& pair : {std::make_pair(0, 1), std::make_pair(0, 2), std::make_pair(1, 2)})
    ASSERT_LT(angle(skewed.col(pair.first), skewed.col(pair.second)), 22.0);
  ASSERT_DOUBLE_EQ(std::abs(unimodular.determinant()), 1.0);

  const std::vector<MadelungCase> cases{
      {"rock salt, conventional cube", fccPair(a, {0.5, 0, 0}), a / 2, 4, 1.747565},
      {"rock salt, primitive cell", rockSaltPrimitive(a), a / 2, 1, 1.747565},
      {"rock salt, cell with angles near 20 degrees", skewedRockSalt, a / 2, 1, 1.747565},
      {"caesium chloride", structure(cubic(4.12), {{0, 0, 0}, {0.5, 0.5, 0.5}}, {1.0, -1.0}),
       4.12 * std::sqrt(3.0) / 2, 1, 1.762675},
      {"zincblende, conventional cube", fccPair(a, {0.25, 0.25, 0.25}), a * std::sqrt(3.0) / 4, 4, 1.638055},
  };
  for (const MadelungCase& c : cases) {
    SCOPED_TRACE(c.name);
    const EwaldSums result = sums(c.crystal);
    // every ion sits at -q M / d
    for (Eigen::Index i = 0; i < c.crystal.charges.rows(); ++i)
      EXPECT_NEAR(-c.crystal.charges(i, 0) * result.sitePotentials(i, 0) * c.nearestNeighbourDistance, c.constant,
                  madelungTolerance);
    // and the cell holds -M / d per formula unit
    EXPECT_NEAR(-result.madelungEnergies(0) * c.nearestNeighbourDistance / c.formulaUnits, c.constant,
                madelungTolerance);
  }
}

TEST(EwaldSum, OneChargeInANeutralisingBackgroundHasTheSimpleCubicWignerConstant) {
  // The lattice sum of a simple cubic Wigner crystal: phi = -2.837297479 q / a.
  const double a = 3.0, q = 2.0;
  const Structure single = structure(cubic(a), {{0.3, 0.3, 0.3}}, {q});
  for (double eta : {0.2, 1.0, pi, 15.0}) {
    SCOPED_TRACE(eta);
    const EwaldSums result = sums(single, eta);
    EXPECT_NEAR(-result.sitePotentials(0, 0) * a / q, 2.837297479, madelungTolerance);
    EXPECT_NEAR(result.madelungEnergies(0), 0.5 * q * result.sitePotentials(0, 0), 1e-12);
  }
}

//! what an accuracy 10^-x allows: the accuracy itself in V and eV, and the rounding
//! of sums in double precision
double allowedError(double exponent) { return std::pow(10.0, -exponent) + 1e-10; }

struct AccuracyTableCase {
  std::string name;
  Structure crystal;
  double nearestNeighbourDistance;  // Angstrom
  double constant;                  // Madelung constant to ten digits or more
  std::vector<double> exponents;
  std::vector<double> splittingParameters;
};

TEST(EwaldSum, EveryAcceptedAccuracyHoldsInVoltAndElectronvoltForEverySplittingParameter) {
  const double a = 5.64;
  // 64 ions of charge 3: the energy adds up 32 times the error of a potential, times 9
  Structure scandiumNitrideLike = supercell(fccPair(a, {0.5, 0, 0}), 2, 2, 2);
  scandiumNitrideLike.charges *= 3.0;
  const std::vector<double> exponents{1, 1.5, 2, 4, 8};
  const std::vector<double> parameters{0.02, 0.3, pi, 30.0};
  const std::vector<AccuracyTableCase> cases{
      {"rock salt, primitive cell", rockSaltPrimitive(a), a / 2, 1.7475645946331822, exponents, parameters},
      {"caesium chloride", structure(cubic(4.12), {{0, 0, 0}, {0.5, 0.5, 0.5}}, {1.0, -1.0}),
       4.12 * std::sqrt(3.0) / 2, 1.7626747730710, exponents, parameters},
      {"zincblende, conventional cube", fccPair(a, {0.25, 0.25, 0.25}), a * std::sqrt(3.0) / 4, 1.6380550533,
       exponents, parameters},
      {"rock salt of charges 3, 2 x 2 x 2 conventional cubes", scandiumNitrideLike, a / 2, 1.7475645946331822,
       {1, 2}, {pi, 30.0}},
  };
  for (const AccuracyTableCase& c : cases)
    for (double exponent : c.exponents)
      for (double eta : c.splittingParameters) {
        SCOPED_TRACE(c.name + ", EwaldAccuracy " + std::to_string(exponent) + ", EwaldSum " + std::to_string(eta));
        const EwaldSums result =
            calcEwaldSums(c.crystal.lattice, c.crystal.positions, c.crystal.charges, eta, std::pow(10.0, -exponent));
        // every ion sits at -q M / d, and the cell holds -1/2 sum q^2 M / d
        const Eigen::VectorXd q = c.crystal.charges.col(0);
        const Eigen::VectorXd exactPotentials = -q * c.constant / c.nearestNeighbourDistance;
        const double exactEnergy = -0.5 * q.squaredNorm() * c.constant / c.nearestNeighbourDistance;
        for (Eigen::Index i = 0; i < q.size(); ++i)
          EXPECT_NEAR(result.sitePotentials(i, 0) * EPerAngstromToVolt, exactPotentials(i) * EPerAngstromToVolt,
                      allowedError(exponent))
              << "ion " << i;
        EXPECT_NEAR(result.madelungEnergies(0) * EPerAngstromToVolt, exactEnergy * EPerAngstromToVolt,
                    allowedError(exponent));
      }
}

// ---------------------------------------------------------------- invariances

TEST(EwaldSum, SitePotentialsAndEnergiesDoNotDependOnTheSplittingParameter) {
  const Structure crystal = triclinic();
  const EwaldSums reference = sums(crystal);
  for (double eta : {0.05, 0.3, 1.0, 20.0}) {
    SCOPED_TRACE(eta);
    const EwaldSums result = sums(crystal, eta);
    expectSamePotentials(result.sitePotentials, reference.sitePotentials);
    expectSamePotentials(result.madelungEnergies, reference.madelungEnergies);
  }
}

TEST(EwaldSum, ChargedCellWithBackgroundDoesNotDependOnTheSplittingParameter) {
  Structure crystal = triclinic();
  crystal.charges.col(0) << 1.3, -0.4, 0.9, 0.2;  // 2 e per cell
  const EwaldSums reference = sums(crystal);
  for (double eta : {0.1, 1.0, 12.0}) {
    SCOPED_TRACE(eta);
    expectSamePotentials(sums(crystal, eta).sitePotentials, reference.sitePotentials);
  }
}

TEST(EwaldSum, SupercellRepeatsThePotentialsAndMultipliesTheEnergies) {
  const Structure cell = triclinic();
  const EwaldSums small = sums(cell);
  const EwaldSums big = sums(supercell(cell, 2, 1, 3));
  for (Eigen::Index copy = 0; copy < 6; ++copy)
    expectSamePotentials(big.sitePotentials.middleRows(4 * copy, 4), small.sitePotentials);
  expectSamePotentials(big.madelungEnergies, 6.0 * small.madelungEnergies);
}

TEST(EwaldSum, StronglySkewedEquivalentCellGivesTheSamePotentials) {
  // an integer matrix of determinant 1: the same lattice, spanned by long,
  // nearly parallel vectors; the atoms keep their Cartesian positions and so
  // lie far outside the new cell
  Eigen::Matrix3d unimodular;
  unimodular << 1, 4, 0,  //
      0, 1, 0,            //
      3, 0, 1;
  ASSERT_DOUBLE_EQ(unimodular.determinant(), 1.0);
  const Structure cell = triclinic();
  Structure skewed = cell;
  skewed.lattice = cell.lattice * unimodular;
  const EwaldSums reference = sums(cell);
  for (double eta : {0.3, pi}) {
    SCOPED_TRACE(eta);
    const EwaldSums result = sums(skewed, eta);
    expectSamePotentials(result.sitePotentials, reference.sitePotentials);
    expectSamePotentials(result.madelungEnergies, reference.madelungEnergies);
  }
}

TEST(EwaldSum, ShiftedOriginAndPeriodicImagesGiveTheSamePotentials) {
  const Structure cell = triclinic();
  Structure shifted = cell;
  shifted.positions.colwise() += Eigen::Vector3d(1.7, -2.3, 0.9);
  shifted.positions.col(2) += cell.lattice * Eigen::Vector3d(-2, 1, 3);
  expectSamePotentials(sums(shifted).sitePotentials, sums(cell).sitePotentials);
}

TEST(EwaldSum, PotentialsAreLinearAndEnergiesQuadraticInTheCharges) {
  const Structure crystal = triclinic();
  const EwaldSums reference = sums(crystal);
  Structure scaled = crystal;
  scaled.charges *= -2.5;
  const EwaldSums result = sums(scaled);
  expectSamePotentials(result.sitePotentials, -2.5 * reference.sitePotentials);
  expectSamePotentials(result.madelungEnergies, 6.25 * reference.madelungEnergies);

  // superposition: the potential of two charge sets together is the sum of their potentials
  Structure together = crystal;
  together.charges = (crystal.charges.col(0) + crystal.charges.col(1)).eval();
  expectSamePotentials(sums(together).sitePotentials, reference.sitePotentials.rowwise().sum());
}

TEST(EwaldSum, OneAndEightThreadsGiveIdenticalNumbers) {
  const ThreadCountGuard guard;
  const Structure crystal = supercell(triclinic(), 2, 2, 1);
  omp_set_num_threads(1);
  const EwaldSums serial = sums(crystal, 0.7);
  omp_set_num_threads(8);
  const EwaldSums parallel = sums(crystal, 0.7);
  EXPECT_TRUE(serial.sitePotentials == parallel.sitePotentials);
  EXPECT_TRUE(serial.madelungEnergies == parallel.madelungEnergies);
}

TEST(EwaldSum, CellWithoutAtomsHasNoPotentialsAndZeroEnergy) {
  const EwaldSums result = calcEwaldSums(cubic(4.0), Eigen::Matrix3Xd(3, 0), Eigen::MatrixXd(0, 2),
                                         ewaldDefaultSplittingParameter, accuracy);
  EXPECT_EQ(result.sitePotentials.rows(), 0);
  EXPECT_TRUE(result.madelungEnergies.isZero(0.0));
  EXPECT_EQ(result.madelungEnergies.size(), 2);
}

// ---------------------------------------------------------------- the run over all parameters

TEST(EwaldSum, ParameterRunFillsModelAtomParameterArraysAndReportsProgress) {
  const Structure crystal = triclinic();
  const std::vector<double> parameters{pi, 0.25, 0.5};
  boost::multi_array<double, 3> potentials;
  boost::multi_array<double, 2> energies;
  std::vector<std::size_t> steps;
  const RunLogCapture log;
  calcEwaldSumsForParameters(crystal.lattice, crystal.positions, crystal.charges, parameters, accuracy, potentials,
                             energies, [&](std::size_t n) { steps.push_back(n); });
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("WARNING")));
  ASSERT_EQ(potentials.shape()[0], 2u);
  ASSERT_EQ(potentials.shape()[1], 4u);
  ASSERT_EQ(potentials.shape()[2], 3u);
  ASSERT_EQ(energies.shape()[0], 2u);
  ASSERT_EQ(energies.shape()[1], 3u);
  EXPECT_THAT(steps, ::testing::ElementsAre(8u, 8u, 8u));
  for (size_t p = 0; p < parameters.size(); ++p) {
    const EwaldSums single = sums(crystal, parameters[p]);
    for (int model = 0; model < 2; ++model) {
      for (int atom = 0; atom < 4; ++atom) EXPECT_EQ(potentials[model][atom][p], single.sitePotentials(atom, model));
      EXPECT_EQ(energies[model][p], single.madelungEnergies(model));
    }
  }
}

TEST(EwaldSum, ChargedCellIsNotedInTheRunLog) {
  Eigen::MatrixXd charges = triclinic().charges;
  charges.col(1) << 0.7, -0.2, -0.9, 0.5;  // 0.1 e per cell
  const RunLogCapture log;
  noteNetCharges(charges, {"Mulliken", "Loewdin"});
  EXPECT_EQ(log.text(),
            "INFO: Ewald sums: the Loewdin charges add up to 0.1 e per cell; a uniform background of the opposite "
            "charge neutralises the cell.\n");
}

TEST(EwaldSum, SplittingParametersNeedingAbsurdlyManyTermsAreSkippedWithAWarning) {
  const Structure crystal = triclinic();
  const RunLogCapture log;
  EXPECT_EQ(summableSplittingParameters(crystal.lattice, crystal.charges, {pi, 1e12, 0.5, 1e-12, 20.0}, accuracy),
            (std::vector<double>{pi, 0.5, 20.0}));
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::MatchesRegex("WARNING: EwaldSum 1e\\+12 would need .* terms at accuracy 1e-06, more "
                                            "than 1e\\+10; that splitting parameter is skipped.\n"
                                            "WARNING: EwaldSum 1e-12 would need .*skipped.\n"));
  // the sum itself refuses such a parameter rather than running for days
  const RunLogCapture refusal;
  EXPECT_THROW(calcEwaldSums(crystal.lattice, crystal.positions, crystal.charges, 1e-12, accuracy),
               std::runtime_error);
  EXPECT_THAT(refusal.text(), ::testing::StartsWith("ERROR: Ewald sum with splitting parameter 1e-12"));
}

// ---------------------------------------------------------------- settings

struct SplittingParameterCase {
  std::string control;
  std::vector<double> expected;
};

TEST(EwaldSum, SplittingParametersAreTheDefaultThenDistinctPositiveValuesAscending) {
  const std::vector<SplittingParameterCase> cases{
      {"", {pi}},
      {"cohpbetween atom 1 atom 2\n", {pi}},
      {"EwaldSum 0.5 0.25 0.5 -1\n", {pi, 0.25, 0.5}},
      // every word is read whole, and one that is no number is skipped with a warning
      {"EwaldSum 0.3 abc 0.4\n", {pi, 0.3, 0.4}},
      {"EwaldSum 0.3\nEwaldSum 0.3\n", {pi, 0.3}},
      {"ewaldsum 2\nEWALDSUM 0 1.5\n", {pi, 1.5, 2}},
      // the default, and a value named before, to 1e-9 relative: finer than either file
      // prints a parameter, coarser than a decimal's rounding to a double
      {"EwaldSum 3.141592653589793\n", {pi}},
      {"EwaldSum 3.14159265358979\n", {pi}},
      {"EwaldSum 0.5 3.1415926536\n", {pi, 0.5}},
      {"EwaldSum 3.14159265\n", {pi, 3.14159265}},
      {"EwaldSum 3.14159\n", {pi, 3.14159}},
      {"EwaldSum 0.5\newaldsum 5.0000000001e-1 0.25\n", {pi, 0.25, 0.5}},
      {"EwaldSum 0.5 0.500001\n", {pi, 0.5, 0.500001}},
      {"EwaldSum\nEwaldAccuracy 8\n", {pi}},
      {"EwaldSum 1e999 0.2\n", {pi, 0.2}},
      {"EwaldSum 1.5 1.5 -2 0 inf 0x10 1.5e0\n", {pi, 1.5}},
  };
  for (const SplittingParameterCase& c : cases) {
    SCOPED_TRACE(c.control);
    std::istringstream lines(c.control);
    EXPECT_EQ(readEwaldSplittingParameters(lines), c.expected);
  }
}

TEST(EwaldSum, ALineThatNamesNoSplittingParameterIsWarnedOf) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"EwaldSum\n", true}, {"  ewaldsum   \t\n", true}, {"EwaldSum\nEwaldSum 0.5\n", true},
      {"EwaldSum 0.5\n", false}, {"EwaldSumX\n", false}, {"", false},
  };
  for (const auto& [control, warns] : cases) {
    SCOPED_TRACE(control);
    const RunLogCapture log;
    std::istringstream lines(control);
    readEwaldSplittingParameters(lines);
    if (warns)
      EXPECT_THAT(log.text(), ::testing::HasSubstr("names no splitting parameter: EwaldSum takes one or more, so only "
                                                   "the default, pi, is summed."));
    else
      EXPECT_EQ(log.text().find("names no splitting parameter"), std::string::npos);
  }
}

struct AccuracyCase {
  double exponent;
  double expected;
  bool warns;
};

TEST(EwaldSum, AccuracyIsTenToTheMinusExponentAndFallsBackToTheDefaultWithAWarning) {
  const std::vector<AccuracyCase> cases{
      {6, 1e-6, false},   {8, 1e-8, false},   {2.5, std::pow(10.0, -2.5), false},
      {16, 1e-16, false}, {0, 1e-6, true},    {-3, 1e-6, true},
      {std::nan(""), 1e-6, true}, {17, 1e-6, true}, {400, 1e-6, true},
      // the accuracy written where its exponent belongs, and others too coarse to be one
      {1, 0.1, false},    {1e-8, 1e-6, true}, {0.5, 1e-6, true}, {0.999, 1e-6, true},
  };
  for (const AccuracyCase& c : cases) {
    SCOPED_TRACE(c.exponent);
    const RunLogCapture log;
    EXPECT_DOUBLE_EQ(ewaldAccuracyFromExponent(c.exponent), c.expected);
    if (c.warns)
      EXPECT_THAT(log.text(), ::testing::MatchesRegex("WARNING: EwaldAccuracy .*; the Ewald sums use 1e-06\\.\n"));
    else
      EXPECT_EQ(log.text(), "");
  }
}

TEST(EwaldSum, AnAccuracyWrittenInPlaceOfItsExponentDrawsAWarningThatNamesTheExponent) {
  const std::vector<std::pair<double, std::string>> cases{
      {1e-8, "WARNING: EwaldAccuracy 1e-08 asks for an accuracy of 10^-1e-08, coarser than 0.1: EwaldAccuracy "
             "takes the exponent x of the accuracy 10^-x, from 1 to 16, not the accuracy itself (for an accuracy "
             "of 1e-08 write EwaldAccuracy 8); the Ewald sums use 1e-06.\n"},
      {0.5, "WARNING: EwaldAccuracy 0.5 asks for an accuracy of 10^-0.5, coarser than 0.1: EwaldAccuracy takes "
            "the exponent x of the accuracy 10^-x, from 1 to 16, not the accuracy itself; the Ewald sums use "
            "1e-06.\n"},
  };
  for (const auto& [exponent, warning] : cases) {
    SCOPED_TRACE(exponent);
    const RunLogCapture log;
    EXPECT_EQ(ewaldAccuracyFromExponent(exponent), 1e-6);
    EXPECT_EQ(log.text(), warning);
  }
}
