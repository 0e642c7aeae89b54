// Rotations of the local basis of a crystal. On crystals whose overlap and band
// coefficients are the identity, the coefficients after a rotation are the
// transformation itself, so the directions of the new p functions can be read off
// and checked against bonds found by brute force. On the projected GaAs calculation
// (s, p and d functions on two atoms) a rotation must keep everything that does not
// depend on the orientation of the basis.

#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/BasisRotation.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "lcaoTestSupport.h"
#include "math/latticeCells.h"
#include "support/projectedCrystal.h"

using namespace lcaotest;

namespace {

constexpr double pi = 3.141592653589793;
//! agreement of directions and of basis-independent quantities after a rotation
constexpr double tolerance = 1e-10;

//! a crystal of atoms with one s and one p shell each, S(k) = 1 and C_s = 1 at every k-point
class OrientedCrystal : public SyntheticCrystal {
 public:
  OrientedCrystal(const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& positions, size_t kpoints,
                  size_t spins = 1)
      : SyntheticCrystal(spins, 4 * positions.size()) {
    _unitCell->setLatticeReal(lattice);
    _unitCell->setLatticeRec(lattice.inverse().transpose());
    _unitCell->setCellVolumeReal(std::abs(lattice.determinant()));
    for (const Eigen::Vector3d& position : positions) {
      const AtomPtr atom = addSyntheticAtom("si", position);
      addBasisFunction(atom, 3, 0, 0);
      for (int m = -1; m <= 1; ++m) addBasisFunction(atom, 3, 1, m);
    }
    const Eigen::Index n = static_cast<Eigen::Index>(getNumberOfBasisFunctions());
    for (size_t k = 0; k < kpoints; ++k) {
      const ProbedKpointPtr kpoint = addKpoint(Eigen::Vector3d(0.1 * static_cast<double>(k), 0.0, 0.0), 1.0);
      kpoint->setOverlapMatrix(Eigen::MatrixXcd::Identity(n, n));
      kpoint->setAllCoefficients(std::deque<Eigen::MatrixXcd>(spins, Eigen::MatrixXcd::Identity(n, n)));
    }
  }

  //! the Cartesian direction of the new function at row (an atom's p_y, p_z or p_x) of
  //! atom's p shell, read from the coefficients of k-point k: old p_y, p_z, p_x are y, z, x
  Eigen::Vector3d pDirection(size_t k, int atom, int m) const {
    const Eigen::MatrixXcd& c = kpoint(k).getCoefficientMatrix(0);
    const Eigen::Index p = 4 * atom + 1;  // first function of the p shell (p_y)
    const Eigen::Index row = p + m + 1;
    return Eigen::Vector3d(c(row, p + 2).real(), c(row, p).real(), c(row, p + 1).real());
  }
};

//! the two bonds of atom i as the shortest-bond orientation defines them, found by sorting
//! all candidates by length: the first longer than 0.1 Angstrom, then the next one to
//! another partner that is not within 0.1 degree of the opposite direction
struct Bonds {
  Eigen::Vector3d first, perpendicularPartOfSecond;
};

Bonds bruteForceBonds(const Eigen::Matrix3d& lattice, const std::vector<Eigen::Vector3d>& positions, size_t i) {
  struct Candidate {
    double length;
    Eigen::Vector3d partner, bond;
  };
  std::vector<Candidate> candidates;
  for (const Eigen::Vector3d& position : positions)
    for (int a = -1; a <= 1; ++a)
      for (int b = -1; b <= 1; ++b)
        for (int c = -1; c <= 1; ++c) {
          const Eigen::Vector3d partner = position + Eigen::Vector3d(a, b, c);
          const Eigen::Vector3d bond = lattice * (partner - positions[i]);
          if (bond.norm() > 0.1) candidates.push_back({bond.norm(), partner, bond});
        }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.length < y.length; });
  Bonds bonds;
  bonds.first = candidates.front().bond.normalized();
  for (const Candidate& candidate : candidates) {
    const Eigen::Vector3d direction = candidate.bond.normalized();
    if (candidate.partner == candidates.front().partner) continue;
    if (std::acos(std::max(-1.0, direction.dot(-bonds.first))) * 180.0 / pi <= 0.1) continue;
    bonds.perpendicularPartOfSecond = (direction - direction.dot(bonds.first) * bonds.first).normalized();
    break;
  }
  return bonds;
}

Eigen::Matrix3d randomLattice(std::mt19937& generator) {
  std::uniform_real_distribution<double> skew(-0.8, 0.8), length(3.0, 5.0);
  Eigen::Matrix3d lattice;
  lattice << length(generator), skew(generator), skew(generator),  //
      skew(generator), length(generator), skew(generator),         //
      skew(generator), skew(generator), length(generator);
  return lattice;
}

//! three atoms at random fractional positions
std::vector<Eigen::Vector3d> randomPositions(std::mt19937& generator) {
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  std::vector<Eigen::Vector3d> positions;
  for (int a = 0; a < 3; ++a) positions.emplace_back(fraction(generator), fraction(generator), fraction(generator));
  return positions;
}

//! the crystal of the given k-points with its basis turned to the shortest bonds
std::unique_ptr<OrientedCrystal> turnedCrystal(const Eigen::Matrix3d& lattice,
                                               const std::vector<Eigen::Vector3d>& positions, size_t kpoints) {
  std::unique_ptr<OrientedCrystal> crystal(new OrientedCrystal(lattice, positions, kpoints));
  RunLogCapture quiet;
  crystal->rotateBasisToShortestBond();
  return crystal;
}

}  // namespace

TEST(ShortestBondOrientation, PxPointsAlongTheFirstBondAndPyAlongTheSecondOnRandomGeometries) {
  ControlFileScope control("autoRotate\n");
  std::mt19937 generator(2024);
  for (int geometry = 0; geometry < 25; ++geometry) {
    const Eigen::Matrix3d lattice = randomLattice(generator);
    const std::vector<Eigen::Vector3d> positions = randomPositions(generator);
    const std::unique_ptr<OrientedCrystal> crystal = turnedCrystal(lattice, positions, 3);
    for (int a = 0; a < 3; ++a) {
      const Bonds bonds = bruteForceBonds(lattice, positions, static_cast<size_t>(a));
      for (size_t k : {size_t(0), size_t(2)}) {
        EXPECT_LT((crystal->pDirection(k, a, 1) - bonds.first).norm(), tolerance) << "geometry " << geometry;
        EXPECT_LT((crystal->pDirection(k, a, -1) - bonds.perpendicularPartOfSecond).norm(), tolerance)
            << "geometry " << geometry << " atom " << a;
        // p_z completes the right-handed frame
        EXPECT_LT((crystal->pDirection(k, a, 0) - bonds.first.cross(bonds.perpendicularPartOfSecond)).norm(),
                  tolerance);
      }
    }
  }
}

TEST(ShortestBondOrientation, OneAtomOfASimpleCubicCellTurnsHalfAboutX) {
  ControlFileScope control("autoRotate\n");
  OrientedCrystal crystal(3.0 * Eigen::Matrix3d::Identity(), {Eigen::Vector3d::Zero()}, 2);
  const RunLogCapture log;
  crystal.rotateBasisToShortestBond();
  EXPECT_EQ(log.text(), "\nadjusting spatial orientation of local basis set...\n");
  // The first bond lies along -x exactly: no first rotation; the second bond is -y.
  EXPECT_LT((crystal.pDirection(1, 0, 1) - Eigen::Vector3d(1, 0, 0)).norm(), tolerance);
  EXPECT_LT((crystal.pDirection(1, 0, -1) - Eigen::Vector3d(0, -1, 0)).norm(), tolerance);
  EXPECT_LT((crystal.pDirection(1, 0, 0) - Eigen::Vector3d(0, 0, -1)).norm(), tolerance);
}

TEST(ShortestBondOrientation, GivesTheSameBitsWithOneAndEightThreadsAndFewerKpointsThanThreads) {
  ControlFileScope control("autoRotate\n");
  std::mt19937 generator(7);
  const Eigen::Matrix3d lattice = randomLattice(generator);
  const std::vector<Eigen::Vector3d> positions = {{0.1, 0.2, 0.3}, {0.6, 0.4, 0.9}};
  const int threads = omp_get_max_threads();
  std::vector<std::unique_ptr<OrientedCrystal>> crystals;
  for (int count : {1, 8}) {
    omp_set_num_threads(count);
    crystals.emplace_back(new OrientedCrystal(lattice, positions, 5, 2));
    RunLogCapture quiet;
    crystals.back()->rotateBasisToShortestBond();
  }
  omp_set_num_threads(threads);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(crystals[0]->kpoint(k).getOverlapMatrix(), crystals[1]->kpoint(k).getOverlapMatrix());
    for (int s = 0; s < 2; ++s)
      EXPECT_EQ(crystals[0]->kpoint(k).getCoefficientMatrix(s), crystals[1]->kpoint(k).getCoefficientMatrix(s));
    // every k-point was turned exactly once per step: all carry the same transformation
    EXPECT_EQ(crystals[1]->kpoint(k).getCoefficientMatrix(1), crystals[1]->kpoint(0).getCoefficientMatrix(0));
  }
}

TEST(ShortestBondOrientation, EveryDescriptionOfTheCellTurnsTheBasisAlike) {
  // The same crystals in skewed descriptions of their lattice, atoms re-wrapped: the
  // shortest bonds may then lie several cells away, and the basis must turn as in the
  // original cell all the same.
  ControlFileScope control("autoRotate\n");
  std::mt19937 generator(31);
  for (int geometry = 0; geometry < 3; ++geometry) {
    const Eigen::Matrix3d lattice = randomLattice(generator);
    const std::vector<Eigen::Vector3d> positions = randomPositions(generator);
    const std::unique_ptr<OrientedCrystal> original = turnedCrystal(lattice, positions, 1);
    for (const latticecells::Skew& skew : latticecells::skews()) {
      const std::unique_ptr<OrientedCrystal> described =
          turnedCrystal(lattice * skew.change.cast<double>(), latticecells::rewrapped(skew, positions), 1);
      for (int a = 0; a < 3; ++a)
        for (int m = -1; m <= 1; ++m)
          EXPECT_LT((described->pDirection(0, a, m) - original->pDirection(0, a, m)).norm(), 1e-9)
              << "geometry " << geometry << ", " << skew.name << ", atom " << a << ", m " << m;
    }
  }
}

struct RotationRequestCase {
  const char* name;
  std::string control;
  std::string log;
  //! the expected p block (rows p_y, p_z, p_x) of every atom; empty when nothing turns
  Eigen::Matrix3d block;
  bool rotates;
};

class RequestedRotation : public ::testing::TestWithParam<RotationRequestCase> {};

TEST_P(RequestedRotation, TurnsEveryAtomAsAskedOrWarnsAndLeavesTheMatrices) {
  const RotationRequestCase& c = GetParam();
  ControlFileScope control(c.control);
  OrientedCrystal crystal(4.0 * Eigen::Matrix3d::Identity(), {{0, 0, 0}, {0.5, 0.5, 0.5}}, 2);
  const RunLogCapture log;
  crystal.rotateBasisfunctions();
  crystal.rotateBasisToShortestBond();
  EXPECT_EQ(log.text(), c.log);
  const Eigen::Index n = 8;
  for (size_t k = 0; k < 2; ++k) {
    Eigen::MatrixXd expected = Eigen::MatrixXd::Identity(n, n);
    if (c.rotates) {
      expected.block(1, 1, 3, 3) = c.block;
      expected.block(5, 5, 3, 3) = c.block;
    }
    EXPECT_LT((crystal.kpoint(k).getCoefficientMatrix(0) - expected.cast<std::complex<double>>()).cwiseAbs().maxCoeff(),
              1e-14)
        << c.name;
    EXPECT_LT((crystal.kpoint(k).getOverlapMatrix() - Eigen::MatrixXcd::Identity(n, n)).cwiseAbs().maxCoeff(), 1e-14);
  }
}

const std::string unreadable =
    "\nWARNING: basisRotation was selected but its parameters could not be read successfully.\n"
    "WARNING: Check the manual. Proceeding without rotating the basis.\n"
    "INFO: The line reads \"basisRotation <x> <y> <z> <angle in degrees>\"; Section \"Keyword reference\" of the "
    "user guide (docs/guide.md in tervane's source) describes it.\n";

// The quarter turn about z: the new p_y is the old p_x, p_z stays, the new p_x is minus the old p_y.
const Eigen::Matrix3d quarterTurnAboutZ = (Eigen::Matrix3d() << 0, 0, 1, 0, 1, 0, -1, 0, 0).finished();

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestedRotation,
    ::testing::Values(
        RotationRequestCase{"QuarterTurnAboutZ", "basisRotation 0 0 1 90\n",
                    "\nrotating the local basis by 90 degrees around 0 0 1...", quarterTurnAboutZ, true},
        RotationRequestCase{"LongAxisIsWrittenAsRead", "basisRotation 0 0 2 90\n",
                    "\nrotating the local basis by 90 degrees around 0 0 2...", quarterTurnAboutZ, true},
        RotationRequestCase{"NoAngle", "basisRotation 0 0 1\n", unreadable, Eigen::Matrix3d::Identity(), false},
        RotationRequestCase{"ZeroAxis", "basisRotation 0 0 0 30\n", unreadable, Eigen::Matrix3d::Identity(), false},
        RotationRequestCase{"NotANumber", "basisRotation z 90\n", unreadable, Eigen::Matrix3d::Identity(), false},
        // read whole: "4,5" is no angle of 4 degrees, and an infinite axis has no direction
        RotationRequestCase{"DecimalComma", "basisRotation 0 0 1 4,5\n", unreadable, Eigen::Matrix3d::Identity(),
                            false},
        RotationRequestCase{"InfiniteAxis", "basisRotation 0 0 1e400 90\n", unreadable,
                            Eigen::Matrix3d::Identity(), false},
        RotationRequestCase{"NoKeyword", "", "", Eigen::Matrix3d::Identity(), false}),
    [](const ::testing::TestParamInfo<RotationRequestCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the projected GaAs calculation

namespace {

//! what does not depend on the orientation of the basis, for every k-point and spin
struct Invariants {
  std::vector<Eigen::VectorXd> overlapSpectra, hamiltonSpectra;
  std::vector<Eigen::MatrixXcd> bandOverlaps;
  Eigen::VectorXd mulliken, loewdin;
};

//! deep copies of the k-points, so that a crystal can be brought back to a saved state
std::vector<LCAOKpointPtr> copies(const std::vector<LCAOKpointPtr>& kpoints) {
  std::vector<LCAOKpointPtr> copied;
  for (const LCAOKpointPtr& kpoint : kpoints) copied.push_back(boost::make_shared<LCAOKpoint>(*kpoint));
  return copied;
}

//! the invariants of the crystal's current k-points (which the Hamilton step changes)
Invariants invariantsOf(LCAOCrystal& crystal) {
  Invariants invariants;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
    invariants.overlapSpectra.push_back(
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(kpoint->getOverlapMatrix()).eigenvalues());
    for (int s = 0; s < static_cast<int>(crystal.getNumberOfSpins()); ++s) {
      const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(s);
      invariants.bandOverlaps.push_back(c.adjoint() * kpoint->getOverlapMatrix() * c);
    }
  }
  crystal.calcDensityMatrices();
  crystal.MullikenPopulationAnalysis();
  invariants.mulliken = crystal.getMullikenCharge();
  crystal.calcFockianMatrices();
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints())
    for (int s = 0; s < static_cast<int>(crystal.getNumberOfSpins()); ++s)
      invariants.hamiltonSpectra.push_back(
          Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd>(kpoint->getFockianMatrix(s)).eigenvalues());
  crystal.freeFockianMatrices();
  crystal.calcDensityMatrices();
  crystal.LoewdinPopulationAnalysis();
  invariants.loewdin = crystal.getLoewdinCharge();
  return invariants;
}

double largestDifference(const std::vector<Eigen::MatrixXcd>& a, const std::vector<Eigen::MatrixXcd>& b) {
  double largest = a.size() == b.size() ? 0.0 : 1e300;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, (a[i] - b[i]).cwiseAbs().maxCoeff());
  return largest;
}

double largestDifference(const std::vector<Eigen::VectorXd>& a, const std::vector<Eigen::VectorXd>& b) {
  double largest = a.size() == b.size() ? 0.0 : 1e300;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) largest = std::max(largest, (a[i] - b[i]).cwiseAbs().maxCoeff());
  return largest;
}

//! the GaAs calculation projected and post-processed as the driver does it
class ProjectedGaAs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const pawtest::Calculation calculation{"rotations-gaas", "qe", "gaas"};
    folder = new std::string(pawtest::linkedCalculationFolder(calculation));
    pawtest::InFolder inFolder(*folder, "");
    RunLogCapture quiet;
    std::unique_ptr<PAWCrystal> paw = pawtest::buildPAWCrystal();
    crystal = new LCAOCrystal(paw.get());
    projectAsTheDriverDoes(*paw, *crystal);
    projected = new std::vector<LCAOKpointPtr>(copies(crystal->getKpoints()));
  }
  static void TearDownTestSuite() {
    delete projected;
    delete crystal;
    delete folder;
  }
  //! brings the crystal back to the state right after the post-processing
  void SetUp() override { crystal->setKpoints(copies(*projected)); }

  static std::string* folder;
  static LCAOCrystal* crystal;
  static std::vector<LCAOKpointPtr>* projected;
};

std::string* ProjectedGaAs::folder = nullptr;
LCAOCrystal* ProjectedGaAs::crystal = nullptr;
std::vector<LCAOKpointPtr>* ProjectedGaAs::projected = nullptr;

}  // namespace

// The projection is what both checks cost, and each test runs in a process of its own: they
// share one projected crystal, which is brought back to its projected state before each.
TEST_F(ProjectedGaAs, RotationsKeepWhatIsIndependentOfTheBasisAndTurningBackRestoresOverlapAndCoefficients) {
  const auto rotationsKeepBandOverlapsOverlapSpectraHamiltonSpectraAndCharges = [&] {
    ASSERT_EQ(crystal->getNumberOfBasisFunctions(), 18u);  // s, p and d on both atoms
    pawtest::InFolder inFolder(*folder, "");
    const Invariants before = invariantsOf(*crystal);
    for (const std::string control :
         {"basisRotation 0.3 -1 0.5 37\n", "autoRotate\n", "basisRotation 1 1 0 -122\nautoRotate\n"}) {
      crystal->setKpoints(copies(*projected));
      pawtest::InFolder rotating(*folder, control);
      {
        RunLogCapture quiet;
        crystal->rotateBasisfunctions();
        crystal->rotateBasisToShortestBond();
      }
      // the basis did turn
      EXPECT_GT(
          (crystal->getKpoints()[1]->getOverlapMatrix() - (*projected)[1]->getOverlapMatrix()).cwiseAbs().maxCoeff(),
          1e-3)
          << control;
      const Invariants after = invariantsOf(*crystal);
      EXPECT_LT(largestDifference(before.bandOverlaps, after.bandOverlaps), tolerance) << control;
      EXPECT_LT(largestDifference(before.overlapSpectra, after.overlapSpectra), tolerance) << control;
      EXPECT_LT(largestDifference(before.hamiltonSpectra, after.hamiltonSpectra), tolerance) << control;
      EXPECT_LT((before.mulliken - after.mulliken).cwiseAbs().maxCoeff(), tolerance) << control;
      EXPECT_LT((before.loewdin - after.loewdin).cwiseAbs().maxCoeff(), tolerance) << control;
    }
  };
  const auto turningByAnAngleAndBackRestoresOverlapAndCoefficients = [&] {
    const Eigen::Vector3d axis(-0.2, 0.9, 0.4);
    BasisRotation(axis, 71.0).rotateAllBasisfunctions(*crystal);
    BasisRotation(axis, -71.0).rotateAllBasisfunctions(*crystal);
    for (size_t k = 0; k < crystal->getKpoints().size(); ++k) {
      const LCAOKpoint& now = *crystal->getKpoints()[k];
      const LCAOKpoint& then = *(*projected)[k];
      EXPECT_LT((now.getOverlapMatrix() - then.getOverlapMatrix()).cwiseAbs().maxCoeff(), tolerance);
      EXPECT_LT((now.getCoefficientMatrix(0) - then.getCoefficientMatrix(0)).cwiseAbs().maxCoeff(), tolerance);
    }
  };
  {
    SCOPED_TRACE("RotationsKeepBandOverlapsOverlapSpectraHamiltonSpectraAndCharges");
    rotationsKeepBandOverlapsOverlapSpectraHamiltonSpectraAndCharges();
  }
  crystal->setKpoints(copies(*projected));
  {
    SCOPED_TRACE("TurningByAnAngleAndBackRestoresOverlapAndCoefficients");
    turningByAnAngleAndBackRestoresOverlapAndCoefficients();
  }
}
