// The fat-band copy of the crystal: orbital weights that add up to the band
// norm, the FATBAND_ files of a crystal with zero-weight k-points in their exact
// layout, the orbital and shell selection, hybrid kinds refused with a warning,
// and the LCAO crystal left as it was.

#include "LCAO/HybInd/HybIndCrystal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <deque>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/lcaoTestSupport.h"
#include "support/temporaryFiles.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"

namespace {

using lcaotest::ControlFileScope;
using lcaotest::readFile;
using lcaotest::SyntheticCrystal;

//! how closely the weights of one band add up to its norm
constexpr double sumRuleTolerance = 1e-10;

//! adds the functions 4s, 4p_y, 4p_z, 4p_x on a new atom of element
void addSPAtom(SyntheticCrystal& crystal, const std::string& element, const Eigen::Vector3d& frac) {
  const AtomPtr atom = crystal.addSyntheticAtom(element, frac);
  crystal.addBasisFunction(atom, 4, 0, 0);
  // m = -1, 0, 1 gives functions 1, 2, 3, which the fixture's coefficient rows assume.
  for (int m = -1; m <= 1; ++m) crystal.addBasisFunction(atom, 4, 1, m);
}

//! S(k) = 1 + a small random Hermitian matrix, positive definite
Eigen::MatrixXcd randomOverlap(Eigen::Index n, unsigned seed) {
  const Eigen::MatrixXcd noise = 0.05 * lcaotest::randomComplex(n, n, seed);
  // Adding noise to its adjoint makes the perturbation Hermitian by construction.
  return Eigen::MatrixXcd::Identity(n, n) + noise + noise.adjoint();
}

//! the log text without the line end that closes a line an earlier test left open
std::string withoutOpenLine(std::string text) {
  // 10 is the length of "\nWARNING: ". Only that single leading newline is dropped, and only when
  // a warning follows it.
  if (text.compare(0, 10, "\nWARNING: ") == 0) text.erase(0, 1);
  return text;
}

//! whether the end-of-run summary holds the warning (once per process, however often it is given)
bool isSummedUp(const std::string& warning) {
  // The summary list belongs to the whole process, so the tests check membership rather than
  // position, since earlier tests may already have added the same warning.
  const std::vector<std::string> summed = resultChangingWarnings();
  return std::find(summed.begin(), summed.end(), warning) != summed.end();
}

//! the fat-band step as the driver runs it
void runFatbandStep(LCAOCrystal& crystal) {
  // This works on a copy so the LCAO crystal keeps its own matrices. The weights are computed
  // before calcFatband, as in the driver's order.
  HybIndCrystal copy(crystal);
  copy.calcNormalizedCoefficients();
  copy.calcFatband();
}

void removeFatbandFiles() {
  // These are all the files the fixture's requests could produce. Removing them before and after
  // each test keeps one test's output from making another pass. remove_all also clears the
  // directory that one test creates under the 4s name.
  for (const char* name : {"FATBAND_Ga1_4s.tervane", "FATBAND_Ga1_4p.tervane", "FATBAND_Ga1_4p_x.tervane",
                           "FATBAND_Ga1_sp3.tervane", "FATBAND_Ga1_x.tervane"})
    boost::filesystem::remove_all(name);
}

//! one Ga atom (4s, 4p_y, 4p_z, 4p_x), two bands, S(k) = 1 and the same
//! coefficients everywhere: band 1 is 0.6 4s + 0.8i 4p_y, band 2 is
//! 0.6i 4p_z - 0.8 4p_x, so the weights are 0.36 and 0.64. The first k-point
//! carries all the weight; the other two, of weight 0, form the band path.
class FatbandFiles : public ::testing::Test {
 protected:
  FatbandFiles() : crystal(1, 2, 0.5) {
    removeFatbandFiles();
    addSPAtom(crystal, "ga", Eigen::Vector3d::Zero());
    Eigen::MatrixXcd coefficients = Eigen::MatrixXcd::Zero(4, 2);
    // With S = 1 the weights are squared moduli: 0.6² = 0.36 for 4s and |0.8i|² = 0.64 for 4p_y,
    // so each band has norm 1.
    coefficients(0, 0) = 0.6;
    coefficients(1, 0) = std::complex<double>(0.0, 0.8);
    coefficients(2, 1) = std::complex<double>(0.0, 0.6);
    coefficients(3, 1) = -0.8;
    const std::vector<std::pair<Eigen::Vector3d, double>> kpoints{
        {Eigen::Vector3d(0, 0, 0), 1.0},
        {Eigen::Vector3d(0.5, -0.25, 0), 0.0},
        {Eigen::Vector3d(0.125, 0.125, 0.125), 0.0}};
    // Energies are listed per k-point as (band 1, band 2). The files expect them 0.5 lower, e.g.
    // -3.25 becomes -3.750, matching the 0.5 given to the crystal.
    const std::vector<Eigen::Vector2d> energies{{-5.0, 0.0}, {-3.25, 1.5}, {-2.0, 2.75}};
    for (size_t k = 0; k < kpoints.size(); ++k) {
      lcaotest::ProbedKpointPtr kpoint = crystal.addKpoint(kpoints[k].first, kpoints[k].second);
      kpoint->setAllCoefficients({coefficients});
      kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(4, 4));
      kpoint->setEigenvalues({energies[k]});
    }
  }
  ~FatbandFiles() override { removeFatbandFiles(); }

  void runFatbandStep() { ::runFatbandStep(crystal); }

  SyntheticCrystal crystal;
};

}  // namespace

// For one and two spins, the bands are orthonormal in a random S. Each band's column of weights
// (rows are functions) must sum to 1. Every k-point has weight 0, so all of them get weights.
TEST(HybIndCrystal, WeightsOfEveryReorthonormalisedBandSumToOne) {
  for (size_t spins : {1u, 2u}) {
    SCOPED_TRACE(spins);
    SyntheticCrystal crystal(spins, 8);
    addSPAtom(crystal, "ga", Eigen::Vector3d::Zero());
    addSPAtom(crystal, "as", Eigen::Vector3d(0.25, 0.25, 0.25));
    for (unsigned k = 0; k < 3; ++k) {
      lcaotest::ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.1 * k, 0, 0), 0.0);
      const Eigen::MatrixXcd overlap = randomOverlap(8, 10 + k);
      std::deque<Eigen::MatrixXcd> coefficients;
      for (unsigned s = 0; s < spins; ++s)
        coefficients.push_back(lcaotest::orthonormalBands(overlap, 8, 20 + 2 * k + s));
      kpoint->setAllCoefficients(coefficients);
      kpoint->setOverlapMatrix(overlap);
    }
    HybIndCrystal copy(crystal);
    copy.calcNormalizedCoefficients();
    for (const HybIndKpointPtr& kpoint : copy.getHybIndKpoints()) {
      const std::vector<Eigen::MatrixXd>& weights = kpoint->getNormalizedCoefficientMatrix();
      ASSERT_EQ(weights.size(), spins);
      for (const Eigen::MatrixXd& w : weights) {
        ASSERT_EQ(w.rows(), 8);
        ASSERT_EQ(w.cols(), 8);
        for (Eigen::Index b = 0; b < 8; ++b) EXPECT_NEAR(w.col(b).sum(), 1.0, sumRuleTolerance) << "band " << b;
      }
      // No hybridisation indicator is computed, so it stays empty.
      EXPECT_TRUE(kpoint->gethybdridizationIndicator().empty());
    }
  }
}

// Only the k-point of weight 0 gets weights. Afterwards the original crystal's coefficients and
// overlaps must compare equal to what was set.
TEST(HybIndCrystal, WeightsAreComputedOnlyAtTheZeroWeightKpointsAndLeaveTheCrystalUnchanged) {
  SyntheticCrystal crystal(1, 4);
  addSPAtom(crystal, "ga", Eigen::Vector3d::Zero());
  const Eigen::MatrixXcd overlap = randomOverlap(4, 3);
  const Eigen::MatrixXcd coefficients = lcaotest::orthonormalBands(overlap, 4, 4);
  for (double weight : {0.5, 0.0, 0.5}) {
    lcaotest::ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), weight);
    kpoint->setAllCoefficients({coefficients});
    kpoint->setOverlapMatrix(overlap);
  }
  {
    HybIndCrystal copy(crystal);
    copy.calcNormalizedCoefficients();
    ASSERT_EQ(copy.getHybIndKpoints().size(), 3u);
    EXPECT_TRUE(copy.getHybIndKpoints()[0]->getNormalizedCoefficientMatrix().empty());
    EXPECT_EQ(copy.getHybIndKpoints()[1]->getNormalizedCoefficientMatrix().size(), 1u);
    EXPECT_TRUE(copy.getHybIndKpoints()[2]->getNormalizedCoefficientMatrix().empty());
    // The k-point keeps its position, 1, in the crystal's list.
    EXPECT_EQ(copy.getHybIndKpoints()[1]->getIndex(), 1);
  }
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(crystal.kpoint(k).getCoefficientMatrix(0) == coefficients);
    EXPECT_TRUE(crystal.kpoint(k).getOverlapMatrix() == overlap);
  }
  // Once the copy is destroyed, nothing else holds the crystal's first k-point.
  EXPECT_EQ(crystal.getKpoints()[0].use_count(), 1);
}

TEST_F(FatbandFiles, ZeroWeightKpointsAreWrittenInTheFatbandLayout) {
  // For Ga this requests a shell, another shell, one orbital, the hybrid sp3 and the unknown name
  // x; As is not in the crystal. Element names match without regard to case.
  const ControlFileScope control("createFatband Ga 4s 4p 4p_x sp3 x\ncreateFatband as 4s\n");
  const RunLogCapture log;
  runFatbandStep();
  // The element-level warning comes first, then the announcement and the per-atom warnings. The
  // announcement lists only the names that yield files, ordered 4p, 4p_x, 4s rather than in
  // request order.
  EXPECT_EQ(withoutOpenLine(log.text()),
            "WARNING: the tervanein line \"createFatband as 4s\" is ignored: the crystal holds no As.\n"
            "\ncalculating FatBand for Atom: Ga1 Orbital(s): 4p 4p_x 4s \n"
            "WARNING: fat bands of the hybrid sp3 of Ga1 need an orbital-mixing indicator, which is not computed; "
            "FATBAND_Ga1_sp3.tervane is not written.\n"
            "WARNING: createFatband Ga1: x names no basis function or shell of Ga1; FATBAND_Ga1_x.tervane is not "
            "written.\n");
  for (const std::string warning :
       {"the tervanein line \"createFatband as 4s\" is ignored: the crystal holds no As.",
        "fat bands of the hybrid sp3 of Ga1 need an orbital-mixing indicator, which is not computed; "
        "FATBAND_Ga1_sp3.tervane is not written.",
        "createFatband Ga1: x names no basis function or shell of Ga1; FATBAND_Ga1_x.tervane is not written."}) {
    EXPECT_TRUE(isSummedUp(warning)) << warning;
  }
  // K-point 1, of weight 1, is left out: only the zero-weight k-points form the path. The header
  // spacing is compared exactly as written.
  const std::string path2 = "# K-Point 2 :  0.50000000000000 -0.25000000000000  0.00000000000000\n";
  const std::string path3 = "# K-Point 3 : 0.12500000000000 0.12500000000000 0.12500000000000\n";
  // the p shell adds its three functions: 0.64 of band 1, all of band 2
  EXPECT_EQ(readFile("FATBAND_Ga1_4p.tervane"),
            "# FATBAND for Ga1 4p NBANDS 2\n" + path2 +
                "2           -3.750            0.640\n"
                "2            1.000            1.000\n" +
                path3 +
                "3           -2.500            0.640\n"
                "3            2.250            1.000\n");
  EXPECT_EQ(readFile("FATBAND_Ga1_4s.tervane"),
            "# FATBAND for Ga1 4s NBANDS 2\n" + path2 +
                "2           -3.750            0.360\n"
                "2            1.000            0.000\n" +
                path3 +
                "3           -2.500            0.360\n"
                "3            2.250            0.000\n");
  // 4p_x is function 3, with -0.8 in band 2, so it has weight 0.64 there and 0 in band 1.
  EXPECT_EQ(readFile("FATBAND_Ga1_4p_x.tervane"),
            "# FATBAND for Ga1 4p_x NBANDS 2\n" + path2 +
                "2           -3.750            0.000\n"
                "2            1.000            0.640\n" +
                path3 +
                "3           -2.500            0.000\n"
                "3            2.250            0.640\n");
  // Refused requests leave no file behind.
  EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_sp3.tervane"));
  EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_x.tervane"));
}

TEST_F(FatbandFiles, ABandEnergyThatIsNotFiniteIsAnErrorNamingBandKpointAndSpinAndKeepsTheEarlierFile) {
  const ControlFileScope control("createFatband Ga 4s\n");
  for (const double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
    // Band 2 at the third k-point is made non-finite; the error must name it as band 2, k-point 3,
    // spin 1, counting from 1.
    crystal.kpoint(2).setEigenvalues({Eigen::Vector2d(-2.0, value)});
    std::ofstream("FATBAND_Ga1_4s.tervane") << "earlier\n";
    const RunLogCapture log;
    EXPECT_THROW(runFatbandStep(), ReportedError);
    const std::string word = std::isnan(value) ? "NaN" : value > 0 ? "+infinity" : "-infinity";
    EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: FATBAND_Ga1_4s.tervane: the energy of band 2 at k-point 3, spin 1 is " +
                                      word + ", not a finite number"));
    // The old content survives and no temporary remains, so the file is replaced only after a
    // complete write.
    EXPECT_EQ(readFile("FATBAND_Ga1_4s.tervane"), "earlier\n");
    EXPECT_TRUE(leftoverTemporaries(".").empty());
  }
}

TEST(HybIndCrystal, WithoutZeroWeightKpointsNoFatbandFileIsLeftAndAWarningSaysWhy) {
  // A self-consistent grid alone has no band path: a file of headers would pass for fat
  // bands, and one of an earlier run for this run's.
  removeFatbandFiles();
  const ControlFileScope control("createFatband Ga 4s\n");
  SyntheticCrystal crystal(1, 2, 0.5);
  addSPAtom(crystal, "ga", Eigen::Vector3d::Zero());
  for (double weight : {0.25, 0.75}) {
    lcaotest::ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), weight);
    kpoint->setAllCoefficients({Eigen::MatrixXcd::Identity(4, 2)});
    kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(4, 4));
    kpoint->setEigenvalues({Eigen::Vector2d(-1.0, 1.0)});
  }
  // A stale file must be gone after the run.
  std::ofstream("FATBAND_Ga1_4s.tervane") << "left from an earlier run\n";
  const RunLogCapture log;
  runFatbandStep(crystal);
  const std::string warning =
      "createFatband needs k-points of weight 0, which the calculation does not have; no FATBAND file is written. "
      "docs/guide.md says how to ask each DFT program for them.";
  EXPECT_THAT(log.text(), ::testing::HasSubstr("WARNING: " + warning + "\n"));
  // This warning must be the last one added to the summary.
  EXPECT_EQ(resultChangingWarnings().back(), warning);
  EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_4s.tervane"));
}

// With one k-point and two spins, both bands of spin 1 and then both of spin 2 follow one k-point
// header. 4s is fully in up band 1 and down band 2, giving weights 1, 0, 0, 1. The zero shift
// leaves the energies as given.
TEST(HybIndCrystal, SpinPolarisedBlocksHoldAllBandsOfSpinOneThenOfSpinTwo) {
  removeFatbandFiles();
  SyntheticCrystal crystal(2, 2, 0.0);
  addSPAtom(crystal, "ga", Eigen::Vector3d::Zero());
  lcaotest::ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d(0.5, 0.5, 0.5), 0.0);
  Eigen::MatrixXcd up = Eigen::MatrixXcd::Zero(4, 2), down = Eigen::MatrixXcd::Zero(4, 2);
  up(0, 0) = down(1, 0) = 1.0;
  up(1, 1) = down(0, 1) = 1.0;
  kpoint->setAllCoefficients({up, down});
  kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(4, 4));
  kpoint->setEigenvalues({Eigen::Vector2d(-1.0, 1.0), Eigen::Vector2d(-0.5, 1.5)});
  const ControlFileScope control("createFatband ga 4s\n");
  runFatbandStep(crystal);
  EXPECT_EQ(readFile("FATBAND_Ga1_4s.tervane"),
            "# FATBAND for Ga1 4s NBANDS 2\n"
            "# K-Point 1 : 0.50000000000000 0.50000000000000 0.50000000000000\n"
            "1           -1.000            1.000\n"
            "1            1.000            0.000\n"
            "1           -0.500            0.000\n"
            "1            1.500            1.000\n");
  removeFatbandFiles();
}

// Each control text without a usable request must give exactly one warning line and write no file.
TEST_F(FatbandFiles, NothingIsWrittenWithoutARequestForThatElementAndAWarningSaysWhy) {
  struct Case {
    std::string control;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"useOrbitalMixingIndicator\n",
       "useOrbitalMixingIndicator changes nothing: tervane computes no orbital-mixing indicator, so the fat bands of "
       "the hybrids sp, sp2, sp3 and d2sp3 are not written; createFatband alone writes those of shells and "
       "orbitals."},
      {"createFatband\n", "the tervanein line \"createFatband\" names no element; it is ignored."},
      {"createFatband as 4s\n", "the tervanein line \"createFatband as 4s\" is ignored: the crystal holds no As."},
      {"createFatband Ga\n", "the tervanein line \"createFatband Ga\" names no orbital of Ga; it is ignored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const ControlFileScope control(c.control);
    const RunLogCapture log;
    runFatbandStep();
    EXPECT_EQ(withoutOpenLine(log.text()), "WARNING: " + c.warning + "\n");
    EXPECT_TRUE(isSummedUp(c.warning));
    EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_4s.tervane"));
  }
}

// Every name for Ga is refused (only 4s exists, and the hybrid is not computed), so the atom is
// never announced.
TEST_F(FatbandFiles, AnAtomWithoutAnyNameThatYieldsAFileIsNotAnnounced) {
  const ControlFileScope control("createFatband Ga sp3 5s\n");
  const RunLogCapture log;
  runFatbandStep();
  EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("calculating FatBand")));
  EXPECT_TRUE(isSummedUp("fat bands of the hybrid sp3 of Ga1 need an orbital-mixing indicator, which is not "
                         "computed; FATBAND_Ga1_sp3.tervane is not written."));
  EXPECT_TRUE(isSummedUp(
      "createFatband Ga1: 5s names no basis function or shell of Ga1; FATBAND_Ga1_5s.tervane is not written."));
  EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_sp3.tervane"));
  EXPECT_FALSE(boost::filesystem::exists("FATBAND_Ga1_5s.tervane"));
}

// A directory at the file's path makes opening it for writing fail.
TEST_F(FatbandFiles, FileThatCannotBeWrittenIsAnErrorNamingIt) {
  boost::filesystem::create_directory("FATBAND_Ga1_4s.tervane");
  const ControlFileScope control("createFatband ga 4s\n");
  const RunLogCapture log;
  EXPECT_THROW(runFatbandStep(), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: could not open FATBAND_Ga1_4s.tervane for writing\n"));
}
