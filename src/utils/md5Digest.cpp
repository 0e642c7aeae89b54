#include "utils/md5Digest.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace {

//! the left rotation of each of a round's 16 steps, four per round
constexpr std::array<std::array<int, 4>, 4> rotations = {{{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23},
                                                          {6, 10, 15, 21}}};

//! the additive constants: the integer part of 2^32 |sin(i + 1)|, i = 0 ... 63
std::array<std::uint32_t, 64> sineConstants() {
  std::array<std::uint32_t, 64> constants{};
  for (std::size_t i = 0; i < constants.size(); ++i) {
    constants[i] = static_cast<std::uint32_t>(std::floor(std::abs(std::sin(static_cast<double>(i + 1))) * 4294967296.0));
  }
  return constants;
}

std::uint32_t rotateLeft(std::uint32_t x, int bits) { return (x << bits) | (x >> (32 - bits)); }

//! folds one block of 64 bytes into the state (a, b, c, d)
void foldBlock(const unsigned char* block, std::array<std::uint32_t, 4>& state,
               const std::array<std::uint32_t, 64>& constants) {
  std::array<std::uint32_t, 16> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (std::size_t i = 0; i < 64; ++i) {
    std::uint32_t f = 0;
    std::size_t word = 0;
    const std::size_t round = i / 16;
    if (round == 0) {
      f = (b & c) | (~b & d);
      word = i;
    } else if (round == 1) {
      f = (d & b) | (~d & c);
      word = (5 * i + 1) % 16;
    } else if (round == 2) {
      f = b ^ c ^ d;
      word = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      word = (7 * i) % 16;
    }
    const std::uint32_t next = b + rotateLeft(a + f + constants[i] + words[word], rotations[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::string md5HexDigest(const std::string& text) {
  static const std::array<std::uint32_t, 64> constants = sineConstants();
  std::array<std::uint32_t, 4> state = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  const std::size_t whole = text.size() / 64 * 64;
  for (std::size_t start = 0; start < whole; start += 64) {
    foldBlock(reinterpret_cast<const unsigned char*>(text.data() + start), state, constants);
  }
  // The rest, a 1 bit, zeros up to 56 bytes past a block's start and the message's length in
  // bits (64 bits, least significant byte first) make one or two last blocks.
  std::string tail = text.substr(whole);
  tail.push_back(static_cast<char>(0x80));
  while (tail.size() % 64 != 56) tail.push_back('\0');
  const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8u;
  for (int i = 0; i < 8; ++i) tail.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
  for (std::size_t start = 0; start < tail.size(); start += 64) {
    foldBlock(reinterpret_cast<const unsigned char*>(tail.data() + start), state, constants);
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint32_t word : state) {
    for (int i = 0; i < 4; ++i) {
      const unsigned byte = (word >> (8 * i)) & 0xffu;
      hex.push_back(digits[byte >> 4]);
      hex.push_back(digits[byte & 0xfu]);
    }
  }
  return hex;
}
