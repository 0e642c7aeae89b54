// The site-potential and Madelung files: exact layout with the default and with
// other decimal places, the columns lining up, and files that cannot be written.

#include "LCAO/ewaldFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "common/constants.h"
#include "support/textLines.h"

namespace {

std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) { return linesOf(text); }

//! two atoms, three parameters; values given in V and eV, stored in e/Angstrom
//! and e^2/Angstrom as the sums deliver them
class EwaldFilesTest : public ::testing::Test {
 protected:
  EwaldFilesTest() : potentials(boost::extents[2][2][3]), energies(boost::extents[2][3]) {
    const double volt[2][2][3] = {{{-9.1234, -9.1301, -9.1299}, {9.1234, 9.1301, 9.1299}},
                                  {{-7.0, -7.05, -7.049}, {7.0, 7.05, 7.049}}};
    const double electronvolt[2][3] = {{-12.3456, -12.35, -12.3489}, {-8.0, -8.1, -8.09}};
    for (int model = 0; model < 2; ++model)
      for (int p = 0; p < 3; ++p) {
        for (int atom = 0; atom < 2; ++atom) potentials[model][atom][p] = volt[model][atom][p] / EPerAngstromToVolt;
        energies[model][p] = electronvolt[model][p] / EPerAngstromToVolt;
      }
  }

  const std::vector<std::string> symbols{"Na", "Cl"};
  const std::vector<double> parameters{3.141592653589793, 0.25, 10.0};
  boost::multi_array<double, 3> potentials;
  boost::multi_array<double, 2> energies;
};

}  // namespace

TEST_F(EwaldFilesTest, SitePotentialFileHoldsOneBlockPerParameterWithTwoDecimals) {
  writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, potentials, energies, 2);
  const std::string header =
      "  atom#    atom      Potential       Potential\n"
      "                    (Mulliken)       (Loewdin)\n";
  EXPECT_EQ(readFile("SitePotentials.tervane"),
            "Electrostatic site potentials (in V) using Ewald splitting parameter 3.14\n"
            "This first parameter is a default value that was determined by TERVANE\n"
            "\n" +
                header +
                "      1      Na          -9.12           -7.00 \n"
                "      2      Cl           9.12            7.00 \n"
                "\n"
                "Madelung Energy (eV)    -12.35           -8.00 \n"
                "\n\n"
                "Electrostatic site potentials (in V) using Ewald splitting parameter 0.25\n" +
                header +
                "      1      Na          -9.13           -7.05 \n"
                "      2      Cl           9.13            7.05 \n"
                "\n"
                "Madelung Energy (eV)    -12.35           -8.10 \n"
                "\n\n"
                "Electrostatic site potentials (in V) using Ewald splitting parameter 10\n" +
                header +
                "      1      Na          -9.13           -7.05 \n"
                "      2      Cl           9.13            7.05 \n"
                "\n"
                "Madelung Energy (eV)    -12.35           -8.09 \n");
}

TEST_F(EwaldFilesTest, PotentialAndEnergyColumnsEndInColumns30And46) {
  writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, potentials, energies, 4);
  int rows = 0;
  for (const std::string& line : lines(readFile("SitePotentials.tervane"))) {
    if (line.find("Potential") == std::string::npos && line.find("Madelung") == std::string::npos &&
        line.find("Na") == std::string::npos && line.find("Cl") == std::string::npos)
      continue;
    ++rows;
    SCOPED_TRACE(line);
    const std::string body = line.substr(0, line.find_last_not_of(' ') + 1);
    ASSERT_EQ(body.size(), 46u);
    EXPECT_NE(body[29], ' ');
    EXPECT_EQ(body[30], ' ');
  }
  EXPECT_EQ(rows, 3 * 4);
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("      1      Na        -9.1234         -7.0000 \n"));
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("Madelung Energy (eV)  -12.3456         -8.0000 \n"));
}

TEST_F(EwaldFilesTest, MadelungFileHoldsOneRowPerParameter) {
  writeMadelungEnergiesFile("MadelungEnergies.tervane", parameters, energies, 2);
  EXPECT_EQ(readFile("MadelungEnergies.tervane"),
            "Total Madelung/Ewald Energies in eV per unit cell.\n"
            "The first parameter is a default value that was determined by TERVANE.\n"
            "\n"
            "         Ewald-          Energy          Energy\n"
            "      Parameter      (Mulliken)       (Loewdin)\n"
            "           3.14          -12.35           -8.00 \n"
            "           0.25          -12.35           -8.10 \n"
            "          10.00          -12.35           -8.09 \n");
  writeMadelungEnergiesFile("MadelungEnergies.tervane", parameters, energies, 4);
  EXPECT_THAT(lines(readFile("MadelungEnergies.tervane")),
              ::testing::Contains("         3.1416        -12.3456         -8.0000 "));
}

TEST_F(EwaldFilesTest, FileThatCannotBeCreatedIsAnErrorNotASilentSuccess) {
  const RunLogCapture log;
  EXPECT_THROW(writeSitePotentialsFile("no-such-folder/SitePotentials.tervane", symbols, parameters, potentials,
                                       energies, 2),
               std::runtime_error);
  EXPECT_THROW(writeMadelungEnergiesFile("no-such-folder/MadelungEnergies.tervane", parameters, energies, 2),
               std::runtime_error);
  EXPECT_EQ(log.text(),
            "ERROR: could not open no-such-folder/SitePotentials.tervane for writing\n"
            "ERROR: could not open no-such-folder/MadelungEnergies.tervane for writing\n");
}

TEST_F(EwaldFilesTest, ArraysThatDoNotMatchTheAtomsOrParametersAreRejected) {
  const std::vector<std::string> threeSymbols{"Na", "Cl", "K"};
  const std::vector<double> twoParameters{3.141592653589793, 0.25};
  const RunLogCapture log;
  EXPECT_THROW(writeSitePotentialsFile("SitePotentials.tervane", threeSymbols, parameters, potentials, energies, 2),
               std::runtime_error);
  EXPECT_THROW(writeMadelungEnergiesFile("MadelungEnergies.tervane", twoParameters, energies, 2), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::StartsWith("ERROR: SitePotentials.tervane: site potentials for 2 charge models"));
}
