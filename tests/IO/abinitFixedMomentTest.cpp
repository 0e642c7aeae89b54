// ABINIT runs that held the magnetic moment fixed (spinmagntarget) fill each spin channel
// up to a Fermi level of its own, but the main output prints only one. The reader finds
// each channel's level from its occupations and moves the channel onto the printed level,
// so that every channel is occupied as Fermi-Dirac smearing at that one level occupies it,
// and holds the electrons that the _EIG file prints for it. A free-moment run is untouched.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "IO/abinitTestSupport.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"
#include "support/damagedRun.h"

namespace {

using abinitTest::calculationFolder;
using abinitTest::InFolder;
using abinitTest::setUpKpoints;

//! tsmear of both Fe runs, 0.01 Hartree, in eV
const double tsmear = 0.01 * HartreeToElectronVolt;

//! electrons of spin channel spin in kpoints if Fermi-Dirac smearing of width tsmear
//! occupied them at fermiLevel (eV)
double smearedElectrons(const std::vector<PWKpointPtr>& kpoints, int spin, double fermiLevel) {
  double electrons = 0.0;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      electrons += kpoint->getWeight() / (1.0 + std::exp((band.getEigenvalue(spin) - fermiLevel) / tsmear));
    }
  }
  return electrons;
}

//! the largest difference between an occupation read and that Fermi-Dirac smearing gives at
//! fermiLevel (eV), over every state of both channels
double largestOccupationMisfit(const std::vector<PWKpointPtr>& kpoints, double fermiLevel) {
  double misfit = 0.0;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      for (int spin = 0; spin < 2; ++spin) {
        const double smeared = 1.0 / (1.0 + std::exp((band.getEigenvalue(spin) - fermiLevel) / tsmear));
        misfit = std::max(misfit, std::abs(band.getOccupationNumber(spin) - smeared));
      }
    }
  }
  return misfit;
}

struct SpinRun {
  std::string name;
  //! "Total spin up" and "Total spin down" of the run's _EIG file
  double electronsUp;
  double electronsDown;
};

TEST(AbinitSpinChannels, EveryChannelIsOccupiedUpToTheOneFermiLevelAndHoldsItsElectrons) {
  for (const SpinRun& run : {SpinRun{"fe", 9.06988543, 6.93011457}, SpinRun{"fe_fixed", 8.5, 7.5}}) {
    SCOPED_TRACE(run.name);
    InFolder folder(calculationFolder(run.name));
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
    RunLogCapture log;
    reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
    const double fermiLevel = reader.getFermiLevel();
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    // The main output prints the level with five decimals (Hartree): 5e-6 Ha moves an
    // occupation by up to 1.3e-4 and the electrons of a channel by some 1e-5 each.
    EXPECT_LT(largestOccupationMisfit(kpoints, fermiLevel), 2e-4);
    EXPECT_NEAR(smearedElectrons(kpoints, 0, fermiLevel), run.electronsUp, 1e-4);
    EXPECT_NEAR(smearedElectrons(kpoints, 1, fermiLevel), run.electronsDown, 1e-4);
  }
}

TEST(AbinitSpinChannels, FixedMomentRunMovesEachChannelByTheDistanceOfItsLevelsInTheLog) {
  // fe_fixed's log: "new Fermi energy for spin 1 is 0.316777", "for spin 2 is 0.331831"
  // (Hartree); its main output prints 0.33183, its _EIG file the first band of the first
  // k-point at -2.89463 (spin up) and -2.84853 (spin down).
  InFolder folder(calculationFolder("fe_fixed"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  EXPECT_NEAR(reader.getFermiLevel(), 0.33183 * HartreeToElectronVolt, 1e-9);
  const PWBand& first = kpoints.front()->getBands().front();
  // five printed decimals of the band and the level, six of the log's levels
  const double printed = 2e-5 * HartreeToElectronVolt;
  EXPECT_NEAR(first.getEigenvalue(0), (-2.89463 + 0.33183 - 0.316777) * HartreeToElectronVolt, printed);
  EXPECT_NEAR(first.getEigenvalue(1), (-2.84853 + 0.33183 - 0.331831) * HartreeToElectronVolt, printed);
}

TEST(AbinitSpinChannels, FixedMomentRunWhoseOccupationsGiveNoLevelsIsReadAtTheOneLevelWithAWarning) {
  // occopt 4 (cold smearing) is a scheme whose occupations this program finds no level from.
  const std::string copy = copyCalculationFolder(calculationFolder("fe_fixed"), "abinit-fe-fixed-occopt4");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Fe.xml"), copy + "/Fe.xml");
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.files", "\\.\\./psp/Fe\\.xml", "Fe.xml"));
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.abo", "occopt:   3\\.00000000E\\+00", "occopt:   4.00000000E+00"));
  InFolder folder(copy);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  RunLogCapture log;
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  EXPECT_EQ(log.text(),
            "WARNING: fe_fixed.abo: spinmagntarget 1.00000000E+00 holds the magnetic moment fixed, so each spin "
            "channel has a Fermi level of its own, but the occupations of occopt 4 do not tell the channels' levels "
            "apart; both channels are integrated up to the one level 9.0295535 eV, so the integrated values of at "
            "least one channel end at another level than its own\n");
  EXPECT_NEAR(kpoints.front()->getBands().front().getEigenvalue(0), -2.89463 * HartreeToElectronVolt,
              1e-5 * HartreeToElectronVolt);
}

}  // namespace
