#pragma once
// A binary file read in place: memory-mapped or through positioned reads
// (pread) of an open descriptor, which leave no state in the file between reads.
// Callers ask for byte ranges; a range that does not lie inside the file is
// refused with an "ERROR: " line naming the file, never read past.

#include <boost/iostreams/device/mapped_file.hpp>

#include <cstdint>
#include <string>
#include <vector>

class BinaryFile {
 public:
  //! how the bytes reach memory: from a map of the whole file, or copied by positioned reads
  enum class Access { memoryMapped, buffered };

  //! opens filename for reading; check isOpen before use (a missing or unmappable file is not
  //! open). A FIFO, a device or a socket: an "ERROR: " line naming it and ReportedError
  BinaryFile(const std::string& filename, Access access);
  virtual ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  //! true when the file could be opened (and mapped, for memoryMapped access)
  bool isOpen() const { return _isOpen; }
  //! the name the file was opened by
  const std::string& getFilename() const { return _filename; }
  //! size of the file in bytes; 0 when it is not open
  std::uint64_t getSize() const { return _size; }
  //! how the bytes are read
  Access getAccess() const { return _access; }
  //! true when bytes [offset, offset + length) lie inside the file
  bool contains(std::uint64_t offset, std::uint64_t length) const;

  //! the bytes [offset, offset + length): a view into the map, or into this file's buffer, which
  //! the next read replaces (so one thread at a time); writes an "ERROR: " line and throws when
  //! the range is not inside the file
  const char* read(std::uint64_t offset, std::uint64_t length);
  //! copies the bytes [offset, offset + length) to destination; safe from several threads at
  //! once on one file. Refuses a range outside the file as read does.
  void readInto(std::uint64_t offset, std::uint64_t length, char* destination) const;

 private:
  //! writes an "ERROR: " line and throws unless [offset, offset + length) lies inside the file
  void _requireRange(std::uint64_t offset, std::uint64_t length) const;

  //! name the file was opened by
  std::string _filename;
  //! how the bytes are read
  Access _access;
  //! true after a successful open
  bool _isOpen = false;
  //! file size in bytes
  std::uint64_t _size = 0;
  //! the read-only map (memoryMapped access of a non-empty file)
  boost::iostreams::mapped_file_source _mappedFile;
  //! the open descriptor (buffered access), -1 when none
  int _descriptor = -1;
  //! bytes of the last read (buffered access)
  std::vector<char> _readBuffer;
};
