// A metal whose magnetic moment the calculation held fixed fills each spin channel up to a
// level of its own; the two levels lie apart (0.76 eV in the Quantum ESPRESSO Fe below,
// 0.41 eV in the ABINIT one). Where the kept bands do not span the local basis, the bands
// of a channel are orthonormalised in two sets, split at that channel's level: a state that
// lies between the two levels is below its own channel's level or above it, whatever the
// other channel's level says. The truth held here is what the DFT programs printed: each
// channel's level and the energy of a state between the levels, as the files give them.
// How far a state lies below the level its channel is split at must be how far it lies
// below its channel's own level, to the rounding of the printed figures; split at the other
// channel's level, the states listed would fall on the other side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "PAW/PAWCrystal.h"
#include "PAW/pawTestSupport.h"
#include "common/constants.h"
#include "support/projectedCrystal.h"
#include "support/runTervane.h"

namespace {

//! a state of one spin channel as the DFT program wrote it
struct StateBetweenLevels {
  int kpoint;      //!< from 1, as the run log counts them
  int spin;        //!< from 1
  int band;        //!< from 1
  double energy;   //!< eV, as the file holds it
  //! true where the kept bands of the k-point and spin do not span the basis, so that the
  //! state is orthonormalised in one of two sets
  bool inTwoSets;
};

struct FixedMomentMetal {
  pawtest::Calculation calculation;
  std::string basisAndBonds;
  //! eV; each spin channel's own level, as the program printed it
  std::vector<double> channelLevels;
  //! eV; how far a distance may be off by the rounding of the printed level and energy
  double rounding;
  std::vector<StateBetweenLevels> states;
};

void PrintTo(const FixedMomentMetal& metal, std::ostream* os) { *os << metal.calculation.name; }

//! the k-points of spin (from 1) that the run log names as split in two sets
std::vector<int> kpointsInTwoSets(const std::string& log, int spin) {
  std::vector<int> kpoints;
  const std::string head = "WARNING: k-points of spin " + std::to_string(spin) + ":";
  const std::size_t at = log.find(head);
  if (at == std::string::npos) return kpoints;
  std::istringstream line(log.substr(at + head.size(), log.find('\n', at) - at - head.size()));
  int kpoint = 0;
  while (line >> kpoint) kpoints.push_back(kpoint);
  return kpoints;
}

class FixedMomentMetals : public ::testing::TestWithParam<FixedMomentMetal> {};

// Quantum ESPRESSO bcc Fe held at 1 Bohr magneton: pw.x prints "the spin up/dw Fermi energies
// are 12.2455 13.0049 ev" (to 4 decimals); the data file holds the band energies in full.
const FixedMomentMetal qeIron{
    {"fe_fixed", "qe", "fe_fixed"},
    "basisfunctions Fe 4s 3d\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n",
    {12.2455, 13.0049},
    0.5e-4 + 1e-6,
    {// spin 2 at a k-point split in two sets: below its own level, above spin 1's
     {6, 2, 4, 0.4654274707448853 * HartreeToElectronVolt, true},
     // spin 1: above its own level, below spin 2's
     {4, 1, 5, 0.4539103800339056 * HartreeToElectronVolt, false},
     {2, 2, 4, 0.4711997381027864 * HartreeToElectronVolt, false}}};

// ABINIT bcc Fe held at 1 Bohr magneton under Fermi-Dirac smearing: its log prints 0.316777 Ha
// for spin 1 and 0.331831 Ha for spin 2; _EIG gives the band energies to 5 decimals (Ha).
const FixedMomentMetal abinitIron{
    {"fe_fixed", "abinit", "fe_fixed"},
    "basisfunctions Fe 3s 4s 3p 3d\ncohpstartenergy -95\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n",
    {0.316777 * HartreeToElectronVolt, 0.331831 * HartreeToElectronVolt},
    (0.5e-6 + 0.5e-5) * HartreeToElectronVolt,
    {// spin 2 at a k-point split in two sets: below its own level, above spin 1's
     {7, 2, 8, 0.32419 * HartreeToElectronVolt, true}}};

}  // namespace

TEST_P(FixedMomentMetals, SplitEachSpinChannelAtItsOwnLevel) {
  const FixedMomentMetal& metal = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(metal.calculation);
  {
    pawtest::InFolder inFolder(folder, metal.basisAndBonds);
    const RunLogCapture quiet;
    std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
    LCAOCrystal crystal(paw.get());
    projectAsTheDriverDoes(*paw, crystal);
    paw.reset();
    const std::vector<double> splitLevels =
        bandSplitLevels(crystal.getKpoints(), crystal.getNumberOfSpins(), crystal.getFermiLevel());
    ASSERT_EQ(splitLevels.size(), metal.channelLevels.size());
    for (const StateBetweenLevels& state : metal.states) {
      const double below = metal.channelLevels[static_cast<size_t>(state.spin - 1)] - state.energy;
      const double otherBelow = metal.channelLevels[static_cast<size_t>(2 - state.spin)] - state.energy;
      // the state is one whose side the two levels disagree on
      ASSERT_LT(below * otherBelow, 0.0) << "k-point " << state.kpoint << " spin " << state.spin;
      const LCAOKpoint& kpoint = *crystal.getKpoints()[static_cast<size_t>(state.kpoint - 1)];
      const double held = kpoint.getEigenvalues(state.spin - 1)(state.band - 1);
      EXPECT_NEAR(splitLevels[static_cast<size_t>(state.spin - 1)] - held, below, metal.rounding)
          << "k-point " << state.kpoint << " spin " << state.spin << " band " << state.band;
    }
  }
  // the states the split decides for are in k-points that are split in two sets
  std::ofstream(folder + "/tervanein") << metal.basisAndBonds << "skipCOBI\nskipCOOP\nskipDOS\n";
  const ProgramRun program = runTervaneIn(folder);
  ASSERT_EQ(program.exitStatus, 0) << program.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  for (const StateBetweenLevels& state : metal.states) {
    if (!state.inTwoSets) continue;
    EXPECT_THAT(kpointsInTwoSets(log, state.spin), ::testing::Contains(state.kpoint))
        << "k-point " << state.kpoint << " spin " << state.spin;
  }
}

INSTANTIATE_TEST_SUITE_P(EachProgram, FixedMomentMetals, ::testing::Values(qeIron, abinitIron),
                         [](const ::testing::TestParamInfo<FixedMomentMetal>& info) {
                           return info.param.calculation.program + "_" + info.param.calculation.name;
                         });
