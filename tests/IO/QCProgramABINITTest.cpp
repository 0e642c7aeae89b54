// The ABINIT reader on real ABINIT 9.6.2 calculations (tests/data/abinit/, made
// by scripts/make-abinit-fixtures.sh) and on small hand-written outputs for the
// branches the real ones do not reach. Reference values are those ABINIT
// printed itself, or physical truths (sum rules, the plane-wave sphere).

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "IO/QCProgramABINIT.h"
#include "IO/abinitTestSupport.h"
#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/constants.h"

using namespace abinitTest;

namespace {

//! what ABINIT was given and printed for one calculation
struct AbinitCalculation {
  // Used three ways: it picks the fixture folder through calculationFolder, it is the prefix of
  // the _o_EIG and .abo files read here, and it is the suffix of each instantiated test's name.
  std::string name;
  // Either 1 or 2 here. It is also the divisor in 2.0 / spins, which turns the reader's
  // occupations (at most 1) into electrons.
  int spins;
  int kpoints;
  int bands;
  // Expected result of useSymm(). Only si_k2, a kptopt 2 run, expects 0.
  int useSymm;
  std::vector<std::string> elements;
  // A single scale for all three vectors. The lattice the reader should return, in Angstrom, is
  // AUTOA * acellBohr * rprim.
  double acellBohr;
  Eigen::Matrix3d rprim;  // primitive vectors as columns, as in the input
  std::vector<Eigen::Vector3d> positions;
  double ecutHartree;
  // Compared whole against getSizeOfGvectorGrid().
  Eigen::Vector3i ngfft;
  double fermiHartree;      // "Fermi (or HOMO) energy (hartree) =" of the main output
  double valenceElectrons;  // electrons per cell, from the data sets' valences
  double kineticHartree;    // "kinetic" of the components of the total energy
};

// Eigen's comma initializer with vectors fills column blocks from left to right, so a1, a2 and a3
// become columns 0, 1 and 2.
Eigen::Matrix3d columns(const Eigen::Vector3d& a1, const Eigen::Vector3d& a2, const Eigen::Vector3d& a3) {
  Eigen::Matrix3d m;
  m << a1, a2, a3;
  return m;
}

// Primitive vectors in units of acell. For si, column 0 times 10.26 Bohr is (0, 5.13, 5.13) Bohr.
const Eigen::Matrix3d fcc = columns({0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0});
const Eigen::Matrix3d bcc = columns({-0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, -0.5});
const Eigen::Vector3d origin(0.0, 0.0, 0.0);
const Eigen::Vector3d quarter(0.25, 0.25, 0.25);

// Fields follow the struct's order. For example, "fe" has 2 spins, 8 k-points, 14 bands, symmetry
// 1, one atom at the origin of a bcc cell of 5.42 Bohr, a 15 Hartree cut-off and a 18^3 grid.
const std::vector<AbinitCalculation> calculations = {
    {"si", 1, 8, 8, 1, {"si", "si"}, 10.26, fcc, {origin, quarter}, 12.0, {24, 24, 24}, 0.19635, 8.0,
     3.04973141616624},
    {"fe", 2, 8, 14, 1, {"fe"}, 5.42, bcc, {origin}, 15.0, {18, 18, 18}, 0.32851, 16.0, 12.1435629932625},
    {"si_k2", 1, 14, 8, 0, {"si", "si"}, 10.26, fcc, {origin, quarter}, 12.0, {24, 24, 24}, 0.19872, 8.0,
     3.09133918631792},
    {"gaas", 1, 8, 14, 1, {"ga", "as"}, 10.68, fcc, {origin, quarter}, 15.0, {30, 30, 30}, 0.06572, 18.0,
     7.19602206273937},
};

//! the band energies of an _EIG file, Hartree: [spin][k-point][band]
std::vector<std::vector<std::vector<double>>> readEigFile(const std::string& path) {
  // Each "Eigenvalues (hartree)" line opens a new spin block and each "kpt#" line opens a new
  // k-point in the latest block. Numbers on the lines after that are appended to that k-point. A
  // header must come before the first "kpt#" line.
  std::vector<std::vector<std::vector<double>>> spins;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.find("Eigenvalues (hartree)") != std::string::npos) {
      spins.emplace_back();
    } else if (line.find("kpt#") != std::string::npos) {
      spins.back().emplace_back();
    } else if (!spins.empty() && !spins.back().empty()) {
      std::istringstream numbers(line);
      double value = 0.0;
      while (numbers >> value) spins.back().back().push_back(value);
    }
  }
  // A missing or unreadable file gives an empty result, which the size assertion of the caller
  // then reports.
  return spins;
}

class RealAbinitCalculation : public ::testing::TestWithParam<AbinitCalculation> {
 protected:
  // Members are built in declaration order, so the log is capturing before InFolder enters the
  // calculation's folder, and the reader is constructed while that folder is current.
  RealAbinitCalculation() : _log(), _folder(calculationFolder(GetParam().name)) {}
  //! a reader that has recognised the calculation
  QCProgramABINIT& recognisedReader() {
    // This is EXPECT, not ASSERT, because a gtest ASSERT cannot be used in a function returning a
    // value. An unrecognised reader is still returned, and the later checks of the test fail as
    // well.
    EXPECT_TRUE(_reader.areAllFilesReadable());
    return _reader;
  }

  //! the run log from before the test entered the calculation's folder
  RunLogCapture _log;
  // Entering the folder is what lets the reader, built next, find the calculation's files by their
  // relative names.
  InFolder _folder;
  QCProgramABINIT _reader;
};

TEST_P(RealAbinitCalculation, IsRecognisedByItsFilesFileWithoutWarnings) {
  EXPECT_TRUE(_reader.areAllFilesReadable());
  // Any warning printed during recognition would leave text in the captured log.
  EXPECT_EQ(_log.text(), "");
}

TEST_P(RealAbinitCalculation, LatticeAndPositionsEqualTheInputOfTheCalculation) {
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  // For si: 10.26 * (0, 0.5, 0.5) Bohr, times AUTOA, gives the first column in Angstrom.
  const Eigen::Matrix3d expected = AUTOA * c.acellBohr * c.rprim;
  EXPECT_TRUE(reader.getLatticeReal().isApprox(expected, 1e-12)) << reader.getLatticeReal();
  // The reader's reciprocal lattice carries no 2*pi: transpose(B) * A must be the identity.
  EXPECT_TRUE((reader.getLatticeRec().transpose() * expected).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
  // The absolute value is taken because the determinant's sign depends only on the order of the
  // columns.
  EXPECT_NEAR(std::abs(reader.getCellVolume()), std::abs(expected.determinant()), 1e-10);
  const std::vector<Eigen::Vector3d> positions = reader.getFractionalIonPositions();
  ASSERT_EQ(positions.size(), c.positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) EXPECT_TRUE(positions[i].isApprox(c.positions[i], 1e-12));
  EXPECT_EQ(reader.getElementNames(), c.elements);
}

TEST_P(RealAbinitCalculation, ScalarsEqualTheOutputOfTheCalculation) {
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  EXPECT_EQ(reader.getNumberOfSpins(), c.spins);
  EXPECT_EQ(reader.getNumberOfBands(), c.bands);
  // The cut-off is returned in eV, so 12 Hartree must come back as 12 * HartreeToElectronVolt.
  EXPECT_DOUBLE_EQ(reader.getCutOffEnergy(), c.ecutHartree * HartreeToElectronVolt);
  EXPECT_EQ(reader.getSizeOfGvectorGrid(), c.ngfft);
  EXPECT_DOUBLE_EQ(reader.getFermiLevel(), c.fermiHartree * HartreeToElectronVolt);
  EXPECT_EQ(reader.useSymm(), c.useSymm);
}

TEST_P(RealAbinitCalculation, KpointWeightsSumToOne) {
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  // The return value is the number of k-points and must agree with the number of columns filled.
  EXPECT_EQ(reader.getFractionalKpointsAndWeights(&kpoints, &weights), c.kpoints);
  EXPECT_EQ(kpoints.cols(), c.kpoints);
  // The tolerance of 1e-14 leaves room only for floating-point summation, not for rounded printed
  // weights.
  EXPECT_NEAR(weights.sum(), 1.0, 1e-14);
  EXPECT_TRUE((weights.array() > 0.0).all());
}

TEST_P(RealAbinitCalculation, PlaneWavesOfEveryKpointFillTheCutOffSphere) {
  // ABINIT keeps exactly the G with |k + G|^2 / 2 <= ecut (Hartree, Bohr).
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  const Eigen::Matrix3d latticeBohr = c.acellBohr * c.rprim;
  // Reciprocal vectors in Bohr^-1 with the 2*pi factor, so that a_i . b_j = 2*pi*delta_ij.
  const Eigen::Matrix3d reciprocalBohr = 2.0 * M_PI * latticeBohr.inverse().transpose();
  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();

  for (std::size_t k = 0; k < kpoints.size(); ++k) {
    const Eigen::Vector3d kFrac = kpoints[k]->getCoordinatesFrac();
    std::set<std::array<int, 3>> inSphere;
    Eigen::Vector3i range;
    for (int d = 0; d < 3; ++d) {
      // Since g_d = (k+G).a_d / 2pi and |k+G| <= sqrt(2 ecut), |g_d| is at most sqrt(2
      // ecut)|a_d|/2pi plus |k_d|. The +2 covers the fractional k and the truncation. For si:
      // sqrt(24) * 7.255 / 6.283 = 5.66, which gives a range of 7.
      range(d) = static_cast<int>(std::sqrt(2.0 * c.ecutHartree) * latticeBohr.col(d).norm() / (2.0 * M_PI)) + 2;
    }
    for (int g1 = -range(0); g1 <= range(0); ++g1) {
      for (int g2 = -range(1); g2 <= range(1); ++g2) {
        for (int g3 = -range(2); g3 <= range(2); ++g3) {
          const Eigen::Vector3d q = reciprocalBohr * (kFrac + Eigen::Vector3d(g1, g2, g3));
          // This is the same cut-off test as the comment above, in Hartree with q in Bohr^-1.
          if (0.5 * q.squaredNorm() <= c.ecutHartree) inSphere.insert({g1, g2, g3});
        }
      }
    }
    std::set<std::array<int, 3>> read;
    for (const Eigen::Vector3d& g : kpoints[k]->getGvectorsFrac()) {
      // G-vectors come back as doubles, so they are rounded to integers to be compared as set
      // keys.
      read.insert({static_cast<int>(std::lround(g(0))), static_cast<int>(std::lround(g(1))),
                   static_cast<int>(std::lround(g(2)))});
    }
    EXPECT_EQ(kpoints[k]->getNumberOfGvectors(), static_cast<std::size_t>(planewaves[k]));
    // A set stores equal triples once, so a smaller set than the vector count means a G was listed
    // twice.
    EXPECT_EQ(read.size(), kpoints[k]->getNumberOfGvectors()) << "duplicate G-vectors at k-point " << k;
    EXPECT_EQ(read, inSphere) << "k-point " << k;
  }
}

TEST_P(RealAbinitCalculation, BandEnergiesEqualTheEigFile) {
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  // The reference eigenvalues come from ABINIT's own text output, independent of the reader's
  // path.
  const auto eig = readEigFile(c.name + "_o_EIG");
  // One "Eigenvalues" block per spin channel.
  ASSERT_EQ(eig.size(), static_cast<std::size_t>(c.spins));
  for (int s = 0; s < c.spins; ++s) {
    ASSERT_EQ(eig[s].size(), kpoints.size());
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      ASSERT_EQ(eig[s][k].size(), static_cast<std::size_t>(c.bands));
      for (int b = 0; b < c.bands; ++b) {
        const PWBand& band = kpoints[k]->getBands()[b];
        ASSERT_EQ(band.getNumberOfEigenvalues(), static_cast<std::size_t>(c.spins));
        // The _EIG file prints 5 decimals of Hartree.
        EXPECT_NEAR(band.getEigenvalue(s) / HartreeToElectronVolt, eig[s][k][b], 5.1e-6);
      }
    }
  }
}

TEST_P(RealAbinitCalculation, OccupationsAddUpToTheValenceElectrons) {
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  double electrons = 0.0;
  for (const PWKpointPtr& kpoint : kpoints) {
    for (const PWBand& band : kpoint->getBands()) {
      for (int s = 0; s < c.spins; ++s) {
        // A small negative margin admits occupations that round just below zero.
        EXPECT_GE(band.getOccupationNumber(s), -1e-6);
        EXPECT_LE(band.getOccupationNumber(s), 1.0 + 1e-12);
        // An occupation of 1 stands for 2 electrons with one spin channel, 1 with two.
        electrons += kpoint->getWeight() * band.getOccupationNumber(s) * 2.0 / c.spins;
      }
    }
  }
  // The tolerance is relative, so 1e-4 of 18 electrons for gaas is 0.0018.
  EXPECT_NEAR(electrons, c.valenceElectrons, 1e-4 * c.valenceElectrons);
}

//! the values of variable (with its continuation lines) in the outvars block of a main output
std::vector<double> outvarsValues(const std::string& path, const std::string& variable) {
  // The first loop skips to the outvars header. Without that header the file is exhausted and
  // nothing is found.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line) && line.find("outvars: echo values of variables after computation") == std::string::npos) {
  }
  std::vector<double> values;
  bool inside = false;
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    // Before the variable is found, a line is kept only if its first word is the variable's name.
    if (!inside && first != variable) continue;
    // Continuation lines begin with 18 spaces. The first line that does not, including an empty
    // one, ends the values.
    if (inside && line.compare(0, 18, std::string(18, ' ')) != 0) break;
    if (!inside) inside = true;
    // Values start at column 18 on the name line and on continuation lines alike.
    std::istringstream numbers(line.substr(18));
    double value = 0.0;
    while (numbers >> value) values.push_back(value);
  }
  // An unknown variable gives an empty vector.
  return values;
}

TEST_P(RealAbinitCalculation, OccupationsEqualTheEchoOfTheMainOutput) {
  // ABINIT echoes occ per spin, k-point and band, or once per band when all k-points agree;
  // its occupations of one spin channel run to 2, of two spin channels to 1.
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  const std::vector<double> occ = outvarsValues(c.name + ".abo", "occ");
  const std::size_t perSpin = kpoints.size() * static_cast<std::size_t>(c.bands);
  // Either the compact form, one value per band (8 for si), or the full one. For fe the full form
  // is 2 * 8 * 14 = 224 values.
  ASSERT_TRUE(occ.size() == static_cast<std::size_t>(c.bands) || occ.size() == perSpin * c.spins) << occ.size();
  for (int s = 0; s < c.spins; ++s) {
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      for (int b = 0; b < c.bands; ++b) {
        // In the full form the index is spin-major, then k-point, then band: for fe, spin 1, k 0,
        // band 3 is 112 + 0 + 3 = 115.
        const std::size_t i = occ.size() == static_cast<std::size_t>(c.bands) ? b : s * perSpin + k * c.bands + b;
        // the echo prints 6 decimals
        EXPECT_NEAR(kpoints[k]->getBands()[b].getOccupationNumber(s) * 2.0 / c.spins, occ[i], 5.1e-7);
      }
    }
  }
}

TEST_P(RealAbinitCalculation, PseudoKineticEnergyEqualsTheOnePrintedByAbinit) {
  // sum over k, spin and band of w_k f_n <psi~|-nabla^2/2|psi~>: ties together weights,
  // occupations, G-vectors and the coefficients read for every band and spin.
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  double kinetic = 0.0;
  for (const PWKpointPtr& kpoint : kpoints) {
    // Only one k-point's coefficients are held at a time, loaded here and released at the end of
    // the iteration.
    kpoint->loadCoefficientsToMemory();
    // |k+G| times AUTOA converts from inverse Angstrom to inverse Bohr, so 0.5|k+G|^2 is in
    // Hartree for each plane wave.
    const Eigen::ArrayXd kineticPerPlanewave = 0.5 * (kpoint->getGPlusKlength().array() * AUTOA).square();
    for (const PWBand& band : kpoint->getBands()) {
      for (int s = 0; s < c.spins; ++s) {
        // Coefficient j is paired with G-vector j, so the two lengths must agree.
        ASSERT_EQ(band.getCoefficients(s).size(), static_cast<Eigen::Index>(kpoint->getNumberOfGvectors()));
        kinetic += kpoint->getWeight() * band.getOccupationNumber(s) * 2.0 / c.spins *
                   (kineticPerPlanewave * band.getCoefficients(s).array().abs2()).sum();
      }
    }
    kpoint->removeCoefficientsFromMemory();
  }
  // The _EIG weights carry 5 decimals.
  EXPECT_NEAR(kinetic, c.kineticHartree, 5e-5 * c.kineticHartree);
}

TEST_P(RealAbinitCalculation, NonDegenerateBandAtGammaIsTimeReversalSymmetric) {
  // At k = 0 a non-degenerate band is real up to a phase: |c(G)| = |c(-G)|. This holds only
  // when coefficient j belongs to G-vector j.
  const AbinitCalculation& c = GetParam();
  QCProgramABINIT& reader = recognisedReader();
  std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
  reader.setupGvectorGridForKpoints(&kpoints);
  reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
  reader.addEigenvaluesAndOccupationsNumbersToKpoints(&kpoints);
  // The check uses the first k-point, which the assertion requires to be Gamma.
  const PWKpointPtr& gamma = kpoints.front();
  ASSERT_TRUE(gamma->getCoordinatesFrac().isZero());
  gamma->loadCoefficientsToMemory();
  const std::vector<Eigen::Vector3d>& g = gamma->getGvectorsFrac();
  // The list order of G and -G is arbitrary, so an integer triple is mapped to its coefficient
  // index to find the partner of each G.
  std::map<std::array<long, 3>, Eigen::Index> indexOf;
  for (std::size_t j = 0; j < g.size(); ++j) {
    indexOf[{std::lround(g[j](0)), std::lround(g[j](1)), std::lround(g[j](2))}] = static_cast<Eigen::Index>(j);
  }
  // In eV, because the reader's eigenvalues are in eV.
  constexpr double degeneracyTolerance = 0.01;  // eV
  const std::deque<PWBand>& bands = gamma->getBands();
  for (int s = 0; s < c.spins; ++s) {
    std::size_t b = 0;
    // Stops at the first band differing by at least 0.01 eV from both neighbours. For energies
    // -5.8, 6.2, 6.2, 6.2 band 0 is taken at once. If every band is degenerate, the loop ends on
    // the last band, which has no following neighbour.
    while (b + 1 < bands.size() &&
           ((b > 0 && std::abs(bands[b].getEigenvalue(s) - bands[b - 1].getEigenvalue(s)) < degeneracyTolerance) ||
            std::abs(bands[b].getEigenvalue(s) - bands[b + 1].getEigenvalue(s)) < degeneracyTolerance)) {
      ++b;
    }
    const Eigen::VectorXcd& coefficients = bands[b].getCoefficients(s);
    const double largest = coefficients.cwiseAbs().maxCoeff();
    // A band with all coefficients near zero would make the relative tolerance below meaningless.
    ASSERT_GT(largest, 0.01);
    for (std::size_t j = 0; j < g.size(); ++j) {
      // The sphere at k = 0 holds -G whenever it holds G, so at() finds the partner. It throws if
      // the list lacks it.
      const Eigen::Index minus = indexOf.at({-std::lround(g[j](0)), -std::lround(g[j](1)), -std::lround(g[j](2))});
      EXPECT_NEAR(std::abs(coefficients(static_cast<Eigen::Index>(j))), std::abs(coefficients(minus)),
                  1e-6 * largest)
          << "band " << b << ", spin " << s << ", G-vector " << j;
    }
  }
}

TEST_P(RealAbinitCalculation, TetrahedraAreNotOffered) {
  QCProgramABINIT& reader = recognisedReader();
  // The test expects this exact message. A call that returns reaches FAIL instead.
  try {
    reader.getTetrahedraList(nullptr);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "sorry, no tetrahedron method support for ABINIT right now");
  }
}

// The lambda names each instance after the calculation, e.g.
// RealAbinitCalculation.ScalarsEqualTheOutputOfTheCalculation/si_k2.
INSTANTIATE_TEST_SUITE_P(AbinitCalculations, RealAbinitCalculation, ::testing::ValuesIn(calculations),
                         [](const ::testing::TestParamInfo<AbinitCalculation>& info) { return info.param.name; });

TEST(AbinitTimeReversalGrid, KpointsAndTheirInversesCoverTheWholeGrid) {
  // kptopt 2 keeps one of k and -k: together they are every point of the 3 x 3 x 3 grid once,
  // each counted by its weight in units of 1/27.
  InFolder folder(calculationFolder("si_k2"));
  // The reader is built after InFolder, so it looks in si_k2's folder.
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  const int count = reader.getFractionalKpointsAndWeights(&kpoints, &weights);
  std::map<std::array<int, 3>, double> covered;
  auto gridPoint = [](const Eigen::Vector3d& k) {
    std::array<int, 3> point;
    // Rounds 3k to an integer and folds it into 0..2, adding 3 so negatives wrap. For k = -1/3:
    // lround(-1) = -1, -1 % 3 = -1, (-1 + 3) % 3 = 2.
    for (int d = 0; d < 3; ++d) point[d] = static_cast<int>(((std::lround(3.0 * k(d)) % 3) + 3) % 3);
    return point;
  };
  for (int k = 0; k < count; ++k) {
    const std::array<int, 3> plus = gridPoint(kpoints.col(k));
    const std::array<int, 3> minus = gridPoint(-kpoints.col(k));
    // Half of each weight goes to k and half to -k. For Gamma, weight 1/27, both halves land on
    // the same point, making 1. A point of weight 2/27 gives 1 to k and 1 to -k.
    covered[plus] += 0.5 * weights(k) * 27.0;
    covered[minus] += 0.5 * weights(k) * 27.0;
  }
  // Exactly 27 distinct grid points must be reached, each with a total of 1.
  EXPECT_EQ(covered.size(), 27u);
  for (const auto& point : covered) EXPECT_NEAR(point.second, 1.0, 1e-3);
}

//! a run on a Monkhorst-Pack grid without shift (ngkpt n n n, shiftk 0 0 0): every point
//! a multiple of 1/n along each axis, every weight a multiple of 1/n^3
struct UnshiftedGridRun {
  // Appears only in the SCOPED_TRACE and as the folder to enter.
  std::string name;
  // n in the checks below: coordinates must be multiples of 1/n and weights multiples of 1/n^3.
  int divisions;
};

TEST(AbinitKpointList, PointsAndWeightsAreTheGridsInFullNotAsTheEigFilePrintsThem) {
  // The _EIG file prints coordinates with four decimals (0.3333) and weights with five
  // (0.03704): read from it, the points of a grid of thirds or sixths lie 3e-5 off theirs, and
  // their Bloch phases split bonds that the crystal's symmetry makes equal.
  const std::vector<UnshiftedGridRun> runs = {
      {"si", 4},                  // kptopt 1: weights 1/64 to 12/64
      {"si_k2", 3},               // kptopt 2: 1/27 and 2/27
      {"si_metal_cold5_k6", 6},   // kptopt 1 on sixths
      {"si_metal_nscf", 6},       // non-self-consistent, kptopt 1 on sixths
      {"si_metal_nscf_k3", 3},    // non-self-consistent, kptopt 3: the whole grid of thirds
      {"si_metal_nscf_list", 3},  // the same points given as a list (kpt 1/3 ...), each of weight 1
  };
  // a few units of the last place of a double near 1
  const double exact = 8.0 * std::numeric_limits<double>::epsilon();
  for (const UnshiftedGridRun& run : runs) {
    SCOPED_TRACE(run.name);
    InFolder folder(calculationFolder(run.name));
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    Eigen::Matrix3Xd kpoints;
    Eigen::VectorXd weights;
    const int count = reader.getFractionalKpointsAndWeights(&kpoints, &weights);
    ASSERT_GT(count, 1);
    const double n = run.divisions;
    for (int k = 0; k < count; ++k) {
      for (int d = 0; d < 3; ++d) {
        // For n = 3 and k = 1/3 this is 1 within the tolerance. For a coordinate of 0.5 on a grid
        // of sixths it is 3.
        const double steps = n * kpoints(d, k);
        EXPECT_NEAR(steps, std::round(steps), exact) << "k-point " << k + 1 << ", axis " << d + 1;
      }
      // For si_k2 a weight of 2/27 gives 2. The error of the weight is multiplied by n^3, and so
      // is the tolerance.
      const double share = n * n * n * weights(k);
      EXPECT_NEAR(share, std::round(share), n * n * n * exact) << "k-point " << k + 1;
      // Every point carries at least one grid share, so a weight rounding to 0 fails here.
      EXPECT_GE(std::round(share), 1.0);
    }
  }
}

TEST(AbinitEnergyWindow, ComesFromTheFirstAtomsDosFile) {
  InFolder folder(calculationFolder("gaas"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The window is -0.5 to 0.5 Hartree, returned in eV, read from gaas's DOS file.
  EXPECT_DOUBLE_EQ(reader.getEnergyMinimumForAnalysis(), -0.5 * HartreeToElectronVolt);
  EXPECT_DOUBLE_EQ(reader.getEnergyMaximumForAnalysis(), 0.5 * HartreeToElectronVolt);
  // 2001 points span the window.
  EXPECT_EQ(reader.getEnergyStepsForAnalysis(), 2001);
}

TEST(AbinitEnergyWindow, MissingDosFileFailsSoTheCallerCanFallBack) {
  InFolder folder(calculationFolder("si"));
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // si has no DOS file to read, so each of the three getters throws instead of returning a
  // default.
  EXPECT_THROW(reader.getEnergyMinimumForAnalysis(), std::runtime_error);
  EXPECT_THROW(reader.getEnergyMaximumForAnalysis(), std::runtime_error);
  EXPECT_THROW(reader.getEnergyStepsForAnalysis(), std::runtime_error);
}

TEST(AbinitReadingHook, BufferedAccessReadsTheSameCoefficientsAsTheMemoryMap) {
  InFolder folder(calculationFolder("fe"));
  std::vector<Eigen::VectorXcd> loaded;
  // Two passes: an empty control text first, then one holding noMemoryMappedFiles. Each pass
  // builds its own reader after the control text is set.
  for (const std::string control : {"", "noMemoryMappedFiles\n"}) {
    // The global is restored after each pass so the rest of the suite sees its earlier value.
    const std::string saved = controlFileAsString;
    controlFileAsString = control;
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    std::vector<PWKpointPtr> kpoints = setUpKpoints(reader);
    reader.prepareReadingOfPlaneWaveCoefficients(&kpoints);
    kpoints.back()->loadCoefficientsToMemory();
    // fe has 14 bands and 2 spins, so band 13, spin 1 of the last k-point is read from near the
    // end of the coefficient data.
    loaded.push_back(kpoints.back()->getBands()[13].getCoefficients(1));
    controlFileAsString = saved;
  }
  ASSERT_GT(loaded[0].size(), 0);
  // Exact equality: both access paths must return the same coefficients, not just close ones.
  EXPECT_EQ(loaded[0], loaded[1]);
}

// ----------------------------------------------------------------------------
// Hand-written outputs: the recognition and the text lookups.

//! a scratch calculation "calc" whose main output holds text and whose other files are given
class WrittenCalculation : public ::testing::Test {
 protected:
  // The scratch folder is named after the current test, so each test writes into its own folder.
  WrittenCalculation() : _path(makeScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  void write(const std::string& name, const std::string& text) { writeText(_path, name, text); }
  //! a "files" file, a main output with mainOutput and non-empty _WFK and _EIG files
  void writeCalculation(const std::string& mainOutput, const std::string& eig = " nkpt=   1\n") {
    write("calc.files", filesFileText({}));
    write("calc.abo", mainOutput);
    // These files only need to exist and be non-empty for recognition, so a single character is
    // enough.
    write("calc_o_WFK", "x");
    write("calc_o_EIG", eig);
  }
  std::string _path;
};

TEST_F(WrittenCalculation, EmptyFilesFileIsNoCalculationAndPrintsNothing) {
  write("calc.files", "");
  write("calc.abo", "x");
  RunLogCapture log;
  InFolder folder(_path);
  QCProgramABINIT reader;
  // An empty "files" file is not a calculation, and the reader must stay silent about it.
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST_F(WrittenCalculation, FolderWithoutFilesFileIsNoCalculation) {
  write("calc.abo", "x");
  RunLogCapture log;
  InFolder folder(_path);
  QCProgramABINIT reader;
  // Without a "files" file, a main output alone is not recognised, and nothing is logged.
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(), "");
}

TEST_F(WrittenCalculation, FilesFileEndingInDotFilesWinsThenTheFirstNameAndTheChoiceIsWarned) {
  // "b.files" names the real main output; the other candidates name a missing one.
  const std::string decoy = "x.abi\nmissing.abo\nx_i\nmissing_o\nx_t\n";
  write("b.files", filesFileText({}));
  write("a.files.bak", decoy);
  write("c.files", decoy);
  write("calc.abo", "x");
  write("calc_o_WFK", "x");
  write("calc_o_EIG", "x");
  // A directory named like a "files" file must not be taken as one.
  boost::filesystem::create_directory(_path + "/a.files");  // a folder is never the "files" file
  RunLogCapture log;
  InFolder folder(_path);
  QCProgramABINIT reader;
  EXPECT_TRUE(reader.areAllFilesReadable());
  // Of the regular files ending exactly in ".files", b.files comes first by name. a.files.bak does
  // not end in ".files", and c.files comes later.
  EXPECT_EQ(log.text(), "WARNING: several ABINIT \"files\" files found; using b.files\n");
}

TEST_F(WrittenCalculation, DataSetNamesAreTrimmedAndEachIsRequiredOnce) {
  // Surrounding spaces are trimmed and the empty line is skipped. Si.xml is listed twice, but only
  // the missing O.xml is reported.
  write("calc.files", "calc.abi\n  calc.abo  \ncalc_i\n calc_o\ncalc_t\n  Si.xml \n\n Si.xml\nO.xml");
  write("calc.abo", "x");
  write("calc_o_WFK", "x");
  write("calc_o_EIG", "x");
  write("Si.xml", "x");
  RunLogCapture log;
  InFolder folder(_path);
  QCProgramABINIT reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like an ABINIT calculation, but not all required files"
            "\nWARNING: are readable. Please check the following list of files:"
            "\nWARNING: missing or empty O.xml");
  // The current folder is _path here, so this writes O.xml beside the others. A fresh reader is
  // then recognised.
  writeText(".", "O.xml", "x");
  QCProgramABINIT again;
  EXPECT_TRUE(again.areAllFilesReadable());
}

TEST_F(WrittenCalculation, MissingEigFileIsNamedInTheWarnings) {
  write("calc.files", filesFileText({}));
  write("calc.abo", "x");
  write("calc_o_WFK", "x");
  // An empty _EIG file is reported just as a missing one would be.
  write("calc_o_EIG", "");
  RunLogCapture log;
  InFolder folder(_path);
  QCProgramABINIT reader;
  EXPECT_FALSE(reader.areAllFilesReadable());
  EXPECT_EQ(log.text(),
            "\nWARNING: This looks like an ABINIT calculation, but not all required files"
            "\nWARNING: are readable. Please check the following list of files:"
            "\nWARNING: missing or empty calc_o_EIG");
}

//! an outvars block of the given lines after a short head
std::string mainOutput(const std::string& outvarsLines, const std::string& tail = "") {
  // The head supplies nsppol and nband before the outvars header. tail follows the block after one
  // more newline.
  return " nsppol =       1      nsym =      48\n            nband           2\n" + outvarsHeaderLine() +
         outvarsLines + "\n" + tail;
}

TEST_F(WrittenCalculation, MissingRprimGivesTheBoxOfAcell) {
  writeCalculation(mainOutput("            acell      2.0000000000E+00  3.0000000000E+00  4.0000000000E+00 Bohr\n"
                              "             xred      1.0000000000E-01  2.0000000000E-01  3.0000000000E-01\n"
                              "            znucl       14.00000\n"));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // Without rprim the vectors are the unit axes, so the lattice is diag(2, 3, 4) Bohr in Angstrom.
  EXPECT_TRUE(reader.getLatticeReal().isApprox(AUTOA * Eigen::Vector3d(2.0, 3.0, 4.0).asDiagonal().toDenseMatrix()));
  // The volume is 2 * 3 * 4 = 24 Bohr^3, converted with AUTOA cubed.
  EXPECT_NEAR(reader.getCellVolume(), 24.0 * std::pow(AUTOA, 3), 1e-12);
  ASSERT_EQ(reader.getFractionalIonPositions().size(), 1u);
  EXPECT_TRUE(reader.getFractionalIonPositions()[0].isApprox(Eigen::Vector3d(0.1, 0.2, 0.3)));
}

TEST_F(WrittenCalculation, EachLatticeVectorIsScaledByItsOwnAcell) {
  writeCalculation(mainOutput(
      "            acell      2.0000000000E+00  3.0000000000E+00  4.0000000000E+00 Bohr\n"
      "            rprim      1.0000000000E+00  1.0000000000E+00  0.0000000000E+00\n"
      "                       0.0000000000E+00  1.0000000000E+00  1.0000000000E+00\n"
      "                       1.0000000000E+00  0.0000000000E+00  1.0000000000E+00\n"
      "            typat      1  2  2\n"
      "             xred      0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\n"
      "                       5.0000000000E-01  5.0000000000E-01  5.0000000000E-01\n"
      "                       2.5000000000E-01  2.5000000000E-01  2.5000000000E-01\n"
      "            znucl       14.00000    8.00000\n"));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  const Eigen::Matrix3d lattice = reader.getLatticeReal();
  // Column i is rprim's row i times acell i: (1, 1, 0) scaled by 2, not by a shared factor.
  EXPECT_TRUE(lattice.col(0).isApprox(AUTOA * 2.0 * Eigen::Vector3d(1, 1, 0)));
  EXPECT_TRUE(lattice.col(1).isApprox(AUTOA * 3.0 * Eigen::Vector3d(0, 1, 1)));
  EXPECT_TRUE(lattice.col(2).isApprox(AUTOA * 4.0 * Eigen::Vector3d(1, 0, 1)));
  EXPECT_NEAR(reader.getCellVolume(), lattice.determinant(), 1e-12);
  EXPECT_EQ(reader.getFractionalIonPositions().size(), 3u);
  // typat 1 2 2 with znucl 14 and 8 gives si, o, o, in lower case.
  EXPECT_EQ(reader.getElementNames(), (std::vector<std::string>{"si", "o", "o"}));
}

TEST_F(WrittenCalculation, PositionsComeFromTheFinalStructureWhenOutvarsHasNoXred) {
  // The final-structure block comes before the outvars block and is the only source of positions
  // here.
  writeCalculation(
      " ----iterations are completed or convergence reached----\n"
      " reduced coordinates (array xred) for    2 atoms\n"
      "       0.000000000000      0.000000000000      0.000000000000\n"
      "       0.250000000000      0.250000000000      0.250000000000\n" +
      mainOutput("            acell      1.0000000000E+01  1.0000000000E+01  1.0000000000E+01 Bohr\n"
                 "            znucl       14.00000\n"));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  const std::vector<Eigen::Vector3d> positions = reader.getFractionalIonPositions();
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_TRUE(positions[1].isApprox(quarter));
}

TEST_F(WrittenCalculation, XredListEndsAtTheBlankLineAfterTheBlock) {
  // The tail starts with an empty line and then a separator. Only two positions are expected, so
  // the separator is not read as coordinates.
  writeCalculation(mainOutput("            acell      1.0000000000E+01  1.0000000000E+01  1.0000000000E+01 Bohr\n"
                              "             xred      0.0000000000E+00  0.0000000000E+00  0.0000000000E+00\n"
                              "                       2.5000000000E-01  2.5000000000E-01  2.5000000000E-01\n",
                              "\n================================================================\n"));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_EQ(reader.getFractionalIonPositions().size(), 2u);
}

TEST_F(WrittenCalculation, TypeNumberWithoutZnuclEntryIsAnError) {
  // Type 2 has no znucl entry. Recognition still succeeds, and the error surfaces only when names
  // are asked for.
  writeCalculation(mainOutput("            typat      1  2\n            znucl       14.00000\n"));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_THROW(reader.getElementNames(), std::runtime_error);
}

TEST_F(WrittenCalculation, KptoptDecidesTheSymmetryFlag) {
  // Expected useSymm() for each kptopt: 0 and 2 give 0, 3 gives -1, 4 gives 1, and a missing
  // kptopt gives 1.
  const std::vector<std::pair<std::string, int>> cases = {
      {"           kptopt           0\n", 0}, {"           kptopt           2\n", 0},
      {"           kptopt           3\n", -1},
      {"           kptopt           4\n", 1}, {"", 1}};
  for (const auto& c : cases) {
    // Each case overwrites the same files, and a new reader reads them.
    writeCalculation(mainOutput(c.first + "            znucl       14.00000\n"));
    InFolder folder(_path);
    QCProgramABINIT reader;
    ASSERT_TRUE(reader.areAllFilesReadable());
    EXPECT_EQ(reader.useSymm(), c.second) << c.first;
  }
  // A main output without an outvars block makes useSymm() throw, although the files are still
  // recognised.
  writeCalculation("no outvars block\n");
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_THROW(reader.useSymm(), std::runtime_error);
}

TEST_F(WrittenCalculation, WeightsAreNormalisedToOne) {
  // The raw weights 1, 2 and 1 sum to 4, so they must come back as 0.25, 0.5 and 0.25.
  writeCalculation(mainOutput(""),
                   " Eigenvalues (hartree) for nkpt=   3  k points:\n"
                   " kpt#   1, nband=  1, wtk=  1.00000, kpt=  0.0000  0.0000  0.0000 (reduced coord)\n  -0.1\n"
                   " kpt#   2, nband=  1, wtk=  2.00000, kpt=  0.5000  0.0000  0.0000 (reduced coord)\n  -0.1\n"
                   " kpt#   3, nband=  1, wtk=  1.00000, kpt= -0.2500  0.5000  0.2500 (reduced coord)\n  -0.1\n");
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The _EIG list alone: a _WFK header, where there is one, gives the points and weights in full.
  boost::filesystem::remove(_path + "/calc_o_WFK");
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&kpoints, &weights), 3);
  EXPECT_TRUE(weights.isApprox(Eigen::Vector3d(0.25, 0.5, 0.25)));
  EXPECT_TRUE(kpoints.col(2).isApprox(Eigen::Vector3d(-0.25, 0.5, 0.25)));
}

TEST_F(WrittenCalculation, SingleKpointWithoutKpointLineIsTheOrigin) {
  // nkpt = 1 with no "kpt#" line must give Gamma with weight 1.
  writeCalculation(mainOutput(""), " Eigenvalues (hartree) for nkpt=   1  k points:\n");
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  // The _EIG list alone: a _WFK header, where there is one, gives the points and weights in full.
  boost::filesystem::remove(_path + "/calc_o_WFK");
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  ASSERT_EQ(reader.getFractionalKpointsAndWeights(&kpoints, &weights), 1);
  EXPECT_TRUE(kpoints.col(0).isZero());
  EXPECT_EQ(weights(0), 1.0);
}

TEST_F(WrittenCalculation, TwoKpointsWithoutKpointLinesAreAnError) {
  // With more than one k-point and no "kpt#" lines there is nothing to fall back on, so the call
  // must throw.
  writeCalculation(mainOutput(""), " Eigenvalues (hartree) for nkpt=   2  k points:\n");
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  try {
    reader.getFractionalKpointsAndWeights(&kpoints, &weights);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "unable to read k-points from file");
  }
}

TEST_F(WrittenCalculation, FermiLevelFallsBackToTheDosFile) {
  writeCalculation(mainOutput(""));
  // The main output has no Fermi line, so the value must come from the DOS file, read in Hartree
  // and returned in eV.
  write("calc_o_DOS", "#\n# Fermi energy :       0.19634886\n");
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  EXPECT_DOUBLE_EQ(reader.getFermiLevel(), 0.19634886 * HartreeToElectronVolt);
  // The DOS file is rewritten without a Fermi line. The same reader must then throw, and the
  // message must name that file.
  writeText(".", "calc_o_DOS", "# nothing here\n");
  try {
    reader.getFermiLevel();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("calc_o_DOS"), std::string::npos) << error.what();
  }
}

TEST_F(WrittenCalculation, ValenceConfigurationsBeforeAnyDataSetAreAnError) {
  // The "files" file from filesFileText({}) lists no data set, so no valence configuration can be
  // assigned.
  writeCalculation(mainOutput(""));
  InFolder folder(_path);
  QCProgramABINIT reader;
  ASSERT_TRUE(reader.areAllFilesReadable());
  try {
    reader.getValConfigs();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
}

}  // namespace
