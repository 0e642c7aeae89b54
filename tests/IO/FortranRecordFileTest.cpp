/*
 * Tests reading files where each record is its payload between a leading and a trailing length
 * marker of 4 or 8 bytes. Small written files check lookup by record number across marker widths,
 * byte orders and access modes, and check that damaged markers throw and log a message. Real data
 * files, and copies damaged at chosen places, are compared with walkSequentially, a separate
 * reader of 4-byte native markers. The reader's index must agree with that walk record by record
 * and must fail at the same first bad record.
 */
#include "IO/FortranRecordFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "binaryWriter.h"
#include "runLogCapture.h"
#include "support/sharedData.h"
#include "support/testNames.h"

namespace {

using Layout = std::tuple<unsigned, ByteOrder, BinaryFile::Access>;

// Each test runs once for every combination of marker width (4 or 8 bytes), byte order and access
// mode.
class FortranRecordFileLayout : public ::testing::TestWithParam<Layout> {
 protected:
  unsigned markerBytes() const { return std::get<0>(GetParam()); }
  ByteOrder order() const { return std::get<1>(GetParam()); }
  BinaryFile::Access access() const { return std::get<2>(GetParam()); }
  // Records of 14, 24 and 16 bytes: an int header, three doubles, two ints and a double.
  std::string writeThreeRecords() const {
    const std::string name = makeScratchFolder("fortran") + "/_WFK";
    BinaryWriter file(order());
    // Payloads of 14 bytes (int 57, then zeros), 24 bytes (1.0, 2.0, 3.0) and 16 bytes (ints 4 and
    // 5, then 6.0). With 4-byte markers, the payload of record 1 starts at 14 + 8 + 4 = 26.
    file.putFortranRecord(BinaryWriter(order()).put(std::int32_t{57}).padTo(14), markerBytes());
    file.putFortranRecord(BinaryWriter(order()).put(1.0).put(2.0).put(3.0), markerBytes());
    file.putFortranRecord(BinaryWriter(order()).put(std::int32_t{4}).put(std::int32_t{5}).put(6.0), markerBytes());
    file.writeTo(name);
    return name;
  }
};

TEST_P(FortranRecordFileLayout, RecordsAreReachedByNumberInAnyOrder) {
  FortranRecordFile file(std::make_unique<BinaryFile>(writeThreeRecords(), access()), markerBytes(), order());
  // Record 2 is asked for first, before records 0 and 1 have been read; getInt32(4) and
  // getDouble(8) take byte offsets within its payload.
  const BinaryRecord third = file.getRecord(2);
  EXPECT_EQ(third.getLength(), 16u);
  EXPECT_EQ(third.getInt32(4), 5);
  EXPECT_EQ(third.getDouble(8), 6.0);
  EXPECT_EQ(file.getRecord(0).getInt32(0), 57);
  EXPECT_EQ(file.getPayloadLength(0), 14u);
  EXPECT_THAT(file.getRecord(1).getDoubles(0, 3), ::testing::ElementsAre(1.0, 2.0, 3.0));
}

TEST_P(FortranRecordFileLayout, OnlyTheWritersLayoutRecognisesTheFirstRecord) {
  BinaryFile file(writeThreeRecords(), access());
  for (unsigned bytes : {4u, 8u}) {
    for (ByteOrder candidate : {ByteOrder::native, foreignByteOrder()}) {
      // Only the width and order the file was written with should read the first marker as 14,
      // apart from the case below.
      const bool writers = bytes == markerBytes() && candidate == order();
      // The first four bytes of a little-endian 8-byte marker read as the same
      // number, which is why readers confirm a layout by the record's content.
      const bool sameLowBytes = bytes == 4 && markerBytes() == 8 && candidate == order() &&
                                order() == ByteOrder::little;
      EXPECT_EQ(FortranRecordFile::startsWithPayloadLength(file, bytes, candidate, 14), writers || sameLowBytes)
          << bytes << "-byte markers";
    }
  }
}

TEST_P(FortranRecordFileLayout, AskingPastTheLastRecordIsAnErrorNamingTheFile) {
  const std::string name = writeThreeRecords();
  FortranRecordFile file(std::make_unique<BinaryFile>(name, access()), markerBytes(), order());
  RunLogCapture log;
  // The file ends with the trailing marker of record 2, so record 3 has no leading marker to read.
  EXPECT_THROW(file.getRecord(3), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": record 3 has no length marker"));
}

INSTANTIATE_TEST_SUITE_P(MarkersOrdersAccess, FortranRecordFileLayout,
                         ::testing::Combine(::testing::Values(4u, 8u),
                                            ::testing::Values(ByteOrder::native, foreignByteOrder()),
                                            ::testing::Values(BinaryFile::Access::memoryMapped,
                                                              BinaryFile::Access::buffered)),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return std::to_string(std::get<0>(info.param)) + "ByteMarkers" +
                                  byteOrderTestName(std::get<1>(info.param)) + accessTestName(std::get<2>(info.param));
                         });

// One record with 4-byte native markers: the values of the leading and trailing markers, the
// payload bytes written between them, and the message expected in the log.
struct DamagedRecord {
  const char* name;
  std::int32_t head;
  std::int32_t tail;
  std::size_t payloadBytes;
  const char* message;
};

TEST(FortranRecordFile, DamagedMarkersAreErrorsNotReadsElsewhere) {
  const std::vector<DamagedRecord> cases = {
      {"tail differs", 8, 9, 8, "record 0 begins with the length 8 but ends with 9"},
      {"negative", -8, -8, 8, "record 0 has the length marker -8"},
      {"zero", 0, 0, 0, "record 0 has the length marker 0"},
      {"past the end", 400, 400, 8, "record 0 of 400 bytes starting at byte 4 runs past the end of the file (16 bytes)"},
  };
  for (const auto& damaged : cases) {
    const std::string name = makeScratchFolder("damaged") + "/file";
    BinaryWriter writer;
    // The file is 8 + payloadBytes long. In the past-the-end case that is 16 bytes, while a
    // leading marker of 400 would put the end of the payload at byte 404.
    writer.put(damaged.head).padTo(4 + damaged.payloadBytes).put(damaged.tail);
    writer.writeTo(name);
    FortranRecordFile file(std::make_unique<BinaryFile>(name, BinaryFile::Access::memoryMapped), 4, ByteOrder::native);
    RunLogCapture log;
    EXPECT_THROW(file.getRecord(0), std::runtime_error) << damaged.name;
    EXPECT_THAT(log.text(), ::testing::HasSubstr(damaged.message)) << damaged.name;
  }
}

// A walk over a file with 4-byte native markers written for these tests alone: the whole
// file in memory, one record after the other from the start.
struct SequentialWalk {
  // The payload offsets and lengths of the intact records, in file order; entry i of both vectors
  // describes record i.
  std::vector<std::uint64_t> payloadOffsets;
  std::vector<std::uint64_t> payloadLengths;
  bool damaged = false;  // the record after the last one found is damaged (else the file ends there)
};

SequentialWalk walkSequentially(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SequentialWalk walk;
  const auto marker = [&](std::uint64_t at) {
    std::int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  std::uint64_t at = 0;
  while (at < bytes.size()) {
    // Fewer than 4 bytes left, or a leading marker of zero or less, ends the walk as damage.
    if (at + 4 > bytes.size() || marker(at) <= 0) break;
    const auto length = static_cast<std::uint64_t>(marker(at));
    // The trailing marker must fit in the file and repeat the leading one. For example, a 24-byte
    // record at byte 0 needs 32 bytes, with its trailer at byte 28.
    if (at + 8 + length > bytes.size() || marker(at + 4 + length) != marker(at)) break;
    walk.payloadOffsets.push_back(at + 4);
    walk.payloadLengths.push_back(length);
    at += 8 + length;
  }
  // Any bytes left unwalked count as damage; a file that ends right after a record does not.
  walk.damaged = at != bytes.size();
  return walk;
}

// The record index of the reader against the sequential walk: every record it finds, and the
// same first failure, whether the records are asked for in order or the first one asked for
// lies far beyond the damage.
void expectIndexMatchesSequentialWalk(const std::string& name, BinaryFile::Access access) {
  const SequentialWalk walk = walkSequentially(name);
  const std::uint64_t found = walk.payloadOffsets.size();
  SCOPED_TRACE(name + ", " + std::to_string(found) + " records" + (walk.damaged ? ", then damage" : ""));
  FortranRecordFile file(std::make_unique<BinaryFile>(name, access), 4, ByteOrder::native);
  // The reader must index every record the walk found, at the same offset and with the same
  // length.
  for (std::uint64_t r = 0; r < found; ++r) {
    ASSERT_EQ(file.getPayloadOffset(r), walk.payloadOffsets[r]) << "record " << r;
    ASSERT_EQ(file.getPayloadLength(r), walk.payloadLengths[r]) << "record " << r;
  }
  {
    RunLogCapture log;
    // The first record after the intact ones must fail, whether it is damaged or the file simply
    // ends there, and the log must name that record's number.
    EXPECT_THROW(file.getPayloadOffset(found), std::runtime_error);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": record " + std::to_string(found) + " "));
  }
  // A fresh reader whose first request lies three records past the damage must report the first
  // bad record, not the one asked for. Afterwards it must still serve the last good record.
  FortranRecordFile jumping(std::make_unique<BinaryFile>(name, access), 4, ByteOrder::native);
  RunLogCapture log;
  EXPECT_THROW(jumping.getRecord(found + 3), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": record " + std::to_string(found) + " "));
  if (found > 0) {
    EXPECT_EQ(jumping.getPayloadOffset(found - 1), walk.payloadOffsets[found - 1]);
  }
}

class RecordIndex : public ::testing::TestWithParam<BinaryFile::Access> {};

TEST_P(RecordIndex, MatchesASequentialWalkOfRealFiles) {
  for (const std::string relative :
       {"tests/data/qe/si/si.save/wfc1.dat", "tests/data/qe/fe/fe.save/wfcdw8.dat",
        "tests/data/qe/gaas/gaas.save/wfc4.dat", "tests/data/abinit/si/si_o_WFK", "tests/data/abinit/fe/fe_o_WFK"}) {
    const std::string name = sourcePath(relative);
    // The intact files must walk to their end, so the walk is a reference for their whole index.
    EXPECT_FALSE(walkSequentially(name).damaged) << name;
    expectIndexMatchesSequentialWalk(name, GetParam());
  }
}

TEST_P(RecordIndex, MatchesASequentialWalkOfDamagedCopiesUpToTheDamage) {
  const std::string original = sourcePath("tests/data/qe/si/si.save/wfc1.dat");
  const SequentialWalk intact = walkSequentially(original);
  ASSERT_FALSE(intact.damaged);
  // More than 8 records, so head(5), tail(6) and payloadOffsets[6] all exist.
  ASSERT_GT(intact.payloadOffsets.size(), 8u);
  const std::uint64_t size = boost::filesystem::file_size(original);
  // head gives the offset of the leading marker, 4 bytes before the payload; tail gives the offset
  // of the trailing marker, right after the payload.
  const auto head = [&](std::uint64_t record) { return intact.payloadOffsets[record] - 4; };
  const auto tail = [&](std::uint64_t record) { return intact.payloadOffsets[record] + intact.payloadLengths[record]; };
  const auto length = [&](std::uint64_t record) { return static_cast<std::int32_t>(intact.payloadLengths[record]); };
  struct Damage {
    std::string name;
    std::uint64_t cutTo;     // new size (the whole file when no cut)
    std::uint64_t at;        // where a marker is overwritten
    std::int32_t marker;     // ... with this value (unused when at is past the end)
  };
  const std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
  // Each case stops the walk at a known record. Cuts inside record 3 or 6 leave 3 or 6 intact
  // records, a cut inside the last trailer leaves all but the last, and a cut to 4 bytes leaves
  // none. Overwritten markers of record 5, 6 or 0 leave that many intact records; with length(5) +
  // 8, the trailer is looked for 8 bytes past the real one.
  const std::vector<Damage> cases = {
      {"cut inside the Miller indices", intact.payloadOffsets[3] + 100, none, 0},
      {"cut inside a band", intact.payloadOffsets[6] + 17, none, 0},
      {"cut inside the last trailing marker", size - 2, none, 0},
      {"cut after the first marker", 4, none, 0},
      {"leading marker 0", size, head(5), 0},
      {"leading marker -1", size, head(5), -1},
      {"leading marker past the end", size, head(5), std::numeric_limits<std::int32_t>::max()},
      {"leading marker 8 bytes long", size, head(5), length(5) + 8},
      {"trailing marker differs", size, tail(6), length(6) - 1},
      {"first leading marker differs", size, head(0), length(0) + 4},
  };
  const std::string folder = makeScratchFolder("record-index-damaged");
  for (const Damage& damage : cases) {
    SCOPED_TRACE(damage.name);
    const std::string name = folder + "/wfc1.dat";
    // Each case starts from a fresh copy, so damage from the previous case never carries over.
    boost::filesystem::copy_file(original, name, boost::filesystem::copy_options::overwrite_existing);
    if (damage.at != none) {
      std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(damage.at));
      file.write(reinterpret_cast<const char*>(&damage.marker), 4);
    }
    // When there is no cut, cutTo is the original size, so the file length stays the same.
    boost::filesystem::resize_file(name, damage.cutTo);
    // Each case must break the walk; otherwise the comparison would only repeat the intact test.
    ASSERT_TRUE(walkSequentially(name).damaged);
    expectIndexMatchesSequentialWalk(name, GetParam());
  }
}

TEST_P(RecordIndex, PartsOfAPayloadAreTheRecordsBytesAndNothingBeyondIt) {
  const std::string name = sourcePath("tests/data/qe/gaas/gaas.save/wfc2.dat");
  FortranRecordFile file(std::make_unique<BinaryFile>(name, GetParam()), 4, ByteOrder::native);
  const std::uint64_t length = file.getPayloadLength(7);
  // Every byte that a part reads is the byte of the mapped file at the indexed payload.
  BinaryFile mapped(name, BinaryFile::Access::memoryMapped);
  const char* expected = mapped.read(file.getPayloadOffset(7), length);
  // A second reader, so that readPayload is the first request it gets for record 7 and must find
  // that record without any earlier lookup.
  FortranRecordFile other(std::make_unique<BinaryFile>(name, GetParam()), 4, ByteOrder::native);
  struct Part {
    std::uint64_t offset, bytes;
  };
  // The whole payload, 160 bytes from byte 16, the last 8 bytes, and zero bytes at the very end.
  for (const Part part : {Part{0, length}, Part{16, 160}, Part{length - 8, 8}, Part{length, 0}}) {
    // One guard byte after the part must stay 'x', which shows that nothing is written beyond
    // part.bytes.
    std::vector<char> bytes(part.bytes + 1, 'x');
    other.readPayload(7, part.offset, part.bytes, bytes.data());
    EXPECT_EQ(std::memcmp(bytes.data(), expected + part.offset, part.bytes), 0) << part.offset;
    EXPECT_EQ(bytes[part.bytes], 'x') << part.offset;
  }
  // One byte past the end of the payload, an offset one past that end, and a count so large that
  // offset plus count wraps around 64 bits; each of these must throw.
  for (const Part part : {Part{length - 8, 9}, Part{length + 1, 0}, Part{8, std::numeric_limits<std::uint64_t>::max()}}) {
    std::vector<char> bytes(16, 'x');
    RunLogCapture log;
    EXPECT_THROW(other.readPayload(7, part.offset, part.bytes, bytes.data()), std::runtime_error);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": record 7 holds " + std::to_string(length) +
                                                 " bytes, too few for " + std::to_string(part.bytes) + " bytes from byte " +
                                                 std::to_string(part.offset)));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(16, 'x'));
  }
}

INSTANTIATE_TEST_SUITE_P(MappedAndBuffered, RecordIndex,
                         ::testing::Values(BinaryFile::Access::memoryMapped, BinaryFile::Access::buffered),
                         [](const ::testing::TestParamInfo<BinaryFile::Access>& info) {
                           return accessTestName(info.param);
                         });

}  // namespace
