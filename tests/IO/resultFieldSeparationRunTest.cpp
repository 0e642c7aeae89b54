// Every result file of one rich run, written with 0, 5 and 15 decimal places: a number
// never runs into its neighbour, so every line holds as many blank-separated words
// whatever the decimals. A reader that splits lines at blanks reads them all alike.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

//! a run that writes nearly every result file: bonds two- and three-centre, orbital-wise
//! curves, both DOS files, the density of energy, the bond-weighted distributions, the
//! matrices, spillings, k-space COHP and the Ewald files with three splitting parameters
const std::string richControl =
    "cohpgenerator from 2.3 to 2.6 orbitalwise\n"
    "cohpbetween atom 1 atom 2\n"
    "cobibetween atom 1 atom 2 atom 1 cell 1 0 0\n"
    "basisfunctions Ga 4s 4p 3d\n"
    "basisfunctions As 4s 4p\n"
    "EwaldSum 0.5 1.5\n"
    "LSODos\n"
    "DensityOfEnergy\n"
    "BWDF\n"
    "BWDFCOHP\n"
    "bwdfCOBI\n"
    "writeBasisFunctions\n"
    "RealSpaceHamiltonian layers 1\n"
    "RealSpaceOverlap layers 1\n"
    "bandwiseSpilling\n"
    "RMSp\n"
    "writeMatricesToFile\n"
    "kspaceCOHP all\n";

//! the count of blank-separated words of every line of every result file of the run
std::map<std::string, std::vector<std::size_t>> wordCountsOfRun(int decimals) {
  const std::string folder = pawtest::linkedCalculationFolder(
      pawtest::Calculation{"gaas-decimals-" + std::to_string(decimals), "qe", "gaas"});
  std::ofstream(folder + "/tervanein") << richControl << "useDecimalPlaces " << decimals << "\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=2");
  EXPECT_EQ(run.exitStatus, 0) << run.standardError << readWholeFile(folder + "/tervaneout");
  std::map<std::string, std::vector<std::size_t>> counts;
  for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".tervane") continue;
    for (const std::string& line : linesOf(readWholeFile(entry.path().string())))
      counts[name].push_back(wordsOf(line).size());
  }
  return counts;
}

}  // namespace

TEST(ResultFieldSeparation, EveryLineOfEveryResultFileHoldsAsManyWordsWithZeroFiveAndFifteenDecimals) {
  const std::map<std::string, std::vector<std::size_t>> five = wordCountsOfRun(5);
  // the run writes the files these words come from
  for (const std::string name : {"SitePotentials.tervane", "MadelungEnergies.tervane", "DOSCAR.tervane",
                                 "DOSCAR.LSO.tervane", "COHPCAR.tervane", "ICOHPLIST.tervane", "NcICOBILIST.tervane",
                                 "BWDFCOHP.tervane", "CHARGE.tervane", "GROSSPOP.tervane", "DensityOfEnergy.tervane",
                                 "RealSpaceHamiltonians.tervane", "KspaceCOHPBand1.tervane"})
    EXPECT_EQ(five.count(name), 1u) << name;
  for (int decimals : {0, 15}) {
    const std::map<std::string, std::vector<std::size_t>> other = wordCountsOfRun(decimals);
    ASSERT_EQ(other.size(), five.size()) << decimals << " decimals";
    for (const auto& [name, counts] : five) {
      SCOPED_TRACE(name + ", " + std::to_string(decimals) + " decimals");
      ASSERT_EQ(other.count(name), 1u);
      const std::vector<std::size_t>& otherCounts = other.at(name);
      ASSERT_EQ(otherCounts.size(), counts.size());
      for (std::size_t line = 0; line < counts.size(); ++line)
        if (otherCounts[line] != counts[line]) {
          ADD_FAILURE() << "line " << line + 1 << " holds " << otherCounts[line] << " words, with 5 decimals "
                        << counts[line];
          break;
        }
    }
  }
}
