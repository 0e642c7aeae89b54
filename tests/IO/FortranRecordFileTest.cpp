#include "IO/FortranRecordFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "binaryWriter.h"
#include "runLogCapture.h"
#include "support/sharedData.h"

namespace {

using Layout = std::tuple<unsigned, ByteOrder, BinaryFile::Access>;

class FortranRecordFileLayout : public ::testing::TestWithParam<Layout> {
 protected:
  unsigned markerBytes() const { return std::get<0>(GetParam()); }
  ByteOrder order() const { return std::get<1>(GetParam()); }
  BinaryFile::Access access() const { return std::get<2>(GetParam()); }
  // Records of 14, 24 and 16 bytes: an int header, three doubles, two ints and a double.
  std::string writeThreeRecords() const {
    const std::string name = makeScratchFolder("fortran") + "/_WFK";
    BinaryWriter file(order());
    file.putFortranRecord(BinaryWriter(order()).put(std::int32_t{57}).padTo(14), markerBytes());
    file.putFortranRecord(BinaryWriter(order()).put(1.0).put(2.0).put(3.0), markerBytes());
    file.putFortranRecord(BinaryWriter(order()).put(std::int32_t{4}).put(std::int32_t{5}).put(6.0), markerBytes());
    file.writeTo(name);
    return name;
  }
};

TEST_P(FortranRecordFileLayout, RecordsAreReachedByNumberInAnyOrder) {
  FortranRecordFile file(std::make_unique<BinaryFile>(writeThreeRecords(), access()), markerBytes(), order());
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
  EXPECT_THROW(file.getRecord(3), std::runtime_error);
  EXPECT_THAT(log.text(), ::testing::HasSubstr("ERROR: " + name + ": record 3 has no length marker"));
}

INSTANTIATE_TEST_SUITE_P(MarkersOrdersAccess, FortranRecordFileLayout,
                         ::testing::Combine(::testing::Values(4u, 8u),
                                            ::testing::Values(ByteOrder::native, foreignByteOrder()),
                                            ::testing::Values(BinaryFile::Access::memoryMapped,
                                                              BinaryFile::Access::buffered)));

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
    writer.put(damaged.head).padTo(4 + damaged.payloadBytes).put(damaged.tail);
    writer.writeTo(name);
    FortranRecordFile file(std::make_unique<BinaryFile>(name, BinaryFile::Access::memoryMapped), 4, ByteOrder::native);
    RunLogCapture log;
    EXPECT_THROW(file.getRecord(0), std::runtime_error) << damaged.name;
    EXPECT_THAT(log.text(), ::testing::HasSubstr(damaged.message)) << damaged.name;
  }
}

}  // namespace
