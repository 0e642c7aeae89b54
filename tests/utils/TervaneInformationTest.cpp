/*
 * Checks the version line, the splitting and printing of durations, and the capping of thread
 * counts as pure functions. It then runs the built program under several OpenMP settings and
 * compares the thread count on its start line with the expected count, both on standard output and
 * in the run log.
 */
#include "utils/TervaneInformation.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

struct VersionCase {
  std::string version;
  std::string expected;
};

TEST(VersionLine, ReleaseIsCutBeforeTheRevisionMarkerWhateverItsCase) {
  // "-rev" in any letter case ends the release number, at its first occurrence even when it
  // appears twice. The last two cases have no release number before any marker and are shown whole
  // as development versions.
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
  // Pins the version built into the program, so a changed version string fails here until this
  // expectation is changed too.
  EXPECT_EQ(versionLine(tervaneVersionString, "x"), "TERVANE v4.1.0 (x)");
}

struct DurationCase {
  std::int64_t nanoseconds;
  int hours, minutes;
  std::int64_t seconds, milliseconds;
};

TEST(SplitDurations, PartsAddBackToTheDuration) {
  const std::int64_t second = 1000000000;
  // For example, 1 h 2 min 5.5 s is 3725.5e9 ns, which splits into 1, 2, 5 and 500. The last case
  // shows that hours are not wrapped at 24.
  const std::vector<DurationCase> cases = {
      {0, 0, 0, 0, 0},
      {999 * second / 1000, 0, 0, 0, 999},
      {3600 * second + 2 * 60 * second + 5 * second + second / 2, 1, 2, 5, 500},
      {59 * 60 * second + 59 * second, 0, 59, 59, 0},
      {60 * 60 * second, 1, 0, 0, 0},
      {26 * 3600 * second + 7 * second + 42 * second / 1000, 26, 0, 7, 42},
  };
  for (const auto& c : cases) {
    // Each output starts at -1, so a part left unset fails instead of passing by a lucky zero.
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
  // Minutes and seconds take two places and milliseconds three, so 2 min prints as " 2 min" and 3
  // ms as "  3 ms".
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
  // Each case reads requested, processors, expected. A request of zero gives one thread, and the
  // largest int is capped like any other request.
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

namespace {

//! the number of the "starting on host ... using N thread(s)" line of a run log; -1 when none
int threadsOfStartLine(const std::string& log) {
  const std::string::size_type start = log.find("starting on host ");
  if (start == std::string::npos) return -1;
  const std::string::size_type using_ = log.find(" using ", start);
  if (using_ == std::string::npos) return -1;
  // Seven is the length of " using ", so atoi reads the number right after it and stops at the
  // following blank.
  return std::atoi(log.c_str() + using_ + 7);
}

struct ThreadSettingCase {
  std::string environment;
  int threads;  //!< the threads a parallel region of the run gets
};

}  // namespace

// The start line names the threads a parallel region really gets: OMP_THREAD_LIMIT caps
// them below OMP_NUM_THREADS, whatever OpenMP reports as the count asked for. A folder
// without a calculation is enough; the run ends after the start line.
TEST(StartLine, NamesTheThreadsTheRunUses) {
  cpu_set_t processors;
  CPU_ZERO(&processors);
  // The affinity mask counts the processors this process may run on.
  ASSERT_EQ(sched_getaffinity(0, sizeof(processors), &processors), 0);
  const std::vector<ThreadSettingCase> cases = {
      {"OMP_NUM_THREADS=3 OMP_THREAD_LIMIT=1", 1},
      {"OMP_NUM_THREADS=1 OMP_THREAD_LIMIT=2", 1},
      {"OMP_NUM_THREADS=2 OMP_THREAD_LIMIT=1", 1},
      {"OMP_NUM_THREADS=2 OMP_THREAD_LIMIT=2", 2},
      {"OMP_NUM_THREADS=3 OMP_THREAD_LIMIT=2", 2},
      {"OMP_NUM_THREADS=2", 2},
  };
  const std::string folder = makeScratchFolder("start-line-threads");
  for (const ThreadSettingCase& c : cases) {
    // A case needing more threads than that is skipped, since its expected count could not be
    // reached.
    if (c.threads > CPU_COUNT(&processors)) continue;
    const ProgramRun run = runTervaneIn(folder, c.environment);
    EXPECT_EQ(threadsOfStartLine(run.standardOutput), c.threads) << c.environment << "\n" << run.standardOutput;
    // The run log the program writes in its folder must give the same count.
    EXPECT_EQ(threadsOfStartLine(readWholeFile(folder + "/tervaneout")), c.threads) << c.environment;
    EXPECT_EQ(run.standardOutput.find("WARNING: "), std::string::npos) << c.environment;
  }
}
