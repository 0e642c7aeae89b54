// Which texts the archive holds, how keys are found and how lookups fail.

#include "embeddedBasis/embeddedBasis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "embeddedBasis/bungeBasis.h"
#include "embeddedBasis/kogaAnionBasis.h"
#include "embeddedBasis/kogaBasis.h"
#include "embeddedBasis/kogaCationBasis.h"
#include "embeddedBasis/kogaVaspPBEFitBasis.h"
#include "support/sharedData.h"

namespace {

// The key uses the same zero-padding as the archive, so 120 gives "Z120.sto".
std::string keyOf(int atomicNumber) {
  std::ostringstream key;
  key << 'Z' << std::setw(3) << std::setfill('0') << atomicNumber << ".sto";
  return key.str();
}

// A std::set gives count for membership and begin/rbegin for the smallest and largest atomic
// numbers.
std::set<int> range(int first, int last) {
  std::set<int> numbers;
  for (int z = first; z <= last; ++z) numbers.insert(z);
  return numbers;
}

struct FamilyCase {
  const char* name;
  std::function<std::string(std::string)> getter;
  std::set<int> atomicNumbers;
  // These point at the family's maps from key to the bounding pointers of its compressed bytes.
  // The tests read them only after a lookup.
  basisDataMap* filesStart;
  basisDataMap* filesEnd;
  const char* titleOfCarbon;  // first line of Z006.sto
};

std::vector<FamilyCase> families() {
  // The same anion numbers as in the texts test, kept here as a set.
  std::set<int> anions = {3, 5, 6, 7, 8, 9, 11, 13, 14, 15, 16, 17, 19, 31, 32, 33, 34, 35, 37, 49, 50, 51, 52, 53};
  for (int z = 21; z <= 29; ++z) anions.insert(z);
  for (int z = 39; z <= 47; ++z) anions.insert(z);
  return {
      {"bunge", getBungeBasisFileAsString, range(1, 54), &bungeFilesStart, &bungeFilesEnd,
       "CARBON, Z=6    1s(2)2s(2)2p(2)  3P"},
      {"koga", getKogaBasisFileAsString, range(1, 103), &kogaFilesStart, &kogaFilesEnd, "c, Z=6"},
      {"kogaCation", getKogaCationBasisFileAsString, range(3, 55), &kogaCationFilesStart, &kogaCationFilesEnd,
       "c, Z=6"},
      {"kogaAnion", getKogaAnionBasisFileAsString, anions, &kogaAnionFilesStart, &kogaAnionFilesEnd, "c, Z=6"},
  };
}

void PrintTo(const FamilyCase& family, std::ostream* out) { *out << family.name; }

class EveryFamily : public ::testing::TestWithParam<FamilyCase> {};

// Reads the integer after the first "Z=" on the first line: "c, Z=6" gives 6.
int atomicNumberOfTitle(const std::string& text) {
  const std::string title = text.substr(0, text.find('\n'));
  std::istringstream value(title.substr(title.find("Z=") + 2));
  int z = -1;
  value >> z;
  return z;
}

}  // namespace

TEST_P(EveryFamily, HoldsExactlyItsElementsEachTitledWithItsOwnAtomicNumber) {
  const FamilyCase& family = GetParam();
  EXPECT_EQ(family.atomicNumbers.size(), std::set<int>(family.atomicNumbers).size());
  // Scanning 0 to 120 also checks that keys outside every family, such as Z000 and Z104 to Z120,
  // throw the fixed message.
  for (int z = 0; z <= 120; ++z) {
    SCOPED_TRACE(std::string(family.name) + " " + keyOf(z));
    if (family.atomicNumbers.count(z)) {
      const std::string text = family.getter(keyOf(z));
      EXPECT_EQ(atomicNumberOfTitle(text), z);
      EXPECT_EQ(text.back(), '\n');
    } else {
      EXPECT_THAT([&] { family.getter(keyOf(z)); },
                  ::testing::ThrowsMessage<std::runtime_error>(
                      ::testing::StrEq("problem with internal basis set mapping. Please contact the author.")));
    }
  }
  // Map sizes equal to the element count show that no key exists beyond those probed.
  EXPECT_EQ(family.filesStart->size(), family.atomicNumbers.size());
  EXPECT_EQ(family.filesEnd->size(), family.atomicNumbers.size());
}

TEST_P(EveryFamily, EveryKeyBoundsOneCompleteBzip2StreamOfBlockSize900k) {
  const FamilyCase& family = GetParam();
  family.getter(keyOf(*family.atomicNumbers.begin()));  // fills the maps
  for (const auto& [key, start] : *family.filesStart) {
    unsigned char* end = family.filesEnd->at(key);
    // "BZh" is the bzip2 magic and the digit 9 selects 900k blocks.
    ASSERT_GT(end - start, 4) << key;
    EXPECT_EQ(std::memcmp(start, "BZh9", 4), 0) << key;
    // the stream decompresses on its own: nothing before start or after end is needed
    EXPECT_FALSE(bunzip2BasisData(start, end).empty()) << key;
  }
}

TEST_P(EveryFamily, DecompressedTextEqualsTheCommittedText) {
  const FamilyCase& family = GetParam();
  // The test checks the smallest number, carbon and the largest; the continue skips carbon for a
  // family that lacks it.
  for (int z : {*family.atomicNumbers.begin(), 6, *family.atomicNumbers.rbegin()}) {
    if (!family.atomicNumbers.count(z)) continue;
    // The file is opened in binary mode so that line endings compare byte for byte with the
    // decompressed text.
    std::ifstream file(sourcePath("src/embeddedBasis/data/" + std::string(family.name) + "/" + keyOf(z)),
                       std::ios::binary);
    ASSERT_TRUE(file) << family.name << " " << keyOf(z);
    std::ostringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(family.getter(keyOf(z)), committed.str()) << family.name << " " << keyOf(z);
  }
  const std::string carbon = family.getter("Z006.sto");
  EXPECT_EQ(carbon.substr(0, carbon.find('\n')), family.titleOfCarbon);
}

TEST_P(EveryFamily, RepeatedLookupsDecompressAgainAndLeaveTheMapsUnchanged) {
  const FamilyCase& family = GetParam();
  const std::string key = keyOf(*family.atomicNumbers.rbegin());
  const std::string first = family.getter(key);
  // Copies are taken so that any change made by the second lookup would show in the comparison.
  const basisDataMap startsAfterFirst = *family.filesStart;
  const basisDataMap endsAfterFirst = *family.filesEnd;
  const std::string second = family.getter(key);
  EXPECT_EQ(first, second);
  EXPECT_NE(first.data(), second.data());
  EXPECT_EQ(*family.filesStart, startsAfterFirst);
  EXPECT_EQ(*family.filesEnd, endsAfterFirst);
}

INSTANTIATE_TEST_SUITE_P(BasisFamilies, EveryFamily, ::testing::ValuesIn(families()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddedBasisArchive, KeysMustCarryLeadingZerosAndCapitalZ) {
  // Lookup needs an exact key: unpadded numbers, lower case, a missing or upper-case extension, a
  // leading space and an empty key all throw.
  for (const char* key : {"Z1.sto", "Z01.sto", "z001.sto", "Z001", "Z001.STO", " Z001.sto", ""}) {
    EXPECT_THROW(getBungeBasisFileAsString(key), std::runtime_error) << key;
  }
  EXPECT_NO_THROW(getBungeBasisFileAsString("Z001.sto"));
}

TEST(EmbeddedBasisArchive, HydrogenIsInBungeAndKogaButNotInTheChargedFamilies) {
  EXPECT_NO_THROW(getBungeBasisFileAsString("Z001.sto"));
  EXPECT_NO_THROW(getKogaBasisFileAsString("Z001.sto"));
  EXPECT_THROW(getKogaCationBasisFileAsString("Z001.sto"), std::runtime_error);
  EXPECT_THROW(getKogaAnionBasisFileAsString("Z001.sto"), std::runtime_error);
  EXPECT_THROW(getBungeBasisFileAsString("Z055.sto"), std::runtime_error);
  EXPECT_NO_THROW(getKogaCationBasisFileAsString("Z055.sto"));
}

TEST(EmbeddedBasisArchive, TheNotIncludedPbeFitEndsTheRunWithAnErrorLineForEveryKey) {
  // Every key throws, Z000 included, and the maps of this family stay empty.
  for (const char* key : {"Z001.sto", "Z026.sto", "Z103.sto", "Z000.sto"}) {
    try {
      getKogaVaspPBEFitBasisFileAsString(key);
      ADD_FAILURE() << "no error for " << key;
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr("pbeVaspFit2015"));
      EXPECT_THAT(error.what(), ::testing::HasSubstr("not included"));
    }
  }
  EXPECT_TRUE(kogaVaspPBEFitFilesStart.empty());
  EXPECT_TRUE(kogaVaspPBEFitFilesEnd.empty());
}

TEST(EmbeddedBasisArchive, LookupReturnsTheStoredPointerOrThrows) {
  unsigned char bytes[4] = {0, 1, 2, 3};
  basisDataMap map{{"Z002.sto", bytes + 2}};
  // The lookup returns the stored pointer itself. A missing key throws without inserting anything,
  // unlike operator[], so the size stays 1.
  EXPECT_EQ(getBasisSetDataPointerFromMap(map, "Z002.sto"), bytes + 2);
  EXPECT_THROW(getBasisSetDataPointerFromMap(map, "Z003.sto"), std::runtime_error);
  EXPECT_EQ(map.size(), 1u);
}

TEST(EmbeddedBasisArchive, BrokenOrCutStreamsFailInsteadOfYieldingText) {
  getKogaBasisFileAsString("Z103.sto");
  unsigned char* start = kogaFilesStart.at("Z103.sto");
  unsigned char* end = kogaFilesEnd.at("Z103.sto");
  // 200 identical bytes carry no bzip2 header. The cut copy holds the first half of a real stream,
  // so decompression must notice the missing end. Any exception type is accepted.
  std::vector<unsigned char> garbage(200, 0x5a);
  EXPECT_ANY_THROW(bunzip2BasisData(garbage.data(), garbage.data() + garbage.size()));
  std::vector<unsigned char> cut(start, start + (end - start) / 2);
  EXPECT_ANY_THROW(bunzip2BasisData(cut.data(), cut.data() + cut.size()));
}
