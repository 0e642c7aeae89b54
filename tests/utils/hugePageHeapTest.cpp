#include <gtest/gtest.h>
#include <omp.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/runTervane.h"
#include "support/sharedData.h"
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

// The restart executes the program's file by its own path, so that the process keeps the
// program's name; only where that path is gone does it fall back to the kernel's link.
TEST(RestartExecutable, IsTheProgramsOwnPathWhileThatFileIsThere) {
  const struct {
    const char* name;
    std::string resolvedLink;
    std::string expected;
  } cases[] = {
      {"the installed program", "/usr/local/bin/tervane", "/usr/local/bin/tervane"},
      {"a path with blanks", "/home/a user/my build/tervane", "/home/a user/my build/tervane"},
      {"link unreadable", "", "/proc/self/exe"},
      {"rebuilt or removed while running", "/work/build/tervane (deleted)", "/proc/self/exe"},
      {"not a path", "tervane", "/proc/self/exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(restartExecutable(c.resolvedLink), c.expected) << c.name;
}

#ifdef __GLIBC__
// The built program, started as a user starts it with nothing set that keeps it from
// restarting itself, is still called "tervane" in the process table after the restart.
// The child is kept as a zombie until its name is read, so that even a run that ends at
// once (an empty folder) shows the name it ran under.
TEST(RestartExecutable, KeepsTheProgramsNameInTheProcessTable) {
  const std::string folder = makeScratchFolder("restartName");
  const std::string binary = tervaneBinary();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // the wait policy is then asked for, which restarts the program on any kernel
    for (const char* variable : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT", "LD_PRELOAD"}) unsetenv(variable);
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    char name[] = "tervane";
    char* arguments[] = {name, nullptr};
    execv(binary.c_str(), arguments);
    _exit(127);
  }
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
  const std::string commandName = readWholeFile("/proc/" + std::to_string(child) + "/comm");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_NE(ended.si_status, 127) << "the program could not be started";
  EXPECT_EQ(commandName, "tervane\n");
}

namespace {

constexpr bool sanitizedHeap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}

//! the calling thread's minor page faults so far
long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

//! the faults the calling thread takes while it makes blocks of blockBytes up to bytes and
//! writes them whole, as the loading of a k-point's coefficients does; the blocks are freed
long faultsWhileMakingBlocks(std::size_t bytes, std::size_t blockBytes) {
  std::vector<char*> blocks;
  const long before = threadPageFaults();
  for (std::size_t made = 0; made < bytes; made += blockBytes) {
    blocks.push_back(static_cast<char*>(std::malloc(blockBytes)));
    std::memset(blocks.back(), 1, blockBytes);
  }
  const long faults = threadPageFaults() - before;
  for (char* block : blocks) std::free(block);
  return faults;
}

//! heap blocks that take up bytes of the heap's top, touched, so that what is made next
//! comes from memory no one touched yet
std::vector<char*> occupiedHeap(std::size_t bytes) {
  constexpr std::size_t piece = std::size_t(30) << 20;  // below the mapping threshold: from the heap
  std::vector<char*> pieces;
  for (std::size_t made = 0; made < bytes; made += piece) {
    pieces.push_back(static_cast<char*>(std::malloc(piece)));
    std::memset(pieces.back(), 0, piece);
  }
  return pieces;
}

}  // namespace

// With the heap set up as the run sets it (blocks to 32 MiB from the heap, its free top
// kept), the blocks a thread makes after the top was touched on all threads take pages
// that are there: the thread takes a small part of the faults it takes on fresh memory.
TEST(PrefaultHeapTop, LeavesTheCallingThreadFewFaultsOnTheBlocksItMakesNext) {
  if (sanitizedHeap()) GTEST_SKIP() << "a sanitizer's allocator keeps a heap of its own";
  if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two threads";
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  constexpr std::size_t bytes = std::size_t(96) << 20, block = std::size_t(420) << 10;
  const long fresh = faultsWhileMakingBlocks(bytes, block);
  ASSERT_GT(fresh, 0);
  // what the first blocks touched is taken, so that the next ones meet fresh memory again
  std::vector<char*> taken = occupiedHeap(bytes + (std::size_t(30) << 20));
  prefaultHeapTop(bytes);
  const long prefaulted = faultsWhileMakingBlocks(bytes, block);
  EXPECT_LT(prefaulted, fresh / 10) << fresh << " faults on fresh memory";
  for (char* piece : taken) std::free(piece);

  // on one thread there is nothing to share the touches with
  const int threads = omp_get_max_threads();
  omp_set_num_threads(1);
  EXPECT_NO_THROW(prefaultHeapTop(bytes));
  omp_set_num_threads(threads);
}
#endif
