#include "utils/hugePageHeap.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef __GLIBC__
#include <unistd.h>
#endif

namespace {

//! the glibc tunable that a restart sets; also the marker that a restart happened or
//! that the user chose for themselves. A constant, not a string object: the restart runs
//! before the program's objects are constructed.
constexpr char hugePagesTunable[] = "glibc.malloc.hugetlb";

//! the environment variable of the OpenMP runtime's wait policy
constexpr char waitPolicyVariable[] = "OMP_WAIT_POLICY";

#ifdef __GLIBC__
//! sets an environment variable back to previous, or removes it when previous is null
void restoreVariable(const char* name, const char* previous) {
  if (previous == nullptr) {
    unsetenv(name);
  } else {
    setenv(name, previous, 1);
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
  std::string tunablesWanted;
  if (!sanitizedHeap()) {
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream mode;
    mode << modeFile.rdbuf();
    tunablesWanted = hugePageHeapTunables(mode.str(), std::getenv("GLIBC_TUNABLES"), preload);
  }
  const std::string policyWanted =
      passiveWaitPolicy(std::getenv(waitPolicyVariable), std::getenv("GOMP_SPINCOUNT"), preload);
  if (tunablesWanted.empty() && policyWanted.empty()) return;
  // copies: setenv may free the strings getenv handed out
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string previousTunables = tunables == nullptr ? "" : tunables;
  const bool hadTunables = tunables != nullptr;
  const char* policy = std::getenv(waitPolicyVariable);
  const std::string previousPolicy = policy == nullptr ? "" : policy;
  const bool hadPolicy = policy != nullptr;
  const bool set = (tunablesWanted.empty() || setenv("GLIBC_TUNABLES", tunablesWanted.c_str(), 1) == 0) &&
                   (policyWanted.empty() || setenv(waitPolicyVariable, policyWanted.c_str(), 1) == 0);
  if (set) execv("/proc/self/exe", argv);
  // Still here: the restart failed and the run goes on with the settings it has.
  restoreVariable("GLIBC_TUNABLES", hadTunables ? previousTunables.c_str() : nullptr);
  restoreVariable(waitPolicyVariable, hadPolicy ? previousPolicy.c_str() : nullptr);
#else
  (void)argv;
#endif
}
