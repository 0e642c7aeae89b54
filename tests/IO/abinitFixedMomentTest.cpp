// ABINIT runs that held the magnetic moment fixed (spinmagntarget) fill each spin channel
// up to a Fermi level of its own, but the main output prints only one: under a smearing the
// last channel's. The reader finds each channel's level from its occupations under the
// scheme occopt names (Fermi-Dirac, cold smearing) and moves the other channel onto the
// printed one, which is held against the last channel's occupations alone; channels with a
// gap (fixed occupations) keep their energies where the printed level lies in their gaps.
// The truths: the levels and electron counts of ABINIT's log and _EIG file. A free-moment
// run is untouched.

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

//! ABINIT's occopt 4: the delta (3/2 - t^2)(1 - a t) exp(-t^2)/sqrt(pi), a = -0.5634, of
//! t = (level - energy) / tsmear, integrated from -infinity to t by Simpson's rule
double occopt4Occupation(double energy, double level) {
  const double a = -0.5634;
  const double t = (level - energy) / tsmear;
  const auto delta = [a](double u) { return (1.5 - u * u) * (1.0 - a * u) * std::exp(-u * u) / std::sqrt(M_PI); };
  const double from = -12.0;
  if (t <= from) return 0.0;
  if (t >= 12.0) return 1.0;
  const int steps = 4000;
  const double h = (t - from) / steps;
  double sum = delta(from) + delta(t);
  for (int i = 1; i < steps; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * delta(from + i * h);
  return sum * h / 3.0;
}

TEST(AbinitSpinChannels, ColdSmearingRunIsOccupiedUpToTheLastChannelsLevelAndHoldsItsElectrons) {
  // fe_fixed_cold (occopt 4, spinmagntarget 2.2): its log's level of the second channel,
  // 0.326925 Ha, and its _EIG file's 9.1 and 6.9 electrons.
  InFolder folder(calculationFolder("fe_fixed_cold"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  reader.getFermiLevel();
  const double level = 0.326925 * HartreeToElectronVolt;
  double misfit = 0.0;
  double electrons[2] = {0.0, 0.0};
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      for (int spin = 0; spin < 2; ++spin) {
        const double smeared = occopt4Occupation(band.getEigenvalue(spin), level);
        misfit = std::max(misfit, std::abs(band.getOccupationNumber(spin) - smeared));
        electrons[spin] += kpoint->getWeight() * smeared;
      }
    }
  }
  // six decimals of the logged level (Hartree) move an occupation by up to some 5e-5
  EXPECT_LT(misfit, 2e-4);
  EXPECT_NEAR(electrons[0], 9.1, 1e-4);
  EXPECT_NEAR(electrons[1], 6.9, 1e-4);
}

struct LoggedLevels {
  std::string name;
  //! the log's "new Fermi energy for spin 1 is" and "for spin 2 is" (Hartree); the main
  //! output prints the second with five decimals
  double spinUp;
  double spinDown;
  double printed;
  //! the _EIG file's first band of the first k-point, spin up and spin down (Hartree)
  double firstUp;
  double firstDown;
};

TEST(AbinitSpinChannels, FixedMomentRunMovesEachChannelByTheDistanceOfItsLevelsInTheLog) {
  // Fermi-Dirac smearing (occopt 3) and cold smearing (occopt 4): the printed level is the
  // second channel's, which keeps its energies; the first is moved by the distance of the
  // two levels of the log.
  for (const LoggedLevels& run : {LoggedLevels{"fe_fixed", 0.316777, 0.331831, 0.33183, -2.89463, -2.84853},
                                  LoggedLevels{"fe_fixed_cold", 0.331382, 0.326925, 0.32692, -2.91142, -2.81653}}) {
    SCOPED_TRACE(run.name);
    InFolder folder(calculationFolder(run.name));
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
    RunLogCapture log;
    reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
    EXPECT_NEAR(reader.getFermiLevel(), run.printed * HartreeToElectronVolt, 1e-9);
    EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
    const PWBand& first = kpoints.front()->getBands().front();
    // five printed decimals of the band and the level, six of the log's levels
    const double printed = 2e-5 * HartreeToElectronVolt;
    EXPECT_NEAR(first.getEigenvalue(0), (run.firstUp + run.spinDown - run.spinUp) * HartreeToElectronVolt, printed);
    EXPECT_NEAR(first.getEigenvalue(1), run.firstDown * HartreeToElectronVolt, printed);
  }
}

TEST(AbinitSpinChannels, GappedChannelsWithTheHighestOccupiedLevelInTheirGapsKeepTheirEnergiesWithoutAWarning) {
  // si_spin_fixed (occopt 1, spinmagntarget 0): both channels have their HOMO 0.20611 and their
  // LUMO 0.22131 Ha (_EIG file), and the main output prints the HOMO, 0.20611 Ha.
  InFolder folder(calculationFolder("si_spin_fixed"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  RunLogCapture log;
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  EXPECT_NEAR(reader.getFermiLevel(), 0.20611 * HartreeToElectronVolt, 1e-9);
  EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
  // Both channels as the _EIG file prints them, and the same: spin plays no part at a moment of 0.
  const double printed = 5e-6 * HartreeToElectronVolt;
  EXPECT_NEAR(kpoints[0]->getBands()[1].getEigenvalue(0), 0.20611 * HartreeToElectronVolt, printed);
  EXPECT_NEAR(kpoints[2]->getBands()[4].getEigenvalue(1), 0.22131 * HartreeToElectronVolt, printed);
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      EXPECT_NEAR(band.getEigenvalue(0), band.getEigenvalue(1), 1e-9);
      EXPECT_EQ(band.getOccupationNumber(0), band.getOccupationNumber(1));
    }
  }
}

TEST(AbinitSpinChannels, PrintedLevelBeyondEveryGappedChannelsGapIsRefusedByName) {
  // 0.23 Ha lies above the LUMO of both channels (0.22131 Ha): neither channel's level.
  const std::string copy = copyCalculationFolder(calculationFolder("si_spin_fixed"), "abinit-si-spin-fixed-above-gap");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), copy + "/Si.xml");
  ASSERT_TRUE(damage::replaceFirst(copy + "/si_spin_fixed.files", "\\.\\./psp/Si\\.xml", "Si.xml"));
  ASSERT_TRUE(damage::replaceFirst(copy + "/si_spin_fixed.abo", "energy \\(hartree\\) =   0\\.20611",
                                   "energy (hartree) =   0.23000"));
  InFolder folder(copy);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  RunLogCapture log;
  EXPECT_THROW(reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints), std::exception);
  EXPECT_NE(log.text().find("ERROR: si_spin_fixed.abo: the Fermi level (\"Fermi (or HOMO) energy\") is 6.2586183 eV, "
                            "but no spin channel of si_spin_fixed_o_WFK has a state filled in part and the level lies "
                            "in the gap of none (spin channel 1: its highest full state at 5.6084379 eV, its lowest "
                            "empty one at 6.02203 eV"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("WARNING"), std::string::npos) << log.text();
}

TEST(AbinitSpinChannels, PrintedLevelIsHeldAgainstTheLastChannelWhoseLevelItIs) {
  // fe_fixed prints 0.33183 Ha, the second channel's level (the first's is 0.316777 Ha);
  // moved down by two tsmear, to 0.31183 Ha, it lies near the first channel's level but
  // 0.544 eV from its own, beyond one tsmear and 0.05 eV.
  const std::string copy = copyCalculationFolder(calculationFolder("fe_fixed"), "abinit-fe-fixed-level-moved");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Fe.xml"), copy + "/Fe.xml");
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.files", "\\.\\./psp/Fe\\.xml", "Fe.xml"));
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.abo", "energy \\(hartree\\) =   0\\.33183",
                                   "energy (hartree) =   0.31183"));
  InFolder folder(copy);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  RunLogCapture log;
  EXPECT_THROW(reader.getFermiLevel(), std::exception);
  // The second channel's state, at its energy as the _WFK file holds it.
  const std::string text = log.text();
  EXPECT_NE(text.find("the occupations of spin channel 2 of fe_fixed_o_WFK"), std::string::npos) << text;
  EXPECT_EQ(text.find("spin channel 1"), std::string::npos) << text;
  double energy = 0.0;
  const std::size_t at = text.find("(the state at ");
  ASSERT_NE(at, std::string::npos) << text;
  energy = std::stod(text.substr(at + 14));
  bool inFile = false;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) inFile = inFile || std::abs(band.getEigenvalue(1) - energy) < 1e-6;
  }
  EXPECT_TRUE(inFile) << energy;
}

TEST(AbinitSpinChannels, FixedMomentRunWhoseOccupationsAnotherSchemeMadeIsReadAtTheOneLevelWithAWarning) {
  // fe_fixed's Fermi-Dirac occupations, named cold smearing (occopt 4) in both files, and alike
  // wherever the main output prints occopt: no level gives them.
  const std::string copy = copyCalculationFolder(calculationFolder("fe_fixed"), "abinit-fe-fixed-occopt4");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Fe.xml"), copy + "/Fe.xml");
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.files", "\\.\\./psp/Fe\\.xml", "Fe.xml"));
  ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.abo", "occopt:   3\\.00000000E\\+00", "occopt:   4.00000000E+00"));
  for (int echo = 0; echo < 2; ++echo) {
    ASSERT_TRUE(damage::replaceFirst(copy + "/fe_fixed.abo", "(\\n +occopt +)3\\n", "$14\n"));
  }
  const std::string wavefunctions = copy + "/fe_fixed_o_WFK";
  damage::overwriteValue<std::int32_t>(wavefunctions, damage::fortranRecordPayload(wavefunctions, 1) + 60, 4);
  InFolder folder(copy);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  RunLogCapture log;
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  EXPECT_EQ(log.text(),
            "WARNING: fe_fixed.abo: spinmagntarget 1.00000000E+00 holds the magnetic moment fixed, so each spin "
            "channel has a Fermi level of its own, but the occupations of spin channel 1 of fe_fixed_o_WFK do not "
            "fix its level under cold smearing of width 0.27211384 eV (occopt 4 and tsmear 0.01 Ha in fe_fixed.abo); "
            "both channels are integrated up to the one level 9.0295535 eV, so the integrated values of at least "
            "one channel end at another level than its own, and where its kept bands do not span the local basis "
            "they are split into two sets at that level, not at its own\n");
  EXPECT_NEAR(kpoints.front()->getBands().front().getEigenvalue(0), -2.89463 * HartreeToElectronVolt,
              1e-5 * HartreeToElectronVolt);
}

TEST(AbinitSpinChannels, FixedOccupationsFilledByCountAreReadWithTheWarningOfTheOneLevel) {
  // si_triplet_fixed: occopt 1 with spinmagntarget 2 fills 5 bands up and 3 down at every
  // k-point, so on its grid an empty band of a channel lies below a full one; no level lies
  // between them, and the run is read with its occupations as they are, warned of.
  InFolder folder(calculationFolder("si_triplet_fixed"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  RunLogCapture log;
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  double fermiLevel = 0.0;
  ASSERT_NO_THROW(fermiLevel = reader.getFermiLevel());
  EXPECT_NEAR(fermiLevel, 0.27173 * HartreeToElectronVolt, 1e-9);
  EXPECT_NE(log.text().find("fills its bands by their count at each k-point, leaving empty states below full ones"),
            std::string::npos)
      << log.text();
  // The channels keep what the input prescribed: 5 and 3 electrons a cell.
  for (int spin = 0; spin < 2; ++spin) {
    double electrons = 0.0;
    for (const PWKpointPtr& kpoint : kpoints) {
      for (const PWBand& band : kpoint->getBands()) electrons += kpoint->getWeight() * band.getOccupationNumber(spin);
    }
    EXPECT_NEAR(electrons, spin == 0 ? 5.0 : 3.0, 1e-9) << "spin " << spin + 1;
  }
}

}  // namespace
