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
  void read(std::size_t offset, std::size_t spinOffset, std::size_t count, Eigen::VectorXcd* coefficients) {
    calls.emplace_back(offset, spinOffset, count);
    for (std::size_t j = 0; j < count; ++j) {
      (*coefficients)(static_cast<Eigen::Index>(j)) = {static_cast<double>(offset + spinOffset), static_cast<double>(j)};
    }
  }
};

void installHooks(PWKpoint& kpoint, RecordingReader& reader) {
  const auto hook = static_cast<readingFuncPtr>(&RecordingReader::read);
  for (std::size_t b = 0; b < kpoint.getNumberOfBands(); ++b) kpoint.getBands()[b].setReadingParameters(10 + b, 100, hook, &reader);
}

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
  EXPECT_EQ(band.getCoefficients(1)(3), std::complex<double>(111, 3));
  EXPECT_EQ(band.getNormalizationConstant(), 0.5);
  EXPECT_EQ(band.getPwKpoint(), &kpoint);
  kpoint.removeCoefficientsFromMemory();
  EXPECT_EQ(band.getCoefficients(0).size(), 0);
  kpoint.loadCoefficientsToMemory();
  EXPECT_EQ(reader.calls.size(), 8u);
  EXPECT_EQ(band.getCoefficients(1)(3), std::complex<double>(111, 3));
}

TEST(PWKpoint, GvectorListsKeepTheirOrderCarryTwoPiAndCanBeBuiltAnew) {
  PWKpoint kpoint(Eigen::Vector3d(0.25, 0, 0), 1.0, 0);
  const Eigen::Matrix3d recLattice = 6.283185307179586 / 2.0 * Eigen::Matrix3d::Identity();
  kpoint.addGvectorToGrids(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.25, 0, 0), recLattice, 0);
  kpoint.addGvectorToGrids(Eigen::Vector3d(-1, 0, 0), Eigen::Vector3d(-0.75, 0, 0), recLattice, 7);
  kpoint.finalizeGrids();
  ASSERT_EQ(kpoint.getNumberOfGvectors(), 2u);
  EXPECT_EQ(kpoint.getGvectorsFrac()[1], Eigen::Vector3d(-1, 0, 0));
  EXPECT_DOUBLE_EQ(kpoint.getGPlusKlength(1), 0.75 * 3.141592653589793);
  EXPECT_DOUBLE_EQ(kpoint.getGvectorsRec()[1](0), -3.141592653589793);
  EXPECT_THAT(kpoint.getTotalGridIndex(), ::testing::ElementsAre(0u, 7u));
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
      EXPECT_NEAR(std::abs(overlaps(m, n) - sum), 0.0, 1e-12 * std::abs(sum)) << m << " " << n;
    }
  }
  // A band whose coefficients are not loaded gives a column of zeros.
  kpoint.getBands()[1].removeCoefficientsFromMemory();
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
