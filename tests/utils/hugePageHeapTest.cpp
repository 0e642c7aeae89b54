#include <gtest/gtest.h>

#include <string>

#include "utils/hugePageHeap.h"

namespace {

struct TunablesCase {
  const char* name;
  std::string kernelMode;
  const char* tunables;
  const char* preload;
  std::string expected;
};

}  // namespace

// A restart happens only where the kernel gives huge pages on request, keeps what the
// user set, and never twice: the restarted program sees its own marker.
TEST(HugePageHeapTunables, AskForHugePagesOnlyWhereTheyHelpAndKeepTheUsersSettings) {
  const std::string madvise = "always [madvise] never\n";
  const TunablesCase cases[] = {
      {"on request, nothing set", madvise, nullptr, nullptr, "glibc.malloc.hugetlb=1"},
      {"empty variables count as unset", madvise, "", "", "glibc.malloc.hugetlb=1"},
      {"other tunables are kept in front", madvise, "glibc.malloc.check=3:glibc.malloc.arena_max=4", nullptr,
       "glibc.malloc.check=3:glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1"},
      {"already restarted", madvise, "glibc.malloc.hugetlb=1", nullptr, ""},
      {"the user's own huge-page choice holds", madvise, "glibc.malloc.hugetlb=0", nullptr, ""},
      {"huge pages everywhere already", "[always] madvise never\n", nullptr, nullptr, ""},
      {"huge pages switched off", "always madvise [never]\n", nullptr, nullptr, ""},
      {"mode unknown", "", nullptr, nullptr, ""},
      {"a preloaded allocator", madvise, nullptr, "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", ""},
  };
  for (const TunablesCase& c : cases) {
    EXPECT_EQ(hugePageHeapTunables(c.kernelMode, c.tunables, c.preload), c.expected) << c.name;
  }
}

struct WaitPolicyCase {
  const char* name;
  const char* waitPolicy;
  const char* spinCount;
  const char* preload;
  std::string expected;
};

// Waiting threads are put to sleep unless the user chose how they wait; the restarted
// program finds the policy set and does not restart again.
TEST(PassiveWaitPolicy, AskedForUnlessTheUserChoseHowThreadsWait) {
  const WaitPolicyCase cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, "passive"},
      {"empty variables count as unset", "", "", "", "passive"},
      {"already restarted", "passive", nullptr, nullptr, ""},
      {"the user's active policy holds", "ACTIVE", nullptr, nullptr, ""},
      {"the user's spin count holds", nullptr, "10000", nullptr, ""},
      {"a preloaded library", nullptr, nullptr, "/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", ""},
  };
  for (const WaitPolicyCase& c : cases) {
    EXPECT_EQ(passiveWaitPolicy(c.waitPolicy, c.spinCount, c.preload), c.expected) << c.name;
  }
}
