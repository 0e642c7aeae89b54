#pragma once
// Names of parameterised test cases. Without a name a case is shown by the bytes
// of its parameter, which for a structure holding strings include addresses that
// change from run to run; these give every case a name that reads and stays.

#include <cctype>
#include <string>

#include "IO/BinaryFile.h"
#include "IO/byteOrder.h"

//! text turned into a case name: every run of characters other than letters and
//! digits becomes one underscore, none at either end; "empty" when nothing is left
inline std::string readableTestName(const std::string& text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "empty" : name;
}

//! the way a binary file is read, as a case name
inline std::string accessTestName(BinaryFile::Access access) {
  return access == BinaryFile::Access::memoryMapped ? "MemoryMapped" : "Buffered";
}

//! a byte order relative to this machine's, as a case name
inline std::string byteOrderTestName(ByteOrder order) {
  return order == ByteOrder::native ? "NativeOrder" : "ForeignOrder";
}
