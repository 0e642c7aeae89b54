/*
 * Reads a whole byte range at an offset with pread, looping over short reads.
 */
#include "IO/positionedReads.h"

#include <unistd.h>

#include <cerrno>

bool readAllAt(int descriptor, char* destination, std::uint64_t length, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(descriptor, destination + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // End of file is no error, so errno 0 tells the two apart.
      if (got == 0) errno = 0;
      return false;
    }
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}
