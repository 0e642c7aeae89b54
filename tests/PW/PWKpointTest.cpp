#include "PW/PWKpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>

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
  kpoint.addGvectorToGrids(Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(1.25, 0, 0), recLattice, 1);
  kpoint.finalizeGrids();
  ASSERT_EQ(kpoint.getNumberOfGvectors(), 1u);
  EXPECT_EQ(kpoint.getGPlusKlength().size(), 1);
  EXPECT_THAT(kpoint.getTotalGridIndex(), ::testing::ElementsAre(1u));
  EXPECT_DOUBLE_EQ(kpoint.getGPlusKlength(0), 1.25 * 3.141592653589793);
}

TEST(PWKpoint, BandOverlapsAreTheAdjointProductOfTheCoefficients) {
  PWKpoint kpoint(Eigen::Vector3d::Zero(), 1.0, 0);
  kpoint.setupBands(3, 5, 1, 1.0);
  kpoint.setNumberOfSpins(1);
  RecordingReader reader;
  installHooks(kpoint, reader);
  kpoint.loadCoefficientsToMemory();
  const Eigen::MatrixXcd overlaps = kpoint.getBandOverlaps(0);
  for (int m = 0; m < 3; ++m) {
    for (int n = 0; n < 3; ++n) {
      std::complex<double> sum = 0;
      for (int j = 0; j < 5; ++j) sum += std::conj(kpoint.getBands()[m].getCoefficients(0)(j)) * kpoint.getBands()[n].getCoefficients(0)(j);
      EXPECT_NEAR(std::abs(overlaps(m, n) - sum), 0.0, 1e-12);
    }
  }
}

}  // namespace
