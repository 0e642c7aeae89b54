// The site-potential and Madelung files: exact layout with the default and with
// other decimal places, the columns lining up, and files that cannot be written.

#include "LCAO/ewaldFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "common/constants.h"
#include "support/textLines.h"

namespace {

// Binary mode keeps the bytes as written, so the exact-layout comparisons below see every trailing
// blank and newline.
std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines(const std::string& text) { return linesOf(text); }

//! two atoms, three parameters; values given in V and eV, stored in e/Angstrom
//! and e^2/Angstrom as the sums deliver them
class EwaldFilesTest : public ::testing::Test {
 protected:
  // Potentials are indexed [charge model][atom][parameter] and energies [charge model][parameter];
  // model 0 shows up in the Mulliken column and model 1 in the Loewdin column. Each value is
  // divided by EPerAngstromToVolt, so the writer's conversion prints the given V or eV again:
  // -9.1234 V is stored as -9.1234 / EPerAngstromToVolt.
  EwaldFilesTest() : potentials(boost::extents[2][2][3]), energies(boost::extents[2][3]) {
    // The three parameter columns differ only in the third or fourth decimal, so two decimals
    // merge some of them and four keep them apart: -9.1301 and -9.1299 both print as -9.13.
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
  // The first parameter carries more digits than any decimal setting here shows; 10.0 checks how a
  // whole number is printed in each file.
  const std::vector<double> parameters{3.141592653589793, 0.25, 10.0};
  boost::multi_array<double, 3> potentials;
  boost::multi_array<double, 2> energies;
};

}  // namespace

TEST_F(EwaldFilesTest, SitePotentialFileHoldsOneBlockPerParameterWithTwoDecimals) {
  // Each parameter block repeats the header, each number row ends in one blank, and blocks are
  // separated by two blank lines. Only the first block gets the line about the default value.
  writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, potentials, energies, 2);
  const std::string header =
      "  atom#    atom      Potential       Potential\n"
      "                    (Mulliken)       (Loewdin)\n";
  // The block heading prints the parameter without fixed decimals: 3.141592653589793 becomes 3.14
  // and 10.0 becomes 10.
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
  // Four decimals still fit every field, so the fixed column ends must hold.
  writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, potentials, energies, 4);
  int rows = 0;
  for (const std::string& line : lines(readFile("SitePotentials.tervane"))) {
    // Only the header line containing "Potential", the atom rows and the Madelung rows are
    // measured. The block heading says "potentials" in lower case, and the second header line has
    // no such word, so both are skipped.
    if (line.find("Potential") == std::string::npos && line.find("Madelung") == std::string::npos &&
        line.find("Na") == std::string::npos && line.find("Cl") == std::string::npos)
      continue;
    ++rows;
    SCOPED_TRACE(line);
    // The trailing blank that ends each row is cut, so the length is where the last number ends.
    const std::string body = line.substr(0, line.find_last_not_of(' ') + 1);
    // The second column ends at character 46 and the first at character 30: index 29 holds its
    // last digit, and index 30 is the blank after it.
    ASSERT_EQ(body.size(), 46u);
    EXPECT_NE(body[29], ' ');
    EXPECT_EQ(body[30], ' ');
  }
  // Four lines per block (one header line, two atoms, one Madelung row) for each of the 3
  // parameters.
  EXPECT_EQ(rows, 3 * 4);
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("      1      Na        -9.1234         -7.0000 \n"));
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("Madelung Energy (eV)  -12.3456         -8.0000 \n"));
}

TEST_F(EwaldFilesTest, MadelungFileHoldsOneRowPerParameter) {
  // The parameter column uses the same fixed decimals as the energies, so 10.0 is printed as 10.00
  // here, unlike in the block heading.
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
  // Writing again replaces the earlier file; the 3.1416 row shows that four decimals took effect.
  writeMadelungEnergiesFile("MadelungEnergies.tervane", parameters, energies, 4);
  EXPECT_THAT(lines(readFile("MadelungEnergies.tervane")),
              ::testing::Contains("         3.1416        -12.3456         -8.0000 "));
}

TEST_F(EwaldFilesTest, FileThatCannotBeCreatedIsAnErrorNotASilentSuccess) {
  // Both failed opens must throw and also leave exactly one ERROR line each in the log, in call
  // order.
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
  // Three symbols against potentials for two atoms, and then two parameters against energies for
  // three; only the start of the first message is pinned.
  EXPECT_THROW(writeSitePotentialsFile("SitePotentials.tervane", threeSymbols, parameters, potentials, energies, 2),
               std::runtime_error);
  EXPECT_THROW(writeMadelungEnergiesFile("MadelungEnergies.tervane", twoParameters, energies, 2), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::StartsWith("ERROR: SitePotentials.tervane: site potentials for 2 charge models"));
}

// A number as wide as its field, or wider (many decimals, a large ionic cell), must not
// run into the symbol or the text before it: a reader splitting at blanks would see one
// word. Every line keeps its count of words, and every word reads back as its value.
TEST_F(EwaldFilesTest, EveryNumberStaysApartFromItsNeighbourWhateverTheDecimalsAndTheSize) {
  // Scaling by up to 1e6 makes numbers wider than their fields, which is combined with decimals
  // from 0 to 15.
  for (double scale : {1.0, 1e3, 1e6}) {
    boost::multi_array<double, 3> scaledPotentials = potentials;
    boost::multi_array<double, 2> scaledEnergies = energies;
    for (double* v = scaledPotentials.data(); v != scaledPotentials.data() + scaledPotentials.num_elements(); ++v)
      *v *= scale;
    for (double* v = scaledEnergies.data(); v != scaledEnergies.data() + scaledEnergies.num_elements(); ++v)
      *v *= scale;
    for (int decimals : {0, 2, 5, 8, 15}) {
      SCOPED_TRACE(testing::Message() << "values x " << scale << ", " << decimals << " decimals");
      writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, scaledPotentials, scaledEnergies,
                              decimals);
      writeMadelungEnergiesFile("MadelungEnergies.tervane", parameters, scaledEnergies, decimals);
      // half a unit of the last decimal, and the last bits of a double of up to 1e8
      const double rounding = 0.5 * std::pow(10.0, -decimals) + 1e-11 * scale;
      int atomRows = 0, energyRows = 0;
      for (const std::string& line : lines(readFile("SitePotentials.tervane"))) {
        const std::vector<std::string> words = wordsOf(line);
        // rfind at position 0 tests for a prefix; the label splits into three words, so the row
        // has 5 words in all.
        if (line.rfind("Madelung Energy (eV)", 0) == 0) {
          ASSERT_EQ(words.size(), 5u) << line;
          const std::size_t p = static_cast<std::size_t>(energyRows++);
          for (int model = 0; model < 2; ++model)
            EXPECT_NEAR(std::stod(words[3 + model]), scaledEnergies[model][p] * EPerAngstromToVolt, rounding);
        } else if (!words.empty() && (words[1] == "Na" || words[1] == "Cl")) {
          ASSERT_EQ(words.size(), 4u) << line;
          // Each block lists both atoms in turn, so every two atom rows advance the parameter
          // index by one.
          const std::size_t atom = words[1] == "Na" ? 0 : 1, p = static_cast<std::size_t>(atomRows++ / 2);
          EXPECT_EQ(words[0], std::to_string(atom + 1));
          for (int model = 0; model < 2; ++model)
            EXPECT_NEAR(std::stod(words[2 + model]), scaledPotentials[model][atom][p] * EPerAngstromToVolt,
                        rounding);
        }
      }
      // 2 atoms for each of 3 parameters, and one Madelung row per parameter.
      EXPECT_EQ(atomRows, 6);
      EXPECT_EQ(energyRows, 3);
      const std::vector<std::string> madelungLines = lines(readFile("MadelungEnergies.tervane"));
      ASSERT_EQ(madelungLines.size(), 8u);
      for (std::size_t p = 0; p < 3; ++p) {
        const std::vector<std::string> words = wordsOf(madelungLines[5 + p]);
        ASSERT_EQ(words.size(), 3u) << madelungLines[5 + p];
        // Parameters are not scaled, so their tolerance has no scale term.
        EXPECT_NEAR(std::stod(words[0]), parameters[p], 0.5 * std::pow(10.0, -decimals) + 1e-15);
        for (int model = 0; model < 2; ++model)
          EXPECT_NEAR(std::stod(words[1 + model]), scaledEnergies[model][p] * EPerAngstromToVolt, rounding);
      }
    }
  }
}

TEST_F(EwaldFilesTest, AWideNumberGetsOneBlankAndTheRestOfTheLayoutStays) {
  boost::multi_array<double, 3> nickelOxide(boost::extents[2][1][1]);
  boost::multi_array<double, 2> energy(boost::extents[2][1]);
  // One atom, one parameter; the energies are chosen so the Loewdin one, -1234.5 eV, needs a wider
  // field than the Mulliken one.
  nickelOxide[0][0][0] = -13.188857555005574 / EPerAngstromToVolt;
  nickelOxide[1][0][0] = -12.529126646413872 / EPerAngstromToVolt;
  energy[0][0] = -27.79915357 / EPerAngstromToVolt;
  energy[1][0] = -1234.5 / EPerAngstromToVolt;
  const std::vector<double> pi{3.141592653589793};
  writeSitePotentialsFile("SitePotentials.tervane", {"Ni"}, pi, nickelOxide, energy, 15);
  // At 15 decimals each potential is 19 characters wide, wider than its field, and gets exactly
  // one blank before it.
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("      1      Ni -13.188857555005574 -12.529126646413872 \n"));
  writeSitePotentialsFile("SitePotentials.tervane", {"Ni"}, pi, nickelOxide, energy, 8);
  // At 8 decimals the potentials fit their fields again. The 12-character Madelung energy
  // overflows the 10 characters left after the 20-character label, and the second energy still
  // takes its full 16-character field after it.
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("      1      Ni   -13.18885756    -12.52912665 \n"
                                   "\n"
                                   "Madelung Energy (eV) -27.79915357  -1234.50000000 \n"));
  // a number one short of its field keeps the blank the field gives it
  writeSitePotentialsFile("SitePotentials.tervane", {"Ni"}, pi, nickelOxide, energy, 5);
  // -27.79915 is 9 characters, so its 10-character field pads it with one blank, the same gap that
  // an overflowing number gets.
  EXPECT_THAT(readFile("SitePotentials.tervane"),
              ::testing::HasSubstr("Madelung Energy (eV) -27.79915     -1234.50000 \n"));
}
