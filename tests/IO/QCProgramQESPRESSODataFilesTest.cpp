// The data files of both Quantum ESPRESSO layouts: band energies and
// occupations of real pw.x 6.7 runs against the values pw.x printed, and the
// layout before version 6 (which pw.x 6.7 cannot write) on written files.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/qespressoTestSupport.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"

namespace {
// pw.x prints energies and occupations with 4 decimals.
constexpr double printedValueTolerance = 6e-5;
// Tolerance for values the reader derives from numbers written in full, such as Hartree or Bohr
// values turned into eV or Angstrom, where only double rounding can separate the two sides.
constexpr double exactTolerance = 1e-10;

// Each parameter names a stored calculation: it is copied with WorkingFolder::copyOfCalculation,
// and its printed pw.x output is read from "<name>.scf.out".
class RealBandEnergies : public ::testing::TestWithParam<std::string> {};

TEST_P(RealBandEnergies, EnergiesAndOccupationsOfEverySpinEqualThePwxOutput) {
  const std::string name = GetParam();
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(name);
  // The values pw.x printed are the reference; they carry 4 decimals, so comparisons use
  // printedValueTolerance rather than exactTolerance.
  const PwxOutput pwx = readPwxOutput(name + ".scf.out");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The k-points are built from the reader first; only then can the bands be added to them, so
  // these two calls must stay in this order.
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  const int spins = reader.getNumberOfSpins();
  ASSERT_EQ(kpoints.size(), pwx.kpoints.size());
  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    // The printed output holds one list of energies per spin channel, so its channel count must
    // match the reader's before the channels are indexed.
    ASSERT_EQ(static_cast<int>(pwx.kpoints[k].energies.size()), spins);
    for (int s = 0; s < spins; ++s) {
      const std::vector<double>& energies = pwx.kpoints[k].energies[s];
      const std::vector<double>& occupations = pwx.kpoints[k].occupations[s];
      ASSERT_EQ(energies.size(), kpoints[k]->getBands().size());
      ASSERT_EQ(occupations.size(), kpoints[k]->getBands().size());
      for (std::size_t b = 0; b < energies.size(); ++b) {
        const PWBand& band = kpoints[k]->getBands()[b];
        // Each band holds one eigenvalue and one occupation per spin channel, indexed by s, rather
        // than one band object per channel.
        ASSERT_EQ(band.getNumberOfEigenvalues(), static_cast<std::size_t>(spins));
        EXPECT_NEAR(band.getEigenvalue(s), energies[b], printedValueTolerance) << "k " << k << " spin " << s << " band " << b;
        EXPECT_NEAR(band.getOccupationNumber(s), occupations[b], printedValueTolerance)
            << "k " << k << " spin " << s << " band " << b;
      }
    }
  }
}

// "fe" has a spin-down channel (see feFirstDownEigenvalues), so the spin loop above runs over both
// channels for it.
INSTANTIATE_TEST_SUITE_P(QESPRESSO, RealBandEnergies, ::testing::Values("si", "si_nosym", "gaas", "fe"));

TEST(QCProgramQESPRESSODataFiles, LaterLayoutWithTwoFermiLevelsShiftsTheDownChannelOntoTheUpLevel) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("fe");
  const PwxOutput pwx = readPwxOutput("fe.scf.out");
  // The fe run has one Fermi level; give the channels 0.40 and 0.45 Hartree instead, as a
  // run with a fixed total magnetisation writes them.
  const std::string name = "fe.save/data-file-schema.xml";
  std::ifstream in(name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The replacement below must hit the one fermi_energy element; the assertion stops the test if
  // the stored file lacks it, since the reader would then see an unchanged file.
  const boost::regex fermi("<fermi_energy>[^<]*</fermi_energy>");
  ASSERT_TRUE(boost::regex_search(text, fermi));
  folder.write(name, boost::regex_replace(text, fermi, "<two_fermi_energies>0.40 0.45</two_fermi_energies>"));

  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // With two levels, the first (up) one becomes the Fermi level: 0.40 Ha times
  // HartreeToElectronVolt.
  EXPECT_NEAR(reader.getFermiLevel(), 0.40 * HartreeToElectronVolt, exactTolerance);
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  // Distance of the down level above the up level: 0.45 - 0.40 = 0.05 Ha. A down eigenvalue that
  // pw.x printed as E eV is expected at E - 0.05 * HartreeToElectronVolt, so that both channels
  // share the up level.
  const double shift = 0.05 * HartreeToElectronVolt;
  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    for (std::size_t b = 0; b < kpoints[k]->getBands().size(); ++b) {
      const PWBand& band = kpoints[k]->getBands()[b];
      // The up channel is left as printed; only channel 1 carries the shift.
      EXPECT_NEAR(band.getEigenvalue(0), pwx.kpoints[k].energies[0][b], printedValueTolerance) << k << " " << b;
      EXPECT_NEAR(band.getEigenvalue(1), pwx.kpoints[k].energies[1][b] - shift, printedValueTolerance) << k << " " << b;
    }
  }
}

TEST(QCProgramQESPRESSODataFiles, TetrahedraAreNotPartOfTheLaterLayout) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // An empty list is enough here: the later layout is expected to refuse tetrahedra, whatever
  // k-points are passed.
  const std::vector<boost::shared_ptr<Kpoint>> kpoints;
  EXPECT_THROW(reader.getTetrahedraList(&kpoints), std::runtime_error);
}

// Replaces every match of pattern in the data file of a copied calculation.
void editDataFile(const std::string& calculation, const std::string& pattern, const std::string& replacement) {
  // The path is relative to the working directory, so callers create the WorkingFolder, which
  // copies the calculation, before editing.
  const std::string path = calculation + ".save/data-file-schema.xml";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The input stream is closed before the same file is truncated and rewritten below.
  in.close();
  // Every match is replaced. A pattern that matches nothing leaves the file unchanged without any
  // notice, so each caller's pattern must fit the stored file.
  text = boost::regex_replace(text, boost::regex(pattern), replacement);
  std::ofstream(path, std::ios::trunc) << text;
}

TEST(QCProgramQESPRESSODataFiles, MetalsTakeTheFermiEnergyWhenNoHighestLevelIsWritten) {
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // With highestOccupiedLevel removed, the reader has to fall back to fermi_energy, set here to
  // 0.1 Ha, which is 0.1 * HartreeToElectronVolt in eV.
  editDataFile("si", "<highestOccupiedLevel>[^<]*</highestOccupiedLevel>", "");
  editDataFile("si", "<fermi_energy>[^<]*</fermi_energy>", "<fermi_energy>0.1</fermi_energy>");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_NEAR(reader.getFermiLevel(), 0.1 * HartreeToElectronVolt, exactTolerance);
}

TEST(QCProgramQESPRESSODataFiles, MissingFermiLevelEndsTheRunWithItsMessage) {
  const RunLogCapture log;
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // Removing both level elements leaves the band structure with no Fermi level at all, as
  // two_fermi_energies is absent from the si run too.
  editDataFile("si", "<highestOccupiedLevel>[^<]*</highestOccupiedLevel>", "");
  editDataFile("si", "<fermi_energy>[^<]*</fermi_energy>", "");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  try {
    reader.getFermiLevel();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "failure in ./si.save/data-file-schema.xml");
  }
  EXPECT_NE(log.text().find("ERROR: ./si.save/data-file-schema.xml: band_structure holds none of "
                            "highestOccupiedLevel, fermi_energy and two_fermi_energies, so the Fermi level is "
                            "unknown\n"),
            std::string::npos)
      << log.text();
  // The absence of "bug" keeps the failure reported as a fault of the input rather than of the
  // program.
  EXPECT_EQ(log.text().find("bug"), std::string::npos) << log.text();
}

// A data file that a reader taking the first of two elements, skipping a damaged Fermi level
// or trusting the order of the energies would read as a sound calculation.
struct DataFileFault {
  // Used as the test's name by the naming lambda of the instantiation below, so it must be unique
  // and made only of letters and digits.
  std::string name;
  std::string calculation;
  // A boost regex; every match in the data file is replaced with replacement, in which $1 and $2
  // stand for the captured groups.
  std::string pattern;
  std::string replacement;
  bool faultInBandEnergies;  //!< met when the band energies are read, not the cell
  // The tail of the logged line that follows "ERROR: ./<calculation>.save/data-file-schema.xml: ".
  std::string expectedError;
};

class DataFileFaults : public ::testing::TestWithParam<DataFileFault> {};

TEST_P(DataFileFaults, AreRefusedNamingTheElementAndWhatIsWrong) {
  const DataFileFault& fault = GetParam();
  const RunLogCapture log;
  const WorkingFolder folder = WorkingFolder::copyOfCalculation(fault.calculation);
  editDataFile(fault.calculation, fault.pattern, fault.replacement);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The fault shows only when the damaged part is read: band energies when they are added to the
  // k-points, and everything else when the Fermi level is requested.
  if (fault.faultInBandEnergies) {
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    EXPECT_THROW(reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints), std::runtime_error);
  } else {
    EXPECT_THROW(reader.getFermiLevel(), std::runtime_error);
  }
  // The logged line starts with the file's path as the reader names it, with the leading "./", so
  // only the tail varies by case.
  const std::string expected = "ERROR: ./" + fault.calculation + ".save/data-file-schema.xml: " + fault.expectedError;
  EXPECT_NE(log.text().find(expected), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("bug"), std::string::npos) << log.text();
}

// The first two eigenvalues of si's k-point 1 (Hartree) and of fe's spin-down channel there.
const std::string siFirstEigenvalues = "-2.103105380347664e-1 2.300383741565592e-1";
// Used as regex patterns. Their dots match any character, which still includes the literal dots,
// so each string matches its own text. Swapping the two values puts band 2 below band 1.
const std::string feFirstDownEigenvalues = "1.625862354925300e-1 4.443725488744625e-1";

// The non-greedy [\s\S]*? stops at the first following match, so each insertion lands just before
// the first nbnd, ecutwfc or eigenvalues inside its parent. "$1...$2" keeps the matched text and
// puts a duplicate ahead of it. In the si swap, band 2 then holds -0.2103... Ha, which the
// expected error quotes.
INSTANTIATE_TEST_SUITE_P(
    QESPRESSO, DataFileFaults,
    ::testing::Values(
        DataFileFault{"SecondNbndBeforeTheRealOne", "si", "(<band_structure>[\\s\\S]*?)(<nbnd>8</nbnd>)",
                      "$1<nbnd>6</nbnd>$2", false,
                      "element nbnd (of nbnd) is given 2 times, where a calculation writes it once"},
        DataFileFault{"RepeatedEcutwfc", "si", "(<basis_set>[\\s\\S]*?)(<ecutwfc>)", "$1<ecutwfc>11</ecutwfc>$2",
                      false, "element ecutwfc (of basis_set/ecutwfc) is given 2 times"},
        DataFileFault{"RepeatedEigenvaluesOfAKpoint", "si", "(<ks_energies>[\\s\\S]*?)(<eigenvalues)",
                      "$1<eigenvalues size=\"8\">1 2 3 4 5 6 7 8</eigenvalues>$2", true,
                      "element eigenvalues (of eigenvalues) is given 2 times"},
        DataFileFault{"FirstTwoEigenvaluesExchanged", "si", siFirstEigenvalues,
                      "2.300383741565592e-1 -2.103105380347664e-1", true,
                      "k-point 1, spin 1: the eigenvalue of band 2, -0.210310538034766"},
        DataFileFault{"DownChannelOutOfOrderWhileUpEndsAboveIt", "fe", feFirstDownEigenvalues,
                      "4.443725488744625e-1 1.625862354925300e-1", true,
                      "k-point 1, spin 2: the eigenvalue of band 2"},
        DataFileFault{"HighestOccupiedLevelWithoutExponentDigits", "si",
                      "<highestOccupiedLevel>[^<]*<", "<highestOccupiedLevel>2.306E<", false,
                      "highestOccupiedLevel: \"2.306E\" is not a number"},
        DataFileFault{"MalformedFermiEnergyOfAMetal", "si",
                      "<fermi_energy>[^<]*</fermi_energy>\\s*<highestOccupiedLevel>[^<]*</highestOccupiedLevel>",
                      "<fermi_energy>0.2.3</fermi_energy>", false, "fermi_energy: \"0.2.3\" is not a number"},
        DataFileFault{"MalformedTwoFermiEnergies", "fe", "<fermi_energy>[^<]*</fermi_energy>",
                      "<two_fermi_energies>0.40 x</two_fermi_energies>", false,
                      "two_fermi_energies: \"x\" is not a number"}),
    [](const ::testing::TestParamInfo<DataFileFault>& info) { return info.param.name; });

TEST(QCProgramQESPRESSODataFiles, MalformedValueEndsTheRunWithTheCalculationMessage) {
  const RunLogCapture log;
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // "15 Ha" keeps the element present but gives it a trailing unit, so the value itself is what
  // cannot be read as a number.
  editDataFile("si", "<ecutwfc>[^<]*</ecutwfc>", "<ecutwfc>15 Ha</ecutwfc>");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_THROW(reader.getCutOffEnergy(), std::runtime_error);
  const std::string text = log.text();
  // The specific line names the file and the path of the element inside it; the general message
  // about the calculation follows it in the same log.
  EXPECT_NE(text.find("ERROR: ./si.save/data-file-schema.xml: basis_set/ecutwfc: \"15 Ha\" is not a number\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nERROR: There is something wrong with your Quantum Espresso calculation,"
                      "\nERROR: and/or some of the variables cannot be read."
                      "\nERROR: Please restart it from scratch and try again.\n"),
            std::string::npos)
      << text;
}

TEST(QCProgramQESPRESSODataFiles, ShortEigenvalueListIsRefusedNotReadPastItsEnd) {
  const RunLogCapture log;
  const WorkingFolder folder = WorkingFolder::copyOfCalculation("si");
  // Every list declared as size 8 loses its first token: \s* takes the blanks and \S+ the first
  // value. Each k-point thus holds 7 eigenvalues while announcing 8.
  editDataFile("si", "<eigenvalues size=\"8\">\\s*\\S+", "<eigenvalues size=\"8\">");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  EXPECT_THROW(reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints), std::runtime_error);
  // Only the general message is checked: a short list must end the run instead of being read past
  // its end.
  EXPECT_NE(log.text().find("ERROR: There is something wrong with your Quantum Espresso calculation, please restart "
                            "it from scratch and try again.\n"),
            std::string::npos);
}

// ---------------------------------------------------------------- the layout before version 6

TEST(QCProgramQESPRESSODataFiles, OldLayoutCellIsConvertedToAngstromAndFractions) {
  const WorkingFolder folder("old-cell");
  writeOldLayoutCalculation(folder);
  // The Access reader is used because this test reads the members _qe6Above,
  // _QESPRESSODataFilename, _QESPRESSOKPointsDirs and _deltaFermi directly.
  QCProgramQESPRESSOAccess reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_FALSE(reader._qe6Above);
  EXPECT_EQ(reader._QESPRESSODataFilename, "./tmp/old.save/data-file.xml");
  // The written cell is cubic with a lattice parameter of 10 Bohr, so a = 10 * AUTOA Angstrom. The
  // reciprocal lattice is expected as Identity / a with no 2 pi factor, and the volume as a^3.
  const double a = 10.0 * AUTOA;
  EXPECT_LT((reader.getLatticeReal() - a * Eigen::Matrix3d::Identity()).norm(), exactTolerance);
  EXPECT_LT((reader.getLatticeRec() - Eigen::Matrix3d::Identity() / a).norm(), exactTolerance);
  EXPECT_NEAR(reader.getCellVolume(), a * a * a, exactTolerance);
  EXPECT_EQ(reader.getElementNames(), (std::vector<std::string>{"Fe", "Fe"}));
  EXPECT_LT((reader.getFractionalIonPositions()[0] - Eigen::Vector3d(0.5, 0, 0.25)).norm(), exactTolerance);
  // The cutoff is written as 0.8 Ha and delivered in eV.
  EXPECT_NEAR(reader.getCutOffEnergy(), 0.8 * HartreeToElectronVolt, exactTolerance);
  EXPECT_EQ(reader.getSizeOfGvectorGrid(), Eigen::Vector3i(4, 4, 4));
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  // The return value is the number of k-points, 2; their weights 0.25 and 0.75 sum to 1.
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&kpoints, &weights), 2);
  EXPECT_LT((kpoints.col(0) - Eigen::Vector3d(0.5, 0, 0)).norm(), exactTolerance);
  EXPECT_NEAR(weights(0), 0.25, exactTolerance);
  EXPECT_NEAR(weights(1), 0.75, exactTolerance);
  EXPECT_EQ(reader.getNumberOfPlanewavesAtKpoint(), (std::vector<int>{3, 4}));
  // One folder per k-point, numbered from K00001 and prefixed with the save folder.
  EXPECT_EQ(reader._QESPRESSOKPointsDirs,
            (std::vector<std::string>{"./tmp/old.save/K00001", "./tmp/old.save/K00002"}));
  EXPECT_EQ(reader.getNumberOfSpins(), 1);
  EXPECT_EQ(reader.getNumberOfBands(), 3);
  EXPECT_NEAR(reader.getFermiLevel(), 0.2 * HartreeToElectronVolt, exactTolerance);
  // A single Fermi level, 0.2 Ha, leaves no shift for a second channel.
  EXPECT_EQ(reader._deltaFermi, 0.0);
}

TEST(QCProgramQESPRESSODataFiles, OldLayoutBandEnergiesComeFromEveryKpointFolder) {
  const WorkingFolder folder("old-bands");
  writeOldLayoutCalculation(folder);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  for (int k = 0; k < 2; ++k) {
    for (int b = 0; b < 3; ++b) {
      const PWBand& band = kpoints[k]->getBands()[b];
      ASSERT_EQ(band.getNumberOfEigenvalues(), 1u);
      // Band b at k-point k is written as 0.1 * (b + 1) + k Ha: for example, k = 1 and b = 2 give
      // 1.3 Ha. Occupations fall by 0.5 per band, giving 1, 0.5 and 0.
      EXPECT_NEAR(band.getEigenvalue(0), (0.1 * (b + 1) + k) * HartreeToElectronVolt, 1e-9);
      EXPECT_EQ(band.getOccupationNumber(0), 1.0 - 0.5 * b);
    }
  }
}

TEST(QCProgramQESPRESSODataFiles, TwoFermiLevelsShiftTheSecondSpinOntoTheFirst) {
  const WorkingFolder folder("old-two-fermi");
  // Two spin channels, as the two eigenvalues per band below show, with the two-Fermi-energies
  // flag written as "  T".
  writeOldLayoutCalculation(folder, {2, "  T"});
  QCProgramQESPRESSOAccess reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_NEAR(reader.getFermiLevel(), 0.25 * HartreeToElectronVolt, exactTolerance);
  // The second level lies 0.05 Ha from the first; that distance becomes the shift applied to
  // channel 2.
  EXPECT_NEAR(reader._deltaFermi, 0.05 * HartreeToElectronVolt, 1e-9);
  std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  for (int k = 0; k < 2; ++k) {
    for (int b = 0; b < 3; ++b) {
      const PWBand& band = kpoints[k]->getBands()[b];
      ASSERT_EQ(band.getNumberOfEigenvalues(), 2u);
      // written 0.05 Hartree higher in channel 2, by exactly the distance of its Fermi level
      EXPECT_NEAR(band.getEigenvalue(0), band.getEigenvalue(1), 1e-9);
    }
  }
}

TEST(QCProgramQESPRESSODataFiles, TwoFermiEnergiesFlagIsAFortranLogical) {
  struct Case {
    std::string flag;
    bool two;
  };
  // Accepted spellings are read as Fortran logicals: blanks are trimmed, case is ignored,
  // enclosing dots are allowed, and 0 or 1 also count.
  for (const Case& c : std::vector<Case>{{"F", false},
                                         {"   F", false},
                                         {".false.", false},
                                         {"false", false},
                                         {" 0 ", false},
                                         {"f", false},
                                         {"T", true},
                                         {".TRUE.", true},
                                         {"true", true},
                                         {"1", true}}) {
    const WorkingFolder folder("old-fermi-flag");
    writeOldLayoutCalculation(folder, {1, c.flag});
    QCProgramQESPRESSOAccess reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    // A true flag gives the two-level values (0.25 Ha and a 0.05 Ha shift); a false one gives the
    // single level of 0.2 Ha and no shift.
    EXPECT_NEAR(reader.getFermiLevel(), (c.two ? 0.25 : 0.2) * HartreeToElectronVolt, exactTolerance) << c.flag;
    EXPECT_NEAR(reader._deltaFermi, c.two ? 0.05 * HartreeToElectronVolt : 0.0, 1e-9) << c.flag;
  }
}

TEST(QCProgramQESPRESSODataFiles, TwoFermiEnergiesFlagThatIsNoLogicalEndsTheRun) {
  // Refused spellings include the empty flag and "2", although "1" is accepted above. A fresh log
  // and folder are made on each pass, so one case's output cannot satisfy the next.
  for (const std::string flag : {"maybe", "", "2"}) {
    const RunLogCapture log;
    const WorkingFolder folder("old-fermi-bad-flag");
    writeOldLayoutCalculation(folder, {1, flag});
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    EXPECT_THROW(reader.getFermiLevel(), std::runtime_error) << flag;
    EXPECT_NE(log.text().find("ERROR: "), std::string::npos) << flag;
  }
}

TEST(QCProgramQESPRESSODataFiles, SpeciesLabelsNameTheElementOfTheirLeadingLetters) {
  struct Case {
    std::vector<std::string> labels;
    std::vector<std::string> elements;
  };
  // Leading letters name the element in normalised case: "NI" gives Ni, "oa" gives O, "Co2" gives
  // Co rather than C, and blanks around " Fe_up " are ignored.
  for (const Case& c : std::vector<Case>{{{"Fe1", "O12"}, {"Fe", "O"}},
                                         {{" Fe_up ", "Fe_dw"}, {"Fe", "Fe"}},
                                         {{"Co2", "C1"}, {"Co", "C"}},
                                         {{"oa", "NI"}, {"O", "Ni"}}}) {
    const WorkingFolder folder("old-labels");
    OldLayoutOptions options;
    options.labels = c.labels;
    writeOldLayoutCalculation(folder, options);
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    EXPECT_EQ(reader.getElementNames(), c.elements) << c.labels[0] << " " << c.labels[1];
  }
}

TEST(QCProgramQESPRESSODataFiles, SpeciesLabelWithoutElementSymbolEndsTheRun) {
  const RunLogCapture log;
  const WorkingFolder folder("old-bad-label");
  OldLayoutOptions options;
  // A label whose first character is a digit has no leading letters to match an element.
  options.labels = {"Fe", "1Q"};
  writeOldLayoutCalculation(folder, options);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_THROW(reader.getElementNames(), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: the species label \"1Q\" does not start with an element symbol"), std::string::npos);
}

TEST(QCProgramQESPRESSODataFiles, OldLayoutTetrahedraPointIntoTheGivenKpoints) {
  const WorkingFolder folder("old-tetrahedra");
  writeOldLayoutCalculation(folder);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  const std::vector<boost::shared_ptr<Kpoint>> kpoints = {boost::make_shared<Kpoint>(), boost::make_shared<Kpoint>()};
  // Tetrahedra hold pointers into the vector passed in, so the k-points must outlive them. Their
  // corners are checked by identity against kpoints[0] and kpoints[1].
  const Tetrahedra tetrahedra = reader.getTetrahedraList(&kpoints);
  ASSERT_EQ(tetrahedra.size(), 2u);
  EXPECT_EQ(tetrahedra[0].weight, 0.5);
  EXPECT_EQ(tetrahedra[0].corner[0], kpoints[0].get());
  EXPECT_EQ(tetrahedra[0].corner[1], kpoints[1].get());
  EXPECT_EQ(tetrahedra[1].corner[3], kpoints[0].get());
}

TEST(QCProgramQESPRESSODataFiles, TetrahedronCornerBeyondTheKpointsIsRefusedSilently) {
  const RunLogCapture log;
  const WorkingFolder folder("old-bad-tetrahedron");
  writeOldLayoutCalculation(folder);
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The written tetrahedra use two k-points, so a list of one leaves a corner without a target.
  const std::vector<boost::shared_ptr<Kpoint>> oneKpoint = {boost::make_shared<Kpoint>()};
  try {
    reader.getTetrahedraList(&oneKpoint);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "could not read tetrahedralist from ./tmp/old.save/data-file.xml");
  }
  // This refusal only throws and writes nothing to the log.
  EXPECT_EQ(log.text(), "");
}

TEST(QCProgramQESPRESSODataFiles, OldLayoutFailureEndsTheRunWithItsMessage) {
  const RunLogCapture log;
  const WorkingFolder folder("old-broken");
  writeOldLayoutCalculation(folder);
  // "ten" is not a number, so the first read of the cell fails; getNumberOfBands is enough to
  // trigger that read.
  folder.write("tmp/old.save/data-file.xml", "<Root><CELL><LATTICE_PARAMETER>ten</LATTICE_PARAMETER></CELL></Root>");
  QCProgramQESPRESSO reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  try {
    reader.getNumberOfBands();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "failure in ./tmp/old.save/data-file.xml");
  }
  EXPECT_NE(log.text().find("ERROR: There is something wrong with your Quantum Espresso calculation, please restart "
                            "it from scratch and try again.\n"),
            std::string::npos);
}

TEST(QCProgramQESPRESSODataFiles, RepeatedReadDoesNotRepeatTheLists) {
  const WorkingFolder folder("old-twice");
  writeOldLayoutCalculation(folder);
  // Without atoms (and without the count that would announce them) the element list stays
  // unset, so asking for it reads the file again.
  const std::string path = "tmp/old.save/data-file.xml";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Removing every ATOM element and the atom count leaves the element list empty, so each request
  // for it reads the file again.
  folder.write(path,
               boost::regex_replace(text, boost::regex("<ATOM\\.[^>]*>|<NUMBER_OF_ATOMS>[^<]*</NUMBER_OF_ATOMS>"), ""));
  QCProgramQESPRESSOAccess reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // Each reread must replace the lists, not append to them: the planewave counts stay {3, 4} and
  // the k-point folders stay 2 after the second read.
  EXPECT_EQ(reader.getNumberOfPlanewavesAtKpoint(), (std::vector<int>{3, 4}));
  EXPECT_TRUE(reader.getElementNames().empty());
  EXPECT_TRUE(reader.getElementNames().empty());
  EXPECT_EQ(reader.getNumberOfPlanewavesAtKpoint(), (std::vector<int>{3, 4}));
  EXPECT_EQ(reader._QESPRESSOKPointsDirs.size(), 2u);
}
}  // namespace

// The Fermi level is held against the occupations as it is delivered, in either layout and
// with one or two spin channels: a level the bands and occupations allow passes, one beyond
// them is refused by file and field.
TEST(QCProgramQESPRESSODataFiles, FermiLevelIsHeldAgainstTheOccupationsInEveryLayout) {
  struct Case {
    std::string name;
    std::string calculation;  // "old" for the written calculation of the layout before version 6
    std::string pattern;
    std::string replacement;
    std::string expectedError;  // empty when the level fits
  };
  // Expected eV values follow from Hartree: -1.0 Ha is -27.211384 eV, 0.6 Ha is 16.32683 eV and
  // 0.1 Ha is 2.7211384 eV. An empty pattern keeps the written calculation.
  const std::vector<Case> cases = {
      {"OldLayoutAsWritten", "old", "", "", ""},
      {"OldLayoutBelowEveryBand", "old", "<FERMI_ENERGY>0.2<", "<FERMI_ENERGY>-1.0<",
       "ERROR: ./tmp/old.save/data-file.xml: the Fermi level (FERMI_ENERGY) is -27.211384 eV, which leaves 0 "
       "electrons per cell in the bands below it, but the occupations of ./tmp/old.save/K00001/eigenval*.xml and "
       "the other k-points' files hold "},
      {"SpinPolarisedMetalWithinItsSmearing", "fe", "<fermi_energy>[^<]*<", "<fermi_energy>4.8e-1<", ""},
      {"SpinPolarisedMetalAboveItsSmearing", "fe", "<fermi_energy>[^<]*<", "<fermi_energy>6.0e-1<",
       "ERROR: ./fe.save/data-file-schema.xml: the Fermi level (fermi_energy) is 16.32683 eV"},
      {"InsulatorInsideItsValenceBand", "si", "<highestOccupiedLevel>[^<]*<", "<highestOccupiedLevel>1.0e-1<",
       "ERROR: ./si.save/data-file-schema.xml: the Fermi level (highestOccupiedLevel) is 2.7211384 eV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunLogCapture log;
    // The old layout is written into a fresh folder named after the case; the later layout copies
    // a stored run and edits it in place.
    const WorkingFolder folder =
        c.calculation == "old" ? WorkingFolder("fermi-" + c.name) : WorkingFolder::copyOfCalculation(c.calculation);
    if (c.calculation == "old") {
      writeOldLayoutCalculation(folder);
      if (!c.pattern.empty()) {
        const std::string path = "tmp/old.save/data-file.xml";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The rewrite replaces every match of the case's pattern in the old layout's data file, as
        // editDataFile does for the later layout.
        std::ofstream(path, std::ios::trunc) << boost::regex_replace(text, boost::regex(c.pattern), c.replacement);
      }
    } else {
      editDataFile(c.calculation, c.pattern, c.replacement);
    }
    QCProgramQESPRESSO reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = makeKpoints(reader);
    // In every case the k-points get their bands and occupations before the level is requested,
    // and only the request itself is expected to throw.
    reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
    if (c.expectedError.empty()) {
      EXPECT_NO_THROW(reader.getFermiLevel());
    } else {
      EXPECT_THROW(reader.getFermiLevel(), std::runtime_error);
      EXPECT_NE(log.text().find(c.expectedError), std::string::npos) << log.text();
    }
  }
}
