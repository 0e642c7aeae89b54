#pragma once
// The fixed lines that frame a run (version, legal notice, start line, timing
// lines) and the run timer they report.

#include <boost/timer/timer.hpp>
#include <cstdint>
#include <string>

//! release and revision of this build
extern const std::string tervaneVersionString;
//! compiler name and version fixed at build time
extern const std::string tervaneCompilerText;
//! wall, user and system time since the program started
extern boost::timer::cpu_timer timer;

//! the version line for a version string and compiler text, without line end
std::string versionLine(const std::string& version, const std::string& compilerText);
//! one timing line: lead-in, "H h MM min SS s mmm ms", tail
std::string timingLine(const std::string& leadIn, std::int64_t nanoseconds, const std::string& tail);

//! prints the version line
void printVersionInformation();
//! prints the two-line legal notice
void printLegalNotice();
//! prints "starting on host ..." with the local time and the thread count
void printStartupInformation();
//! the number of threads a run uses when `requested` are asked for and `processors` may
//! run it: requested, or processors when more are asked for (at least 1)
int threadsWithinProcessors(int requested, int processors);
//! keeps the OpenMP thread count within OMP_THREAD_LIMIT (silently: the user set both)
//! and within the processors this process may run on; a larger count
//! (OMP_NUM_THREADS=100000) gets a "WARNING: " line and the processor count
void limitThreadsToProcessors();
//! repeats the warnings that change the results, if any, then prints the wall, user and
//! system timing lines
void printTimings();

//! splits a duration (ns) into hours, minutes, seconds and milliseconds
void splitDurations(std::int64_t nanoseconds, int& hours, int& minutes, std::int64_t& seconds,
                    std::int64_t& milliseconds);
