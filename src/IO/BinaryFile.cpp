#include "IO/BinaryFile.h"

#include <boost/filesystem.hpp>

#include "utils/errors.h"

namespace {
// The stream buffer of the unmapped access, as large as one page.
constexpr std::size_t regularFileBufferBytes = 4096;
}  // namespace

BinaryFile::BinaryFile(const std::string& filename, Access access) : _filename(filename), _access(access) {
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
    _buffer.resize(regularFileBufferBytes);
    _regularFile.rdbuf()->pubsetbuf(_buffer.data(), static_cast<std::streamsize>(_buffer.size()));
    _regularFile.open(filename, std::ios::in | std::ios::binary);
    if (!_regularFile.good()) return;
  }
  _size = size;
  _isOpen = true;
}

BinaryFile::~BinaryFile() {
  if (_mappedFile.is_open()) _mappedFile.close();
  if (_regularFile.is_open()) _regularFile.close();
}

bool BinaryFile::contains(std::uint64_t offset, std::uint64_t length) const {
  return _isOpen && offset <= _size && length <= _size - offset;
}

const char* BinaryFile::read(std::uint64_t offset, std::uint64_t length) {
  if (!contains(offset, length)) {
    throwWithErrorLine(_filename + ": bytes " + std::to_string(offset) + " to " +
                       std::to_string(offset + length) + " lie beyond the end of the file (" +
                       std::to_string(_size) + " bytes)");
  }
  if (length == 0) return nullptr;
  if (_access == Access::memoryMapped) return _mappedFile.data() + offset;
  // The stream buffer was handed to the stream; reads go to a buffer of their own.
  _readBuffer.resize(length);
  _regularFile.clear();
  _regularFile.seekg(static_cast<std::streamoff>(offset));
  _regularFile.read(_readBuffer.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::uint64_t>(_regularFile.gcount()) != length) {
    throwWithErrorLine(_filename + ": reading " + std::to_string(length) + " bytes at byte " +
                       std::to_string(offset) + " failed");
  }
  return _readBuffer.data();
}
