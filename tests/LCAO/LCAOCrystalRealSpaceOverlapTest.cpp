// The real-space overlap matrices S(T) of the crystal's basis: their values and
// symmetries, the Bloch sums S(k) they give, the box of translations that the
// cut-off radius sets, and the optional file of the first lattice layers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Dense>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "IO/vaspTestSupport.h"
#include "LCAO/LCAOKpoint.h"
#include "LCAO/basisCrystalSupport.h"
#include "math/latticeCells.h"
#include "PAW/PAWKpoint.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;
using basistest::AtomSite;
using basistest::BasisCrystal;

namespace {

constexpr double twoPi = 6.283185307179586;

//! the extents of the box of translations
std::vector<size_t> extentsOf(const BasisCrystal& crystal) {
  const auto& overlap = crystal.getRealOverlap();
  return {overlap.shape()[0], overlap.shape()[1], overlap.shape()[2]};
}

//! S(T) for the translation (x, y, z) in lattice steps
Eigen::MatrixXd overlapAt(const BasisCrystal& crystal, int x, int y, int z) { return crystal.realOverlapAt(x, y, z); }

//! S(k) = sum_T exp(2 pi i k.T) S(T), k fractional (units of the reciprocal lattice)
Eigen::MatrixXcd blochSum(const BasisCrystal& crystal, const Eigen::Vector3d& kFrac) {
  const auto& overlap = crystal.getRealOverlap();
  const int d1 = static_cast<int>(overlap.shape()[0] / 2), d2 = static_cast<int>(overlap.shape()[1] / 2),
            d3 = static_cast<int>(overlap.shape()[2] / 2);
  const auto n = static_cast<Eigen::Index>(crystal.getNumberOfBasisFunctions());
  Eigen::MatrixXcd sum = Eigen::MatrixXcd::Zero(n, n);
  for (int z = -d3; z <= d3; ++z)
    for (int y = -d2; y <= d2; ++y)
      for (int x = -d1; x <= d1; ++x) {
        const std::complex<double> phase = std::polar(1.0, twoPi * kFrac.dot(Eigen::Vector3d(x, y, z)));
        sum += phase * overlapAt(crystal, x, y, z).cast<std::complex<double>>();
      }
  return sum;
}

//! one 1s primitive per atom: the two-centre overlap has the closed form e^-p (1 + p + p^2/3)
double oneSOverlap(double zeta, double distance) {
  const double p = zeta * distance;
  return std::exp(-p) * (1.0 + p + p * p / 3.0);
}

//! a cubic crystal of one atom whose basis is one 1s primitive of exponent zeta (1/Angstrom)
BasisCrystal oneSCrystal(double latticeConstant, double zeta) {
  BasisCrystal crystal(latticeConstant * Eigen::Matrix3d::Identity(), {{"h", Eigen::Vector3d::Zero()}});
  crystal.basis() = {basistest::singlePrimitiveS(crystal.getAtom(0), zeta)};
  RunLogCapture quiet;
  crystal.setupBungeSTOs();
  return crystal;
}

//! fcc silicon as the VASP run si-fcc-dos delivers it: cell, atoms and k-points
struct SiliconRun {
  Eigen::Matrix3d lattice;
  std::vector<AtomSite> atoms;
  Eigen::Matrix3Xd kpoints;
};

//! reads si-fcc-dos once; false when the shared data are missing
bool siliconRun(SiliconRun& run) {
  static SiliconRun cached;
  static bool loaded = false;
  if (!loaded) {
    vasptest::WorkingFolder folder("si-fcc-dos-overlap");
    if (!folder.copyFrom("si-fcc-dos", {"OUTCAR", "CONTCAR", "vasprun.xml", "KPOINTS", "IBZKPT"})) return false;
    QCProgramVASP reader;
    cached.lattice = reader.getLatticeReal();
    const std::vector<Eigen::Vector3d> positions = reader.getFractionalIonPositions();
    const std::vector<std::string> names = reader.getElementNames();
    for (size_t i = 0; i < positions.size(); ++i) cached.atoms.push_back({names.at(i), positions[i]});
    Eigen::VectorXd weights;
    reader.getFractionalKpointsAndWeights(&cached.kpoints, &weights);
    loaded = true;
  }
  run = cached;
  return true;
}

class SiliconOverlaps : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { controlFileAsString.clear(); }
};

}  // namespace

TEST_P(SiliconOverlaps, OnSiteMatrixIsSymmetricWithUnitDiagonalAndEveryBlochSumIsPositiveDefinite) {
  SiliconRun run;
  ASSERT_TRUE(siliconRun(run));
  ASSERT_EQ(run.atoms.size(), 1u);
  ASSERT_EQ(run.kpoints.cols(), 286);
  BasisCrystal crystal(run.lattice, run.atoms);
  controlFileAsString = GetParam();
  RunLogCapture log;
  crystal.readBungeSTOs();
  crystal.setupBungeSTOs();
  crystal.calcOverlapMatrixReal();
  const size_t n = crystal.getNumberOfBasisFunctions();
  ASSERT_GE(n, 4u);
  // 12 Angstrom over lattice vectors of 2.758 Angstrom: five steps each way
  EXPECT_EQ(extentsOf(crystal), (std::vector<size_t>{11, 11, 11}));

  const Eigen::MatrixXd& onSite = overlapAt(crystal, 0, 0, 0);
  EXPECT_LT((onSite - onSite.transpose()).cwiseAbs().maxCoeff(), 1e-14);
  EXPECT_LT((onSite.diagonal().array() - 1.0).abs().maxCoeff(), 1e-5);
  // functions of different (l, m) on one centre are orthogonal
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const BungeSTOPtr& a = crystal.getBasisFunctions()[i];
      const BungeSTOPtr& b = crystal.getBasisFunctions()[j];
      if (a->getL() != b->getL() || a->getM() != b->getM()) {
        EXPECT_EQ(onSite(i, j), 0.0) << i << " " << j;
      }
    }

  // S(T)(nu, mu) = S(-T)(mu, nu) for every translation of the box
  double largestAsymmetry = 0.0;
  for (int z = -5; z <= 5; ++z)
    for (int y = -5; y <= 5; ++y)
      for (int x = -5; x <= 5; ++x) {
        const Eigen::MatrixXd difference = overlapAt(crystal, x, y, z) - overlapAt(crystal, -x, -y, -z).transpose();
        largestAsymmetry = std::max(largestAsymmetry, difference.cwiseAbs().maxCoeff());
      }
  EXPECT_LT(largestAsymmetry, 1e-12);

  double smallestEigenvalue = 1e300;
  for (Eigen::Index k = 0; k < run.kpoints.cols(); ++k) {
    const Eigen::MatrixXcd overlapK = blochSum(crystal, run.kpoints.col(k));
    ASSERT_LT((overlapK - overlapK.adjoint()).cwiseAbs().maxCoeff(), 1e-12) << "k-point " << k;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(overlapK, Eigen::EigenvaluesOnly);
    smallestEigenvalue = std::min(smallestEigenvalue, eigen.eigenvalues().minCoeff());
    ASSERT_GT(eigen.eigenvalues().minCoeff(), 0.0) << "k-point " << k;
  }
  RecordProperty("smallestOverlapEigenvalue", std::to_string(smallestEigenvalue));
}

INSTANTIATE_TEST_SUITE_P(ValenceAndCoreBases, SiliconOverlaps,
                         ::testing::Values("includeOrbitals sp", "usecorebasisfunctions\nincludeOrbitals sp"));

TEST(RealSpaceOverlap, EveryTranslationOfTwoOneSPrimitivesFollowsTheClosedForm) {
  const double a = 1.3, zeta = 1.1;
  BasisCrystal crystal = oneSCrystal(a, zeta);
  controlFileAsString = "overlapCutOffRadius 2.0";
  crystal.calcOverlapMatrixReal();
  controlFileAsString.clear();
  // one step (1.3) lies within 2, two steps (2.6) do not
  ASSERT_EQ(extentsOf(crystal), (std::vector<size_t>{3, 3, 3}));
  // (1, 1, 0) at 1.84 is kept, (1, 1, 1) at 2.25 is not
  int kept = 0;
  for (int z = -2; z <= 2; ++z)
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x) {
        const double distance = a * std::sqrt(static_cast<double>(x * x + y * y + z * z));
        const Eigen::MatrixXd s = overlapAt(crystal, x, y, z);
        ASSERT_EQ(s.rows(), 1);
        if (distance > 2.0) {
          EXPECT_EQ(s(0, 0), 0.0) << x << " " << y << " " << z;
          continue;
        }
        ++kept;
        EXPECT_NEAR(s(0, 0), oneSOverlap(zeta, distance), 1e-12 * oneSOverlap(zeta, distance))
            << x << " " << y << " " << z;
      }
  EXPECT_EQ(kept, 1 + 6 + 12);
}

TEST(RealSpaceOverlap, TheRowFunctionIsTheDisplacedOne) {
  // s and p on one atom; T = +a x: the s function displaced along +x meets the
  // positive lobe of p_x at home, the displaced p_x has the home s on its negative side
  BasisCrystal crystal(2.0 * Eigen::Matrix3d::Identity(), {{"c", Eigen::Vector3d::Zero()}});
  auto p = boost::make_shared<BungeSTO>(crystal.getAtom(0), 2, 1, 0, "Bunge");
  p->addAlpha(1.0);
  p->addQ(2);
  p->addLinearCombinationCoeff(1.0);
  p->setNumberOfCombinations();
  crystal.basis() = {basistest::singlePrimitiveS(crystal.getAtom(0), 1.2), p};
  RunLogCapture quiet;
  crystal.setupBungeSTOs();
  controlFileAsString = "overlapCutOffRadius 2.5";
  crystal.calcOverlapMatrixReal();
  controlFileAsString.clear();
  // basis order: 1s, 2p_y, 2p_z, 2p_x
  const Eigen::MatrixXd& plusX = overlapAt(crystal, 1, 0, 0);
  EXPECT_GT(plusX(0, 3), 1e-3);
  EXPECT_LT(plusX(3, 0), -1e-3);
  EXPECT_NEAR(plusX(0, 3), -plusX(3, 0), 1e-14);
  EXPECT_EQ(plusX(0, 1), 0.0);
  EXPECT_EQ(plusX(0, 2), 0.0);
  // along +y the p_y takes the role of p_x
  EXPECT_NEAR(overlapAt(crystal, 0, 1, 0)(0, 1), plusX(0, 3), 1e-14);
}

TEST(RealSpaceOverlap, CutOffRadiusSetsTheBoxOfTranslations) {
  struct CutOffCase {
    Eigen::Vector3d latticeLengths;
    std::string control;
    std::vector<size_t> extents;
  };
  const std::vector<CutOffCase> cases = {
      // the box reaches as many lattice steps as lie within the radius (12 by default)
      {{5, 5, 5}, "", {5, 5, 5}},
      {{5, 5, 5}, "overlapCutOffRadius 1", {1, 1, 1}},
      {{5, 5, 5}, "overlapCutOffRadius 0.001", {1, 1, 1}},
      {{5, 5, 5}, "overlapCutOffRadius 9.99", {3, 3, 3}},
      {{5, 5, 5}, "overlapCutOffRadius 10", {5, 5, 5}},
      // (a value that is no number counts as 0, which is refused: controlValueTableTest)
      {{5, 5, 5}, "overlapCutOffRadius 4.5 Angstrom", {1, 1, 1}},
      {{5, 5, 5}, "overlapCutOffRadius", {5, 5, 5}},
      {{3, 4, 12.5}, "overlapCutOffRadius 12", {9, 7, 1}},
  };
  for (const CutOffCase& c : cases) {
    BasisCrystal crystal(c.latticeLengths.asDiagonal(), {{"h", Eigen::Vector3d::Zero()}});
    crystal.basis() = {basistest::singlePrimitiveS(crystal.getAtom(0), 2.0)};
    RunLogCapture log;
    crystal.setupBungeSTOs();
    controlFileAsString = c.control;
    crystal.calcOverlapMatrixReal();
    EXPECT_EQ(extentsOf(crystal), c.extents) << c.control;
    EXPECT_EQ(overlapAt(crystal, 0, 0, 0).rows(), 1);
  }
  controlFileAsString.clear();
}

TEST(RealSpaceOverlap, ACutOffRadiusOfZeroOrLessIsAnError) {
  // 0 would keep the home cell alone: no neighbour would overlap any other
  for (const std::string value : {"-0.5", "-12", "0", "-0"}) {
    BasisCrystal crystal = oneSCrystal(5.0, 2.0);
    controlFileAsString = "overlapCutOffRadius " + value;
    RunLogCapture log;
    EXPECT_THROW(crystal.calcOverlapMatrixReal(), std::runtime_error) << value;
    EXPECT_THAT(log.text(), StartsWith("ERROR: overlapCutOffRadius in tervanein is " + value +
                                       ", but the cut-off radius of the overlaps must be a finite length "
                                       "greater than 0 Angstrom (without the keyword it is 12).\n"));
    EXPECT_EQ(crystal.getRealOverlap().num_elements(), 0u);
  }
  controlFileAsString.clear();
}

TEST(RealSpaceOverlap, ARadiusShorterThanTheNearestNeighbourDistanceIsWarnedOfWithBothLengths) {
  struct NeighbourCase {
    std::vector<AtomSite> atoms;
    std::string control;
    //! the warning's end; empty: no warning
    std::string warning;
  };
  // cubic 5 A: two atoms 1.5 A apart (0.3 of a cell), or one atom whose nearest image is 5 A off
  const std::vector<AtomSite> pair = {{"h", Eigen::Vector3d::Zero()}, {"h", Eigen::Vector3d(0.3, 0.0, 0.0)}};
  const std::vector<AtomSite> single = {{"h", Eigen::Vector3d::Zero()}};
  const std::string shorter = " Angstrom in tervanein is shorter than the shortest distance between two atoms, ";
  const std::vector<NeighbourCase> cases = {
      {pair, "overlapCutOffRadius 1", "overlapCutOffRadius 1" + shorter + "1.50000 Angstrom"},
      {pair, "overlapCutOffRadius 1e-9", "overlapCutOffRadius 1e-09" + shorter + "1.50000 Angstrom"},
      {pair, "overlapCutOffRadius 1.6", ""},
      {pair, "", ""},
      {single, "overlapCutOffRadius 4.9", "overlapCutOffRadius 4.9" + shorter + "5.00000 Angstrom"},
      {single, "overlapCutOffRadius 5.1", ""},
  };
  for (const NeighbourCase& c : cases) {
    BasisCrystal crystal(5.0 * Eigen::Matrix3d::Identity(), c.atoms);
    for (size_t a = 0; a < c.atoms.size(); ++a)
      crystal.basis().push_back(basistest::singlePrimitiveS(crystal.getAtom(a), 2.0));
    RunLogCapture log;
    crystal.setupBungeSTOs();
    controlFileAsString = c.control;
    crystal.calcOverlapMatrixReal();
    if (c.warning.empty()) {
      EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("WARNING"))) << c.control;
    } else {
      EXPECT_THAT(log.text(), HasSubstr("WARNING: " + c.warning + ": no overlap between neighbouring atoms is "
                                        "counted"))
          << c.control;
    }
  }
  controlFileAsString.clear();
}

TEST(RealSpaceOverlap, ASecondCallKeepsTheMatricesAndWritesNothing) {
  vasptest::WorkingFolder folder("overlap-second-call");
  BasisCrystal crystal = oneSCrystal(5.0, 0.8);
  folder.setControlFile("RealSpaceOverlap\noverlapCutOffRadius 5");
  {
    RunLogCapture log;
    crystal.calcOverlapMatrixReal();
    EXPECT_EQ(log.text(), "\ncalculating real-space Overlaps... with 1 translation vectors");
  }
  const double nearest = overlapAt(crystal, 1, 0, 0)(0, 0);
  boost::filesystem::remove("RealSpaceOverlaps.tervane");
  folder.setControlFile("RealSpaceOverlap\noverlapCutOffRadius 20");
  RunLogCapture log;
  crystal.calcOverlapMatrixReal();
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(extentsOf(crystal), (std::vector<size_t>{3, 3, 3}));
  EXPECT_EQ(overlapAt(crystal, 1, 0, 0)(0, 0), nearest);
  EXPECT_FALSE(boost::filesystem::exists("RealSpaceOverlaps.tervane"));
}

TEST(RealSpaceOverlap, TheTwoCentreCachesAreEmptiedOnceTheMatricesAreDone) {
  BasisCrystal crystal = oneSCrystal(5.0, 0.8);
  const BungeSTOPtr f = crystal.getBasisFunctions()[0];
  // what the loop stores: the standard overlaps at the distance of the nearest neighbours
  f->overlap(f.get(), Eigen::Vector3d(5.0, 0.0, 0.0));
  ASSERT_NO_THROW(f->getOverlapCache()->getData({f.get(), 5.0}));
  controlFileAsString = "overlapCutOffRadius 5";
  crystal.calcOverlapMatrixReal();
  controlFileAsString.clear();
  EXPECT_THROW(f->getOverlapCache()->getData({f.get(), 5.0}), std::runtime_error);
}

TEST(RealSpaceOverlap, OneThreadAndAllThreadsGiveTheSameMatrices) {
  SiliconRun run;
  ASSERT_TRUE(siliconRun(run));
  // all threads, and counts that share the centre pairs out unevenly
  const int threads = omp_get_max_threads();
  const std::vector<int> counts = {1, threads, 3, 8};
  std::vector<std::vector<Eigen::MatrixXd>> perThreadCount(counts.size());
  for (size_t pass = 0; pass < counts.size(); ++pass) {
    BasisCrystal crystal(run.lattice, run.atoms);
    controlFileAsString = "usecorebasisfunctions\nincludeOrbitals sp\noverlapCutOffRadius 6";
    RunLogCapture log;
    crystal.readBungeSTOs();
    crystal.setupBungeSTOs();
    omp_set_num_threads(counts[pass]);
    crystal.calcOverlapMatrixReal();
    omp_set_num_threads(threads);
    const auto& overlap = crystal.getRealOverlap();
    perThreadCount[pass].assign(overlap.data(), overlap.data() + overlap.num_elements());
  }
  controlFileAsString.clear();
  for (size_t pass = 1; pass < counts.size(); ++pass) {
    ASSERT_EQ(perThreadCount[0].size(), perThreadCount[pass].size());
    for (size_t i = 0; i < perThreadCount[0].size(); ++i)
      EXPECT_EQ(perThreadCount[0][i], perThreadCount[pass][i]) << counts[pass] << " threads, matrix " << i;
  }
}

TEST(RealSpaceOverlap, MatricesFilledAheadByLateThreadsEqualTheOrdinaryOnes) {
  SiliconRun run;
  ASSERT_TRUE(siliconRun(run));
  const std::string control = "usecorebasisfunctions\nincludeOrbitals sp\noverlapCutOffRadius 6\nRealSpaceOverlap";
  const int threads = omp_get_max_threads();
  vasptest::WorkingFolder folder("overlap-ahead");
  std::vector<Eigen::MatrixXd> ordinary;
  std::string ordinaryLog, ordinaryFile;
  {
    BasisCrystal crystal(run.lattice, run.atoms);
    folder.setControlFile(control);
    RunLogCapture log;
    crystal.readBungeSTOs();
    crystal.setupBungeSTOs();
    const std::size_t before = log.text().size();
    crystal.calcOverlapMatrixReal();
    ordinaryLog = log.text().substr(before);
    const auto& overlap = crystal.getRealOverlap();
    ordinary.assign(overlap.data(), overlap.data() + overlap.num_elements());
    ordinaryFile = vasptest::readWholeFile("RealSpaceOverlaps.tervane");
  }
  ASSERT_FALSE(ordinary.empty());
  // helpers that join one after another, as threads run out of k-points; 0: nobody
  // helps and calcOverlapMatrixReal does all of it
  for (const int helpers : {0, 1, 3, 8}) {
    boost::filesystem::remove("RealSpaceOverlaps.tervane");
    BasisCrystal crystal(run.lattice, run.atoms);
    folder.setControlFile(control);
    RunLogCapture log;
    crystal.readBungeSTOs();
    crystal.setupBungeSTOs();
    const std::size_t before = log.text().size();
    ASSERT_TRUE(crystal.prepareRealSpaceOverlapsAhead());
    if (helpers > 0) {
      omp_set_num_threads(helpers);
#pragma omp parallel
      {
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * omp_get_thread_num()));
        crystal.helpWithRealSpaceOverlaps();
      }
      omp_set_num_threads(threads);
    }
    EXPECT_EQ(log.text().size(), before) << helpers << " helpers";
    crystal.calcOverlapMatrixReal();
    EXPECT_EQ(log.text().substr(before), ordinaryLog) << helpers << " helpers";
    const auto& overlap = crystal.getRealOverlap();
    ASSERT_EQ(overlap.num_elements(), ordinary.size());
    for (std::size_t i = 0; i < ordinary.size(); ++i)
      EXPECT_EQ(overlap.data()[i], ordinary[i]) << helpers << " helpers, matrix " << i;
    EXPECT_EQ(vasptest::readWholeFile("RealSpaceOverlaps.tervane"), ordinaryFile) << helpers << " helpers";
  }
}

TEST(RealSpaceOverlap, ARefusedCutOffRadiusIsLeftToTheOrdinaryFill) {
  struct RefusalCase {
    std::string value, line;
  };
  const std::vector<RefusalCase> cases = {
      {"-0.25", "ERROR: overlapCutOffRadius in tervanein is -0.25, but the cut-off radius of the overlaps must be a "
                "finite length greater than 0 Angstrom (without the keyword it is 12).\n"},
      // (2 * 6e10 + 1)^3 cells
      {"3e11", "ERROR: The number of cells within the overlap cut-off radius of 3e+11 Angstrom is 1.728e+33, more "
               "than the 2147483647 that can be used. Choose a smaller overlapCutOffRadius in tervanein.\n"},
  };
  for (const RefusalCase& c : cases) {
    controlFileAsString = "overlapCutOffRadius " + c.value;
    BasisCrystal crystal = oneSCrystal(5.0, 2.0);
    RunLogCapture log;
    EXPECT_FALSE(crystal.prepareRealSpaceOverlapsAhead()) << c.value;
    crystal.helpWithRealSpaceOverlaps();
    EXPECT_EQ(log.text(), "") << c.value;
    EXPECT_THROW(crystal.calcOverlapMatrixReal(), std::runtime_error) << c.value;
    EXPECT_EQ(log.text(), c.line);
    EXPECT_EQ(crystal.getRealOverlap().num_elements(), 0u);
  }
  controlFileAsString.clear();
}

TEST(RealSpaceOverlapFile, HoldsTheTranslationsWithinTheRequestedLayersZSlowest) {
  vasptest::WorkingFolder folder("overlap-file-layers");
  const double a = 5.0, zeta = 0.7;
  BasisCrystal crystal = oneSCrystal(a, zeta);
  folder.setControlFile("realspaceoverlap Layers 1\noverlapCutOffRadius 6");
  RunLogCapture log;
  crystal.calcOverlapMatrixReal();
  EXPECT_EQ(log.text(), "\ncalculating real-space Overlaps... with 7 translation vectors");

  const std::string text = vasptest::readWholeFile("RealSpaceOverlaps.tervane");
  EXPECT_THAT(text, StartsWith("This file contains 7 matrices\nwith the dimensions of 1 x 1\n"
                               "The matrices are defined by X(\\vec T) = N_k^{-1} \\sum_{\\vec k} X(\\vec k) "
                               "exp(2 \\pi i \\vec k \\cdot \\vec T) \n\nReal-space Overlap\n"));
  std::vector<std::string> translations;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Translation vector: ", 0) == 0) translations.push_back(line.substr(20));
  }
  // each vector right-aligned to its own widest entry
  EXPECT_EQ(translations, (std::vector<std::string>{" 0  0 -1", " 0 -1  0", "-1  0  0", "0 0 0", "1 0 0", "0 1 0",
                                                    "0 0 1"}));
  // the block of T = (0, 0, -1): squared norm of the 1 x 1 matrix, then the writer's block
  const double s = oneSOverlap(zeta, a);
  std::ostringstream block;
  block << "\nReal-space Overlap\nTranslation vector:  0  0 -1\nLength of T: 1 Norm (Sp(X^H X)): " << s * s
        << " \n Real parts\n";
  EXPECT_THAT(text, HasSubstr(block.str()));
  char value[32];
  std::snprintf(value, sizeof value, " %20.8f", s);
  EXPECT_THAT(text, HasSubstr(std::string("H1_1s") + value));
}

TEST(RealSpaceOverlapFile, LayersCountLatticeStepsNotAngstrom) {
  struct LayersCase {
    std::string request;
    size_t translations;
    //! the warning before the count; none when empty
    std::string warning;
  };
  const std::vector<LayersCase> cases = {
      {"RealSpaceOverlap", 1, ""},
      {"RealSpaceOverlap layers", 1, ""},
      // a word that is no number counts as 0 layers, with a warning that quotes it
      {"RealSpaceOverlap layers two", 1,
       "WARNING: the value \"two\" after \"RealSpaceOverlap layers\" in tervanein is not a number; it counts as 0\n"},
      {"RealSpaceOverlap layers 2", 33, ""},  // |(x, y, z)|^2 <= 4
      {"RealSpaceOverlap layers 2e0", 33, ""},
      // every translation within 15 Angstrom: |(x, y, z)|^2 <= 9
      {"RealSpaceOverlap layers 9", 123, ""},
  };
  for (const LayersCase& c : cases) {
    vasptest::WorkingFolder folder("overlap-file-count");
    BasisCrystal crystal = oneSCrystal(5.0, 0.7);
    folder.setControlFile(c.request + "\noverlapCutOffRadius 15");
    RunLogCapture log;
    crystal.calcOverlapMatrixReal();
    EXPECT_EQ(log.text(), c.warning + "\ncalculating real-space Overlaps... with " + std::to_string(c.translations) +
                              " translation vectors")
        << c.request;
    const std::string text = vasptest::readWholeFile("RealSpaceOverlaps.tervane");
    size_t blocks = 0;
    for (size_t at = text.find("Translation vector: "); at != std::string::npos;
         at = text.find("Translation vector: ", at + 1))
      ++blocks;
    EXPECT_EQ(blocks, c.translations) << c.request;
  }
  vasptest::WorkingFolder folder("overlap-file-diagonal");
  BasisCrystal crystal = oneSCrystal(5.0, 0.7);
  folder.setControlFile("RealSpaceOverlap layers 2\noverlapCutOffRadius 15");
  RunLogCapture log;
  crystal.calcOverlapMatrixReal();
  EXPECT_THAT(vasptest::readWholeFile("RealSpaceOverlaps.tervane"),
              HasSubstr("Translation vector: -1  0  1\nLength of T: 1.41421 Norm"));
}

TEST(RealSpaceOverlapFile, AFileThatCannotBeWrittenIsReported) {
  vasptest::WorkingFolder folder("overlap-file-blocked");
  boost::filesystem::create_directory("RealSpaceOverlaps.tervane");
  BasisCrystal crystal = oneSCrystal(5.0, 0.7);
  folder.setControlFile("RealSpaceOverlap layers 1\noverlapCutOffRadius 1");
  RunLogCapture log;
  EXPECT_THROW(crystal.calcOverlapMatrixReal(), std::runtime_error);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not open RealSpaceOverlaps.tervane for writing\n"));
}

namespace {

//! a cell, its atoms and the control text that chooses their basis and overlap radius
struct OverlapCase {
  std::string name;
  Eigen::Matrix3d lattice;
  std::vector<AtomSite> atoms;
  std::string control;
};

//! the crystal of the case with its basis and real-space overlaps
BasisCrystal overlapsOf(const OverlapCase& c) {
  BasisCrystal crystal(c.lattice, c.atoms);
  controlFileAsString = c.control;
  RunLogCapture log;
  crystal.readBungeSTOs();
  crystal.setupBungeSTOs();
  crystal.calcOverlapMatrixReal();
  controlFileAsString.clear();
  return crystal;
}

}  // namespace

TEST(RealSpaceOverlap, EveryEntryIsTheOverlapOfItsPairBitForBit) {
  // A skewed cell with atoms at general positions, so that no two bonds share a
  // direction by accident, with s, p, d and f functions, core functions included;
  // the matrices are filled per centre pair from shared integrals and must give the
  // numbers of the pair-by-pair overlap.
  Eigen::Matrix3d skewed;
  skewed << 4.1, 0.3, -0.2,  //
      0.1, 3.7, 0.4,         //
      0.25, -0.15, 4.4;
  const std::vector<OverlapCase> cases = {
      {"Ga, As and O with s, p and d",
       skewed,
       {{"ga", Eigen::Vector3d(0.0, 0.0, 0.0)},
        {"as", Eigen::Vector3d(0.26, 0.24, 0.27)},
        {"o", Eigen::Vector3d(0.61, 0.12, 0.83)},
        {"ga", Eigen::Vector3d(0.5, 0.47, 0.02)}},
       "usecorebasisfunctions\nincludeOrbitals spd\noverlapCutOffRadius 5"},
      {"Ce with f beside O", 5.2 * Eigen::Matrix3d::Identity() + 0.1 * Eigen::Matrix3d::Ones(),
       {{"ce", Eigen::Vector3d(0.1, 0.05, 0.0)}, {"o", Eigen::Vector3d(0.35, 0.3, 0.2)}},
       "includeOrbitals spdf\noverlapCutOffRadius 6.5"},
  };
  for (const OverlapCase& c : cases) {
    BasisCrystal crystal = overlapsOf(c);
    const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
    std::set<int> ls;
    for (const BungeSTOPtr& f : basis) ls.insert(f->getL());
    EXPECT_GE(ls.size(), c.name.find("f") != std::string::npos ? 4u : 3u) << c.name;
    const auto& overlap = crystal.getRealOverlap();
    const int d1 = static_cast<int>(overlap.shape()[0] / 2), d2 = static_cast<int>(overlap.shape()[1] / 2),
              d3 = static_cast<int>(overlap.shape()[2] / 2);
    // S(T)(nu, mu) is computed once for the pair and once more as S(-T)(mu, nu) = S(T)(nu, mu):
    // each entry within the radius must be bit for bit one of the two, and the two agree
    // to rounding; an entry beyond it is 0
    const double radius = std::stod(c.control.substr(c.control.rfind(' ') + 1));
    int differing = 0, checked = 0, beyond = 0;
    double largestOrientationDifference = 0.0;
    for (int z = -d3; z <= d3; ++z)
      for (int y = -d2; y <= d2; ++y)
        for (int x = -d1; x <= d1; ++x) {
          const Eigen::Vector3d t = c.lattice * Eigen::Vector3d(x, y, z);
          const Eigen::MatrixXd& s = overlapAt(crystal, x, y, z);
          for (size_t nu = 0; nu < basis.size(); ++nu)
            for (size_t mu = 0; mu < basis.size(); ++mu) {
              const Eigen::Vector3d d =
                  basis[nu]->getAtom()->getCoordinatesReal() - basis[mu]->getAtom()->getCoordinatesReal() + t;
              if (d.norm() > radius) {
                ++beyond;
                if (s(nu, mu) != 0.0) ++differing;
                continue;
              }
              ++checked;
              const double own = basis[nu]->overlap(basis[mu].get(), t);
              const double mirrored = basis[mu]->overlap(basis[nu].get(), -t);
              largestOrientationDifference = std::max(largestOrientationDifference, std::abs(own - mirrored));
              if (s(nu, mu) != own && s(nu, mu) != mirrored) ++differing;
            }
        }
    EXPECT_GT(checked, 1000) << c.name;
    EXPECT_GT(beyond, 0) << c.name;
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_LT(largestOrientationDifference, 1e-12) << c.name;
  }
}

namespace {

//! skewed cells of two kinds of atoms (several of one kind) with s, p and d functions
std::vector<OverlapCase> twoKindCases() {
  Eigen::Matrix3d skewed;
  skewed << 4.1, 0.3, -0.2,  //
      0.1, 3.7, 0.4,         //
      0.25, -0.15, 4.4;
  Eigen::Matrix3d tetragonal = Eigen::Vector3d(4.0, 4.0, 7.5).asDiagonal();
  return {{"skewed GaAs with O, spd and core functions",
           skewed,
           {{"as", Eigen::Vector3d(0.26, 0.24, 0.27)},
            {"ga", Eigen::Vector3d(0.0, 0.0, 0.0)},
            {"o", Eigen::Vector3d(0.61, 0.12, 0.83)},
            {"ga", Eigen::Vector3d(0.5, 0.47, 0.02)}},
           "usecorebasisfunctions\nincludeOrbitals spd\noverlapCutOffRadius 3.7"},
          {"tetragonal GaAs, two cells along c",
           tetragonal,
           {{"ga", Eigen::Vector3d(0.0, 0.0, 0.0)},
            {"as", Eigen::Vector3d(0.25, 0.25, 0.125)},
            {"ga", Eigen::Vector3d(0.5, 0.5, 0.5)},
            {"as", Eigen::Vector3d(0.75, 0.75, 0.625)}},
           "includeOrbitals spd\noverlapCutOffRadius 7.5"},
          // zincblende in the cell a1, a2 + 2 a1, a3 + a1 + 3 a2 of the primitive fcc cell
          {"strongly skewed GaAs",
           latticecells::fccLattice(5.65) * latticecells::skews()[2].change.cast<double>(),
           {{"ga", Eigen::Vector3d(0.0, 0.0, 0.0)}, {"as", Eigen::Vector3d(0.0, 0.5, 0.25)}},
           "includeOrbitals sp\noverlapCutOffRadius 4.5"}};
}

//! a k-point of the crystal that only needs its overlap matrix
class OverlapKpoint : public LCAOKpoint {
 public:
  using LCAOKpoint::LCAOKpoint;
};

}  // namespace

namespace {

//! the distance of the centres of the pair (nu, mu) of S(T): nu's atom and mu's displaced by T
double pairDistance(const BungeSTO& nu, const BungeSTO& mu, const Eigen::Vector3d& t) {
  return (nu.getAtom()->getCoordinatesReal() - mu.getAtom()->getCoordinatesReal() + t).norm();
}

//! the radius of the case's control text, its last word
double radiusOf(const OverlapCase& c) { return std::stod(c.control.substr(c.control.rfind(' ') + 1)); }

//! half-widths of the box of ceil(r / |a_i|) lattice steps, which misses pairs within the
//! radius in an oblique cell
Eigen::Array3i lengthBoxOf(const Eigen::Matrix3d& lattice, double radius) {
  return (radius / lattice.colwise().norm().transpose().array()).ceil().cast<int>();
}

//! lattice steps searched each way beyond that box for pairs within the radius
constexpr int searchedBeyond = 6;

}  // namespace

TEST(RealSpaceOverlap, TheBlochSumEqualsTheSumOverEveryPairKept) {
  // The truth: the two-centre overlap of every pair of functions whose centres lie within
  // the radius, summed with its phase, found by a search far beyond the box of
  // ceil(r / |a_i|) steps.
  for (const OverlapCase& c : twoKindCases()) {
    BasisCrystal crystal = overlapsOf(c);
    const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
    const auto n = static_cast<Eigen::Index>(basis.size());
    const double radius = radiusOf(c);
    const Eigen::Array3i lengthBox = lengthBoxOf(c.lattice, radius);
    const Eigen::Array3i searched = lengthBox + searchedBeyond;
    const std::vector<Eigen::Vector3d> kpoints = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.5, 0, 0),
                                                  Eigen::Vector3d(0.13, -0.31, 0.27), Eigen::Vector3d(0.5, 0.5, 0.5)};
    std::vector<Eigen::MatrixXcd> truths(kpoints.size(), Eigen::MatrixXcd::Zero(n, n));
    int pairsBeyondLengthBox = 0;
    for (int z = -searched(2); z <= searched(2); ++z)
      for (int y = -searched(1); y <= searched(1); ++y)
        for (int x = -searched(0); x <= searched(0); ++x) {
          const bool inLengthBox = std::abs(x) <= lengthBox(0) && std::abs(y) <= lengthBox(1) && std::abs(z) <= lengthBox(2);
          const Eigen::Vector3d t = c.lattice * Eigen::Vector3d(x, y, z);
          Eigen::MatrixXd pairOverlaps = Eigen::MatrixXd::Zero(n, n);
          for (Eigen::Index nu = 0; nu < n; ++nu)
            for (Eigen::Index mu = 0; mu < n; ++mu) {
              const BungeSTO& f = *basis[static_cast<size_t>(nu)];
              const BungeSTO& g = *basis[static_cast<size_t>(mu)];
              if (pairDistance(f, g, t) > radius) continue;
              if (!inLengthBox) ++pairsBeyondLengthBox;
              pairOverlaps(mu, nu) = f.overlap(basis[static_cast<size_t>(mu)].get(), t);
            }
          for (size_t k = 0; k < kpoints.size(); ++k)
            truths[k] += std::polar(1.0, twoPi * kpoints[k].dot(Eigen::Vector3d(x, y, z))) * pairOverlaps;
        }
    // the strongly skewed cell has pairs within the radius beyond the box of the lengths
    if (c.name.find("strongly") != std::string::npos) {
      EXPECT_GT(pairsBeyondLengthBox, 0) << c.name;
    }
    for (size_t k = 0; k < kpoints.size(); ++k) {
      const Eigen::Vector3d& kFrac = kpoints[k];
      const Eigen::MatrixXcd& truth = truths[k];
      const auto paw = boost::make_shared<PAWKpoint>(nullptr, kFrac, 1.0, 0);
      OverlapKpoint kpoint(&crystal, paw, crystal.getUnitCell(), 0);
      kpoint.setTransferMatrix({Eigen::MatrixXcd::Identity(n, 2)});
      kpoint.calculateCoefficientMatrixFromTransferMatrix();
      const Eigen::MatrixXcd& overlapK = kpoint.getOverlapMatrix();
      ASSERT_EQ(overlapK.rows(), n) << c.name;
      EXPECT_LT((overlapK - truth).cwiseAbs().maxCoeff(), 1e-12) << c.name << ", k = " << kFrac.transpose();
      EXPECT_LT((overlapK - overlapK.adjoint()).cwiseAbs().maxCoeff(), 1e-12) << c.name;
    }
  }
}

TEST(RealSpaceOverlap, HalfTheTranslationsAreKeptAndTheRestIsTheTransposeOfItsMirror) {
  for (const OverlapCase& c : twoKindCases()) {
    BasisCrystal crystal = overlapsOf(c);
    const std::vector<BungeSTOPtr>& basis = crystal.getBasisFunctions();
    const auto& kept = crystal.getRealOverlap();
    const int d1 = static_cast<int>(kept.shape()[0] / 2), d2 = static_cast<int>(kept.shape()[1] / 2),
              d3 = static_cast<int>(kept.shape()[2] / 2);
    const auto n = static_cast<Eigen::Index>(basis.size());
    const double radius = radiusOf(c);
    const Eigen::Array3i lengthBox = lengthBoxOf(c.lattice, radius);
    const Eigen::Array3i searched = lengthBox + searchedBeyond;
    size_t keptCount = 0, holdingCount = 0;
    // every centre pair within the radius lies in the box; searched well beyond it
    size_t pairsWithin = 0;
    for (int z = -searched(2); z <= searched(2); ++z)
      for (int y = -searched(1); y <= searched(1); ++y)
        for (int x = -searched(0); x <= searched(0); ++x) {
          const bool inBox = std::abs(x) <= d1 && std::abs(y) <= d2 && std::abs(z) <= d3;
          const Eigen::Vector3d t = c.lattice * Eigen::Vector3d(x, y, z);
          const Eigen::MatrixXd s = crystal.realOverlapAt(x, y, z);
          bool holdsPairWithin = false;
          for (Eigen::Index nu = 0; nu < n; ++nu)
            for (Eigen::Index mu = 0; mu < n; ++mu) {
              BungeSTO* f = basis[static_cast<size_t>(nu)].get();
              BungeSTO* g = basis[static_cast<size_t>(mu)].get();
              if (pairDistance(*f, *g, t) > radius) {
                // a pair beyond the radius is left out, whichever translation holds it
                ASSERT_EQ(s(nu, mu), 0.0) << c.name << " " << x << " " << y << " " << z;
                continue;
              }
              ++pairsWithin;
              holdsPairWithin = true;
              ASSERT_TRUE(inBox) << c.name << ": a pair at " << pairDistance(*f, *g, t) << " Angstrom outside the box";
              ASSERT_NEAR(s(nu, mu), f->overlap(g, t), 1e-12) << c.name << " " << x << " " << y << " " << z;
            }
          if (!inBox) {
            EXPECT_TRUE(s.isZero(0.0));
            continue;
          }
          const Eigen::MatrixXd& own = kept[x + d1][y + d2][z + d3];
          const Eigen::MatrixXd& mirror = kept[d1 - x][d2 - y][d3 - z];
          if (holdsPairWithin) ++holdingCount;
          // exactly one of T and -T holds a matrix, T = 0 its own; none when neither has a pair kept
          if (x == 0 && y == 0 && z == 0) {
            EXPECT_EQ(own.rows(), n);
          } else if (holdsPairWithin) {
            EXPECT_NE(own.size() == 0, mirror.size() == 0) << x << " " << y << " " << z;
          } else {
            EXPECT_EQ(own.size() + mirror.size(), 0) << x << " " << y << " " << z;
          }
          if (own.size() > 0) {
            ++keptCount;
            EXPECT_EQ(s, own);
          } else if (mirror.size() > 0) {
            EXPECT_EQ(s, Eigen::MatrixXd(mirror.transpose()));
          }
        }
    EXPECT_EQ(keptCount, (holdingCount + 1) / 2) << c.name;
    EXPECT_GT(pairsWithin, 100u) << c.name;
  }
}

TEST(RealSpaceOverlap, EveryDescriptionOfTheCellGivesTheSameBlochSums) {
  // Diamond silicon in its primitive fcc cell and in skewed descriptions of the same
  // lattice, atoms re-wrapped into the new cell. Compact 1s functions make the values
  // beyond the radius negligible, so S(k) of every description must be the standard
  // one, up to the phase e^(2 pi i k.L) of an atom moved by the lattice vector L.
  const double zeta = 5.0, radius = 7.0;
  const Eigen::Matrix3d standard = latticecells::fccLattice(5.43);
  const std::vector<Eigen::Vector3d> atoms = {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.25, 0.25, 0.25)};
  const std::vector<Eigen::Vector3d> kpoints = {Eigen::Vector3d(0.0, 0.0, 0.0), Eigen::Vector3d(0.5, 0.0, 0.0),
                                                Eigen::Vector3d(0.25, -0.375, 0.125), Eigen::Vector3d(0.5, 0.5, 0.5)};
  // S(k) of the lattice with the atoms at the given fractional positions
  const auto overlapsAtK = [&](const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& positions) {
    std::vector<AtomSite> sites;
    for (const Eigen::Vector3d& p : positions) sites.push_back({"si", p});
    BasisCrystal crystal(lattice, sites);
    for (size_t a = 0; a < positions.size(); ++a)
      crystal.basis().push_back(basistest::singlePrimitiveS(crystal.getAtom(static_cast<int>(a)), zeta));
    RunLogCapture quiet;
    crystal.setupBungeSTOs();
    controlFileAsString = "overlapCutOffRadius " + std::to_string(radius);
    crystal.calcOverlapMatrixReal();
    controlFileAsString.clear();
    return crystal;
  };
  BasisCrystal reference = overlapsAtK(standard, atoms);
  const auto sAtK = [](BasisCrystal& crystal, const Eigen::Vector3d& kFrac) {
    const auto paw = boost::make_shared<PAWKpoint>(nullptr, kFrac, 1.0, 0);
    OverlapKpoint kpoint(&crystal, paw, crystal.getUnitCell(), 0);
    kpoint.setTransferMatrix({Eigen::MatrixXcd::Identity(2, 2)});
    kpoint.calculateCoefficientMatrixFromTransferMatrix();
    return Eigen::MatrixXcd(kpoint.getOverlapMatrix());
  };
  for (const latticecells::Skew& skew : latticecells::skews()) {
    const Eigen::Matrix3d change = skew.change.cast<double>();
    const Eigen::Matrix3d lattice = standard * change;
    std::vector<Eigen::Vector3d> positions, moved;
    for (const Eigen::Vector3d& f : atoms) {
      const Eigen::Vector3d inNewCell = change.inverse() * f;
      const Eigen::Vector3d wrap = inNewCell.array().floor().matrix();
      positions.push_back(inNewCell - wrap);
      moved.push_back(-wrap);
    }
    BasisCrystal crystal = overlapsAtK(lattice, positions);
    for (const Eigen::Vector3d& k : kpoints) {
      // the same k in the new reciprocal basis: k.t is kept for every translation
      const Eigen::Vector3d kNew = change.transpose() * k;
      const Eigen::MatrixXcd expected = sAtK(reference, k);
      const Eigen::MatrixXcd found = sAtK(crystal, kNew);
      Eigen::MatrixXcd phased = found;
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          phased(a, b) *= std::polar(1.0, twoPi * kNew.dot(moved[static_cast<size_t>(b)] - moved[static_cast<size_t>(a)]));
      EXPECT_LT((phased - expected).cwiseAbs().maxCoeff(), 1e-11)
          << skew.name << ", k = " << k.transpose() << "\nexpected\n" << expected << "\nfound\n" << found;
      if (k.isZero()) {
        EXPECT_GT(std::abs(expected(0, 1)), 1e-3) << "the nearest neighbours overlap";
      }
    }
  }
}
