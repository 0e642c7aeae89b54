#pragma once
// A Fortran unformatted sequential file: every record is a length marker (a
// signed integer of 4 or 8 bytes giving the payload length), the payload and
// the same marker again (ABINIT's _WFK, Quantum ESPRESSO's wavefunction files).
// Records are reached by number; the payload offset of every record passed is
// kept (an index of the records walked), so each marker is read at most once.

#include <cstdint>
#include <memory>
#include <vector>

#include "IO/BinaryFile.h"
#include "IO/BinaryRecord.h"

class FortranRecordFile {
 public:
  //! records over an open file with markers of markerBytes (4 or 8) bytes, numbers in byte order order
  FortranRecordFile(std::unique_ptr<BinaryFile> file, unsigned markerBytes, ByteOrder order);
  virtual ~FortranRecordFile();

  //! size of one length marker in bytes (4 or 8)
  unsigned getMarkerBytes() const { return _markerBytes; }
  //! byte order of the numbers in the file
  ByteOrder getByteOrder() const { return _order; }
  //! the file underneath
  const BinaryFile& getFile() const { return *_file; }

  //! payload length in bytes of record (counted from 0)
  std::uint64_t getPayloadLength(std::uint64_t record);
  //! the whole payload of record (counted from 0); writes an "ERROR: " line naming the file and
  //! record and throws when a marker is negative or zero, the two markers differ or the record
  //! runs past the end of the file
  BinaryRecord getRecord(std::uint64_t record);
  //! byte offset in the file of the payload of record (counted from 0), checked as getRecord checks
  std::uint64_t getPayloadOffset(std::uint64_t record);
  //! copies bytes [offset, offset + length) of the payload of record to destination without a
  //! view of the whole record; an "ERROR: " line naming the file and record when the payload is
  //! shorter
  void readPayload(std::uint64_t record, std::uint64_t offset, std::uint64_t length, char* destination);

  //! true when file begins with a record whose leading marker of markerBytes bytes, read in
  //! byte order order, equals payloadLength (how a layout is recognised)
  static bool startsWithPayloadLength(BinaryFile& file, unsigned markerBytes, ByteOrder order,
                                      std::uint64_t payloadLength);
  //! true when file begins with a whole record in byte order order: a non-negative
  //! leading marker and an equal trailing marker where it says the record ends
  static bool startsWithWholeRecord(BinaryFile& file, unsigned markerBytes, ByteOrder order);

 private:
  //! the marker at byte offset, checked to lie inside the file
  std::int64_t _readMarker(std::uint64_t offset, std::uint64_t record);
  //! the marker held in bytes
  std::int64_t _markerValue(const char* bytes) const;
  //! extends _payloadOffsets until it holds record
  void _walkTo(std::uint64_t record);

  //! the file, opened by the caller
  std::unique_ptr<BinaryFile> _file;
  //! size of one length marker in bytes
  unsigned _markerBytes;
  //! byte order of the numbers
  ByteOrder _order;
  //! payload offset of every record found so far, record 0 first
  std::vector<std::uint64_t> _payloadOffsets;
  //! payload length of every record found so far
  std::vector<std::uint64_t> _payloadLengths;
  //! the leading marker of the next record, read together with the last record's trailing one
  std::int64_t _nextHead = 0;
  //! true when _nextHead holds the leading marker of record _payloadOffsets.size()
  bool _hasNextHead = false;
};
