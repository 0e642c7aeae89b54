// Checks left for later run in the order they were left, once, when settled; the first that
// fails ends the settling with its own failure.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "utils/deferredChecks.h"
#include "utils/errors.h"

TEST(DeferredChecks, RunInTheirOrderOnceWhenSettled) {
  allowDeferredChecks();
  EXPECT_TRUE(deferredChecksAllowed());
  settleDeferredChecks();  // nothing left: nothing happens
  std::vector<std::string> ran;
  deferChecksBeforeErrors([&] { ran.push_back("occupations"); });
  deferChecksBeforeErrors([&] { ran.push_back("Fermi level"); });
  EXPECT_TRUE(checksDeferred());
  EXPECT_TRUE(ran.empty());
  settleDeferredChecks();
  EXPECT_EQ(ran, (std::vector<std::string>{"occupations", "Fermi level"}));
  EXPECT_FALSE(checksDeferred());
  settleDeferredChecks();
  EXPECT_EQ(ran.size(), 2u);
}

TEST(DeferredChecks, TheFirstFailureEndsTheSettlingAndLeavesNothingDeferred) {
  allowDeferredChecks();
  std::vector<std::string> ran;
  deferChecksBeforeErrors([&] {
    ran.push_back("first");
    throw ReportedError("the occupations do not follow the smearing");
  });
  deferChecksBeforeErrors([&] { ran.push_back("second"); });
  try {
    settleDeferredChecks();
    ADD_FAILURE() << "the failing check was passed over";
  } catch (const ReportedError& error) {
    EXPECT_EQ(std::string(error.what()), "the occupations do not follow the smearing");
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  EXPECT_FALSE(checksDeferred());
}
