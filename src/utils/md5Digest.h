#pragma once
// The MD5 message digest (RFC 1321) of a file's bytes, as ABINIT records it of each
// data set it reads, so that a calculation's data sets can be recognised by it.

#include <string>

//! the MD5 digest of text's bytes, as 32 lowercase hexadecimal digits
std::string md5HexDigest(const std::string& text);
