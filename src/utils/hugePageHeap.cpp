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

void restartWithHugePageHeap(char** argv) {
#ifdef __GLIBC__
  if (sanitizedHeap() || argv == nullptr || argv[0] == nullptr) return;
  std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream mode;
  mode << modeFile.rdbuf();
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string wanted = hugePageHeapTunables(mode.str(), tunables, std::getenv("LD_PRELOAD"));
  if (wanted.empty()) return;
  const std::string previous = tunables == nullptr ? "" : tunables;
  if (setenv("GLIBC_TUNABLES", wanted.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the restart failed and the run goes on with the heap it has.
  if (tunables == nullptr) {
    unsetenv("GLIBC_TUNABLES");
  } else {
    setenv("GLIBC_TUNABLES", previous.c_str(), 1);
  }
#else
  (void)argv;
#endif
}
