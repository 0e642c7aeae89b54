#pragma once
// A heap on transparent huge pages for the run.
//
// The k-point loop gives every thread some tens of MiB of scratch memory. On 4 KiB
// pages each thread first touches it in thousands of page faults, and on virtual
// machines these cost a tenth of a run on all cores. glibc backs its heap and its
// large blocks with huge pages when its tunable asks for it; the tunables are read
// only when a program starts, so a run that would profit starts itself once more
// with it. (One arena for all threads would put every block on huge pages, but the
// threads then wait for each other in malloc: slower on all cores.)

#include <string>

//! the GLIBC_TUNABLES value that asks for a huge-page heap, given the kernel's
//! huge-page mode (the text of /sys/kernel/mm/transparent_hugepage/enabled, empty when
//! unknown), the environment's GLIBC_TUNABLES and LD_PRELOAD (null when unset); empty when
//! a restart would not help or could change what runs: huge pages only on request of
//! the program (mode "[madvise]"), no huge-page tunable of the user's (which also ends
//! the restart after one round) and no preloaded library (a profiler or another
//! allocator would see the program start twice)
std::string hugePageHeapTunables(const std::string& kernelMode, const char* tunables, const char* preload);

//! restarts the running program (argv as main gets it) with the heap tunables when
//! hugePageHeapTunables asks for them; returns only when no restart happens or it failed,
//! leaving the environment as it was. Needs no object of the program to be constructed, so
//! that it can run before them.
void restartWithHugePageHeap(char** argv);
