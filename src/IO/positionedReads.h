#pragma once
// Positioned reads (pread) of an open file descriptor: they leave no file position behind,
// so several threads may read one descriptor side by side.

#include <cstdint>

//! reads length bytes at offset of the open file descriptor into destination, retrying a read
//! that a signal interrupted; false when a read fails (errno says why) or the file ends before
//! the last byte (errno is then 0)
bool readAllAt(int descriptor, char* destination, std::uint64_t length, std::uint64_t offset);
