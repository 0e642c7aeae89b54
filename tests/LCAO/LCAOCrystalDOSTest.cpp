// Projected and total densities of states on a synthetic crystal whose bands are
// orthonormal in the basis, so that sum rules fix the integrals exactly, and the
// layout of the DOS file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/controlValueChecks.h"
#include "LCAO/lcaoTestSupport.h"
#include "common/parameters.h"
#include "support/textLines.h"

namespace {

using lcaotest::ControlFileScope;
using lcaotest::SyntheticCrystal;
using ::testing::HasSubstr;

//! Gaussian-smeared integrals this far (in sigma) from every band are exact in double precision
constexpr double exactTolerance = 1e-10;

//! a crystal of two atoms (two s functions on the first, three functions on the second), three
//! weighted k-points with a random positive-definite overlap (or the identity) and bands
//! orthonormal in it; band n of spin s lies at energies[n] + 0.1 s + 0.05 k
std::unique_ptr<SyntheticCrystal> makeCrystal(size_t spins, const std::vector<double>& energies,
                                              bool identityOverlap = false) {
  // The second argument is the band count, so every k-point and spin carries one band per entry of
  // energies.
  auto crystal = std::make_unique<SyntheticCrystal>(spins, energies.size(), 0.0);
  const AtomPtr first = crystal->addSyntheticAtom("si", Eigen::Vector3d::Zero());
  // Basis order matters to every pair index below: functions 0 and 1 sit on the first atom and 2,
  // 3 and 4 on the second, and the DOSCAR test expects their labels as "3s 4s" and "2s 2p_x
  // 3d_xy".
  crystal->addBasisFunction(first, 3, 0, 0);
  crystal->addBasisFunction(first, 4, 0, 0);
  const AtomPtr second = crystal->addSyntheticAtom("c", Eigen::Vector3d(0.5, 0.5, 0.5));
  crystal->addBasisFunction(second, 2, 0, 0);
  crystal->addBasisFunction(second, 2, 1, 1);
  crystal->addBasisFunction(second, 3, 2, -2);
  // Must equal the number of addBasisFunction calls above, since the overlap and coefficient
  // matrices are built with this size.
  const Eigen::Index n = 5;
  // The k-point weights add up to 1, so a band counts its full occupation once over the three
  // k-points.
  const double weights[3] = {0.5, 0.25, 0.25};
  for (int k = 0; k < 3; ++k) {
    lcaotest::ProbedKpointPtr kpoint = crystal->addKpoint(Eigen::Vector3d(0.1 * k, 0.0, 0.2), weights[k]);
    // The overlap is the identity plus 0.08 (N + N^H), which is Hermitian by construction. The
    // seed 11 + k gives each k-point its own fixed noise, so runs are repeatable.
    Eigen::MatrixXcd overlap = Eigen::MatrixXcd::Identity(n, n);
    if (!identityOverlap) {
      const Eigen::MatrixXcd noise = 0.08 * lcaotest::randomComplex(n, n, 11u + static_cast<unsigned>(k));
      overlap += noise + noise.adjoint();
    }
    // The overlap is set before the bands are built, because orthonormalBands makes the
    // coefficients orthonormal in this same matrix.
    kpoint->setOverlapMatrix(overlap);
    std::deque<Eigen::MatrixXcd> coefficients;
    std::vector<Eigen::VectorXd> eigenvalues;
    for (size_t s = 0; s < spins; ++s) {
      // Seeds are 40 + 3s + k: 40, 41 and 42 for spin 0 and 43, 44 and 45 for spin 1, so no two
      // (spin, k) pairs share coefficients.
      coefficients.push_back(lcaotest::orthonormalBands(overlap, static_cast<Eigen::Index>(energies.size()),
                                                        40u + static_cast<unsigned>(3 * s + k)));
      Eigen::VectorXd bandEnergies(static_cast<Eigen::Index>(energies.size()));
      for (size_t b = 0; b < energies.size(); ++b)
        bandEnergies(static_cast<Eigen::Index>(b)) = energies[b] + 0.1 * s + 0.05 * k;
      eigenvalues.push_back(bandEnergies);
    }
    // There is one coefficient matrix and one eigenvalue vector per spin, in spin order.
    kpoint->setAllCoefficients(coefficients);
    kpoint->setEigenvalues(eigenvalues);
  }
  return crystal;
}

//! grid row of the energy e on the window [min, max] with points points
Eigen::Index rowOf(double e, double min, double max, int points) {
  // The energy is mapped linearly onto rows 0 to points-1 and rounded to the nearest row. Example:
  // e = 0 on [-10, 10] with 401 points gives 10/20 × 400 = row 200.
  return static_cast<Eigen::Index>(std::lround((e - min) / (max - min) * (points - 1)));
}

//! one tetrahedron over the crystal's first k-points (k-point 0 taken twice), weight 1
void addOneTetrahedron(SyntheticCrystal& crystal) {
  tetrahedron t;
  // K-point 0 is used for two corners, so the corner energies of a band are its values at k = 0,
  // 1, 2, 0.
  const int corners[4] = {0, 1, 2, 0};
  // The corners hold raw pointers into the crystal's k-points, so the tetrahedron is only valid
  // while the crystal lives.
  for (int c = 0; c < 4; ++c) t.corner[c] = crystal.getKpoints()[static_cast<size_t>(corners[c])].get();
  t.weight = 1.0;
  crystal.setTetrahedra(Tetrahedra{t});
}

TEST(LCAOCrystalDOS, IntegratedGaussianTotalDosCountsTwoElectronsPerOrthonormalBand) {
  const ControlFileScope control("");
  for (size_t spins : {1u, 2u}) {
    auto crystal = makeCrystal(spins, {-5.0, -4.0, 3.0});
    crystal->setStoredWindow(-10.0, 10.0, 401);
    crystal->setupProjectedMatrix("DOS");
    for (int s = 0; s < static_cast<int>(spins); ++s) {
      const curve total = crystal->getTDOS(s);
      // Electrons per band in one spin channel: 2 with one spin and 1 with two spins.
      const double perBand = 3.0 - static_cast<double>(spins);
      // Fermi level 0 lies in the gap: the two occupied bands; the top of the window: all three.
      EXPECT_NEAR(total(rowOf(0.0, -10, 10, 401), 1), 2 * perBand, exactTolerance) << spins;
      // Row 400 is the top of the window, E = 10.
      EXPECT_NEAR(total(400, 1), 3 * perBand, exactTolerance) << spins;
      // Row 0 is E = -10, far below every band, so nothing has been counted yet.
      EXPECT_NEAR(total(0, 1), 0.0, exactTolerance);
      // the density integrates back to the count (rectangle rule on the mean densities)
      EXPECT_NEAR(total.col(0).tail(400).sum() * 0.05, 3 * perBand, 1e-9);
    }
    // The cache is released before the crystal is replaced with the other spin count.
    crystal->freePDOS();
  }
}

// The start of a run refuses a bad width with the lines the smearing step itself writes.
TEST(LCAOCrystalDOS, ABadSmearingWidthIsRefusedByTheStepAsAtTheStartOfTheRun) {
  const ControlFileScope control("GaussianSmearingWidth -0.5\n");
  std::string atStart, byStep;
  {
    const RunLogCapture log;
    EXPECT_THROW(checkControlFileValues(), std::runtime_error);
    atStart = log.text();
  }
  {
    auto crystal = makeCrystal(1, {-5.0, -4.0, 3.0});
    crystal->setStoredWindow(-10.0, 10.0, 401);
    const RunLogCapture log;
    // Preparing the DOS cache reads and checks the width itself, so a bad value fails here even
    // without the start-of-run check.
    EXPECT_THROW(crystal->setupProjectedMatrix("DOS"), std::runtime_error);
    byStep = log.text();
  }
  // an "ERROR: " line first ends a line that an earlier message left open
  for (std::string* text : {&atStart, &byStep})
    if (!text->empty() && text->front() == '\n') text->erase(0, 1);
  EXPECT_EQ(atStart, "ERROR: \"GaussianSmearingWidth\" must be a positive width in eV.\n");
  EXPECT_EQ(byStep, atStart);
}

TEST(LCAOCrystalDOS, TetrahedronTotalDosCountsTwoElectronsPerOrthonormalBandAndSkipsTetrahedraAtTheTop) {
  const ControlFileScope control("");
  // Both tetrahedron variants must give the same integrals, 4 at the gap and 6 at the top, for the
  // three bands with one spin.
  for (const std::string& controlText : {std::string(""), std::string("useOriginalTetrahedronMethod\n")}) {
    // The control text is replaced while the scope is open. It is cleared after the loop so the
    // second loop runs with the default method.
    controlFileAsString = controlText;
    auto crystal = makeCrystal(1, {-5.0, -4.0, 3.0});
    addOneTetrahedron(*crystal);
    crystal->setStoredWindow(-10.0, 10.0, 401);
    crystal->setupProjectedMatrix("DOS");
    const curve total = crystal->getTDOS(0);
    // One spin gives 2 electrons per band, so the two occupied bands give 4 and all three give 6.
    EXPECT_NEAR(total(rowOf(0.0, -10, 10, 401), 1), 4.0, exactTolerance) << controlText;
    EXPECT_NEAR(total(400, 1), 6.0, exactTolerance) << controlText;
    // A positive density somewhere shows the tetrahedron path produced a curve and did not only
    // fill the integral.
    EXPECT_GT(total.col(0).maxCoeff(), 0.0);
  }
  controlFileAsString.clear();
  // Corner energies of the top band: 3.0, 3.05, 3.1, 3.0. A window ending at the lowest
  // corner skips the band; ending just above it, the band contributes.
  for (const double top : {3.0, 3.0 + 1e-3}) {
    // A single band whose corner energies are 3.0, 3.05, 3.1 and 3.0, from the k-shift of 0.05 per
    // k-point.
    auto crystal = makeCrystal(1, {3.0});
    addOneTetrahedron(*crystal);
    // With 41 points, row 40 is the top of the window.
    crystal->setStoredWindow(-1.0, top, 41);
    crystal->setupProjectedMatrix("DOS");
    const curve total = crystal->getTDOS(0);
    if (top == 3.0) {
      // Every entry, density and integral alike, must be exactly zero when the window ends at the
      // lowest corner.
      EXPECT_EQ(total.abs().maxCoeff(), 0.0);
    } else {
      EXPECT_GT(total(40, 1), 0.0);
    }
  }
}

TEST(LCAOCrystalDOS, PairCurvesAreSymmetricAndOffDiagonalOnesVanishForAnIdentityOverlap) {
  const ControlFileScope control("");
  // Identity overlap, so the bands are orthonormal in the ordinary sense and the off-diagonal
  // overlap elements are zero.
  auto crystal = makeCrystal(1, {-1.0, 0.5, 1.0}, true);
  crystal->setStoredWindow(-3.0, 3.0, 121);
  crystal->setupProjectedMatrix("DOS");
  // Arguments are spin, then two basis-function indices; function 3 sits on the second atom and 1
  // on the first.
  const curve pair = crystal->getPDOS(0, 3, 1);
  // The swapped pair must match bit for bit. With no tetrahedra set, getPDOS must also match the
  // Gaussian-smearing curve exactly.
  EXPECT_TRUE((pair == crystal->getPDOS(0, 1, 3)).all());
  EXPECT_TRUE((pair == crystal->getPDOSGaussianSmearing(0, 1, 3)).all());
  // One row per grid point, with density and integral columns.
  curve diagonal = curve::Zero(121, 2);
  for (int i = 0; i < 5; ++i) {
    diagonal += crystal->getPDOS(0, i, i);
    for (int j = 0; j < 5; ++j) {
      if (i != j) {
        EXPECT_LT(crystal->getPDOS(0, i, j).abs().maxCoeff(), 1e-14);
      }
    }
  }
  // With pairs between distinct functions vanishing, the total must equal the sum of the five
  // diagonal curves.
  EXPECT_LT((crystal->getTDOS(0) - diagonal).abs().maxCoeff(), 1e-12);
}

TEST(LCAOCrystalDOS, SmearingWidthComesFromTheControlFileAndBadWidthsAndTypesAreRefused) {
  struct Case {
    std::string control;
    std::string logged;
  };
  // The default width, 0.2 eV, is used when the key is absent or has no value. The key matches
  // regardless of case, and the log line begins with a space.
  for (const Case& c : {Case{"", " using Gaussian smearing integration (sigma=0.2eV)"},
                        Case{"GaussianSmearingWidth\n", " using Gaussian smearing integration (sigma=0.2eV)"},
                        Case{"gaussiansmearingwidth 0.05\n", " using Gaussian smearing integration (sigma=0.05eV)"}}) {
    const ControlFileScope control(c.control);
    auto crystal = makeCrystal(1, {-1.0});
    crystal->setStoredWindow(-3.0, 3.0, 61);
    const RunLogCapture log;
    crystal->setupProjectedMatrix("DOS");
    EXPECT_EQ(log.text(), c.logged) << c.control;
  }
  // Zero, negative and non-numeric widths are all refused when the cache is prepared.
  for (const std::string bad : {"GaussianSmearingWidth 0\n", "GaussianSmearingWidth -0.1\n",
                                "GaussianSmearingWidth wide\n"}) {
    const ControlFileScope control(bad);
    auto crystal = makeCrystal(1, {-1.0});
    EXPECT_THROW(crystal->setupProjectedMatrix("DOS"), std::runtime_error) << bad;
  }
  const ControlFileScope control("");
  auto crystal = makeCrystal(1, {-1.0});
  try {
    // Only "DOS" and "COHP" are used successfully in this file; any other type string throws with
    // this exact message.
    crystal->setupProjectedMatrix("COBI");
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "LCAOCrystal::calcProjectedMatrix was called with invalid type string. Please contact the author.");
  }
  // a request outside the prepared cache is an error, not a read past it
  EXPECT_THROW(crystal->getPDOS(0, 0, 0), std::runtime_error);
}

TEST(LCAOCrystalDOS, CurvesDoNotDependOnTheThreadCount) {
  const ControlFileScope control("");
  auto crystal = makeCrystal(2, {-2.0, -1.0, 0.5, 2.0});
  crystal->setStoredWindow(-4.0, 4.0, 161);
  // The current maximum is saved so the global OpenMP setting is restored for later tests.
  const int threads = omp_get_max_threads();
  std::vector<curve> results;
  for (int count : {1, 8}) {
    omp_set_num_threads(count);
    // The cache is rebuilt under each thread count, so this compares whole setups. The tolerance
    // is 1e-12, not bit equality.
    crystal->setupProjectedMatrix("DOS");
    results.push_back(crystal->getTDOS(1));
  }
  omp_set_num_threads(threads);
  EXPECT_LT((results[0] - results[1]).abs().maxCoeff(), 1e-12);
}

TEST(LCAOCrystalDOS, PairCurvesAreTheSameToTheLastBitOnAnyThreadCount) {
  const ControlFileScope control("");
  auto crystal = makeCrystal(2, {-2.0, -1.0, 0.5, 2.0});
  crystal->setStoredWindow(-4.0, 4.0, 161);
  // The cache is prepared once; here only the pair curves are computed under each thread count.
  crystal->setupProjectedMatrix("DOS");
  const int threads = omp_get_max_threads();
  for (bool tetrahedra : {false, true}) {
    // The tetrahedron is added only after the Gaussian pass, so the Gaussian curves are taken
    // before the crystal has tetrahedra.
    if (tetrahedra) addOneTetrahedron(*crystal);
    std::vector<curve> results;
    for (int count : {1, 3, 8}) {
      omp_set_num_threads(count);
      results.push_back(tetrahedra ? crystal->getPDOStetrahedronMethod(1, 3, 1)
                                   : crystal->getPDOSGaussianSmearing(1, 3, 1));
    }
    omp_set_num_threads(threads);
    // A nonzero curve is required, so bit equality cannot pass on all-zero results.
    EXPECT_GT(results[0].col(1).abs().maxCoeff(), 0.0);
    for (size_t r = 1; r < results.size(); ++r) {
      // Exact equality: the pair curves must not depend on the order of a parallel reduction.
      EXPECT_TRUE((results[r] == results[0]).all()) << (tetrahedra ? "tetrahedra" : "Gaussian smearing");
    }
  }
}

TEST(LCAOCrystalDOS, DoscarHasHeaderLinesTotalBlockAndOneBlockPerAtomInTheAlignedFixedFormat) {
  struct Case {
    size_t spins;
    std::string control;
    int decimals;
  };
  for (const Case& c : {Case{1, "", 5}, Case{2, "useDecimalPlaces 3\n", 3}}) {
    const ControlFileScope control(c.control);
    // A stale file from an earlier case would otherwise be read if writing failed silently.
    std::remove("DOSCAR.tervane");
    auto crystal = makeCrystal(c.spins, {-5.0, -4.0, 8.0});
    // The window [-5, 10] with 31 points has a step of 0.5. Relative to the Fermi level at 5 it
    // runs from -10 to 5, so row 20 of each block is energy 0.
    crystal->setFermiLevel(5.0);
    crystal->setStoredWindow(-5.0, 10.0, 31);
    crystal->setupProjectedMatrix("DOS");
    crystal->writeProjectedDOSCAR("DOSCAR.tervane");
    const std::vector<std::string> lines = linesOf(lcaotest::readFile("DOSCAR.tervane"));
    const int spins = static_cast<int>(c.spins);
    // Six header lines, 31 total rows, and two atom blocks of one header plus 31 rows each: 6 + 31
    // + 64 = 101.
    ASSERT_EQ(lines.size(), 6u + 31u + 2u * 32u);
    EXPECT_EQ(lines[0], "   2    2    1    " + std::to_string(spins));
    EXPECT_EQ(lines[1].size(), 5u * 15u + 4u);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("( +[0-9]\\.[0-9]{7}e[+-][0-9]{2}){4} +0\\.0000000e\\+00")))
        << lines[1];
    EXPECT_EQ(lines[2], "            0.000000e+00");
    EXPECT_EQ(lines[3], "  CAR");
    EXPECT_EQ(lines[4], TotalDOSFileCommentLine);
    // The total header gives the absolute window top and bottom, the point count and the Fermi
    // level.
    EXPECT_EQ(lines[5], "     10.00000000      -5.00000000    31       5.00000000       1.00000000");
    // The atom header instead gives the window relative to the Fermi level: 10 - 5 = 5 and -5 - 5
    // = -10.
    EXPECT_EQ(lines[6 + 31].substr(0, 73),
              "      5.00000000     -10.00000000    31       5.00000000       1.00000000");
    // After the numbers, each atom header names the atomic number and the orbital labels in basis
    // order.
    EXPECT_EQ(lines[6 + 31].substr(73), "; Z= 14; 3s 4s ");
    EXPECT_EQ(lines[6 + 31 + 32].substr(73), "; Z=  6; 2s 2p_x 3d_xy ");

    // every number of a block has the requested decimals and the width of the widest
    const std::regex number("-?[0-9]+\\.[0-9]{" + std::to_string(c.decimals) + "}");
    // Blocks start at rows 6, 38 and 70. The total block has energy plus density and integral per
    // spin, and each atom block has energy plus one column per function per spin (two on the first
    // atom, three on the second).
    const std::vector<std::pair<size_t, size_t>> blocks = {{6, 1 + 2 * c.spins}, {38, 1 + 2 * c.spins},
                                                           {70, 1 + 3 * c.spins}};
    for (const auto& block : blocks) {
      // The first field is right-aligned, so the index of the first space after its digits equals
      // the field width; the "+ 0" changes nothing.
      size_t width = lines[block.first].find_first_not_of(' ') + 0;
      width = lines[block.first].find(' ', width);
      for (size_t row = 0; row < 31; ++row) {
        const std::string& line = lines[block.first + row];
        // Fields are joined by single spaces, so a row is columns × width plus columns - 1
        // separators.
        ASSERT_EQ(line.size(), block.second * width + block.second - 1) << line;
        for (size_t column = 0; column < block.second; ++column) {
          // Field column starts at column × (width + 1); its leading padding is stripped before
          // the match.
          std::string field = line.substr(column * (width + 1), width);
          field.erase(0, field.find_first_not_of(' '));
          EXPECT_TRUE(std::regex_match(field, number)) << field;
        }
      }
    }
    // energies relative to the Fermi level; total integral at the Fermi level: two bands
    std::istringstream fermiRow(lines[6 + 20]);
    double energy = 0.0;
    fermiRow >> energy;
    EXPECT_DOUBLE_EQ(energy, 0.0);
    // After the energy, the row holds spins densities and then spins integrals.
    std::vector<double> values(static_cast<size_t>(2 * spins));
    for (double& value : values) fermiRow >> value;
    const double perBand = 3.0 - c.spins;
    // The bands at -5 and -4 lie below the Fermi level at 5 and the one at 8 above, so the
    // integral is two bands' worth. The 1e-3 tolerance absorbs the printed rounding.
    for (int s = 0; s < spins; ++s) EXPECT_NEAR(values[static_cast<size_t>(spins + s)], 2 * perBand, 1e-3);

    // the atom blocks add up to the total density, row by row
    for (size_t row = 0; row < 31; ++row) {
      // The same row of the total block and of both atom blocks is read together.
      std::istringstream total(lines[6 + row]), first(lines[38 + row]), second(lines[70 + row]);
      double e = 0, t = 0, sum = 0, v = 0;
      total >> e;
      for (int s = 0; s < spins; ++s) {
        total >> v;
        t += v;
      }
      first >> e;
      second >> e;
      while (first >> v) sum += v;
      while (second >> v) sum += v;
      // The tolerance scales with the last printed place: 0.015 for 3 decimals and 1.5e-4 for 5.
      EXPECT_NEAR(sum, t, 3 * 5 * std::pow(10.0, -c.decimals));
    }
  }
}

TEST(LCAOCrystalDOS, SkipDosWritesNoFileAndSaysSo) {
  const ControlFileScope control("skipDOS\n");
  std::remove("DOSCAR.tervane");
  auto crystal = makeCrystal(1, {-1.0});
  crystal->setStoredWindow(-3.0, 3.0, 61);
  crystal->setupProjectedMatrix("DOS");
  const RunLogCapture log;
  crystal->writeProjectedDOSCAR("DOSCAR.tervane");
  // The exact notice, with a leading newline, must be logged in place of the file.
  EXPECT_EQ(log.text(), "\nSKIPPING writing DOSCAR.tervane...");
  EXPECT_FALSE(std::ifstream("DOSCAR.tervane").good());
}

TEST(LCAOCrystalDOS, DecimalPlacesDefaultToFiveAndFollowTheControlFile) {
  struct Case {
    std::string control;
    int places;
  };
  for (const Case& c : {Case{"", 5}, Case{"useDecimalPlaces\n", 5}, Case{"usedecimalplaces 8\n", 8},
                        Case{"useDecimalPlaces 0\n", 0}, Case{"useDecimalPlaces 15\n", 15}}) {
    const ControlFileScope control(c.control);
    // A crystal with one spin, one band and no basis is enough, since only the control setting is
    // read.
    SyntheticCrystal crystal(1, 1);
    const RunLogCapture log;
    // The key matches regardless of case, a missing value gives 5, and both 0 and 15 are accepted
    // as given.
    EXPECT_EQ(crystal._getDecimalPlaces(), c.places) << c.control;
    EXPECT_EQ(log.text(), "") << c.control;
  }
}

TEST(LCAOCrystalDOS, DecimalPlacesThatAreNegativeOrTooManyWarnAndFallBackToFive) {
  // Cases: negative, one above 15, an integer beyond 64 bits and a value beyond double range. Each
  // must fall back to 5 and quote its raw text in the warning.
  for (const std::string value : {"-3", "16", "18446744073709551615", "1e400"}) {
    const ControlFileScope control("useDecimalPlaces " + value + "\n");
    SyntheticCrystal crystal(1, 1);
    const RunLogCapture log;
    EXPECT_EQ(crystal._getDecimalPlaces(), 5) << value;
    EXPECT_THAT(log.text(), ::testing::StartsWith("WARNING: \"useDecimalPlaces\""));
    EXPECT_THAT(log.text(), HasSubstr("\"" + value + "\"; using 5."));
  }
}

TEST(LCAOCrystalDOS, DecimalPlacesThatAreNoNumberCountAsZeroWithAWarning) {
  // Unlike an out-of-range number, text that is not a number becomes 0, not 5.
  const ControlFileScope control("useDecimalPlaces x\n");
  SyntheticCrystal crystal(1, 1);
  const RunLogCapture log;
  EXPECT_EQ(crystal._getDecimalPlaces(), 0);
  EXPECT_THAT(log.text(), HasSubstr("WARNING: the value \"x\" after \"useDecimalPlaces\" in tervanein is not a number; "
                                    "it counts as 0"));
}

//! the sum over partners j of the cached pair curves of function mu: the definition
curve pairwiseOrbitalCurve(LCAOCrystal& crystal, int spin, int mu, bool energy) {
  // One row per grid point of the crystal's energy range, with density and integral columns.
  curve sum = curve::Zero(crystal.getEnergyRangePoints(), 2);
  for (int j = 0; j < static_cast<int>(crystal.getNumberOfBasisFunctions()); ++j)
    sum += energy ? crystal.getPDOE(spin, mu, j) : crystal.getPDOS(spin, mu, j);
  return sum;
}

//! largest difference of two curve sets relative to the largest value of the second
double relativeDifference(const std::vector<curve>& fast, const std::vector<curve>& reference) {
  double difference = 0.0, scale = 0.0;
  for (size_t c = 0; c < reference.size(); ++c) {
    difference = std::max(difference, (fast[c] - reference[c]).abs().maxCoeff());
    scale = std::max(scale, reference[c].abs().maxCoeff());
  }
  // The largest absolute difference is divided by the largest magnitude in the reference set, so
  // the bound does not depend on the curves' scale.
  return difference / scale;
}

TEST(LCAOCrystalDOS, PerOrbitalCurvesEqualTheSumsOfThePairCurvesForEveryIntegrationMethod) {
  struct Case {
    std::string name;
    std::string control;
    bool tetrahedra;
  };
  for (const Case& c : {Case{"Gaussian", "", false}, Case{"tetrahedra", "", true},
                        Case{"original tetrahedra", "useOriginalTetrahedronMethod\n", true}}) {
    const ControlFileScope control(c.control + "doNotOrthogonalizeBasis\n");
    auto crystal = makeCrystal(2, {-5.0, -1.0, 0.3, 2.0});
    if (c.tetrahedra) addOneTetrahedron(*crystal);
    crystal->setStoredWindow(-6.0, 4.0, 201);
    // The Fockian matrices are computed before the COHP setup, which the energy-weighted curves
    // read.
    crystal->calcFockianMatrices();
    for (const bool energy : {false, true}) {
      // DOS and then COHP are prepared on the same crystal, so both caches exist until freed
      // below.
      crystal->setupProjectedMatrix(energy ? "COHP" : "DOS");
      for (int s = 0; s < 2; ++s) {
        const std::vector<curve> fast = energy ? crystal->getOrbitalPDOE(s) : crystal->getOrbitalPDOS(s);
        // One curve per basis function, five in all.
        ASSERT_EQ(fast.size(), 5u);
        std::vector<curve> reference;
        curve total = curve::Zero(201, 2);
        for (int mu = 0; mu < 5; ++mu) {
          reference.push_back(pairwiseOrbitalCurve(*crystal, s, mu, energy));
          total += reference.back();
        }
        EXPECT_LT(relativeDifference(fast, reference), 1e-12) << c.name << (energy ? " DOE" : " DOS");
        // The totals are checked too: getEBand for the energy-weighted curves and getTDOS for the
        // densities.
        const curve fastTotal = energy ? crystal->getEBand(s) : crystal->getTDOS(s);
        EXPECT_LT(relativeDifference({fastTotal}, {total}), 1e-12) << c.name << (energy ? " DOE" : " DOS");
      }
    }
    // Both caches are released before the next integration method rebuilds the crystal.
    crystal->freePDOS();
    crystal->freePCOHP();
  }
}

// With bands orthonormal in the basis and H = S C E C^H S, the orbital weights of the
// density of energy of a band add up to its energy: the integral of the total up to the
// top of the window is the band-energy sum.
TEST(LCAOCrystalDOS, TotalDensityOfEnergyIntegratesToTheWeightedSumOfBandEnergies) {
  const ControlFileScope control("doNotOrthogonalizeBasis\n");
  for (size_t spins : {1u, 2u}) {
    const std::vector<double> energies = {-5.0, -1.0, 0.3, 2.0};
    auto crystal = makeCrystal(spins, energies);
    crystal->setStoredWindow(-8.0, 6.0, 281);
    crystal->calcFockianMatrices();
    crystal->setupProjectedMatrix("COHP");
    // Must match the k-point weights in makeCrystal.
    const double weights[3] = {0.5, 0.25, 0.25};
    for (int s = 0; s < static_cast<int>(spins); ++s) {
      double bandEnergy = 0.0;
      for (int k = 0; k < 3; ++k)
        for (double e : energies) bandEnergy += weights[k] * (3.0 - spins) * (e + 0.1 * s + 0.05 * k);
      // Row 280 is the top of the window, E = 6, and column 1 is the integral.
      EXPECT_NEAR(crystal->getEBand(s)(280, 1), bandEnergy, 1e-10) << spins;
    }
  }
}

TEST(LCAOCrystalDOS, EnergyGridOfFewerThanTwoPointsIsAnError) {
  const ControlFileScope control("");
  auto crystal = makeCrystal(1, {-1.0});
  crystal->setStoredWindow(-3.0, 3.0, 1);
  // Setup with one point still succeeds; the error only comes when a curve is requested.
  crystal->setupProjectedMatrix("DOS");
  const RunLogCapture log;
  EXPECT_THROW(crystal->getTDOS(0), std::runtime_error);
  EXPECT_THROW(crystal->getPDOS(0, 0, 1), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: the energy grid holds 1 points"));
}

TEST(LCAOCrystalDOS, DensityOfEnergyFileHasTheTotalPartOnlyAndIsWrittenOnlyWhenAsked) {
  {
    const ControlFileScope control("doNotOrthogonalizeBasis\n");
    std::remove("DensityOfEnergy.tervane");
    auto crystal = makeCrystal(1, {-5.0, -4.0, 8.0});
    crystal->setStoredWindow(-10.0, 10.0, 41);
    crystal->calcFockianMatrices();
    crystal->setupProjectedMatrix("COHP");
    crystal->writeDensityOfEnergy();
    // Without the DensityOfEnergy key the writer must create no file.
    EXPECT_FALSE(std::ifstream("DensityOfEnergy.tervane").good());
  }
  const ControlFileScope control("doNotOrthogonalizeBasis\nDensityOfEnergy\n");
  auto crystal = makeCrystal(1, {-5.0, -4.0, 8.0});
  crystal->setStoredWindow(-10.0, 10.0, 41);
  crystal->calcFockianMatrices();
  crystal->setupProjectedMatrix("COHP");
  const RunLogCapture log;
  crystal->writeDensityOfEnergy();
  EXPECT_EQ(log.text(), "\nwriting DensityOfEnergy.tervane...");
  const std::vector<std::string> lines = linesOf(lcaotest::readFile("DensityOfEnergy.tervane"));
  // Six header lines and one row per each of the 41 grid points.
  ASSERT_EQ(lines.size(), 6u + 41u);
  EXPECT_EQ(lines[4], DOEFileCommentLine);
  // the last row: energy 10, density 0, integral 2 (3 - 1) sum of band energies weighted
  std::istringstream last(lines.back());
  double energy = 0, density = 0, integral = 0;
  last >> energy >> density >> integral;
  EXPECT_DOUBLE_EQ(energy, 10.0);
  // 2 × (-5 - 4 + 8) = -2, plus 2 × 3 bands × 0.05 × 0.75 = 0.225, gives -1.775.
  EXPECT_NEAR(integral, 2.0 * (-9.0 + 8.0) + 2.0 * 3.0 * 0.05 * (0.5 * 0 + 0.25 * 1 + 0.25 * 2), 1e-5);
}

// A result file that cannot be created (a folder of that name) or whose content cannot be
// written (the full device) ends the run with an "ERROR: " line naming it.
TEST(LCAOCrystalDOS, ResultFilesThatCannotBeWrittenAreErrorsNamingThem) {
  const ControlFileScope control("doNotOrthogonalizeBasis\nDensityOfEnergy\n");
  boost::filesystem::remove("DOSCAR.tervane");
  // A directory of the file's name makes opening the file for writing fail.
  boost::filesystem::create_directory("DOSCAR.tervane");
  // /dev/full opens but every write fails, which covers the write-error path apart from the
  // open-error path.
  for (const std::string& name : {std::string("DOSCAR.tervane"), std::string("/dev/full")}) {
    auto crystal = makeCrystal(1, {-5.0, -4.0, 8.0});
    crystal->setStoredWindow(-10.0, 10.0, 41);
    crystal->setupProjectedMatrix("DOS");
    const RunLogCapture log;
    EXPECT_THROW(crystal->writeProjectedDOSCAR(name), std::runtime_error) << name;
    EXPECT_THAT(log.text(), HasSubstr("ERROR: ")) << name;
    EXPECT_THAT(log.text(), HasSubstr(name)) << name;
  }
  // Each directory is removed before the next part, so that part and later tests can create the
  // files.
  boost::filesystem::remove("DOSCAR.tervane");
  boost::filesystem::remove("DensityOfEnergy.tervane");
  boost::filesystem::create_directory("DensityOfEnergy.tervane");
  auto crystal = makeCrystal(1, {-5.0, -4.0, 8.0});
  crystal->setStoredWindow(-10.0, 10.0, 41);
  crystal->calcFockianMatrices();
  crystal->setupProjectedMatrix("COHP");
  const RunLogCapture log;
  EXPECT_THROW(crystal->writeDensityOfEnergy(), std::runtime_error);
  // The message must name the file that could not be opened.
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open DensityOfEnergy.tervane for writing"));
  boost::filesystem::remove("DensityOfEnergy.tervane");
}


}  // namespace
