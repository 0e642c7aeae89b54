// The input file an ABINIT files file names held to the main output of the run: every fixture agrees with its own input, the input of another fixture is
// named by its first differing variable, and small hand-written inputs cover how ABINIT reads
// values (repetitions, fractions, units, dataset suffixes, defaults left out of the echo).

#include <gtest/gtest.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "IO/abinitRunInput.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

//! the lines of the files file of folder: input, main output, ..., data sets from line 6 on
std::vector<std::string> filesFileLines(const fs::path& folder, std::string* name) {
  std::vector<std::string> lines;
  for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
    if (entry->path().extension() != ".files") continue;
    *name = entry->path().filename().string();
    std::ifstream file(entry->path().string());
    for (std::string line; std::getline(file, line);) lines.push_back(boost::algorithm::trim_copy(line));
  }
  return lines;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

//! a main output whose outvars block before the computation echoes text
std::string mainOutput(const std::string& text) {
  return " -outvars: echo values of preprocessed input variables --------\n" + text +
         "\n================================================================================\n";
}

}  // namespace

TEST(AbinitRunInput, EveryFixtureAgreesWithItsOwnInputAndDataSets) {
  int compared = 0;
  for (fs::directory_iterator entry(sourcePath("tests/data/abinit")), end; entry != end; ++entry) {
    if (!fs::is_directory(entry->path())) continue;
    std::string filesFile;
    const std::vector<std::string> lines = filesFileLines(entry->path(), &filesFile);
    if (lines.size() < 2) continue;
    const fs::path home = fs::current_path();
    fs::current_path(entry->path());
    EXPECT_EQ(abinitRunInput::inputProblem(lines[0], lines[1]), "") << entry->path();
    fs::current_path(home);
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

TEST(AbinitRunInput, TheInputOfAnotherFixtureIsNamedByItsFirstDifferingVariable) {
  struct Case {
    std::string input;   // below tests/data/abinit
    std::string output;  // below tests/data/abinit
    std::string expected;
  };
  const std::vector<Case> table = {
      {"si_dtset/si_dtset.abi", "si/si.abo",
       "si_dtset/si_dtset.abi gives ecut 6.0 (6 Ha), but si/si.abo echoes ecut 1.20000000E+01 Hartree before the "
       "computation (outvars): si_dtset/si_dtset.abi is not the input of the run that wrote si/si.abo"},
      {"si/si.abi", "si_dtset/si_dtset.abo", "si/si.abi gives ecut 12.0 (12 Ha), but si_dtset/si_dtset.abo echoes ecut "},
  };
  const fs::path home = fs::current_path();
  fs::current_path(sourcePath("tests/data/abinit"));
  for (const Case& c : table) {
    const std::string problem = abinitRunInput::inputProblem(c.input, c.output);
    EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << " against " << c.output << ": " << problem;
  }
  fs::current_path(home);
}

TEST(AbinitRunInput, ValuesAreReadAsAbinitReadsThemAndHeldToTheEcho) {
  const std::string folder = makeScratchFolder("abinitRunInput");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  write("run.abo", mainOutput("            acell      1.0260000000E+01  1.0260000000E+01  1.0260000000E+01 Bohr\n"
                              "             ecut      1.20000000E+01 Hartree\n"
                              "            natom           2\n"
                              "            nband1          8\n"
                              "            nband2         12\n"
                              "           ndtset           2\n"
                              "           occopt           3\n"
                              "            rprim      0.0000000000E+00  5.0000000000E-01  5.0000000000E-01\n"
                              "                       5.0000000000E-01  0.0000000000E+00  5.0000000000E-01\n"
                              "                       5.0000000000E-01  5.0000000000E-01  0.0000000000E+00\n"
                              "           tsmear      1.00000000E-02 Hartree\n"
                              "            typat      1  1\n"
                              "             xred      0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\n"
                              "                       3.3333333333E-01  3.3333333333E-01  2.5000000000E-01\n"
                              "            znucl       14.00000"));
  struct Case {
    std::string input;
    std::string expected;  // "" for agreement, else the start of the reason
  };
  const std::string rest = "natom 2 typat 2*1 znucl 14 ndtset 2 occopt 3 tsmear 0.01\n"
                           "rprim 0 1/2 0.5  0.5 0 0.5  0.5 0.5 0\nxred 0 0 0 1/3 1/3 0.25\n";
  const std::vector<Case> table = {
      {"acell 3*10.26\necut 12\nnband1 8 nband2 12\n" + rest, ""},
      {"acell 3*5.42935818386478 Angstr # the same cell\necut 326.536634951856 eV\nnband2 12 nband 8\n" + rest, ""},
      {"acell 10.26 10.26 10.26 Bohr ! three words\necut 24 Ry\nnband1 8 nband2 12\n" + rest, ""},
      // a series gives each dataset its value, held to the echo as a plain value is
      {"acell 3*10.26\necut: 12 ecut+ 0\nnband1 8 nband2 12\n" + rest, ""},
      {"acell 3*10.26\necut: 12 ecut+ 1\nnband1 8 nband2 12\n" + rest,
       "run.abi gives ecut2 by the series ecut: 12 ecut+ 1, giving 13 (13 Ha), but run.abo echoes ecut "
       "1.20000000E+01 Hartree before the computation (outvars): run.abi is not the input of the run that wrote "
       "run.abo"},
      {"acell 3*10.26\necut 12.0001\n" + rest,
       "run.abi gives ecut 12.0001 (12.0001 Ha), but run.abo echoes ecut 1.20000000E+01 Hartree"},
      {"acell 3*10.26\necut 12\nnband1 8 nband2 13\n" + rest, "run.abi gives nband2 13, but run.abo echoes nband2 12"},
      {"acell 3*10.26\necut 12\nnband 8\n" + rest, "run.abi gives nband (dataset 2) 8, but run.abo echoes nband2 12"},
      {"acell 3*10.27\necut 12\n" + rest, "run.abi gives acell 3*10.27 (10.27 10.27 10.27 Bohr), but run.abo echoes"},
      {"acell 3*10.26\necut 12\n" + rest + "nsppol 2\n",
       "run.abi gives nsppol 2, but run.abo echoes no nsppol before the computation (outvars), which leaves it at its "
       "default 1"},
      {"acell 3*10.26\necut 12\ntsmear 0.02\n" + rest, "run.abi gives tsmear 0.02 (0.02 Ha)"},
      {"acell 3*10.26\necut 12\nnatom 2 typat 1 2 znucl 14 ndtset 2 nband1 8 nband2 12 occopt 3\n",
       "run.abi gives typat 1 2, but run.abo echoes typat 1  1"},
  };
  for (const Case& c : table) {
    write("run.abi", c.input);
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.input;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << "\n gives: " << problem;
    }
  }
  fs::remove("run.abi");
  EXPECT_EQ(abinitRunInput::inputProblem("run.abi", "run.abo"), "");
  fs::current_path(home);
}

// ABINIT turns ngkpt into kptrlatt and may rewrite a grid as another basis of the same k-point
// lattice with other shifts; the echoes below are those of Debian's ABINIT 9.6.2 for the grids
// named. The same set of points, however written, agrees; any other set is named.
TEST(AbinitRunInput, KpointGridsAreHeldToTheEchoAsSetsOfPoints) {
  const std::string folder = makeScratchFolder("abinitRunInputGrid");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  struct Case {
    std::string echo;
    std::string input;
    std::string expected;  // "" for agreement, else the start of the reason
  };
  // ngkpt 1 1 1 with the four fcc shifts: one shift of a lattice of four points
  const std::string fourShifts = "           kptopt           3\n"
                                 "         kptrlatt        1   -1    1     -1    1    1     -1   -1    1\n"
                                 "           shiftk      5.00000000E-01  5.00000000E-01  5.00000000E-01";
  // kptrlatt 2 1 0 0 2 0 0 0 3 with shifts (1/2 0 0) and (0 0 1/2): a shift ABINIT computes
  const std::string twoShifts = "           kptopt           3\n"
                                "         kptrlatt        4   -2    0      0    2    0     -2   -1    3\n"
                                "           shiftk     -1.11022302E-16  0.00000000E+00  5.00000000E-01";
  // ngkpt 2 2 2 without shifts under kptopt 1: ABINIT's default shift, echoed
  const std::string defaultShift = "         kptrlatt        2    0    0      0    2    0      0    0    2\n"
                                   "           shiftk      5.00000000E-01  5.00000000E-01  5.00000000E-01";
  // shiftk 0 0 0: a zero shift is left out of the echo
  const std::string zeroShift = "           kptopt           3\n"
                                "         kptrlatt        2    0    0      0    2    0      0    0    2";
  const std::string thirdShift = "           kptopt           3\n"
                                 "         kptrlatt        2    0    0      0    2    0      0    0    2\n"
                                 "           shiftk      3.33333333E-01  0.00000000E+00  0.00000000E+00";
  const std::string datasets = "           kptopt1          3\n"
                               "           kptopt2         -2\n"
                               "         kptrlatt        2    0    0      0    2    0      0    0    2\n"
                               "           ndtset           2\n"
                               "           shiftk1     0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                               "           shiftk2     5.00000000E-01  5.00000000E-01  5.00000000E-01";
  const std::string fcc = "shiftk 0.5 0.5 0.5  0.5 0.0 0.0  0.0 0.5 0.0  0.0 0.0 0.5\n";
  const std::vector<Case> table = {
      {fourShifts, "kptopt 3\nngkpt 1 1 1\nnshiftk 4\n" + fcc, ""},
      {fourShifts, "kptopt 3\nkptrlatt 1 -1 1 -1 1 1 -1 -1 1\nshiftk 3*1/2\n", ""},
      {fourShifts, "kptopt 3\nkptrlatt 1 -1 1 -1 1 1 -1 -1 1\n", ""},
      // the shifts in another order and moved by whole reciprocal vectors
      {fourShifts, "kptopt 3 ngkpt 3*1 nshiftk 4 shiftk 0 0 -0.5  1.5 0.5 0.5  0.5 1 0  0 0.5 0\n", ""},
      // a series is not expanded: the grid is not compared
      {fourShifts, "kptopt 3\nngkpt: 1 1 1 ngkpt+ 1 1 1\n", ""},
      {fourShifts, "kptopt 3\nngkpt 1 1 1\nnshiftk 4\nshiftk 0.5 0.5 0.5  0.5 0.0 0.0  0.0 0.5 0.0  0.0 0.0 0.0\n",
       "run.abi gives the k-point grid ngkpt 1 1 1 shiftk 0.5 0.5 0.5 0.5 0.0 0.0 0.0 0.5 0.0 0.0 0.0 0.0, but run.abo "
       "echoes kptrlatt 1   -1    1     -1    1    1     -1   -1    1 and shiftk 5.00000000E-01  5.00000000E-01  "
       "5.00000000E-01 before the computation (outvars), the echoed grid's k-point 0 0 1/2 (reduced coordinates) "
       "is not one of the input's: run.abi is not the input of the run that wrote run.abo"},
      {fourShifts, "kptopt 3\nngkpt 2 2 2\n",
       "run.abi gives the k-point grid ngkpt 2 2 2, but run.abo echoes kptrlatt 1   -1    1     -1    1    1     -1   -1 "
       "   1 and shiftk 5.00000000E-01  5.00000000E-01  5.00000000E-01 before the computation (outvars), the input's "
       "grid holds 8 k-points and the echoed one 4"},
      {fourShifts, "kptopt 1\nngkpt 1 1 1\nnshiftk 4\n" + fcc,
       "run.abi gives kptopt 1, but run.abo echoes kptopt 3 before the computation (outvars)"},
      {twoShifts, "kptopt 3\nkptrlatt 2 1 0  0 2 0  0 0 3\nnshiftk 2\nshiftk 0.5 0 0  0 0 0.5\n", ""},
      {twoShifts, "kptopt 3\nkptrlatt 2 0 1  0 2 0  0 0 3\nnshiftk 2\nshiftk 0.5 0 0  0 0 0.5\n",
       "run.abi gives the k-point grid kptrlatt 2 0 1 0 2 0 0 0 3 shiftk 0.5 0 0 0 0 0.5, but run.abo echoes "
       "kptrlatt 4"},
      {defaultShift, "ngkpt 2 2 2\n", ""},
      {defaultShift, "kptopt 1\nngkpt 2 2 2\nnshiftk 1\nshiftk 0.5 0.5 0.5\n", ""},
      {defaultShift, "ngkpt 2 2 2\nshiftk 0 0 0\n",
       "run.abi gives the k-point grid ngkpt 2 2 2 shiftk 0 0 0, but run.abo echoes kptrlatt 2    0    0      0    2    "
       "0      0    0    2 and shiftk 5.00000000E-01  5.00000000E-01  5.00000000E-01 before the computation (outvars), "
       "the echoed grid's k-point 1/4 1/4 1/4 (reduced coordinates) is not one of the input's"},
      {zeroShift, "kptopt 3\nngkpt 2 2 2\nnshiftk 1\nshiftk 0.0 0.0 0.0\n", ""},
      {zeroShift, "kptopt 3\nngkpt 2 2 2\nnshiftk 2\nshiftk 0 0 0 1 1 -1\n", ""},
      {zeroShift, "kptopt 3\nngkpt 2 2 2\n",
       "run.abi gives the k-point grid ngkpt 2 2 2, but run.abo echoes kptrlatt 2    0    0      0    2    0      0    0 "
       "   2 and no shiftk (one shift 0 0 0) before the computation (outvars), the echoed grid's k-point 0 0 0"},
      {thirdShift, "kptopt 3\nngkpt 2 2 2\nshiftk 1/3 0 0\n", ""},
      {thirdShift, "kptopt 3\nngkpt 2 2 2\nshiftk 0.3333333333333333 0 0\n", ""},
      {thirdShift, "kptopt 3\nngkpt 2 2 2\nshiftk 0.25 0 0\n",
       "run.abi gives the k-point grid ngkpt 2 2 2 shiftk 0.25 0 0, but run.abo echoes kptrlatt 2    0    0      0    2 "
       "   0      0    0    2 and shiftk 3.33333333E-01"},
      // a grid of more points than are listed is held by its count
      {zeroShift.substr(0, zeroShift.find("         kptrlatt")) + "         kptrlatt       80    0    0      0   80    0      0    0   80",
       "kptopt 3\nngkpt 80 80 80\nshiftk 0 0 0\n", ""},
      {zeroShift.substr(0, zeroShift.find("         kptrlatt")) + "         kptrlatt       80    0    0      0   80    0      0    0   80",
       "kptopt 3\nngkpt 80 80 81\nshiftk 0 0 0\n",
       "run.abi gives the k-point grid ngkpt 80 80 81 shiftk 0 0 0, but run.abo echoes kptrlatt 80    0    0      0   "
       "80    0      0    0   80 and no shiftk (one shift 0 0 0) before the computation (outvars), the input's grid "
       "holds 518400 k-points and the echoed one 512000"},
      // the band-structure dataset's grid is not used
      {datasets, "ndtset 2\nkptopt1 3\nngkpt1 2 2 2\nshiftk1 0.0 0.0 0.0\nkptopt2 -2\n", ""},
      {datasets, "ndtset 2\nkptopt1 3\nngkpt1 2 2 1\nshiftk1 0.0 0.0 0.0\nkptopt2 -2\n",
       "run.abi gives the k-point grid ngkpt1 2 2 1 shiftk1 0.0 0.0 0.0, but run.abo echoes kptrlatt 2    0    0      0 "
       "   2    0      0    0    2 and shiftk1 0.00000000E+00  0.00000000E+00  0.00000000E+00 before the computation "
       "(outvars), the input's grid holds 4 k-points and the echoed one 8"},
  };
  for (const Case& c : table) {
    write("run.abo", mainOutput(c.echo));
    write("run.abi", c.input);
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.input;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << "\n gives: " << problem;
    }
  }
  fs::current_path(home);
}

// Values the echo repeats beside the structure: the prescribed occupations (occopt 0 and 2, where
// one k-point's stand for all), the listed k-points (kptopt 0), the cell's charge under either of
// its names, the moment held fixed and the smoothing of the cut-off.
TEST(AbinitRunInput, OccupationsListedKpointsChargeMomentAndSmoothingAreHeldToTheEcho) {
  const std::string folder = makeScratchFolder("abinitRunInputMore");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  struct Case {
    std::string echo;
    std::string input;
    std::string expected;  // "" for agreement, else the start of the reason
  };
  // occopt 0 on two k-points: the echo gives the one list that stands for every k-point (and,
  // with two spin channels, that of each channel), as Debian's ABINIT 9.6.2 writes it
  const std::string prescribed = "           kptopt           0\n"
                                 "             nkpt           2\n"
                                 "              kpt      0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                                 "                       5.00000000E-01  3.33333333E-01  0.00000000E+00\n"
                                 "              occ      2.000000  2.000000  0.000000  2.000000\n"
                                 "           occopt           0\n"
                                 "       cellcharge      1.00000000E+00\n"
                                 "           ecutsm      5.00000000E-01 Hartree\n"
                                 "   spinmagntarget      2.00000000E+00";
  const std::string rest = "kptopt 0 nkpt 2 kpt 0 0 0 1/2 1/3 0 occopt 0\n";
  const std::vector<Case> table = {
      {prescribed, rest + "occ 2 2 0 2\ncharge 1\necutsm 0.5\nspinmagntarget 2.0\n", ""},
      {prescribed, rest + "occ 2*2 0 2\ncellcharge 1.0\necutsm 13.605693122994 eV\n", ""},
      {prescribed, rest + "occ 2 2 0 2 2 2 0 2\n",
       "run.abi gives occ 2 2 0 2 2 2 0 2, but run.abo echoes occ 2.000000  2.000000  0.000000  2.000000 before"},
      {prescribed, rest + "occ 2 0 2 2\n",
       "run.abi gives occ 2 0 2 2, but run.abo echoes occ 2.000000  2.000000  0.000000  2.000000 before the "
       "computation (outvars)"},
      {prescribed, "kptopt 0 nkpt 2 kpt 0 0 0 0.5 0.25 0\n", "run.abi gives kpt 0 0 0 0.5 0.25 0, but run.abo echoes kpt"},
      {prescribed, "kptopt 0 nkpt 3 kpt 0 0 0 1/2 1/3 0 0 0 1/2\n", "run.abi gives nkpt 3, but run.abo echoes nkpt 2"},
      // a list scaled by kptnrm: its points are kpt / kptnrm
      {prescribed, "kptopt 0 nkpt 2 kpt 0 0 0 3 2 0 kptnrm 6\n", ""},
      {prescribed, "kptopt 0 charge 2\n", "run.abi gives charge 2, but run.abo echoes cellcharge 1.00000000E+00"},
      {prescribed, "kptopt 0 ecutsm 0.25\n", "run.abi gives ecutsm 0.25 (0.25 Ha), but run.abo echoes ecutsm 5.00000000E-01"},
      {prescribed, "kptopt 0 spinmagntarget 1.0\n", "run.abi gives spinmagntarget 1.0, but run.abo echoes spinmagntarget"},
      // under occopt 1 ABINIT computes the occupations and ignores any given
      {"           kptopt           0\n              occ      2.000000  2.000000  2.000000  2.000000  0.000000",
       "kptopt 0 occopt 1 occ 1 1 1 1 1\n", ""},
      {"            nband          8", "spinmagntarget 1.0\n",
       "run.abi gives spinmagntarget 1.0, but run.abo echoes no spinmagntarget before the computation (outvars), which "
       "leaves it at its default -99.99"},
  };
  for (const Case& c : table) {
    write("run.abo", mainOutput(c.echo));
    write("run.abi", c.input);
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.input;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << "\n gives: " << problem;
    }
  }
  fs::current_path(home);
}

namespace {

struct EchoCase {
  std::string echo;
  std::string input;
  std::string expected;  // "" for agreement, else the start of the reason
  std::string warning;   // the start of the one line that names a value not compared, if any
};

void runEchoCases(const std::string& scratch, const std::vector<EchoCase>& table) {
  const std::string folder = makeScratchFolder(scratch);
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  for (const EchoCase& c : table) {
    write("run.abo", mainOutput(c.echo));
    write("run.abi", c.input);
    std::vector<std::string> warnings;
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo", &warnings);
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.input;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << "\n gives: " << problem;
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << c.input << "\n warns: " << (warnings.empty() ? "" : warnings.front());
    } else {
      ASSERT_EQ(warnings.size(), 1u) << c.input;
      EXPECT_EQ(warnings.front().rfind(c.warning, 0), 0u) << c.input << "\n warns: " << warnings.front();
    }
  }
  fs::current_path(home);
}

}  // namespace

// A listed k-point is kpt / kptnrm: the same points written with another kptnrm agree, other
// points are named with both lists. The echo is that of Debian's ABINIT 9.6.2, which repeats kpt
// as given and kptnrm beside it.
TEST(AbinitRunInput, ListedKpointsAreComparedAsKptOverKptnrm) {
  const std::string echo = "              kpt      0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                           "                       1.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                           "                       1.00000000E+00  1.00000000E+00  2.00000000E+00\n"
                           "           kptnrm      3.00000000E+00\n"
                           "           kptopt           0\n"
                           "             nkpt           3";
  const std::vector<EchoCase> table = {
      {echo, "kptopt 0 nkpt 3 kptnrm 3 kpt 0 0 0 1 0 0 1 1 2\n", "", ""},
      {echo, "kptopt 0 nkpt 3 kpt 0 0 0 1/3 0 0 1/3 1/3 2/3\n", "", ""},
      {echo, "kptopt 0 nkpt 3 kptnrm 6 kpt 0 0 0 2 0 0 2 2 4\n", "", ""},
      {echo, "kptopt 0 nkpt 3 kptnrm 3.0 kpt 0 0 0 0.999999999999 0 0 1 1 2\n", "", ""},
      {echo, "kptopt 0 nkpt 3 kptnrm 4 kpt 0 0 0 1 0 0 1 1 2\n",
       "run.abi gives kpt 0 0 0 1 0 0 1 1 2 with kptnrm 4 (the k-points 0 0 0 0.25 0 0 0.25 0.25 0.5), but run.abo "
       "echoes kpt 0.00000000E+00  0.00000000E+00  0.00000000E+00 1.00000000E+00  0.00000000E+00  0.00000000E+00 "
       "1.00000000E+00  1.00000000E+00  2.00000000E+00 and kptnrm 3.00000000E+00 before the computation (outvars): "
       "run.abi is not the input of the run that wrote run.abo",
       ""},
      {echo, "kptopt 0 nkpt 3 kpt 0 0 0 1 0 0 1 1 2\n", "run.abi gives kpt 0 0 0 1 0 0 1 1 2 (the k-points 0 0 0 1 0 0 1 1 2)",
       ""},
      {echo, "kptopt 0 nkpt 3 kptnrm 3 kpt 0 0 0 1 0 0 1 1 1\n", "run.abi gives kpt 0 0 0 1 0 0 1 1 1 with kptnrm 3", ""},
  };
  runEchoCases("abinitRunInputKptnrm", table);
}

// nspden and kptopt left out of the input take defaults that follow from other variables: nspden
// is nsppol, kptopt is 4 where nspden is 4 and 1 elsewhere. The echoes are those of Debian's
// ABINIT 9.6.2, which leaves either out where it is 1.
TEST(AbinitRunInput, DefaultsOfNspdenAndKptoptFollowFromTheOtherVariables) {
  const std::string nonCollinear = "           kptopt           4\n"
                                   "           nspden           4\n"
                                   "          nspinor           2";
  // kptopt 1 given with nspden 4: ABINIT leaves kptopt out
  const std::string nonCollinearKptopt1 = "           nspden           4\n"
                                          "          nspinor           2";
  const std::string nonCollinearKptopt3 = "           kptopt           3\n" + nonCollinearKptopt1;
  const std::string twoChannels = "           nspden           2\n"
                                  "           nsppol           2";
  const std::string plain = "             ecut      6.00000000E+00 Hartree";
  const std::vector<EchoCase> table = {
      {nonCollinear, "nspinor 2 nspden 4\n", "", ""},
      {nonCollinear, "nspinor 2 nspden 4 kptopt 4\n", "", ""},
      {nonCollinearKptopt1, "nspinor 2 nspden 4 kptopt 1\n", "", ""},
      {nonCollinearKptopt3, "nspinor 2 nspden 4 kptopt 3\n", "", ""},
      {twoChannels, "nsppol 2\n", "", ""},
      {twoChannels, "nsppol 2 nspden 2\n", "", ""},
      {plain, "ecut 6\n", "", ""},
      {plain, "ecut 6 nsppol 1 kptopt 1\n", "", ""},
      {nonCollinear, "nspinor 2 nspden 4 kptopt 1\n",
       "run.abi gives kptopt 1, but run.abo echoes kptopt 4 before the computation (outvars)", ""},
      {nonCollinearKptopt1, "nspinor 2 nspden 4\n",
       "run.abi gives no kptopt, which ABINIT then takes as 4 (from nspden 4), but run.abo echoes no kptopt before the "
       "computation (outvars), which ABINIT does only for the value 1: run.abi is not the input of the run that wrote "
       "run.abo",
       ""},
      {nonCollinearKptopt3, "nspinor 2 nspden 4\n",
       "run.abi gives no kptopt, which ABINIT then takes as 4 (from nspden 4), but run.abo echoes kptopt 3 before the "
       "computation (outvars)",
       ""},
      {twoChannels, "ecut 6\n",
       "run.abi gives no nspden, which ABINIT then takes as 1 (from nsppol 1), but run.abo echoes nspden 2 before the "
       "computation (outvars)",
       ""},
      {twoChannels, "nsppol 2 nspden 1\n", "run.abi gives nspden 1, but run.abo echoes nspden 2", ""},
      {plain, "nsppol 2\n",
       "run.abi gives nsppol 2, but run.abo echoes no nsppol before the computation (outvars), which leaves it at its "
       "default 1",
       ""},
      {plain, "nspinor 2 nspden 4 kptopt 4\n", "run.abi gives nspinor 2, but run.abo echoes no nspinor", ""},
  };
  runEchoCases("abinitRunInputDefaults", table);
}

// A value set per dataset by a series ("ecut: 10 ecut+ 2", "ecut* 1.5"), over one digit of the
// dataset number under udtset ("ecut:?", "ecut?:"), or by a wildcard ("ecut?1", "ecut1?") is
// resolved as ABINIT resolves it: a dataset's own name first, then a wildcard, then a series, then
// the plain name. The echoes are those of Debian's ABINIT 9.6.2 for the inputs named. A form that
// cannot be resolved is named in a warning and its variable is not compared.
TEST(AbinitRunInput, SeriesAndWildcardsAreResolvedPerDataset) {
  const auto datasets = [](const std::string& list, int count) {
    return "           jdtset  " + list + "\n           ndtset           " + std::to_string(count) + "\n";
  };
  // ndtset 3 ecut: 10 ecut+ 2
  const std::string step = datasets("      1    2    3", 3) + "             ecut1     1.00000000E+01 Hartree\n"
                                                            "             ecut2     1.20000000E+01 Hartree\n"
                                                            "             ecut3     1.40000000E+01 Hartree";
  // ndtset 3 ecut: 10 ecut* 1.5
  const std::string factor = datasets("      1    2    3", 3) + "             ecut1     1.00000000E+01 Hartree\n"
                                                              "             ecut2     1.50000000E+01 Hartree\n"
                                                              "             ecut3     2.25000000E+01 Hartree";
  // ndtset 2 jdtset 3 5 ecut: 10 ecut+ 2: the series counts by the dataset's number
  const std::string numbered = datasets("      3    5", 2) + "             ecut3     1.40000000E+01 Hartree\n"
                                                          "             ecut5     1.80000000E+01 Hartree";
  // ndtset 3 ecut: 10 ecut+ 2 ecut2 7
  const std::string ownName = datasets("      1    2    3", 3) + "             ecut1     1.00000000E+01 Hartree\n"
                                                               "             ecut2     7.00000000E+00 Hartree\n"
                                                               "             ecut3     1.40000000E+01 Hartree";
  // ndtset 4 udtset 2 2 ecut?1 10 ecut?2 12 (and ecut?: 10 ecut?+ 2)
  const std::string secondDigit = datasets("     11   12   21   22", 4) + "             ecut11    1.00000000E+01 Hartree\n"
                                                                       "             ecut12    1.20000000E+01 Hartree\n"
                                                                       "             ecut21    1.00000000E+01 Hartree\n"
                                                                       "             ecut22    1.20000000E+01 Hartree";
  // ndtset 4 udtset 2 2 ecut1? 10 ecut2? 12 (and ecut:? 10 ecut+? 2)
  const std::string firstDigit = datasets("     11   12   21   22", 4) + "             ecut11    1.00000000E+01 Hartree\n"
                                                                      "             ecut12    1.00000000E+01 Hartree\n"
                                                                      "             ecut21    1.20000000E+01 Hartree\n"
                                                                      "             ecut22    1.20000000E+01 Hartree";
  // ndtset 4 udtset 2 2 ecut?1 10 ecut11 7 ecut 5
  const std::string precedence = datasets("     11   12   21   22", 4) + "             ecut11    7.00000000E+00 Hartree\n"
                                                                      "             ecut12    5.00000000E+00 Hartree\n"
                                                                      "             ecut21    1.00000000E+01 Hartree\n"
                                                                      "             ecut22    5.00000000E+00 Hartree";
  // ndtset 4 udtset 2 2 ecut: 10 ecut+ 2 ecut?1 20: a wildcard before a series
  const std::string wildcardFirst = datasets("     11   12   21   22", 4) +
                                    "             ecut11    2.00000000E+01 Hartree\n"
                                    "             ecut12    3.20000000E+01 Hartree\n"
                                    "             ecut21    2.00000000E+01 Hartree\n"
                                    "             ecut22    5.20000000E+01 Hartree";
  // ndtset 2 ngkpt: 2 2 2 ngkpt+ 1 1 1 shiftk 0 0 0
  const std::string grids = datasets("      1    2", 2) + "         kptrlatt1       2    0    0      0    2    0      0    0    2\n"
                                                       "         kptrlatt2       3    0    0      0    3    0      0    0    3";
  // ndtset 1 jdtset 3 ecut3 8 ecut 10: one dataset, echoed without its number
  const std::string single = datasets("      3", 1) + "             ecut      8.00000000E+00 Hartree";
  const std::string fcc = "             ecut      1.00000000E+01 Hartree";
  const std::vector<EchoCase> table = {
      {step, "ndtset 3 ecut: 10 ecut+ 2\n", "", ""},
      {step, "ndtset 3 ecut1 10 ecut2 12 ecut3 14\n", "", ""},
      {step, "ndtset 3 ecut: 272.113862459880 eV ecut+ 54.422772491976 eV\n", "", ""},
      {factor, "ndtset 3 ecut: 10 ecut* 1.5\n", "", ""},
      {numbered, "ndtset 2 jdtset 3 5 ecut: 10 ecut+ 2\n", "", ""},
      {ownName, "ndtset 3 ecut: 10 ecut+ 2 ecut2 7\n", "", ""},
      {step, "ndtset 3 ecut: 10 ecut+ 2 ecut 7\n", "", ""},
      {secondDigit, "ndtset 4 udtset 2 2 ecut?1 10 ecut?2 12\n", "", ""},
      {secondDigit, "ndtset 4 udtset 2 2 ecut?: 10 ecut?+ 2\n", "", ""},
      {firstDigit, "ndtset 4 udtset 2 2 ecut1? 10 ecut2? 12\n", "", ""},
      {firstDigit, "ndtset 4 udtset 2 2 ecut:? 10 ecut+? 2\n", "", ""},
      {precedence, "ndtset 4 udtset 2 2 ecut?1 10 ecut11 7 ecut 5\n", "", ""},
      {wildcardFirst, "ndtset 4 udtset 2 2 ecut: 10 ecut+ 2 ecut?1 20\n", "", ""},
      {grids, "ndtset 2 ngkpt: 2 2 2 ngkpt+ 1 1 1 shiftk 0 0 0\n", "", ""},
      {single, "ndtset 1 jdtset 3 ecut3 8 ecut 10\n", "", ""},
      {step, "ndtset 3 ecut: 10 ecut+ 3\n",
       "run.abi gives ecut2 by the series ecut: 10 ecut+ 3, giving 13 (13 Ha), but run.abo echoes ecut2 "
       "1.20000000E+01 Hartree before the computation (outvars): run.abi is not the input of the run that wrote run.abo",
       ""},
      {factor, "ndtset 3 ecut: 10 ecut* 2\n", "run.abi gives ecut2 by the series ecut: 10 ecut* 2, giving 20 (20 Ha)", ""},
      {numbered, "ndtset 2 jdtset 3 5 ecut: 14 ecut+ 2\n", "run.abi gives ecut3 by the series ecut: 14 ecut+ 2, giving 18", ""},
      {firstDigit, "ndtset 4 udtset 2 2 ecut?1 10 ecut?2 12\n",
       "run.abi gives ecut12 12 (ecut?2) (12 Ha), but run.abo echoes ecut12 1.00000000E+01 Hartree", ""},
      {secondDigit, "ndtset 4 udtset 2 2 ecut:? 10 ecut+? 2\n",
       "run.abi gives ecut12 by the series ecut:? 10 ecut+? 2, giving 10 (10 Ha), but run.abo echoes ecut12 "
       "1.20000000E+01",
       ""},
      {grids, "ndtset 2 ngkpt: 2 2 2 ngkpt+ 2 2 2 shiftk 0 0 0\n",
       "run.abi gives the k-point grid ngkpt2 by the series ngkpt: 2 2 2 ngkpt+ 2 2 2, giving 4 4 4 shiftk 0 0 0, but "
       "run.abo echoes kptrlatt2 3",
       ""},
      {single, "ndtset 1 jdtset 3 ecut3 9 ecut 8\n", "run.abi gives ecut3 9 (9 Ha), but run.abo echoes ecut 8", ""},
      // forms ABINIT itself refuses, or that this program does not resolve: named, not compared
      {step, "ndtset 3 ecut: 10\n", "",
       "run.abi gives ecut: without the step (+) or factor (*) of its series: ecut is not compared with its echo in "
       "run.abo"},
      {step, "ndtset 3 ecut+ 2 ecut 10\n", "", "run.abi gives ecut+ without the start (:) of its series"},
      {firstDigit, "ndtset 4 udtset 2 2 ecut?1 10 ecut1? 12 ecut 7\n", "",
       "run.abi gives ecut1? and ecut?1, which ABINIT takes not together"},
      {fcc, "ecut: 10 ecut+ 2\n", "",
       "run.abi gives ecut+ in a run without datasets (no ndtset), where ABINIT takes no such form"},
      {step, "ndtset 3 ecut: 10 ecut* 2 eV\n", "", "run.abi gives ecut* with a unit"},
      {grids, "ndtset 2 ngkpt: 2 2 2 ngkpt+ 1 1 shiftk 0 0 0\n", "",
       "run.abi gives ngkpt: and ngkpt+ of different numbers of values: ngkpt is not compared"},
  };
  runEchoCases("abinitRunInputSeries", table);
}

// Further forms, each echo cut from a real run of Debian's ABINIT 9.6.2 (Si diamond, ecut near
// 5 Ha) on the input of its row: a geometric series, a series whose start and step carry
// different units, an energy factor series started in eV, dataset numbers of two and three
// digits without and with udtset (where ABINIT takes "ecut10?" for no dataset, since a wildcard
// stands for one digit of a two-digit number), a kptnrm series over one kpt list, a
// non-self-consistent dataset with its own kpt, kptnrm and kptopt beside a self-consistent one,
// nspden 2 with one spin channel (the antiferromagnetic form), and spinors without nspden 4,
// where kptopt stays at 1; a series whose terms in eV and Ha nearly cancel, and an atom ABINIT
// moved onto the symmetry it found within its default tolsym. One value changed against the echo
// is named with both files.
TEST(AbinitRunInput, FurtherSeriesWildcardsAndSpinFormsOfRealRunsAreResolved) {
  const std::string geometric = "             ecut1     5.00000000E+00 Hartree\n"
                                "             ecut2     6.00000000E+00 Hartree\n"
                                "           jdtset        1    2\n"
                                "           ndtset           2";
  const std::string mixedUnits = "             ecut1     4.99790825E+00 Hartree\n"
                                 "             ecut2     5.99790825E+00 Hartree\n"
                                 "           jdtset        1    2\n"
                                 "           ndtset           2";
  const std::string electronVolts = "             ecut1     4.99790825E+00 Hartree\n"
                                    "             ecut2     5.99014004E+00 Hartree\n"
                                    "           jdtset        1    2\n"
                                    "           ndtset           2";
  const std::string smearing = "           jdtset        1    2\n"
                               "           ndtset           2\n"
                               "           occopt           3\n"
                               "           tsmear1     3.67493254E-03 Hartree\n"
                               "           tsmear2     7.34986508E-03 Hartree";
  const std::string tenAndEleven = "             ecut10    5.90000000E+00 Hartree\n"
                                   "             ecut11    6.00000000E+00 Hartree\n"
                                   "           jdtset       10   11\n"
                                   "           ndtset           2";
  const std::string twelveAndTwentyOne = "             ecut12    5.00000000E+00 Hartree\n"
                                         "             ecut21    6.00000000E+00 Hartree\n"
                                         "           jdtset       12   21\n"
                                         "           ndtset           2";
  const std::string threeDigits = "             ecut11    3.00000000E+00 Hartree\n"
                                  "             ecut21    3.10000000E+00 Hartree\n"
                                  "             ecut31    3.20000000E+00 Hartree\n"
                                  "             ecut41    3.30000000E+00 Hartree\n"
                                  "             ecut51    3.40000000E+00 Hartree\n"
                                  "             ecut61    3.50000000E+00 Hartree\n"
                                  "             ecut71    3.60000000E+00 Hartree\n"
                                  "             ecut81    3.70000000E+00 Hartree\n"
                                  "             ecut91    3.80000000E+00 Hartree\n"
                                  "             ecut101   3.90000000E+00 Hartree\n"
                                  "           jdtset       11   21   31   41   51   61   71   81   91  101\n"
                                  "           ndtset          10";
  const std::string normSeries = "           jdtset        1    2\n"
                                 "              kpt      0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                                 "                       1.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                                 "           kptnrm1     2.00000000E+00\n"
                                 "           kptnrm2     4.00000000E+00\n"
                                 "           kptopt           0\n"
                                 "           ndtset           2\n"
                                 "             nkpt           2";
  const std::string chain = "           getden1          0\n"
                            "           getden2          1\n"
                            "             iscf1          7\n"
                            "             iscf2         -2\n"
                            "           jdtset        1    2\n"
                            "              kpt1     0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                            "                       5.00000000E-01  0.00000000E+00  0.00000000E+00\n"
                            "                       5.00000000E-01  5.00000000E-01  0.00000000E+00\n"
                            "              kpt2     0.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                            "                       2.00000000E+00  0.00000000E+00  0.00000000E+00\n"
                            "           kptnrm1     1.00000000E+00\n"
                            "           kptnrm2     4.00000000E+00\n"
                            "           kptopt1          1\n"
                            "           kptopt2          0\n"
                            "         kptrlatt        2    0    0      0    2    0      0    0    2\n"
                            "           ndtset           2\n"
                            "             nkpt1          3\n"
                            "             nkpt2          2";
  const std::string chainInput = "ndtset 2 iscf: 7 iscf+ -9 getden2 1 ngkpt1 2 2 2 shiftk1 0 0 0\n"
                                 "kptopt2 0 nkpt2 2 kptnrm2 4 kpt2 0 0 0 2 0 0\n";
  const std::string antiferromagnetic = "           nspden           2\n"
                                        "           occopt           3";
  const std::string spinors = "          nspinor           2";
  // ecut: 544 eV ecut+ -15: dataset 2's 4.99 Ha is what is left of the start's 19.99 Ha, which
  // carries the spread of ABINIT's eV (ABINIT 9.6.2 divides by 27.21138386, 8.8e-8 off the
  // CODATA 2018 value taken here: 1.75e-6 Ha on the start, beyond that spread of dataset 2's value)
  const std::string cancelling = "             ecut1     1.99916330E+01 Hartree\n"
                                 "             ecut2     4.99163302E+00 Hartree\n"
                                 "           jdtset        1    2\n"
                                 "           ndtset           2";
  // the second atom given 3e-6 off the diamond site: within ABINIT 9's default tolsym (1e-5), so
  // it finds the 48 operations and echoes the atom moved onto the site
  const std::string symmetrised = "            natom           2\n"
                                  "             nsym          48\n"
                                  "             xred      0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\n"
                                  "                       2.5000000000E-01  2.5000000000E-01  2.5000000000E-01";
  const std::string notThisRun = " before the computation (outvars): run.abi is not the input of the run that wrote run.abo";
  const auto changed = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const std::vector<EchoCase> table = {
      {geometric, "ndtset 2 ecut: 5 ecut* 1.2\n", "", ""},
      {mixedUnits, "ndtset 2 ecut: 136 eV ecut+ 1\n", "", ""},
      {electronVolts, "ndtset 2 ecut: 136 eV ecut+ 27 eV\n", "", ""},
      {smearing, "ndtset 2 occopt 3 tsmear: 0.1 eV tsmear* 2\n", "", ""},
      {tenAndEleven, "ndtset 2 jdtset 10 11 ecut: 5 ecut+ 0.1\n", "", ""},
      {twelveAndTwentyOne, "ndtset 2 jdtset 12 21 ecut?1 6 ecut 5\n", "", ""},
      {threeDigits, "ndtset 10 udtset 10 1 ecut 3 ecut10? 4 ecut:? 3 ecut+? 0.1\n", "", ""},
      {normSeries, "ndtset 2 kptopt 0 nkpt 2 kpt 0 0 0 1 0 0 kptnrm: 2 kptnrm* 2\n", "", ""},
      {chain, chainInput, "", ""},
      {antiferromagnetic, "nsppol 1 nspden 2 spinat 0 0 1 0 0 -1 occopt 3 tsmear 0.01\n", "", ""},
      {spinors, "nspinor 2 pawspnorb 0\n", "", ""},
      {cancelling, "ndtset 2 ecut: 544 eV ecut+ -15\n", "", ""},
      {symmetrised, "natom 2 xred 0.00 0.00 0.00 0.250003 0.25 0.249998\n", "", ""},
      {cancelling, "ndtset 2 ecut: 544 eV ecut+ -15.00001\n",
       "run.abi gives ecut2 by the series ecut: 544 eV ecut+ -15.00001, giving 4.99162126356 (4.99162126356 Ha), but "
       "run.abo echoes ecut2 4.99163302E+00 Hartree" + notThisRun,
       ""},
      // beyond the default tolsym ABINIT would have found no symmetry and echoed the atom as given;
      // under a tolsym of 1e-8 it would not have moved it either
      {symmetrised, "natom 2 xred 0.00 0.00 0.00 0.25002 0.25 0.249998\n",
       "run.abi gives xred 0.00 0.00 0.00 0.25002 0.25 0.249998, but run.abo echoes xred 0.0000000000E+00", ""},
      {symmetrised, "natom 2 tolsym 1e-8 xred 0.00 0.00 0.00 0.250003 0.25 0.249998\n",
       "run.abi gives xred 0.00 0.00 0.00 0.250003 0.25 0.249998, but run.abo echoes xred 0.0000000000E+00", ""},
      {geometric, "ndtset 2 ecut: 5 ecut* 1.3\n",
       "run.abi gives ecut2 by the series ecut: 5 ecut* 1.3, giving 6.5 (6.5 Ha), but run.abo echoes ecut2 "
       "6.00000000E+00 Hartree" + notThisRun,
       ""},
      {mixedUnits, "ndtset 2 ecut: 136 eV ecut+ 1 eV\n",
       "run.abi gives ecut2 by the series ecut: 136 eV ecut+ 1 eV, giving 5.03465713806 (5.03465713806 Ha), but run.abo "
       "echoes ecut2 5.99790825E+00 Hartree" + notThisRun,
       ""},
      {electronVolts, "ndtset 2 ecut: 136 eV ecut+ 28 eV\n",
       "run.abi gives ecut2 by the series ecut: 136 eV ecut+ 28 eV, giving 6.02688883681 (6.02688883681 Ha), but run.abo "
       "echoes ecut2 5.99014004E+00 Hartree" + notThisRun,
       ""},
      {smearing, "ndtset 2 occopt 3 tsmear: 0.1 eV tsmear* 3\n",
       "run.abi gives tsmear2 by the series tsmear: 0.1 eV tsmear* 3, giving 0.0110247966527 (0.0110247966527 Ha), but "
       "run.abo echoes tsmear2 7.34986508E-03 Hartree" + notThisRun,
       ""},
      {tenAndEleven, "ndtset 2 jdtset 10 11 ecut: 5 ecut+ 0.11\n",
       "run.abi gives ecut10 by the series ecut: 5 ecut+ 0.11, giving 5.99 (5.99 Ha), but run.abo echoes ecut10 "
       "5.90000000E+00 Hartree" + notThisRun,
       ""},
      {twelveAndTwentyOne, "ndtset 2 jdtset 12 21 ecut1? 6 ecut 5\n",
       "run.abi gives ecut12 6 (ecut1?) (6 Ha), but run.abo echoes ecut12 5.00000000E+00 Hartree" + notThisRun, ""},
      {threeDigits, "ndtset 10 udtset 10 1 ecut 3 ecut10? 4 ecut:? 3 ecut+? 0.11\n",
       "run.abi gives ecut21 by the series ecut:? 3 ecut+? 0.11, giving 3.11 (3.11 Ha), but run.abo echoes ecut21 "
       "3.10000000E+00 Hartree" + notThisRun,
       ""},
      {normSeries, "ndtset 2 kptopt 0 nkpt 2 kpt 0 0 0 1 0 0 kptnrm: 2 kptnrm* 3\n",
       "run.abi gives kpt 0 0 0 1 0 0 with kptnrm2 by the series kptnrm: 2 kptnrm* 3, giving 6 (the k-points 0 0 0 "
       "0.166666666667 0 0), but run.abo echoes kpt 0.00000000E+00  0.00000000E+00  0.00000000E+00 1.00000000E+00  "
       "0.00000000E+00  0.00000000E+00 and kptnrm2 4.00000000E+00" + notThisRun,
       ""},
      {chain, changed(chainInput, "kptnrm2 4", "kptnrm2 2"),
       "run.abi gives kpt2 0 0 0 2 0 0 with kptnrm2 2 (the k-points 0 0 0 1 0 0), but run.abo echoes kpt2 "
       "0.00000000E+00  0.00000000E+00  0.00000000E+00 2.00000000E+00  0.00000000E+00  0.00000000E+00 and kptnrm2 "
       "4.00000000E+00" + notThisRun,
       ""},
      {chain, changed(chainInput, "kptopt2 0", "kptopt2 1"),
       "run.abi gives kptopt2 1, but run.abo echoes kptopt2 0" + notThisRun, ""},
      {antiferromagnetic, "nsppol 1 spinat 0 0 1 0 0 -1 occopt 3 tsmear 0.01\n",
       "run.abi gives no nspden, which ABINIT then takes as 1 (from nsppol 1), but run.abo echoes nspden 2" + notThisRun,
       ""},
      {spinors, "nspinor 2 pawspnorb 0 kptopt 4\n",
       "run.abi gives kptopt 4, but run.abo echoes no kptopt before the computation (outvars), which leaves it at its "
       "default 1: run.abi is not the input of the run that wrote run.abo",
       ""},
  };
  runEchoCases("abinitRunInputFurtherForms", table);
}

// The cell is held to its echo as primitive vectors (acell times rprim): ABINIT moves a cell that
// is symmetric to within tolsym onto its symmetry and echoes it as other lengths and directions.
// The echoes are those of fcc Si runs (ABINIT 9, default tolsym 1e-5) whose input is the first
// cell of each row with one entry of rprim off 0.5; a cell moved by more than tolsym times its
// longest vector is another run's.
TEST(AbinitRunInput, CellIsHeldToItsEchoAsPrimitiveVectorsMovedAtMostByTolsym) {
  const std::string folder = makeScratchFolder("abinitRunInputCell");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  const std::string fcc = "rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 ";
  struct Case {
    std::string echo;
    std::string input;
    std::string expected;
  };
  // rprim entry 0.500003 (moved onto fcc), 0.500006 and 0.50001 (moved onto a lower symmetry),
  // 0.5001 (beyond tolsym: kept as written), and 0.500003 given as scaled vectors with acell 1
  const std::map<std::string, std::string> echoes = {
      {"0.500003",
       "            acell      7.2549228299E+00  7.2549228299E+00  7.2549228299E+00 Bohr\n"
       "            rprim      0.0000000000E+00  7.0710465986E-01  7.0710890250E-01\n"
       "                       7.0710678119E-01 -2.1213203435E-06  7.0710678118E-01\n"
       "                       7.0710678119E-01  7.0710678118E-01  2.1213203435E-06"},
      {"0.500006",
       "            acell      7.2549373398E+00  7.2549155751E+00  7.2549373398E+00 Bohr\n"
       "            rprim      0.0000000000E+00  7.0710890249E-01  7.0710465988E-01\n"
       "                       7.0710678119E-01  0.0000000000E+00  7.0710678119E-01\n"
       "                       7.0710465988E-01  7.0710890249E-01  0.0000000000E+00"},
      {"0.50001",
       "            acell      7.2549518498E+00  7.2549155753E+00  7.2549518498E+00 Bohr\n"
       "            rprim      0.0000000000E+00  7.0710324561E-01  7.0711031675E-01\n"
       "                       7.0710678119E-01 -7.0710678115E-06  7.0710678115E-01\n"
       "                       7.0710324568E-01  7.0711031664E-01  7.0711031664E-06"},
      {"0.5001",
       "            acell      1.0260000000E+01  1.0260000000E+01  1.0260000000E+01 Bohr\n"
       "            rprim      0.0000000000E+00  5.0000000000E-01  5.0000000000E-01\n"
       "                       5.0000000000E-01  0.0000000000E+00  5.0000000000E-01\n"
       "                       5.0000000000E-01  5.0010000000E-01  0.0000000000E+00"},
      {"scaled",
       "            acell      7.2549228818E+00  7.2549228818E+00  7.2549228818E+00 Bohr\n"
       "            rprim      0.0000000000E+00  7.0710464470E-01  7.0710891767E-01\n"
       "                       7.0710678119E-01 -2.1364824773E-06  7.0710678118E-01\n"
       "                       7.0710678119E-01  7.0710678118E-01  2.1364824773E-06"},
  };
  const std::vector<Case> table = {
      {"0.500003", "acell 3*10.26\n" + fcc + "0.500003 0.0\n", ""},
      {"0.500006", "acell 3*10.26\n" + fcc + "0.500006 0.0\n", ""},
      {"0.50001", "acell 3*10.26\n" + fcc + "0.50001 0.0\n", ""},
      {"0.5001", "acell 3*10.26\n" + fcc + "0.5001 0.0\n", ""},
      {"scaled", "acell 3*1\nrprim 0.0 5.13 5.13 5.13 0.0 5.13 5.13 5.130031 0.0\n", ""},
      // the same cells written otherwise
      {"0.500003", "acell 3*5.42935818386478 Angstr\n" + fcc + "0.500003 0.0\n", ""},
      {"0.500003", "rprim 0.0 5.13 5.13 5.13 0.0 5.13 5.13 5.1300308 0.0\n", ""},
      {"0.5001", "acell 10.26 5.13 10.26\nrprim 0.0 0.5 0.5 1.0 0.0 1.0 0.5 0.5001 0.0\n", ""},
      // the ideal cell is 3e-6 of its size from the echo of the run at 0.500003, within tolsym
      {"0.500003", "acell 3*10.26\n" + fcc + "0.5 0.0\n", ""},
      // ABINIT does not move a cell at tolsym 1e-8: the echo at 0.500003 is not this run's
      {"0.500003", "acell 3*10.26\n" + fcc + "0.500003 0.0\ntolsym 1e-8\n",
       "run.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.500003 0.0, but run.abo echoes rprim "},
      // 0.5001 is 1e-4 of the cell's size from fcc: ABINIT keeps it, another run's cell is refused
      {"0.5001", "acell 3*10.26\n" + fcc + "0.5 0.0\n",
       "run.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.5 0.0, but run.abo echoes rprim "},
      {"0.500006", "acell 3*10.26\n" + fcc + "0.5001 0.0\n",
       "run.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.5001 0.0, but run.abo echoes rprim "},
      {"0.500003", "acell 3*10.27\n" + fcc + "0.500003 0.0\n",
       "run.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.500003 0.0, but run.abo echoes rprim 0.0000000000E+00  "
       "7.0710465986E-01  7.0710890250E-01 7.0710678119E-01 -2.1213203435E-06  7.0710678118E-01 7.0710678119E-01  "
       "7.0710678118E-01  2.1213203435E-06 before the computation (outvars); with run.abi's acell 3*10.27 (10.27 "
       "10.27 10.27 Bohr) and the echoed acell 7.2549228299E+00  7.2549228299E+00  7.2549228299E+00 Bohr, primitive "
       "vector 1 (acell times rprim) moves by "},
      // the vectors given in another order are another cell
      {"0.500003", "acell 3*10.26\nrprim 0.5 0.0 0.5 0.0 0.5 0.5 0.5 0.500003 0.0\n",
       "run.abi gives rprim 0.5 0.0 0.5 0.0 0.5 0.5 0.5 0.500003 0.0, but run.abo echoes rprim "},
  };
  for (const Case& c : table) {
    write("run.abo", mainOutput(echoes.at(c.echo)));
    write("run.abi", c.input);
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.input << " against the echo of " << c.echo;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.input << " against the echo of " << c.echo << "\n gives: " << problem;
      EXPECT_NE(problem.find("tolsym"), std::string::npos) << problem;
      EXPECT_NE(problem.find(": run.abi is not the input of the run that wrote run.abo"), std::string::npos) << problem;
    }
  }
  fs::current_path(home);
}

namespace {

//! the inputs of tests/data/abinit_dry_runs: small Si runs whose cells ABINIT 9.6.2 built from
//! angdeg and scalecart, per dataset, by series and wildcards, under tolsym per dataset and with
//! atoms generated by spgroup, each beside the main output of its dry run
std::vector<std::string> dryRunNames() {
  std::vector<std::string> names;
  for (fs::directory_iterator entry(sourcePath("tests/data/abinit_dry_runs")), end; entry != end; ++entry) {
    if (entry->path().extension() == ".abi") names.push_back(entry->path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(AbinitRunInput, EveryDryRunOfAngdegScalecartTolsymAndSpgroupAgreesWithItsOwnInput) {
  const std::vector<std::string> names = dryRunNames();
  EXPECT_GE(names.size(), 20u);
  const fs::path home = fs::current_path();
  fs::current_path(sourcePath("tests/data/abinit_dry_runs"));
  for (const std::string& name : names) {
    std::vector<std::string> warnings;
    EXPECT_EQ(abinitRunInput::inputProblem(name + ".abi", name + ".abo", &warnings), "") << name;
    EXPECT_TRUE(warnings.empty()) << name << ": " << (warnings.empty() ? "" : warnings.front());
  }
  fs::current_path(home);
}

// Each dry run's input with one angle, scale factor or tolerance changed is another run's: the
// message names both files and the field. An input whose equal-looking angles lie within their
// rounding of ABINIT's test for equal angles is read either way.
TEST(AbinitRunInput, AChangedAngleScaleFactorOrTolsymIsRefusedNamingBothFilesAndTheField) {
  struct Case {
    std::string run;
    std::string from;
    std::string to;
    std::string expected;  // "" for agreement, else the start of the reason
    std::string warning;   // the start of the one warning, if any
  };
  const std::string notThisRun = ": run.abi is not the input of the run that wrote run.abo";
  const std::vector<Case> table = {
      {"trigonal_60", "angdeg 3*60", "angdeg 3*60.01", "run.abi gives angdeg 3*60.01, but run.abo echoes rprim ", ""},
      {"trigonal_60", "angdeg 3*60", "angdeg 60 60 60.000000000001", "", ""},
      {"trigonal_70", "angdeg 3*70", "angdeg 70 70 71", "run.abi gives angdeg 70 70 71, but run.abo echoes rprim ", ""},
      {"hexagonal", "angdeg 90 90 120", "angdeg 90 90 119.99",
       "run.abi gives angdeg 90 90 119.99, but run.abo echoes rprim ", ""},
      {"hexagonal", "angdeg 90 90 120", "angdeg 90 120 90", "run.abi gives angdeg 90 120 90, but run.abo echoes rprim ",
       ""},
      {"monoclinic", "angdeg 90 100 90", "angdeg 100 90 90",
       "run.abi gives angdeg 100 90 90, but run.abo echoes rprim ", ""},
      {"triclinic", "angdeg 80 85 95", "angdeg 10 100 10",
       "run.abi gives angdeg 10 100 10, from which no cell can be built (ABINIT stops on it), but run.abo "
       "echoes the variables of a run before the computation (outvars): run.abi is not the input of the run that "
       "wrote run.abo"},
      {"triclinic", "angdeg 80 85 95", "angdeg 80 85 95.01",
       "run.abi gives angdeg 80 85 95.01, but run.abo echoes rprim ", ""},
      {"right_angles", "angdeg 3*90", "angdeg 90 90 90.01", "run.abi gives angdeg 90 90 90.01, but run.abo echoes ", ""},
      {"right_angles", "angdeg 3*90", "rprim 1 0 0 0 1 0 0 0 1", "", ""},
      {"scalecart_rprim", "scalecart 1 1 1.1", "scalecart 1 1.1 1",
       "run.abi gives rprim 0 0.5 0.5 0.5 0 0.5 0.5 0.5 0 and scalecart 1 1.1 1, but run.abo echoes rprim ", ""},
      {"scalecart_rprim", "scalecart 1 1 1.1", "",
       "run.abi gives rprim 0 0.5 0.5 0.5 0 0.5 0.5 0.5 0, but run.abo echoes rprim ", ""},
      {"scalecart_rprim", "rprim 0 0.5 0.5 0.5 0 0.5 0.5 0.5 0", "rprim 0 0.5 0.55 0.5 0 0.55 0.5 0.5 0",
       "run.abi gives rprim 0 0.5 0.55 0.5 0 0.55 0.5 0.5 0 and scalecart 1 1 1.1, but run.abo echoes rprim ", ""},
      {"scalecart_rprim", "acell 3*10.26", "acell 3*10.27",
       "run.abi gives acell 3*10.27 (10.27 10.27 10.27 Bohr), but run.abo echoes acell ", ""},
      {"scalecart_angdeg", "scalecart 1.0 0.9 1.2", "scalecart 1.0 0.9 1.21",
       "run.abi gives angdeg 3*70 and scalecart 1.0 0.9 1.21, but run.abo echoes rprim ", ""},
      {"scalecart_hexagonal", "scalecart 1 1 1.6", "scalecart 1 1 1.6 Bohr", "", ""},
      {"scalecart_hexagonal", "scalecart 1 1 1.6", "scalecart 1.6 1 1",
       "run.abi gives rprim 1 0 0 -0.5 0.8660254037844386 0 0 0 1 and scalecart 1.6 1 1, but run.abo echoes rprim ",
       ""},
      {"datasets_angdeg", "angdeg2 3*70", "angdeg2 3*71", "run.abi gives angdeg2 3*71, but run.abo echoes rprim2 ", ""},
      {"datasets_angdeg", "angdeg2 3*70", "angdeg 3*70", "", ""},
      {"datasets_angdeg", "angdeg2 3*70", "angdeg 3*71",
       "run.abi gives angdeg (dataset 2) 3*71, but run.abo echoes rprim2 ", ""},
      {"series_angdeg_scalecart", "angdeg+ 5 5 5", "angdeg+ 6 6 6",
       "run.abi gives angdeg2 by the series angdeg: 60 60 60 angdeg+ 6 6 6, giving 66 66 66 and scalecart2 by the "
       "series scalecart: 1 1 1 scalecart+ 0 0 0.05, giving 1 1 1.05, but run.abo echoes rprim2 ",
       ""},
      {"series_angdeg_scalecart", "scalecart+ 0 0 0.05", "scalecart* 1 1 1.05",
       "run.abi gives angdeg3 by the series angdeg: 60 60 60 angdeg+ 5 5 5, giving 70 70 70 and scalecart3 by the "
       "series scalecart: 1 1 1 scalecart* 1 1 1.05, giving 1 1 1.1025, but run.abo echoes rprim3 ",
       ""},
      {"series_angdeg_scalecart", "angdeg+ 5 5 5", "",
       "", "run.abi gives angdeg: without the step (+) or factor (*) of its series: the cell (acell, rprim), which "
       "ABINIT builds from angdeg, is not compared with its echo in run.abo"},
      {"wildcards_angdeg_scalecart", "scalecart2? 1 1.1 1.2", "scalecart2? 1 1.1 1.3",
       "run.abi gives angdeg21 3*60 (angdeg?1) and scalecart21 1 1.1 1.3 (scalecart2?), but run.abo echoes rprim21 ", ""},
      {"wildcards_angdeg_scalecart", "angdeg?2 90 90 120", "angdeg?2 90 90 121",
       "run.abi gives angdeg12 90 90 121 (angdeg?2) and scalecart12 1 1 1 (scalecart1?), but run.abo echoes rprim12 ",
       ""},
      // ABINIT moved dataset 2's cell onto hexagonal symmetry within its own tolsym, 1e-4; at
      // 1e-8 it would not have
      {"tolsym_dataset_over_all", "tolsym2 1e-4", "",
       "run.abi gives angdeg (dataset 2) 90 90 120.00002, but run.abo echoes rprim2 ", ""},
      {"tolsym_per_dataset", "tolsym2 1e-4", "tolsym2 1e-8",
       "run.abi gives angdeg (dataset 2) 90 90 120.00002, but run.abo echoes rprim2 ", ""},
      {"tolsym_series", "tolsym* 1e4", "tolsym* 1",
       "run.abi gives angdeg (dataset 2) 90 90 120.00002, but run.abo echoes rprim2 ", ""},
      {"tolsym_series", "tolsym* 1e4", "",
       "", "run.abi gives tolsym: without the step (+) or factor (*) of its series: the cell (acell, rprim) and the "
       "positions (xred), which ABINIT moves onto the symmetry within tolsym, are not compared with their echo in "
       "run.abo"},
      // ABINIT moved dataset 2's lengths too: where the angles are not known, neither are compared
      {"tolsym_per_dataset", "angdeg 90 90 120.00002", "angdeg: 90 90 120.00002", "",
       "run.abi gives angdeg: without the step (+) or factor (*) of its series: the cell (acell, rprim), which "
       "ABINIT builds from angdeg, is not compared with its echo in run.abo"},
      {"tolsym_wildcard", "tolsym?2 1e-4", "tolsym?1 1e-4",
       "run.abi gives angdeg (dataset 12) 90 90 120.00002, but run.abo echoes rprim12 ", ""},
      {"tolsym_large", "acell 8 8 12", "acell 8.001 8 12", "", ""},
      {"tolsym_large", "acell 8 8 12", "acell 8.02 8 12",
       "run.abi gives acell 8.02 8 12 (8.02 8 12 Bohr), but run.abo echoes acell ", ""},
      // atoms generated by the space group are not those the input lists
      {"spgroup", "xred 0 0 0", "xred 0.25 0.25 0.25", "", ""},
      {"spgroup_series", "spgroup+ 0", "", "",
       "run.abi gives spgroup: without the step (+) or factor (*) of its series: the atoms (natom, typat, xred), which "
       "ABINIT generates by the space group spgroup, are not compared with their echo in run.abo"},
      {"spgroup_series", "natrd 1", "natrd 1\nangdeg 3*90", "", ""},
  };
  const std::string folder = makeScratchFolder("abinitRunInputDryRuns");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  for (const Case& c : table) {
    SCOPED_TRACE(c.run + ": \"" + c.from + "\" -> \"" + c.to + "\"");
    const std::string dryRuns = sourcePath("tests/data/abinit_dry_runs/");
    std::string input = readWholeFile(dryRuns + c.run + ".abi");
    const std::size_t at = input.find(c.from);
    ASSERT_NE(at, std::string::npos);
    input.replace(at, c.from.size(), c.to);
    write("run.abi", input);
    write("run.abo", readWholeFile(dryRuns + c.run + ".abo"));
    std::vector<std::string> warnings;
    const std::string problem = abinitRunInput::inputProblem("run.abi", "run.abo", &warnings);
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << problem;
      EXPECT_NE(problem.find(notThisRun), std::string::npos) << problem;
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << (warnings.empty() ? "" : warnings.front());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings.front(), c.warning);
    }
  }
  fs::current_path(home);
}
