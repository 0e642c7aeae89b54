// A non-self-consistent ABINIT run (iscf -2) finds the bands of a self-consistent run's density
// on a grid of its own, here a denser one: si_nscf (Si diamond, occopt 1, density of the shifted
// 2 x 2 x 2 grid) on the 4 x 4 x 4 grid of si, and si_metal_nscf (the one-atom Si metal under
// occopt 5, density of the shifted 4 x 4 x 4 grid) on the 6 x 6 x 6 grid of si_metal_cold5_k6. It
// keeps the self-consistent level (fermie) and writes the occupations it started from. Read as its
// occupation scheme fills its bands, its bonds are those of the self-consistent run on its grid as
// far as the level it keeps is that grid's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "IO/smearingFunctionsWrittenOut.h"
#include "common/constants.h"
#include "support/damagedRun.h"
#include "support/integratedLists.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "support/textLines.h"

namespace {

using abinitTest::calculationFolder;
using abinitTest::copyWithSiDataSetBeside;
using abinitTest::InFolder;
using ::testing::HasSubstr;
using ::testing::Not;

//! Hartree; Gamma's valence top of si_nscf as its _EIG prints it (band 4 of k-point 1), above
//! the self-consistent run's level 0.16778487 (fermie), whose grid misses Gamma
constexpr double siValenceTop = 0.19607;
//! Hartree; the level of the self-consistent run of si_metal_nscf (fermie of its main output)
constexpr double metalSelfConsistentLevel = 0.371298901;
//! ABINIT's a of occopt 5 (the single-precision constant -0.8165 it computes with) and its
//! tsmear, Hartree
constexpr double occopt5Parameter = -0.81650000810623168945;
constexpr double metalWidth = 0.05;
//! Hartree; half a unit of the fifth decimal the _EIG file prints, and of fermie's last digit
constexpr double printedEnergyRounding = 5e-6;
//! the two runs on one grid differ by their densities (made on different grids) alone: their
//! band energies agree to 3e-4 Ha, and the bonds of the insulator to 4e-4; the metal's bands are
//! filled at the level of the self-consistent grid, 0.012 eV below that of its own (both grids
//! near convergence), which puts 3.9915 electrons into them instead of 4: its bonds move by up to
//! 0.07 per cent (ICOHP) and 2 per cent (ICOOP, the smallest of them, -0.019), the sums over them
//! by 0.07 and 0.01 per cent
constexpr double insulatorBondAgreement = 0.002;
constexpr double metalBondAgreement = 0.03;
//! the bonds of one grid read from an explicit list and from ABINIT's own grid: both runs find
//! the bands of one density at the same k-points to tolwfr 1e-14, so their bonds agree far
//! below the six decimals the lists print
constexpr double listedGridAgreement = 2e-6;
//! Hartree; the level of the shifted 3 x 3 x 3 grid, far from converged (0.0055 to 0.0062 Ha
//! above the levels of the 10 x 10 x 10, 12 x 12 x 12 and 16 x 16 x 16 grids), as a self-consistent run on it states it
constexpr double coarseGridLevel = 0.37646;

//! the values of an integrated list, each bond's, then their sum
std::vector<double> compared(const std::string& path) {
  std::vector<double> values;
  double sum = 0.0;
  for (const ListedBond& bond : readListedBonds(path)) {
    values.push_back(bond.value);
    sum += bond.value;
  }
  values.push_back(sum);
  return values;
}

//! a copy of the ABINIT calculation name with Si.xml beside it in the scratch folder prefix
//! followed by name, run with a few Si-Si bonds
std::string finishedRun(const std::string& name, const std::string& bonds, const std::string& prefix = "nscf-") {
  const std::string folder = copyWithSiDataSetBeside(name, prefix + name);
  std::ofstream(folder + "/tervanein") << bonds;
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.exitStatus, 0) << readWholeFile(folder + "/tervaneout");
  return folder;
}

//! the curves of the bonds of a COHPCAR, COOPCAR or COBICAR file: for each bond, its value and
//! its integral at every energy of the file
std::vector<std::vector<double>> bondCurves(const std::string& path) {
  const std::vector<std::string> lines = linesOf(readWholeFile(path));
  if (lines.size() < 2) return {};
  // line 2 begins with the count of curves, the average among them; one name line each follows
  const std::size_t bonds = static_cast<std::size_t>(std::stoul(wordsOf(lines[1]).at(0))) - 1;
  std::vector<std::vector<double>> curves(2 * bonds);
  for (std::size_t i = 2 + 1 + bonds; i < lines.size(); ++i) {
    const std::vector<std::string> words = wordsOf(lines[i]);
    if (words.size() != 3 + 2 * bonds) continue;
    for (std::size_t c = 0; c < 2 * bonds; ++c) curves[c].push_back(std::stod(words[3 + c]));
  }
  return curves;
}

//! whether two values that the curve files print with six significant digits are one number
bool equalToPrintedDigits(double a, double b, double scale) {
  const double unit = 1e-5 * std::max({std::abs(a), std::abs(b), 1e-6 * scale});
  return std::abs(a - b) <= unit;
}

}  // namespace

// A Gamma-centred n x n x n grid is invariant under the whole cubic group, so the twelve nearest
// neighbours of the fcc metal, all of them equivalent, must bond alike, as long as each k-point
// is the run's own (its Bloch phases exp(i k T) move with it) and has its own weight.
TEST(AbinitNonSelfConsistentRun, EquivalentBondsOfTheWholeGridOfThirdsAreEqualInEveryListAndCurve) {
  const std::string bonds = "cohpgenerator from 2.6 to 2.8 type Si type Si\n";
  for (const std::string name : {"si_metal_nscf_k3", "si_metal_nscf_list"}) {
    SCOPED_TRACE(name);
    const std::string folder = finishedRun(name, bonds, "equivalent-");
    for (const std::string list : {"ICOHPLIST.tervane", "ICOOPLIST.tervane", "ICOBILIST.tervane"}) {
      SCOPED_TRACE(list);
      const std::vector<ListedBond> listed = readListedBonds(folder + "/" + list);
      ASSERT_EQ(listed.size(), 12u);
      // one unit of the fifth decimal the lists print
      for (const ListedBond& bond : listed) EXPECT_NEAR(bond.value, listed.front().value, 1.5e-5) << bond.atomNU;
    }
    for (const std::string file : {"COHPCAR.tervane", "COOPCAR.tervane", "COBICAR.tervane"}) {
      SCOPED_TRACE(file);
      const std::vector<std::vector<double>> curves = bondCurves(folder + "/" + file);
      ASSERT_EQ(curves.size(), 24u);
      for (std::size_t c = 0; c < curves.size(); ++c) {
        const std::vector<double>& first = curves[c % 2];
        ASSERT_EQ(curves[c].size(), first.size());
        ASSERT_GT(first.size(), 100u);
        double scale = 0.0;
        for (double value : first) scale = std::max(scale, std::abs(value));
        std::size_t unequal = 0;
        for (std::size_t e = 0; e < first.size(); ++e) {
          if (!equalToPrintedDigits(curves[c][e], first[e], scale)) ++unequal;
        }
        EXPECT_EQ(unequal, 0u) << "bond " << c / 2 + 1 << (c % 2 == 0 ? ", curve" : ", integral");
      }
    }
  }
}

// With one orbital per atom, the band it keeps is that orbital alone at every k-point, up to
// a phase; full at every point of the whole grid, it leaves no density between cells, since the
// phases exp(i k T) of the grid's points add up to 0 for every lattice vector T but 0. The bonds
// of that orbital's Hamiltonian and bond index are then 0 however strongly it couples.
TEST(AbinitNonSelfConsistentRun, OneOrbitalFullAtEveryPointOfTheWholeGridBondsToNoNeighbour) {
  // its lowest band lies 4.4 eV and more (22 smearing widths) below the level at every point
  const std::string bonds = "cohpgenerator from 2.6 to 2.8 type Si type Si\nbasisfunctions Si 3s\n";
  const std::string folder = finishedRun("si_metal_nscf_k3", bonds, "one-orbital-");
  for (const std::string list : {"ICOHPLIST.tervane", "ICOBILIST.tervane"}) {
    SCOPED_TRACE(list);
    const std::vector<ListedBond> listed = readListedBonds(folder + "/" + list);
    ASSERT_EQ(listed.size(), 12u);
    // below half a unit of the fifth decimal the lists print
    for (const ListedBond& bond : listed) EXPECT_LT(std::abs(bond.value), 5e-6) << bond.atomNU;
  }
}

TEST(AbinitNonSelfConsistentRun, FixedOccupationsTakeTheHighestStateTheyFillOnTheRunsGridAsTheLevel) {
  InFolder folder(calculationFolder("si_nscf"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = abinitTest::setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  EXPECT_NEAR(reader.getFermiLevel(), siValenceTop * HartreeToElectronVolt,
              printedEnergyRounding * HartreeToElectronVolt);
  // The four valence bands full at every k-point, the four above them empty.
  for (const PWKpointPtr& kpoint : kpoints) {
    for (std::size_t b = 0; b < kpoint->getBands().size(); ++b) {
      EXPECT_EQ(kpoint->getBands()[b].getOccupationNumber(0), b < 4 ? 1.0 : 0.0) << kpoint->getWeight() << " " << b;
    }
  }
}

namespace {

//! reads the non-self-consistent metal in folder and expects every state filled at the level
//! of its self-consistent run by occupation (of x in widths of the smearing), some in part
void expectFilledAtTheSelfConsistentLevel(const std::string& folder, const std::function<double(double)>& occupation,
                                          double tolerance) {
  InFolder in(folder);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = abinitTest::setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  const double level = reader.getFermiLevel();
  EXPECT_NEAR(level, metalSelfConsistentLevel * HartreeToElectronVolt, 1e-9 * HartreeToElectronVolt);
  int partial = 0;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      const double x = (band.getEigenvalue(0) - level) / (metalWidth * HartreeToElectronVolt);
      EXPECT_NEAR(band.getOccupationNumber(0), occupation(x), tolerance) << x;
      partial += band.getOccupationNumber(0) > 0.01 && band.getOccupationNumber(0) < 0.99 ? 1 : 0;
    }
  }
  EXPECT_GT(partial, 0);
}

}  // namespace

// The file holds the lowest two bands full at every k-point; the smearing fills them by energy.
TEST(AbinitNonSelfConsistentRun, SmearingFillsTheBandsAtTheSelfConsistentLevel) {
  expectFilledAtTheSelfConsistentLevel(
      calculationFolder("si_metal_nscf"),
      [](double x) { return smearingWrittenOut::coldWithParameter(occopt5Parameter, x); }, 1e-12);
}

// The bonds are those of the self-consistent run on the same grid, for the metal as far as the
// self-consistent grid's level is this grid's, which its run log states.
TEST(AbinitNonSelfConsistentRun, BondsAreThoseOfTheSelfConsistentRunOnTheSameGrid) {
  struct Pair {
    std::string nonSelfConsistent, selfConsistent, bonds, info;
    double agreement;
  };
  const std::vector<Pair> pairs = {
      {"si_nscf", "si", "cohpgenerator from 2.2 to 2.5 type Si type Si\n",
       "INFO: si_nscf.abo: iscf -2, a non-self-consistent run: the Fermi level is the highest state its fixed "
       "occupations (occopt 1 in si_nscf.abo) fill on these k-points, 5.33",
       insulatorBondAgreement},
      {"si_metal_nscf", "si_metal_cold5_k6", "cohpgenerator from 2.6 to 2.8 type Si type Si\n",
       "INFO: si_metal_nscf.abo: iscf -2, a non-self-consistent run: its bands are filled by occopt 5 and tsmear "
       "0.05 Ha in si_metal_nscf.abo at the Fermi level of the self-consistent run (fermie, 10.103557 eV), since "
       "si_metal_nscf_o_WFK holds the occupations the run started from; on these k-points they hold 3.9915",
       metalBondAgreement},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.nonSelfConsistent);
    const std::string read = finishedRun(pair.nonSelfConsistent, pair.bonds);
    const std::string truth = finishedRun(pair.selfConsistent, pair.bonds);
    const std::string log = readWholeFile(read + "/tervaneout");
    EXPECT_THAT(log, HasSubstr(pair.info));
    EXPECT_THAT(log, Not(HasSubstr("at the Fermi level of the self-consistent run its bands hold")));
    for (const std::string list : {"ICOHPLIST.tervane", "ICOOPLIST.tervane"}) {
      SCOPED_TRACE(list);
      ASSERT_EQ(readListedBonds(read + "/" + list).size(), readListedBonds(truth + "/" + list).size());
      ASSERT_FALSE(readListedBonds(read + "/" + list).empty());
      const std::vector<double> values = compared(read + "/" + list);
      const std::vector<double> expected = compared(truth + "/" + list);
      for (std::size_t b = 0; b < values.size(); ++b) {
        EXPECT_NEAR(values[b], expected[b], pair.agreement * std::abs(expected[b])) << b;
      }
    }
  }
}

// On the grid of its own density the level of the self-consistent run fills the bands of a
// non-self-consistent one with the cell's electrons, whichever print options the run took:
// prtvol 10 (the level printed after each step) and enunit 1 (_EIG in eV) read the same run.
TEST(AbinitNonSelfConsistentRun, OnTheSelfConsistentGridTheLevelFillsTheCellsElectronsUnderEveryPrintOption) {
  const std::string bonds = "cohpgenerator from 2.6 to 2.8 type Si type Si\n";
  std::vector<std::vector<ListedBond>> lists;
  for (const std::string name : {"si_metal_nscf_prtvol10", "si_metal_nscf_enunit1"}) {
    SCOPED_TRACE(name);
    const std::string folder = finishedRun(name, bonds);
    EXPECT_THAT(readWholeFile(folder + "/tervaneout"),
                HasSubstr("(fermie, 10.125258 eV), since " + name + "_o_WFK holds the occupations the run started "
                          "from; on these k-points they hold 3.99999"));
    lists.push_back(readListedBonds(folder + "/ICOHPLIST.tervane"));
  }
  ASSERT_EQ(lists[0].size(), lists[1].size());
  ASSERT_FALSE(lists[0].empty());
  for (std::size_t b = 0; b < lists[0].size(); ++b) EXPECT_EQ(lists[0][b].value, lists[1][b].value) << b;
}

// The level of a grid far from convergence fills the bands of a converged one with another
// electron count, which the run warns of; here the self-consistent level of the shifted
// 3 x 3 x 3 grid stands in for that of si_metal_nscf's own.
TEST(AbinitNonSelfConsistentRun, AnotherGridsLevelIsWarnedOfByTheCountItFills) {
  const std::string name = "si_metal_nscf";
  const std::string folder = copyWithSiDataSetBeside(name, "nscf-coarse-level");
  ASSERT_TRUE(damage::replaceFirst(folder + "/" + name + ".abo", "fermie    :   3\\.71298901E-01",
                                   "fermie    :   3.76461500E-01"));
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.6 to 2.8 type Si type Si\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_EQ(run.exitStatus, 0) << log;
  EXPECT_THAT(log, HasSubstr("WARNING: si_metal_nscf.abo: iscf -2, a non-self-consistent run: at the Fermi level of "
                             "the self-consistent run its bands hold 4.0"));
  EXPECT_THAT(log, HasSubstr("Converge both runs' grids (ngkpt) until their levels agree"));
}

namespace {

//! the occupation at x (in widths of the smearing) of the cold smearing of occopt 5 averaged
//! over Fermi-Dirac of ratio times that width: Simpson's rule over the Fermi-Dirac variable t,
//! whose delta 1 / (4 cosh^2(t / 2)) falls below 1e-17 beyond |t| = 40
double coldReSmearedBySimpson(double x, double ratio) {
  const int intervals = 16000;
  const double reach = 40.0;
  const double h = 2.0 * reach / intervals;
  double sum = 0.0;
  for (int i = 0; i <= intervals; ++i) {
    const double t = -reach + i * h;
    const double weight = (i == 0 || i == intervals) ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
    const double c = std::cosh(0.5 * t);
    sum += weight * smearingWrittenOut::coldWithParameter(occopt5Parameter, x - ratio * t) / (4.0 * c * c);
  }
  return sum * h / 3.0;
}

}  // namespace

// A smearing re-smeared by a physical temperature fills the bands of a non-self-consistent run
// at the self-consistent level as ABINIT's own scheme does: the smearing averaged over
// Fermi-Dirac of width tphysel.
TEST(AbinitNonSelfConsistentRun, ReSmearedTemperatureFillsTheBandsByTheConvolutionAtTheSelfConsistentLevel) {
  const std::string name = "si_metal_nscf";
  const std::string folder = copyWithSiDataSetBeside(name, "nscf-tphysel");
  const double tphysel = 0.01;
  // ABINIT echoes the variable among the input's and again among those after the computation
  const std::string tphyselLine = "          tphysel      1.00000000E-02 Hartree\n";
  ASSERT_TRUE(damage::replaceFirst(folder + "/" + name + ".abo", "( +tsmear +5\\.00000000E-02 Hartree)", tphyselLine + "$1"));
  ASSERT_TRUE(damage::replaceFirst(folder + "/" + name + ".abo",
                                   "(after computation[\\s\\S]*?)( +tsmear +5\\.00000000E-02 Hartree)",
                                   "$1" + tphyselLine + "$2"));
  // and in the header of the _WFK, which holds the run's tphysel in full
  const std::string wavefunctions = folder + "/" + name + "_o_WFK";
  damage::overwriteValue(wavefunctions, damage::fortranRecordPayload(wavefunctions, 1) + 208, tphysel);
  expectFilledAtTheSelfConsistentLevel(
      folder, [=](double x) { return coldReSmearedBySimpson(x, tphysel / metalWidth); }, 1e-9);
}

// ABINIT gives every point of a non-self-consistent run's explicit list (kptopt 0) the weight 1,
// in the _WFK header and in _EIG alike: the list of a whole grid is read with its equal weights,
// and gives the bonds of the same grid made by ABINIT (kptopt 3, weights 1/27, the points in
// another order). A list with a band path beside the grid cannot show which points had weight
// 0, and is refused before anything is read.
TEST(AbinitNonSelfConsistentRun, AnExplicitListIsReadWhereItIsAWholeGridAndRefusedBesideAPath) {
  const std::string bonds = "cohpgenerator from 2.6 to 2.8 type Si type Si\n";
  const std::string list = finishedRun("si_metal_nscf_list", bonds);
  const std::string grid = finishedRun("si_metal_nscf_k3", bonds);
  EXPECT_THAT(readWholeFile(list + "/tervaneout"), Not(HasSubstr("fully symmetrized")));
  for (const std::string name : {"ICOHPLIST.tervane", "ICOOPLIST.tervane"}) {
    SCOPED_TRACE(name);
    const std::vector<double> values = compared(list + "/" + name);
    const std::vector<double> expected = compared(grid + "/" + name);
    ASSERT_EQ(values.size(), expected.size());
    ASSERT_GT(values.size(), 1u);
    for (std::size_t b = 0; b < values.size(); ++b) EXPECT_NEAR(values[b], expected[b], listedGridAgreement) << b;
  }

  const std::string path = copyWithSiDataSetBeside("si_metal_nscf_path", "nscf-path");
  std::ofstream(path + "/tervanein") << bonds;
  const ProgramRun run = runTervaneIn(path, "OMP_NUM_THREADS=2");
  const std::string log = readWholeFile(path + "/tervaneout");
  EXPECT_NE(run.exitStatus, 0) << log;
  EXPECT_THAT(log, HasSubstr("ERROR: si_metal_nscf_path.abo: iscf is -2 and kptopt is 0: a non-self-consistent run "
                             "on an explicit list, to each point of which ABINIT gives the weight 1 whatever wtk "
                             "gives; the 11 points of si_metal_nscf_path_o_EIG are not one whole k-point grid"));
  EXPECT_THAT(log, HasSubstr("ERROR: Run the self-consistent calculation on the list (kptopt 0, kpt and wtk"));
  EXPECT_THAT(log, Not(HasSubstr("damaged")));
}
