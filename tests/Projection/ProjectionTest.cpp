// The projection on a synthetic crystal whose band is known in closed form and on the
// real fcc silicon calculation: what the LCAO crystal receives, the transfer matrices
// and the clean-up around the k-point loop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/LCAOKpoint.h"
#include "IO/QCProgramInterface.h"
#include "PAW/PAWCrystal.h"
#include "PAW/PAWKpoint.h"
#include "PAW/Projector.h"
#include "PAW/pawTestSupport.h"
#include "Projection/Projection.h"
#include "Projection/augmentationOverlaps.h"
#include "common/parameters.h"
#include "math/numericalIntegration.h"
#include "support/planewavesInRangesOnly.h"
#include "support/runTervane.h"

//! opens the private steps of the projection to the tests
class ProjectionTestAccess {
 public:
  static std::deque<Eigen::MatrixXcd> transferMatrix(Projection& projection, PAWKpoint* kpoint,
                                                     std::vector<Eigen::MatrixXcd>* planewaveOverlaps = nullptr) {
    return projection._calculateTransferMatrix(kpoint, planewaveOverlaps);
  }
  static std::deque<Eigen::MatrixXcd> projectPlanewaves(Projection& projection, PAWKpoint* kpoint,
                                                        PlanewaveCoefficientSource& source,
                                                        std::vector<Eigen::MatrixXcd>* planewaveOverlaps) {
    return projection._projectPlanewaves(kpoint, source, planewaveOverlaps);
  }
  static double overlap(Projection& projection, BungeSTO* basisFunction, ProjectorPtr projector) {
    return projection._overlapBetweenBungeSTOandProjector(basisFunction, projector);
  }
  //! the images of the projector spheres with their overlaps, as the first k-point sets them up
  static const std::vector<Projection::AugmentationImage>& augmentationImages(Projection& projection,
                                                                             PAWKpoint* kpoint) {
    projection._setupAugmentationImages(kpoint);
    return projection._augmentationImages;
  }
};

namespace {

using ::testing::HasSubstr;

constexpr double twoPi = 6.283185307179586;

// ---------------------------------------------------------------- a band that is a Bloch sum

//! a fake reader whose tetrahedra cannot be had
class ReaderWithoutTetrahedra : public pawtest::FakeReader {
 public:
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>*) override {
    throw std::runtime_error("no tetrahedra");
  }
};

struct BlochSumCase {
  const char* name;
  //! the fractional k-point
  Eigen::Vector3d kpoint;
  //! the fractional position of the atom
  Eigen::Vector3d position;
};

//! what a projection of the synthetic crystal leaves behind
struct SyntheticProjection {
  //! the run log written by the projection itself
  std::string log;
  //! the spilling of the band
  double spilling = -1.0;
  //! the share of the Bloch sum's norm outside the plane-wave set
  double truncatedShare = -1.0;
  //! the LCAO crystal's energy window and electron count
  double windowStart = 0.0, windowEnd = 0.0, electrons = 0.0;
};

// A simple cubic silicon crystal (a = 4 Angstrom) with one band: the Bloch sum of the
// atom's 3s function, sum_T exp(i k.T) chi(r - R - T), whose plane-wave coefficients are
// F(k+G_j) exp(-i (k+G_j).R), normalised over the plane-wave set to normSquared.
SyntheticProjection projectBlochSum(const BlochSumCase& c, double normSquared, const std::string& controlText,
                                    const std::string& folderName) {
  SyntheticProjection result;
  const std::string folder = makeScratchFolder(folderName);
  pawtest::InFolder inFolder(folder, controlText);
  auto reader = boost::make_shared<ReaderWithoutTetrahedra>();
  reader->positions = {c.position};
  reader->kpoints = {c.kpoint};
  reader->electrons = {{"Si", 4.0}};
  reader->valenceOrbitals = {{"Si", {"3s", "3p"}}};
  const int extent = 11;
  reader->grid = Eigen::Vector3i::Constant(2 * extent + 1);
  const std::vector<Eigen::Vector3i> planeWaves = pawtest::planeWaveCube(extent);
  reader->planeWaves = {planeWaves};

  auto* pawCrystal = new pawtest::CrystalWithReader(reader);
  pawCrystal->setUpPlaneWaves();
  pawCrystal->getFermiLevel();
  pawCrystal->readProjectors();
  pawCrystal->setupProjectors();
  pawCrystal->setValConfigs();
  LCAOCrystal lcaoCrystal(pawCrystal);
  {
    RunLogCapture quiet;
    lcaoCrystal.readBungeSTOs();
    lcaoCrystal.setupBungeSTOs();
  }
  const BungeSTOPtr s = lcaoCrystal.getBasisFunctions().at(0);
  EXPECT_EQ(s->getL(), 0);

  // The coefficients of the Bloch sum, from the basis function's own closed-form transform.
  const Eigen::Vector3d position = 4.0 * c.position;
  Eigen::VectorXcd coefficients(static_cast<Eigen::Index>(planeWaves.size()));
  for (std::size_t j = 0; j < planeWaves.size(); ++j) {
    const Eigen::Vector3d q = twoPi / 4.0 * (planeWaves[j].cast<double>() + c.kpoint);
    const std::complex<double> phase = std::polar(1.0, -q.dot(position));
    coefficients(static_cast<Eigen::Index>(j)) = s->radialFTValueAt(q.norm()) * phase;
  }
  // Parseval: the norm of the whole Bloch sum is the sum of |F|^2 over all plane waves.
  const double keptNorm = coefficients.squaredNorm();
  double wholeNorm = 0.0;
  const int far = 40;
  for (int i = -far; i <= far; ++i)
    for (int j = -far; j <= far; ++j)
      for (int k = -far; k <= far; ++k) {
        const Eigen::Vector3d q = twoPi / 4.0 * (Eigen::Vector3d(i, j, k) + c.kpoint);
        wholeNorm += std::norm(s->radialFTValueAt(q.norm()));
      }
  result.truncatedShare = 1.0 - keptNorm / wholeNorm;
  coefficients *= std::sqrt(normSquared / keptNorm);
  reader->coefficients = {{{coefficients}}};
  pawCrystal->preloadCoefficients();

  Projection projection(pawCrystal, &lcaoCrystal);
  {
    RunLogCapture log;
    projection.projectFromPAWtoLCAO();
    result.log = log.text();
  }
  result.windowStart = lcaoCrystal.getEnergyRangeMin();
  result.windowEnd = lcaoCrystal.getEnergyRangeMax();
  result.electrons = lcaoCrystal.getNumberOfElectrons()(0);
  delete pawCrystal;
  lcaoCrystal.calcOverlapMatrixReal();
  {
    RunLogCapture quiet;
    lcaoCrystal.postProcessProjection();
  }
  result.spilling = lcaoCrystal.getKpoints().at(0)->getSpilling()(0);
  return result;
}

const std::string tetrahedronWarning =
    "\nWARNING: Cannot use the tetrahedron method for k-space integration and must fall\n"
    "WARNING: back to Gaussian smearing which can take significantly longer. Make\n"
    "WARNING: sure to use the tetrahedron method whenever applicable.\n";

class BlochSumBand : public ::testing::TestWithParam<BlochSumCase> {};

// The basis holds all of the band, so the only spilling is the share of the Bloch sum
// that the plane-wave set cuts off (the 3s function's core-orthogonal nodes reach far
// into reciprocal space).
TEST_P(BlochSumBand, SpillsNothingButWhatThePlaneWaveSetCutsOff) {
  const SyntheticProjection result =
      projectBlochSum(GetParam(), 1.0, "", std::string("bloch-") + GetParam().name);
  EXPECT_LT(result.truncatedShare, 5e-3);
  EXPECT_NEAR(result.spilling, result.truncatedShare, 1e-4);
  // The failing tetrahedra are reported and the window is set all the same.
  EXPECT_EQ(result.log, tetrahedronWarning);
  EXPECT_LT(result.windowStart, result.windowEnd);
  EXPECT_EQ(result.electrons, 4.0);
}

struct OrthonormalityCase {
  const char* name;
  //! the squared norm of the band
  double normSquared;
  std::string control;
  bool warns;
};

class BandOrthonormality : public ::testing::TestWithParam<OrthonormalityCase> {};

// The projection tolerates a band norm off by up to 8e-4 (twice what the PAW-only run
// tolerates) and tests nothing with "skipPAWOrthonormalityTest".
TEST_P(BandOrthonormality, IsTestedWithTheProjectionsToleranceUnlessSkipped) {
  const OrthonormalityCase& c = GetParam();
  const SyntheticProjection result = projectBlochSum({"gamma", Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()},
                                                     c.normSquared, c.control, std::string("norm-") + c.name);
  if (c.warns) {
    EXPECT_THAT(result.log, HasSubstr("WARNING: only fulfill orthonormality with an accuracy of "));
  } else {
    EXPECT_EQ(result.log, tetrahedronWarning);
  }
}

INSTANTIATE_TEST_SUITE_P(Norms, BandOrthonormality,
                         ::testing::Values(OrthonormalityCase{"WithinTolerance", 1.0006, "", false},
                                           OrthonormalityCase{"BeyondTolerance", 1.0012, "", true},
                                           OrthonormalityCase{"BeyondButSkipped", 1.0012,
                                                              "skipPAWOrthonormalityTest\n", false}),
                         [](const ::testing::TestParamInfo<OrthonormalityCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Cases, BlochSumBand,
                         ::testing::Values(BlochSumCase{"GammaAtOrigin", Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()},
                                           BlochSumCase{"GeneralKpointShiftedAtom", Eigen::Vector3d(0.25, 0.125, 0.0),
                                                        Eigen::Vector3d(0.3, 0.1, 0.2)}),
                         [](const ::testing::TestParamInfo<BlochSumCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the real fcc silicon

//! a calculation with the LCAO crystal set up as the driver does, up to the projection
struct LocalBasisSetUp {
  LocalBasisSetUp(const pawtest::Calculation& calculation, const std::string& controlText) {
    folder = pawtest::linkedCalculationFolder(calculation);
    inFolder.reset(new pawtest::InFolder(folder, controlText));
    RunLogCapture quiet;
    pawCrystal = pawtest::buildPAWCrystal();
    lcaoCrystal.reset(new LCAOCrystal(pawCrystal.get()));
    lcaoCrystal->readBungeSTOs();
    lcaoCrystal->setupBungeSTOs();
    lcaoCrystal->checkBandAndBasisfunctionCounts();
  }
  std::string folder;
  std::unique_ptr<pawtest::InFolder> inFolder;
  std::unique_ptr<PAWCrystal> pawCrystal;
  std::unique_ptr<LCAOCrystal> lcaoCrystal;
};

//! the fcc silicon calculation, set up so
struct SiliconProjection : LocalBasisSetUp {
  SiliconProjection(const std::string& name, const std::string& controlText)
      : LocalBasisSetUp(named(pawtest::siliconVASP(), name), controlText) {}

 private:
  static pawtest::Calculation named(pawtest::Calculation calculation, const std::string& name) {
    calculation.name = name;
    return calculation;
  }
};

// A k-point whose bands are read from the Quantum ESPRESSO files a range of plane waves at
// a time gives the characters, plane-wave band overlaps and transfer matrices of the same
// k-point loaded whole to the last bit (same blocks, same order of sums), and keeps none
// of its coefficients in memory. Without spin and with two spins; fe and si keep fewer bands
// than their files hold.
struct StreamedKpointCase {
  const char* name;
  const char* folder;
  const char* control;
  //! bands kept for the projection (beyond the number of basis functions none are kept)
  std::size_t keptBands;
  //! bands in the files
  std::size_t bands;
};

class StreamedKpoint : public ::testing::TestWithParam<StreamedKpointCase> {};

TEST_P(StreamedKpoint, GivesTheNumbersOfTheKpointLoadedWholeToTheLastBit) {
  const StreamedKpointCase& c = GetParam();
  LocalBasisSetUp setUp(pawtest::Calculation{std::string("stream-") + c.name, "qe", c.folder}, c.control);
  RunLogCapture quiet;
  const std::unique_ptr<PAWCrystal>& pawCrystal = setUp.pawCrystal;
  LCAOCrystal& lcaoCrystal = *setUp.lcaoCrystal;
  Projection projection(pawCrystal.get(), &lcaoCrystal);
  const std::vector<PAWKpointPtr>& kpoints = pawCrystal->getKpoints();
  ASSERT_GT(kpoints.size(), 2u);
  const std::size_t spins = lcaoCrystal.getNumberOfSpins();
  ASSERT_EQ(lcaoCrystal.getNumberOfBands(), c.keptBands);
  ASSERT_EQ(kpoints[0]->getBands().size(), c.bands);
  for (const std::size_t k : {std::size_t(1), kpoints.size() - 1}) {
    PAWKpoint* kpoint = kpoints[k].get();
    pawCrystal->prepareAndResetRadialFTValuesCache(kpoint);
    pawCrystal->prepareAndResetSphericalHarmonicsCache(kpoint);
    kpoint->calucateExpIGPlusKDotR(lcaoCrystal.getAtoms());

    std::unique_ptr<PlanewaveCoefficientSource> stream = pawCrystal->getQcProgram()->openCoefficientStream(*kpoint);
    ASSERT_TRUE(stream) << k;
    std::vector<Eigen::MatrixXcd> streamedOverlaps;
    const std::deque<Eigen::MatrixXcd> streamedTransfer =
        ProjectionTestAccess::projectPlanewaves(projection, kpoint, *stream, &streamedOverlaps);
    for (const PWBand& band : kpoint->getBands()) {
      for (std::size_t s = 0; s < spins; ++s) ASSERT_EQ(band.getCoefficients(static_cast<int>(s)).size(), 0) << k;
    }
    std::vector<Eigen::MatrixXcd> streamedCharacters;
    for (std::size_t s = 0; s < spins; ++s) streamedCharacters.push_back(kpoint->getWavefunctionCharacters(int(s)));
    kpoint->freeWavefunctionCharacters();

    kpoint->loadCoefficientsToMemory();
    kpoint->calculateWavefunctionCharacters();
    const std::deque<Eigen::MatrixXcd> transfer = ProjectionTestAccess::transferMatrix(projection, kpoint);
    ASSERT_EQ(streamedTransfer.size(), spins);
    ASSERT_EQ(streamedOverlaps.size(), spins);
    for (std::size_t s = 0; s < spins; ++s) {
      const Eigen::MatrixXcd overlaps = kpoint->getBandOverlaps(static_cast<int>(s));
      EXPECT_EQ(streamedTransfer[s].cols(), static_cast<Eigen::Index>(lcaoCrystal.getNumberOfBands()));
      EXPECT_TRUE(streamedTransfer[s] == transfer[s]) << k << " " << s;
      EXPECT_TRUE(streamedCharacters[s] == kpoint->getWavefunctionCharacters(static_cast<int>(s))) << k << " " << s;
      EXPECT_TRUE(streamedOverlaps[s] == overlaps) << k << " " << s;
      // the bands are orthonormal in the full PAW sense, so the plane-wave part is near the
      // identity but not equal to it: the sums are not empty
      EXPECT_GT(overlaps.diagonal().real().minCoeff(), 0.1);
    }
    kpoint->removeCoefficientsFromMemory();
    kpoint->freeWavefunctionCharacters();
    kpoint->freeExpIGPlusKDotRCache();
    kpoint->freeTabulatedHarmonics();
  }
}

INSTANTIATE_TEST_SUITE_P(QuantumEspresso, StreamedKpoint,
                         ::testing::Values(StreamedKpointCase{"gaas", "gaas_nosym", "", 14, 14},
                                           StreamedKpointCase{"fe", "fe", "", 9, 10},
                                           StreamedKpointCase{"si", "si_full", "", 8, 10}),
                         [](const ::testing::TestParamInfo<StreamedKpointCase>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// At a k-point that is its own -k (Gamma, the centres of the zone's faces), a pass takes the
// plane waves k+G and -(k+G) as a pair. Its characters, transfer matrices and plane-wave
// band overlaps are those of the plain sum over every plane wave (a source that reads only
// ranges of plane waves keeps the pass plain) to round-off, from the bands in memory and from
// the files a range at a time; the other k-points pair nothing. Without spin and with two
// spins (fe keeps fewer bands than its files hold).
struct PairedPassCase {
  const char* name;
  const char* folder;
  //! k-points whose plane waves pair up (si's 4x4x4 grid holds the eight points whose every
  //! coordinate is 0 or 1/2, fe's irreducible points three of them), and those that do not
  int pairing;
  int notPairing;
};

class PairedPass : public ::testing::TestWithParam<PairedPassCase> {};

TEST_P(PairedPass, GivesTheSumsOverEveryPlanewaveToRoundOff) {
  const PairedPassCase& c = GetParam();
  LocalBasisSetUp setUp(pawtest::Calculation{std::string("pairs-") + c.name, "qe", c.folder}, "");
  RunLogCapture quiet;
  const std::unique_ptr<PAWCrystal>& pawCrystal = setUp.pawCrystal;
  LCAOCrystal& lcaoCrystal = *setUp.lcaoCrystal;
  Projection projection(pawCrystal.get(), &lcaoCrystal);
  const std::size_t spins = lcaoCrystal.getNumberOfSpins();
  const auto near = [](const Eigen::MatrixXcd& a, const Eigen::MatrixXcd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() && a.size() > 0 &&
           (a - b).cwiseAbs().maxCoeff() <= 1e-12 * b.cwiseAbs().maxCoeff();
  };
  int pairing = 0;
  int notPairing = 0;
  for (const PAWKpointPtr& pointer : pawCrystal->getKpoints()) {
    PAWKpoint* kpoint = pointer.get();
    std::vector<Eigen::Index> firsts;
    std::vector<Eigen::Index> partners;
    const bool pairs = kpoint->planewavePairs(firsts, partners);
    // k is its own -k exactly when 2k is a reciprocal lattice vector
    const Eigen::Vector3d twiceK = 2.0 * kpoint->getCoordinatesFrac();
    EXPECT_EQ(pairs, (twiceK - twiceK.array().round().matrix()).norm() < 1e-9) << kpoint->getCoordinatesFrac().transpose();
    if (!pairs) {
      ++notPairing;
      continue;
    }
    ++pairing;
    // every plane wave once, as a first member or as a partner
    std::vector<Eigen::Index> all = firsts;
    for (const Eigen::Index partner : partners) {
      if (partner >= 0) all.push_back(partner);
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), kpoint->getNumberOfGvectors());
    for (std::size_t j = 0; j < all.size(); ++j) ASSERT_EQ(all[j], static_cast<Eigen::Index>(j));

    pawCrystal->prepareAndResetRadialFTValuesCache(kpoint);
    pawCrystal->prepareAndResetSphericalHarmonicsCache(kpoint);
    kpoint->calucateExpIGPlusKDotR(lcaoCrystal.getAtoms());
    struct Sums {
      std::deque<Eigen::MatrixXcd> transfer;
      std::vector<Eigen::MatrixXcd> overlaps;
      std::vector<Eigen::MatrixXcd> characters;
    };
    const auto project = [&](PlanewaveCoefficientSource& source) {
      Sums sums;
      sums.transfer = ProjectionTestAccess::projectPlanewaves(projection, kpoint, source, &sums.overlaps);
      for (std::size_t s = 0; s < spins; ++s) sums.characters.push_back(kpoint->getWavefunctionCharacters(int(s)));
      kpoint->freeWavefunctionCharacters();
      return sums;
    };
    std::unique_ptr<PlanewaveCoefficientSource> stream = pawCrystal->getQcProgram()->openCoefficientStream(*kpoint);
    ASSERT_TRUE(stream);
    const Sums streamed = project(*stream);
    kpoint->loadCoefficientsToMemory();
    CoefficientsInMemory inMemory(*kpoint);
    const Sums paired = project(inMemory);
    PlanewavesInRangesOnly rangesOnly(*kpoint);
    const Sums plain = project(rangesOnly);
    for (std::size_t s = 0; s < spins; ++s) {
      const Eigen::Vector3d k = kpoint->getCoordinatesFrac();
      EXPECT_TRUE(near(paired.transfer[s], plain.transfer[s])) << k.transpose() << " spin " << s;
      EXPECT_TRUE(near(paired.characters[s], plain.characters[s])) << k.transpose() << " spin " << s;
      EXPECT_TRUE(near(paired.overlaps[s], plain.overlaps[s])) << k.transpose() << " spin " << s;
      // the files read a range at a time give the pairs' sums to the last bit
      EXPECT_TRUE(streamed.transfer[s] == paired.transfer[s]) << k.transpose() << " spin " << s;
      EXPECT_TRUE(streamed.characters[s] == paired.characters[s]) << k.transpose() << " spin " << s;
      EXPECT_TRUE(streamed.overlaps[s] == paired.overlaps[s]) << k.transpose() << " spin " << s;
    }
    kpoint->removeCoefficientsFromMemory();
    kpoint->freeExpIGPlusKDotRCache();
    kpoint->freeTabulatedHarmonics();
  }
  EXPECT_EQ(pairing, c.pairing);
  EXPECT_EQ(notPairing, c.notPairing);
}

INSTANTIATE_TEST_SUITE_P(QuantumEspresso, PairedPass,
                         ::testing::Values(PairedPassCase{"si", "si_full", 8, 28}, PairedPassCase{"fe", "fe", 3, 5}),
                         [](const ::testing::TestParamInfo<PairedPassCase>& info) { return info.param.name; });

// A k-point projected on its own shares the slices of its plane waves out among the
// threads: its characters, transfer matrices and plane-wave band overlaps come out the same
// to the last bit on one, three and eight threads, and the overlaps are the bands' plain
// dot products, every slice counted once. The Quantum ESPRESSO molecule has one k-point of
// several slices; the ABINIT k-point with the most plane waves has two.
class OneKpoint : public ::testing::TestWithParam<pawtest::Calculation> {};

TEST_P(OneKpoint, GivesTheSameCharactersTransferMatricesAndBandOverlapsOnOneThreeAndEightThreads) {
  Eigen::setNbThreads(1);
  LocalBasisSetUp setUp(GetParam(), "");
  RunLogCapture quiet;
  const std::unique_ptr<PAWCrystal>& pawCrystal = setUp.pawCrystal;
  LCAOCrystal& lcaoCrystal = *setUp.lcaoCrystal;
  Projection projection(pawCrystal.get(), &lcaoCrystal);
  const std::vector<PAWKpointPtr>& kpoints = pawCrystal->getKpoints();
  const auto fewerPlanewaves = [](const PAWKpointPtr& a, const PAWKpointPtr& b) {
    return a->getNumberOfGvectors() < b->getNumberOfGvectors();
  };
  PAWKpoint* kpoint = std::max_element(kpoints.begin(), kpoints.end(), fewerPlanewaves)->get();
  ASSERT_GT(kpoint->getNumberOfGvectors(), static_cast<std::size_t>(PWKpoint::planewaveSliceSize));
  pawCrystal->prepareAndResetRadialFTValuesCache(kpoint);
  pawCrystal->prepareAndResetSphericalHarmonicsCache(kpoint);
  kpoint->calucateExpIGPlusKDotR(lcaoCrystal.getAtoms());
  kpoint->loadCoefficientsToMemory();

  const int threads = omp_get_max_threads();
  std::vector<std::deque<Eigen::MatrixXcd>> transfer;
  std::vector<Eigen::MatrixXcd> characters;
  std::vector<std::vector<Eigen::MatrixXcd>> overlaps;
  for (const int count : {1, 3, 8}) {
    omp_set_num_threads(count);
    kpoint->freeWavefunctionCharacters();
    overlaps.emplace_back();
    transfer.push_back(ProjectionTestAccess::transferMatrix(projection, kpoint, &overlaps.back()));
    characters.push_back(kpoint->getWavefunctionCharacters(0));
  }
  omp_set_num_threads(threads);
  ASSERT_EQ(transfer[0].size(), 1u);
  ASSERT_EQ(overlaps[0].size(), 1u);
  EXPECT_GT(transfer[0][0].cwiseAbs().maxCoeff(), 0.1);
  EXPECT_GT(characters[0].cwiseAbs().maxCoeff(), 0.1);
  for (std::size_t i = 1; i < transfer.size(); ++i) {
    EXPECT_TRUE(transfer[i][0] == transfer[0][0]) << "run " << i;
    EXPECT_TRUE(characters[i] == characters[0]) << "run " << i;
    EXPECT_TRUE(overlaps[i][0] == overlaps[0][0]) << "run " << i;
  }
  const std::deque<PWBand>& bands = kpoint->getBands();
  for (std::size_t m = 0; m < bands.size(); ++m) {
    for (std::size_t n = 0; n < bands.size(); ++n) {
      const std::complex<double> direct = bands[m].getCoefficients(0).dot(bands[n].getCoefficients(0));
      EXPECT_NEAR(std::abs(overlaps[0][0](static_cast<Eigen::Index>(m), static_cast<Eigen::Index>(n)) - direct), 0.0,
                  1e-12)
          << "bands " << m << " " << n;
    }
  }
  kpoint->removeCoefficientsFromMemory();
  kpoint->freeWavefunctionCharacters();
  kpoint->freeExpIGPlusKDotRCache();
}

INSTANTIATE_TEST_SUITE_P(Calculations, OneKpoint,
                         ::testing::Values(pawtest::Calculation{"one-k-n2", "qe", "n2"},
                                           pawtest::Calculation{"one-k-gaas", "abinit", "gaas"}),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) {
                           return info.param.program;
                         });

TEST(Projection, CopiesTheKeptBandsEnergiesOccupationsAndTheDataSetsElectronCounts) {
  SiliconProjection silicon("copy", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  {
    RunLogCapture quiet;
    projection.projectFromPAWtoLCAO();
  }
  const std::vector<PAWKpointPtr>& pawKpoints = silicon.pawCrystal->getKpoints();
  const std::vector<LCAOKpointPtr>& kpoints = silicon.lcaoCrystal->getKpoints();
  ASSERT_EQ(kpoints.size(), 286u);
  ASSERT_EQ(silicon.lcaoCrystal->getNumberOfBands(), 4u);
  for (std::size_t k : {std::size_t(0), std::size_t(137), std::size_t(285)}) {
    EXPECT_EQ(kpoints[k]->getEigenvalues(0).size(), 4);
    for (int n = 0; n < 4; ++n) {
      EXPECT_EQ(kpoints[k]->getEigenvalues(0)(n), pawKpoints[k]->getBands()[static_cast<std::size_t>(n)].getEigenvalue(0));
      EXPECT_EQ(kpoints[k]->getOccupationNumbers(0)(n),
                pawKpoints[k]->getBands()[static_cast<std::size_t>(n)].getOccupationNumber(0));
    }
  }
  // ZVAL of the silicon data set in the POTCAR
  EXPECT_EQ(silicon.lcaoCrystal->getNumberOfElectrons(), Eigen::VectorXd::Constant(1, 4.0));
  // After the projection no k-point holds coefficients any more.
  for (const PAWKpointPtr& kpoint : pawKpoints) {
    EXPECT_EQ(kpoint->getBands()[0].getCoefficients(0).size(), 0);
    EXPECT_FALSE(kpoint->hasWavefunctionCharacters());
  }
  // nor does any basis function keep its radial overlaps with the projectors
  for (const BungeSTOPtr& function : silicon.lcaoCrystal->getBasisFunctions()) {
    for (const ProjectorPtr& projector : silicon.pawCrystal->getAugmentations().front()->getProjectors()) {
      EXPECT_THROW(function->getOverlapWithProjectorFromCache(projector), std::runtime_error) << function->getName();
    }
  }
}

struct RemovalCase {
  const char* name;
  std::string control;
  //! the old result files whose old content must be gone after the projection (with "RMSp"
  //! the projection itself writes some of them anew)
  std::vector<std::string> removed;
  //! those that must stay
  std::vector<std::string> kept;
};

class OldResultFiles : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(OldResultFiles, AreRemovedBeforeTheFirstKpointOnlyWhenLaterStepsAppendToThem) {
  const RemovalCase& c = GetParam();
  SiliconProjection silicon(std::string("removal-") + c.name, c.control);
  for (const std::string& name : c.removed) std::ofstream(name) << "old run\n";
  for (const std::string& name : c.kept) std::ofstream(name) << "old run\n";
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  {
    RunLogCapture quiet;
    projection.projectFromPAWtoLCAO();
  }
  for (const std::string& name : c.removed) {
    EXPECT_TRUE(!boost::filesystem::exists(name) || readWholeFile(name).find("old run") == std::string::npos) << name;
  }
  for (const std::string& name : c.kept) EXPECT_EQ(readWholeFile(name), "old run\n") << name;
}

const std::vector<std::string> matrixFiles = {coefficientMatrixFilename,
                                              bandOrthonormalizedCoefficientMatrxFilename,
                                              orthogonalizedBasisCoefficientMatrxFilename,
                                              transferMatrixFilename,
                                              overlapMatrixFilename,
                                              hamiltonMatrixFilename};

std::vector<std::string> withBandOverlaps(std::vector<std::string> names) {
  names.push_back(bandOverlapsFilename);
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, OldResultFiles,
    ::testing::Values(
        RemovalCase{"none", "", {bandOverlapsFilename},
                    [] {
                      std::vector<std::string> kept = matrixFiles;
                      kept.push_back(bandwiseSpillingFilename);
                      kept.push_back(rmssFilename);
                      return kept;
                    }()},
        RemovalCase{"all", "writeMatricesToFile\nbandwiseSpilling\nRMSp\n",
                    [] {
                      std::vector<std::string> removed = withBandOverlaps(matrixFiles);
                      removed.push_back(bandwiseSpillingFilename);
                      removed.push_back(rmssFilename);
                      return removed;
                    }(),
                    {}}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST(TransferMatrix, AugmentationOverlapsOnlyJoinFunctionsAndProjectorsOfOneAtomLAndM) {
  SiliconProjection silicon("overlaps", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  const std::vector<ProjectorPtr>& projectors = silicon.pawCrystal->getKpoints()[0]->getAllProjectors();
  ASSERT_FALSE(projectors.empty());
  int matching = 0;
  for (const BungeSTOPtr& chi : silicon.lcaoCrystal->getBasisFunctions()) {
    for (const ProjectorPtr& projector : projectors) {
      const double overlap = ProjectionTestAccess::overlap(projection, chi.get(), projector);
      if (chi->getL() == projector->getL() && chi->getM() == projector->getM()) {
        ++matching;
        // the radial integral itself, and the second call comes from the cache unchanged
        EXPECT_NEAR(overlap, integrateQAGS(projector, chi.get()), 1e-12);
        EXPECT_EQ(ProjectionTestAccess::overlap(projection, chi.get(), projector), overlap);
      } else {
        EXPECT_EQ(overlap, 0.0);
      }
    }
  }
  EXPECT_GT(matching, 0);
}

TEST(TransferMatrix, AtGammaTheLowestBandOverlapsWithTheSFunctionOnlyByInversionSymmetry) {
  SiliconProjection silicon("gamma", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  PAWKpoint* gamma = silicon.pawCrystal->getKpoints()[0].get();
  ASSERT_LT(gamma->getCoordinatesFrac().norm(), 1e-12);
  silicon.pawCrystal->prepareAndResetRadialFTValuesCache(gamma);
  silicon.pawCrystal->prepareAndResetSphericalHarmonicsCache(gamma);
  gamma->calucateExpIGPlusKDotR(silicon.lcaoCrystal->getAtoms());
  gamma->calculateWavefunctionCharacters();
  const std::deque<Eigen::MatrixXcd> transfer = ProjectionTestAccess::transferMatrix(projection, gamma);
  ASSERT_EQ(transfer.size(), 1u);
  ASSERT_EQ(transfer[0].rows(), 4);
  ASSERT_EQ(transfer[0].cols(), 4);
  const std::vector<BungeSTOPtr>& basis = silicon.lcaoCrystal->getBasisFunctions();
  for (int mu = 0; mu < 4; ++mu) {
    const double magnitude = std::abs(transfer[0](mu, 0));
    if (basis[static_cast<std::size_t>(mu)]->getL() == 0) {
      // most of the s-like band is the atom's 3s function
      EXPECT_GT(magnitude, 0.5);
    } else {
      EXPECT_LT(magnitude, 1e-8);
    }
  }
}

}  // namespace

namespace {

// The s band at Gamma from an independent route: the pseudo part as the radial integral of
// the 3s function with the s component of the plane-wave band,
//   psi~_00(r) = N sqrt(4 pi) sum_j c_j e^(i G_j.R) j_0(|G_j| r),
// and the augmentation of every sphere, on the atom and on all its images within reach, as
// the radial integral of the partial-wave differences with the sphere average of the 3s
// function about the sphere's centre.
TEST(TransferMatrix, TheSBandAtGammaMeetsTheAllElectronBandInTheSpheresOfEveryImage) {
  SiliconProjection silicon("images", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  PAWKpoint* gamma = silicon.pawCrystal->getKpoints()[0].get();
  silicon.pawCrystal->prepareAndResetRadialFTValuesCache(gamma);
  silicon.pawCrystal->prepareAndResetSphericalHarmonicsCache(gamma);
  gamma->calucateExpIGPlusKDotR(silicon.lcaoCrystal->getAtoms());
  gamma->calculateWavefunctionCharacters();
  const std::deque<Eigen::MatrixXcd> transfer = ProjectionTestAccess::transferMatrix(projection, gamma);
  const BungeSTO& s = *silicon.lcaoCrystal->getBasisFunctions().at(0);
  ASSERT_EQ(s.getL(), 0);

  const PWBand& band = gamma->getBands()[0];
  const Eigen::VectorXcd& c = band.getCoefficients(0);
  std::complex<double> pseudo = 0.0;
  const double step = 0.0005;
  for (int i = 0; i < 40000; ++i) {
    const double r = (i + 0.5) * step;
    std::complex<double> component = 0.0;
    for (Eigen::Index j = 0; j < c.size(); ++j) {
      const double q = gamma->getGPlusKlength()(j);
      component += c(j) * gamma->getExpIGPlusKDotR(0)(j) * (q == 0.0 ? 1.0 : std::sin(q * r) / (q * r));
    }
    pseudo += step * r * r * s.radialValueAt(r) * component;
  }
  pseudo *= band.getNormalizationConstant() * std::sqrt(4.0 * 3.141592653589793);

  const std::vector<ProjectorPtr>& projectors = gamma->getAllProjectors();
  const Eigen::MatrixXcd& characters = gamma->getWavefunctionCharacters(0);
  const Eigen::ArrayXd& grid = *projectors[0]->getPartialwaveGrid();
  const Eigen::Matrix3d& lattice = silicon.lcaoCrystal->getUnitCell()->getLatticeReal();
  // The sphere of an image depends on its distance alone: images of one shell share it.
  std::map<double, int> shells;
  for (int a = -6; a <= 6; ++a)
    for (int b = -6; b <= 6; ++b)
      for (int d = -6; d <= 6; ++d) {
        const double distance = (lattice * Eigen::Vector3d(a, b, d)).norm();
        if (distance > 12.0) continue;
        const auto shell = shells.lower_bound(distance - 1e-9);
        if (shell != shells.end() && shell->first < distance + 1e-9) {
          ++shell->second;
        } else {
          shells.emplace(distance, 1);
        }
      }
  std::complex<double> augmentation = 0.0, ownSphere = 0.0;
  for (const auto& shell : shells) {
    const double distance = shell.first;
    const int images = shell.second;
    const auto integrand = [&](Eigen::Index k) {
      const double rho = grid(k);
      double average = 0.0;
      const int points = 64;
      if (distance == 0.0) {
        average = s.radialValueAt(rho);
      } else {
        for (int u = 0; u < points; ++u) {
          const double x = -1.0 + (u + 0.5) * 2.0 / points;
          average += s.radialValueAt(std::sqrt(distance * distance + rho * rho + 2.0 * distance * rho * x)) / points;
        }
      }
      std::complex<double> difference = 0.0;
      for (std::size_t p = 0; p < projectors.size(); ++p) {
        if (projectors[p]->getL() == 0) difference += projectors[p]->getPartialwaveDifference()(k) * characters(p, 0);
      }
      return rho * rho * average * difference;
    };
    std::complex<double> sphere = 0.0;
    for (Eigen::Index k = 0; k + 1 < grid.size(); ++k) {
      sphere += 0.5 * (grid(k + 1) - grid(k)) * (integrand(k) + integrand(k + 1));
    }
    augmentation += static_cast<double>(images) * sphere;
    if (distance == 0.0) ownSphere = sphere;
  }
  const std::complex<double> expected = pseudo + augmentation;
  EXPECT_LT(std::abs(transfer[0](0, 0) - expected), 2e-5 * std::abs(expected))
      << transfer[0](0, 0) << " " << expected << " (pseudo part " << pseudo << ")";
  // the images' spheres matter: with the atom's own sphere only, the overlap is 3 % larger
  EXPECT_GT(std::abs(pseudo + ownSphere) - std::abs(expected), 0.02 * std::abs(expected));
}

// The overlaps of the silicon functions with the partial-wave differences of the spheres of
// the neighbouring atoms and images, from the integrals the program shares between equal
// separations, against the product rule in the crystal frame with radial weights by
// adaptive quadrature, image by image: the nearer shells all, the farther ones sampled.
TEST(TransferMatrix, ImageSphereOverlapsEqualTheCrystalFrameRuleOnEveryImage) {
  SiliconProjection silicon("image-spheres", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  PAWKpoint* gamma = silicon.pawCrystal->getKpoints()[0].get();
  const auto& images = ProjectionTestAccess::augmentationImages(projection, gamma);
  const std::vector<BungeSTOPtr>& basis = silicon.lcaoCrystal->getBasisFunctions();
  const std::vector<ProjectorPtr>& projectors = gamma->getAllProjectors();
  ASSERT_GT(images.size(), 100u);
  Eigen::Matrix3Xd directions;
  Eigen::VectorXd directionWeights;
  sphereDirections(directions, directionWeights);
  const RealHarmonicPolynomials harmonics;
  // the weights of one partial-wave difference serve all its (l, m) copies and atoms
  std::map<std::pair<const Eigen::ArrayXd*, double>, Eigen::VectorXd> weightsOf;
  double largest = 0.0, worst = 0.0;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    if (image.centre.norm() > 4.5 && i % 29 != 0) continue;
    ++compared;
    double sphereRadius = 0.0;
    for (const Eigen::Index p : image.projectorColumns) {
      sphereRadius = std::max(sphereRadius, projectors[static_cast<std::size_t>(p)]->getCutOffRadius());
    }
    const Eigen::VectorXd radii = chebyshevRadii(augmentationRuleRadii, sphereRadius);
    Eigen::MatrixXd weightedHarmonics(directions.cols(), static_cast<Eigen::Index>(image.projectorColumns.size()));
    Eigen::MatrixXd radialWeights(radii.size(), weightedHarmonics.cols());
    for (std::size_t c = 0; c < image.projectorColumns.size(); ++c) {
      const Projector& projector = *projectors[static_cast<std::size_t>(image.projectorColumns[c])];
      for (Eigen::Index a = 0; a < directions.cols(); ++a) {
        weightedHarmonics(a, static_cast<Eigen::Index>(c)) =
            directionWeights(a) * harmonics.value(projector.getL(), projector.getM(), directions.col(a));
      }
      const std::pair<const Eigen::ArrayXd*, double> key(&projector.getPartialwaveDifference(), sphereRadius);
      if (weightsOf.count(key) == 0) {
        weightsOf[key] = radialProductWeights(
            radii, [&projector](double rho) { return projector.partialwaveDifferenceValueAt(rho); },
            projector.getCutOffRadius());
      }
      radialWeights.col(static_cast<Eigen::Index>(c)) = weightsOf[key];
    }
    const auto values = [&](const Eigen::Matrix3Xd& points) {
      Eigen::MatrixXd f(points.cols(), static_cast<Eigen::Index>(image.basisRows.size()));
      const Eigen::ArrayXd distances = points.colwise().norm().transpose();
      for (std::size_t k = 0; k < image.basisRows.size(); ++k) {
        const BungeSTO& function = *basis[static_cast<std::size_t>(image.basisRows[k])];
        const Eigen::ArrayXd radial = function.radialValuesAt(distances);
        for (Eigen::Index a = 0; a < points.cols(); ++a) {
          f(a, static_cast<Eigen::Index>(k)) = radial(a) * harmonics.value(function.getL(), function.getM(), points.col(a));
        }
      }
      return f;
    };
    const Eigen::MatrixXd reference =
        sphereOverlaps(values, image.centre, radii, directions, weightedHarmonics, radialWeights);
    ASSERT_EQ(image.overlaps.rows(), reference.rows());
    ASSERT_EQ(image.overlaps.cols(), reference.cols());
    largest = std::max(largest, reference.cwiseAbs().maxCoeff());
    worst = std::max(worst, (image.overlaps - reference).cwiseAbs().maxCoeff());
  }
  EXPECT_GT(compared, 30u);
  EXPECT_GT(largest, 1e-2);
  EXPECT_LT(worst, 1e-8 * largest) << "largest overlap " << largest << " of " << compared << " images";
  std::cout << compared << " images, largest overlap " << largest << ", largest difference " << worst << "\n";
}

// A normalised band cannot have more than all of its norm in a subspace: the diagonal of
// C^H S(k) C stays at most 1 at every k-point, and the s band keeps nearly all of it.
TEST(TransferMatrix, BandNormsInTheLocalBasisNeverExceedOne) {
  SiliconProjection silicon("norms", "");
  Projection projection(silicon.pawCrystal.get(), silicon.lcaoCrystal.get());
  {
    RunLogCapture quiet;
    projection.projectFromPAWtoLCAO();
  }
  silicon.lcaoCrystal->calcOverlapMatrixReal();
  double largest = 0.0, smallestSBand = 2.0;
  for (const LCAOKpointPtr& kpoint : silicon.lcaoCrystal->getKpoints()) {
    kpoint->calculateCoefficientMatrixFromTransferMatrix();
    const Eigen::MatrixXcd& c = kpoint->getCoefficientMatrix(0);
    const Eigen::VectorXd norms = (c.adjoint() * kpoint->getOverlapMatrix() * c).diagonal().real();
    largest = std::max(largest, norms.maxCoeff());
    smallestSBand = std::min(smallestSBand, norms(0));
  }
  EXPECT_LE(largest, 1.0);
  EXPECT_GT(smallestSBand, 0.97);
}

}  // namespace
