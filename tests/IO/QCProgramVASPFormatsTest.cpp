// The VASP reader on calculations written by the tests, for the format
// branches and failures that no real calculation covers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/make_shared.hpp>
#include <omp.h>

#include "IO/QCProgramVASP.h"
#include "PW/PWCrystal.h"
#include "runLogCapture.h"
#include "vaspTestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vasptest::SyntheticCalculation;
using vasptest::WorkingFolder;

class ReadCrystal : public PWCrystal {
 public:
  std::vector<PWKpointPtr>& kpoints() { return _kpoints; }
  // Runs the whole read in one call; because it throws whatever a step throws, tests that expect a
  // refused calculation wrap it in EXPECT_THROW or errorText.
  void readAll() {
    determineUsedPAWCode();
    setupUnitCell();
    setupWaveFunctionStructure();
    preparePWCoefficientsReading();
    setupGvectors();
  }
};

// Turns a call into the text the tests compare: the what() of a std::exception it throws, or "no
// error" when it returns; an exception not derived from std::exception still propagates and fails
// the test.
std::string errorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// -------------------------------------------------------------------------
// WAVECAR layouts: precision, byte order, record-length word, spins.

struct WavecarLayout {
  // Used for the working folder name and, with '-' turned into '_', for the test name.
  const char* name;
  bool doublePrecision;
  bool foreignByteOrder;
  // Passed straight to SyntheticCalculation; the test then expects the reader to report exactly
  // calculation.recordLength() as the record length it succeeded with.
  int recordLengthFactor;
  int numberOfSpins;
};

// Each parameter writes a full calculation in one WAVECAR layout and reads it back through
// ReadCrystal.
class WavecarLayouts : public ::testing::TestWithParam<WavecarLayout> {};

TEST_P(WavecarLayouts, EveryBandReadsBackTheCoefficientsWrittenInPlaneWaveOrder) {
  const WavecarLayout& layout = GetParam();
  WorkingFolder folder(std::string("wavecar-") + layout.name);
  SyntheticCalculation calculation;
  calculation.doublePrecision = layout.doublePrecision;
  calculation.byteOrder = layout.foreignByteOrder ? foreignByteOrder() : ByteOrder::native;
  calculation.recordLengthFactor = layout.recordLengthFactor;
  calculation.numberOfSpins = layout.numberOfSpins;
  calculation.write();

  RunLogCapture log;
  ReadCrystal crystal;
  crystal.readAll();
  // dynamic_pointer_cast yields a null pointer if detection picked another program; the checks
  // below rely on VASP being detected.
  auto reader = boost::dynamic_pointer_cast<QCProgramVASP>(crystal.getQcProgram());
  EXPECT_EQ(reader->isSinglePrecisionWAVECAR(), !layout.doublePrecision);
  EXPECT_EQ(reader->isDifferentEndianessInWAVECAR(), layout.foreignByteOrder);
  EXPECT_EQ(reader->getSuccessfulRecordlength(), calculation.recordLength());
  // The conversion notice must be logged exactly in the foreign-byte-order layouts.
  EXPECT_EQ(log.text().find(" ...need to convert Endianness... ") != std::string::npos, layout.foreignByteOrder);

  const std::size_t nk = calculation.kpoints.size();
  const std::size_t nb = static_cast<std::size_t>(calculation.numberOfBands);
  for (std::size_t k = 0; k < nk; ++k) {
    PWKpoint& kpoint = *crystal.kpoints()[k];
    const auto expectedG = calculation.planeWaves(k);
    // ASSERT, so a wrong count stops the test before the loops index past the end of either list.
    ASSERT_EQ(kpoint.getNumberOfGvectors(), expectedG.size());
    // The fractional G-vectors must come out in the order WAVECAR stores them, the integer
    // components compared exactly as doubles.
    for (std::size_t j = 0; j < expectedG.size(); ++j) EXPECT_EQ(kpoint.getGvectorsFrac()[j], expectedG[j].cast<double>());
    // Coefficients are read only on request; without this call getCoefficients would have nothing
    // to compare.
    kpoint.loadCoefficientsToMemory();
    for (std::size_t b = 0; b < nb; ++b) {
      const PWBand& band = kpoint.getBands()[b];
      // Spin s of band b at k-point k sits in record 3 + k (nb + 1) + b + s nk (nb + 1).
      EXPECT_EQ(band.getWAVECARoffsetCoeff(), 3 + k * (nb + 1) + b);
      // The spin stride skips every record of one spin: nk k-points, each with one header record
      // plus nb band records, e.g. nk = 2 and nb = 4 give 10.
      EXPECT_EQ(band.getWAVECARoffsetSpin(), nk * (nb + 1));
      // With one spin only s = 0 runs; with two, the second spin's eigenvalues and coefficients
      // are checked as well, read one stride further on.
      for (int s = 0; s < layout.numberOfSpins; ++s) {
        EXPECT_EQ(band.getEigenvalue(s), SyntheticCalculation::eigenvalue(s, k, static_cast<int>(b)));
        const Eigen::VectorXcd& c = band.getCoefficients(s);
        ASSERT_EQ(static_cast<std::size_t>(c.size()), expectedG.size());
        for (std::size_t j = 0; j < expectedG.size(); ++j) {
          // Exact equality: each written coefficient must come back unchanged in both precisions
          // and both byte orders.
          EXPECT_EQ(c(static_cast<Eigen::Index>(j)), SyntheticCalculation::coefficient(s, k, static_cast<int>(b), j));
        }
      }
    }
  }
}

// Six layouts cover both precisions, both byte orders, record-length factors 1, 4 and 8 and one or
// two spins, with byte swapping checked for both word sizes.
INSTANTIATE_TEST_SUITE_P(
    PrecisionOrderRecordLengthSpin, WavecarLayouts,
    ::testing::Values(WavecarLayout{"single", false, false, 1, 1}, WavecarLayout{"double", true, false, 1, 1},
                      WavecarLayout{"single-foreign", false, true, 1, 1},
                      WavecarLayout{"double-foreign-words4", true, true, 4, 1},
                      WavecarLayout{"single-words8-spin2", false, false, 8, 2},
                      WavecarLayout{"double-foreign-spin2", true, true, 1, 2}),
    [](const ::testing::TestParamInfo<WavecarLayout>& info) {
      std::string name = info.param.name;
      // Test names may hold only letters, digits and underscores, so the dashes of the layout
      // names are replaced.
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// -------------------------------------------------------------------------
// WAVECAR that does not belong to the calculation.

struct ForeignWavecar {
  const char* name;
  // Applied to a default calculation to make the WAVECAR of a differing run.
  std::function<void(SyntheticCalculation&)> change;
  // The exact what() expected; logText only has to appear somewhere in the log.
  const char* error;
  const char* logText;
};

TEST(VASPWavecarHeader, AWavecarOfAnotherCalculationIsRefused) {
  // Each case checks one log line: the cut-off line for the first, the band-count line for the
  // second and the spin line for the third.
  const std::vector<ForeignWavecar> cases = {
      {"other cut-off and lattice", [](SyntheticCalculation& c) { c.cutOff = 70.0; c.latticeConstant = 3.1; },
       "WAVECAR of another calculation",
       "ERROR: WAVECAR does not belong to the calculation of the other files:\n"
       "ERROR: WAVECAR gives the cut-off 70 eV, vasprun.xml ENCUT "},
      {"nothing in common",
       [](SyntheticCalculation& c) {
         c.cutOff = 70.0;
         c.latticeConstant = 3.1;
         c.numberOfBands = 3;
         // A third k-point for the other run; its weight is pushed on the next line so the two
         // lists keep the same length.
         c.kpoints.push_back(Eigen::Vector3d(0.5, 0.5, 0.5));
         c.weights.push_back(1.0);
       },
       "WAVECAR of another calculation", "ERROR: WAVECAR gives 3 bands, vasprun.xml NBANDS "},
      {"other spin count", [](SyntheticCalculation& c) { c.numberOfSpins = 2; }, "WAVECAR of another calculation",
       "ERROR: WAVECAR: the header gives 2 spin channels, but vasprun.xml gives ISPIN 1: the two files belong to "
       "different calculations\n"},
  };
  for (const auto& wavecar : cases) {
    SCOPED_TRACE(wavecar.name);
    WorkingFolder folder("foreign-wavecar");
    SyntheticCalculation calculation;
    calculation.write();
    SyntheticCalculation other;
    wavecar.change(other);
    // Written after the full set of the unchanged calculation, so WAVECAR describes another run
    // while the other files still describe the first.
    other.writeWavecar();
    ReadCrystal crystal;
    // The capture starts after the crystal is built and before readAll, so it holds the messages
    // of the read.
    RunLogCapture log;
    // The read must stop with this what(), not merely log the mismatch.
    EXPECT_EQ(errorText([&] { crystal.readAll(); }), wavecar.error);
    EXPECT_THAT(log.text(), HasSubstr(wavecar.logText));
  }
}

TEST(VASPWavecarHeader, AKpointWhosePlaneWaveCountDiffersFromOUTCARIsRefused) {
  WorkingFolder folder("wavecar-count");
  SyntheticCalculation calculation;
  calculation.write();
  // planeWaves(1) belongs to the second k-point, which OUTCAR lists as k-point 2.
  const std::string count = std::to_string(calculation.planeWaves(1).size());
  // Lowers OUTCAR's count for k-point 2 by one, so it disagrees with the count WAVECAR holds for
  // it.
  vasptest::replaceInFile("OUTCAR", "k-point  2 :   0.2500 0.0000 0.0000  plane waves:    " + count,
                          "k-point  2 :   0.2500 0.0000 0.0000  plane waves:    " +
                              std::to_string(calculation.planeWaves(1).size() - 1));
  // Before the edit the maximum equals k-point 2's count; replacing it with k-point 1's count
  // keeps OUTCAR's own lines from contradicting each other.
  vasptest::replaceInFile("OUTCAR", "maximum number of plane-waves:    " + count,
                          "maximum number of plane-waves:    " + std::to_string(calculation.planeWaves(0).size()));
  ReadCrystal crystal;
  RunLogCapture log;
  EXPECT_THROW(crystal.readAll(), std::runtime_error);
  // The message names the WAVECAR count, the 1-based k-point and the spin.
  EXPECT_THAT(log.text(), HasSubstr("ERROR: WAVECAR holds " + std::to_string(calculation.planeWaves(1).size()) +
                                    " plane waves at k-point 2 of spin 1, but OUTCAR lists"));
}

// -------------------------------------------------------------------------
// Plane waves on the edge of the cut-off sphere.

TEST(VASPPlaneWaves, ABorderlineKpointIsRebuiltAloneWhateverTheThreadCount) {
  WorkingFolder folder("borderline");
  SyntheticCalculation calculation;
  // At Gamma the six plane waves G = (+-1, 0, 0) ... lie exactly on the
  // cut-off, and VASP took them in; at the second k-point one plane wave lies
  // 5e-7 eV above it, and VASP left it out.
  const double b = vasptest::twoPi / calculation.latticeConstant;
  // With b = 2 pi / a, the cut-off equals the kinetic energy of G = (1, 0, 0) b, so those plane
  // waves sit exactly on the sphere.
  calculation.cutOff = b * b * vasptest::kineticEnergyFactor;
  calculation.kpoints = {Eigen::Vector3d::Zero(), Eigen::Vector3d(0.0, 0.0, 1.0 + 1.5e-8)};
  calculation.weights = {1.0, 1.0};
  // keptBelow is per k-point: Gamma keeps everything up to 1e-6 above the cut-off, the second
  // k-point nothing above it.
  calculation.keptBelow = {calculation.cutOff + 1e-6, calculation.cutOff};
  // 7 is the origin plus the six axis plane waves on the sphere.
  ASSERT_EQ(calculation.planeWaves(0).size(), 7u);
  // A copy whose second k-point also keeps up to 1e-6 above the cut-off; the assertion proves at
  // least one plane wave falls in that gap, so the borderline case really exists.
  SyntheticCalculation raised = calculation;
  raised.keptBelow = {calculation.cutOff + 1e-6, calculation.cutOff + 1e-6};
  ASSERT_GT(raised.planeWaves(1).size(), calculation.planeWaves(1).size());
  calculation.write();

  // Saved here and restored after the loop, so later tests run with the default thread count.
  const int threads = omp_get_max_threads();
  // One and two threads must give the same bases and the same single warning, whichever thread
  // meets the borderline k-point.
  for (int threadCount : {1, 2}) {
    omp_set_num_threads(threadCount);
    ReadCrystal crystal;
    RunLogCapture log;
    crystal.readAll();
    EXPECT_EQ(crystal.kpoints()[0]->getNumberOfGvectors(), 7u);
    // Each k-point must end with exactly the count VASP kept, not the count under the raised
    // limit.
    EXPECT_EQ(crystal.kpoints()[1]->getNumberOfGvectors(), calculation.planeWaves(1).size());
    const std::string text = log.text();
    const std::string warning =
        "\nWARNING: I detected numerical trouble when building the PW basis, but can take care of it.\n"
        "WARNING: Even though everything should be fine, please double check your results!";
    ASSERT_THAT(text, HasSubstr(warning));
    // Searches again from just after the first hit; a second hit means the warning was written
    // more than once.
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << "warned more than once";
  }
  omp_set_num_threads(threads);
}

TEST(VASPPlaneWaves, FftIndexTableRunsUpToHalfTheGridThenThroughTheNegativeFrequencies) {
  struct Grid {
    int points;
    int largest;
    int mostNegative;
  };
  // Even N = 40 gives frequencies 0..20 and -19..-1, odd N = 45 gives 0..22 and -22..-1: N values
  // in both cases.
  for (const Grid grid : {Grid{40, 20, -19}, Grid{45, 22, -22}}) {
    WorkingFolder folder("fft-table");
    SyntheticCalculation calculation;
    calculation.gridPoints = grid.points;
    calculation.latticeConstant = 30.0;
    // A sphere that reaches past the grid's highest frequency along the axes.
    const double radius = vasptest::twoPi / calculation.latticeConstant * (grid.points / 2 + 0.75);
    calculation.cutOff = radius * radius * vasptest::kineticEnergyFactor;
    calculation.kpoints = {Eigen::Vector3d::Zero()};
    calculation.weights = {1.0};
    calculation.write();
    ReadCrystal crystal;
    crystal.readAll();
    // Both start at 0, which the G = 0 plane wave reaches.
    double largest = 0.0, mostNegative = 0.0;
    for (const auto& g : crystal.kpoints()[0]->getGvectorsFrac()) {
      largest = std::max(largest, g(0));
      mostNegative = std::min(mostNegative, g(0));
    }
    EXPECT_EQ(largest, grid.largest);
    EXPECT_EQ(mostNegative, grid.mostNegative);
    // Every plane wave knows its place (m1 mod N) + N (m2 mod N) + N^2 (m3 mod N) in the grid.
    const auto& indices = crystal.kpoints()[0]->getTotalGridIndex();
    const auto& g = crystal.kpoints()[0]->getGvectorsFrac();
    // Maps a frequency to its grid slot: m = -19 with N = 40 gives (-19 + 40) % 40 = 21, while m =
    // 20 stays 20.
    auto wrap = [&grid](double m) { return static_cast<std::size_t>((static_cast<int>(m) + grid.points) % grid.points); };
    for (std::size_t j = 0; j < g.size(); ++j) {
      // Example: G = (-1, 2, 0) with N = 40 gives 39 + 40 * (2 + 40 * 0) = 119.
      EXPECT_EQ(indices[j], wrap(g[j](0)) + grid.points * (wrap(g[j](1)) + grid.points * wrap(g[j](2))));
    }
  }
}

// -------------------------------------------------------------------------
// Structure files.

struct ContcarCase {
  const char* name;
  std::string version;
  std::string contcar;
  // Expected edge of the cubic cell; the lattice must come out as this value times the identity.
  double expectedLatticeConstant;
  std::size_t expectedAtoms;
};

TEST(VASPStructure, CONTCARsOfEveryLayoutGiveTheirCell) {
  const std::string vectors = "  1.0 0.0 0.0\n  0.0 1.0 0.0\n  0.0 0.0 1.0\n";
  // The VASP 4 layouts have no species line, so the atom counts follow the vectors directly; the
  // selective-dynamics cases add a flag line and T/F flags after each position.
  const std::vector<ContcarCase> cases = {
      {"VASP 5", "5.4.4", "cell\n 3.0\n" + vectors + " Si\n 1\nDirect\n 0.25 0.5 0.75\n", 3.0, 1},
      {"VASP 4", "4.6.36", "cell\n 3.0\n" + vectors + " 1\nDirect\n 0.25 0.5 0.75\n", 3.0, 1},
      {"VASP 4, selective dynamics", "4.6.36",
       "cell\n 3.0\n" + vectors + " 2 2  \nSelective dynamics\nDirect\n 0 0 0 T T T\n 0.5 0 0 T T T\n 0 0.5 0 F F F\n 0.25 0.5 0.75 T T T\n", 3.0, 4},
      {"VASP 6, selective dynamics", "6.3.0",
       "cell\n 3.0\n" + vectors + " Si O\n 2 2\nSelective dynamics\nDirect\n 0 0 0 T T T\n 0.5 0 0 T T T\n 0 0.5 0 F F F\n 0.25 0.5 0.75 T T T\n", 3.0, 4},
      // A negative scaling factor is the volume of the cell.
      {"negative scale: volume 27", "5.4.4", "cell\n -27.0\n" + vectors + " Si\n 1\nDirect\n 0.25 0.5 0.75\n", 3.0, 1},
      {"negative scale, long vectors", "5.4.4",
       "cell\n -27.0\n  2.0 0.0 0.0\n  0.0 2.0 0.0\n  0.0 0.0 2.0\n Si\n 1\nDirect\n 0.25 0.5 0.75\n", 3.0, 1},
  };
  for (const auto& contcar : cases) {
    SCOPED_TRACE(contcar.name);
    WorkingFolder folder("contcar");
    SyntheticCalculation calculation;
    // Each case writes vasprun.xml with its own version, paired with a CONTCAR in that version's
    // layout.
    calculation.version = contcar.version;
    calculation.writeVasprun();
    vasptest::writeFile("CONTCAR", contcar.contcar);
    QCProgramVASP reader;
    // For "negative scale, long vectors" the unscaled volume is 8, so the factor is (27 / 8)^(1/3)
    // = 1.5 and the 2.0 vectors become 3.0, the same cell as the other cases.
    EXPECT_LT((reader.getLatticeReal() - contcar.expectedLatticeConstant * Eigen::Matrix3d::Identity()).norm(), 1e-12);
    EXPECT_NEAR(reader.getCellVolume(), std::pow(contcar.expectedLatticeConstant, 3), 1e-10);
    // The reciprocal lattice is checked as 1/a times the identity, so no factor 2 pi enters it.
    EXPECT_LT((reader.getLatticeRec() * contcar.expectedLatticeConstant - Eigen::Matrix3d::Identity()).norm(), 1e-12);
    const auto positions = reader.getFractionalIonPositions();
    ASSERT_EQ(positions.size(), contcar.expectedAtoms);
    // Every case ends with the atom at (0.25, 0.5, 0.75), so flags after it must be dropped and
    // the atom counts summed, 2 + 2 = 4.
    EXPECT_EQ(positions.back(), Eigen::Vector3d(0.25, 0.5, 0.75));
  }
}

// VASP 6 reads three positive numbers on line 2 as the factors of the x, y and z components of
// the lattice vectors and of Cartesian positions: the cells below are 3 x 3 x 3 Angstrom.
TEST(VASPStructure, ThreeScalingFactorsScaleEachCartesianComponent) {
  // Vectors of lengths 2, 1 and 0.5 along x, y and z; the factors 1.5, 3 and 6 bring each of them
  // to 3.
  const std::string skewed = "  2.0 0.0 0.0\n  0.0 1.0 0.0\n  0.0 0.0 0.5\n";
  const struct {
    std::string name;
    std::string contcar;
  } cases[] = {
      {"three equal factors", "cell\n 3 3 3\n  1 0 0\n  0 1 0\n  0 0 1\n Si\n 1\nDirect\n 0.25 0.5 0.75\n"},
      {"three factors of a skewed cell", "cell\n 1.5 3.0 6.0\n" + skewed + " Si\n 1\nDirect\n 0.25 0.5 0.75\n"},
      {"three factors, Cartesian positions", "cell\n 1.5 3.0 6.0 ! x y z\n" + skewed +
                                                 " Si\n 1\nCartesian\n 0.5 0.5 0.375\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder("contcar-three-factors");
    SyntheticCalculation calculation;
    calculation.version = "6.3.0";
    calculation.writeVasprun();
    vasptest::writeFile("CONTCAR", c.contcar);
    QCProgramVASP reader;
    EXPECT_LT((reader.getLatticeReal() - 3.0 * Eigen::Matrix3d::Identity()).norm(), 1e-12);
    EXPECT_NEAR(reader.getCellVolume(), 27.0, 1e-10);
    const auto positions = reader.getFractionalIonPositions();
    ASSERT_EQ(positions.size(), 1u);
    // In the Cartesian case (0.5, 0.5, 0.375) scaled by (1.5, 3, 6) is (0.75, 1.5, 2.25), which is
    // (0.25, 0.5, 0.75) of the 3 Angstrom cell; the "! x y z" after the factors must not count as
    // a number.
    EXPECT_LT((positions.back() - Eigen::Vector3d(0.25, 0.5, 0.75)).norm(), 1e-15);
  }
}

// Line 2 holds one scaling factor or three: any other count, a zero, or three with one that is
// not positive is refused naming CONTCAR and its line 2.
TEST(VASPStructure, AScalingLineOfAnotherFormIsRefusedNamingFileAndLine) {
  const std::string vectors = "  1.0 0.0 0.0\n  0.0 1.0 0.0\n  0.0 0.0 1.0\n";
  const std::string forms = "VASP reads one positive scaling factor, one negative number (the volume of the cell) or "
                            "three positive factors (of the x, y and z components)";
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"3.0 3.0", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"3.0 3.0\", 2 numbers: " + forms},
      {"3.0 3.0 -3.0", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"3.0 3.0 -3.0\", three numbers of which "
                       "-3.0 is not positive: " + forms},
      {"3 0 3", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"3 0 3\", three numbers of which 0 is not "
                "positive: " + forms},
      {"0.0", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"0.0\", a zero, which scales the cell to nothing: " +
                  forms},
      {"3 3 3 3", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"3 3 3 3\", 4 numbers: " + forms},
      {"scale", "ERROR: CONTCAR: line 2 (the scaling factor) reads \"scale\", no number: " + forms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WorkingFolder folder("contcar-scaling-line");
    SyntheticCalculation calculation;
    calculation.version = "6.3.0";
    calculation.writeVasprun();
    vasptest::writeFile("CONTCAR", "cell\n " + c.line + "\n" + vectors + " Si\n 1\nDirect\n 0.25 0.5 0.75\n");
    QCProgramVASP reader;
    RunLogCapture log;
    EXPECT_THROW(reader.getLatticeReal(), std::runtime_error);
    // The trailing newline checks that the message ends right after the list of forms.
    EXPECT_THAT(log.text(), HasSubstr(c.expected + "\n"));
  }
}

TEST(VASPStructure, AtomRowsOfVasprunGiveTwoCharacterSymbols) {
  WorkingFolder folder("atom-names");
  SyntheticCalculation calculation;
  calculation.writeVasprun();
  // Inserts three more atom rows after Si, each with a one-letter name padded by a blank.
  vasptest::replaceInFile("vasprun.xml", "    <rc><c>Si</c><c>   1</c></rc>\n",
                          "    <rc><c>Si</c><c>   1</c></rc>\n    <rc><c>X </c><c>   2</c></rc>\n"
                          "    <rc><c>r </c><c>   3</c></rc>\n    <rc><c>O </c><c>   4</c></rc>\n");
  QCProgramVASP reader;
  // The reader is expected to give "Xe" and "Zr" for the rows "X " and "r ", and to keep "O " with
  // its trailing blank, so every name has two characters.
  EXPECT_THAT(reader.getElementNames(), ::testing::ElementsAre("Si", "Xe", "Zr", "O "));
}

TEST(VASPStructure, VasprunWithoutItsStructureBlockIsAnError) {
  WorkingFolder folder("no-structure");
  SyntheticCalculation calculation;
  calculation.writeVasprun();
  // With attributes added, the exact "<structure>" tag no longer occurs, so the search runs to the
  // end of the file.
  vasptest::replaceInFile("vasprun.xml", "<structure>", "<structure name=\"initialpos\" >");
  folder.setControlFile("onlyReadVasprun.xml\n");
  QCProgramVASP reader;
  RunLogCapture log;
  EXPECT_EQ(errorText([&] { reader.getLatticeReal(); }), "failure in vasprun.xml");
  // Exact equality: nothing but these two lines may be logged.
  EXPECT_EQ(log.text(),
            "ERROR: Reached end of vasprun.xml without finding the structure tag. There is something\n"
            "ERROR: wrong with your VASP calculation, please restart it from scratch and try again.\n");
}

// -------------------------------------------------------------------------
// k-point files.

struct KpointsCase {
  const char* name;
  std::string kpoints;
  // Normalized weights the reader must return.
  std::vector<double> expectedWeights;
  // Whether the reader must log that it fell back to vasprun.xml.
  bool warnsAboutVasprun;
};

TEST(VASPKpoints, EachKpointFileLayoutGivesItsListOrVasprunsList) {
  const std::vector<KpointsCase> cases = {
      // the list vasprun.xml gives, with weights in other units; a list of other k-points is another run's
      {"explicit reciprocal list", "list\n 2\nReciprocal\n 0 0 0 2\n 0.25 0 0 6\n", {0.25, 0.75}, false},
      {"line mode", "path\n 10\nLine-mode\nReciprocal\n 0 0 0\n 0.5 0 0\n", {0.25, 0.75}, true},
      {"Cartesian list", "list\n 2\nCartesian\n 0 0 0 1\n 0.1 0 0 1\n", {0.25, 0.75}, true},
      {"automatic mesh without IBZKPT", "mesh\n 0\nGamma\n 2 2 2\n", {0.25, 0.75}, true},
  };
  // Only the explicit reciprocal list is taken from KPOINTS, its weights 2 and 6 normalizing to
  // 0.25 and 0.75; line mode, a Cartesian list and a mesh fall back to vasprun.xml's 1 : 3, which
  // gives the same numbers, so only the warning tells the sources apart.
  for (const auto& kpoints : cases) {
    SCOPED_TRACE(kpoints.name);
    WorkingFolder folder("kpoints");
    SyntheticCalculation calculation;  // vasprun.xml lists weights 1 : 3
    calculation.writeVasprun();
    vasptest::writeFile("KPOINTS", kpoints.kpoints);
    QCProgramVASP reader;
    Eigen::Matrix3Xd coordinates;
    Eigen::VectorXd weights;
    RunLogCapture log;
    // The return value is the number of k-points read.
    ASSERT_EQ(reader.getFractionalKpointsAndWeights(&coordinates, &weights), static_cast<int>(kpoints.expectedWeights.size()));
    for (std::size_t i = 0; i < kpoints.expectedWeights.size(); ++i) EXPECT_DOUBLE_EQ(weights(static_cast<Eigen::Index>(i)), kpoints.expectedWeights[i]);
    EXPECT_EQ(log.text().find("WARNING: Reading k-points from vasprun.xml. At times, this is a little less accurate.\n") !=
                  std::string::npos,
              kpoints.warnsAboutVasprun);
  }
}

TEST(VASPKpoints, AListShorterThanItsCountIsAnError) {
  WorkingFolder folder("short-list");
  // Announces 3 k-points but lists 2; no vasprun.xml is written for this test.
  vasptest::writeFile("KPOINTS", "list\n 3\nReciprocal\n 0 0 0 1\n 0.25 0 0 4\n");
  QCProgramVASP reader;
  Eigen::Matrix3Xd coordinates;
  Eigen::VectorXd weights;
  RunLogCapture log;
  EXPECT_THROW(reader.getFractionalKpointsAndWeights(&coordinates, &weights), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: KPOINTS announces 3 k-points but lists only 2"));
}

TEST(VASPKpoints, VasprunWithoutKpointListOrWeightsIsAnError) {
  struct Damage {
    const char* from;
    const char* to;
    const char* error;
  };
  // Each damage renames one tag so that its exact search fails.
  const std::vector<Damage> damages = {
      {"<varray name=\"kpointlist\" >", "<varray name=\"kpoints\" >",
       "vasprun.xml holds no k-point list (<varray name=\"kpointlist\" >)"},
      {"<varray name=\"weights\" >", "<varray name=\"weight\" >", "ERROR: not kpoint weights found in vasprun.xml"},
  };
  for (const auto& damage : damages) {
    WorkingFolder folder("vasprun-kpoints");
    SyntheticCalculation calculation;
    calculation.writeVasprun();
    // An automatic mesh, which per the previous test sends the reader to vasprun.xml for k-points
    // and weights.
    vasptest::writeFile("KPOINTS", "mesh\n 0\nGamma\n 2 2 2\n");
    vasptest::replaceInFile("vasprun.xml", damage.from, damage.to);
    QCProgramVASP reader;
    Eigen::Matrix3Xd coordinates;
    Eigen::VectorXd weights;
    EXPECT_EQ(errorText([&] { reader.getFractionalKpointsAndWeights(&coordinates, &weights); }), damage.error);
  }
}

// -------------------------------------------------------------------------
// Band energies.

TEST(VASPBandEnergies, VasprunWithoutEnergiesOrWithOtherKpointsIsAnError) {
  struct Damage {
    const char* name;
    std::function<void()> apply;
    const char* logText;
  };
  // The second damage drops the end of k-point 1's set, so its bands run into k-point 2; the third
  // opens a k-point 3 set inside the closing tags.
  const std::vector<Damage> damages = {
      {"no eigenvalue block", [] { vasptest::replaceInFile("vasprun.xml", "<eigenvalues>", "<eigenvalue>"); },
       "ERROR: vasprun.xml holds no band energies (no <eigenvalues> block)"},
      {"a band missing",
       [] { vasptest::replaceInFile("vasprun.xml", "      </set>\n      <set comment=\"kpoint 2\">", "      <set comment=\"kpoint 2\">"); },
       "do not match the k-points: expected the end of k-point 1"},
      {"a k-point more", [] { vasptest::replaceInFile("vasprun.xml", "     </set>\n    </set>", "      <set comment=\"kpoint 3\">\n     </set>\n    </set>"); },
       "expected the end of spin 1 after 2 k-points"},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    WorkingFolder folder("band-energies");
    SyntheticCalculation calculation;
    // The full calculation is written first and vasprun.xml damaged afterwards, so the failure
    // must surface through readAll.
    calculation.write();
    damage.apply();
    ReadCrystal crystal;
    RunLogCapture log;
    EXPECT_THROW(crystal.readAll(), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr(damage.logText));
  }
}

TEST(VASPTetrahedra, ACornerOutsideTheKpointListIsAnError) {
  WorkingFolder folder("tetrahedra");
  SyntheticCalculation calculation;
  calculation.writeVasprun();
  // Adds two tetrahedron rows, each a factor and four 1-based corners, plus the volume weight
  // 0.125; the expected weight 0.75 = 6 * 0.125 shows that the factor multiplies the volume
  // weight.
  vasptest::replaceInFile("vasprun.xml", " </kpoints>",
                          "  <varray name=\"tetrahedronlist\"  type=\"int\" >\n"
                          "   <v type=\"int\" >        6        1        2        2        1 </v>\n"
                          "   <v type=\"int\" >        2        1        2        2        3 </v>\n  </varray>\n"
                          "  <i name=\"volumeweight\">      0.12500000 </i>\n </kpoints>");
  // Only two k-points, so corner 3 of the second row points past the list.
  std::vector<boost::shared_ptr<Kpoint>> kpoints = {boost::make_shared<PWKpoint>(Eigen::Vector3d::Zero(), 0.5, 0),
                                                    boost::make_shared<PWKpoint>(Eigen::Vector3d::Zero(), 0.5, 1)};
  QCProgramVASP reader;
  RunLogCapture log;
  EXPECT_THROW(reader.getTetrahedraList(&kpoints), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: a tetrahedron of vasprun.xml has the corner 3, but there are 2 k-points"));
  // A third k-point makes corner 3 valid; the same reader is asked again.
  kpoints.push_back(boost::make_shared<PWKpoint>(Eigen::Vector3d::Zero(), 0.0, 2));
  const Tetrahedra tetrahedra = reader.getTetrahedraList(&kpoints);
  ASSERT_EQ(tetrahedra.size(), 2u);
  EXPECT_EQ(tetrahedra[0].weight, 0.75);
  // Corner numbers are 1-based: corner 3 is kpoints[2], compared by address.
  EXPECT_EQ(tetrahedra[1].corner[3], kpoints[2].get());
}

// -------------------------------------------------------------------------
// Reader selection.

TEST(ReaderSelection, AFolderWithoutACalculationEndsTheRunWithErrorLinesNamingTheFilesLookedFor) {
  WorkingFolder folder("no-calculation");
  PWCrystal crystal;
  RunLogCapture log;
  EXPECT_THROW(crystal.determineUsedPAWCode(), std::runtime_error);
  // Exact text: a blank line before, one line per supported program naming what is missing, and a
  // blank line after.
  EXPECT_EQ(log.text(),
            "\nERROR: could not determine which program was used for the quantum-chemical calculation.\n"
            "ERROR: Make sure all required files are in the working directory and are not empty.\n"
            "ERROR: VASP needs OUTCAR, CONTCAR, POTCAR, WAVECAR, vasprun.xml and KPOINTS: none found.\n"
            "ERROR: ABINIT needs a \"files\" file (its name holds \"files\", such as run.files) and the main "
            "output, the _WFK and _EIG files and the PAW data sets it names: no \"files\" file found.\n"
            "ERROR: Quantum ESPRESSO needs the pw.x input of the self-consistent run under a name ending in "
            "\"scf.in\" (not \"nscf.in\") and the PREFIX.save folder it writes, with data-file-schema.xml (or "
            "data-file.xml) and the UPF data sets: no input file ending in \"scf.in\" found.\n\n");
  // After the failure no reader is set.
  EXPECT_FALSE(crystal.getQcProgram());
}

TEST(ReaderSelection, AVASPCalculationIsAnnouncedAndTheSelectionRunsOnce) {
  WorkingFolder folder("selection");
  SyntheticCalculation calculation;
  calculation.write();
  PWCrystal crystal;
  RunLogCapture log;
  crystal.determineUsedPAWCode();
  // The only log output is the program name with a leading blank.
  EXPECT_EQ(log.text(), " VASP\n");
  EXPECT_TRUE(boost::dynamic_pointer_cast<QCProgramVASP>(crystal.getQcProgram()));
  // Selection may run only once per crystal; a second call throws instead of replacing the reader.
  EXPECT_EQ(errorText([&] { crystal.determineUsedPAWCode(); }), "invalid call to determineQCProgram, as it was already set");
}

}  // namespace
