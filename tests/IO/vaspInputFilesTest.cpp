// The input files of a VASP folder held to what vasprun.xml records of the run that wrote it.
// Every real run of the shared data is read as consistent with its own input files, and the
// input of another real run is refused naming both files and the first field that differs;
// small hand-written files cover how an INCAR may be written.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <Eigen/Dense>

#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "IO/vaspInputFiles.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

std::string shared(const std::string& calculation, const std::string& file) {
  return sharedDataPath("vasp-data/" + calculation + "/" + file);
}

void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

//! a vasprun.xml holding only an echo of the INCAR (the run of ga4-spin, as VASP 5.4 writes it)
const char* const echoOfGa4Spin =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<modeling>\n <incar>\n"
    "  <i type=\"string\" name=\"PREC\">normal</i>\n"
    "  <i type=\"int\" name=\"ISPIN\">     2</i>\n"
    "  <i type=\"int\" name=\"NELM\">   100</i>\n"
    "  <i name=\"ENCUT\">    320.00000000</i>\n"
    "  <i type=\"int\" name=\"ISMEAR\">     0</i>\n"
    "  <i name=\"SIGMA\">      0.20000000</i>\n"
    "  <i type=\"logical\" name=\"LSORBIT\"> F  </i>\n"
    "  <i type=\"logical\" name=\"LORBIT\"> F  </i>\n"
    "  <i type=\"int\" name=\"NELM\">   100</i>\n"
    " </incar>\n</modeling>\n";

}  // namespace

TEST(VaspInputFiles, EveryRealRunAgreesWithItsOwnInputFiles) {
  struct Case {
    std::string calculation;
    std::vector<std::string> files;
  };
  const std::vector<Case> table = {
      {"si-fcc-dos", {"KPOINTS", "POSCAR", "CONTCAR"}},
      {"ga4-spin", {"INCAR", "KPOINTS", "CONTCAR"}},
      {"ga4-ncl", {"INCAR", "CONTCAR"}},
  };
  for (const Case& c : table) {
    const std::string vasprun = shared(c.calculation, "vasprun.xml");
    if (vasprun.empty()) GTEST_SKIP() << "the shared VASP calculation " << c.calculation << " is missing";
    for (const std::string& file : c.files) {
      const std::string path = shared(c.calculation, file);
      ASSERT_FALSE(path.empty()) << c.calculation << "/" << file;
      std::string problem;
      if (file == "INCAR") problem = vaspInputFiles::incarProblem(path, vasprun);
      if (file == "KPOINTS") problem = vaspInputFiles::kpointGridProblem(path, vasprun);
      if (file == "POSCAR") problem = vaspInputFiles::poscarProblem(path, vasprun);
      if (file == "CONTCAR") problem = vaspInputFiles::contcarProblem(path, vasprun);
      EXPECT_EQ(problem, "") << c.calculation << "/" << file;
    }
  }
}

TEST(VaspInputFiles, TheInputOfAnotherRealRunIsRefusedNamingBothFilesAndTheFirstField) {
  struct Case {
    std::string file;
    std::string from;
    std::string against;
    std::string expected;
  };
  const std::vector<Case> table = {
      // ga4-ncl's INCAR sets ENCUT on line 4, the first compared tag it gives
      {"INCAR", "ga4-ncl", "ga4-spin",
       "ga4-ncl/INCAR sets ENCUT = 520 (line 4), but vasprun.xml echoes ENCUT 320.00000000 from the INCAR of the run "
       "that wrote it (<incar>): ga4-ncl/INCAR is not the input of that run"},
      {"INCAR", "ga4-spin", "ga4-ncl",
       "ga4-spin/INCAR sets ENCUT = 320 (line 4), but vasprun.xml echoes ENCUT 520.00000000"},
      {"INCAR", "ga4-spin", "si-fcc-dos",
       "ga4-spin/INCAR sets ENCUT = 320 (line 4), but vasprun.xml echoes ENCUT 240.00000000"},
      {"KPOINTS", "ga4-spin", "si-fcc-dos",
       "ga4-spin/KPOINTS gives the subdivisions 2 2 2, but vasprun.xml records the divisions 21       21       21 "
       "(<generation>): ga4-spin/KPOINTS is not the input of the run that wrote vasprun.xml"},
      {"KPOINTS", "si-fcc-dos", "ga4-spin", "si-fcc-dos/KPOINTS gives the subdivisions 21 21 21, but vasprun.xml"},
      {"POSCAR", "si-fcc-dos", "ga4-spin",
       "si-fcc-dos/POSCAR gives the atom counts 1, but vasprun.xml records 4 atoms per type (<atominfo>, atomtypes): "
       "si-fcc-dos/POSCAR is not a structure of the run that wrote vasprun.xml"},
      {"CONTCAR", "ga4-spin", "si-fcc-dos",
       "ga4-spin/CONTCAR names the species Ga, but vasprun.xml records atom types of Si (<atominfo>, atomtypes)"},
      {"CONTCAR", "si-fcc-dos", "ga4-spin", "si-fcc-dos/CONTCAR names the species Si, but vasprun.xml records atom "
                                            "types of Ga"},
  };
  for (const Case& c : table) {
    const std::string folder = makeScratchFolder("vaspInputFilesOther");
    const std::string vasprun = shared(c.against, "vasprun.xml");
    const std::string file = shared(c.from, c.file);
    if (vasprun.empty() || file.empty()) GTEST_SKIP() << "the shared VASP calculations are missing";
    fs::create_directory(folder + "/" + c.from);
    fs::copy_file(file, folder + "/" + c.from + "/" + c.file);
    fs::copy_file(vasprun, folder + "/vasprun.xml");
    const fs::path home = fs::current_path();
    fs::current_path(folder);
    const std::string input = c.from + "/" + c.file;
    std::string problem;
    if (c.file == "INCAR") problem = vaspInputFiles::incarProblem(input, "vasprun.xml");
    if (c.file == "KPOINTS") problem = vaspInputFiles::kpointGridProblem(input, "vasprun.xml");
    if (c.file == "POSCAR") problem = vaspInputFiles::poscarProblem(input, "vasprun.xml");
    if (c.file == "CONTCAR") problem = vaspInputFiles::contcarProblem(input, "vasprun.xml");
    fs::current_path(home);
    EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.from << "/" << c.file << " against " << c.against << ": "
                                                << problem;
  }
}

// VASP reads "TAG = value" with any blanks, several statements to a line parted by ";", a
// comment after "#" or "!", the first of two lines of a tag, numbers with a Fortran exponent
// and logicals as .TRUE., T or True: each way of writing the run's own values agrees with the
// echo, and a value VASP would have read otherwise, or a tag set on one side only, is named.
TEST(VaspInputFiles, AnIncarIsReadAsVaspReadsItAndHeldToTheEchoTagByTag) {
  const std::string folder = makeScratchFolder("vaspInputFilesIncar");
  write(folder + "/vasprun.xml", echoOfGa4Spin);
  struct Case {
    std::string incar;
    std::string expected;  // "" for agreement, else the start of the reason
  };
  const std::vector<Case> table = {
      {"ISPIN = 2\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = .FALSE.\nLORBIT = 11\n", ""},
      {"ISPIN=2; ENCUT=3.2D2 ; ISMEAR = 0 # Gaussian\nsigma = 0.200000001 ! within the echo's rounding\nLSORBIT = F\n",
       ""},
      {"SYSTEM = Ga4\nISPIN = 2\nISPIN = 1\nENCUT = 320.0 eV\nISMEAR = 0\nSIGMA = .2\nLSORBIT = False\n", ""},
      {"# ISPIN = 1\nISPIN = 2\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = F\nNELM = 1\n", ""},
      {"ISPIN = 2\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.20000002\nLSORBIT = F\n",
       "INCAR sets SIGMA = 0.20000002 (line 4), but vasprun.xml echoes SIGMA 0.20000000"},
      {"ISPIN = 1\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = F\n",
       "INCAR sets ISPIN = 1 (line 1), but vasprun.xml echoes ISPIN 2"},
      {"ISPIN = 2\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = .TRUE.\n",
       "INCAR sets LSORBIT = .TRUE. (line 5), but vasprun.xml echoes LSORBIT F"},
      {"ISPIN = 2\nENCUT = 320\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = F\nNBANDS = 24\n",
       "INCAR sets NBANDS = 24 (line 6), but the echo of the INCAR in vasprun.xml (<incar>) holds no NBANDS"},
      {"ISPIN = 2\nENCUT = 320\nSIGMA = 0.2\nLSORBIT = F\n",
       "vasprun.xml echoes ISMEAR 0 from the INCAR of the run that wrote it (<incar>), but INCAR does not set ISMEAR"},
      {"ISPIN = 2\nENCUT = 320\n! ISMEAR = 0\nSIGMA = 0.2\nLSORBIT = F\n",
       "vasprun.xml echoes ISMEAR 0 from the INCAR"},
      {"ISPIN = 2\nENCUT = high\nISMEAR = 0\nSIGMA = 0.2\nLSORBIT = F\n",
       "INCAR sets ENCUT = high (line 2), but vasprun.xml echoes ENCUT 320.00000000"},
  };
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  for (const Case& c : table) {
    write("INCAR", c.incar);
    const std::string problem = vaspInputFiles::incarProblem("INCAR", "vasprun.xml");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.incar;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.incar << "\n gives: " << problem;
    }
  }
  // Without an INCAR, or with a vasprun.xml that holds no echo, nothing is compared.
  fs::remove("INCAR");
  EXPECT_EQ(vaspInputFiles::incarProblem("INCAR", "vasprun.xml"), "");
  write("INCAR", "ISPIN = 1\n");
  write("vasprun.xml", "<?xml version=\"1.0\"?>\n<modeling>\n</modeling>\n");
  EXPECT_EQ(vaspInputFiles::incarProblem("INCAR", "vasprun.xml"), "");
  fs::current_path(home);
}

// The grid VASP generates: its kind (M or G on line 3), its subdivisions and its shift (0 when
// the line is left out), each held to <generation>; a list of k-points or a fully automatic
// grid is left to the checks of the list itself.
TEST(VaspInputFiles, AnAutomaticGridIsHeldToTheGridVasprunRecords) {
  const std::string folder = makeScratchFolder("vaspInputFilesGrid");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  write("vasprun.xml",
        "<modeling>\n <kpoints>\n  <generation param=\"Gamma\">\n"
        "   <v type=\"int\" name=\"divisions\">       4        4        2 </v>\n"
        "   <v name=\"usershift\">      0.50000000       0.00000000       0.00000000 </v>\n"
        "  </generation>\n </kpoints>\n</modeling>\n");
  struct Case {
    std::string kpoints;
    std::string expected;
  };
  const std::vector<Case> table = {
      {"auto\n0\nGamma\n4 4 2\n0.5 0 0\n", ""},
      {"auto\n 0\ngamma-centred\n  4  4  2\n 0.500000001 0 0\n", ""},
      {"auto\n0\nMonkhorst-Pack\n4 4 2\n0.5 0 0\n",
       "KPOINTS asks for a Monkhorst-Pack grid (line 3 \"Monkhorst-Pack\"), but vasprun.xml records a grid of the kind "
       "\"Gamma\""},
      {"auto\n0\nGamma\n4 4 4\n0.5 0 0\n", "KPOINTS gives the subdivisions 4 4 4, but vasprun.xml records the divisions"},
      {"auto\n0\nGamma\n4 4 2\n", "KPOINTS shifts the grid by 0 0 0, but vasprun.xml records the usershift"},
      {"auto\n0\nGamma\nfour\n", "KPOINTS: line 4 of a Gamma grid should hold its three subdivisions"},
      {"auto\n0\nAuto\n20\n", ""},
      {"list\n1\nReciprocal\n0 0 0 1\n", ""},
  };
  for (const Case& c : table) {
    write("KPOINTS", c.kpoints);
    const std::string problem = vaspInputFiles::kpointGridProblem("KPOINTS", "vasprun.xml");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.kpoints;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.kpoints << "\n gives: " << problem;
    }
  }
  fs::current_path(home);
}

// A structure written alike in other forms VASP reads (Cartesian, a volume for the scaling
// factor, an atom shifted by a lattice vector) agrees with the initial structure; a moved atom,
// a stretched cell or other counts are named.
TEST(VaspInputFiles, APoscarIsHeldToTheInitialStructureInEveryFormVaspReads) {
  const std::string folder = makeScratchFolder("vaspInputFilesPoscar");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  write("vasprun.xml",
        "<modeling>\n <atominfo>\n  <array name=\"atomtypes\" >\n   <set>\n"
        "    <rc><c>   1</c><c>Si</c><c>     28.08500000</c><c>      4.00000000</c><c> PAW_PBE Si 05Jan2001 </c></rc>\n"
        "    <rc><c>   1</c><c>C </c><c>     12.01100000</c><c>      4.00000000</c><c> PAW_PBE C 08Apr2002 </c></rc>\n"
        "   </set>\n  </array>\n </atominfo>\n <structure name=\"initialpos\" >\n  <crystal>\n"
        "   <varray name=\"basis\" >\n    <v>       4.00000000       0.00000000       0.00000000 </v>\n"
        "    <v>       0.00000000       4.00000000       0.00000000 </v>\n"
        "    <v>       0.00000000       0.00000000       5.00000000 </v>\n   </varray>\n  </crystal>\n"
        "  <varray name=\"positions\" >\n   <v>       0.00000000       0.00000000       0.00000000 </v>\n"
        "   <v>       0.25000000       0.25000000       0.33333333 </v>\n  </varray>\n </structure>\n</modeling>\n");
  struct Case {
    std::string poscar;
    std::string expected;
  };
  const std::string cell = "2.0\n 2 0 0\n 0 2 0\n 0 0 2.5\n";
  const std::vector<Case> table = {
      {"SiC\n" + cell + "Si C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n", ""},
      {"SiC\n" + cell + "A B\n1 1\nSelective dynamics\nDirect\n1 0 -1 T T T\n0.25 0.25 0.333333333 F F F\n", ""},
      {"SiC\n-80\n 2 0 0\n 0 2 0\n 0 0 2.5\n1 1\nCartesian\n0 0 0\n0.5 0.5 0.833333333333333\n", ""},
      {"SiC\n" + cell + "Si C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.3333334\n",
       "POSCAR: atom 2 lies at 0.25 0.25 0.3333334 (fractional, \"0.25 0.25 0.3333334\"), but vasprun.xml gives it the "
       "initial position 0.25000000       0.25000000       0.33333333"},
      {"SiC\n2.0000001\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n",
       "POSCAR: lattice vector 1 is 4.0000002 0 0 Angstrom, but vasprun.xml gives it as 4.00000000       0.00000000"},
      {"SiC\n" + cell + "Si C\n2 1\nDirect\n0 0 0\n0 0 0.5\n0.25 0.25 0.333333333333\n",
       "POSCAR gives the atom counts 2 1, but vasprun.xml records 1 1 atoms per type"},
      {"SiC\n" + cell + "Si C\n1 1\nDirect\n0 0 0\n", "POSCAR: it announces 2 atoms but lists only 1 positions"},
      // VASP 6: three factors of the x, y and z components, of the vectors and Cartesian positions
      {"SiC\n2 2 2\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n", ""},
      {"SiC\n4.0 4.0 5.0\n 1 0 0\n 0 1 0\n 0 0 1\nSi C\n1 1\nCartesian\n0 0 0\n0.25 0.25 0.333333333333\n", ""},
      {"SiC\n2 2 2.0000001\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n",
       "POSCAR: lattice vector 3 is 0 0 5.00000025 Angstrom, but vasprun.xml gives it as 0.00000000       0.00000000"},
      {"SiC\n2 2\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n",
       "POSCAR: line 2 (the scaling factor) reads \"2 2\", 2 numbers: VASP reads one positive scaling factor, one "
       "negative number (the volume of the cell) or three positive factors (of the x, y and z components), so it is "
       "not the input of the run that wrote vasprun.xml"},
      {"SiC\n2 -2 2\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n",
       "POSCAR: line 2 (the scaling factor) reads \"2 -2 2\", three numbers of which -2 is not positive"},
      {"SiC\n0\n 2 0 0\n 0 2 0\n 0 0 2.5\nSi C\n1 1\nDirect\n0 0 0\n0.25 0.25 0.333333333333\n",
       "POSCAR: line 2 (the scaling factor) reads \"0\", a zero, which scales the cell to nothing"},
  };
  for (const Case& c : table) {
    write("POSCAR", c.poscar);
    const std::string problem = vaspInputFiles::poscarProblem("POSCAR", "vasprun.xml");
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "") << c.poscar;
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << c.poscar << "\n gives: " << problem;
    }
  }
  fs::current_path(home);
}

namespace {

//! a k-point of IBZKPT: reciprocal coordinates and integer weight
struct ListedPoint {
  Eigen::Vector3d point;
  double weight = 0.0;
};

std::vector<ListedPoint> ibzkptPoints(const std::string& path) {
  std::istringstream lines(readWholeFile(path));
  std::string line;
  for (int i = 0; i < 3; ++i) std::getline(lines, line);
  std::vector<ListedPoint> points;
  while (std::getline(lines, line)) {
    std::istringstream values(line);
    ListedPoint p;
    if (!(values >> p.point(0) >> p.point(1) >> p.point(2) >> p.weight)) break;
    points.push_back(p);
  }
  return points;
}

//! a KPOINTS that lists points explicitly: in reciprocal coordinates, or in Cartesian ones in
//! units of 2 pi / scale through the lattice vectors written (columns of written), with the
//! weights times weightFactor
std::string explicitKpoints(const std::vector<ListedPoint>& points, const Eigen::Matrix3d* written,
                            double weightFactor) {
  std::ostringstream out;
  out << "explicit list\n " << points.size() << "\n" << (written ? "Cartesian" : "Reciprocal") << "\n";
  out << std::setprecision(16);
  for (const ListedPoint& p : points) {
    const Eigen::Vector3d k = written ? Eigen::Vector3d(written->transpose().inverse() * p.point) : p.point;
    out << k(0) << " " << k(1) << " " << k(2) << " " << p.weight * weightFactor << "\n";
  }
  return out.str();
}

}  // namespace

// An explicit KPOINTS list is held to the list vasprun.xml records of a run that was given one
// (no <generation>): the points in reciprocal coordinates, Cartesian ones (in units of 2 pi /
// scale) through the cell of POSCAR, and the weights as fractions of their sum. The list is that
// of the shared si-fcc-dos run (its IBZKPT), with vasprun.xml rewritten as VASP writes it for a
// list it is given; a changed point or weight, another count, or a vasprun.xml of a generated
// grid is named with both files.
TEST(VaspInputFiles, AnExplicitKpointListIsHeldToTheListVasprunRecords) {
  const std::string source = shared("si-fcc-dos", "vasprun.xml");
  const std::string ibzkpt = shared("si-fcc-dos", "IBZKPT");
  if (source.empty() || ibzkpt.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  const std::string folder = makeScratchFolder("vaspInputFilesList");
  const fs::path home = fs::current_path();
  fs::current_path(folder);
  const std::string generated = readWholeFile(source);
  const std::string given =
      std::regex_replace(generated, std::regex("  <generation param=[^]*?</generation>\\n"), std::string());
  ASSERT_NE(given, generated);
  const std::vector<ListedPoint> points = ibzkptPoints(ibzkpt);
  ASSERT_EQ(points.size(), 286u);
  // the fcc cell of si-fcc-dos's POSCAR, scaled by 3.9 (or by the volume 14.82975 A^3)
  Eigen::Matrix3d written;
  written << 0.5, 0.0, 0.5, 0.5, 0.5, 0.0, 0.0, 0.5, 0.5;
  const std::string poscar = "fcc Si:\n 3.9\n 0.5 0.5 0.0\n 0.0 0.5 0.5\n 0.5 0.0 0.5\nSi\n   1\ncartesian\n0 0 0\n";
  const std::string volumePoscar = "fcc Si:\n -14.82975\n 0.5 0.5 0.0\n 0.0 0.5 0.5\n 0.5 0.0 0.5\nSi\n   1\ncartesian\n0 0 0\n";
  // three factors (VASP 6) leave VASP's scaling length at 1: Cartesian k-points in units of
  // 2 pi / Angstrom, through the lattice vectors in Angstrom
  const std::string threeFactorPoscar =
      "fcc Si:\n 3.9 3.9 3.9\n 0.5 0.5 0.0\n 0.0 0.5 0.5\n 0.5 0.0 0.5\nSi\n   1\ncartesian\n0 0 0\n";
  const Eigen::Matrix3d inAngstrom = 3.9 * written;
  std::vector<ListedPoint> moved = points;
  moved[4].point(0) += 1e-6;
  std::vector<ListedPoint> reweighed = points;
  reweighed[1].weight += 1.0;
  std::vector<ListedPoint> fewer(points.begin(), points.end() - 1);
  struct Case {
    std::string name;
    std::string kpoints;
    std::string vasprun;
    std::string poscar;    // "" for none
    std::string expected;  // "" for agreement, else the start of the reason
    std::string warning;
  };
  const std::string notThisRun = ": KPOINTS is not the input of the run that wrote vasprun.xml";
  const std::vector<Case> table = {
      {"reciprocal", explicitKpoints(points, nullptr, 1.0), given, poscar, "", ""},
      {"reciprocal, weights of another unit", explicitKpoints(points, nullptr, 0.125), given, "", "", ""},
      {"Cartesian", explicitKpoints(points, &written, 1.0), given, poscar, "", ""},
      {"Cartesian, the cell scaled by its volume", explicitKpoints(points, &written, 1.0), given, volumePoscar, "", ""},
      {"Cartesian per Angstrom, the cell scaled by three factors", explicitKpoints(points, &inAngstrom, 1.0), given,
       threeFactorPoscar, "", ""},
      {"Cartesian per 2 pi / 3.9, the cell scaled by three factors", explicitKpoints(points, &written, 1.0), given,
       threeFactorPoscar, "KPOINTS: k-point 2 is ", ""},
      {"Cartesian without POSCAR", explicitKpoints(points, &written, 1.0), given, "", "",
       "KPOINTS lists its k-points in Cartesian coordinates, which VASP turns into reciprocal ones with the cell of "
       "POSCAR; without a readable POSCAR they are not compared with the list of vasprun.xml"},
      {"a generated grid recorded", explicitKpoints(points, nullptr, 1.0), generated, poscar,
       "KPOINTS lists 286 k-points (line 3 \"Reciprocal\"), but vasprun.xml records a grid VASP generated (<kpoints>, "
       "<generation param=\"Monkhorst-Pack\">), which it records only for a grid it was asked to make" + notThisRun,
       ""},
      {"one k-point fewer", explicitKpoints(fewer, nullptr, 1.0), given, poscar,
       "KPOINTS lists 285 k-points (line 3 \"Reciprocal\"), but the k-point list of vasprun.xml (<kpoints>, "
       "kpointlist) holds 286" + notThisRun,
       ""},
      {"k-point 5 moved by 1e-6", explicitKpoints(moved, nullptr, 1.0), given, poscar,
       "KPOINTS: k-point 5 is 0.1904771905 0 0, but vasprun.xml gives k-point 5 as 0.19047619       0.00000000       "
       "0.00000000 (<kpoints>, kpointlist)" + notThisRun,
       ""},
      {"Cartesian k-point 5 moved by 1e-6", explicitKpoints(moved, &written, 1.0), given, poscar,
       "KPOINTS: k-point 5 is 0.1904771905 0 0 (reciprocal coordinates of \"", ""},
      {"Cartesian, another cell", explicitKpoints(points, &written, 1.0), given,
       "fcc Si:\n 3.9\n 0.5 0.5 0.0\n 0.0 0.5 0.5\n 0.5 0.0 0.6\nSi\n   1\ncartesian\n0 0 0\n",
       "KPOINTS: k-point 2 is ", ""},
      // every normalised weight moves: the first is named
      {"k-point 2 weighed 9 instead of 8", explicitKpoints(reweighed, nullptr, 1.0), given, poscar,
       "KPOINTS: k-point 1 has the weight 1 of 9262 in all (0.0001079680415 normalised), but vasprun.xml gives it the "
       "weight 0.00010798 (<kpoints>, weights)" + notThisRun,
       ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    write("KPOINTS", c.kpoints);
    write("vasprun.xml", c.vasprun);
    fs::remove("POSCAR");
    if (!c.poscar.empty()) write("POSCAR", c.poscar);
    std::vector<std::string> warnings;
    const std::string problem = vaspInputFiles::kpointListProblem("KPOINTS", "POSCAR", "vasprun.xml", &warnings);
    if (c.expected.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_EQ(problem.rfind(c.expected, 0), 0u) << problem;
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings.front(), c.warning);
    }
    // the generated grid of the run is held to <generation> alone
    EXPECT_EQ(vaspInputFiles::kpointGridProblem("KPOINTS", "vasprun.xml"), "");
  }
  // A grid asked for, against the list of a run that was given one
  write("KPOINTS", readWholeFile(shared("si-fcc-dos", "KPOINTS")));
  write("vasprun.xml", given);
  EXPECT_EQ(vaspInputFiles::kpointGridProblem("KPOINTS", "vasprun.xml"),
            "KPOINTS asks for a Monkhorst-Pack grid (line 3 \"Monkhorst Pack\"), but vasprun.xml records the list of "
            "286 k-points VASP was given (<kpoints> without <generation>): KPOINTS is not the input of the run that "
            "wrote vasprun.xml");
  EXPECT_EQ(vaspInputFiles::kpointListProblem("KPOINTS", "POSCAR", "vasprun.xml"), "");
  fs::current_path(home);
}
