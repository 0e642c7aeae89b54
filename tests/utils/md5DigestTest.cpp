#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/md5Digest.h"

namespace {

struct DigestCase {
  std::string text;
  std::string digest;
};

// The test suite of RFC 1321, section A.5, and messages whose padding ends just before, at and
// after a block's end (55, 56, 63, 64 and 65 bytes) or spans many blocks, their digests as
// Python's hashlib gives them.
TEST(md5Digest, GivesTheDigestsOfTheStandardsTestSuiteAndOfEveryPaddingCase) {
  const std::vector<DigestCase> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
      {std::string(1000, 'a'), "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const DigestCase& c : cases) {
    EXPECT_EQ(md5HexDigest(c.text), c.digest) << "a message of " << c.text.size() << " bytes";
  }
}

// Bytes above 127 are taken as unsigned: "\xff\x80" and a NUL inside the message.
TEST(md5Digest, TakesEveryByteValueAsItIs) {
  EXPECT_EQ(md5HexDigest(std::string("\xff\x80\x00z", 4)), "5ec6b25d08a426c07fc56d5bcd81a79a");
}

}  // namespace
