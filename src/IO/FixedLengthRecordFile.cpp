/*
 * Reads records of one fixed length by number, record r starting at byte r times that length. The
 * constructor rejects a missing or closed file and a zero length, which getNumberOfCompleteRecords
 * and getRecord divide by. getRecord checks each request against the record length and the file
 * size before handing back a BinaryRecord over the bytes read.
 */
#include "IO/FixedLengthRecordFile.h"

#include <stdexcept>
#include <utility>

#include "utils/errors.h"

FixedLengthRecordFile::FixedLengthRecordFile(std::unique_ptr<BinaryFile> file, std::uint64_t recordLength,
                                             ByteOrder order)
    : _file(std::move(file)), _recordLength(recordLength), _order(order) {
  if (!_file || !_file->isOpen()) throw std::logic_error("record file over a file that is not open");
  if (_recordLength == 0) throw std::logic_error("record file with records of 0 bytes");
}

FixedLengthRecordFile::~FixedLengthRecordFile() = default;

std::uint64_t FixedLengthRecordFile::getNumberOfCompleteRecords() const {
  return _file->getSize() / _recordLength;
}

BinaryRecord FixedLengthRecordFile::getRecord(std::uint64_t record, std::uint64_t length) {
  const auto where = [&] { return _file->getFilename() + ": record " + std::to_string(record); };
  if (length > _recordLength) {
    throwWithErrorLine(where() + " would need " + std::to_string(length) + " bytes, but records hold " +
                       std::to_string(_recordLength));
  }
  const std::uint64_t fileSize = _file->getSize();
  // Compared by division first, so that a record number from a damaged header cannot overflow.
  if (record > fileSize / _recordLength) {
    throwWithErrorLine(where() + " starts past the end of the file, which has " + std::to_string(fileSize) +
                       " bytes");
  }
  // After the division test, the start offset is at most the file size and cannot overflow.
  // contains then rejects a record that ends past the end: a 100-byte file with 40-byte records
  // passes record 2, but not with length 30.
  if (!_file->contains(record * _recordLength, length)) {
    throwWithErrorLine(where() + " ends at byte " + std::to_string(record * _recordLength + length) +
                       ", file has " + std::to_string(fileSize));
  }
  return BinaryRecord(_file->read(record * _recordLength, length), length, _order, &_file->getFilename(), record);
}
