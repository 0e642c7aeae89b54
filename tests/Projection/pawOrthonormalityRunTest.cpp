// Files of different calculations on a real VASP run: fcc Si (si-fcc-dos) whose CONTCAR
// places the atom 0.002 of a lattice vector away from where the run had it. The projectors
// then sit beside the atom the wavefunctions were made around, and the PAW bands fail the
// orthonormality check at many k-points. Each is named in the run log with what to check,
// and one line of the end-of-run summary counts them (against the k-points of IBZKPT) and
// gives the worst accuracy the per-k-point lines give, for the PAW-only run (4e-4). The
// projection of this run (LREAL = .FALSE.) holds each band's norm in VASP's PAW metric to the
// rounding of WAVECAR and refuses it, naming the first band that leaves its norm.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "PAW/PAWBandOrthonormality.h"
#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"

namespace {

struct MovedAtomCase {
  std::string name;
  std::string control;
  //! the largest deviation the check allows, as the summary writes it
  std::string allowed;
  //! whether the projection refuses the run: it holds every band's norm in VASP's PAW metric
  //! (LREAL = .FALSE.) to the rounding of WAVECAR, which a moved atom leaves far behind
  bool refused = false;
};

void PrintTo(const MovedAtomCase& c, std::ostream* os) { *os << c.name; }

class MovedAtom : public ::testing::TestWithParam<MovedAtomCase> {};

TEST_P(MovedAtom, EveryKpointWhosePAWBandsAreNotOrthonormalIsNamedAndCountedOnceInTheSummary) {
  const MovedAtomCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder({"moved-atom-" + c.name, "vasp", "si-fcc-dos"});
  const std::string contcar = folder + "/CONTCAR";
  ASSERT_TRUE(boost::filesystem::is_symlink(contcar));
  std::vector<std::string> lines = linesOf(readWholeFile(contcar));
  boost::filesystem::remove(contcar);
  ASSERT_GT(lines.size(), 8u);
  ASSERT_EQ(numbersOf(lines[8]), std::vector<double>({0.0, 0.0, 0.0})) << lines[8];
  lines[8] = "  0.0020000000000000  0.0000000000000000  0.0000000000000000";
  {
    std::ofstream moved(contcar);
    for (const std::string& line : lines) moved << line << '\n';
  }
  // vasprun.xml records the positions too, and a CONTCAR that disagrees with it is refused before
  // any projection: the atom is moved in every structure there as well, so that only the
  // wavefunctions are of another crystal.
  const std::string vasprun = folder + "/vasprun.xml";
  std::string xml = readWholeFile(vasprun);
  boost::filesystem::remove(vasprun);
  std::size_t movedStructures = 0;
  for (std::size_t at = xml.find("name=\"positions\""); at != std::string::npos;
       at = xml.find("name=\"positions\"", at + 1)) {
    const std::size_t start = xml.find("<v>", at) + 3;
    const std::size_t end = xml.find("</v>", start);
    ASSERT_EQ(numbersOf(xml.substr(start, end - start)), std::vector<double>({0.0, 0.0, 0.0}));
    xml.replace(start, end - start, "       0.00200000       0.00000000       0.00000000 ");
    ++movedStructures;
  }
  ASSERT_GT(movedStructures, 0u);
  std::ofstream(vasprun) << xml;
  // The input structure of the folder is held to the initial one of vasprun.xml: it moves too.
  const std::string poscar = folder + "/POSCAR";
  if (boost::filesystem::exists(poscar)) {
    std::string text = readWholeFile(poscar);
    boost::filesystem::remove(poscar);
    const std::size_t mode = text.find("cartesian\n0 0 0");
    ASSERT_NE(mode, std::string::npos) << text;
    text.replace(mode, std::string("cartesian\n0 0 0").size(), "Direct\n0.002 0 0");
    std::ofstream(poscar) << text;
  }
  std::ofstream(folder + "/tervanein") << c.control;
  const ProgramRun run = runTervaneIn(folder);
  const std::string log = readWholeFile(folder + "/tervaneout");
  if (c.refused) {
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_THAT(log, ::testing::ContainsRegex("\nERROR: band [0-9]+ of k-point [0-9]+ \\([^)]*\\) has the norm "
                                              "[0-9.]+ in the PAW metric of the calculation"));
    EXPECT_THAT(log, ::testing::HasSubstr("The structure, the PAW data sets (POTCAR) and the wavefunctions (WAVECAR) "
                                          "are not those of one calculation"));
    return;
  }
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;

  // Three lines per failing k-point, the last one saying what to check.
  const std::regex block("WARNING: PAW bands of k-point [^\n]*\nWARNING: only fulfill orthonormality with an accuracy of "
                         "([0-9.e+-]+)\nWARNING: ([^\n]*)\n");
  std::size_t failing = 0;
  double worst = 0.0;
  for (std::sregex_iterator found(log.begin(), log.end(), block), end; found != end; ++found) {
    ++failing;
    worst = std::max(worst, std::stod((*found)[1]));
    EXPECT_EQ((*found)[2].str(), orthonormalityCheckAdvice);
  }
  ASSERT_GT(failing, 0u) << log;
  EXPECT_THAT(log, Not(::testing::HasSubstr("contact the author")));
  // IBZKPT's second line is the number of k-points of the run.
  const std::vector<std::string> ibzkpt = linesOf(readWholeFile(folder + "/IBZKPT"));
  const auto kpoints = static_cast<std::size_t>(numbersOf(ibzkpt.at(1)).at(0));

  const std::size_t summary = log.find("\nWarnings above that change the results");
  ASSERT_NE(summary, std::string::npos) << log;
  const std::string tail = log.substr(summary);
  std::smatch line;
  ASSERT_TRUE(std::regex_search(tail, line,
                                std::regex("\n  - the PAW bands of ([0-9]+) of ([0-9]+) k-points are orthonormal only to "
                                           "([0-9.e+-]+) at worst \\(the check allows ([0-9.e+-]+)\\): wavefunctions, "
                                           "structure and PAW data sets of different calculations are the usual "
                                           "cause\\.\n")))
      << tail;
  EXPECT_EQ(std::stoul(line[1]), failing);
  EXPECT_EQ(std::stoul(line[2]), kpoints);
  EXPECT_NEAR(std::stod(line[3]), worst, 1e-6 * worst);
  EXPECT_EQ(line[4].str(), c.allowed);
  // the one line of the summary for all of them
  EXPECT_EQ(tail.find("the PAW bands of", tail.find("the PAW bands of") + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SiFccDos, MovedAtom,
                         ::testing::Values(MovedAtomCase{"projection", "", "0.0008", true},
                                           MovedAtomCase{"pawonly", "skipProjection\n", "0.0004"}),
                         [](const ::testing::TestParamInfo<MovedAtomCase>& info) { return info.param.name; });

}  // namespace
