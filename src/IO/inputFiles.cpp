#include "IO/inputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

namespace {

//! how much of a text file is looked at for NUL bytes: a file saved as UTF-16 holds one beside
//! each of its first letters, and a look at its head costs nothing beside the reading
constexpr std::streamsize textHeadLength = 4096;

}  // namespace

void refuseNulBytesOfText(const char* head, std::size_t length, const std::string& path) {
  const void* nul = std::memchr(head, '\0', length);
  if (nul == nullptr) return;
  const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nul) - head);
  const std::size_t line = static_cast<std::size_t>(std::count(head, head + at, '\n')) + 1;
  const bool utf16 = length >= 2 && ((head[0] == '\xFF' && head[1] == '\xFE') || (head[0] == '\xFE' && head[1] == '\xFF'));
  throwWithErrorLine(path + ": line " + std::to_string(line) + " holds a NUL byte" +
                     (utf16 ? " after the UTF-16 byte-order mark (the bytes " +
                                  std::string(head[0] == '\xFF' ? "FF FE" : "FE FF") + ") that begins the file"
                            : std::string()) +
                     ", which no text holds (a file saved as UTF-16, or a damaged one); save it as plain text (ASCII or "
                     "UTF-8)");
}

void refuseTextOfNulBytes(std::streambuf& buffer, const std::string& path) {
  char head[textHeadLength];
  const std::streamsize length = buffer.sgetn(head, textHeadLength);
  buffer.pubseekpos(0, std::ios::in);
  if (length > 0) refuseNulBytesOfText(head, static_cast<std::size_t>(length), path);
}

std::ifstream openInputFile(const std::string& path, std::ios::openmode mode) {
  refuseSpecialInputFile(path);
  std::ifstream file(path, mode);
  if ((mode & std::ios::binary) == 0 && file) refuseTextOfNulBytes(*file.rdbuf(), path);
  // An editor that saves text as UTF-8 may put a byte-order mark before its first line; it
  // is no part of the text (a tag or a name it stood before would not be found).
  if ((mode & std::ios::binary) == 0 && file) {
    char head[sizeof(utf8ByteOrderMark) - 1];
    file.read(head, sizeof(head));
    if (file.gcount() != static_cast<std::streamsize>(sizeof(head)) ||
        std::memcmp(head, utf8ByteOrderMark, sizeof(head)) != 0) {
      file.clear();
      file.seekg(0);
    }
  }
  return file;
}

void refuseNulByte(const std::string& line, const std::string& path, std::size_t lineNumber) {
  if (line.find('\0') == std::string::npos) return;
  throwWithErrorLine(path + ": line " + std::to_string(lineNumber) + " holds a NUL byte, which no text holds (a "
                     "file saved as UTF-16, or a damaged one); save it as plain text (ASCII or UTF-8)");
}
