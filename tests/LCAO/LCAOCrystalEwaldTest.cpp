// The Ewald step of a run on the crystal: charges set by hand on a rock-salt
// crystal give the Madelung constant for every splitting parameter the control
// file names, the files show it, and the switches and bad settings behave.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "LCAO/basisCrystalSupport.h"
#include "LCAO/lcaoTestSupport.h"
#include "common/constants.h"
#include "common/parameters.h"

namespace {

// The rock-salt Madelung constant referred to the nearest-neighbour distance, which is why the
// tests scale by d = latticeConstant / 2.
constexpr double rockSaltMadelungConstant = 1.747565;
//! agreement with a Madelung constant quoted to six decimals
constexpr double madelungTolerance = 1e-6;
//! cubic lattice constant of the rock-salt crystal, Angstrom
constexpr double latticeConstant = 5.64;

//! a rock-salt crystal (primitive cell) whose charges a test sets by hand
class ChargedCrystal : public basistest::BasisCrystal {
 public:
  // The two atoms sit at the origin and halfway along all three primitive vectors, so with the
  // face-centred lattice below the cell is rock salt with nearest neighbours a/2 apart.
  ChargedCrystal() : BasisCrystal(primitiveLattice(), {{"na", {0, 0, 0}}, {"cl", {0.5, 0.5, 0.5}}}) {}

  static Eigen::Matrix3d primitiveLattice() {
    Eigen::Matrix3d lattice;
    // The face-centred primitive vectors; the matrix is symmetric, so it is the same whether the
    // vectors are read as rows or columns.
    lattice << 0, 0.5, 0.5,  //
        0.5, 0, 0.5,         //
        0.5, 0.5, 0;
    return latticeConstant * lattice;
  }
  // The charge members are written directly, so a test decides the charges without a population
  // analysis; ChargesMissingForSomeAtomsAreAnError passes an empty Loewdin vector here.
  void setCharges(const Eigen::VectorXd& mulliken, const Eigen::VectorXd& loewdin) {
    _mullikenCharge = mulliken;
    _loewdinCharge = loewdin;
  }
  // Indexed [charge model][atom][parameter], with model 0 holding Mulliken charges and 1 Loewdin
  // charges, as the q[model] arrays in the tests assume; energies() is [model][parameter].
  const boost::multi_array<double, 3>& sitePotentials() const { return _sitePotentials; }
  const boost::multi_array<double, 2>& energies() const { return _EwaldEnergies; }
  const std::vector<double>& parameters() const { return _EwaldSplittingParameter; }
  double accuracy() const { return _ewaldConvCrit; }
};

//! Na +1 and Cl -1 (Mulliken), Na +0.8 and Cl -0.8 (Loewdin)
ChargedCrystal ionicCrystal() {
  ChargedCrystal crystal;
  // Both charge models give equal and opposite charges, so every Loewdin result is 0.8 times, and
  // every energy 0.64 times, its Mulliken value.
  crystal.setCharges(Eigen::Vector2d(1.0, -1.0), Eigen::Vector2d(0.8, -0.8));
  return crystal;
}

}  // namespace

TEST(LCAOCrystalEwald, EveryParameterGivesTheRockSaltMadelungConstantForBothChargeModels) {
  const lcaotest::ControlFileScope control("EwaldSum 0.5 0.25 0.5 -1\n");
  ChargedCrystal crystal = ionicCrystal();
  const RunLogCapture log;
  // The splitting parameters go into the list in ascending order after the default pi, as the
  // expectation below shows: 0.5 is written before 0.25 but appears after it, while the warnings
  // keep the order of the control line.
  crystal.calcEwaldSum();
  // the repeated 0.5 and the -1 are named as they are left out
  EXPECT_EQ(log.text(), "\ncalculating Madelung energies...\n"
                        "WARNING: EwaldSum 0.5 in tervanein names a splitting parameter named before; it is summed once.\n"
                        "WARNING: EwaldSum -1 in tervanein is no splitting parameter (a finite number greater than 0); "
                        "it is skipped.\n");
  ASSERT_EQ(crystal.parameters(), (std::vector<double>{3.141592653589793, 0.25, 0.5}));
  // With no EwaldAccuracy line the accuracy is 1e-6.
  EXPECT_EQ(crystal.accuracy(), 1e-6);
  const double d = latticeConstant / 2;
  const double q[2] = {1.0, 0.8};
  for (int p = 0; p < 3; ++p)
    for (int model = 0; model < 2; ++model) {
      SCOPED_TRACE(testing::Message() << "parameter " << p << ", model " << model);
      // Multiplying by d / q must give M exactly, so the stored potentials are -M q / d for Na and
      // +M q / d for Cl, in e per Angstrom. The files convert them to volts.
      EXPECT_NEAR(-crystal.sitePotentials()[model][0][p] * d / q[model], rockSaltMadelungConstant, madelungTolerance);
      EXPECT_NEAR(crystal.sitePotentials()[model][1][p] * d / q[model], rockSaltMadelungConstant, madelungTolerance);
      EXPECT_NEAR(-crystal.energies()[model][p] * d / (q[model] * q[model]), rockSaltMadelungConstant,
                  madelungTolerance);
    }
}

// An accuracy written where its exponent belongs would leave every sum after its first
// shell, a different energy for each splitting parameter; the default accuracy replaces it.
TEST(LCAOCrystalEwald, AccuracyWrittenInPlaceOfItsExponentIsReplacedAndEveryParameterAgrees) {
  // The loop variable is copied into a std::string from each literal. Each value is an accuracy
  // written where the exponent belongs, and each must be replaced by the default 1e-6.
  for (const std::string accuracy : {"1e-8", "0.5", "1E-12"}) {
    const lcaotest::ControlFileScope control("EwaldAccuracy " + accuracy + "\nEwaldSum 0.5 1.5\n");
    SCOPED_TRACE(accuracy);
    ChargedCrystal crystal = ionicCrystal();
    const RunLogCapture log;
    crystal.calcEwaldSum();
    // Only a substring is checked, since the message begins with text before this colon that the
    // test does not pin down.
    EXPECT_THAT(log.text(), testing::HasSubstr(": EwaldAccuracy takes the exponent x of the accuracy 10^-x, from 1 "
                                               "to 16, not the accuracy itself"));
    EXPECT_EQ(crystal.accuracy(), 1e-6);
    ASSERT_EQ(crystal.parameters(), (std::vector<double>{3.141592653589793, 0.5, 1.5}));
    const double d = latticeConstant / 2;
    const double q[2] = {1.0, 0.8};
    for (int p = 0; p < 3; ++p)
      for (int model = 0; model < 2; ++model)
        EXPECT_NEAR(-crystal.energies()[model][p] * d / (q[model] * q[model]), rockSaltMadelungConstant,
                    madelungTolerance)
            << "parameter " << p << ", model " << model;
  }
}

// The default written out, or a value named before written otherwise, adds no row.
TEST(LCAOCrystalEwald, DefaultAndNearlyEqualParametersAreSummedOnceAndNamed) {
  // Pi written to 14 decimals matches the default, and 5.0000000001e-1 differs from 0.5 by 1e-11,
  // yet both count as already named. The second line, in lower case, adds to the first.
  const lcaotest::ControlFileScope control("EwaldSum 3.14159265358979 0.5\newaldsum 5.0000000001e-1\n");
  ChargedCrystal crystal = ionicCrystal();
  const RunLogCapture log;
  crystal.calcEwaldSum();
  EXPECT_EQ(log.text(), "\ncalculating Madelung energies...\n"
                        "WARNING: EwaldSum 3.14159265358979 in tervanein names the default splitting parameter, pi; "
                        "it is summed once.\n"
                        "WARNING: EwaldSum 5.0000000001e-1 in tervanein names a splitting parameter named before; it "
                        "is summed once.\n");
  EXPECT_EQ(crystal.parameters(), (std::vector<double>{3.141592653589793, 0.5}));
  crystal.writeEwaldFiles(SitePotentialFilename, MadelungFilename);
  // One row per distinct parameter, with the Mulliken and Loewdin cell energies; -5.71 is -8.92 ×
  // 0.64.
  const std::string rows = "(Loewdin)\n"
                           "           3.14           -8.92           -5.71 \n"
                           "           0.50           -8.92           -5.71 \n";
  EXPECT_THAT(lcaotest::readFile(MadelungFilename), testing::EndsWith(rows));
}

TEST(LCAOCrystalEwald, FilesShowTheSameMadelungEnergyForEveryParameter) {
  // The non-number "abc" is dropped and leaves 0.3 and 0.4.
  const lcaotest::ControlFileScope control("EwaldSum 0.3 abc 0.4\n");
  ChargedCrystal crystal = ionicCrystal();
  crystal.calcEwaldSum();
  // The capture starts after calcEwaldSum, so only the message of writeEwaldFiles is compared.
  const RunLogCapture log;
  crystal.writeEwaldFiles(SitePotentialFilename, MadelungFilename);
  // The message ends without a newline.
  EXPECT_EQ(log.text(), "\nwriting SitePotentials.tervane and MadelungEnergies.tervane...");
  // Na at -M/d V per e: -1.747565 / 2.82 * 14.399644 = -8.92 V; the cell -M/d eV per ion pair
  EXPECT_EQ(lcaotest::readFile(MadelungFilename),
            "Total Madelung/Ewald Energies in eV per unit cell.\n"
            "The first parameter is a default value that was determined by TERVANE.\n"
            "\n"
            "         Ewald-          Energy          Energy\n"
            "      Parameter      (Mulliken)       (Loewdin)\n"
            "           3.14           -8.92           -5.71 \n"
            "           0.30           -8.92           -5.71 \n"
            "           0.40           -8.92           -5.71 \n");
  const std::string sites = lcaotest::readFile(SitePotentialFilename);
  EXPECT_THAT(sites, testing::StartsWith("Electrostatic site potentials (in V) using Ewald splitting parameter 3.14\n"
                                         "This first parameter is a default value that was determined by TERVANE\n"));
  EXPECT_THAT(sites, testing::HasSubstr("Electrostatic site potentials (in V) using Ewald splitting parameter 0.3\n"));
  // Each site row holds the Mulliken potential and then the Loewdin one: -7.14 is 0.8 × -8.92, and
  // the Cl signs are opposite.
  EXPECT_THAT(sites, testing::HasSubstr("      1      Na          -8.92           -7.14 \n"
                                        "      2      Cl           8.92            7.14 \n"));
}

TEST(LCAOCrystalEwald, DecimalPlacesFollowUseDecimalPlaces) {
  const lcaotest::ControlFileScope control("useDecimalPlaces 4\n");
  ChargedCrystal crystal = ionicCrystal();
  crystal.calcEwaldSum();
  crystal.writeEwaldFiles(SitePotentialFilename, MadelungFilename);
  // Four decimals apply to the parameter column as well as to both energies.
  EXPECT_THAT(lcaotest::readFile(MadelungFilename),
              testing::HasSubstr("         3.1416         -8.9235         -5.7110 \n"));
}

TEST(LCAOCrystalEwald, SkipMadelungEnergyComputesAndWritesNothing) {
  const lcaotest::ControlFileScope control("skipMadelungEnergy\n");
  // Both files are removed first, so reading them as empty afterwards shows that this run wrote
  // nothing.
  std::remove(SitePotentialFilename.c_str());
  std::remove(MadelungFilename.c_str());
  ChargedCrystal crystal = ionicCrystal();
  const RunLogCapture log;
  crystal.calcEwaldSum();
  crystal.writeEwaldFiles(SitePotentialFilename, MadelungFilename);
  // writeEwaldFiles still prints its writing line, followed by the skipping line.
  EXPECT_EQ(log.text(),
            "\nwriting SitePotentials.tervane and MadelungEnergies.tervane..."
            "\nskipping writing SitePotentials.tervane and MadelungEnergies.tervane...");
  EXPECT_TRUE(crystal.parameters().empty());
  EXPECT_EQ(crystal.sitePotentials().num_elements(), 0u);
  EXPECT_EQ(lcaotest::readFile(SitePotentialFilename), "");
  EXPECT_EQ(lcaotest::readFile(MadelungFilename), "");
}

TEST(LCAOCrystalEwald, BadAccuracyAndAbsurdParametersFallBackWithWarnings) {
  // Exponent -3 would mean an accuracy of 10^3, which is not between 0 and 1, so the default 1e-6
  // is used. 1e-14 is dropped with a warning, leaving pi and 0.5.
  const lcaotest::ControlFileScope control("EwaldAccuracy -3\nEwaldSum 1e-14 0.5\n");
  ChargedCrystal crystal = ionicCrystal();
  const RunLogCapture log;
  crystal.calcEwaldSum();
  EXPECT_THAT(log.text(), testing::HasSubstr("WARNING: EwaldAccuracy -3 gives no accuracy between 0 and 1"));
  EXPECT_THAT(log.text(), testing::HasSubstr("WARNING: EwaldSum 1e-14 would need"));
  EXPECT_EQ(crystal.accuracy(), 1e-6);
  EXPECT_EQ(crystal.parameters(), (std::vector<double>{3.141592653589793, 0.5}));
}

TEST(LCAOCrystalEwald, ChargesMissingForSomeAtomsAreAnError) {
  const lcaotest::ControlFileScope control("");
  ChargedCrystal crystal;
  // Two Mulliken charges and no Loewdin charge for two atoms must stop calcEwaldSum with a
  // runtime_error, and the log names both counts.
  crystal.setCharges(Eigen::Vector2d(1.0, -1.0), Eigen::VectorXd());
  const RunLogCapture log;
  EXPECT_THROW(crystal.calcEwaldSum(), std::runtime_error);
  EXPECT_THAT(log.text(), testing::HasSubstr("ERROR: Madelung energies need one Mulliken and one Loewdin charge per "
                                             "atom; found 2 and 0 charges for 2 atoms\n"));
}

TEST(LCAOCrystalEwald, FileThatCannotBeWrittenIsAnErrorNamingIt) {
  const lcaotest::ControlFileScope control("");
  ChargedCrystal crystal = ionicCrystal();
  crystal.calcEwaldSum();
  const RunLogCapture log;
  // The folder does not exist, so opening the site-potential file fails, and the error names that
  // path.
  EXPECT_THROW(crystal.writeEwaldFiles("no-such-folder/SitePotentials.tervane", MadelungFilename),
               std::runtime_error);
  EXPECT_THAT(log.text(),
              testing::HasSubstr("ERROR: could not open no-such-folder/SitePotentials.tervane for writing"));
}
