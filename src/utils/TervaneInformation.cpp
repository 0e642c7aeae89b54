/*
 * Formats and prints the fixed lines that frame a run: the version line, the legal notice, a start
 * line with host, local time and thread count, and wall, user and system timing lines. Before a
 * run starts, limitThreadsToProcessors caps the OpenMP thread count and warns when the processors
 * set the cap. The global timer starts when it is constructed during static initialisation, so
 * printTimings reports the time since then.
 */
#include "utils/TervaneInformation.h"

#include <omp.h>

#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/format.hpp>
#include <algorithm>
#include <cstring>
#include <ctime>

#include "utils/resultWarnings.h"
#include "utils/errors.h"
#include "utils/startingProcessors.h"
#include "utils/tervaneCout.h"

#ifndef TERVANE_COMPILER_TEXT
// Used when the build defines no compiler text.
#define TERVANE_COMPILER_TEXT "unknown compiler"
#endif

const std::string tervaneVersionString = "4.1.0-rev2005";
const std::string tervaneCompilerText = TERVANE_COMPILER_TEXT;
boost::timer::cpu_timer timer;

std::string versionLine(const std::string& version, const std::string& compilerText) {
  std::string line;
  // Versions beginning "trunk" or "releng" are printed whole as development versions.
  if (boost::starts_with(version, "trunk") || boost::starts_with(version, "releng")) {
    line = "TERVANE ***development version*** " + version;
  } else {
    // The case-insensitive search cuts the revision off a release, so "4.1.0-rev2005" prints as
    // "TERVANE v4.1.0"; a version without "-rev" is printed whole.
    auto revision = boost::ifind_first(version, "-rev");
    std::string release(version.begin(), revision.empty() ? version.end() : revision.begin());
    line = "TERVANE v" + release;
  }
  return line + " (" + compilerText + ")";
}

void printVersionInformation() {
  *tervaneCoutPtr << versionLine(tervaneVersionString, tervaneCompilerText) << std::endl;
}

void printLegalNotice() {
  *tervaneCoutPtr << "Copyright (C) the tervane developers. Distributed under the BSD 3-Clause licence,\n"
                  << "WITHOUT ANY WARRANTY; results deserve the same scrutiny as the calculation behind them."
                  << std::endl;
}

void printStartupInformation() {
  const std::string host = boost::asio::ip::host_name();  // throws boost::system::system_error

  char formatted[80];
  // Zeroed so that the text stays empty if strftime cannot fit the date and returns 0.
  std::memset(formatted, 0, sizeof(formatted));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the reentrant POSIX form and fills the caller's struct.
  localtime_r(&now, &local);
  std::strftime(formatted, sizeof(formatted), "%Y-%m-%d at %H:%M:%S %Z", &local);

  const int threads = omp_get_max_threads();
  *tervaneCoutPtr << "starting on host " << host << " on " << formatted << " using " << threads
                  << (threads <= 1 ? " thread" : " threads") << std::endl;
}

int threadsWithinProcessors(int requested, int processors) {
  // A processor count of 0 or less counts as 1. For example, requested 8 and processors 4 give 4,
  // requested 0 gives 1, and requested 2 with 4 processors gives 2.
  const int available = std::max(1, processors);
  return requested > available ? available : std::max(1, requested);
}

void limitThreadsToProcessors() {
  const int asked = omp_get_max_threads();
  // OMP_THREAD_LIMIT caps every parallel region below the count asked for, which OpenMP
  // still reports as asked: the run takes the cap as its count, so that the log and every
  // buffer kept per thread count the threads that really run.
  const int requested = std::min(asked, std::max(1, omp_get_thread_limit()));
  // Not omp_get_num_procs(): where OpenMP binds threads to places, it may count only the
  // place of the thread that asks.
  const int atStart = processorsAtStart();
  // Falls back to OpenMP's count when the count taken at start is not positive.
  const int processors = atStart > 0 ? atStart : omp_get_num_procs();
  const int threads = threadsWithinProcessors(requested, processors);
  // Compared with what OpenMP reports, so a count that is already right is not set again.
  if (threads != asked) omp_set_num_threads(threads);
  // A cap from OMP_THREAD_LIMIT alone returns here without a warning.
  if (threads == requested) return;
  // More threads than processors only share them, and every thread holds its own
  // accumulators: tens of thousands exhaust memory or the OpenMP runtime's stack.
  printWarningLine("the OpenMP thread count (OMP_NUM_THREADS) asks for " + std::to_string(requested) +
                   " threads, but this run may use " + std::to_string(processors) + " processors; using " +
                   std::to_string(threads) + (threads == 1 ? " thread." : " threads."));
}

void splitDurations(std::int64_t nanoseconds, int& hours, int& minutes, std::int64_t& seconds,
                    std::int64_t& milliseconds) {
  // Each unit is what remains after the larger ones. For 3,723,456,000,000 ns (3723.456 s): 1 h,
  // 62 − 60 = 2 min, 3723 − 3600 − 120 = 3 s, and 3723456 − 3600000 − 120000 − 3000 = 456 ms.
  const double t = static_cast<double>(nanoseconds) / 1e9;
  hours = static_cast<int>(t / 3600.0);
  minutes = static_cast<int>(t / 60.0) - 60 * hours;
  seconds = static_cast<std::int64_t>(t) - 3600 * static_cast<std::int64_t>(hours) - 60 * minutes;
  milliseconds = static_cast<std::int64_t>(t * 1000.0) - 3600000 * static_cast<std::int64_t>(hours) -
                 60000 * static_cast<std::int64_t>(minutes) - 1000 * seconds;
}

std::string timingLine(const std::string& leadIn, std::int64_t nanoseconds, const std::string& tail) {
  int h = 0, m = 0;
  std::int64_t s = 0, ms = 0;
  splitDurations(nanoseconds, h, m, s, ms);
  // Minutes and seconds are padded to two places and milliseconds to three, so the three timing
  // lines line up.
  return leadIn + (boost::format("%d h %2d min %2d s %3d ms") % h % m % s % ms).str() + tail;
}

void printTimings() {
  // The warnings come first, so the timing lines end the log.
  printResultChangingWarnings();
  const boost::timer::cpu_times elapsed = timer.elapsed();
  *tervaneCoutPtr << timingLine("finished in ", elapsed.wall, " of wall time") << std::endl;
  *tervaneCoutPtr << timingLine("            ", elapsed.user, " of user time") << std::endl;
  *tervaneCoutPtr << timingLine("            ", elapsed.system, " of sys  time") << std::endl;
}
