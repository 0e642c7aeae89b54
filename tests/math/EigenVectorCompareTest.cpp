// The strict order of integer 3-vectors that keys the G-vector maps.

#include "math/EigenVectorCompare.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each pair appears in both orders, so the ordering is checked to be strict. In (2,3,-8) against
// (2,3,-7), x and y tie and only z decides.
TEST(Vec3iComp, OrdersLexicographicallyByXThenYThenZ) {
  const vec3icomp less;
  struct Case {
    Eigen::Vector3i u, v;
    bool uBeforeV;
  };
  const Case cases[] = {
      {{-1, 5, 5}, {0, -9, -9}, true},   {{0, -9, -9}, {-1, 5, 5}, false}, {{2, 1, 7}, {2, 3, -7}, true},
      {{2, 3, -7}, {2, 1, 7}, false},    {{2, 3, -8}, {2, 3, -7}, true},   {{2, 3, -7}, {2, 3, -8}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(less(c.u, c.v), c.uBeforeV) << c.u.transpose() << " / " << c.v.transpose();
}

// Equal vectors compare false both ways, which std::map needs in order to treat them as one key.
TEST(Vec3iComp, EqualVectorsAreNotOrderedEitherWay) {
  const vec3icomp less;
  const Eigen::Vector3i u(4, -2, 0);
  const Eigen::Vector3i v(4, -2, 0);
  EXPECT_FALSE(less(u, v));
  EXPECT_FALSE(less(v, u));
}

// h, k and l each run from -2 to 2 in lexicographic order, giving 5^3 = 125 keys. (0,0,0) is
// inserted with index 2·25 + 2·5 + 2 = 62.
TEST(Vec3iComp, KeysAMapOfMillerIndicesWithOneEntryPerVector) {
  std::map<Eigen::Vector3i, int, vec3icomp> index;
  int next = 0;
  for (int h = -2; h <= 2; ++h)
    for (int k = -2; k <= 2; ++k)
      for (int l = -2; l <= 2; ++l) index[Eigen::Vector3i(h, k, l)] = next++;
  EXPECT_EQ(index.size(), 125u);
  EXPECT_EQ(index.at(Eigen::Vector3i(-2, -2, -2)), 0);
  EXPECT_EQ(index.at(Eigen::Vector3i(0, 0, 0)), 62);
  EXPECT_EQ(index.begin()->first, Eigen::Vector3i(-2, -2, -2));
  EXPECT_EQ(index.rbegin()->first, Eigen::Vector3i(2, 2, 2));
  EXPECT_EQ(index.count(Eigen::Vector3i(3, 0, 0)), 0u);
}

}  // namespace
