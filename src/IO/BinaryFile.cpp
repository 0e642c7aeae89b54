#include "IO/BinaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstring>

#include "IO/inputFiles.h"
#include "IO/positionedReads.h"
#include "utils/errors.h"

BinaryFile::BinaryFile(const std::string& filename, Access access) : _filename(filename), _access(access) {
  refuseSpecialInputFile(filename);
  boost::system::error_code error;
  if (!boost::filesystem::is_regular_file(filename, error)) return;
  const std::uint64_t size = boost::filesystem::file_size(filename, error);
  if (error) return;
  if (access == Access::memoryMapped) {
    // An empty file cannot be mapped, but it is a file of 0 bytes all the same.
    if (size > 0) {
      try {
        _mappedFile.open(filename);
      } catch (const std::exception&) {
        return;
      }
      if (!_mappedFile.is_open()) return;
    }
  } else {
    _descriptor = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (_descriptor < 0) return;
  }
  _size = size;
  _isOpen = true;
}

BinaryFile::~BinaryFile() {
  if (_mappedFile.is_open()) _mappedFile.close();
  if (_descriptor >= 0) ::close(_descriptor);
}

bool BinaryFile::contains(std::uint64_t offset, std::uint64_t length) const {
  return _isOpen && offset <= _size && length <= _size - offset;
}

void BinaryFile::_requireRange(std::uint64_t offset, std::uint64_t length) const {
  if (contains(offset, length)) return;
  throwWithErrorLine(_filename + ": bytes " + std::to_string(offset) + " to " + std::to_string(offset + length) +
                     " lie beyond the end of the file (" + std::to_string(_size) + " bytes)");
}

const char* BinaryFile::read(std::uint64_t offset, std::uint64_t length) {
  _requireRange(offset, length);
  if (length == 0) return nullptr;
  if (_access == Access::memoryMapped) return _mappedFile.data() + offset;
  _readBuffer.resize(length);
  readInto(offset, length, _readBuffer.data());
  return _readBuffer.data();
}

void BinaryFile::readInto(std::uint64_t offset, std::uint64_t length, char* destination) const {
  _requireRange(offset, length);
  if (length == 0) return;
  if (_access == Access::memoryMapped) {
    std::memcpy(destination, _mappedFile.data() + offset, length);
    return;
  }
  // A copy from the page cache into memory the caller owns: unlike a map it takes no page
  // fault per page of the file, and several threads may read one descriptor side by side.
  if (!readAllAt(_descriptor, destination, length, offset)) {
    // The file shrank since it was opened, or the device failed.
    const int error = errno;
    throwWithErrorLine(_filename + ": reading " + std::to_string(length) + " bytes at byte " + std::to_string(offset) +
                       " failed" + (error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""));
  }
}
