// Whole runs on GaAs from Quantum ESPRESSO, a neutral cell whose gallium gives electrons
// to arsenic. A run that reaches the populations (a bond is selected and there are as
// many bands as basis functions) writes the charge and gross-population files, and with
// "LSODos" and "DensityOfEnergy" the DOS in the orthogonalised basis and the density of
// energy. With fat bands and extra Ewald splitting parameters: the self-consistent grid
// has no k-point of weight 0, so no fat-band file is written and a warning says why;
// the site potentials and Madelung energies are the same for every splitting parameter
// and the energy is half the charge-weighted potential.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! charges, potentials and energies are printed with two decimals: (|q| + |phi|)
//! x 0.005 per atom and 0.005 for the energy itself
constexpr double printedTolerance = 0.02;

void writesChargesThatSumToZeroWithMullikenGalliumPositiveAndTheOrthonormalisedDos(const std::string& folder) {
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\nwriting CHARGE.tervane and GROSSPOP.tervane..."));
  EXPECT_THAT(log, HasSubstr("\ncalculating orthonormalized pDOS..."));
  EXPECT_THAT(log, HasSubstr("\nwriting DOSCAR.LSO.tervane..."));
  EXPECT_THAT(log, HasSubstr("\nwriting DensityOfEnergy.tervane..."));

  const std::vector<std::string> charge = linesOf(readWholeFile(folder + "/CHARGE.tervane"));
  ASSERT_EQ(charge.size(), 7u) << readWholeFile(folder + "/CHARGE.tervane");
  EXPECT_EQ(charge[0], "MULLIKEN and LOEWDIN POPULATION ANALYSIS ");
  const std::vector<double> gallium = numbersOf(charge[3].substr(16));
  const std::vector<double> arsenic = numbersOf(charge[4].substr(16));
  const std::vector<double> total = numbersOf(charge[6].substr(16));
  EXPECT_THAT(charge[3], HasSubstr("Ga"));
  ASSERT_EQ(gallium.size(), 2u);
  ASSERT_EQ(arsenic.size(), 2u);
  ASSERT_EQ(total.size(), 2u);
  // Mulliken's gallium gives electrons to arsenic; both partitions balance in the neutral cell
  EXPECT_GT(gallium[0], 0.0);
  EXPECT_LT(arsenic[0], 0.0);
  for (size_t column = 0; column < 2; ++column) EXPECT_NEAR(total[column], 0.0, 0.011) << column;
  const std::string grossPopulations = readWholeFile(folder + "/GROSSPOP.tervane");
  EXPECT_THAT(grossPopulations, HasSubstr("Mulliken and Loewdin gross orbital population \n\n"));
  EXPECT_THAT(grossPopulations, HasSubstr("3d_xy"));

  // the orthogonalised DOS: atom blocks still add up to the total density
  const std::vector<std::string> dos = linesOf(readWholeFile(folder + "/DOSCAR.LSO.tervane"));
  ASSERT_GT(dos.size(), 6u);
  const auto points = static_cast<size_t>(numbersOf(dos[5])[2]);
  ASSERT_EQ(dos.size(), 6 + points + 2 * (points + 1));
  for (size_t row = 0; row < points; row += 7) {
    const double totalDensity = numbersOf(dos[6 + row])[1];
    double projected = 0.0;
    for (size_t block : {7 + points, 8 + 2 * points}) {
      const std::vector<double> numbers = numbersOf(dos[block + row]);
      for (size_t column = 1; column < numbers.size(); ++column) projected += numbers[column];
    }
    EXPECT_NEAR(projected, totalDensity, 1e-4 * 15) << row;
  }
  const std::vector<std::string> energy = linesOf(readWholeFile(folder + "/DensityOfEnergy.tervane"));
  EXPECT_EQ(energy.size(), 6 + points);
}

void madelungEnergiesAgreeForEveryParameterAndFatbandsNeedZeroWeightKpoints(const std::string& folder) {
  const std::string log = readWholeFile(folder + "/tervaneout");
  // The grid of this calculation has no k-point of weight 0, where fat bands are drawn:
  // the run says so, once, instead of writing files of headers alone.
  const std::string warning =
      "createFatband needs k-points of weight 0, which the calculation does not have; no FATBAND file is written. "
      "docs/guide.md says how to ask each DFT program for them.";
  EXPECT_THAT(log, HasSubstr("\nWARNING: " + warning + "\n"));
  EXPECT_THAT(log, HasSubstr("\n  - " + warning + "\n"));
  EXPECT_THAT(log, Not(HasSubstr("calculating FatBand")));
  EXPECT_THAT(log, HasSubstr("\ncalculating Madelung energies..."));
  EXPECT_THAT(log, HasSubstr("\nwriting SitePotentials.tervane and MadelungEnergies.tervane..."));

  for (const std::string name : {"Ga1_4s", "Ga1_4p", "As2_4p_x", "Ga1_sp3"})
    EXPECT_FALSE(boost::filesystem::exists(folder + "/FATBAND_" + name + ".tervane")) << name;

  const std::vector<std::string> madelung = linesOf(readWholeFile(folder + "/MadelungEnergies.tervane"));
  ASSERT_EQ(madelung.size(), 8u);
  const std::vector<double> first = numbersOf(madelung[5]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(madelung[6].substr(15), madelung[5].substr(15));
  EXPECT_EQ(madelung[7].substr(15), madelung[5].substr(15));
  EXPECT_NEAR(numbersOf(madelung[6])[0], 0.3, 1e-12);

  // E = 1/2 sum_a q_a phi_a with the charges of CHARGE.tervane and the potentials in V
  const std::vector<std::string> charge = linesOf(readWholeFile(folder + "/CHARGE.tervane"));
  const std::vector<std::string> sites = linesOf(readWholeFile(folder + "/SitePotentials.tervane"));
  ASSERT_GT(sites.size(), 7u);
  for (int model = 0; model < 2; ++model) {
    double energy = 0.0;
    for (int atom = 0; atom < 2; ++atom)
      energy +=
          0.5 * numbersOf(charge.at(3 + atom).substr(16)).at(model) * numbersOf(sites[5 + atom].substr(15)).at(model);
    EXPECT_NEAR(energy, first[1 + model], printedTolerance) << "charge model " << model;
  }
}

// The run is what both checks cost, and each test runs in a process of its own: one run
// with the keywords of both writes every file they read.
TEST(ChargeRun, ChargesSumToZeroWithMullikenGalliumPositiveAndMadelungEnergiesAgreeForEveryParameter) {
  const std::string folder = pawtest::linkedCalculationFolder({"charge-gaas-qe", "qe", "gaas"});
  std::ofstream(folder + "/tervanein") << "cohpbetween atom 1 atom 2\nuserecommendedbasisfunctions\n"
                                          "GaussianSmearingWidth 0.05\nLSODos\nDensityOfEnergy\n"
                                          "EwaldSum 0.5 0.3\ncreateFatband ga 4s 4p sp3\ncreateFatband As 4p_x\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  {
    SCOPED_TRACE("WritesChargesThatSumToZeroWithMullikenGalliumPositiveAndTheOrthonormalisedDos");
    writesChargesThatSumToZeroWithMullikenGalliumPositiveAndTheOrthonormalisedDos(folder);
  }
  {
    SCOPED_TRACE("MadelungEnergiesAgreeForEveryParameterAndFatbandsNeedZeroWeightKpoints");
    madelungEnergiesAgreeForEveryParameterAndFatbandsNeedZeroWeightKpoints(folder);
  }
}

}  // namespace
