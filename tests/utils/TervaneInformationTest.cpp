#include "utils/TervaneInformation.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct VersionCase {
  std::string version;
  std::string expected;
};

TEST(VersionLine, ReleaseIsCutBeforeTheRevisionMarkerWhateverItsCase) {
  const std::vector<VersionCase> cases = {
      {"4.1.0-rev2005", "TERVANE v4.1.0 (gcc)"},
      {"4.1.0", "TERVANE v4.1.0 (gcc)"},
      {"4.1.0-REV77", "TERVANE v4.1.0 (gcc)"},
      {"3.2.1-Rev1-rev2", "TERVANE v3.2.1 (gcc)"},
      {"trunk-rev9", "TERVANE ***development version*** trunk-rev9 (gcc)"},
      {"releng_4", "TERVANE ***development version*** releng_4 (gcc)"},
  };
  for (const auto& c : cases) EXPECT_EQ(versionLine(c.version, "gcc"), c.expected) << c.version;
}

TEST(VersionLine, ShippedVersionIsRelease410) {
  EXPECT_EQ(versionLine(tervaneVersionString, "x"), "TERVANE v4.1.0 (x)");
}

struct DurationCase {
  std::int64_t nanoseconds;
  int hours, minutes;
  std::int64_t seconds, milliseconds;
};

TEST(SplitDurations, PartsAddBackToTheDuration) {
  const std::int64_t second = 1000000000;
  const std::vector<DurationCase> cases = {
      {0, 0, 0, 0, 0},
      {999 * second / 1000, 0, 0, 0, 999},
      {3600 * second + 2 * 60 * second + 5 * second + second / 2, 1, 2, 5, 500},
      {59 * 60 * second + 59 * second, 0, 59, 59, 0},
      {60 * 60 * second, 1, 0, 0, 0},
      {26 * 3600 * second + 7 * second + 42 * second / 1000, 26, 0, 7, 42},
  };
  for (const auto& c : cases) {
    int h = -1, m = -1;
    std::int64_t s = -1, ms = -1;
    splitDurations(c.nanoseconds, h, m, s, ms);
    EXPECT_EQ(h, c.hours) << c.nanoseconds;
    EXPECT_EQ(m, c.minutes) << c.nanoseconds;
    EXPECT_EQ(s, c.seconds) << c.nanoseconds;
    EXPECT_EQ(ms, c.milliseconds) << c.nanoseconds;
  }
}

TEST(TimingLine, FieldsAreRightAlignedWithFixedWidths) {
  const std::int64_t second = 1000000000;
  EXPECT_EQ(timingLine("finished in ", 3600 * second + 125 * second + 42 * second / 1000, " of wall time"),
            "finished in 1 h  2 min  5 s  42 ms of wall time");
  EXPECT_EQ(timingLine("            ", 3 * second / 1000, " of sys  time"),
            "            0 h  0 min  0 s   3 ms of sys  time");
  EXPECT_EQ(timingLine("x", (12 * 60 + 34) * second + 567 * second / 1000, ""), "x0 h 12 min 34 s 567 ms");
}

}  // namespace

namespace {

TEST(ThreadsWithinProcessors, CountsBeyondTheProcessorsBecomeTheProcessorCount) {
  struct Case {
    int requested, processors, expected;
  };
  const std::vector<Case> cases = {
      {1, 8, 1}, {8, 8, 8}, {3, 8, 3}, {9, 8, 8}, {100000, 8, 8}, {2147483647, 2, 2}, {4, 1, 1},
      // a runtime that reports no processor still runs one thread
      {4, 0, 1}, {0, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threadsWithinProcessors(c.requested, c.processors), c.expected) << c.requested << " " << c.processors;
  }
}

}  // namespace
