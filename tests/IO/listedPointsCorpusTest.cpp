// K-points and atom positions that a text file lists against those the wavefunction files
// record, in real calculations of the three programs: a list edited after the run (a point
// changed, two points swapped, every point shifted) or an atom moved is refused, naming both
// files, the k-point or atom and both values; the same points written otherwise (another
// file, more or fewer digits, a lattice vector added to a position) are the same calculation.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IO/listedPointAgreement.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

std::string in(const std::string& folder, const std::string& file) { return (fs::path(folder) / file).string(); }

void writeWholeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

//! exchanges the texts of the first and second match of pattern (their first group) in file
void swapMatches(const std::string& path, const std::string& pattern, int first, int second) {
  const std::string text = readWholeFile(path);
  const std::regex expression(pattern);
  std::vector<std::smatch> matches;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression); it != std::sregex_iterator(); ++it) {
    matches.push_back(*it);
  }
  ASSERT_GT(static_cast<int>(matches.size()), std::max(first, second)) << pattern;
  const std::smatch& a = matches[static_cast<std::size_t>(first)];
  const std::smatch& b = matches[static_cast<std::size_t>(second)];
  ASSERT_NE(a.str(1), b.str(1)) << "the two points are the same";
  const auto aStart = static_cast<std::size_t>(a.position(1)), bStart = static_cast<std::size_t>(b.position(1));
  std::string swapped = text.substr(0, aStart) + b.str(1) +
                        text.substr(aStart + a.str(1).size(), bStart - aStart - a.str(1).size()) + a.str(1) +
                        text.substr(bStart + b.str(1).size());
  writeWholeFile(path, swapped);
}

DamageCase makeCase(const std::string& name, std::function<void(const std::string&)> apply,
                    const std::string& expectedLogText, DamageCase::Outcome outcome = DamageCase::refused) {
  DamageCase damageCase;
  damageCase.name = name;
  damageCase.category = outcome == DamageCase::refused ? "cross-check-points" : "same-points";
  damageCase.apply = std::move(apply);
  damageCase.outcome = outcome;
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

// ----------------------------------------------------------------- VASP

//! IBZKPT's k-point lines: three header lines, then one line per k-point
const std::string ibzkptLine = "\\n( +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+) +[0-9]+";
//! the k-point rows of vasprun.xml's list (the first varray of <v> rows of three numbers)
const std::string vasprunKpointRow = "<v> +(-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+) </v>";

//! adds shift to the first coordinate of every k-point line of IBZKPT
void shiftEveryIbzkptPoint(const std::string& folder, double shift) {
  const std::string path = in(folder, "IBZKPT");
  std::istringstream lines(readWholeFile(path));
  std::ostringstream out;
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    double x = 0, y = 0, z = 0;
    int weight = 0;
    std::istringstream values(line);
    if (number > 3 && values >> x >> y >> z >> weight) {
      out << std::fixed << std::setprecision(14) << std::setw(20) << x + shift << std::setw(20) << y
          << std::setw(20) << z << std::setw(14) << weight << "\n";
    } else {
      out << line << "\n";
    }
  }
  writeWholeFile(path, out.str());
}

//! a KPOINTS file that lists IBZKPT's k-points explicitly, as a user may write them, with
//! the coordinates rounded to decimals digits; vasprun.xml loses its <generation>, as VASP
//! records a list it is given
void writeExplicitKpoints(const std::string& folder, int decimals, bool cartesian = false, int moved = -1) {
  const std::string vasprun = in(folder, "vasprun.xml");
  const std::string generated = readWholeFile(vasprun);
  const std::string given = std::regex_replace(generated, std::regex("  <generation param=[^]*?</generation>\\n"), "");
  ASSERT_NE(given, generated);
  writeWholeFile(vasprun, given);
  std::istringstream lines(readWholeFile(in(folder, "IBZKPT")));
  std::ostringstream out;
  std::string line;
  std::getline(lines, line);
  out << "Explicit list\n";
  std::getline(lines, line);
  out << line << (cartesian ? "\nCartesian\n" : "\nReciprocal\n");
  std::getline(lines, line);
  // the lattice vectors of the run's POSCAR as written (columns), before its scaling factor:
  // a Cartesian k (in units of 2 pi / scale) has the reciprocal coordinates written^T k
  Eigen::Matrix3d written;
  written << 0.5, 0.0, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.5;
  for (int k = 0; std::getline(lines, line); ++k) {
    Eigen::Vector3d point;
    int weight = 0;
    std::istringstream values(line);
    if (!(values >> point(0) >> point(1) >> point(2) >> weight)) break;
    if (k == moved) point(0) += 1e-6;
    if (cartesian) point = written.transpose().inverse() * point;
    out << std::fixed << std::setprecision(decimals) << point(0) << " " << point(1) << " " << point(2) << " " << weight
        << "\n";
  }
  writeWholeFile(in(folder, "KPOINTS"), out.str());
}

//! the coordinates of OUTCAR's plane-wave lines without blanks between them, as VASP 5.2 prints them
void glueOutcarKpoints(const std::string& folder) {
  const std::string path = in(folder, "OUTCAR");
  const std::regex line("(k-point +[0-9]+ :) +(\\S+) +(\\S+) +(\\S+)(  plane waves:)");
  const std::string text = readWholeFile(path);
  const std::string glued = std::regex_replace(text, line, "$1  $2$3$4$5");
  ASSERT_NE(glued.find("k-point  5 :  0.19050.00000.0000  plane waves:"), std::string::npos);
  writeWholeFile(path, glued);
}

const std::string contcarPosition = "0.0000000000000000  0.0000000000000000  0.0000000000000000";

std::string vaspCalculation() { return sharedDataPath("vasp-data/si-fcc-dos"); }

// ----------------------------------------------------------------- ABINIT

//! a copy of the ABINIT fixture name with its data set beside it, so that a copy is complete
std::string abinitCalculation(const std::string& name, const std::string& dataSet) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "points-abinit-" + name);
  fs::copy_file(sourcePath("tests/data/abinit/psp/" + dataSet), copy + "/" + dataSet);
  const std::string files = copy + "/" + name + ".files";
  if (!damage::replaceFirst(files, "\\.\\./psp/", "")) throw std::runtime_error("the files file names no ../psp/");
  return copy;
}

//! the coordinates of a "kpt#" line of an _EIG file
const std::string eigKpoint = "kpt=( +-?[0-9.]+ +-?[0-9.]+ +-?[0-9.]+) \\(reduced";

//! byte offsets, in the _WFK file path, of kptns of k-point k and of its wtk (from 0): record 2
//! of a header of form 80 holds kptns after istwfk, nband, npwarr, so_psp, symafm, symrel and
//! typat, and ends with wtk
std::pair<std::uintmax_t, std::uintmax_t> abinitHeaderKpoint(const std::string& path, std::uintmax_t k) {
  const std::uintmax_t counts = damage::fortranRecordPayload(path, 1);
  const auto count = [&](std::uintmax_t offset) {
    return static_cast<std::uintmax_t>(damage::storedValue<std::int32_t>(path, counts + offset));
  };
  const std::uintmax_t natom = count(16), nkpt = count(32), nsppol = count(44), nsym = count(48), npsp = count(52);
  const std::uintmax_t arrays = damage::fortranRecordPayload(path, 2);
  const auto length = static_cast<std::uintmax_t>(damage::storedValue<std::int32_t>(path, arrays - 4));
  const std::uintmax_t kptns = arrays + 4 * (nkpt * (2 + nsppol) + npsp + 10 * nsym + natom);
  return {kptns + 24 * k, arrays + length - 8 * (nkpt - k)};
}

}  // namespace

// What counts as the last printed digit, checked by hand on the forms the files use.
TEST(ListedPointAgreement, TheLastPrintedDigitIsTheUnitOfTheComparison) {
  struct Case {
    std::string text;
    double unit;
  };
  const std::vector<Case> table = {
      {"0.1905", 1e-4},           {"-0.47619047619048", 1e-14}, {"1.66666667E-01", 1e-9},
      {"0.00000000E+00", 1e-8},   {"3", 1.0},                   {"2.5D-1", 1e-2},
      {"  0.25000000", 1e-8},     {"x", 0.0},
  };
  for (const Case& c : table) EXPECT_DOUBLE_EQ(listedPointAgreement::lastDigitUnit(c.text), c.unit) << c.text;
  // OUTCAR's numbers may run into each other.
  EXPECT_DOUBLE_EQ(listedPointAgreement::largestLastDigitUnit("   0.2500-0.2500 0.25", 3), 1e-2);
  // A position and the same plus a lattice vector are one atom; a k-point is not so taken.
  const Eigen::Vector3d a(0.999999999, 0.5, -0.25), b(0.0, 0.5, 0.75);
  EXPECT_LT(listedPointAgreement::largestDifferenceOfPositions(a, b), 2e-9);
  EXPECT_NEAR(listedPointAgreement::largestDifference(a, b), 1.0, 1e-8);
  // Two values rounded to four decimals meet within both units, and no further.
  EXPECT_TRUE(listedPointAgreement::agreeToPrintedPrecision(1.9e-4, 1e-4, 1e-4));
  EXPECT_FALSE(listedPointAgreement::agreeToPrintedPrecision(2.1e-4, 1e-4, 1e-4));
  EXPECT_FALSE(listedPointAgreement::agreeToPrintedPrecision(std::nan(""), 1.0, 1.0));
}

// si-fcc-dos: IBZKPT and vasprun.xml list the 286 k-points of WAVECAR, OUTCAR prints them
// with its plane-wave counts, CONTCAR and vasprun.xml give the atom at the origin.
TEST(ListedPointsVASP, KpointsOrPositionsThatAreNotTheWavefunctionsAreRefusedByFileAndValue) {
  const std::string calculation = vaspCalculation();
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  // IBZKPT's lines 25 and 108 are k-points 22 and 105: both of weight 24 and of 126 plane waves.
  const auto swapIn = [](const std::string& file, const std::string& pattern) {
    return [file, pattern](const std::string& folder) { swapMatches(in(folder, file), pattern, 21, 104); };
  };
  const auto bothSwapped = [swapIn](const std::string& folder) {
    swapIn("IBZKPT", ibzkptLine)(folder);
    swapIn("vasprun.xml", vasprunKpointRow)(folder);
  };
  const auto fifthChanged = [](const std::string& file, const std::string& from, const std::string& to) {
    return [file, from, to](const std::string& folder) { ASSERT_TRUE(damage::replaceFirst(in(folder, file), from, to)); };
  };
  const std::vector<DamageCase> cases = {
      makeCase("IBZKPT k-points 22 and 105 swapped", swapIn("IBZKPT", ibzkptLine),
               "ERROR: IBZKPT: k-point 22 is 0.4761904762 0.3333333333 0, but vasprun.xml gives k-point 22 as "
               "-0.47619048 0.04761905 0; both were written by one run, so one of them is damaged or from another "
               "calculation"),
      makeCase("IBZKPT and vasprun.xml k-points 22 and 105 swapped", bothSwapped,
               "ERROR: IBZKPT: k-point 22 is 0.4761904762 0.3333333333 0, but WAVECAR holds the wavefunctions of "
               "k-point 22 (spin 1) at -0.4761904762 0.04761904762 0: the two files belong to different "
               "calculations, or the list was edited after the run"),
      makeCase("IBZKPT and vasprun.xml k-point 5 at 0.20047619 instead of 0.19047619",
               [fifthChanged](const std::string& folder) {
                 fifthChanged("IBZKPT", "0.19047619047619", "0.20047619047619")(folder);
                 fifthChanged("vasprun.xml", "<v>       0.19047619", "<v>       0.20047619")(folder);
               },
               "ERROR: IBZKPT: k-point 5 is 0.2004761905 0 0, but WAVECAR holds the wavefunctions of k-point 5 "
               "(spin 1) at 0.1904761905 0 0"),
      // Every point shifted: the message names the list and WAVECAR, not a Gamma-point build.
      makeCase("IBZKPT every k-point shifted by 0.02, vasprun.xml read for the list",
               [](const std::string& folder) {
                 shiftEveryIbzkptPoint(folder, 0.02);
                 std::ofstream(in(folder, "tervanein"), std::ios::app) << "onlyReadVasprun.xml\n";
                 ASSERT_TRUE(damage::replaceFirst(in(folder, "vasprun.xml"),
                                                  "<v>       0.00000000       0.00000000       0.00000000 </v>",
                                                  "<v>       0.02000000       0.00000000       0.00000000 </v>"));
               },
               "ERROR: vasprun.xml: k-point 1 is 0.02 0 0, but WAVECAR holds the wavefunctions of k-point 1 "
               "(spin 1) at 0 0 0"),
      makeCase("IBZKPT every k-point shifted by 0.02", [](const std::string& folder) { shiftEveryIbzkptPoint(folder, 0.02); },
               "ERROR: IBZKPT: k-point 1 is 0.02 0 0, but vasprun.xml gives k-point 1 as 0 0 0"),
      makeCase("KPOINTS a Cartesian list with k-point 5 moved by 1e-6",
               [](const std::string& folder) { writeExplicitKpoints(folder, 14, true, 4); },
               "ERROR: KPOINTS: k-point 5 is 0.1904771905 0 0 (reciprocal coordinates of \""),
      // VASP weighs each point with its weight over their sum: one weight more moves them all.
      makeCase("KPOINTS an explicit list with k-point 1 weighed 2 instead of 1",
               [](const std::string& folder) {
                 writeExplicitKpoints(folder, 14);
                 ASSERT_TRUE(damage::replaceFirst(in(folder, "KPOINTS"),
                                                  "(Reciprocal\\n[-0-9. ]+ )1\\n", "$012\n"));
               },
               "ERROR: KPOINTS: k-point 1 has the weight 2 of 9262 in all (0.0002159360829 normalised), but "
               "vasprun.xml gives it the weight 0.00010798 (<kpoints>, weights): KPOINTS is not the input of the run "
               "that wrote vasprun.xml"),
      makeCase("KPOINTS an explicit list with k-points 22 and 105 swapped",
               [swapIn](const std::string& folder) {
                 writeExplicitKpoints(folder, 14);
                 swapMatches(in(folder, "KPOINTS"), "\\n(-?[0-9.]+ -?[0-9.]+ -?[0-9.]+) [0-9]+", 21, 104);
               },
               "ERROR: KPOINTS: k-point 22 is 0.4761904762 0.3333333333 0, but vasprun.xml gives k-point 22 as"),
      makeCase("OUTCAR plane-wave lines of k-points 23 and 24 swapped",
               [](const std::string& folder) {
                 swapMatches(in(folder, "OUTCAR"), "k-point +[0-9]+ :([-0-9. ]+?)  plane waves", 22, 23);
               },
               "ERROR: OUTCAR: the plane-wave line of k-point 23 gives -0.381 0.0476 0, but WAVECAR holds the "
               "wavefunctions of k-point 23 (spin 1) at -0.4285714286 0.04761904762 0"),
      makeCase("OUTCAR plane-wave lines of k-points 23 and 24 swapped, written as VASP 5.2 writes them",
               [](const std::string& folder) {
                 glueOutcarKpoints(folder);
                 swapMatches(in(folder, "OUTCAR"), "k-point +[0-9]+ :([-0-9. ]+?)  plane waves", 22, 23);
               },
               "ERROR: OUTCAR: the plane-wave line of k-point 23 gives -0.381 0.0476 0, but WAVECAR holds the "
               "wavefunctions of k-point 23 (spin 1) at -0.4285714286 0.04761904762 0"),
      makeCase("CONTCAR atom moved to 0.1 0 0", [](const std::string& folder) {
        ASSERT_TRUE(damage::replaceFirst(in(folder, "CONTCAR"), contcarPosition,
                                         "0.1000000000000000  0.0000000000000000  0.0000000000000000"));
      },
               "ERROR: CONTCAR: atom 1 lies at 0.1 0 0 (fractional), but vasprun.xml gives it the final position "
               "0 0 0: the two files belong to different calculations"),
  };
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// The same k-points and positions written otherwise are the same calculation, with the
// spillings of the files as VASP wrote them (the band overlaps agree to round-off): an explicit
// KPOINTS list of IBZKPT's points (rounded to eight decimals, as vasprun.xml prints them), the
// atom given one lattice vector further on.
TEST(ListedPointsVASP, TheSamePointsWrittenOtherwiseGiveTheSameResults) {
  const std::string calculation = vaspCalculation();
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  std::vector<DamageCase> cases = {
      makeCase("KPOINTS the explicit list of IBZKPT's points to eight decimals",
               [](const std::string& folder) { writeExplicitKpoints(folder, 8); }, "", DamageCase::warnedAndFinished),
      // A Cartesian list is held to vasprun.xml's, whose list is then read.
      makeCase("KPOINTS the explicit list of IBZKPT's points in Cartesian coordinates",
               [](const std::string& folder) { writeExplicitKpoints(folder, 14, true); },
               "WARNING: KPOINTS does not list its k-points in reciprocal (fractional) coordinates", DamageCase::warnedAndFinished),
      // VASP 5.2 prints the coordinates without blanks between them.
      makeCase("OUTCAR plane-wave lines with the k-points' coordinates run together",
               glueOutcarKpoints,
               "", DamageCase::warnedAndFinished),
      makeCase("CONTCAR atom at 1 -1 2, a lattice vector from the origin", [](const std::string& folder) {
        ASSERT_TRUE(damage::replaceFirst(in(folder, "CONTCAR"), contcarPosition,
                                         "1.0000000000000000  -1.0000000000000000  2.0000000000000000"));
      }, "", DamageCase::warnedAndFinished),
  };
  for (DamageCase& same : cases) {
    same.check = [](const std::string& folder) {
      const std::string log = readWholeFile(in(folder, "tervaneout"));
      for (const std::string spilling : {"abs. total  spilling:   8.59%", "abs. charge spilling:   3.50%"}) {
        if (log.find(spilling) == std::string::npos) return "the run log lacks \"" + spilling + "\"";
      }
      return std::string();
    };
  }
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// The ABINIT silicon run and the spin-polarised iron run: the _EIG file and the main output's
// kpt list the k-points of the _WFK header, whose points and weights the run is read with.
TEST(ListedPointsABINIT, KpointsOfEIGOrMainOutputThatAreNotThoseOfWFKAreRefusedByFileAndValue) {
  {
    const std::string calculation = abinitCalculation("si", "Si.xml");
    const std::vector<DamageCase> cases = {
        // k-points 2 and 3 of the same count of bands; the weights stay where they were.
        makeCase("si_o_EIG coordinates of k-points 2 and 3 swapped",
                 [](const std::string& folder) { swapMatches(in(folder, "si_o_EIG"), eigKpoint, 1, 2); },
                 "ERROR: si_o_EIG: k-point 2 is 0.5 0 0, but the header of si_o_WFK gives k-point 2 as 0.25 0 0: "
                 "the two files belong to different calculations, or the list was changed after the run"),
        makeCase("si_o_EIG k-point 8 moved by one unit of its last digit",
                 [](const std::string& folder) {
                   ASSERT_TRUE(damage::replaceFirst(in(folder, "si_o_EIG"), "kpt= -0.2500  0.5000  0.2500",
                                                    "kpt= -0.2500  0.5001  0.2500"));
                 },
                 "", DamageCase::warnedAndFinished),
        makeCase("si_o_EIG k-point 8 moved by two units of its last digit",
                 [](const std::string& folder) {
                   ASSERT_TRUE(damage::replaceFirst(in(folder, "si_o_EIG"), "kpt= -0.2500  0.5000  0.2500",
                                                    "kpt= -0.2500  0.5002  0.2500"));
                 },
                 "ERROR: si_o_EIG: k-point 8 is -0.25 0.5002 0.25"),
        makeCase("si.abo kpt of k-point 4 changed after the computation",
                 [](const std::string& folder) {
                   ASSERT_TRUE(damage::replaceFirst(in(folder, "si.abo"),
                                                    "(after computation[\\s\\S]*?kpt[\\s\\S]*?\\n +2.50000000E-01  "
                                                    ")2.50000000E-01",
                                                    "$12.60000000E-01"));
                 },
                 "ERROR: si.abo: kpt gives k-point 4 as 0.25 0.26 0, but the header of si_o_WFK gives k-point 4 as "
                 "0.25 0.25 0"),
        makeCase("si_o_WFK header kptns of k-point 2 not a number",
                 [](const std::string& folder) {
                   const std::string path = in(folder, "si_o_WFK");
                   damage::overwriteValue(path, abinitHeaderKpoint(path, 1).first,
                                          std::numeric_limits<double>::quiet_NaN());
                 },
                 "ERROR: si_o_EIG: k-point 2 is 0.25 0 0, but the header of si_o_WFK gives k-point 2 as nan 0 0"),
        // A weight the _EIG file prints as 0.00000 agrees with any within half a unit of it,
        // which ABINIT's weights, never below 0, cannot be.
        makeCase("si_o_WFK header wtk of k-point 1 below 0 where si_o_EIG prints 0.00000",
                 [](const std::string& folder) {
                   ASSERT_TRUE(damage::replaceFirst(in(folder, "si_o_EIG"), "wtk= +\\S+,", "wtk=  0.00000,"));
                   const std::string path = in(folder, "si_o_WFK");
                   damage::overwriteValue(path, abinitHeaderKpoint(path, 0).second, -std::ldexp(1.0, -18));
                 },
                 "ERROR: si_o_WFK: header, k-point 1 has the negative weight wtk -3.814697265625e-06"),
    };
    runDamageCorpus(calculation, quietControlText, cases);
  }
  {
    const std::string calculation = abinitCalculation("fe", "Fe.xml");
    const std::vector<DamageCase> cases = {
        makeCase("fe_o_EIG spin-down k-point 3 at 0.5 0.25 0",
                 [](const std::string& folder) {
                   const std::string path = in(folder, "fe_o_EIG");
                   std::string text = readWholeFile(path);
                   const std::size_t down = text.find("SPIN DOWN");
                   ASSERT_NE(down, std::string::npos);
                   const std::string point = "kpt=  0.5000  0.0000  0.0000";
                   const std::size_t at = text.find(point, down);
                   ASSERT_NE(at, std::string::npos);
                   text.replace(at, point.size(), "kpt=  0.5000  0.2500  0.0000");
                   writeWholeFile(path, text);
                 },
                 "ERROR: fe_o_EIG: k-point 3 of spin 2 is 0.5 0.25 0, but the header of fe_o_WFK gives k-point 3 "
                 "as 0.5 0 0"),
    };
    runDamageCorpus(calculation, quietControlText, cases);
  }
}

// Quantum ESPRESSO: each wfc file's header gives its k-point, which the data file's list must
// give at the same place.
TEST(ListedPointsQESPRESSO, KpointsOfTheDataFileInAnotherOrderAreRefusedByFileAndValue) {
  const std::string calculation = sourcePath("tests/data/qe/si");
  const std::vector<DamageCase> cases = {
      makeCase("data-file-schema.xml k-points 2 and 3 of ks_energies swapped",
               [](const std::string& folder) {
                 swapMatches(in(folder, "si.save/data-file-schema.xml"),
                             "<k_point weight=\"[^\"]*\">([^<]*)</k_point>", 1, 2);
               },
               "wfc2.dat: the header gives the k-point "),
  };
  runDamageCorpus(calculation, quietControlText, cases);
}
