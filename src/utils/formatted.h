#pragma once
// printf-style text of one line or field of a result file, of whatever length it takes.

#include <cstdio>
#include <string>
#include <vector>

template <typename... Args>
std::string formatted(const char* format, Args... args) {
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), format, args...);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

template <typename... Args>
std::string formatted(const std::string& format, Args... args) {
  return formatted(format.c_str(), args...);
}
