// The band-resolved k-space COHP: every matrix shares the band energy among the
// basis pairs, and the band files hold the selected k-points in order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "../IO/runLogCapture.h"
#include "LCAO/kspaceCohp.h"
#include "hamiltonTestSupport.h"
#include "utils/resultWarnings.h"

namespace {

using ::testing::HasSubstr;
using hamiltontest::HamiltonCrystal;

// Compared with exact eigenvalues, this tolerance only absorbs floating rounding.
constexpr double sumRuleTolerance = 1e-12;
//! the written values have 8 decimals
constexpr double writtenTolerance = 6e-9;

//! a Hermitian matrix with the given eigenvalues and random eigenvectors
Eigen::MatrixXcd hermitianWithSpectrum(const Eigen::VectorXd& energies, unsigned seed) {
  const Eigen::Index n = energies.size();
  // The QR factor of a random complex matrix is unitary, and multiplying by the identity turns
  // Eigen's Householder sequence into a dense n × n matrix. U diag(E) U† is then Hermitian with
  // eigenvalues E, and the seed makes it repeatable.
  const Eigen::HouseholderQR<Eigen::MatrixXcd> qr(lcaotest::randomComplex(n, n, seed));
  const Eigen::MatrixXcd unitary = qr.householderQ() * Eigen::MatrixXcd::Identity(n, n);
  return unitary * energies.cast<std::complex<double>>().asDiagonal() * unitary.adjoint();
}

TEST(KspaceCohpMatrix, IsSymmetricAndItsEntriesAddUpToTheBandEnergy) {
  const Eigen::VectorXd energies = (Eigen::VectorXd(6) << -7.5, -3.25, -0.5, 0.0, 1.75, 9.0).finished();
  const Eigen::MatrixXcd h = hermitianWithSpectrum(energies, 3);
  // SelfAdjointEigenSolver sorts eigenvalues in ascending order, and energies is given in
  // ascending order, so eigenvector column b belongs to energies(b).
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(h);
  for (Eigen::Index b = 0; b < 6; ++b) {
    const Eigen::MatrixXd m = kspaceCohpMatrix(h, eigen.eigenvectors().col(b));
    // For a normalized eigenvector c, the entries must add up to c† H c, which is its eigenvalue.
    EXPECT_NEAR(m.sum(), energies(b), sumRuleTolerance) << b;
    EXPECT_LT((m - m.transpose()).cwiseAbs().maxCoeff(), sumRuleTolerance) << b;
  }
  // Two equal functions coupled by t: the bonding band (1, 1)/sqrt 2 puts e/2 on each
  // site and t/2 on each bond.
  Eigen::MatrixXcd dimer(2, 2);
  // Site energy -2 and coupling -1.5. For the bonding vector with both components 1/√2, each entry
  // is half the matching Hamilton element, and -1 - 0.75 - 0.75 - 1 = -3.5, the bonding
  // eigenvalue.
  dimer << -2.0, -1.5, -1.5, -2.0;
  const Eigen::MatrixXd m = kspaceCohpMatrix(dimer, Eigen::VectorXcd::Constant(2, std::sqrt(0.5)));
  EXPECT_NEAR(m(0, 0), -1.0, sumRuleTolerance);
  EXPECT_NEAR(m(0, 1), -0.75, sumRuleTolerance);
  EXPECT_NEAR(m(1, 0), -0.75, sumRuleTolerance);
}

//! a crystal of 3 basis functions and 2 spins with four k-points: two of the grid, one of
//! weight exactly 0 and one of weight 1e-12
struct BandCrystal {
  // The first constructor argument is the spin count and the second the number of basis functions,
  // as the one-spin crystal with 2 × 2 matrices further down shows.
  BandCrystal() : crystal(2, 3) {
    const std::vector<Eigen::Vector3d> places = {
        {0.0, 0.0, 0.0}, {0.5, 0.0, 0.0}, {0.0, 0.5, 0.25}, {0.25, 0.25, 0.25}};
    // The fourth weight, 1e-12, must not be selected: without "all", only a weight of exactly 0
    // counts.
    const std::vector<double> weights = {0.5, 0.5, 0.0, 1e-12};
    for (std::size_t k = 0; k < places.size(); ++k) {
      std::vector<Eigen::MatrixXcd> spins;
      for (unsigned s = 0; s < 2; ++s) {
        // Shifting by 0.1 per k-point and 0.01 per spin makes every caption's eigenvalue distinct.
        // At k-point index 2 and spin 0, band 1 is -1.23456 + 0.2 = -1.03456, written as -1.0346.
        const Eigen::Vector3d shift = Eigen::Vector3d::Constant(0.1 * double(k) + 0.01 * s);
        spins.push_back(hermitianWithSpectrum(Eigen::Vector3d(-1.23456, 0.5, 2.0) + shift, 10 * k + s));
      }
      crystal.addHamiltonKpoint(places[k], weights[k], spins);
    }
  }
  HamiltonCrystal crystal;
};

// Band numbers in file names start at 1.
std::string bandFile(int band) { return "KspaceCOHPBand" + std::to_string(band) + ".tervane"; }

//! the positions of the "basisfunction" title lines
std::vector<std::size_t> blockTitles(const std::vector<std::string>& lines) {
  std::vector<std::size_t> titles;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("       basisfunction") == 0) titles.push_back(i);
  return titles;
}

TEST(KspaceCOHP, WithoutAllWritesOnlyTheKpointsOfWeightExactlyZeroOneFilePerBand) {
  lcaotest::ControlFileScope control("kspaceCOHP\n");
  BandCrystal band;
  RunLogCapture log;
  band.crystal.calcKspaceCOHP();
  EXPECT_EQ(log.text(), "");
  // Index 2 is the k-point of weight exactly 0, the only one written without "all".
  const LCAOKpoint& kpoint = *band.crystal.getKpoints()[2];
  for (int b = 1; b <= 3; ++b) {
    const std::vector<std::string> lines = hamiltontest::lines(lcaotest::readFile(bandFile(b)));
    ASSERT_FALSE(lines.empty()) << bandFile(b);
    EXPECT_EQ(lines[0], "#COHP_munujk matrix Spins 2 kpoints 1");
    const std::vector<std::size_t> titles = blockTitles(lines);
    ASSERT_EQ(titles.size(), 2u);
    // One header line, then for each of the 2 spins a caption line, a title line and 3 matrix
    // rows.
    EXPECT_EQ(lines.size(), 1u + 2u * 5u);
    for (int s = 0; s < 2; ++s) {
      // b counts from 1 in file names, while the eigenvalue vector counts from 0.
      const double energy = kpoint.getEigenvalues(s)(b - 1);
      char expected[32];
      std::snprintf(expected, sizeof expected, "%.4f", energy);
      // The caption is the line just above each title, with the eigenvalue to 4 decimals and the
      // fractional position as written.
      EXPECT_THAT(lines[titles[s] - 1], HasSubstr("COHP_munujk matrix for spin " + std::to_string(s + 1) +
                                                  " eigenvalue " + expected + " (eV) kpoint 3 at    0  0.5 0.25 (frac) or "));
      EXPECT_THAT(lines[titles[s] - 1], ::testing::EndsWith(" (cart)"));
      const Eigen::MatrixXd m = hamiltontest::blockValues(lines, titles[s], 3);
      // Nine written entries, each off by up to writtenTolerance, are added up.
      EXPECT_NEAR(m.sum(), energy, 9 * writtenTolerance);
      EXPECT_LT((m - m.transpose()).cwiseAbs().maxCoeff(), 2 * writtenTolerance);
    }
  }
  // The spectra were chosen: band 1 of spin 1 at the third k-point lies at -1.23456 + 0.2.
  EXPECT_THAT(lcaotest::readFile(bandFile(1)), HasSubstr("for spin 1 eigenvalue -1.0346 (eV) kpoint 3 at"));
  EXPECT_THAT(lcaotest::readFile(bandFile(1)), HasSubstr("for spin 2 eigenvalue -1.0246 (eV) kpoint 3 at"));
}

TEST(KspaceCOHP, TheWordAllInAnyCaseOrInsideAWordSelectsEveryKpointInOrderSpinInside) {
  // "overall" contains "all" and so selects every k-point too, matching the test's name.
  for (const std::string request : {"kspaceCOHP all", "KSPACECOHP ALL", "kspacecohp overall"}) {
    lcaotest::ControlFileScope control(request + "\n");
    BandCrystal band;
    band.crystal.calcKspaceCOHP();
    const std::vector<std::string> lines = hamiltontest::lines(lcaotest::readFile(bandFile(2)));
    ASSERT_FALSE(lines.empty()) << request;
    EXPECT_EQ(lines[0], "#COHP_munujk matrix Spins 2 kpoints 4") << request;
    const std::vector<std::size_t> titles = blockTitles(lines);
    ASSERT_EQ(titles.size(), 8u) << request;
    // Blocks go k-point by k-point with the spins inside: block / 2 gives the k-point and block %
    // 2 the spin, both counted from 1.
    for (std::size_t block = 0; block < 8; ++block) {
      const std::string kpoint = " (eV) kpoint " + std::to_string(block / 2 + 1) + " at ";
      EXPECT_THAT(lines[titles[block] - 1], HasSubstr("for spin " + std::to_string(block % 2 + 1) + " eigenvalue "));
      EXPECT_THAT(lines[titles[block] - 1], HasSubstr(kpoint));
    }
  }
}

// "all" is the one option: another word is named and ignored, and the k-points of weight 0
// are written as without it.
TEST(KspaceCOHP, AWordThatIsNoOptionIsNamedAndIgnored) {
  // named lists the words each request must warn about, in order; kpoints is the count the header
  // must show.
  struct Case {
    std::string request;
    std::vector<std::string> named;
    int kpoints;
  };
  // "al 2" warns twice and selects only the zero-weight k-point, while in "all bands" only "bands"
  // is warned about and all 4 k-points are still written.
  for (const Case& c : {Case{"kspaceCOHP bogus", {"bogus"}, 1}, Case{"kspaceCOHP al 2", {"al", "2"}, 1},
                        Case{"kspaceCOHP all bands", {"bands"}, 4}, Case{"kspaceCOHP ALL", {}, 4}}) {
    SCOPED_TRACE(c.request);
    lcaotest::ControlFileScope control(c.request + "\n");
    BandCrystal band;
    const RunLogCapture log;
    band.crystal.calcKspaceCOHP();
    std::string expected;
    for (const std::string& word : c.named)
      expected += "WARNING: the line \"" + c.request + "\" of tervanein: \"" + word +
                  "\" is no option of kspaceCOHP, which takes only \"all\"; it is ignored.\n";
    EXPECT_EQ(log.text(), expected);
    const std::vector<std::string> lines = hamiltontest::lines(lcaotest::readFile(bandFile(1)));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "#COHP_munujk matrix Spins 2 kpoints " + std::to_string(c.kpoints));
  }
}

TEST(KspaceCOHP, WithoutAZeroWeightKpointRemovesTheFilesOfThePresentBandsOnlyAndSaysWhy) {
  // Files of headers alone would pass for a k-space COHP of no k-point.
  lcaotest::ControlFileScope control("kspaceCOHP\n");
  HamiltonCrystal crystal(1, 2);
  // The only k-point has weight 1, so there is none of weight 0.
  crystal.addHamiltonKpoint(Eigen::Vector3d::Zero(), 1.0, {hermitianWithSpectrum(Eigen::Vector2d(-1.0, 1.0), 1)});
  // Band 1 belongs to this two-band crystal and must be removed; band 5 does not, and must
  // survive.
  std::ofstream(bandFile(1)) << "left from an earlier run\n";
  std::ofstream(bandFile(5)) << "left from an earlier run\n";
  const RunLogCapture log;
  crystal.calcKspaceCOHP();
  const std::string warning =
      "kspaceCOHP needs k-points of weight 0, which the calculation does not have; no KspaceCOHPBand*.tervane file "
      "is written; \"kspaceCOHP all\" takes every k-point. docs/guide.md says how to ask each DFT program for them.";
  EXPECT_EQ(log.text(), "WARNING: " + warning + "\n");
  // The warning is also recorded among the result-changing warnings, without the "WARNING: "
  // prefix.
  EXPECT_EQ(resultChangingWarnings().back(), warning);
  EXPECT_FALSE(boost::filesystem::exists(bandFile(1)));
  EXPECT_FALSE(boost::filesystem::exists(bandFile(2)));
  EXPECT_EQ(lcaotest::readFile(bandFile(5)), "left from an earlier run\n");
  std::remove(bandFile(5).c_str());
}

TEST(KspaceCOHP, WithoutItsKeywordWritesNothing) {
  // With a space inside, "kspace COHP" is not the keyword, so nothing is written even with "all".
  lcaotest::ControlFileScope control("kspace COHP all\n");
  std::remove(bandFile(1).c_str());
  BandCrystal band;
  band.crystal.calcKspaceCOHP();
  EXPECT_FALSE(boost::filesystem::exists(bandFile(1)));
}

TEST(KspaceCOHP, AnUnwritableBandFileOrMissingHamiltonMatricesAreErrors) {
  lcaotest::ControlFileScope control("kspaceCOHP all\n");
  BandCrystal band;
  std::remove(bandFile(2).c_str());
  // A folder that holds a file can be neither removed nor replaced by the band file.
  boost::filesystem::create_directory(bandFile(2));
  std::ofstream(bandFile(2) + "/inside") << "x";
  {
    RunLogCapture log;
    EXPECT_THROW(band.crystal.calcKspaceCOHP(), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open KspaceCOHPBand2.tervane for writing\n"));
  }
  boost::filesystem::remove_all(bandFile(2));

  // With the Hamilton matrices freed, the next run must fail and name k-point 1, counted from 1.
  band.crystal.freeFockianMatrices();
  RunLogCapture log;
  EXPECT_THROW(band.crystal.calcKspaceCOHP(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: k-point 1 holds no Hamilton matrices"));
}

}  // namespace
