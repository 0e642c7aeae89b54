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
//
// The same restart sets the OpenMP runtime's wait policy, which it too reads only at
// start. Threads that wait for work (for a k-point's serial steps, or for the last
// k-point of a loop) otherwise spin, and on a machine shared with other programs, or a
// virtual one, a spinning thread takes the core from one that computes.

#include <cstddef>
#include <string>

//! the GLIBC_TUNABLES value that asks for a huge-page heap, given the kernel's
//! huge-page mode (the text of /sys/kernel/mm/transparent_hugepage/enabled, empty when
//! unknown), the environment's GLIBC_TUNABLES and LD_PRELOAD (null when unset); empty when
//! a restart would not help or could change what runs: huge pages only on request of
//! the program (mode "[madvise]"), no huge-page tunable of the user's (which also ends
//! the restart after one round) and no preloaded library (a profiler or another
//! allocator would see the program start twice)
std::string hugePageHeapTunables(const std::string& kernelMode, const char* tunables, const char* preload);

//! the OMP_WAIT_POLICY value that makes waiting threads sleep, given the environment's
//! OMP_WAIT_POLICY, GOMP_SPINCOUNT and LD_PRELOAD (null when unset): "passive", or empty
//! when the user chose how threads wait (which also ends the restart after one round) or
//! a library is preloaded
std::string passiveWaitPolicy(const char* waitPolicy, const char* spinCount, const char* preload);

//! the file a restart executes, given the target of /proc/self/exe (empty when it cannot be
//! read): that path, so that the process keeps the program's name, unless it is unknown or
//! the file was deleted or replaced since the start ("... (deleted)"), when the link itself
//! still executes the running program's own file
std::string restartExecutable(const std::string& resolvedLink);

//! restarts the running program (argv as main gets it) with the heap tunables and the
//! wait policy when hugePageHeapTunables or passiveWaitPolicy asks for them; returns only
//! when no restart happens or it failed, leaving the environment as it was. The program
//! restarts on the processors it started on (processorsAtStart), whichever place OpenMP
//! bound the calling thread to. Needs no object
//! of the program to be constructed, so that it can run before them.
void restartWithRuntimeSettings(char** argv);

//! Leaves bytes of the heap's free top with their pages there, first touched on all
//! threads, so that the blocks the calling thread makes next (each below the heap's
//! mapping threshold) take pages without a fault. A large k-point's coefficients and sums
//! are made on one thread: on a heap of huge pages the allocator's own bookkeeping touches
//! every page of them there, and where the system clears fresh pages slowly (virtual
//! machines whose host took freed memory back) that thread cleared them all while the
//! others waited. Needs a heap that keeps its free top, as the run sets it up; does nothing
//! on one thread, inside a parallel region or under a sanitizer's allocator.
void prefaultHeapTop(std::size_t bytes);
