#include "utils/startingProcessors.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace {

#ifdef __linux__
//! the set the process started with; constant-initialised, so that it is there before
//! anything runs and keeps what the loader's early call wrote into it
cpu_set_t startingSet;
//! whether startingSet holds the set
bool startingSetKnown = false;

// Run by the loader before the initialisers of every shared library, OpenMP's included:
// the main thread is not bound to a place yet.
void recordStartingSet(int, char**, char**) {
  CPU_ZERO(&startingSet);
  startingSetKnown = sched_getaffinity(0, sizeof(startingSet), &startingSet) == 0 && CPU_COUNT(&startingSet) > 0;
}

__attribute__((section(".preinit_array"), used)) void (*recordStartingSetEarly)(int, char**, char**) =
    &recordStartingSet;
#endif

}  // namespace

int processorsAtStart() {
#ifdef __linux__
  return startingSetKnown ? CPU_COUNT(&startingSet) : 0;
#else
  return 0;
#endif
}

bool bindToProcessorsAtStart() {
#ifdef __linux__
  return startingSetKnown && sched_setaffinity(0, sizeof(startingSet), &startingSet) == 0;
#else
  return false;
#endif
}
