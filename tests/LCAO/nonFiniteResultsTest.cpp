// A number that is not finite never reaches a result file: each writer checks
// its numbers before the file takes its place and names the first bad one in
// words (which bond, atom, orbital, energy and spin), the earlier file stays
// and no temporary file is left behind. The damage is put where a failed
// calculation would put it: into the states, the overlaps, the electron counts,
// the Ewald sums or a matrix to be written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/multi_array.hpp>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/ewaldFiles.h"
#include "IO/writers.h"
#include "LCAO/mcTestSupport.h"
#include "support/temporaryFiles.h"
#include "utils/errors.h"

namespace {

using ::testing::HasSubstr;
using Eigen::Vector3d;
using mctest::ChainCrystal;

//! the crystal of the multi-centre tests (Bi3's functions are 8 and 9) in an orthonormal
//! basis; bonds Ga1-As2 and Ga1-Bi3 one cell up a3, chains Ga1-As2 and Ga1-As2-Bi3
void buildCrystal(ChainCrystal& crystal) {
  mctest::buildGaAsBiCrystal(crystal);
  for (size_t k = 0; k < crystal.getKpoints().size(); ++k)
    crystal.kpoint(k).setOverlapMatrix(Eigen::MatrixXcd::Identity(10, 10));
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(1), 2.5, false, &crystal, Vector3d::Zero(), false);
  crystal.bonds().emplace_back(crystal.getAtom(0), crystal.getAtom(2), 3.5, false, &crystal, Vector3d(0, 0, 1), false);
  crystal.chains().push_back(mctest::chainOf(crystal, {0, 1}, {Vector3d::Zero(), Vector3d::Zero()}));
  crystal.chains().push_back(
      mctest::chainOf(crystal, {0, 1, 2}, {Vector3d::Zero(), Vector3d(0, 0, 1), Vector3d::Zero()}));
}

//! sets coefficient (function, band 0) of k-point 0 and spin to value, and the density
//! matrices anew, as a failed projection would leave them
void damageState(ChainCrystal& crystal, size_t spin, Eigen::Index function, double value) {
  std::deque<Eigen::MatrixXcd> coefficients;
  for (size_t s = 0; s < crystal.spins(); ++s)
    coefficients.push_back(crystal.kpoint(0).getCoefficientMatrix(static_cast<int>(s)));
  coefficients[spin](function, 0) = value;
  crystal.kpoint(0).setAllCoefficients(coefficients);
  crystal.calcDensityMatrices();
}

//! sets the overlap of Ga1 1s and Bi3 2p_y at k-point 0 to value, as a failed projection
//! would leave it; the identity elsewhere
void damageOverlap(ChainCrystal& crystal, double value) {
  Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(10, 10);
  overlap(0, 9) = overlap(9, 0) = value;
  crystal.kpoint(0).setOverlapMatrix(overlap);
}

std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

struct Case {
  std::string name;
  //! the control file of the case
  std::string control;
  //! spins of the crystal
  size_t spins;
  //! damages the crystal with value and calls the writer
  std::function<void(ChainCrystal&, double)> damageAndWrite;
  //! the files the writer replaces; the first is the one the error names
  std::vector<std::string> files;
  //! the words that name the first bad number, after "<file>: "
  std::string quantity;
  //! whether the value itself comes out as it went in (else arithmetic may turn an
  //! infinity into a NaN on its way)
  bool valueKept;
};

TEST(NonFiniteResultsOfWriters, AreErrorsNamingFileAndQuantityThatKeepTheEarlierFiles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const auto populations = [](ChainCrystal& crystal) {
    crystal.MullikenPopulationAnalysis();
    crystal.LoewdinPopulationAnalysis();
  };
  const std::vector<Case> cases = {
      {"charges", "", 1,
       [&](ChainCrystal& crystal, double value) {
         crystal.setNumberOfElectrons(Eigen::Vector3d(3.0, value, 5.0));
         populations(crystal);
         crystal.writeCHARGEfile("CHARGE.tervane");
       },
       {"CHARGE.tervane"}, "the Mulliken charge of atom As2", true},
      {"gross populations", "", 1,
       [&](ChainCrystal& crystal, double value) {
         crystal.setNumberOfElectrons(Eigen::Vector3d(3.0, 3.0, 5.0));
         damageState(crystal, 0, 9, value);
         populations(crystal);
         crystal.writeGrossPopulationFile("GROSSPOP.tervane");
       },
       {"GROSSPOP.tervane"}, "the Mulliken gross population of Ga1 1s", false},
      {"DOS", "", 2,
       [&](ChainCrystal& crystal, double value) {
         damageState(crystal, 1, 9, value);
         crystal.writeProjectedDOSCAR("DOSCAR.tervane");
       },
       {"DOSCAR.tervane"}, "the total DOS at ", false},
      // the overlap between Ga1 1s and Bi3 2p_y enters the second bond only
      {"pCOOP curves and list", "", 1,
       [&](ChainCrystal& crystal, double value) {
         damageOverlap(crystal, value);
         crystal.writeCOXPCAR("COOP");
       },
       {"COOPCAR.tervane", "ICOOPLIST.tervane"}, "the pCOOP of bond 2 (Bi3->Ga1 [0 0 1]) at ", false},
      {"pCOHP curves and list", "", 2,
       [&](ChainCrystal& crystal, double value) {
         damageState(crystal, 1, 9, value);
         crystal.calcFockianMatrices();
         crystal.writeCOXPCAR("COHP");
       },
       // the Hamiltonian carries the damaged function into every pair's element
       {"COHPCAR.tervane", "ICOHPLIST.tervane"}, "the pCOHP of bond 1 (As2->Ga1 [0 0 0]) at ", false},
      {"multi-centre COBI curves and lists", "", 1,
       [&](ChainCrystal& crystal, double value) {
         crystal.bonds().clear();
         damageState(crystal, 0, 9, value);
         crystal.writeNcCOBICAR();
       },
       {"COBICAR.tervane", "ICOBILIST.tervane", "NcICOBILIST.tervane"},
       "the COBI of Ga1[0 0 0]->As2[0 0 1]->Bi3[0 0 0] at ", false},
      // bins of 0.02 Angstrom from the shortest bond, 2.5 Angstrom: the last, the 50th, holds 3.5
      {"bond-weighted distribution", "BWDF\n", 1,
       [&](ChainCrystal& crystal, double value) {
         damageOverlap(crystal, value);
         crystal.writeBWDF("COOP");
       },
       {"BWDF.tervane"}, "the summed ICOOP of the bonds in the bin at 3.49000 Angstrom, spin 1", false},
      // band 1 of k-point 1 holds the damaged coefficient; the other bands keep their norms
      {"band-wise spillings", "bandwiseSpilling\n", 1,
       [&](ChainCrystal& crystal, double value) {
         damageState(crystal, 0, 9, value);
         crystal.kpoint(0).calculateSpilling();
       },
       {"bandwiseSpilling.tervane"}, "the spilling of band 1 at k-point 1, spin 1", false},
      {"matrix files", "", 1,
       [&](ChainCrystal&, double value) {
         Eigen::MatrixXd matrix = Eigen::MatrixXd::Zero(2, 3);
         matrix(1, 2) = value;
         writeFormattedBasisFunctionsTimesBandsMatrix("coefficientMatrices.tervane", {"Si1_3s", "Si1_3p_y"},
                                                      "coefficient matrix for spin 1 kpoint 1 \n Real parts",
                                                      matrix);
       },
       {"coefficientMatrices.tervane"},
       "the element (Si1_3p_y, band 3) of the matrix \"coefficient matrix for spin 1 kpoint 1 Real parts\"", true},
  };
  for (const Case& c : cases) {
    for (const double value : {nan, infinity, -infinity}) {
      const std::string what = c.name + " with " + std::to_string(value);
      const lcaotest::ControlFileScope control(c.control);
      ChainCrystal crystal(c.spins, 6);
      buildCrystal(crystal);
      for (const std::string& file : c.files) std::ofstream(file) << "the earlier run's " << file << "\n";
      const RunLogCapture log;
      EXPECT_THROW(c.damageAndWrite(crystal, value), ReportedError) << what;
      EXPECT_THAT(log.text(), HasSubstr("ERROR: " + c.files.front() + ": " + c.quantity)) << what;
      EXPECT_THAT(log.text(), HasSubstr(", not a finite number")) << what;
      // two spins are damaged in the second only
      if (c.spins == 2) {
        EXPECT_THAT(log.text(), HasSubstr(", spin 2 is ")) << what;
      }
      const std::string word = std::isnan(value) ? "NaN" : value > 0 ? "+infinity" : "-infinity";
      if (c.valueKept) {
        EXPECT_THAT(log.text(), HasSubstr(" is " + word + ", not")) << what;
      }
      for (const std::string& file : c.files)
        EXPECT_EQ(readFile(file), "the earlier run's " + file + "\n") << what;
      EXPECT_TRUE(leftoverTemporaries(".").empty()) << what;
      for (const std::string& file : c.files) boost::filesystem::remove(file);
    }
  }
}

TEST(NonFiniteResultsOfWriters, EwaldFilesNameTheSiteOrTheChargesAndTheParameter) {
  const std::vector<std::string> symbols{"Na", "Cl"};
  const std::vector<double> parameters{3.141592653589793, 0.25};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  for (const double value : {nan, infinity, -infinity}) {
    const std::string word = std::isnan(value) ? "NaN" : value > 0 ? "+infinity" : "-infinity";
    boost::multi_array<double, 3> potentials(boost::extents[2][2][2]);
    boost::multi_array<double, 2> energies(boost::extents[2][2]);
    std::fill_n(potentials.data(), potentials.num_elements(), -0.5);
    std::fill_n(energies.data(), energies.num_elements(), -1.5);
    for (const std::string file : {"SitePotentials.tervane", "MadelungEnergies.tervane"})
      std::ofstream(file) << "earlier\n";
    {
      potentials[1][1][0] = value;
      const RunLogCapture log;
      EXPECT_THROW(writeSitePotentialsFile("SitePotentials.tervane", symbols, parameters, potentials, energies, 2),
                   ReportedError);
      EXPECT_THAT(log.text(), HasSubstr("ERROR: SitePotentials.tervane: the site potential (Loewdin charges) of atom "
                                        "Cl2 with Ewald parameter 3.14 is " + word + ", not a finite number"));
      potentials[1][1][0] = -0.5;
    }
    for (const std::string file : {"SitePotentials.tervane", "MadelungEnergies.tervane"}) {
      energies[0][1] = value;
      const RunLogCapture log;
      if (file == "MadelungEnergies.tervane") {
        EXPECT_THROW(writeMadelungEnergiesFile(file, parameters, energies, 2), ReportedError);
      } else {
        EXPECT_THROW(writeSitePotentialsFile(file, symbols, parameters, potentials, energies, 2), ReportedError);
      }
      EXPECT_THAT(log.text(), HasSubstr("ERROR: " + file + ": the Madelung energy (Mulliken charges) with Ewald "
                                        "parameter 0.25 is " + word + ", not a finite number"));
      energies[0][1] = -1.5;
      EXPECT_EQ(readFile(file), "earlier\n");
    }
    EXPECT_TRUE(leftoverTemporaries(".").empty());
  }
}

}  // namespace
