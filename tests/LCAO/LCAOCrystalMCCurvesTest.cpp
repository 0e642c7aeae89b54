// Multi-centre COBI curves: the kernel of one orbital combination against a direct
// evaluation of its definition, the whole-chain curves against the sum of the
// kernel over every combination and rotation, the two-atom chain against the
// two-centre COBI, and the symmetries of the summed curve.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "LCAO/COInteraction.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/MCCOInteraction.h"
#include "LCAO/mcTestSupport.h"

namespace {

using Eigen::ArrayXXd;
using Eigen::Vector3d;
using mctest::ChainCrystal;
using mctest::chainOf;
using mctest::scaleOf;

// Selects how the curves are integrated: the two tetrahedron kinds make buildCrystal add
// tetrahedra, and originalTetrahedra also writes "useOriginalTetrahedronMethod" into the control
// file of the test's scope.
enum class Integration { gaussian, tetrahedra, originalTetrahedra };

//! atoms 0, 1, 2 with 2, 3 and 2 functions in a skewed cell, 27 k-points, 4 bands
void buildCrystal(ChainCrystal& crystal, Integration integration) {
  crystal.addAtomWithFunctions("ga", Vector3d(0.0, 0.0, 0.0), 2);
  crystal.addAtomWithFunctions("as", Vector3d(0.25, 0.3, 0.2), 3);
  crystal.addAtomWithFunctions("bi", Vector3d(0.6, 0.5, 0.7), 2);
  crystal.fillRandomStates(3, Vector3d(0.1, 0.0, 0.2), 17);
  // With the window from -10 to 4 on 281 points, the energy grid steps by 14 / 280 = 0.05.
  crystal.setStoredWindow(-10.0, 4.0, 281);
  // Tetrahedra are added only for the tetrahedron integrations; the Gaussian case integrates by
  // smearing and needs none.
  if (integration != Integration::gaussian) crystal.addRandomTetrahedra(60, 5);
}

//! the chain's curves as the definition sums them: the kernel of every combination and
//! rotation, in magnitude for an absolute chain, per combination for an orbital-wise one
ArrayXXd kernelSum(ChainCrystal& crystal, const MCCOInteraction& chain, int spin) {
  // The cyclic rotations below run over the chain's n centres, so every combination is evaluated n
  // times, once from each starting centre.
  const size_t n = chain.getNumberOfAtoms();
  const std::vector<Eigen::VectorXi>& combinations = chain.getBasisFunctionList();
  // Each interaction owns two columns, the value and its running integral. The plain and absolute
  // branches add whole kernel terms to this array, so for them it must have exactly one term's two
  // columns.
  ArrayXXd sum = ArrayXXd::Zero(crystal.getEnergyRangePoints(),
                                2 * static_cast<Eigen::Index>(chain.getTotalNumberOfInteractions()));
  const std::vector<Vector3d> cells = chain.getTranslation();
  for (size_t r = 0; r < n; ++r) {
    std::vector<Vector3d> rotatedCells(n);
    // Rotation r starts the chain at centre r. For example, with n = 3 and r = 1 the cells are
    // taken in the order 1, 2, 0.
    for (size_t m = 0; m < n; ++m) rotatedCells[m] = cells[(m + r) % n];
    for (size_t c = 0; c < combinations.size(); ++c) {
      Eigen::VectorXi rotated(static_cast<Eigen::Index>(n));
      // The combination is rotated by the same r as the cells, so each function index stays with
      // the centre it belongs to.
      for (size_t m = 0; m < n; ++m) rotated(static_cast<Eigen::Index>(m)) = combinations[c](static_cast<Eigen::Index>((m + r) % n));
      const ArrayXXd term = crystal.getNcCOBI(spin, rotated, rotatedCells);
      if (chain.isOrbitalwise()) {
        // In orbital-wise mode, combination c keeps its own pair of columns, 2c and 2c + 1, and
        // these collect the c-th term of every rotation.
        sum.middleCols(2 * static_cast<Eigen::Index>(c), 2) += term;
      } else {
        // In absolute mode, the magnitude is taken of each rotated term before adding, not of the
        // finished sum.
        sum += chain.isAbsolute() ? ArrayXXd(term.abs()) : term;
      }
    }
  }
  return sum;
}

struct ChainCase {
  std::string name;
  // Zero-based atom indices, one per centre, paired with the cell of the same position in cells.
  std::vector<int> atoms;
  std::vector<Vector3d> cells;
};

// Later tests use entry 2, ThreeAtoms, whose atoms carry 2, 3 and 2 functions.
const std::vector<ChainCase> chainCases = {
    {"TwoAtoms", {0, 1}, {Vector3d(0, 0, 0), Vector3d(0, 0, 1)}},
    {"OneAtomAndItsImage", {1, 1}, {Vector3d(0, 0, 0), Vector3d(1, 0, 0)}},
    {"ThreeAtoms", {0, 1, 2}, {Vector3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(-1, 0, 1)}},
    {"ThreeCentresOneAtomTwice", {0, 1, 0}, {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(1, 0, 0)}},
    {"FourCentres", {2, 0, 1, 0}, {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 1, 1)}},
};

struct CurveCase {
  Integration integration;
  size_t spins;
};

class ChainCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(ChainCurves, EqualTheKernelSummedOverEveryCombinationAndRotation) {
  const CurveCase& c = GetParam();
  const lcaotest::ControlFileScope control(c.integration == Integration::originalTetrahedra
                                               ? "useOriginalTetrahedronMethod\n"
                                               : "");
  const mctest::ScopedThreadCount oneThread(1);
  ChainCrystal crystal(c.spins, 4);
  buildCrystal(crystal, c.integration);
  for (const ChainCase& chainCase : chainCases) {
    // Each pair is (orbital-wise, absolute): plain, orbital-wise and absolute. The pair with both
    // set is never built.
    for (const auto& flags : {std::make_pair(false, false), std::make_pair(true, false), std::make_pair(false, true)}) {
      MCCOInteraction chain = chainOf(crystal, chainCase.atoms, chainCase.cells, flags.first, flags.second);
      for (int spin = 0; spin < static_cast<int>(c.spins); ++spin) {
        const ArrayXXd expected = kernelSum(crystal, chain, spin);
        const ArrayXXd actual = chain.getNcCOBI(spin);
        ASSERT_EQ(actual.rows(), expected.rows());
        ASSERT_EQ(actual.cols(), expected.cols());
        // The tolerance is relative to the size of the expected curve, so it holds for chains of
        // any magnitude.
        EXPECT_LT((actual - expected).abs().maxCoeff(), 1e-11 * scaleOf(expected))
            << chainCase.name << " orbitalwise " << flags.first << " absolute " << flags.second << " spin " << spin;
      }
    }
  }
}

TEST_P(ChainCurves, OfATwoAtomCopyEqualTheTwoCentreCOBIPlainOrbitalwiseAndAbsolute) {
  const CurveCase& c = GetParam();
  const lcaotest::ControlFileScope control(c.integration == Integration::originalTetrahedra
                                               ? "useOriginalTetrahedronMethod\n"
                                               : "");
  ChainCrystal crystal(c.spins, 4);
  buildCrystal(crystal, c.integration);
  // The bond places atom 1 at its position minus T, so the two-atom chain below puts atom 1 in
  // cell -T to join the same two positions.
  const Vector3d T(1, 0, -1);
  for (const auto& flags : {std::make_pair(false, false), std::make_pair(true, false), std::make_pair(false, true)}) {
    COInteraction bond(crystal.getAtom(0), crystal.getAtom(1), 2.5, flags.first, &crystal, T, flags.second);
    MCCOInteraction copy = chainOf(crystal, {0, 1}, {Vector3d::Zero(), -T}, flags.first, flags.second);
    for (int spin = 0; spin < static_cast<int>(c.spins); ++spin) {
      const ArrayXXd twoCentre = bond.getCOBI(spin);
      const ArrayXXd multiCentre = copy.getNcCOBI(spin);
      // Only the column counts are asserted; the rows follow from sharing the crystal's energy
      // window.
      ASSERT_EQ(multiCentre.cols(), twoCentre.cols());
      EXPECT_LT((multiCentre - twoCentre).abs().maxCoeff(), 1e-11 * scaleOf(twoCentre))
          << "orbitalwise " << flags.first << " absolute " << flags.second << " spin " << spin;
    }
  }
}

TEST_P(ChainCurves, SummedCurveIsUnchangedByRotatingReversingOrShiftingTheChain) {
  const CurveCase& c = GetParam();
  const lcaotest::ControlFileScope control("");
  ChainCrystal crystal(c.spins, 4);
  buildCrystal(crystal, c.integration);
  // These are the FourCentres atoms and cells. Each variant keeps atoms and cells paired: rotating
  // by one gives atoms 0, 1, 0, 2, and so does reversing {2, 0, 1, 0}.
  const std::vector<int> atoms = {2, 0, 1, 0};
  const std::vector<Vector3d> cells = {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 1, 1)};
  const Vector3d shift(1, -1, 2);
  struct Variant {
    std::string name;
    std::vector<int> atoms;
    std::vector<Vector3d> cells;
  };
  const std::vector<Variant> variants = {
      {"rotated", {0, 1, 0, 2}, {cells[1], cells[2], cells[3], cells[0]}},
      {"reversed", {0, 1, 0, 2}, {cells[3], cells[2], cells[1], cells[0]}},
      {"shifted", atoms, {cells[0] + shift, cells[1] + shift, cells[2] + shift, cells[3] + shift}},
  };
  // Only the plain and absolute sums are compared, never the orbital-wise columns.
  for (const bool absolute : {false, true}) {
    MCCOInteraction chain = chainOf(crystal, atoms, cells, false, absolute);
    for (int spin = 0; spin < static_cast<int>(c.spins); ++spin) {
      const ArrayXXd reference = chain.getNcCOBI(spin);
      // A non-zero reference keeps the comparisons from passing trivially on two zero curves.
      EXPECT_GT(reference.abs().maxCoeff(), 0.0);
      for (const Variant& variant : variants) {
        MCCOInteraction other = chainOf(crystal, variant.atoms, variant.cells, false, absolute);
        EXPECT_LT((other.getNcCOBI(spin) - reference).abs().maxCoeff(), 1e-12 * scaleOf(reference))
            << variant.name << " absolute " << absolute;
      }
    }
  }
}

TEST_P(ChainCurves, OrbitalwiseColumnsAddUpToThePlainCurveAndAbsoluteBoundsIt) {
  const CurveCase& c = GetParam();
  const lcaotest::ControlFileScope control("");
  ChainCrystal crystal(c.spins, 4);
  buildCrystal(crystal, c.integration);
  const ChainCase& three = chainCases[2];
  MCCOInteraction plain = chainOf(crystal, three.atoms, three.cells);
  MCCOInteraction orbitalwise = chainOf(crystal, three.atoms, three.cells, true, false);
  MCCOInteraction absolute = chainOf(crystal, three.atoms, three.cells, false, true);
  // The three atoms carry 2, 3 and 2 functions, giving 2 x 3 x 2 = 12 combinations.
  ASSERT_EQ(orbitalwise.getTotalNumberOfInteractions(), 12u);
  for (int spin = 0; spin < static_cast<int>(c.spins); ++spin) {
    const ArrayXXd sum = plain.getNcCOBI(spin);
    const ArrayXXd columns = orbitalwise.getNcCOBI(spin);
    ArrayXXd added = ArrayXXd::Zero(sum.rows(), 2);
    // Adding up the 12 column pairs, 2k and 2k + 1, must reproduce the plain curve's two columns.
    for (Eigen::Index k = 0; k < 12; ++k) added += columns.middleCols(2 * k, 2);
    EXPECT_LT((added - sum).abs().maxCoeff(), 1e-12 * scaleOf(sum));
    // |sum of terms| <= sum of |terms|, value and running integral alike
    EXPECT_TRUE(((absolute.getNcCOBI(spin) - sum.abs()) >= -1e-12 * scaleOf(sum)).all());
  }
}

std::string curveCaseName(const ::testing::TestParamInfo<CurveCase>& info) {
  const std::vector<std::string> names = {"Gaussian", "Tetrahedra", "OriginalTetrahedra"};
  // The name is indexed by the enum value, for example Tetrahedra2Spins.
  return names[static_cast<size_t>(info.param.integration)] + std::to_string(info.param.spins) + "Spins";
}

// Five cases are run; the original tetrahedron method is run with one spin only.
INSTANTIATE_TEST_SUITE_P(Integrations, ChainCurves,
                         ::testing::Values(CurveCase{Integration::gaussian, 1}, CurveCase{Integration::gaussian, 2},
                                           CurveCase{Integration::tetrahedra, 1},
                                           CurveCase{Integration::tetrahedra, 2},
                                           CurveCase{Integration::originalTetrahedra, 1}),
                         curveCaseName);

//! the kernel's running integral evaluated straight from its definition with Gaussian smearing:
//! 2^-(n-1) sum over states of f_s w_k Pi Re[e^(2 pi i k.(R_0 - R_n-1)) C_o0 conj(C_on-1)] times
//! the integral (1 - erf((e - E)/sigma))/2 of the normalised Gaussian below E
Eigen::ArrayXd definitionRunningIntegral(const ChainCrystal& crystal, int spin, const Eigen::VectorXi& o,
                                         const std::vector<Vector3d>& R) {
  const double twoPi = 6.283185307179586;
  const Eigen::Index n = o.size();
  double product = 1.0;
  // Multiplies the n - 1 link elements: each is the k-weighted real part of the density matrix
  // between consecutive functions, phased by the cell step from centre i to centre i + 1.
  for (Eigen::Index i = 0; i + 1 < n; ++i) {
    double element = 0.0;
    for (const LCAOKpointPtr& k : crystal.getKpoints()) {
      const double phase = twoPi * k->getCoordinatesFrac().dot(R[static_cast<size_t>(i + 1)] - R[static_cast<size_t>(i)]);
      element += k->getWeight() * std::real(std::polar(1.0, phase) * k->getDensityMatrix()(o(i), o(i + 1)));
    }
    product *= element;
  }
  const Eigen::Index points = crystal.getEnergyRangePoints();
  // The grid includes both ends, so the step divides by points - 1.
  const double step = (crystal.getEnergyRangeMax() - crystal.getEnergyRangeMin()) / (points - 1);
  const double sigma = 1.0 / crystal.inverseGaussianSmearingWidth();
  // Gives 2 for one spin channel and 1 for two, so each state holds two electrons or one.
  const double spinFactor = 3.0 - static_cast<double>(crystal.spins());
  Eigen::ArrayXd integral = Eigen::ArrayXd::Zero(points);
  for (const LCAOKpointPtr& k : crystal.getKpoints()) {
    const Eigen::MatrixXcd& C = k->getCoefficientMatrix(spin);
    // The closing phase runs from the last centre back to the first and completes the ring of the
    // link phases.
    const double phase = twoPi * k->getCoordinatesFrac().dot(R.front() - R.back());
    for (Eigen::Index b = 0; b < C.cols(); ++b) {
      const double weight = spinFactor * k->getWeight() * product *
                            std::real(std::polar(1.0, phase) * C(o(0), b) * std::conj(C(o(n - 1), b)));
      for (Eigen::Index i = 0; i < points; ++i) {
        const double E = crystal.getEnergyRangeMin() + i * step;
        // This is the share of the state's normalised Gaussian lying below E. It is 0.5 when E
        // equals the eigenvalue and approaches 1 well above it.
        integral(i) += weight * 0.5 * (1.0 - std::erf((k->getEigenvalues(spin)(b) - E) / sigma));
      }
    }
  }
  // Divides by 2^(n-1); for example, a chain of four centres is divided by 8.
  return integral / std::pow(2.0, static_cast<double>(n - 1));
}

TEST(NcCOBIKernel, RunningIntegralFollowsItsDefinitionWithGaussianSmearing) {
  const lcaotest::ControlFileScope control("");
  const mctest::ScopedThreadCount oneThread(1);
  for (const size_t spins : {size_t(1), size_t(2)}) {
    ChainCrystal crystal(spins, 4);
    buildCrystal(crystal, Integration::gaussian);
    // Chains of two, three and four centres, each with its own cells, so links and the closing
    // phase cross several cell steps.
    const std::vector<std::pair<Eigen::VectorXi, std::vector<Vector3d>>> combinations = {
        {(Eigen::VectorXi(2) << 0, 3).finished(), {Vector3d(0, 0, 0), Vector3d(1, 0, 0)}},
        {(Eigen::VectorXi(3) << 1, 4, 6).finished(), {Vector3d(0, 0, 0), Vector3d(0, 1, 0), Vector3d(0, 0, -1)}},
        {(Eigen::VectorXi(4) << 5, 0, 2, 1).finished(),
         {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(1, 1, 0), Vector3d(0, 1, 0)}},
    };
    for (int spin = 0; spin < static_cast<int>(spins); ++spin) {
      for (const auto& combination : combinations) {
        const curve kernel = crystal.getNcCOBI(spin, combination.first, combination.second);
        const Eigen::ArrayXd expected = definitionRunningIntegral(crystal, spin, combination.first, combination.second);
        // Column 1 is the running integral. The 1e-300 floor keeps the tolerance positive if the
        // expected curve is all zero.
        EXPECT_LT((kernel.col(1) - expected).abs().maxCoeff(), 1e-12 * std::max(expected.abs().maxCoeff(), 1e-300))
            << "centres " << combination.first.size() << " spin " << spin;
      }
    }
  }
}

TEST(NcCOBIKernel, ZeroLinkElementGivesAZeroCurve) {
  const lcaotest::ControlFileScope control("");
  ChainCrystal crystal(1, 4);
  buildCrystal(crystal, Integration::gaussian);
  // function 3 takes part in no band, so its density with any function vanishes
  for (size_t k = 0; k < crystal.getKpoints().size(); ++k) {
    lcaotest::ProbedKpoint& kpoint = crystal.kpoint(k);
    Eigen::MatrixXcd coefficients = kpoint.getCoefficientMatrix(0);
    // Zeroing row 3 removes function 3 from every band at this k-point.
    coefficients.row(3).setZero();
    kpoint.setAllCoefficients({coefficients});
    // The density matrix is recomputed from the edited coefficients, so the link elements see the
    // change.
    kpoint.calculateDensityMatrix();
  }
  // The first link joins functions 0 and 3, so its element and the whole product vanish, and the
  // curve must be exactly zero.
  const curve kernel = crystal.getNcCOBI(0, (Eigen::VectorXi(3) << 0, 3, 5).finished(),
                                         {Vector3d(0, 0, 0), Vector3d(0, 0, 0), Vector3d(2, 0, 0)});
  EXPECT_EQ(kernel.abs().maxCoeff(), 0.0);
}

TEST(NcCOBIKernel, RefusesAChainOfOneCentreWithAnErrorLine) {
  const lcaotest::ControlFileScope control("");
  ChainCrystal crystal(1, 4);
  buildCrystal(crystal, Integration::gaussian);
  // A chain of a single centre has no link, and the kernel throws std::runtime_error.
  EXPECT_THROW(crystal.getNcCOBI(0, (Eigen::VectorXi(1) << 0).finished(), {Vector3d::Zero()}), std::runtime_error);
}

TEST(ChainCurvesThreads, OneAndEightThreadsGiveTheSameCurves) {
  const lcaotest::ControlFileScope control("");
  for (const Integration integration : {Integration::gaussian, Integration::tetrahedra}) {
    ChainCrystal crystal(2, 4);
    buildCrystal(crystal, integration);
    const ChainCase& three = chainCases[2];
    // Index 0 holds the one-thread results and index 1 the eight-thread results. Both passes push
    // in the same order, so equal indices compare the same chain.
    std::vector<ArrayXXd> results[2];
    std::vector<curve> kernels[2];
    const int threads[2] = {1, 8};
    // The previous maximum is saved so that it can be restored after both passes.
    const int before = omp_get_max_threads();
    for (int t = 0; t < 2; ++t) {
      omp_set_num_threads(threads[t]);
      for (const bool orbitalwise : {false, true}) {
        for (const bool absolute : {false, true}) {
          // Orbital-wise and absolute together are skipped, leaving three chains per pass.
          if (orbitalwise && absolute) continue;
          MCCOInteraction chain = chainOf(crystal, three.atoms, three.cells, orbitalwise, absolute);
          // Spin 1, the second channel of this two-spin crystal.
          results[t].push_back(chain.getNcCOBI(1));
        }
      }
      kernels[t].push_back(crystal.getNcCOBI(1, (Eigen::VectorXi(3) << 1, 4, 6).finished(), three.cells));
    }
    omp_set_num_threads(before);
    for (size_t i = 0; i < results[0].size(); ++i) {
      EXPECT_LT((results[0][i] - results[1][i]).abs().maxCoeff(), 1e-12 * scaleOf(results[0][i]));
    }
    EXPECT_LT((kernels[0][0] - kernels[1][0]).abs().maxCoeff(), 1e-12 * scaleOf(kernels[0][0]));
  }
}

}  // namespace

namespace {

//! a simple cubic crystal of one s function with one tight-binding band
//! e(k) = -2 (cos 2 pi k1 + cos 2 pi k2 + cos 2 pi k3) eV filled below 0.5 eV, on a full
//! 6 x 6 x 6 grid: every quantity of the crystal has the full cubic symmetry
void buildCubicCrystal(ChainCrystal& crystal) {
  // The lattice is three times the identity, giving a cubic cell.
  crystal.setLattice(3.0 * Eigen::Matrix3d::Identity());
  crystal.addAtomWithFunctions("na", Vector3d::Zero(), 1);
  // A 6 x 6 x 6 grid gives 216 k-points, each weighted 1/216.
  const int n = 6;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        const Vector3d frac = Vector3d(i, j, k) / n;
        lcaotest::ProbedKpoint& kpoint = *crystal.addKpoint(frac, 1.0 / (n * n * n));
        const double twoPi = 6.283185307179586;
        const double e = -2.0 * (std::cos(twoPi * frac(0)) + std::cos(twoPi * frac(1)) + std::cos(twoPi * frac(2)));
        // The single coefficient 0.6 + 0.8i has modulus 1 (0.36 + 0.64), so the one function fills
        // the band completely.
        kpoint.setAllCoefficients({Eigen::MatrixXcd::Constant(1, 1, std::complex<double>(0.6, 0.8))});
        kpoint.setEigenvalues({Eigen::VectorXd::Constant(1, e)});
        // A state is occupied only when its energy lies below 0.5.
        kpoint.setOccupationNumbers({Eigen::VectorXd::Constant(1, e < 0.5 ? 1.0 : 0.0)});
        kpoint.calculateDensityMatrix();
      }
  // The band spans -6 to 6 and lies inside this window of -7 to 7. With 141 points, the grid steps
  // by 0.1.
  crystal.setStoredWindow(-7.0, 7.0, 141);
}

TEST(ChainCurvesSymmetry, SymmetryEquivalentThreeCentreChainsGiveEqualCurves) {
  const lcaotest::ControlFileScope control("");
  ChainCrystal crystal(1, 1);
  buildCubicCrystal(crystal);
  const Vector3d a1(1, 0, 0), a2(0, 1, 0), a3(0, 0, 1), o(0, 0, 0);
  // A bent chain of three images of the one atom: home, then along a1, then along a2.
  MCCOInteraction reference = chainOf(crystal, {0, 0, 0}, {o, a1, a1 + a2});
  const ArrayXXd expected = reference.getNcCOBI(0);
  // Requires a clearly non-zero curve, so that equal image curves are not just zero.
  EXPECT_GT(expected.abs().maxCoeff(), 1e-3);
  // images of the bent chain under a 3-fold axis, a mirror, inversion and a 4-fold axis
  const std::vector<std::vector<Vector3d>> images = {
      {o, a2, a2 + a3}, {o, a3, a3 + a1}, {o, a1, a1 - a2}, {o, -a1, -a1 - a2}, {o, a2, a2 - a1}};
  for (const std::vector<Vector3d>& cells : images) {
    MCCOInteraction image = chainOf(crystal, {0, 0, 0}, cells);
    EXPECT_LT((image.getNcCOBI(0) - expected).abs().maxCoeff(), 1e-12 * scaleOf(expected));
  }
  // a straight chain is no image of the bent one
  MCCOInteraction straight = chainOf(crystal, {0, 0, 0}, {o, a1, 2 * a1});
  // A straight chain must differ by more than 1e-4 of the scale. This shows that the equalities
  // above do not hold for every chain of three images.
  EXPECT_GT((straight.getNcCOBI(0) - expected).abs().maxCoeff(), 1e-4 * scaleOf(expected));
}

}  // namespace
