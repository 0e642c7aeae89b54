// The orbital-mixing constants live with the fat bands (LCAO/HybInd) but
// belong to the shared tables, so they are tested with them.
#include "LCAO/HybInd/hybIndConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(HybIndConstants, KeywordsAreTheControlFileWords) {
  EXPECT_EQ(hybIndKeyword, "useOrbitalMixingIndicator");
  EXPECT_EQ(fatBandKeyword, "createFatband");
}

TEST(HybIndConstants, HybridKindsAreListedInOrderAndMatchedCaseSensitively) {
  EXPECT_EQ(spHybridKinds, (std::vector<std::string>{"sp3", "sp2", "d2sp3", "sp"}));
  const auto isHybrid = [](const std::string& name) {
    return std::find(spHybridKinds.begin(), spHybridKinds.end(), name) != spHybridKinds.end();
  };
  EXPECT_TRUE(isHybrid("sp"));
  EXPECT_TRUE(isHybrid("sp3"));
  EXPECT_FALSE(isHybrid("SP3"));
  EXPECT_FALSE(isHybrid("sp3 "));
  EXPECT_FALSE(isHybrid("p"));
}
