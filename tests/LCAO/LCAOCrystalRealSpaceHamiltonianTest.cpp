// The real-space Hamiltonian file of a synthetic crystal whose Hamilton matrices are
// Bloch sums of real-space matrices chosen by the test: the file must give those
// matrices back, in the order and layout of the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

#include "../IO/runLogCapture.h"
#include "hamiltonTestSupport.h"

namespace {

using ::testing::HasSubstr;
using hamiltontest::HamiltonCrystal;
using hamiltontest::RealSpaceMatrices;

// Tests that check whether the file is written remove it first, so that a file left by an earlier
// test cannot pass the check.
const std::string filename = "RealSpaceHamiltonians.tervane";
//! the written values have 8 decimals
constexpr double writtenTolerance = 6e-9;
// The expected third header line, ending in a trailing space.
const std::string headerLine3 =
    "The matrices are defined by X(\\vec T) = N_k^{-1} \\sum_{\\vec k} X(\\vec k) exp(2 \\pi i \\vec k \\cdot "
    "\\vec T) ";

//! a crystal of 3 basis functions on a 3 x 3 x 3 grid, spin s built from realSpace[s]
struct GridCrystal {
  explicit GridCrystal(size_t spins) : crystal(spins, 3) {
    // Each spin gets its own set of chosen matrices, with a different last argument per spin, so
    // mixing up the spins would show.
    for (size_t s = 0; s < spins; ++s) realSpace.push_back(hamiltontest::chosenRealSpaceMatrices(1, 3, 20 + s));
    crystal.fillGrid(3, realSpace);
  }
  HamiltonCrystal crystal;
  // realSpace[s] maps a translation tuple to the 3 x 3 matrix that the grid of spin s was built
  // from.
  std::vector<RealSpaceMatrices> realSpace;
};

//! the positions of the "basisfunction" title lines of the real and imaginary blocks
std::vector<std::size_t> blockTitles(const std::vector<std::string>& lines) {
  std::vector<std::size_t> titles;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("       basisfunction") == 0) titles.push_back(i);
  return titles;
}

TEST(RealSpaceHamiltonian, WithoutLayersWritesTheHomeCellOncePerSpinAsTheWeightedMeanOfHk) {
  lcaotest::ControlFileScope control("RealSpaceHamiltonian\n");
  std::remove(filename.c_str());
  GridCrystal grid(2);
  RunLogCapture log;
  grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian");
  // Without layers only the home cell is written, hence 1 translation vector.
  EXPECT_EQ(log.text(), "\ncalculating real-space Hamiltonians... with 1 translation vectors");

  const std::vector<std::string> lines = hamiltontest::lines(lcaotest::readFile(filename));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "This file contains 1 matrices per spin channel");
  EXPECT_EQ(lines[1], "with the dimensions of 3 x 3");
  EXPECT_EQ(lines[2], headerLine3);
  // Per spin: an empty line, the title, the blank that ends the empty description, the parts.
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "Real-space Hamiltonian for spin 1");
  EXPECT_EQ(lines[5], " ");
  EXPECT_EQ(lines[6], " Real parts");
  const std::vector<std::size_t> titles = blockTitles(lines);
  // 2 spins times a real and an imaginary block give 4 titles.
  ASSERT_EQ(titles.size(), 4u);
  // The first row under a title starts with 14 spaces and then the basis function name.
  EXPECT_EQ(lines[titles[0] + 1].substr(0, 20), std::string(14, ' ') + "Si1_1s");
  EXPECT_EQ(lines[titles[1] - 1], " Imag parts");
  // Counting back from a title: the spin heading, the blank line, " Real parts", then the title.
  EXPECT_EQ(lines[titles[2] - 3], "Real-space Hamiltonian for spin 2");
  for (int s = 0; s < 2; ++s) {
    const Eigen::MatrixXd real = hamiltontest::blockValues(lines, titles[2 * s], 3);
    const Eigen::MatrixXd imag = hamiltontest::blockValues(lines, titles[2 * s + 1], 3);
    // Rounding to 8 decimals errs by at most 5e-9, which is below the tolerance of 6e-9.
    EXPECT_LT((real - grid.realSpace[s].at(std::make_tuple(0, 0, 0))).cwiseAbs().maxCoeff(), writtenTolerance);
    // The home-cell matrix must come out exactly real.
    EXPECT_EQ(imag, Eigen::MatrixXd::Zero(3, 3));
  }
}

TEST(RealSpaceHamiltonian, LayersGiveTheCubeOfTranslationsInOrderWithLengthAndNorm) {
  lcaotest::ControlFileScope control("RealSpaceHamiltonian LAYERS 1\nRealSpaceHamiltonian layers 3\n");
  GridCrystal grid(1);
  RunLogCapture log;
  grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian");
  // The file holds 27 = 3^3 translations: the cube of steps -1 to 1 that translationCube(1) lists.
  EXPECT_EQ(log.text(), "\ncalculating real-space Hamiltonians... with 27 translation vectors");

  const std::vector<std::string> lines = hamiltontest::lines(lcaotest::readFile(filename));
  EXPECT_EQ(lines[0], "This file contains 27 matrices per spin channel");
  const std::vector<std::size_t> titles = blockTitles(lines);
  // 27 translations times a real and an imaginary block give 54 titles.
  ASSERT_EQ(titles.size(), 54u);
  EXPECT_EQ(lines[4], "Real-space Hamiltonian for spin 1");
  EXPECT_EQ(lines[5], "Translation vector: -1 -1 -1");
  // The length of (-1, -1, -1) is the square root of 3.
  EXPECT_THAT(lines[6], HasSubstr("Length of T: 1.73205 Norm (Sp(X^H X)): "));
  const std::vector<Eigen::Vector3d> cube = translationCube(1);
  for (std::size_t t = 0; t < cube.size(); ++t) {
    const std::size_t real = titles[2 * t];
    std::ostringstream translation;
    // The line is formatted by Eigen's stream output of the row vector, which pads each entry to
    // the widest one, as in "-1 -1  0".
    translation << "Translation vector: " << cube[t].transpose();
    EXPECT_EQ(lines[real - 3], translation.str());
    const Eigen::MatrixXd& chosen = grid.realSpace[0].at(hamiltontest::key(cube[t]));
    const std::string lengthLine = lines[real - 2];
    // The number starts 5 characters after "X)): ".
    const double norm = std::stod(lengthLine.substr(lengthLine.find("X)): ") + 5));
    // Sp(X^H X) of a real matrix is its squared Frobenius norm. The relative tolerance allows for
    // the few digits that are printed.
    EXPECT_NEAR(norm, chosen.squaredNorm(), 1e-5 * chosen.squaredNorm());
    EXPECT_LT((hamiltontest::blockValues(lines, real, 3) - chosen).cwiseAbs().maxCoeff(), writtenTolerance);
  }
  // The translations change with the last component fastest.
  EXPECT_EQ(lines[titles[2] - 3], "Translation vector: -1 -1  0");
  // Title 26 is the 14th translation, (0, 0, 0), and the zero vector is printed without padding.
  EXPECT_EQ(lines[titles[26] - 3], "Translation vector: 0 0 0");
  EXPECT_EQ(lines[titles[26] - 2].substr(0, 33), "Length of T: 0 Norm (Sp(X^H X)): ");
  // Title 28 is (0, 0, 1), one step long.
  EXPECT_EQ(lines[titles[28] - 2].substr(0, 33), "Length of T: 1 Norm (Sp(X^H X)): ");
}

TEST(RealSpaceHamiltonian, NegativeLayersAreRefusedQuotingTheLineAndWriteNoFile) {
  // The keyword is recognised in lower case too, and a negative layer count is refused.
  lcaotest::ControlFileScope control("realspacehamiltonian layers -2\n");
  std::remove(filename.c_str());
  GridCrystal grid(1);
  RunLogCapture log;
  EXPECT_THROW(grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian"), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: the line \"realspacehamiltonian layers -2\" of tervanein is "
                                               "refused: RealSpaceHamiltonian takes after \"layers\" a whole number "
                                               "of lattice layers from 0 to 50, not -2.\n"));
  // A refused line leaves no file behind.
  EXPECT_FALSE(boost::filesystem::exists(filename));
}

TEST(RealSpaceHamiltonian, WithoutItsKeywordTouchesNothing) {
  // A line for another keyword does not trigger the Hamiltonian output: the log stays empty and no
  // file appears.
  lcaotest::ControlFileScope control("RealSpaceOverlap layers 1\n");
  std::remove(filename.c_str());
  GridCrystal grid(1);
  RunLogCapture log;
  grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian");
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(boost::filesystem::exists(filename));
}

TEST(RealSpaceHamiltonian, AnUnwritableFileOrMissingHamiltonMatricesAreErrors) {
  lcaotest::ControlFileScope control("RealSpaceHamiltonian\n");
  GridCrystal grid(1);
  std::remove(filename.c_str());
  // A directory with the file's name makes the file fail to open for writing.
  boost::filesystem::create_directory(filename);
  {
    RunLogCapture log;
    EXPECT_THROW(grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian"), std::runtime_error);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open RealSpaceHamiltonians.tervane for writing\n"));
  }
  boost::filesystem::remove(filename);

  // With the Hamilton matrices freed, the error names k-point 1, counting from 1, and no partial
  // file remains.
  grid.crystal.freeFockianMatrices();
  RunLogCapture log;
  EXPECT_THROW(grid.crystal.calcAndWriteSlaterKosterMatrix("Hamiltonian"), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: k-point 1 holds no Hamilton matrices"));
  EXPECT_FALSE(boost::filesystem::exists(filename));
}

}  // namespace
