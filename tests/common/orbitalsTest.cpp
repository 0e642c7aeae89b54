/*
 * Tests two lookup tables: lNames, a two-way map between angular momentum l and its spectroscopic
 * letter, and lmNames, which names each orbital for l up to 3, keyed by l followed by m.
 */
#include "common/orbitals.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

TEST(LNames, MapAngularMomentaToSpectroscopicLettersBothWays) {
  const std::string letters = "spdfg";
  EXPECT_EQ(lNames.size(), letters.size());
  for (int l = 0; l < static_cast<int>(letters.size()); ++l) {
    EXPECT_EQ(lNames.left.at(l), letters[l]);
    EXPECT_EQ(lNames.right.at(letters[l]), l);
  }
  // The letters stop at g (l = 4), so -1 and 5 have no entry on the left side.
  for (int l : {-1, 5}) EXPECT_THROW(lNames.left.at(l), std::out_of_range);
  try {
    // The bimap's right side throws its own message, not the one std::map::at gives.
    lNames.right.at('h');
    ADD_FAILURE() << "'h' was found";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "bimap<>: invalid key");
  }
}

TEST(LmNames, HoldOneNameForEveryMFromMinusLToLUpToF) {
  EXPECT_EQ(lmNames.size(), 16u);
  for (int l = 0; l <= 3; ++l) {
    for (int m = -l; m <= l; ++m) {
      // The key is l and m written side by side with no separator, so l = 1, m = -1 gives "1-1".
      const std::string key = std::to_string(l) + std::to_string(m);
      ASSERT_EQ(lmNames.count(key), 1u) << key;
      // Every name starts with the letter of its l.
      EXPECT_EQ(lmNames.at(key)[0], lNames.left.at(l)) << key;
    }
  }
}

TEST(LmNames, KeysWithBlankOrSwappedOrderOrGOrbitalsMiss) {
  // Each miss is a different mistake: a blank in "1 -1", m before l in "-11", the g keys "40" and
  // "4-4", m beyond l in "12" and "3-4", and l alone in "0".
  const std::vector<std::string> missingKeys = {"1 -1", "-11", "40", "4-4", "12", "3-4", "0"};
  for (const std::string& key : missingKeys) {
    try {
      lmNames.at(key);
      ADD_FAILURE() << "key '" << key << "' was found";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "map::at");
    }
  }
}
