#include "utils/memoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>

#include "utils/errors.h"

namespace {
//! one "ERROR: " line even when several threads refuse the same work
[[noreturn]] void refuseOnce(const std::string& line) {
  if (!errorLineWasWritten(line)) printErrorLine(line);
  throw ReportedError(line);
}
}  // namespace

double physicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0.0;
  double bytes = static_cast<double>(pages) * static_cast<double>(pageSize);
  // A process limited to less (a batch system's limit) cannot use more than that.
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      bytes = std::min(bytes, static_cast<double>(limit.rlim_cur));
  }
  return bytes;
}

std::string readableBytes(double bytes) {
  char text[64];
  const double mebi = 1024.0 * 1024.0;
  const double gibi = 1024.0 * mebi;
  if (!std::isfinite(bytes)) return "an unbounded amount";
  if (bytes < gibi) {
    std::snprintf(text, sizeof(text), "%.0f MiB", std::ceil(bytes / mebi));
  } else if (bytes < 1e6 * gibi) {
    std::snprintf(text, sizeof(text), "%.1f GiB", bytes / gibi);
  } else {
    std::snprintf(text, sizeof(text), "%.2g GiB", bytes / gibi);
  }
  return text;
}

bool fitsInMemory(double bytes) {
  const double available = physicalMemoryBytes();
  // Without a known size of the machine only sizes that cannot exist are refused.
  const double limit = available > 0.0 ? available : 1.0e18;
  return bytes <= limit;  // false for not-a-number too
}

void refuseIfBeyondMemory(double bytes, const std::string& what, const std::string& remedy) {
  if (fitsInMemory(bytes)) return;
  const double available = physicalMemoryBytes();
  refuseOnce(what + " needs about " + readableBytes(bytes) + " of memory, but this machine has " +
                     (available > 0.0 ? readableBytes(available) : std::string("an unknown amount")) + ". " + remedy);
}

void refuseIfBeyondCount(double count, double largest, const std::string& what, const std::string& remedy) {
  if (count <= largest) return;  // false for not-a-number too
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << what << " is " << count << ", more than the " << std::fixed << std::setprecision(0) << largest
       << " that can be used. " << remedy;
  refuseOnce(text.str());
}
