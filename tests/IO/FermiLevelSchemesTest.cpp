// The Fermi level of real calculations against the occupation scheme each program names:
// every smearing ABINIT offers, Quantum ESPRESSO's tetrahedra and its Gaussian smearing at a
// fixed total magnetisation (one level per spin channel), VASP's tetrahedra. Each run is read
// as written; its level moved a little within the bound is still read, moved beyond it is
// refused, and the level the refusal names is where the program itself put it. Occupations
// the user prescribed (an excited state) leave an empty band below full ones and are read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "common/constants.h"
#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

using ::testing::HasSubstr;

namespace {

const double pi = 3.14159265358979323846;
const char* const controlFile = "basisfunctions Si 3s 3p\ncohpgenerator from 2.2 to 2.8 type Si type Si\n";

//! a fixture copied to a scratch folder with its data set beside it and a control file
std::string copyOfAbinitRun(const std::string& name) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "fermi-schemes-" + name);
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), copy + "/Si.xml",
                               boost::filesystem::copy_options::overwrite_existing);
  if (!damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/Si\\.xml", "Si.xml")) {
    throw std::runtime_error(name + ".files names no ../psp/Si.xml");
  }
  std::ofstream(copy + "/tervanein") << controlFile;
  return copy;
}

std::string copyOfQERun(const std::string& name) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/qe/" + name), "fermi-schemes-" + name);
  std::ofstream(copy + "/tervanein") << controlFile;
  return copy;
}

std::string fixed(double value, int decimals) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

//! the number after "put it at " in a refusal, NaN without one
double levelNamed(const std::string& text) {
  const std::size_t at = text.find("put it at ");
  return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + 10));
}

//! one partly filled state, as ABINIT printed it: _EIG's energy and the occ listing after the run
struct AbinitCase {
  std::string name;
  double fermiHartree;  // "Fermi (or HOMO) energy (hartree) =" of the main output
  double tsmear;        // Ha
  double energy;        // Ha, of the state
  double occupation;    // of the state, in units of what it holds
  //! the occupation at x = (energy - level) / tsmear, written out from the scheme's delta function
  std::function<double(double)> scheme;
};

double coldWithParameter(double x, double a) {
  const double g = std::exp(-x * x) / (2.0 * std::sqrt(pi));
  return 0.5 * std::erfc(x) - x * g - a * (x * x - 0.5) * g;
}

const std::vector<AbinitCase>& abinitCases() {
  static const std::vector<AbinitCase> cases = {
      {"si_metal_fd", 0.36683, 0.01, 0.37568, 0.292185, [](double x) { return 1.0 / (1.0 + std::exp(x)); }},
      {"si_metal_cold", 0.37342, 0.01, 0.37563, 0.499982 / 2, [](double x) { return coldWithParameter(x, -0.5634); }},
      {"si_metal_cold5", 0.36664, 0.05, 0.37565, 0.491862 / 2, [](double x) { return coldWithParameter(x, -0.8165); }},
      {"si_metal_mp", 0.36835, 0.05, 0.37569, 0.754324 / 2,
       [](double x) { return 0.5 * std::erfc(x) - x * std::exp(-x * x) / (2.0 * std::sqrt(pi)); }},
      {"si_metal_gauss", 0.36105, 0.1, 0.41921, 0.410822 / 2, [](double x) { return 0.5 * std::erfc(x); }},
      {"si_metal_uniform", 0.37313, 0.01, 0.37563, 0.5 / 2,
       [](double x) { return std::min(1.0, std::max(0.0, 0.5 - x)); }},
  };
  return cases;
}

}  // namespace

TEST(FermiLevelSchemes, EachAbinitSmearingPutsTheLevelWhereTheProgramDid) {
  for (const AbinitCase& c : abinitCases()) {
    SCOPED_TRACE(c.name);
    // The scheme written out gives the printed state its printed occupation at the printed
    // level (energies to 1e-5 Ha, occupations to 1e-6).
    EXPECT_NEAR(c.scheme((c.energy - c.fermiHartree) / c.tsmear), c.occupation, 2e-3);
    const std::string folder = copyOfAbinitRun(c.name);
    const ProgramRun asWritten = runTervaneIn(folder, "OMP_NUM_THREADS=1");
    EXPECT_EQ(asWritten.exitStatus, 0) << asWritten.standardOutput;
    // ABINIT prints the level it computed the occupations at, to five decimals of a Hartree:
    // moved by two units of its last digit it is refused, as it is by most of a width or more.
    const double width = c.tsmear * HartreeToElectronVolt;
    const std::string mainOutput = folder + "/" + c.name + ".abo";
    const std::string printed = fixed(c.fermiHartree, 5);
    for (double shift : {2e-5 * HartreeToElectronVolt, -2e-5 * HartreeToElectronVolt, -0.8 * width, 1.2 * width}) {
      SCOPED_TRACE(shift);
      const std::string moved = fixed(c.fermiHartree + shift / HartreeToElectronVolt, 5);
      ASSERT_TRUE(damage::replaceFirst(mainOutput, "(\\(hartree\\) =) +" + printed, "$1   " + moved));
      const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
      ASSERT_TRUE(damage::replaceFirst(mainOutput, "(\\(hartree\\) =) +" + moved, "$1   " + printed));
      EXPECT_NE(run.exitStatus, 0);
      EXPECT_THAT(run.standardOutput, HasSubstr("ERROR: " + c.name + ".abo: the Fermi level (\"Fermi (or HOMO) energy\") is "));
      EXPECT_THAT(run.standardOutput, HasSubstr("occopt "));
      EXPECT_THAT(run.standardOutput, HasSubstr("the program prints the level it computed the occupations at"));
      EXPECT_NEAR(levelNamed(run.standardOutput), c.fermiHartree * HartreeToElectronVolt, 1e-3);
    }
  }
}

TEST(FermiLevelSchemes, FermiDiracAndUniformLevelsFollowFromOneStateInClosedForm) {
  // mu = e - kT ln(1/f - 1) for Fermi-Dirac, mu = e - w (1/2 - f) for uniform smearing
  const AbinitCase& fermiDirac = abinitCases()[0];
  EXPECT_NEAR(fermiDirac.energy - fermiDirac.tsmear * std::log(1.0 / fermiDirac.occupation - 1.0),
              fermiDirac.fermiHartree, 1e-5);
  const AbinitCase& uniform = abinitCases()[5];
  EXPECT_NEAR(uniform.energy - uniform.tsmear * (0.5 - uniform.occupation), uniform.fermiHartree, 1e-5);
}

TEST(FermiLevelSchemes, TetrahedraAndFixedMomentRunsOfQuantumEspressoHoldTheirLevel) {
  struct Case {
    std::string name;
    std::string field;  // the element of the data file that holds the level(s), in Ha
    std::vector<double> readShifts;     // eV, levels moved by these are read
    std::vector<double> refusedShifts;  // eV, and by these refused
    std::string refusal;
  };
  // Tetrahedra: the states pw.x filled fully (occupation 1) lie 5.855 eV and more below the level,
  // the empty ones 4.234 eV and more above it (si_metal_tetra); on the 3x3x3 grids of fcc Cu 2.232,
  // 2.427, 2.457 eV below and 5.784, 5.871, 5.764 eV above; in ni_tetra 0.147 eV below. Gaussian
  // smearing of degauss 0.01 Ha: 0.27211 + 0.05 eV.
  const double smearingBound = 0.01 * HartreeToElectronVolt + 0.05;
  const std::vector<Case> cases = {
      {"si_metal_tetra", "fermi_energy", {0.0, 3.0, -5.8, 4.2}, {-5.9, 4.3}, "only where every tetrahedron around it lies "},
      // up to 3.0 eV: band 6 reaches 3.02 (cu_tetra) and 3.07 eV (cu_tetra_lin) above the level
      {"cu_tetra", "fermi_energy", {0.0, -2.2, 3.0}, {-2.3}, "fill the state at "},
      {"cu_tetra_lin", "fermi_energy", {0.0, -2.4, 3.0}, {5.9}, "leave the state at "},
      {"cu_tetra_opt", "fermi_energy", {0.0, -2.4}, {-2.5, 5.8}, "only where every tetrahedron around it lies "},
      {"ni_tetra", "fermi_energy", {0.0, -0.1}, {-0.2}, "fill the state at "},
      {"si_metal_mag", "two_fermi_energies", {0.0, 0.5 * smearingBound}, {1.3 * smearingBound, -1.3 * smearingBound},
       "the occupations of spin channel "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = copyOfQERun(c.name);
    const std::string element = c.name.substr(0, 2) == "cu" ? "Cu" : c.name.substr(0, 2) == "ni" ? "Ni" : "";
    if (!element.empty()) {
      std::ofstream(folder + "/tervanein") << "basisfunctions " + element + " 4s 3d\ncohpgenerator from 2.0 to 3.0 type " +
                                                  element + " type " + element + "\n";
    }
    const std::string dataFile = folder + "/" + c.name + ".save/data-file-schema.xml";
    const std::string original = readWholeFile(dataFile);
    std::vector<std::pair<double, bool>> shifts;
    for (double shift : c.readShifts) shifts.emplace_back(shift, true);
    for (double shift : c.refusedShifts) shifts.emplace_back(shift, false);
    for (const auto& [shift, read] : shifts) {
      SCOPED_TRACE(shift);
      // every level of the element moved by the same amount
      const std::size_t start = original.find("<" + c.field + ">") + c.field.size() + 2;
      const std::size_t end = original.find("</" + c.field + ">", start);
      std::istringstream levels(original.substr(start, end - start));
      std::ostringstream moved;
      moved << std::setprecision(15);
      double level = 0.0;
      while (levels >> level) moved << level + shift / HartreeToElectronVolt << " ";
      std::ofstream(dataFile) << original.substr(0, start) + moved.str() + original.substr(end);
      const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
      std::ofstream(dataFile) << original;
      if (read) {
        EXPECT_EQ(run.exitStatus, 0) << run.standardOutput;
        EXPECT_THAT(run.standardOutput, ::testing::Not(HasSubstr("ERROR")));
      } else {
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_THAT(run.standardOutput, HasSubstr("ERROR: ./" + c.name + ".save/data-file-schema.xml: the Fermi level ("));
        EXPECT_THAT(run.standardOutput, HasSubstr(c.refusal));
      }
    }
  }
}

TEST(FermiLevelSchemes, VaspTetrahedraRefuseALevelBelowAFullState) {
  // si-fcc-dos (ISMEAR -5): the highest state vasprun.xml prints full (1.0000) lies at 8.9629 eV,
  // 0.932 eV below efermi 9.894967; with efermi 1.3 eV lower it lies 0.367933 eV above the level,
  // which a band 17.5 eV wide allows to print 1.0000, but band 4, whose lowest energy on the grid
  // is 8.6438 eV, then lies wholly above the level and holds -0.0057 at one k-point.
  const std::string folder = copyCalculationFolder(sharedDataPath("vasp-data/si-fcc-dos"), "fermi-schemes-vasp");
  ASSERT_TRUE(damage::replaceFirst(folder + "/vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 8.59496700"));
  ASSERT_TRUE(damage::replaceFirst(folder + "/OUTCAR", "(E-fermi :)\\s*9.8950", "$1   8.5950"));
  std::ofstream(folder + "/tervanein") << "cohpgenerator from 2.3 to 2.4\n";
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_THAT(run.standardOutput,
              HasSubstr("ERROR: vasprun.xml: efermi is 8.594967 eV, but the occupations of vasprun.xml (tetrahedra, "
                        "ISMEAR -5 in vasprun.xml) fill band 4 in part at 10.6003 eV (it holds -0.0057 of what it "
                        "can hold), though its lowest energy on the grid, 8.6438 eV, lies 0.048833 eV above the level"));
}

TEST(FermiLevelSchemes, PrescribedOccupationsOfAnExcitedStateAreRead) {
  // The third band is empty below the full fourth and fifth: no level lies between full and
  // empty states, and none is asked for.
  for (const std::string& folder : {copyOfAbinitRun("si_excited"), copyOfQERun("si_excited")}) {
    SCOPED_TRACE(folder);
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
    EXPECT_EQ(run.exitStatus, 0) << run.standardOutput;
    EXPECT_THAT(run.standardOutput, ::testing::Not(HasSubstr("ERROR")));
  }
}

// Prescribed occupations of each k-point and spin (occopt 2) are read as the input gave them:
// some in part, an empty band below full ones, the same electron count at every k-point.
TEST(FermiLevelSchemes, PrescribedOccupationsOfEachKpointAndSpinAreReadAsGiven) {
  // occ of si_prescribed_spin.abi: spin 1 at its three k-points, then spin 2
  const std::vector<std::vector<double>> given = {
      {1, 1, 1, 1, 1, 0, 0, 0, 0, 0},   {1, 1, 1, 1, 0.5, 0.5, 0, 0, 0, 0}, {1, 1, 1, 0, 1, 1, 0, 0, 0, 0},
      {1, 1, 1, 0, 0, 0, 0, 0, 0, 0},   {1, 1, 1, 0, 0, 0, 0, 0, 0, 0},     {1, 1, 0.75, 0.25, 0, 0, 0, 0, 0, 0}};
  abinitTest::InFolder folder(abinitTest::calculationFolder("si_prescribed_spin"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  std::vector<PWKpointPtr> kpoints = abinitTest::setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  ASSERT_EQ(kpoints.size() * 2, given.size());
  for (std::size_t s = 0; s < 2; ++s) {
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      const std::vector<double>& occ = given[s * kpoints.size() + k];
      ASSERT_EQ(kpoints[k]->getBands().size(), occ.size());
      for (std::size_t b = 0; b < occ.size(); ++b) {
        EXPECT_EQ(kpoints[k]->getBands()[b].getOccupationNumber(static_cast<int>(s)), occ[b])
            << s << " " << k << " " << b;
      }
    }
  }
}
