// Checks left for later run in the order they were left, once, when settled; the first that
// fails ends the settling with its own failure.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "utils/deferredChecks.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"
#include "IO/runLogCapture.h"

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

// What the run log gets while held is kept where the end of an interrupted run can read it, and
// reaches the log only when the hold ends with keep; a drop leaves the log as it stood.
TEST(DeferredChecks, AHeldRunLogIsReadableUntilItIsWrittenOrDropped) {
  ASSERT_TRUE(tervaneCoutPtr) << "the test program sets up a run log";
  for (const bool keep : {true, false}) {
    const RunLogCapture log;
    holdRunLog();
    *tervaneCoutPtr << "initializing Augmentations..." << std::flush;
    printWarningLine("deferredChecksTest: a warning while the log is held");
    const std::string heldText =
        "initializing Augmentations...\nWARNING: deferredChecksTest: a warning while the log is held\n";
    EXPECT_EQ(heldRunLog().second, heldText) << "keep " << keep;
    EXPECT_EQ(heldRunLog().first, heldText) << "keep " << keep;
    EXPECT_EQ(log.text(), "") << "keep " << keep;
    releaseRunLog(keep);
    EXPECT_EQ(heldRunLog(), (std::pair<std::string, std::string>{})) << "keep " << keep;
    EXPECT_EQ(log.text(), keep ? heldText : "") << "keep " << keep;
    // the log stands where it stood before the dropped text
    EXPECT_TRUE(runLogAtLineStart()) << "keep " << keep;
  }
}
