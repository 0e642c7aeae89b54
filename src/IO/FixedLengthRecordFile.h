#pragma once
// A direct-access binary file: records of one fixed length, record r starting
// at byte r times that length (VASP's WAVECAR). A record is handed out as a
// checked view of its first bytes, so only what is used is ever read.

#include <cstdint>
#include <memory>

#include "IO/BinaryFile.h"
#include "IO/BinaryRecord.h"

class FixedLengthRecordFile {
 public:
  //! records of recordLength bytes (at least 1) over an open file whose numbers have byte order order
  FixedLengthRecordFile(std::unique_ptr<BinaryFile> file, std::uint64_t recordLength, ByteOrder order);
  virtual ~FixedLengthRecordFile();

  //! length of one record in bytes
  std::uint64_t getRecordLength() const { return _recordLength; }
  //! byte order of the numbers in the file
  ByteOrder getByteOrder() const { return _order; }
  //! the file underneath
  const BinaryFile& getFile() const { return *_file; }
  //! number of whole records the file holds
  std::uint64_t getNumberOfCompleteRecords() const;

  //! the first length bytes of record (counted from 0); writes an "ERROR: " line naming the
  //! file and throws when length exceeds the record length or the bytes lie past the end of the file
  BinaryRecord getRecord(std::uint64_t record, std::uint64_t length);

 private:
  //! the file, opened by the caller
  std::unique_ptr<BinaryFile> _file;
  //! length of one record in bytes
  std::uint64_t _recordLength;
  //! byte order of the numbers in the file
  ByteOrder _order;
};
