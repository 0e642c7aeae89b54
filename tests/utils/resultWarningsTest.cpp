#include "utils/resultWarnings.h"

#include <gtest/gtest.h>

#include <string>

#include "IO/runLogCapture.h"
#include "utils/TervaneInformation.h"

// The lines noted during a run are repeated once, in their order, under one heading
// right before the timing lines; without any the timing lines come alone.
TEST(ResultChangingWarnings, AreRepeatedInTheirOrderRightBeforeTheTimingLines) {
  ASSERT_TRUE(resultChangingWarnings().empty()) << "no other test of this program notes any";
  {
    const RunLogCapture log;
    printTimings();
    EXPECT_EQ(log.text().rfind("finished in ", 0), 0u) << log.text();
  }
  noteResultChangingWarning("the first.");
  noteResultChangingWarning("the second.");
  const RunLogCapture log;
  printTimings();
  const std::string text = log.text();
  EXPECT_EQ(text.rfind("Warnings above that change the results (docs/guide.md explains them):\n"
                       "  - the first.\n"
                       "  - the second.\n"
                       "finished in ",
                       0),
            0u)
      << text;
}
