// VASP runs that held the magnetic moment fixed (NUPDOWN) fill each spin channel up to a
// Fermi level of its own. The spin-polarised gallium run, its moment set free, is made into
// one by raising every energy of its second channel by 0.3 eV in vasprun.xml and WAVECAR
// while the occupations stay: that channel's own level then lies 0.3 eV above efermi. The
// reader finds it from the Gaussian occupations (ISMEAR 0, SIGMA 0.2) and moves the channel
// back onto efermi; where the occupations give no level (tetrahedra) it warns instead.

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "PW/PWCrystal.h"
#include "runLogCapture.h"
#include "utils/errors.h"
#include "vaspTestSupport.h"

namespace {

using vasptest::WorkingFolder;

// ga4-spin: 2 k-points, 24 bands, two spin blocks, WAVECAR records of 7664 bytes.
constexpr std::size_t kpointCount = 2;
constexpr std::size_t bandCount = 24;
constexpr std::uint64_t recordLength = 7664;
constexpr double raised = 0.3;  // eV

// The plane-wave crystal, opened up so that the test sees its k-points.
class ReadCrystal : public PWCrystal {
 public:
  std::vector<PWKpointPtr>& kpoints() { return _kpoints; }
  //! the run's order, with the VASP reader and without the selection's file check
  void readAll() {
    _qcProgram = boost::make_shared<QCProgramVASP>();
    setupUnitCell();
    setupWaveFunctionStructure();
    preparePWCoefficientsReading();
    setupGvectors();
  }
};

//! band energies (eV) of both channels of every k-point of the calculation in the folder
std::vector<double> bandEnergies() {
  ReadCrystal crystal;
  crystal.readAll();
  std::vector<double> energies;
  for (int spin = 0; spin < 2; ++spin) {
    for (const PWKpointPtr& kpoint : crystal.kpoints()) {
      for (const PWBand& band : kpoint->getBands()) energies.push_back(band.getEigenvalue(spin));
    }
  }
  return energies;
}

//! raises every band energy of the second spin channel by raised eV in vasprun.xml's
//! <eigenvalues> block and in the k-point records of WAVECAR
void raiseSecondChannel() {
  std::istringstream lines(vasptest::readWholeFile("vasprun.xml"));
  std::string text;
  std::string line;
  bool inEigenvalues = false;
  bool inSecondChannel = false;
  const boost::regex band("<r>\\s*(\\S+)\\s+(\\S+)\\s*</r>");
  while (std::getline(lines, line)) {
    if (line.find("<eigenvalues>") != std::string::npos) inEigenvalues = true;
    if (line.find("</eigenvalues>") != std::string::npos) inEigenvalues = false;
    if (inEigenvalues && line.find("<set comment=\"spin 2\">") != std::string::npos) inSecondChannel = true;
    boost::smatch match;
    if (inEigenvalues && inSecondChannel && boost::regex_search(line, match, band)) {
      std::ostringstream raisedLine;
      raisedLine.precision(4);
      raisedLine << std::fixed << "       <r>" << std::stod(match[1].str()) + raised << "    " << match[2].str()
                 << " </r>";
      line = raisedLine.str();
    }
    text += line + "\n";
  }
  vasptest::writeFile("vasprun.xml", text);
  std::fstream wavecar("WAVECAR", std::ios::in | std::ios::out | std::ios::binary);
  for (std::size_t k = 0; k < kpointCount; ++k) {
    const std::uint64_t record = 2 + (kpointCount + k) * (bandCount + 1);
    for (std::size_t b = 0; b < bandCount; ++b) {
      const std::uint64_t at = record * recordLength + (4 + 3 * b) * sizeof(double);
      double energy = 0.0;
      wavecar.seekg(static_cast<std::streamoff>(at));
      wavecar.read(reinterpret_cast<char*>(&energy), sizeof(energy));
      energy += raised;
      wavecar.seekp(static_cast<std::streamoff>(at));
      wavecar.write(reinterpret_cast<const char*>(&energy), sizeof(energy));
    }
  }
}

const std::vector<std::string> calculationFiles = {"OUTCAR", "CONTCAR", "WAVECAR", "vasprun.xml", "KPOINTS"};
const std::string freeMoment = "<i name=\"NUPDOWN\">     -1.00000000</i>";
const std::string fixedMoment = "<i name=\"NUPDOWN\">      0.00000000</i>";

TEST(VASPSpinChannels, FixedMomentRunMovesEachChannelOntoTheOneLevelByItsOccupations) {
  std::vector<double> free;
  {
    WorkingFolder folder("ga4-free-moment");
    ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
    free = bandEnergies();
  }
  WorkingFolder folder("ga4-fixed-moment");
  ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
  raiseSecondChannel();
  vasptest::replaceInFile("vasprun.xml", freeMoment, fixedMoment);
  RunLogCapture log;
  const std::vector<double> fixed = bandEnergies();
  EXPECT_EQ(log.text().find("NUPDOWN"), std::string::npos) << log.text();
  ASSERT_EQ(fixed.size(), free.size());
  // Occupations printed with four decimals place a level to well within 1 meV.
  for (std::size_t i = 0; i < free.size(); ++i) EXPECT_NEAR(fixed[i], free[i], 1e-3) << "state " << i;
}

TEST(VASPSpinChannels, FixedMomentRunWithoutLevelsPerChannelIsReadAtTheOneLevelWithAWarning) {
  WorkingFolder folder("ga4-fixed-moment-tetrahedra");
  ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
  raiseSecondChannel();
  vasptest::replaceInFile("vasprun.xml", freeMoment, fixedMoment);
  // Blöchl's tetrahedra occupy states by no function of their energy alone.
  for (int echo = 0; echo < 2; ++echo) {
    vasptest::replaceInFile("vasprun.xml", "<i type=\"int\" name=\"ISMEAR\">     0</i>",
                            "<i type=\"int\" name=\"ISMEAR\">    -5</i>");
  }
  RunLogCapture log;
  const std::vector<double> energies = bandEnergies();
  // (after the warnings that the copy has no IBZKPT)
  EXPECT_NE(log.text().find(
            "\nWARNING: vasprun.xml: NUPDOWN 0 holds the magnetic moment fixed, so each spin channel has a Fermi level "
            "of its own, but spin channel 1 of vasprun.xml has states filled in part, and the occupations of ISMEAR -5 "
            "in vasprun.xml (tetrahedra) do not tell its own level; both channels are integrated up to the one level "
            "3.2666381 eV, so the integrated values of at least one channel end at another level than its own, and "
            "where its kept bands do not span the local basis they are split into two sets at that level, not at its "
            "own\n"),
            std::string::npos)
      << log.text();
  // The second channel stays where the files put it.
  std::fstream wavecar("WAVECAR", std::ios::in | std::ios::binary);
  double written = 0.0;
  wavecar.seekg(static_cast<std::streamoff>((2 + kpointCount * (bandCount + 1)) * recordLength + 4 * sizeof(double)));
  wavecar.read(reinterpret_cast<char*>(&written), sizeof(written));
  EXPECT_NEAR(energies[kpointCount * bandCount], written, 1e-4);
}

TEST(VASPSpinChannels, FixedMomentRunThatPrintsEachChannelsLevelIsMovedByThem) {
  // Where vasprun.xml prints efermi_up and efermi_down, those are the channels' levels, under
  // any scheme: with tetrahedra, whose occupations tell no level, the raised channel is still
  // moved back by the 0.3 eV between them, and nothing is warned of.
  std::vector<double> free;
  {
    WorkingFolder folder("ga4-free-moment-levels");
    ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
    free = bandEnergies();
  }
  WorkingFolder folder("ga4-fixed-moment-levels");
  ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
  raiseSecondChannel();
  vasptest::replaceInFile("vasprun.xml", freeMoment, fixedMoment);
  for (int echo = 0; echo < 2; ++echo) {
    vasptest::replaceInFile("vasprun.xml", "<i type=\"int\" name=\"ISMEAR\">     0</i>",
                            "<i type=\"int\" name=\"ISMEAR\">    -5</i>");
  }
  vasptest::replaceInFile("vasprun.xml", "<i name=\"efermi\">      3.26663806 </i>",
                          "<i name=\"efermi\">      3.26663806 </i>\n   <i name=\"efermi_up\">      3.26663806 </i>\n"
                          "   <i name=\"efermi_down\">      3.56663806 </i>");
  RunLogCapture log;
  const std::vector<double> fixed = bandEnergies();
  EXPECT_EQ(log.text().find("NUPDOWN"), std::string::npos) << log.text();
  ASSERT_EQ(fixed.size(), free.size());
  // four printed decimals of the raised energies
  for (std::size_t i = 0; i < free.size(); ++i) EXPECT_NEAR(fixed[i], free[i], 1e-4) << "state " << i;
}

TEST(VASPSpinChannels, EachChannelsPrintedLevelIsHeldAndNamedAsTheFileHoldsIt) {
  // The fixed-moment run of the other tests without the raised channel: its two channels share
  // efermi. Each printed channel level is a level as efermi is, held to the same range and
  // against its own channel's occupations; a message names the field at fault and quotes the
  // channel's states as vasprun.xml holds them, not as moved onto the one level.
  struct Case {
    std::string name;
    std::string ismear;  // as vasprun.xml prints it
    std::string up;
    std::string down;
    std::string expectedError;  // empty: read
    std::string absent;         // what the log must not hold
  };
  const std::string gaussian = "     0";
  // The run smeared its occupations (ISMEAR 0): relabelled as linear tetrahedra, a band wholly
  // below the level that a Gaussian leaves short of full would be refused by its own extent, so
  // the tetrahedron rows name VASP 6's tetrahedra, held by their full and empty states alone.
  const std::string tetrahedra = "   -15";
  const std::string level = "3.26663806";
  const std::vector<Case> table = {
      {"both at efermi", gaussian, level, level, "", "ERROR"},
      {"both at efermi, tetrahedra", tetrahedra, level, level, "", "ERROR"},
      {"efermi_down 3 eV high", gaussian, level, "6.26663806", "ERROR: vasprun.xml: efermi_down is 6.2666381 eV",
       "0.6377"},
      {"efermi_down 3 eV high, tetrahedra", tetrahedra, level, "6.26663806",
       "ERROR: vasprun.xml: efermi_down is 6.2666381 eV", "0.6377"},
      {"efermi_up 3 eV high", gaussian, "6.26663806", level, "ERROR: vasprun.xml: efermi_up is 6.2666381 eV",
       "0.6377"},
      {"efermi_up 1e308", gaussian, "1e308", level, "ERROR: vasprun.xml: efermi_up is 1e+308 eV, but no energy", ""},
      {"efermi_up nan", gaussian, "nan", level, "ERROR: vasprun.xml: efermi_up is \"nan\", which is not a finite number",
       ""},
      {"efermi_down 1e308", gaussian, level, "1e308", "ERROR: vasprun.xml: efermi_down is 1e+308 eV, but no energy",
       ""},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    WorkingFolder folder("ga4-fixed-moment-printed-levels");
    ASSERT_TRUE(folder.copyFrom("ga4-spin", calculationFiles));
    vasptest::replaceInFile("vasprun.xml", freeMoment, fixedMoment);
    for (int echo = 0; echo < 2; ++echo) {
      vasptest::replaceInFile("vasprun.xml", "<i type=\"int\" name=\"ISMEAR\">     0</i>",
                              "<i type=\"int\" name=\"ISMEAR\">" + c.ismear + "</i>");
    }
    vasptest::replaceInFile("vasprun.xml", "<i name=\"efermi\">      3.26663806 </i>",
                            "<i name=\"efermi\">      3.26663806 </i>\n   <i name=\"efermi_up\">      " + c.up +
                                " </i>\n   <i name=\"efermi_down\">      " + c.down + " </i>");
    RunLogCapture log;
    bool refused = false;
    try {
      ReadCrystal crystal;
      crystal.readAll();
      crystal.getFermiLevel();
    } catch (const ReportedError&) {
      refused = true;
    }
    if (c.expectedError.empty()) {
      EXPECT_FALSE(refused) << log.text();
    } else {
      EXPECT_TRUE(refused) << log.text();
      EXPECT_NE(log.text().find(c.expectedError), std::string::npos) << log.text();
    }
    if (!c.absent.empty()) {
      EXPECT_EQ(log.text().find(c.absent), std::string::npos) << log.text();
    }
  }
}

}  // namespace
