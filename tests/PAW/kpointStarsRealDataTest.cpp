// The stars that the structure of a real calculation gives its k-points, as read from its
// files, against the orbits of the cubic group acting on the Cartesian k-vectors: fcc metals
// and zincblende GaAs (whose missing inversion time reversal makes up for), cubic axes along
// x, y, z as pw.x's ibrav 2 puts them.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "common/crystalSymmetry.h"
#include "pawTestSupport.h"
#include "support/cubicGroup.h"

namespace {

struct StarCase {
  pawtest::Calculation calculation;
  //! star sizes in closed form, sorted; empty where only the orbits are compared
  std::vector<size_t> sizes;
};

class RealCalculationStars : public ::testing::TestWithParam<StarCase> {};

}  // namespace

TEST_P(RealCalculationStars, AreTheOrbitsOfTheCubicGroup) {
  const StarCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  pawtest::InFolder inFolder(folder, "");
  RunLogCapture quiet;
  PAWCrystal crystal;
  crystal.determineUsedPAWCode();
  crystal.setupUnitCell();
  crystal.setupWaveFunctionStructure();
  std::vector<Eigen::Vector3d> points;
  for (const PAWKpointPtr& kpoint : crystal.getKpoints()) points.push_back(kpoint->getCoordinatesFrac());
  ASSERT_FALSE(points.empty());
  const std::vector<size_t> stars = kpointStarsOf(crystal, points);
  ASSERT_EQ(stars.size(), points.size());

  if (!c.sizes.empty()) {
    std::map<size_t, size_t> count;
    for (const size_t s : stars) ++count[s];
    std::vector<size_t> sizes;
    for (const auto& entry : count) sizes.push_back(entry.second);
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, c.sizes);
  }
  const Eigen::Matrix3d reciprocal = crystal.getUnitCell()->getLatticeRec();
  const Eigen::Matrix3d toFractional = reciprocal.inverse();
  const std::vector<Eigen::Matrix3d> group = cubicGroup();
  for (size_t p = 0; p < points.size(); ++p)
    for (size_t q = p + 1; q < points.size(); ++q) {
      bool related = false;
      for (size_t g = 0; g < group.size() && !related; ++g) {
        Eigen::Vector3d apart = toFractional * group[g] * reciprocal * points[p] - points[q];
        apart = apart.array() - apart.array().round();
        related = apart.cwiseAbs().maxCoeff() < 1e-6;
      }
      EXPECT_EQ(stars[p] == stars[q], related) << "k-points " << p + 1 << " and " << q + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    QuantumEspresso, RealCalculationStars,
    ::testing::Values(
        // the whole 4 x 4 x 4 grid of fcc Ni: Gamma, X, L, two stars of six, one of eight, of
        // twelve and of 24
        StarCase{{"stars-ni", "qe", "ni_nscf_tetra"}, {1, 3, 4, 6, 6, 8, 12, 24}},
        StarCase{{"stars-cu", "qe", "cu_nscf_tetra"}, {}},
        StarCase{{"stars-gaas", "qe", "gaas_nosym"}, {}}),
    [](const ::testing::TestParamInfo<StarCase>& info) { return info.param.calculation.folder; });
