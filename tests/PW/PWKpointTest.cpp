/*
 * Checks how a k-point loads band coefficients through a reading hook, builds its G-vector lists,
 * forms band overlaps, gathers coefficient blocks, and pairs plane waves with their negatives. A
 * recording reader writes values that encode each call. From any coefficient the tests can
 * therefore tell which offset and spin filled it, and they can count how often reading happens.
 * Overlaps and gathered blocks are compared with sums written out in the test, on sizes below and
 * across the k-point's plane-wave block size. The pairing test builds spheres of G-vectors around
 * several k-points, some altered so that a partner is missing or doubled, and checks the pairs it
 * gets back.
 */
#include "PW/PWKpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <string>
#include <tuple>
#include <vector>

#include "support/stubReader.h"

namespace {

// A reader that only answers the reading hook: band coefficients that encode
// the call, and a record of every call.
class RecordingReader : public StubReader {
 public:
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> calls;
  // Writes offset + spinOffset as the real part and the plane-wave index as the imaginary part
  // into a vector it does not resize, so the caller must already have sized it to count.
  void read(std::size_t offset, std::size_t spinOffset, std::size_t count, Eigen::VectorXcd* coefficients) {
    calls.emplace_back(offset, spinOffset, count);
    for (std::size_t j = 0; j < count; ++j) {
      (*coefficients)(static_cast<Eigen::Index>(j)) = {static_cast<double>(offset + spinOffset), static_cast<double>(j)};
    }
  }
};

// Band b reads at offset 10 + b, with spin offset 100 passed along for the second spin.
void installHooks(PWKpoint& kpoint, RecordingReader& reader) {
  const auto hook = static_cast<readingFuncPtr>(&RecordingReader::read);
  for (std::size_t b = 0; b < kpoint.getNumberOfBands(); ++b) kpoint.getBands()[b].setReadingParameters(10 + b, 100, hook, &reader);
}

// Two bands of four plane waves and two spins: band by band, spin 0 is read with spin offset 0 and
// spin 1 with 100, and the second load adds no call because the coefficients are already in
// memory.
TEST(PWKpoint, EachSpinIsReadOnceWithItsSpinOffsetAndAgainAfterRemoval) {
  PWKpoint kpoint(Eigen::Vector3d(0.5, 0, 0), 0.25, 3);
  kpoint.setupBands(2, 4, 2, 0.5);
  kpoint.setNumberOfSpins(2);
  RecordingReader reader;
  installHooks(kpoint, reader);
  kpoint.loadCoefficientsToMemory();
  kpoint.loadCoefficientsToMemory();
  using Call = std::tuple<std::size_t, std::size_t, std::size_t>;
  EXPECT_THAT(reader.calls, ::testing::ElementsAre(Call{10, 0, 4}, Call{10, 100, 4}, Call{11, 0, 4}, Call{11, 100, 4}));
  const PWBand& band = kpoint.getBands()[1];
  // Band 1, spin 1, plane wave 3: offset 11 plus spin offset 100 gives the real part 111, and the
  // index gives 3.
  EXPECT_EQ(band.getCoefficients(1)(3), std::complex<double>(111, 3));
  EXPECT_EQ(band.getNormalizationConstant(), 0.5);
  EXPECT_EQ(band.getPwKpoint(), &kpoint);
  kpoint.removeCoefficientsFromMemory();
  EXPECT_EQ(band.getCoefficients(0).size(), 0);
  kpoint.loadCoefficientsToMemory();
  // After removal the next load reads all four again, eight calls in all.
  EXPECT_EQ(reader.calls.size(), 8u);
  EXPECT_EQ(band.getCoefficients(1)(3), std::complex<double>(111, 3));
}

TEST(PWKpoint, GvectorListsKeepTheirOrderCarryTwoPiAndCanBeBuiltAnew) {
  PWKpoint kpoint(Eigen::Vector3d(0.25, 0, 0), 1.0, 0);
  // Reciprocal lattice pi times the identity: k + G = (-0.75, 0, 0) has length 0.75 pi, and G =
  // (-1, 0, 0) becomes (-pi, 0, 0).
  const Eigen::Matrix3d recLattice = 6.283185307179586 / 2.0 * Eigen::Matrix3d::Identity();
  kpoint.addGvectorToGrids(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.25, 0, 0), recLattice, 0);
  kpoint.addGvectorToGrids(Eigen::Vector3d(-1, 0, 0), Eigen::Vector3d(-0.75, 0, 0), recLattice, 7);
  kpoint.finalizeGrids();
  ASSERT_EQ(kpoint.getNumberOfGvectors(), 2u);
  EXPECT_EQ(kpoint.getGvectorsFrac()[1], Eigen::Vector3d(-1, 0, 0));
  EXPECT_DOUBLE_EQ(kpoint.getGPlusKlength(1), 0.75 * 3.141592653589793);
  EXPECT_DOUBLE_EQ(kpoint.getGvectorsRec()[1](0), -3.141592653589793);
  EXPECT_THAT(kpoint.getTotalGridIndex(), ::testing::ElementsAre(0u, 7u));
  // After the reset every list holds only the vector added next, although two were added before.
  kpoint.resetGvectors();
  kpoint.reserveGvectors(3);
  kpoint.addGvectorToGrids(Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(1.25, 0, 0), recLattice, 1);
  kpoint.finalizeGrids();
  ASSERT_EQ(kpoint.getNumberOfGvectors(), 1u);
  EXPECT_EQ(kpoint.getGPlusKlength().size(), 1);
  EXPECT_THAT(kpoint.getTotalGridIndex(), ::testing::ElementsAre(1u));
  EXPECT_DOUBLE_EQ(kpoint.getGPlusKlength(0), 1.25 * 3.141592653589793);
}

// Band overlaps and gathered coefficients against sums written out, on k-points of one
// and of several blocks of plane waves (the products run block by block).
struct OverlapCase {
  const char* name;
  int bands;
  int planewaves;
};

class BandOverlaps : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(BandOverlaps, AreTheAdjointProductOfTheCoefficientsAndGatheredBlocksAreTheirSegments) {
  const OverlapCase& c = GetParam();
  PWKpoint kpoint(Eigen::Vector3d::Zero(), 1.0, 0);
  kpoint.setupBands(c.bands, c.planewaves, 1, 1.0);
  kpoint.setNumberOfSpins(1);
  RecordingReader reader;
  installHooks(kpoint, reader);
  kpoint.loadCoefficientsToMemory();
  const Eigen::MatrixXcd overlaps = kpoint.getBandOverlaps(0);
  ASSERT_EQ(overlaps.rows(), c.bands);
  for (int m = 0; m < c.bands; ++m) {
    for (int n = 0; n < c.bands; ++n) {
      std::complex<double> sum = 0;
      for (int j = 0; j < c.planewaves; ++j) {
        sum += std::conj(kpoint.getBands()[m].getCoefficients(0)(j)) * kpoint.getBands()[n].getCoefficients(0)(j);
      }
      // Relative tolerance; the sums are never zero because every real part is at least 10.
      EXPECT_NEAR(std::abs(overlaps(m, n) - sum), 0.0, 1e-12 * std::abs(sum)) << m << " " << n;
    }
  }
  // A band whose coefficients are not loaded gives a column of zeros.
  kpoint.getBands()[1].removeCoefficientsFromMemory();
  // The block starts a third of the way in and stops one before the last plane wave: five plane
  // waves give first 1 and count 3.
  const Eigen::Index first = c.planewaves / 3;
  const Eigen::Index count = c.planewaves - first - 1;
  Eigen::MatrixXcd block;
  kpoint.gatherCoefficients(0, first, count, c.bands, block);
  ASSERT_EQ(block.rows(), count);
  ASSERT_EQ(block.cols(), c.bands);
  EXPECT_TRUE(block.col(1).isZero(0.0));
  EXPECT_EQ(block.col(0), kpoint.getBands()[0].getCoefficients(0).segment(first, count));
  EXPECT_EQ(block.col(2), kpoint.getBands()[2].getCoefficients(0).segment(first, count));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BandOverlaps,
    ::testing::Values(OverlapCase{"FivePlaneWaves", 3, 5},
                      OverlapCase{"ThreeBlocksAndARest", 4, 3 * static_cast<int>(PWKpoint::planewaveBlockSize) + 17}),
    [](const ::testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.name); });

}  // namespace

// Plane waves pair with their partners at -(k+G) where k is its own -k up to a reciprocal
// lattice vector and the set holds both members of every pair; sets that lack a partner
// (another k, half a sphere, a missing or doubled plane wave) pair nothing.
namespace {

struct PairCase {
  const char* name;
  Eigen::Vector3d k;
  //! how the sphere |k+G| < 2.3 (in reciprocal lattice units) is changed
  enum Change { none, halfSphere, oneMissing, oneTwice } change;
  bool pairs;
};

}  // namespace

TEST(PWKpoint, PlanewavesPairWithTheirNegativesWhereKIsItsOwnNegative) {
  // k = (1.5, 0, 1) is its own negative up to the lattice vector (3, 0, 2), while 0.5 + 6e-8
  // misses a half by 6e-8 and must not count as one.
  const std::vector<PairCase> cases = {
      {"Gamma", Eigen::Vector3d(0, 0, 0), PairCase::none, true},
      {"face centre", Eigen::Vector3d(0.5, 0, 0), PairCase::none, true},
      {"corner", Eigen::Vector3d(0.5, -0.5, 0.5), PairCase::none, true},
      {"beyond the cell", Eigen::Vector3d(1.5, 0, 1), PairCase::none, true},
      {"quarter", Eigen::Vector3d(0.25, 0, 0), PairCase::none, false},
      {"face centre as single precision gives it", Eigen::Vector3d(0.5 + 6e-8, 0, 0), PairCase::none, false},
      {"Gamma, half a sphere", Eigen::Vector3d(0, 0, 0), PairCase::halfSphere, false},
      {"Gamma, one missing", Eigen::Vector3d(0, 0, 0), PairCase::oneMissing, false},
      {"Gamma, one twice", Eigen::Vector3d(0, 0, 0), PairCase::oneTwice, false},
  };
  const Eigen::Matrix3d recLattice = 6.283185307179586 / 3.0 * Eigen::Matrix3d::Identity();
  for (const PairCase& c : cases) {
    PWKpoint kpoint(c.k, 1.0, 0);
    std::size_t index = 0;
    for (int x = -4; x <= 4; ++x) {
      for (int y = -4; y <= 4; ++y) {
        for (int z = -4; z <= 4; ++z) {
          const Eigen::Vector3d g(x, y, z);
          if ((g + c.k).norm() >= 2.3) continue;
          // A lexicographic half of the lattice (sign of x, then y, then z), origin included: at
          // Gamma it keeps exactly one of each pair G, -G, so only G = 0 keeps its partner.
          const bool upperHalf = x > 0 || (x == 0 && (y > 0 || (y == 0 && z >= 0)));
          if (c.change == PairCase::halfSphere && !upperHalf) continue;
          // Dropping (1, 1, 0) leaves (-1, -1, 0) unpartnered at Gamma.
          if (c.change == PairCase::oneMissing && g == Eigen::Vector3d(1, 1, 0)) continue;
          kpoint.addGvectorToGrids(g, g + c.k, recLattice, index++);
          // The duplicate gets its own grid index, so the set holds (0, 1, 0) twice against one
          // (0, -1, 0).
          if (c.change == PairCase::oneTwice && g == Eigen::Vector3d(0, 1, 0)) {
            kpoint.addGvectorToGrids(g, g + c.k, recLattice, index++);
          }
        }
      }
    }
    kpoint.finalizeGrids();
    std::vector<Eigen::Index> firsts;
    std::vector<Eigen::Index> partners;
    ASSERT_EQ(kpoint.planewavePairs(firsts, partners), c.pairs) << c.name;
    if (!c.pairs) {
      EXPECT_TRUE(firsts.empty() && partners.empty()) << c.name;
      continue;
    }
    const std::vector<Eigen::Vector3d>& kPlusG = kpoint.getGPlusKFrac();
    ASSERT_EQ(firsts.size(), partners.size());
    std::vector<int> seen(kpoint.getNumberOfGvectors(), 0);
    int ownPartners = 0;
    for (std::size_t p = 0; p < firsts.size(); ++p) {
      if (p > 0) {
        EXPECT_LT(firsts[p - 1], firsts[p]) << c.name;
      }
      ++seen[static_cast<std::size_t>(firsts[p])];
      // A negative partner marks a plane wave paired with itself, which is only allowed where k +
      // G is exactly zero.
      if (partners[p] < 0) {
        ++ownPartners;
        EXPECT_EQ(kPlusG[static_cast<std::size_t>(firsts[p])].norm(), 0.0) << c.name;
        continue;
      }
      EXPECT_LT(firsts[p], partners[p]) << c.name;
      ++seen[static_cast<std::size_t>(partners[p])];
      // Exact equality: partners are checked on the fractional k + G vectors without tolerance.
      EXPECT_EQ(kPlusG[static_cast<std::size_t>(partners[p])], -kPlusG[static_cast<std::size_t>(firsts[p])]) << c.name;
    }
    // Every plane wave appears exactly once across firsts and partners, so the pairs cover the
    // whole set with no overlap.
    for (const int count : seen) EXPECT_EQ(count, 1) << c.name;
    // only k+G = 0 is its own partner, which Gamma holds and the others do not
    EXPECT_EQ(ownPartners, c.k.norm() == 0.0 ? 1 : 0) << c.name;
  }
}
