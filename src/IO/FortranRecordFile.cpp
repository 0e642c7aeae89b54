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

bool FortranRecordFile::startsWithPayloadLength(BinaryFile& file, unsigned markerBytes, ByteOrder order,
                                                std::uint64_t payloadLength) {
  if (!file.contains(0, markerBytes)) return false;
  const char* bytes = file.read(0, markerBytes);
  const std::int64_t marker =
      markerBytes == 4 ? loadValue<std::int32_t>(bytes, order) : loadValue<std::int64_t>(bytes, order);
  return marker >= 0 && static_cast<std::uint64_t>(marker) == payloadLength;
}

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

std::int64_t FortranRecordFile::_readMarker(std::uint64_t offset, std::uint64_t record) {
  if (!_file->contains(offset, _markerBytes)) {
    throwWithErrorLine(_file->getFilename() + ": record " + std::to_string(record) +
                       " has no length marker at byte " + std::to_string(offset) + ", file has " +
                       std::to_string(_file->getSize()));
  }
  const char* bytes = _file->read(offset, _markerBytes);
  return _markerBytes == 4 ? loadValue<std::int32_t>(bytes, _order) : loadValue<std::int64_t>(bytes, _order);
}

void FortranRecordFile::_walkTo(std::uint64_t record) {
  while (_payloadOffsets.size() <= record) {
    const std::uint64_t index = _payloadOffsets.size();
    const std::uint64_t markerOffset =
        index == 0 ? 0 : _payloadOffsets.back() + _payloadLengths.back() + _markerBytes;
    const std::string where = _file->getFilename() + ": record " + std::to_string(index);
    const std::int64_t head = _readMarker(markerOffset, index);
    if (head <= 0) {
      // Negative markers split a long record into pieces; no file these readers meet needs them.
      throwWithErrorLine(where + " has the length marker " + std::to_string(head) +
                         "; records split into pieces are not supported");
    }
    const std::uint64_t payloadOffset = markerOffset + _markerBytes;
    const std::uint64_t length = static_cast<std::uint64_t>(head);
    if (!_file->contains(payloadOffset, length) ||
        !_file->contains(payloadOffset + length, _markerBytes)) {
      throwWithErrorLine(where + " of " + std::to_string(length) + " bytes starting at byte " +
                         std::to_string(payloadOffset) + " runs past the end of the file (" +
                         std::to_string(_file->getSize()) + " bytes)");
    }
    const std::int64_t tail = _readMarker(payloadOffset + length, index);
    if (tail != head) {
      throwWithErrorLine(where + " begins with the length " + std::to_string(head) + " but ends with " +
                         std::to_string(tail));
    }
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
