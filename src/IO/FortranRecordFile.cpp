/*
 * Reads Fortran unformatted sequential records by number, each framed by equal leading and
 * trailing length markers. A record can only be found by walking from the start, so _walkTo
 * extends the parallel vectors of payload offsets and lengths up to the record asked for, checking
 * markers and bounds on the way. Every public accessor calls it first and then indexes those
 * vectors. Each trailing marker is read together with the next leading one, which waits in
 * _nextHead for the next step. The static tests probe only the first record, to recognise a layout
 * before an object is built.
 */
#include "IO/FortranRecordFile.h"

#include <stdexcept>
#include <utility>

#include "utils/errors.h"

FortranRecordFile::FortranRecordFile(std::unique_ptr<BinaryFile> file, unsigned markerBytes, ByteOrder order)
    : _file(std::move(file)), _markerBytes(markerBytes), _order(order) {
  if (!_file || !_file->isOpen()) throw std::logic_error("record file over a file that is not open");
  if (markerBytes != 4 && markerBytes != 8) throw std::logic_error("record markers must have 4 or 8 bytes");
}

FortranRecordFile::~FortranRecordFile() = default;

// A 4-byte marker is read as signed 32-bit and widened, so a negative one never equals a payload
// length.
bool FortranRecordFile::startsWithPayloadLength(BinaryFile& file, unsigned markerBytes, ByteOrder order,
                                                std::uint64_t payloadLength) {
  if (!file.contains(0, markerBytes)) return false;
  const char* bytes = file.read(0, markerBytes);
  const std::int64_t marker =
      markerBytes == 4 ? loadValue<std::int32_t>(bytes, order) : loadValue<std::int64_t>(bytes, order);
  return marker >= 0 && static_cast<std::uint64_t>(marker) == payloadLength;
}

// The head is compared with the file size before markerBytes is added, so a huge marker cannot
// overflow the tail offset. With 4-byte markers and head 100, the trailing marker must lie at
// bytes 104 to 107 and also read 100.
bool FortranRecordFile::startsWithWholeRecord(BinaryFile& file, unsigned markerBytes, ByteOrder order) {
  if (!file.contains(0, markerBytes)) return false;
  const auto markerAt = [&](std::uint64_t offset) {
    const char* bytes = file.read(offset, markerBytes);
    return markerBytes == 4 ? std::int64_t(loadValue<std::int32_t>(bytes, order)) : loadValue<std::int64_t>(bytes, order);
  };
  const std::int64_t head = markerAt(0);
  if (head < 0 || static_cast<std::uint64_t>(head) > file.getSize()) return false;
  const std::uint64_t tailOffset = markerBytes + static_cast<std::uint64_t>(head);
  return file.contains(tailOffset, markerBytes) && markerAt(tailOffset) == head;
}

std::int64_t FortranRecordFile::_markerValue(const char* bytes) const {
  return _markerBytes == 4 ? loadValue<std::int32_t>(bytes, _order) : loadValue<std::int64_t>(bytes, _order);
}

std::int64_t FortranRecordFile::_readMarker(std::uint64_t offset, std::uint64_t record) {
  if (!_file->contains(offset, _markerBytes)) {
    throwWithErrorLine(_file->getFilename() + ": record " + std::to_string(record) +
                       " has no length marker at byte " + std::to_string(offset) + ", file has " +
                       std::to_string(_file->getSize()));
  }
  char bytes[8];
  _file->readInto(offset, _markerBytes, bytes);
  return _markerValue(bytes);
}

// Record 0's marker lies at byte 0, and each later marker right after the previous payload and its
// trailing marker. With 4-byte markers and a 100-byte record 0, record 1's marker lies at 4 + 100
// + 4 = 108.
void FortranRecordFile::_walkTo(std::uint64_t record) {
  while (_payloadOffsets.size() <= record) {
    const std::uint64_t index = _payloadOffsets.size();
    const std::uint64_t markerOffset =
        index == 0 ? 0 : _payloadOffsets.back() + _payloadLengths.back() + _markerBytes;
    const auto where = [&] { return _file->getFilename() + ": record " + std::to_string(index); };
    // The cached head belongs to record _payloadOffsets.size(), the next one walked. It is used
    // once and then cleared.
    const std::int64_t head = _hasNextHead ? _nextHead : _readMarker(markerOffset, index);
    _hasNextHead = false;
    if (head <= 0) {
      // Negative markers split a long record into pieces; no file these readers meet needs them.
      throwWithErrorLine(where() + " has the length marker " + std::to_string(head) +
                         "; records split into pieces are not supported");
    }
    const std::uint64_t payloadOffset = markerOffset + _markerBytes;
    const std::uint64_t length = static_cast<std::uint64_t>(head);
    if (!_file->contains(payloadOffset, length) ||
        !_file->contains(payloadOffset + length, _markerBytes)) {
      throwWithErrorLine(where() + " of " + std::to_string(length) + " bytes starting at byte " +
                         std::to_string(payloadOffset) + " runs past the end of the file (" +
                         std::to_string(_file->getSize()) + " bytes)");
    }
    // The trailing marker and the next record's leading one sit side by side: one read
    // takes both, so walking on costs one read per record.
    const std::uint64_t tailOffset = payloadOffset + length;
    std::int64_t tail = 0;
    // After the last record there is no next marker to pair with, so only the trailing one is read
    // and _hasNextHead stays false.
    if (_file->contains(tailOffset, 2 * std::uint64_t{_markerBytes})) {
      char bytes[16];
      _file->readInto(tailOffset, 2 * _markerBytes, bytes);
      tail = _markerValue(bytes);
      _nextHead = _markerValue(bytes + _markerBytes);
      _hasNextHead = true;
    } else {
      tail = _readMarker(tailOffset, index);
    }
    if (tail != head) {
      // Clearing the cached head makes a later call re-read this record's leading marker. The
      // vectors were not extended, so that call walks this record again.
      _hasNextHead = false;
      throwWithErrorLine(where() + " begins with the length " + std::to_string(head) + " but ends with " +
                         std::to_string(tail));
    }
    // Pushed only after every check, so the vectors hold only records whose markers agree and lie
    // inside the file.
    _payloadOffsets.push_back(payloadOffset);
    _payloadLengths.push_back(length);
  }
}

std::uint64_t FortranRecordFile::getPayloadLength(std::uint64_t record) {
  _walkTo(record);
  return _payloadLengths[record];
}

BinaryRecord FortranRecordFile::getRecord(std::uint64_t record) {
  _walkTo(record);
  const std::uint64_t offset = _payloadOffsets[record];
  const std::uint64_t length = _payloadLengths[record];
  return BinaryRecord(_file->read(offset, length), length, _order, &_file->getFilename(), record);
}

std::uint64_t FortranRecordFile::getPayloadOffset(std::uint64_t record) {
  _walkTo(record);
  return _payloadOffsets[record];
}

void FortranRecordFile::readPayload(std::uint64_t record, std::uint64_t offset, std::uint64_t length,
                                    char* destination) {
  _walkTo(record);
  // A 100-byte payload accepts offset 90 with length 10 but not with length 11. An offset beyond
  // 100 is rejected before the subtraction is made.
  const std::uint64_t payloadLength = _payloadLengths[record];
  // Written as a subtraction so that a huge length from a damaged file cannot overflow.
  if (offset > payloadLength || length > payloadLength - offset) {
    throwWithErrorLine(_file->getFilename() + ": record " + std::to_string(record) + " holds " +
                       std::to_string(payloadLength) + " bytes, too few for " + std::to_string(length) +
                       " bytes from byte " + std::to_string(offset));
  }
  // The destination must hold at least length bytes.
  _file->readInto(_payloadOffsets[record] + offset, length, destination);
}
