// A whole run with fat bands and extra Ewald splitting parameters, GaAs from
// Quantum ESPRESSO: its self-consistent grid has no k-point of weight 0, so
// every fat-band file holds its title only; the hybrid kind is refused with a
// warning; the site potentials and Madelung energies are the same for every
// splitting parameter and the energy is half the charge-weighted potential.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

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
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::vector<double> numbersOf(const std::string& line) {
  std::istringstream stream(line);
  std::vector<double> numbers;
  for (double value = 0.0; stream >> value;) numbers.push_back(value);
  return numbers;
}

//! charges, potentials and energies are printed with two decimals: (|q| + |phi|)
//! x 0.005 per atom and 0.005 for the energy itself
constexpr double printedTolerance = 0.02;

}  // namespace

TEST(EwaldFatbandRun, MadelungEnergiesAgreeForEveryParameterAndFatbandFilesHoldTheirTitles) {
  const std::string folder = pawtest::linkedCalculationFolder({"ewald-fatband-gaas-qe", "qe", "gaas"});
  std::ofstream(folder + "/tervanein") << "cohpbetween atom 1 atom 2\nuserecommendedbasisfunctions\n"
                                          "EwaldSum 0.5 0.3\ncreateFatband ga 4s 4p sp3\ncreateFatband As 4p_x\n";
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\ncalculating FatBand for Element: Ga1 Orbital(s): 4p 4s \nWARNING: fat bands of the "
                             "hybrid sp3 of Ga1 need an orbital-mixing indicator"));
  EXPECT_THAT(log, HasSubstr("\ncalculating FatBand for Element: As2 Orbital(s): 4p_x "));
  EXPECT_THAT(log, HasSubstr("\ncalculating Madelung energies..."));
  EXPECT_THAT(log, HasSubstr("\nwriting SitePotentials.tervane and MadelungEnergies.tervane..."));

  const std::string title = linesOf(readWholeFile(folder + "/FATBAND_Ga1_4s.tervane")).at(0);
  ASSERT_NE(title.find(" NBANDS "), std::string::npos) << title;
  const std::string bands = title.substr(title.find(" NBANDS "));
  EXPECT_EQ(readWholeFile(folder + "/FATBAND_Ga1_4s.tervane"), "# FATBAND for Ga1 4s" + bands + "\n");
  EXPECT_EQ(readWholeFile(folder + "/FATBAND_Ga1_4p.tervane"), "# FATBAND for Ga1 4p" + bands + "\n");
  EXPECT_EQ(readWholeFile(folder + "/FATBAND_As2_4p_x.tervane"), "# FATBAND for As2 4p_x" + bands + "\n");
  EXPECT_FALSE(boost::filesystem::exists(folder + "/FATBAND_Ga1_sp3.tervane"));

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
      energy += 0.5 * numbersOf(charge.at(3 + atom).substr(16)).at(model) *
                numbersOf(sites[5 + atom].substr(15)).at(model);
    EXPECT_NEAR(energy, first[1 + model], printedTolerance) << "charge model " << model;
  }
}
