/*
 * Writes a matrix as fixed-notation text, right-aligned to one common width. fixedText formats a
 * single value into a reused buffer. writeFixedNotationTable calls it twice for each entry: once
 * in a pass that finds the widest text, and again while building each row, so only one row's text
 * is held at a time.
 */
#include "IO/fixedNotationTable.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

std::size_t fixedText(std::vector<char>& buffer, double value, int decimals) {
  const std::to_chars_result written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  // to_chars fails when the buffer is too short. snprintf then measures the text, and the buffer
  // grows to hold it plus snprintf's terminating NUL.
  if (written.ec == std::errc()) return static_cast<std::size_t>(written.ptr - buffer.data());
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  buffer.resize(std::max(buffer.size(), static_cast<std::size_t>(length) + 1));
  std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  return static_cast<std::size_t>(length);
}

void writeFixedNotationTable(std::ostream& out, const Eigen::Ref<const Eigen::MatrixXd>& table, int decimals) {
  std::vector<char> buffer(static_cast<std::size_t>(std::max(decimals, 0)) + widestIntegerPart);
  std::size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    for (Eigen::Index j = 0; j < table.cols(); ++j) width = std::max(width, fixedText(buffer, table(i, j), decimals));
  }
  std::string line;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    line.clear();
    if (i > 0) line += '\n';
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      const std::size_t length = fixedText(buffer, table(i, j), decimals);
      if (j > 0) line += ' ';
      line.append(width - length, ' ');
      line.append(buffer.data(), length);
    }
    out << line;
  }
}
