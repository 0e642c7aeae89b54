#include "IO/inputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/errors.h"

InputFileState inputFileState(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return InputFileState::absent;
  if (S_ISDIR(status.st_mode)) return InputFileState::folder;
  if (!S_ISREG(status.st_mode)) return InputFileState::special;
  if (status.st_size == 0) return InputFileState::empty;
  // Without O_NONBLOCK a FIFO put in the file's place since the look above would hold the open.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return InputFileState::unreadable;
  const bool stillRegular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  ::close(descriptor);
  return stillRegular ? InputFileState::readable : InputFileState::special;
}

std::string unusableInputFileWords(InputFileState state) {
  switch (state) {
    case InputFileState::readable:
      return std::string();
    case InputFileState::unreadable:
      return "unreadable";
    case InputFileState::special:
      return "no regular file (a FIFO, a device or a socket)";
    case InputFileState::folder:
      return "a folder in place of the file";
    default:
      return "missing or empty";
  }
}

void refuseSpecialInputFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)) return;
  throwWithErrorLine(path + " is " + unusableInputFileWords(InputFileState::special) +
                     ", which no DFT program writes; reading it could wait forever, so the run stops");
}

std::ifstream openInputFile(const std::string& path, std::ios::openmode mode) {
  refuseSpecialInputFile(path);
  return std::ifstream(path, mode);
}
