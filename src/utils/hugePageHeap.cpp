#include "utils/hugePageHeap.h"

#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "utils/startingProcessors.h"

#ifdef __GLIBC__
#include <malloc.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace {

//! the glibc tunable that a restart sets; also the marker that a restart happened or
//! that the user chose for themselves. A constant, not a string object: the restart runs
//! before the program's objects are constructed.
constexpr char hugePagesTunable[] = "glibc.malloc.hugetlb";

//! glibc's own limit of blocks mapped on their own, which a prefault lifts for a moment
constexpr int glibcDefaultMappedBlocks = 65536;

//! the environment variable of the OpenMP runtime's wait policy
constexpr char waitPolicyVariable[] = "OMP_WAIT_POLICY";

//! the link the kernel keeps to the running program's file
constexpr char ownExecutableLink[] = "/proc/self/exe";

#ifdef __GLIBC__
//! the value of an environment variable, copied: setenv may free the string getenv handed out
std::optional<std::string> variableValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

//! sets an environment variable back to previous, or removes it when previous is null
void restoreVariable(const char* name, const std::optional<std::string>& previous) {
  if (previous) {
    setenv(name, previous->c_str(), 1);
  } else {
    unsetenv(name);
  }
}
#endif

//! the heap was built into the program by a sanitizer, whose allocator ignores the tunables
constexpr bool sanitizedHeap() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

}  // namespace

std::string hugePageHeapTunables(const std::string& kernelMode, const char* tunables, const char* preload) {
  if (kernelMode.find("[madvise]") == std::string::npos) return "";
  if (preload != nullptr && *preload != '\0') return "";
  const std::string current = tunables == nullptr ? "" : tunables;
  if (current.find(hugePagesTunable) != std::string::npos) return "";
  std::string wanted = current;
  if (!wanted.empty()) wanted += ':';
  wanted += std::string(hugePagesTunable) + "=1";
  return wanted;
}

std::string restartExecutable(const std::string& resolvedLink) {
  static const std::string deletedMark = " (deleted)";
  const bool deleted = resolvedLink.size() >= deletedMark.size() &&
                       resolvedLink.compare(resolvedLink.size() - deletedMark.size(), deletedMark.size(),
                                            deletedMark) == 0;
  if (resolvedLink.empty() || resolvedLink.front() != '/' || deleted) return ownExecutableLink;
  return resolvedLink;
}

std::string passiveWaitPolicy(const char* waitPolicy, const char* spinCount, const char* preload) {
  if (preload != nullptr && *preload != '\0') return "";
  if (waitPolicy != nullptr && *waitPolicy != '\0') return "";
  if (spinCount != nullptr && *spinCount != '\0') return "";
  return "passive";
}

void restartWithRuntimeSettings(char** argv) {
#ifdef __GLIBC__
  if (argv == nullptr || argv[0] == nullptr) return;
  const char* preload = std::getenv("LD_PRELOAD");
  const std::optional<std::string> tunables = variableValue("GLIBC_TUNABLES");
  const std::optional<std::string> policy = variableValue(waitPolicyVariable);
  std::string tunablesWanted;
  if (!sanitizedHeap()) {
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream mode;
    mode << modeFile.rdbuf();
    tunablesWanted = hugePageHeapTunables(mode.str(), tunables ? tunables->c_str() : nullptr, preload);
  }
  const std::string policyWanted =
      passiveWaitPolicy(policy ? policy->c_str() : nullptr, std::getenv("GOMP_SPINCOUNT"), preload);
  if (tunablesWanted.empty() && policyWanted.empty()) return;
  const bool set = (tunablesWanted.empty() || setenv("GLIBC_TUNABLES", tunablesWanted.c_str(), 1) == 0) &&
                   (policyWanted.empty() || setenv(waitPolicyVariable, policyWanted.c_str(), 1) == 0);
  if (set) {
    // The restarted program inherits the binding of this thread, which OpenMP may have
    // bound to one place already: it starts on all the processors this one started on.
    cpu_set_t bound;
    CPU_ZERO(&bound);
    const bool wasBound = sched_getaffinity(0, sizeof(bound), &bound) == 0;
    const bool rebound = bindToProcessorsAtStart();
    // The file's own path, not the link: the kernel names the process after the file that
    // is executed, and ps, top and pgrep should find it under the program's name.
    std::string resolved(4096, '\0');
    const ssize_t length = readlink(ownExecutableLink, &resolved[0], resolved.size());
    resolved.resize(length > 0 && static_cast<std::size_t>(length) < resolved.size() ? length : 0);
    const std::string executable = restartExecutable(resolved);
    execv(executable.c_str(), argv);
    // The path can fail where the link does not (a folder no longer searchable).
    if (executable != ownExecutableLink) execv(ownExecutableLink, argv);
    if (rebound && wasBound) sched_setaffinity(0, sizeof(bound), &bound);
  }
  // Still here: the restart failed and the run goes on with the settings it has.
  restoreVariable("GLIBC_TUNABLES", tunables);
  restoreVariable(waitPolicyVariable, policy);
#else
  (void)argv;
#endif
}

void prefaultHeapTop(std::size_t bytes) {
#ifdef __GLIBC__
  if (sanitizedHeap() || bytes == 0 || omp_get_max_threads() < 2 || omp_in_parallel()) return;
  // One block from the heap however large, not mapped on its own: the allocator then
  // touches two of its pages on this thread, the threads all the others.
  mallopt(M_MMAP_MAX, 0);
  char* block = static_cast<char*>(std::malloc(bytes));
  mallopt(M_MMAP_MAX, glibcDefaultMappedBlocks);
  if (block == nullptr) return;  // the blocks that follow meet the shortage and report it
  constexpr std::size_t page = 4096;
  const auto pages = static_cast<long>(bytes / page);
#pragma omp parallel for schedule(static)
  for (long p = 0; p < pages; ++p) {
    // a write: a read would map the shared zero page instead of the page itself
    *static_cast<volatile char*>(block + static_cast<std::size_t>(p) * page) = 0;
  }
  // Freed, the block joins the heap's free top, from which the next blocks are cut.
  std::free(block);
#else
  (void)bytes;
#endif
}
