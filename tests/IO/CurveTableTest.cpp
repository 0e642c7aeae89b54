// A curve table given column block by column block is written with the same
// bytes as the whole table formatted at once by printf, whether its columns stay
// in memory or go through the scratch file and come back a few rows at a time.

#include "IO/CurveTable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "IO/runLogCapture.h"
#include "support/sharedData.h"
#include "utils/errors.h"

namespace fs = boost::filesystem;
using ::testing::HasSubstr;

namespace {

//! the table as a whole: every entry through printf's "%.*f", the widest text of all
//! entries found by measuring each, entries right-aligned to it, one blank between
//! entries and a line end between rows
std::string printfTable(const Eigen::ArrayXXd& table, int decimals) {
  std::vector<std::vector<std::string>> texts(static_cast<size_t>(table.rows()));
  size_t width = 0;
  for (Eigen::Index i = 0; i < table.rows(); ++i) {
    for (Eigen::Index j = 0; j < table.cols(); ++j) {
      char text[512];
      std::snprintf(text, sizeof text, "%.*f", decimals, table(i, j));
      texts[static_cast<size_t>(i)].emplace_back(text);
      width = std::max(width, texts[static_cast<size_t>(i)].back().size());
    }
  }
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '\n';
    for (size_t j = 0; j < texts[i].size(); ++j) {
      if (j > 0) out += ' ';
      out += std::string(width - texts[i][j].size(), ' ') + texts[i][j];
    }
  }
  return out;
}

//! one block of columns as the bond-curve writer gives it
struct Block {
  Eigen::Index first;
  Eigen::Index width;
};

struct TableCase {
  std::string name;
  Eigen::Index rows;
  Eigen::Index columns;
  std::vector<Block> blocks;  //!< in the order they are set; columns in none stay zero
  int decimals;
  Eigen::Index rowsPerRead;  //!< rows read back from the scratch file at a time
  std::vector<double> special;  //!< values placed first, row by row, over the random ones
};

std::ostream& operator<<(std::ostream& out, const TableCase& c) { return out << c.name; }

//! values over many magnitudes and both signs, the case's special values first
Eigen::ArrayXXd tableOf(const TableCase& c) {
  std::mt19937 generator(20261213);
  std::uniform_real_distribution<double> exponent(-9.0, 3.0);
  std::bernoulli_distribution negative(0.4);
  Eigen::ArrayXXd table(c.rows, c.columns);
  for (Eigen::Index j = 0; j < c.columns; ++j) {
    for (Eigen::Index i = 0; i < c.rows; ++i) {
      table(i, j) = (negative(generator) ? -1.0 : 1.0) * std::pow(10.0, exponent(generator));
    }
  }
  for (size_t k = 0; k < c.special.size(); ++k) {
    table(static_cast<Eigen::Index>(k) % c.rows, static_cast<Eigen::Index>(k) / c.rows % c.columns) = c.special[k];
  }
  // the columns of no block are zeros in the written table
  std::vector<bool> set(static_cast<size_t>(c.columns), false);
  for (const Block& b : c.blocks)
    for (Eigen::Index j = b.first; j < b.first + b.width; ++j) set[static_cast<size_t>(j)] = true;
  for (Eigen::Index j = 0; j < c.columns; ++j)
    if (!set[static_cast<size_t>(j)]) table.col(j).setZero();
  return table;
}

//! the table's text through a CurveTable that holds heldBytes in memory
std::string curveTableText(const TableCase& c, const Eigen::ArrayXXd& table, const std::string& folder,
                           size_t heldBytes, bool* spooled) {
  CurveTable curves(folder + "/COOPCAR.tervane", c.rows, c.columns, heldBytes,
                    static_cast<size_t>(c.rowsPerRead * c.columns) * sizeof(double));
  for (const Block& b : c.blocks) curves.setColumns(b.first, table.middleCols(b.first, b.width));
  *spooled = curves.spooled();
  std::ostringstream out;
  curves.write(out, c.decimals);
  return out.str();
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Columns: energy, then per spin the average pair and the bonds' curve pairs; the
// writer sets each spin's average after its bonds.
const TableCase tableCases[] = {
    {"OnePair", 9, 5, {{0, 1}, {3, 2}, {1, 2}}, 5, 4, {}},
    {"RowsEndOnABlockBoundary", 12, 7, {{0, 1}, {3, 4}, {1, 2}}, 5, 4, {}},
    {"RowsEndOneAfterABlockBoundary", 13, 7, {{0, 1}, {3, 2}, {5, 2}, {1, 2}}, 5, 4, {}},
    {"OneRowAtATime", 6, 7, {{0, 1}, {3, 2}, {5, 2}, {1, 2}}, 5, 1, {}},
    {"OneReadForAllRows", 6, 7, {{0, 1}, {3, 2}, {5, 2}, {1, 2}}, 5, 100, {}},
    {"SpinPolarisedOrbitalwise", 11, 1 + 2 * (2 + 2 * 5),
     {{0, 1}, {3, 2}, {5, 8}, {1, 2}, {15, 2}, {17, 8}, {13, 2}}, 5, 3, {}},
    {"SignedZerosAndValuesRoundingToZero", 5, 5, {{0, 1}, {3, 2}, {1, 2}}, 5, 2,
     {0.0, -0.0, -4e-6, 4e-6, -0.0, 0.0, 1e-300, -1e-300}},
    {"OnlyNegativeZeroCarriesTheSign", 4, 3, {{0, 3}}, 3, 2,
     {0.0, 0.25, 0.5, -0.0, 0.125, 0.75, 0.0, -0.0, 0.5, 0.5, 0.375, 0.0}},
    {"RoundingAddsADigit", 5, 5, {{0, 1}, {3, 2}, {1, 2}}, 5, 2, {9999.999996, -999.9999951, 99.999995}},
    {"LargeMagnitudes", 5, 5, {{0, 1}, {3, 2}, {1, 2}}, 2, 2, {1e22, -3.5e18, 1.7976931348623157e308}},
    {"NotANumberAndInfinities", 5, 5, {{0, 1}, {3, 2}, {1, 2}}, 0, 2, {nan, inf, -inf, -nan}},
    {"ManyDecimals", 6, 5, {{0, 1}, {3, 2}, {1, 2}}, 14, 4, {}},
    {"ColumnsNobodySet", 6, 7, {{0, 1}, {5, 2}}, 5, 4, {}},
    {"ZerosOfColumnsNobodySetBesideNotANumber", 3, 3, {{1, 1}}, 5, 2, {nan, nan, nan, nan, -nan, nan}},
    {"AllPositiveAndShort", 4, 3, {{0, 3}}, 1, 2, {0.5, 1.0, 0.25, 0.75, 0.125, 0.0625, 0.03, 0.02, 0.01, 0.2, 0.3, 0.4}},
};

class CurveTableText : public ::testing::TestWithParam<TableCase> {};

TEST_P(CurveTableText, EqualsTheWholeTableFormattedByPrintfHeldOrSpooled) {
  const TableCase& c = GetParam();
  const Eigen::ArrayXXd table = tableOf(c);
  const std::string expected = printfTable(table, c.decimals);
  const std::string folder = makeScratchFolder("curve-table-" + c.name);

  bool spooled = true;
  EXPECT_EQ(curveTableText(c, table, folder, CurveTable::defaultHeldBytes, &spooled), expected);
  EXPECT_FALSE(spooled);
  // a bound of one byte spools at the first block, half the blocks' bytes in the middle
  size_t half = 0;
  for (const Block& b : c.blocks) half += static_cast<size_t>(b.width * c.rows) * sizeof(double) / 2;
  for (const size_t heldBytes : {size_t(1), half}) {
    SCOPED_TRACE(heldBytes);
    EXPECT_EQ(curveTableText(c, table, folder, heldBytes, &spooled), expected);
    EXPECT_TRUE(spooled);
  }
  // the scratch file leaves no trace in the folder
  EXPECT_TRUE(fs::is_empty(folder));
}

INSTANTIATE_TEST_SUITE_P(Tables, CurveTableText, ::testing::ValuesIn(tableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(CurveTableScratch, IsGoneFromItsFolderWhileTheTableStillReadsIt) {
  const std::string folder = makeScratchFolder("curve-table-gone");
  const TableCase c{"Gone", 8, 5, {{0, 1}, {3, 2}, {1, 2}}, 5, 3, {}};
  const Eigen::ArrayXXd table = tableOf(c);
  CurveTable curves(folder + "/COBICAR.tervane", c.rows, c.columns, 1, 3 * 5 * sizeof(double));
  curves.setColumns(0, table.leftCols(1));
  ASSERT_TRUE(curves.spooled());
  EXPECT_TRUE(fs::is_empty(folder));
  curves.setColumns(3, table.middleCols(3, 2));
  curves.setColumns(1, table.middleCols(1, 2));
  std::ostringstream out;
  curves.write(out, c.decimals);
  EXPECT_EQ(out.str(), printfTable(table, c.decimals));
}

TEST(CurveTableScratch, ThatCannotBeCreatedEndsWithAnErrorLineNamingTheResultFile) {
  const std::string folder = makeScratchFolder("curve-table-no-folder") + "/missing";
  CurveTable curves(folder + "/COHPCAR.tervane", 4, 3, 0);
  RunLogCapture log;
  EXPECT_THROW(curves.setColumns(0, Eigen::ArrayXXd::Ones(4, 3)), ReportedError);
  EXPECT_THAT(log.text(), HasSubstr("ERROR: could not create the scratch file of COHPCAR.tervane"));
}

//! a tmpfs of bytes mounted on folder while this object lives, when this process may mount one
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, size_t bytes) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes);
    if (geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) _folder = folder;
  }
  ~SmallFileSystem() {
    if (!_folder.empty()) umount(_folder.c_str());
  }
  bool mounted() const { return !_folder.empty(); }

 private:
  std::string _folder;
};

// A full disk: a small tmpfs when this process may mount one.
TEST(CurveTableScratch, ThatFillsTheDiskEndsWithAnErrorLine) {
  const std::string folder = makeScratchFolder("curve-table-full-disk") + "/disk";
  const SmallFileSystem disk(folder, 65536);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system could be mounted (needs root)";
  {
    CurveTable curves(folder + "/COOPCAR.tervane", 1000, 100, 0);
    RunLogCapture log;
    EXPECT_THROW(
        {
          for (Eigen::Index j = 0; j < 100; ++j) curves.setColumns(j, Eigen::ArrayXXd::Constant(1000, 1, 0.5));
          std::ostringstream out;
          curves.write(out, 5);
        },
        ReportedError);
    EXPECT_THAT(log.text(), HasSubstr("ERROR: could not write the scratch file of COOPCAR.tervane"));
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(CurveTableColumns, OutsideTheTableOrSetTwiceAreRefused) {
  const std::string folder = makeScratchFolder("curve-table-misuse");
  CurveTable curves(folder + "/COOPCAR.tervane", 4, 3);
  EXPECT_THROW(curves.setColumns(2, Eigen::ArrayXXd::Ones(4, 2)), std::invalid_argument);
  EXPECT_THROW(curves.setColumns(0, Eigen::ArrayXXd::Ones(3, 1)), std::invalid_argument);
  EXPECT_THROW(curves.setColumns(-1, Eigen::ArrayXXd::Ones(4, 1)), std::invalid_argument);
  curves.setColumns(1, Eigen::ArrayXXd::Ones(4, 2));
  EXPECT_THROW(curves.setColumns(0, Eigen::ArrayXXd::Ones(4, 2)), std::invalid_argument);
}

}  // namespace
