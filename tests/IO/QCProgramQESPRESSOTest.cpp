// Recognition of Quantum ESPRESSO calculations, the values of the input file,
// and the getters on real pw.x 6.7 calculations compared with what pw.x printed.

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/qespressoTestSupport.h"
#include "IO/runLogCapture.h"
#include "PAW/reducedKpointGrid.h"
#include "common/constants.h"
#include "support/testNames.h"

namespace {
// pw.x prints k-points with 7 decimals and energies and occupations with 4.
constexpr double printedCoordinateTolerance = 6e-7;
// Both print tolerances are a little more than half a unit in the last printed decimal, so a value
// that pw.x rounded to 7 or 4 decimals still passes: 6e-7 exceeds 5e-7, and 6e-5 exceeds 5e-5.
constexpr double printedEnergyTolerance = 6e-5;
// For values the reader takes from the same numbers as the input, with no rounding by pw.x in
// between.
constexpr double exactTolerance = 1e-10;

// The cells of the calculations' inputs: fcc (ibrav 2) and bcc (ibrav 3), a in Bohr.
Eigen::Matrix3d fccLattice(double a) {
  // Comma initialisation fills row by row, so the columns are the lattice vectors a/2·(-1,0,1),
  // a/2·(0,1,1) and a/2·(-1,1,0); the determinant of the integer matrix is 2, giving a cell volume
  // of a³/4.
  Eigen::Matrix3d lattice;
  lattice << -1, 0, -1, 0, 1, 1, 1, 1, 0;
  return lattice * a / 2;
}
// The columns are a/2·(1,1,1), a/2·(-1,1,1) and a/2·(-1,-1,1); the integer determinant is 4,
// giving a volume of a³/2.
Eigen::Matrix3d bccLattice(double a) {
  Eigen::Matrix3d lattice;
  lattice << 1, -1, -1, 1, 1, -1, 1, 1, 1;
  return lattice * a / 2;
}

// Holds what one real calculation's input and output should yield: kpoints is the count of
// irreducible points, spins is 1 or 2, useSymm is the value expected from useSymm(), and dataSets
// holds the pseudopotential file names without their folder.
struct Calculation {
  std::string name;
  Eigen::Matrix3d latticeBohr;
  std::vector<std::string> elements;
  std::vector<Eigen::Vector3d> positions;
  int kpoints;
  int spins;
  int bands;
  int useSymm;
  std::set<std::string> dataSets;
};

// "si_nosym" differs from "si" only in the k-point count and useSymm: 14 points instead of 8,
// because only time reversal reduces its 3x3x3 grid.
std::vector<Calculation> calculations() {
  const Eigen::Vector3d origin(0, 0, 0), quarter(0.25, 0.25, 0.25);
  return {
      {"si", fccLattice(10.26), {"Si", "Si"}, {origin, quarter}, 8, 1, 8, 1, {"Si.pbe-paw.UPF"}},
      {"si_nosym", fccLattice(10.26), {"Si", "Si"}, {origin, quarter}, 14, 1, 8, 0, {"Si.pbe-paw.UPF"}},
      {"gaas", fccLattice(10.68), {"Ga", "As"}, {origin, quarter}, 8, 1, 13, 1,
       {"Ga.pbe-d-paw.UPF", "As.pbe-paw.UPF"}},
      {"fe", bccLattice(5.42), {"Fe"}, {origin}, 8, 2, 10, 1, {"Fe.pbe-paw.UPF"}},
  };
}

class RealCalculation : public ::testing::TestWithParam<Calculation> {};

TEST_P(RealCalculation, IsRecognisedWithItsSaveFolderDataFileAndDataSets) {
  const Calculation& c = GetParam();
  // The folder object is kept alive for the whole test, since the reader looks for its files
  // relative to the working folder.
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(c.name);
  QCProgramQESPRESSOAccess reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_TRUE(reader._qe6Above);
  // QCProgramQESPRESSOAccess exposes the reader's private members, so the prefix, save folder,
  // data file and pseudopotential paths can be checked directly, each with a leading "./".
  EXPECT_EQ(reader._QESPRESSOPrefix, c.name);
  EXPECT_EQ(reader._QESPRESSOSaveDir, "./" + c.name + ".save/");
  EXPECT_EQ(reader._QESPRESSODataFilename, "./" + c.name + ".save/data-file-schema.xml");
  std::set<std::string> expected;
  for (const std::string& file : c.dataSets) expected.insert("./" + c.name + ".save/" + file);
  EXPECT_EQ(reader._QESPRESSOpseudoPotentialFiles, expected);
  EXPECT_EQ(reader.useSymm(), c.useSymm);
}

TEST_P(RealCalculation, CellAndAtomsAreThoseOfTheInput) {
  const Calculation& c = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(c.name);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  const Eigen::Matrix3d real = reader.getLatticeReal();
  // The input gives the cell in Bohr and the reader returns it converted with AUTOA, so the
  // comparison scales the expected matrix the same way.
  EXPECT_LT((real - c.latticeBohr * AUTOA).norm(), exactTolerance);
  // The reciprocal lattice carries no 2π factor: its transpose times the real lattice must be the
  // identity, so its columns are dual to the real columns.
  EXPECT_LT((reader.getLatticeRec().transpose() * real - Eigen::Matrix3d::Identity()).norm(), exactTolerance);
  // For si, a = 10.26 Bohr, so the expected volume is 10.26³/4 ≈ 270.0 Bohr³ before the AUTOA³
  // scaling.
  EXPECT_NEAR(reader.getCellVolume(), std::abs((c.latticeBohr * AUTOA).determinant()), exactTolerance);
  EXPECT_EQ(reader.getElementNames(), c.elements);
  const std::vector<Eigen::Vector3d> positions = reader.getFractionalIonPositions();
  ASSERT_EQ(positions.size(), c.positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_LT((positions[i] - c.positions[i]).norm(), exactTolerance);
}

TEST_P(RealCalculation, KpointsWeightsAndCountsMatchThePwxOutput) {
  const Calculation& c = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(c.name);
  // Parses what pw.x printed into <name>.scf.out, giving the reference values that the reader must
  // reproduce from the save folder.
  const PwxOutput pwx = readPwxOutput(c.name + ".scf.out");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The first getter of a fresh reader reads the data file by itself.
  EXPECT_EQ(reader.getNumberOfSpins(), c.spins);
  EXPECT_EQ(reader.getNumberOfBands(), c.bands);
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  // The return value is the point count, and it must match the columns written to kpoints.
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&kpoints, &weights), c.kpoints);
  ASSERT_EQ(static_cast<int>(pwx.kpoints.size()), c.kpoints);
  ASSERT_EQ(kpoints.cols(), c.kpoints);
  // The reader's weights sum to 1, while the printed weights are divided by their own sum below,
  // so the comparison holds whatever total pw.x prints.
  EXPECT_NEAR(weights.sum(), 1.0, exactTolerance);
  double printedWeightSum = 0.0;
  for (const PwxKpoint& k : pwx.kpoints) printedWeightSum += k.weight;
  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();
  ASSERT_EQ(static_cast<int>(planewaves.size()), c.kpoints);
  for (int k = 0; k < c.kpoints; ++k) {
    // Each coordinate is checked separately against the 7-decimal rounding, using the largest
    // absolute difference of the three.
    EXPECT_LT((kpoints.col(k) - pwx.kpoints[k].coordinates).cwiseAbs().maxCoeff(), printedCoordinateTolerance) << k;
    EXPECT_NEAR(weights(k), pwx.kpoints[k].weight / printedWeightSum, printedCoordinateTolerance) << k;
    EXPECT_EQ(planewaves[k], pwx.kpoints[k].planewaves) << k;
  }
  // The G-vector grid size must equal the smooth FFT grid that pw.x reports.
  EXPECT_EQ(reader.getSizeOfGvectorGrid(), pwx.smoothGrid);
}

// Runs over more calculations than the parameterised suite, including cells and grids that only
// this test uses.
TEST(QCProgramQESPRESSO, TheKpointsOfEveryCalculationShowWhetherSymmetryReducedItsGrid) {
  // pw.x reduces a grid by the point group unless nosym is set; with nosym it keeps one of
  // every pair of opposite points (n2 has Gamma alone)
  const std::vector<std::pair<std::string, bool>> calculations = {
      {"si", true},        {"gaas", true},        {"fe", true},         {"si_nosym", false},
      {"si_full", false},  {"gaas_nosym", false}, {"si_cell", false},   {"si_skew2", false},
      {"gaas_cell", false}, {"gaas_skew3", false}, {"n2", false}};
  for (const auto& calculation : calculations) {
    SCOPED_TRACE(calculation.first);
    const WorkingFolder folder = WorkingFolder::copyOfCalculation(calculation.first);
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    Eigen::Matrix3Xd kpoints;
    Eigen::VectorXd weights;
    const int count = reader.getFractionalKpointsAndWeights(&kpoints, &weights);
    std::vector<Eigen::Vector3d> points;
    // isSymmetryReducedGrid takes plain vectors, so the columns and the first count weights are
    // copied out of the Eigen objects.
    for (int k = 0; k < count; ++k) points.push_back(kpoints.col(k));
    EXPECT_EQ(isSymmetryReducedGrid(points, std::vector<double>(weights.data(), weights.data() + count)),
              calculation.second);
  }
}

TEST_P(RealCalculation, CutOffAndFermiLevelMatchTheRun) {
  const Calculation& c = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(c.name);
  const PwxOutput pwx = readPwxOutput(c.name + ".scf.out");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // ecutwfc = 30 Ry in every input
  EXPECT_NEAR(reader.getCutOffEnergy(), 15.0 * HartreeToElectronVolt, exactTolerance);
  // The Fermi level is printed with 4 decimals, hence the energy tolerance.
  EXPECT_NEAR(reader.getFermiLevel(), pwx.fermiLevel, printedEnergyTolerance);
}

// The name generator uses the calculation name, so the test instances end in /si, /si_nosym, /gaas
// and /fe.
INSTANTIATE_TEST_SUITE_P(QESPRESSO, RealCalculation, ::testing::ValuesIn(calculations()),
                         [](const ::testing::TestParamInfo<Calculation>& info) { return info.param.name; });

TEST(QCProgramQESPRESSO, NosymGridHoldsOneOfEveryPairOfOppositeKpoints) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si_nosym");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  const int n = reader.getFractionalKpointsAndWeights(&kpoints, &weights);
  // Every point of the unshifted 3x3x3 grid, reduced by time reversal only.
  auto gridPoint = [](const Eigen::Vector3d& k) {
    Eigen::Vector3i index;
    // Maps each coordinate to a grid index 0..2, with the double modulo turning negatives
    // positive: -1/3 gives lround(-1) = -1, -1 % 3 = -1, then (-1 + 3) % 3 = 2, so -1/3 and 2/3
    // are the same grid point.
    for (int d = 0; d < 3; ++d) index(d) = ((static_cast<int>(std::lround(k(d) * 3)) % 3) + 3) % 3;
    // The three indices are flattened into one number in 0..26.
    return index(0) + 3 * index(1) + 9 * index(2);
  };
  std::set<int> covered;
  for (int k = 0; k < n; ++k) {
    const int point = gridPoint(kpoints.col(k));
    const int opposite = gridPoint(-kpoints.col(k));
    // A repeated index means two k-points stand for the same grid point, or one is the opposite of
    // an earlier one.
    EXPECT_TRUE(covered.insert(point).second) << "k-point " << k << " repeats a grid point";
    // In a 3-point grid, 2x ≡ 0 (mod 3) holds only for x = 0, so Gamma is the only point that is
    // its own opposite and adds just one index.
    if (opposite != point) {
      EXPECT_TRUE(covered.insert(opposite).second) << "k-point " << k << " and its opposite";
    }
  }
  // 27 covered points from 14 k-points is 1 for Gamma plus 13 pairs of opposites, so every grid
  // point is reached exactly once.
  EXPECT_EQ(covered.size(), 27u);
  EXPECT_EQ(n, 14);
}

TEST(QCProgramQESPRESSO, EnergyWindowIsFixed) {
  QCProgramQESPRESSO reader;
  // The reader has no folder here, so these values come without any file being read.
  EXPECT_EQ(reader.getEnergyMinimumForAnalysis(), -20.0);
  EXPECT_EQ(reader.getEnergyMaximumForAnalysis(), 20.0);
  EXPECT_EQ(reader.getEnergyStepsForAnalysis(), 100);
}

// ---------------------------------------------------------------- the input file

const std::string minimalInput =
    "&control\n  prefix = 'calc'\n  outdir = './'\n  wf_collect = .true.\n/\n"
    "&system\n  ntyp = 1, nat = 1\n/\nATOMIC_SPECIES\nSi 28.0855 Si.UPF\n";

// line is the body of an &control namelist; text and integer are what the string and integer
// readers must return for keyword; integer is 0 where the value is not a number.
struct NamelistCase {
  std::string line;
  std::string keyword;
  std::string text;
  int integer;
};

class NamelistValue : public ::testing::TestWithParam<NamelistCase> {};

TEST_P(NamelistValue, IsTheValueAssignedToTheWholeVariableName) {
  const NamelistCase& c = GetParam();
  const WorkingFolder folder("namelist");
  // Each case is written as a single &control namelist, so only the line under test can supply the
  // value.
  folder.write("x.scf.in", "&control\n" + c.line + "\n/\n");
  QCProgramQESPRESSOAccess reader;
  // The string reader returns Fortran logicals as "1" or "0", yet returns wf_collect's value
  // verbatim; a keyword that only begins another name, such as nosym in nosym_evc, matches
  // nothing.
  EXPECT_EQ(reader._QESPRESSOReadscfinNamelistString("x.scf.in", c.keyword), c.text);
  EXPECT_EQ(reader._QESPRESSOReadscfinNamelistInt("x.scf.in", c.keyword), c.integer);
}

INSTANTIATE_TEST_SUITE_P(
    QESPRESSO, NamelistValue,
    ::testing::Values(NamelistCase{"  prefix = 'si'", "prefix", "si", 0}, NamelistCase{"prefix='si'", "prefix", "si", 0},
                      NamelistCase{"prefix=si", "prefix", "si", 0}, NamelistCase{"PREFIX = \"si\"", "prefix", "si", 0},
                      NamelistCase{"prefix = 'my run'", "prefix", "my run", 0},
                      NamelistCase{"prefix = 'a!b' ! the run's name", "prefix", "a!b", 0},
                      NamelistCase{"! prefix = 'old'\n prefix = 'new'", "prefix", "new", 0},
                      // pw.x 6.7 given prefix 'dupa' and then 'dupb' wrote dupb.save: the last assignment counts
                      NamelistCase{"prefix = 'dupa'\n prefix = 'dupb'", "prefix", "dupb", 0},
                      NamelistCase{"nbnd = 6, nbnd = 8", "nbnd", "8", 8},
                      NamelistCase{"ntyp = 3 ! was 2", "ntyp", "3", 3},
                      NamelistCase{"ntyp=2, nat=8", "ntyp", "2", 2}, NamelistCase{"ntyp=2, nat=8", "nat", "8", 8},
                      NamelistCase{"nosym = .FALSE.", "nosym", "0", 0}, NamelistCase{"nosym = .true.", "nosym", "1", 1},
                      NamelistCase{"nosym_evc = .true.", "nosym", "0", 0},
                      NamelistCase{"nosym_evc = .true., nosym = .true.", "nosym", "1", 1},
                      NamelistCase{"nosym_evc = .true.", "nosym_evc", "1", 1},
                      NamelistCase{"nosym = .true.", "nosym_evc", "0", 0},
                      NamelistCase{"nosym = F", "nosym", "0", 0}, NamelistCase{"nosym = false", "nosym", "0", 0},
                      NamelistCase{"nosym = .t.", "nosym", "1", 1}, NamelistCase{"noinv=.false.", "noinv", "0", 0},
                      NamelistCase{"! nosym = .true.", "nosym", "0", 0},
                      NamelistCase{"calculation = 'scf'", "nosym", "0", 0},
                      NamelistCase{"wf_collect = .true.", "wf_collect", ".true.", 0},
                      NamelistCase{"calculation = 'scf'", "wf_collect", "", 0}),
    // Several lines differ only in quotes and blanks: the position keeps their names apart.
    [](const ::testing::TestParamInfo<NamelistCase>& info) {
      // readableTestName alone could give two cases the same name, so the case index is appended
      // to keep them distinct.
      return readableTestName(info.param.line) + "_" + std::to_string(info.index);
    });

TEST(QCProgramQESPRESSO, OutdirWithAndWithoutSlashGiveTheSameSaveFolder) {
  // The save folder path comes out the same whether or not outdir ends in a slash.
  for (const std::string outdir : {"./tmp", "./tmp/"}) {
    const WorkingFolder folder("outdir");
    std::string input = minimalInput;
    // Replaces the 4 characters of the quoted './' outdir with the quoted value under test.
    input.replace(input.find("'./'"), 4, "'" + outdir + "'");
    folder.write("calc.scf.in", input);
    // The data file and the pseudopotential only need to be non-empty; an empty file counts as
    // missing, as the later tests show.
    folder.write("tmp/calc.save/data-file-schema.xml", "<x/>");
    folder.write("tmp/calc.save/Si.UPF", "<UPF/>");
    QCProgramQESPRESSOAccess reader;
    EXPECT_TRUE(reader.areAllFilesReadable()) << outdir;
    EXPECT_EQ(reader._QESPRESSOSaveDir, "./tmp/calc.save/") << outdir;
  }
}

TEST(QCProgramQESPRESSO, UseSymmIsOneUnlessNosymOrNosymEvcIsSet) {
  struct Case {
    std::string lines;
    int expected;
  };
  // useSymm is 1 with symmetry, 0 when nosym or nosym_evc is set, and -1 when noinv is also set;
  // noinv alone leaves it at 1.
  for (const Case& c : std::vector<Case>{{"", 1},
                                         {"noinv = .true.\n", 1},
                                         {"nosym = .true.\n", 0},
                                         {"nosym = .true.\nnoinv = .true.\n", -1},
                                         {"nosym = .false.\nnoinv = .true.\n", 1},
                                         // pw.x then keeps every point of the grid
                                         {"nosym_evc = .true.\n", 0},
                                         {"nosym_evc = .true.\nnoinv = .true.\n", -1},
                                         {"nosym_evc = .false.\n", 1}}) {
    const WorkingFolder folder("symmetry");
    // The symmetry lines come before the &control namelist, outside any namelist, and are still
    // read.
    folder.write("calc.scf.in", c.lines + minimalInput);
    folder.write("calc.save/data-file-schema.xml", "<x/>");
    folder.write("calc.save/Si.UPF", "<UPF/>");
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    EXPECT_EQ(reader.useSymm(), c.expected) << c.lines;
  }
}

// An nscf run in the folder replaces the data file of the self-consistent run, whose input file
// is the one read: the data file's symmetry_flags are those of the run analysed (pw.x 6.7 writes
// nosym, nosym_evc and noinv there), and a file without them leaves the input's.
TEST(QCProgramQESPRESSO, UseSymmFollowsTheSymmetryFlagsOfTheDataFile) {
  struct Case {
    std::string lines;  //!< of the input file
    std::string flags;  //!< inside symmetry_flags of the data file; none without it
    int expected;
  };
  for (const Case& c : std::vector<Case>{
           {"", "<nosym>true</nosym><nosym_evc>false</nosym_evc><noinv>true</noinv>", -1},
           {"", "<nosym>true</nosym><nosym_evc>false</nosym_evc><noinv>false</noinv>", 0},
           {"nosym = .true.\nnoinv = .true.\n", "<nosym>false</nosym><nosym_evc>false</nosym_evc><noinv>false</noinv>",
            1},
           {"", "<nosym>false</nosym><nosym_evc>true</nosym_evc><noinv>true</noinv>", -1},
           {"nosym = .true.\n", "<noinv>true</noinv>", -1},
           {"nosym = .true.\nnoinv = .true.\n", "none", -1}}) {
    SCOPED_TRACE(c.lines + c.flags);
    const WorkingFolder folder("symmetry-flags");
    folder.write("calc.scf.in", c.lines + minimalInput);
    // A minimal schema file with symmetry_flags inside input, which the reader takes over the
    // input file's flags when present.
    folder.write("calc.save/data-file-schema.xml",
                 "<qes:espresso><input>" +
                     (c.flags == "none" ? std::string() : "<symmetry_flags>" + c.flags + "</symmetry_flags>") +
                     "</input></qes:espresso>");
    folder.write("calc.save/Si.UPF", "<UPF/>");
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    // A partial flags block, or none at all, still leaves the input file's setting in force: the
    // cases with "<noinv>" only and with "none" both keep -1.
    EXPECT_EQ(reader.useSymm(), c.expected);
  }
}

// pw.x 6.7 without prefix and outdir writes pwscf.save into ESPRESSO_TMPDIR, or into the working
// folder when that is unset or blank.
TEST(QCProgramQESPRESSO, PrefixAndOutdirNotGivenTakePwxDefaults) {
  struct Case {
    const char* tmpdir;  //!< ESPRESSO_TMPDIR; null: unset
    std::string saveFolder;
  };
  // setenv changes the environment of the whole test process, so the old value is saved here and
  // restored after the loop for the tests that follow.
  const char* before = std::getenv("ESPRESSO_TMPDIR");
  const std::string kept = before ? before : "";
  for (const Case& c : std::vector<Case>{{nullptr, "./pwscf.save/"}, {"  ", "./pwscf.save/"},
                                         {"tmp", "tmp/pwscf.save/"}, {"./tmp/", "./tmp/pwscf.save/"}}) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "unset");
    if (c.tmpdir) {
      setenv("ESPRESSO_TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("ESPRESSO_TMPDIR");
    }
    const WorkingFolder folder("pwx-defaults");
    std::string input = minimalInput;
    // Removes both the prefix and the outdir lines, sizing the erase by the text it removes.
    input.erase(input.find("  prefix"), std::string("  prefix = 'calc'\n  outdir = './'\n").size());
    folder.write("calc.scf.in", input);
    // The save folder is created where pw.x would have put it, so recognition only succeeds if the
    // reader computes the same path, blanks in the variable counting as unset.
    folder.write(c.saveFolder + "data-file-schema.xml", "<x/>");
    folder.write(c.saveFolder + "Si.UPF", "<UPF/>");
    QCProgramQESPRESSOAccess reader;
    EXPECT_TRUE(reader.areAllFilesReadable());
    EXPECT_EQ(reader._QESPRESSOSaveDir, c.saveFolder);
  }
  // Restores the saved value, or unsets the variable if it was unset before the test.
  if (before) {
    setenv("ESPRESSO_TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("ESPRESSO_TMPDIR");
  }
}

TEST(QCProgramQESPRESSO, FolderWithoutScfInputIsNotRecognisedSilently) {
  const RunLogCapture log;
  const WorkingFolder folder("no-input");
  // None of these names qualifies as an scf input: "scf.i" does not end in "scf.in", and both
  // "nscf" names belong to nscf runs; the folder is refused without any log line.
  folder.write("scf.i", minimalInput);
  folder.write("x.nscf", minimalInput);
  folder.write("x.nscf.in", minimalInput);
  QCProgramQESPRESSO reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST(QCProgramQESPRESSO, InputNamedExactlyScfInIsAccepted) {
  const WorkingFolder folder("exact-name");
  // A file named exactly "scf.in", with no prefix before it, still counts as an scf input.
  folder.write("scf.in", minimalInput);
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  folder.write("calc.save/Si.UPF", "<UPF/>");
  QCProgramQESPRESSO reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
}

TEST(QCProgramQESPRESSO, MissingWfCollectIsAcceptedSilently) {
  const RunLogCapture log;
  const WorkingFolder folder("missing-wf-collect");
  std::string input = minimalInput;
  // Removes the wf_collect line, and the reader accepts the input without it and without a
  // warning.
  input.erase(input.find("  wf_collect"), std::string("  wf_collect = .true.\n").size());
  folder.write("calc.scf.in", input);
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  folder.write("calc.save/Si.UPF", "<UPF/>");
  QCProgramQESPRESSO reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST(QCProgramQESPRESSO, MissingKeywordEndsTheRunWithAWarning) {
  const RunLogCapture log;
  const WorkingFolder folder("missing-keyword");
  std::string input = minimalInput;
  // Leaves "nat = 1" alone on the line, so only ntyp is missing.
  input.erase(input.find("  ntyp = 1, "), std::string("  ntyp = 1, ").size());
  folder.write("calc.scf.in", input);
  QCProgramQESPRESSO reader;
  // Uses try/catch rather than EXPECT_THROW so that both the exception message and the logged
  // warning can be checked after the throw.
  try {
    reader.areAllFilesReadable();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "unable to read the keyword ntyp from calc.scf.in");
  }
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like a Quantum Espresso calculation, but some necessary keyword is not found."
            "\nWARNING: Please setup keyword \"ntyp\" in calc.scf.in and redo the calculation\n");
}

// pw.x 6 and later write the whole save folder whatever wf_collect says, so .false. is no
// reason to refuse a run; it is kept for the message of a missing file of an older layout.
TEST(QCProgramQESPRESSO, WfCollectFalseInAnySpellingIsReadSilently) {
  // Replaces the first ".true." in the input, which is wf_collect's value; only the last spelling
  // leaves _wfCollectFalse false.
  for (const std::string value : {".False.", ".f.", "F", "false", "'.false.'", ".true."}) {
    const RunLogCapture log;
    const WorkingFolder folder("wf-collect-false");
    std::string input = minimalInput;
    input.replace(input.find(".true."), 6, value);
    folder.write("calc.scf.in", input);
    folder.write("calc.save/data-file-schema.xml", "<x/>");
    folder.write("calc.save/Si.UPF", "<UPF/>");
    QCProgramQESPRESSOAccess reader;
    EXPECT_TRUE(reader.areAllFilesReadable()) << value;
    EXPECT_EQ(reader._wfCollectFalse, value != ".true.") << value;
    EXPECT_EQ(log.text(), "") << value;
  }
}

TEST(QCProgramQESPRESSO, InputFileIsTheFirstSortedScfInputNeverAnNscfOne) {
  struct Case {
    std::vector<std::string> prefixes;  // each written as <prefix>.<ending>
    std::vector<std::string> endings;
    std::string chosenPrefix;
    std::string warning;
  };
  // nscf inputs never count, whatever their sort order; among several scf inputs the
  // alphabetically first is used, with a warning: b, a and c give a.scf.in.
  for (const Case& c : std::vector<Case>{
           {{"si", "si2"}, {"scf.in", "nscf.in"}, "si", ""},
           {{"zz", "aa"}, {"nscf.in", "scf.in"}, "aa", ""},
           {{"b", "a", "c"}, {"scf.in", "scf.in", "nscf.in"}, "a",
            "WARNING: Several input files end in \"scf.in\"; using a.scf.in.\n"}}) {
    const RunLogCapture log;
    const WorkingFolder folder("input-choice");
    for (std::size_t i = 0; i < c.prefixes.size(); ++i) {
      std::string input = minimalInput;
      // Each input gets its own prefix and save folder, so the prefix the reader ends up with
      // shows which file it chose.
      input.replace(input.find("'calc'"), 6, "'" + c.prefixes[i] + "'");
      folder.write(c.prefixes[i] + "." + c.endings[i], input);
      folder.write(c.prefixes[i] + ".save/data-file-schema.xml", "<x/>");
      folder.write(c.prefixes[i] + ".save/Si.UPF", "<UPF/>");
    }
    QCProgramQESPRESSOAccess reader;
    EXPECT_TRUE(reader.areAllFilesReadable());
    EXPECT_EQ(reader._QESPRESSOPrefix, c.chosenPrefix);
    EXPECT_EQ(log.text(), c.warning);
  }
}

TEST(QCProgramQESPRESSO, InputWithoutSpeciesCardEndsTheRun) {
  const WorkingFolder folder("no-species");
  std::string input = minimalInput;
  // Cuts the input from the species card to the end, so no data set can be named and reading
  // throws.
  input.erase(input.find("ATOMIC_SPECIES"));
  folder.write("calc.scf.in", input);
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  QCProgramQESPRESSO reader;
  EXPECT_THROW(reader.areAllFilesReadable(), std::runtime_error);
}

TEST(QCProgramQESPRESSO, MissingSaveFolderIsReportedAndRefused) {
  const RunLogCapture log;
  const WorkingFolder folder("no-save");
  folder.write("calc.scf.in", minimalInput);
  QCProgramQESPRESSO reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like a Quantum Espresso calculation, but directory ./calc.save/ can NOT be found."
            "\nWARNING: calc.scf.in gives prefix 'calc', and outdir './'."
            "\nWARNING: Please check again your calculation!\n");
}

TEST(QCProgramQESPRESSO, EmptyOldDataFileSelectsTheLaterLayout) {
  const WorkingFolder folder("empty-old-data-file");
  folder.write("calc.scf.in", minimalInput);
  // An empty data-file.xml counts as absent, so the reader takes the pw.x 6 layout with
  // data-file-schema.xml.
  folder.write("calc.save/data-file.xml", "");
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  folder.write("calc.save/Si.UPF", "<UPF/>");
  QCProgramQESPRESSOAccess reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  EXPECT_TRUE(reader._qe6Above);
  EXPECT_EQ(reader._QESPRESSODataFilename, "./calc.save/data-file-schema.xml");
}

TEST(QCProgramQESPRESSO, MissingDataFilesAreReportedAndRefused) {
  const RunLogCapture log;
  const WorkingFolder folder("no-data-file");
  folder.write("calc.scf.in", minimalInput);
  folder.write("calc.save/Si.UPF", "<UPF/>");
  QCProgramQESPRESSO reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  // With neither data file present the message names both layouts' files; unlike the data-set
  // warning, it has no trailing newline.
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like a Quantum Espresso calculation, but not all required files are readable."
            "\nWARNING: Missing or empty ./calc.save/data-file-schema.xml or ./calc.save/data-file.xml.");
}

TEST(QCProgramQESPRESSO, MissingDataSetsAreListedWhenSomeArePresent) {
  const RunLogCapture log;
  const WorkingFolder folder("missing-data-set");
  std::string input = minimalInput;
  // Three species now point to three data sets, the Ga name written in double quotes; Ga.UPF
  // exists but is empty and As.UPF is absent.
  input.replace(input.find("ntyp = 1"), 8, "ntyp = 3");
  input += "Ga 69.7 \"Ga.UPF\"\nAs 74.9 As.UPF\n";
  folder.write("calc.scf.in", input);
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  folder.write("calc.save/Si.UPF", "<UPF/>");
  folder.write("calc.save/Ga.UPF", "");
  QCProgramQESPRESSO reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  // The missing data sets are listed As before Ga, not in the order of the species card.
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like a Quantum Espresso calculation, but not all required files"
            "\nWARNING: are readable. Please check the following list of files:"
            "\nWARNING: missing or empty ./calc.save/As.UPF\nWARNING: missing or empty ./calc.save/Ga.UPF");
}

// With no data set readable at all, the folder is refused without a warning, unlike the partial
// case above.
TEST(QCProgramQESPRESSO, NoDataSetReadableIsRefusedSilently) {
  const RunLogCapture log;
  const WorkingFolder folder("no-data-set");
  folder.write("calc.scf.in", minimalInput);
  folder.write("calc.save/data-file-schema.xml", "<x/>");
  QCProgramQESPRESSO reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST(QCProgramQESPRESSO, EmptyInputFileEndsTheRunWithAnError) {
  const WorkingFolder folder("empty-input");
  folder.write("calc.scf.in", "");
  QCProgramQESPRESSO reader;
  // An empty input has none of the required keywords, and reading it throws instead of returning
  // false.
  EXPECT_THROW(reader.areAllFilesReadable(), std::runtime_error);
}
}  // namespace
