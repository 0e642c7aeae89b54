// The number tables of the curve files against the text a C++ stream in fixed notation
// gives for every entry, aligned as a stream aligns with a field width: the widest entry
// of the table sets the width of all.

#include "IO/fixedNotationTable.h"

#include <gtest/gtest.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

//! the table as a stream writes it entry by entry
std::string streamTable(const Eigen::MatrixXd& table, int decimals) {
  // Two passes: each entry is first formatted alone with the same fixed precision to find the
  // longest text, then every entry is padded to that length. For example, 1.0 and -22.5 at 2
  // decimals give "1.00" and "-22.50", so the width is 6.
  std::size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      std::ostringstream entry;
      entry.setf(std::ios::fixed, std::ios::floatfield);
      entry.precision(decimals);
      entry << table(i, j);
      width = std::max(width, entry.str().size());
    }
  }
  std::ostringstream text;
  text.setf(std::ios::fixed, std::ios::floatfield);
  text.precision(decimals);
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    // Rows are joined by '\n' with none after the last, and entries by one blank, so a table with
    // no rows gives the empty string.
    if (i > 0) text << '\n';
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      if (j > 0) text << ' ';
      // A stream resets its width after each formatted output, so it must be set again before
      // every entry.
      text.width(static_cast<std::streamsize>(width));
      text << table(i, j);
    }
  }
  return text.str();
}

// name becomes the suffix of the test's name, so each case needs a distinct name that a test name
// may hold.
struct TableCase {
  const char* name;
  Eigen::MatrixXd table;
  int decimals;
};

std::vector<TableCase> tableCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  Eigen::MatrixXd curves(4, 3);
  curves << -10.5, 0.0, 1.25e-7,  //
      -0.0, 3.14159265358979, -2.5e-6,  //
      0.000005, 0.0000049999, 123456.789,  //
      -7.0, 1e-300, 2.5;
  Eigen::MatrixXd special(2, 3);
  special << nan, -nan, infinity,  //
      -infinity, 1e300, -0.0;
  Eigen::MatrixXd halves(1, 4);
  // At 0 decimals these ties are rounded just as the stream rounds them, since the expected text
  // comes from the stream itself.
  halves << 0.5, 1.5, 2.5, -0.5;
  return {{"curves", curves, 5},
          {"fifteenDecimals", curves, 15},
          {"noDecimals", halves, 0},
          {"notANumberAndInfinities", special, 3},
          {"oneEntry", Eigen::MatrixXd::Constant(1, 1, -1.0 / 3.0), 8},
          {"empty", Eigen::MatrixXd(0, 3), 5}};
}

class FixedNotationTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(FixedNotationTable, IsTheTextOfAStreamAlignedToTheWidestEntry) {
  const TableCase& c = GetParam();
  std::ostringstream out;
  writeFixedNotationTable(out, c.table, c.decimals);
  EXPECT_EQ(out.str(), streamTable(c.table, c.decimals));
}

INSTANTIATE_TEST_SUITE_P(Tables, FixedNotationTable, ::testing::ValuesIn(tableCases()),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(FixedNotationTableLayout, RightAlignsEveryEntryToTheWidestOfTheWholeTable) {
  Eigen::MatrixXd table(2, 2);
  table << 1.0, -22.5, 0.0, 3.25;
  std::ostringstream out;
  writeFixedNotationTable(out, table, 2);
  // "-22.50" sets the width 6, so "1.00" and "0.00" get two leading blanks, and "3.25" gets two
  // plus the separating blank.
  EXPECT_EQ(out.str(), "  1.00 -22.50\n  0.00   3.25");
}

}  // namespace
