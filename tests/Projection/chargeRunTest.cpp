// A whole run that reaches the populations (a bond is selected and there are as many
// bands as basis functions) writes the charge and gross-population files, and with
// "LSODos" and "DensityOfEnergy" the DOS in the orthogonalised basis and the density
// of energy. GaAs from Quantum ESPRESSO: a neutral cell whose gallium gives electrons
// to arsenic.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

std::vector<double> numbersOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<double> numbers;
  double value = 0.0;
  while (stream >> value) numbers.push_back(value);
  return numbers;
}

TEST(ChargeRun, WritesChargesThatSumToZeroWithMullikenGalliumPositiveAndTheOrthonormalisedDos) {
  const std::string folder = pawtest::linkedCalculationFolder({"charge-gaas-qe", "qe", "gaas"});
  std::ofstream(folder + "/tervanein") << "cohpbetween atom 1 atom 2\nuserecommendedbasisfunctions\n"
                                          "GaussianSmearingWidth 0.05\nLSODos\nDensityOfEnergy\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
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

}  // namespace
