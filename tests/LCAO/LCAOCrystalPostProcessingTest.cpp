// The loops over the k-points of a synthetic projected crystal: after the
// post-processing every band set is orthonormal, the density matrices are
// Hermitian and hold the electron count, the Hamilton matrices give back the
// band energies, spin channels that cannot be orthonormalised are counted in the
// warning, and the results do not depend on the number of threads.

#include <gtest/gtest.h>
#include <omp.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "lcaoTestSupport.h"

using namespace lcaotest;

namespace {

constexpr Eigen::Index basisSize = 4;

//! a crystal of four functions and as many bands at three k-points, projected with
//! known (not orthonormal) band coefficients; duplicateBand gives spin 0 of k-point 1 the
//! same band twice, as the half-occupied band 2 and the empty band 3
struct ProjectedCrystal {
  std::unique_ptr<SyntheticCrystal> crystal;
  std::vector<Eigen::Vector3d> fracs = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.25, 0.1, 0),
                                        Eigen::Vector3d(0.5, -0.2, 0.3)};
  std::vector<double> weights = {0.25, 0.5, 0.25};
  std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(basisSize, 61);
  //! valence electrons: sum over k-points of weight x (3 - spins) x occupations
  double electrons = 0.0;

  ProjectedCrystal(size_t spins, bool duplicateBand = false)
      : crystal(new SyntheticCrystal(spins, static_cast<size_t>(basisSize))) {
    crystal->addSimpleBasis(static_cast<int>(basisSize));
    crystal->setRealOverlapAlongA1(overlaps);
    const std::vector<Eigen::VectorXd> occupations = {Eigen::Vector4d(1, 1, 0.5, 0), Eigen::Vector4d(1, 0.25, 0, 0)};
    for (size_t k = 0; k < fracs.size(); ++k) {
      const ProbedKpointPtr kpoint = crystal->addKpoint(fracs[k], weights[k]);
      const Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, fracs[k]);
      std::deque<Eigen::MatrixXcd> transfer;
      std::vector<Eigen::VectorXd> energies, kOccupations;
      for (size_t s = 0; s < spins; ++s) {
        Eigen::MatrixXcd bands = randomComplex(basisSize, basisSize, static_cast<unsigned>(70 + 10 * k + s));
        if (duplicateBand && k == 1 && s == 0) bands.col(3) = bands.col(2);
        transfer.push_back(sk * bands);
        energies.push_back(Eigen::Vector4d(-8.0 + k, -3.5 + s, 0.25 * k, 5.0));
        kOccupations.push_back(occupations[s]);
        electrons += weights[k] * (3.0 - static_cast<double>(spins)) * occupations[s].sum();
      }
      kpoint->setTransferMatrix(transfer);
      kpoint->setEigenvalues(energies);
      kpoint->setOccupationNumbers(kOccupations);
    }
  }
};

//! sum over k-points of w_k sum_(mu, nu) P(mu, nu) S(mu, nu): the Mulliken electron count
std::complex<double> mullikenElectrons(const LCAOCrystal& crystal) {
  std::complex<double> total = 0.0;
  for (const LCAOKpointPtr& kpoint : crystal.getKpoints())
    total += kpoint->getWeight() * kpoint->getDensityMatrix().cwiseProduct(kpoint->getOverlapMatrix()).sum();
  return total;
}

}  // namespace

TEST(LCAOCrystalPostProcessing, OrthonormalBandsHermitianDensityAndElectronCountSumRule) {
  for (size_t spins : {1u, 2u}) {
    ControlFileScope control("");
    ProjectedCrystal projected(spins);
    SyntheticCrystal& crystal = *projected.crystal;
    const RunLogCapture log;
    crystal.postProcessProjection();
    EXPECT_EQ(log.text(), "");

    for (size_t k = 0; k < 3; ++k) {
      const ProbedKpoint& kpoint = crystal.kpoint(k);
      EXPECT_TRUE(kpoint.bandOverlaps().empty());
      for (size_t s = 0; s < spins; ++s) {
        const Eigen::MatrixXcd& c = kpoint.getCoefficientMatrix(static_cast<int>(s));
        EXPECT_TRUE((c.adjoint() * kpoint.getOverlapMatrix() * c)
                        .isApprox(Eigen::MatrixXcd::Identity(basisSize, basisSize), 1e-10));
      }
    }

    crystal.calcDensityMatrices();
    for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
      const Eigen::MatrixXcd& p = kpoint->getDensityMatrix();
      EXPECT_TRUE(p.isApprox(p.adjoint(), 1e-12));
    }
    const std::complex<double> electrons = mullikenElectrons(crystal);
    EXPECT_NEAR(electrons.real(), projected.electrons, 1e-10) << spins << " spin channels";
    EXPECT_NEAR(electrons.imag(), 0.0, 1e-10);
  }
}

TEST(LCAOCrystalPostProcessing, HamiltonMatricesOfAllKpointsGiveBackTheBandEnergies) {
  for (size_t spins : {1u, 2u}) {
    ControlFileScope control("");
    ProjectedCrystal projected(spins);
    SyntheticCrystal& crystal = *projected.crystal;
    crystal.postProcessProjection();
    crystal.calcDensityMatrices();
    crystal.calcFockianMatrices();
    crystal.calcDensityMatrices();

    for (const LCAOKpointPtr& kpoint : crystal.getKpoints()) {
      EXPECT_TRUE(kpoint->getOverlapMatrix().isIdentity(0.0));
      for (int s = 0; s < static_cast<int>(spins); ++s) {
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXcd> eigen(kpoint->getFockianMatrix(s));
        Eigen::VectorXd energies = kpoint->getEigenvalues(s);
        std::sort(energies.data(), energies.data() + energies.size());
        EXPECT_TRUE(eigen.eigenvalues().isApprox(energies, 1e-10)) << eigen.eigenvalues().transpose();
      }
    }
    // the density matrices now live in the orthogonalised basis: their trace holds the electrons
    EXPECT_NEAR(mullikenElectrons(crystal).real(), projected.electrons, 1e-10);

    crystal.freeFockianMatrices();
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(crystal.kpoint(k).fockianMatrices().empty());
  }
}

TEST(LCAOCrystalPostProcessing, SpinChannelsThatFailTheIdentityTestAreCountedInTheWarning) {
  ControlFileScope control("");
  ProjectedCrystal projected(2, true);
  const RunLogCapture log;
  projected.crystal->postProcessProjection();
  // 3 k-points of two spins: 6 channels, counted as such (not as 6 k-points)
  // the rank-deficient channel is named first; its empty copy keeps a norm near zero, so the
  // channel also fails the identity test
  const std::string text = log.text();
  const std::string named = "\nWARNING: The kept bands do not span the local basis at 1 of 6 k-point spin channels:";
  EXPECT_EQ(text.rfind(named, 0), 0u) << text;
  EXPECT_NE(text.find("WARNING: k-points of spin 1: 2\n\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("spin 2:"), std::string::npos) << text;
  const std::string counted = text.substr(text.find("\n\nWARNING: 1 of 6") + 1);
  EXPECT_EQ(counted,
            "\n"
            "WARNING: 1 of 6 k-point spin channels could not be orthonormalized with an accuracy of 1.0E-5.\n"
            "WARNING: Generally, this is not a critical error. But to help you analyze it,\n"
            "WARNING: I dumped the band overlap matrices to the file bandOverlaps.tervane.\n"
            "WARNING: Please check how much they deviate from the identity matrix and decide to\n"
            "WARNING: use your results only, if you are sure that this is ok.\n");
  EXPECT_EQ(readFile("bandOverlaps.tervane").find("Overlap Matrix (abs) of the orthonormalized projected bands "
                                                  "for spin 1\n at k-point 0.25  0.1    0\n"),
            0u);
}

TEST(LCAOCrystalPostProcessing, SkippedReOrthonormalisationKeepsBandsAndOverlapsAndWarnsOfNothing) {
  ControlFileScope control("skipReOrthonormalization\n");
  ProjectedCrystal projected(2, true);
  const RunLogCapture log;
  projected.crystal->postProcessProjection();
  EXPECT_EQ(log.text(), "");
  for (size_t k = 0; k < 3; ++k) {
    const ProbedKpoint& kpoint = projected.crystal->kpoint(k);
    ASSERT_EQ(kpoint.bandOverlaps().size(), 2u);
    const Eigen::MatrixXcd& c = kpoint.getCoefficientMatrix(0);
    EXPECT_TRUE(kpoint.bandOverlaps()[0].isApprox(c.adjoint() * kpoint.getOverlapMatrix() * c, 1e-12));
    // the coefficients are the projected bands themselves, C = S(k)^-1 T
    Eigen::MatrixXcd bands = randomComplex(basisSize, basisSize, static_cast<unsigned>(70 + 10 * k));
    if (k == 1) bands.col(3) = bands.col(2);
    EXPECT_TRUE(c.isApprox(bands, 1e-10));
  }
  EXPECT_FALSE(boost::filesystem::exists("bandOverlaps.tervane"));
}

TEST(LCAOCrystalPostProcessing, OneAndEightThreadsGiveIdenticalMatrices) {
  ControlFileScope control("");
  const int threads = omp_get_max_threads();
  std::vector<std::unique_ptr<ProjectedCrystal>> runs;
  for (int count : {1, 8}) {
    omp_set_num_threads(count);
    runs.emplace_back(new ProjectedCrystal(2));
    SyntheticCrystal& crystal = *runs.back()->crystal;
    crystal.postProcessProjection();
    crystal.calcDensityMatrices();
    crystal.calcFockianMatrices();
    crystal.calcDensityMatrices();
  }
  omp_set_num_threads(threads);

  for (size_t k = 0; k < 3; ++k) {
    const ProbedKpoint& one = runs[0]->crystal->kpoint(k);
    const ProbedKpoint& eight = runs[1]->crystal->kpoint(k);
    EXPECT_EQ(one.getOverlapMatrix(), eight.getOverlapMatrix());
    EXPECT_EQ(one.getDensityMatrix(), eight.getDensityMatrix());
    EXPECT_EQ(one.getSpilling(), eight.getSpilling());
    EXPECT_EQ(one.getChargeSpilling(), eight.getChargeSpilling());
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(one.getCoefficientMatrix(s), eight.getCoefficientMatrix(s));
      EXPECT_EQ(one.getFockianMatrix(s), eight.getFockianMatrix(s));
    }
  }
}

// One k-point of a size whose products fill every block: its dense algebra is shared by
// all threads, and the numbers must not change with their count.
TEST(LCAOCrystalPostProcessing, OneKpointGivesIdenticalMatricesAtOneThreeAndEightThreads) {
  ControlFileScope control("");
  constexpr Eigen::Index functions = 80;
  // overlaps close enough to the identity that S(k) is positive definite
  std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(functions, 62);
  const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(functions, functions);
  for (Eigen::MatrixXd& overlap : overlaps) overlap *= 0.3;
  overlaps[1] += 0.7 * identity;
  const Eigen::Vector3d frac(0.1, 0.0, 0.0);
  const Eigen::MatrixXcd sk = blochSumAlongA1(overlaps, frac);
  const std::vector<Eigen::VectorXd> energies(2, Eigen::VectorXd::LinSpaced(functions, -10.0, 5.0));
  std::vector<Eigen::VectorXd> occupations(2, Eigen::VectorXd::Zero(functions));
  occupations[0].head(50).setOnes();
  occupations[1].head(45).setConstant(0.5);
  std::deque<Eigen::MatrixXcd> transfer;
  for (unsigned s = 0; s < 2; ++s) {
    // bands near an orthonormal set, so that the re-orthonormalisation has work to do
    const Eigen::MatrixXcd bands =
        orthonormalBands(sk, functions, 80 + s) + 0.02 * randomComplex(functions, functions, 90 + s);
    transfer.push_back(sk * bands);
  }

  const int threads = omp_get_max_threads();
  std::vector<std::unique_ptr<SyntheticCrystal>> runs;
  for (int count : {1, 3, 8}) {
    omp_set_num_threads(count);
    runs.emplace_back(new SyntheticCrystal(2, static_cast<size_t>(functions)));
    SyntheticCrystal& crystal = *runs.back();
    crystal.addSimpleBasis(static_cast<int>(functions));
    crystal.setRealOverlapAlongA1(overlaps);
    const ProbedKpointPtr kpoint = crystal.addKpoint(frac, 1.0);
    kpoint->setTransferMatrix(transfer);
    kpoint->setEigenvalues(energies);
    kpoint->setOccupationNumbers(occupations);
    crystal.postProcessProjection();
    crystal.calcDensityMatrices();
    crystal.calcFockianMatrices();
    crystal.calcDensityMatrices();
  }
  omp_set_num_threads(threads);

  const ProbedKpoint& one = runs[0]->kpoint(0);
  EXPECT_TRUE(one.getOverlapMatrix().isIdentity(0.0));
  for (size_t run = 1; run < runs.size(); ++run) {
    const ProbedKpoint& other = runs[run]->kpoint(0);
    EXPECT_EQ(one.getDensityMatrix(), other.getDensityMatrix()) << run;
    EXPECT_EQ(one.getSpilling(), other.getSpilling()) << run;
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(one.getCoefficientMatrix(s), other.getCoefficientMatrix(s)) << run;
      EXPECT_EQ(one.getFockianMatrix(s), other.getFockianMatrix(s)) << run;
    }
  }
  // and they are the right matrices: orthonormal bands whose Hamiltonian has their energies
  for (int s = 0; s < 2; ++s) {
    const Eigen::MatrixXcd& c = one.getCoefficientMatrix(s);
    EXPECT_TRUE((c.adjoint() * c).isIdentity(1e-10));
    EXPECT_LE((one.getFockianMatrix(s) * c - c * energies[static_cast<size_t>(s)].asDiagonal()).cwiseAbs().maxCoeff(),
              1e-10);
  }
  EXPECT_NEAR(one.getDensityMatrix().trace().real(), 50.0 + 45.0 * 0.5, 1e-10);
}

TEST(LCAOCrystalPostProcessing, FailureInsideTheParallelLoopReachesTheCallerAsAnError) {
  ControlFileScope control("bandwiseSpilling\n");
  // a folder where the band-wise spillings should go: the file cannot be opened
  boost::filesystem::create_directory("bandwiseSpilling.tervane");
  ProjectedCrystal projected(1);
  const RunLogCapture log;
  EXPECT_THROW(projected.crystal->postProcessProjection(), std::runtime_error);
  EXPECT_NE(log.text().find("ERROR: could not append the band-wise spillings to bandwiseSpilling.tervane\n"),
            std::string::npos);
  boost::filesystem::remove("bandwiseSpilling.tervane");
}

// A level the cut splits is left out with what it holds, signed as its occupations: Bloechl's
// corrected tetrahedron weights lie below zero near the Fermi level, and a level of weight
// -0.353 at one k-point of weight 1 holds 2 x (-0.353) electrons, not their magnitude.
TEST(LCAOCrystalPostProcessing, LevelLeftOutAtTheCutHoldsTheElectronsOfItsSignedOccupations) {
  for (const double occupation : {-0.353, 0.353}) {
    ControlFileScope control("");
    SyntheticCrystal crystal(1, 4);
    crystal.addSimpleBasis(3);
    const std::vector<Eigen::MatrixXd> overlaps = chainOverlaps(3, 61);
    crystal.setRealOverlapAlongA1(overlaps);
    const ProbedKpointPtr kpoint = crystal.addKpoint(Eigen::Vector3d::Zero(), 1.0);
    kpoint->setTransferMatrix({blochSumAlongA1(overlaps, Eigen::Vector3d::Zero()) * randomComplex(3, 4, 5)});
    kpoint->setEigenvalues({(Eigen::VectorXd(4) << -3.0, -1.0, 0.5, 0.5 + 2e-5).finished()});
    kpoint->setOccupationNumbers({(Eigen::VectorXd(4) << 1.0, 1.0, occupation, occupation).finished()});
    crystal.setNumberOfBands(3);
    const RunLogCapture log;
    crystal.postProcessProjection();
    // below zero the charges hold that many more than the occupations, which the warning says
    const std::string held = occupation < 0.0 ? "-0.7060 electrons per cell, which the charges leave out, and so "
                                                "hold 0.7060 electrons per cell more than the occupations"
                                              : "0.7060 electrons per cell, which the charges miss";
    EXPECT_NE(log.text().find("WARNING: The degenerate levels left out at the band cut hold " + held +
                              "; more basis functions move the cut above them."),
              std::string::npos)
        << log.text();
  }
}

// Under tetrahedron weights the electrons beyond the cut that lie above the Fermi level are the
// scheme's share: named as such, with no basis advice where they are all of it, and the advice
// for the rest where they are not.
TEST(LCAOCrystalPostProcessing, ElectronsBeyondTheCutAboveTheLevelUnderTetrahedraAreNamedAsTheSchemesShare) {
  const std::string share =
      "Of them, -0.0300 electrons per cell are weights that the tetrahedron method gives states above the Fermi "
      "level, which the basis holds only in part: a smearing run of the same bands gives those states next to no "
      "weight, so its charges are free of this share, and no basis function is needed for it.";
  struct Case {
    double electrons, aboveLevel;
    bool sizeAdvised;
  };
  for (const Case& c : {Case{-0.03, -0.03, false}, Case{0.05, -0.03, true}}) {
    ControlFileScope control("");
    SyntheticCrystal crystal(1, 2);
    crystal.addSimpleBasis(2);
    crystal.setOccupationsAreTetrahedronWeights(true);
    const RunLogCapture log;
    crystal.warnOfElectronsBeyondCut(c.electrons, 4, 8, c.aboveLevel);
    EXPECT_NE(log.text().find(share), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("a basis of 4 to 8 functions keeps them") != std::string::npos, c.sizeAdvised)
        << log.text();
  }
}

// What the bands beyond the cut hold is told with the basis sizes that keep the highest occupied
// band: from that band's number up to the calculation's bands, or a calculation of more bands.
TEST(LCAOCrystalPostProcessing, ElectronsBeyondTheCutAreWarnedOfWithTheBasisThatKeepsThem) {
  struct Case {
    double electrons;
    size_t highestOccupied, calculationBands;
    std::string warning;  // "" for none
  };
  for (const Case& c : std::vector<Case>{
           {0.0, 3, 8, ""},
           {5e-5, 4, 8, ""},
           {4.0, 4, 8,
            "WARNING: The bands beyond the band cut (from band 3 of 8 on) hold 4.0000 electrons per cell, which the "
            "charges and every integrated value miss, since the occupied bands reach band 4 and the basis has 2 "
            "functions: a basis of 4 to 8 functions keeps them (docs/guide.md, \"The band cut\").\n"},
           // below zero the results hold that many more than the occupations
           {-0.0441, 8, 8,
            "WARNING: The bands beyond the band cut (from band 3 of 8 on) hold -0.0441 electrons per cell, which the "
            "charges and every integrated value leave out, and so hold 0.0441 electrons per cell more than the "
            "occupations, since the occupied bands reach band 8 and the basis has 2 functions: a basis of at least 8 "
            "functions keeps them in a calculation of at least as many bands (docs/guide.md, \"The band cut\").\n"},
       }) {
    ControlFileScope control("");
    SyntheticCrystal crystal(1, 2);
    crystal.addSimpleBasis(2);
    const RunLogCapture log;
    crystal.warnOfElectronsBeyondCut(c.electrons, c.highestOccupied, c.calculationBands);
    if (c.warning.empty()) {
      EXPECT_EQ(log.text(), "") << c.electrons;
    } else {
      EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
    }
  }
}
