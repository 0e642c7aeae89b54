/*
 * Checks the matrix writers of IO/writers.h against literal expected text: blocks of basis
 * functions times bands or times basis functions, their split real and imaginary forms, the
 * functions that return a block as text instead of appending it, basis function labels, the
 * real-space wavefunction file and aligned matrix text. The block writers append to one file, so
 * the fixture deletes that file before each test and every expectation is the whole file. The
 * parameterised BlockText suite pairs each appending writer with its text function and requires
 * byte equality, and a parallel test checks that concurrent appends never interleave.
 */
#include "IO/writers.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <complex>
#include <limits>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Atom.h"
#include "common/UnitCell.h"
#include "common/localFunction.h"

namespace {

// Reads in binary so bytes are compared without newline translation; a file that does not exist
// yields an empty string, which the size check at the end of the refusal test relies on.
std::string readWholeFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class WritersTest : public ::testing::Test {
 protected:
  // The block writers append, so a file left by an earlier test would sit in front of this test's
  // output; a failed remove, when no file exists, is ignored.
  void SetUp() override { std::remove(file.c_str()); }
  const std::string file = "matrices.tervane";
  // Labels of different lengths show that the label column is right-aligned to a fixed width.
  const std::vector<std::string> labels{"Ga1_4s", "As2_4p_y"};
};

// The label column is 20 characters wide and each band column 13, a space and a 12-character
// number with 8 decimals: 0.5 becomes "   0.50000000" and 0.0 prints as 0.00000000.
TEST_F(WritersTest, BandsBlockMatchesTheDocumentedLayout) {
  Eigen::MatrixXd matrix(2, 2);
  matrix << 0.5, -0.25, 1.0, 0.0;
  writeFormattedBasisFunctionsTimesBandsMatrix(file, labels, "example", matrix);
  EXPECT_EQ(readWholeFile(file),
            "example\n"
            "       basisfunction       band 1       band 2\n"
            "              Ga1_4s   0.50000000  -0.25000000\n"
            "            As2_4p_y   1.00000000   0.00000000\n");
}

TEST_F(WritersTest, BasisBlockMatchesTheDocumentedLayout) {
  Eigen::MatrixXd matrix(2, 2);
  matrix << 1.0, 0.25, 0.25, 1.0;
  writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(file, labels, "example", matrix);
  EXPECT_EQ(readWholeFile(file),
            "example\n"
            "       basisfunction               Ga1_4s             As2_4p_y\n"
            "              Ga1_4s           1.00000000           0.25000000\n"
            "            As2_4p_y           0.25000000           1.00000000\n");
}

// Both calls append to one file: a matrix with no columns still writes its header and label lines,
// and a matrix with no rows, with an empty label list, writes only the title and the header with
// band 1 to band 3.
TEST_F(WritersTest, NoColumnsGivesLabelsOnlyAndNoRowsGivesTitlesOnly) {
  writeFormattedBasisFunctionsTimesBandsMatrix(file, labels, "no bands", Eigen::MatrixXd(2, 0));
  writeFormattedBasisFunctionsTimesBandsMatrix(file, {}, "no functions", Eigen::MatrixXd(0, 3));
  EXPECT_EQ(readWholeFile(file),
            "no bands\n"
            "       basisfunction\n"
            "              Ga1_4s\n"
            "            As2_4p_y\n"
            "no functions\n"
            "       basisfunction       band 1       band 2       band 3\n");
}

// A title holding a newline is written as given, and the second block follows the first directly
// with no separating blank line.
TEST_F(WritersTest, SecondCallAppendsWithoutBlankLine) {
  Eigen::MatrixXd matrix(1, 1);
  matrix << 2.0;
  writeFormattedBasisFunctionsTimesBandsMatrix(file, {"H1_1s"}, "first\nsecond line", matrix);
  writeFormattedBasisFunctionsTimesBandsMatrix(file, {"H1_1s"}, "again", matrix);
  EXPECT_EQ(readWholeFile(file),
            "first\nsecond line\n"
            "       basisfunction       band 1\n"
            "               H1_1s   2.00000000\n"
            "again\n"
            "       basisfunction       band 1\n"
            "               H1_1s   2.00000000\n");
}

// The first label is exactly 20 characters and fills its column; the second is 21 and shifts its
// row right by one, and -12345.5 needs 15 characters, so widths are minimums and nothing is cut.
TEST_F(WritersTest, LongLabelsAndNumbersAreWrittenWholeAndPushTheRow) {
  Eigen::MatrixXd matrix(2, 1);
  matrix << -12345.5, 0.125;
  writeFormattedBasisFunctionsTimesBandsMatrix(file, {"Mo123_4f_x(x^2-3y^2)", "Mo1234_4f_x(x^2-3y^2)"}, "d",
                                               matrix);
  EXPECT_EQ(readWholeFile(file),
            "d\n"
            "       basisfunction       band 1\n"
            "Mo123_4f_x(x^2-3y^2) -12345.50000000\n"
            "Mo1234_4f_x(x^2-3y^2)   0.12500000\n");
}

// Each split block opens with the title, a space, a newline and " Real parts" or " Imag parts";
// the imaginary block is written even though every imaginary part here is zero.
TEST_F(WritersTest, SplittedBandsWriterGivesRealThenImaginaryBlockEvenWhenImaginaryIsZero) {
  Eigen::MatrixXcd matrix(2, 1);
  matrix << std::complex<double>(0.5, 0.0), std::complex<double>(-1.0, 0.0);
  writeFormattedBasisFunctionsTimesBandsMatrixSplitted(file, labels, matrix, "kpoint 1");
  EXPECT_EQ(readWholeFile(file),
            "kpoint 1 \n Real parts\n"
            "       basisfunction       band 1\n"
            "              Ga1_4s   0.50000000\n"
            "            As2_4p_y  -1.00000000\n"
            "kpoint 1 \n Imag parts\n"
            "       basisfunction       band 1\n"
            "              Ga1_4s   0.00000000\n"
            "            As2_4p_y   0.00000000\n");
}

TEST_F(WritersTest, SplittedBasisWriterSeparatesRealAndImaginaryParts) {
  Eigen::MatrixXcd matrix(2, 2);
  matrix << std::complex<double>(1, 0), std::complex<double>(0.25, -0.5), std::complex<double>(0.25, 0.5),
      std::complex<double>(1, 0);
  writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(file, labels, matrix, "S");
  EXPECT_EQ(readWholeFile(file),
            "S \n Real parts\n"
            "       basisfunction               Ga1_4s             As2_4p_y\n"
            "              Ga1_4s           1.00000000           0.25000000\n"
            "            As2_4p_y           0.25000000           1.00000000\n"
            "S \n Imag parts\n"
            "       basisfunction               Ga1_4s             As2_4p_y\n"
            "              Ga1_4s           0.00000000          -0.50000000\n"
            "            As2_4p_y           0.50000000           0.00000000\n");
}

// One writer paired with its text function; name becomes the suffix of the generated test name.
struct BlockTextCase {
  std::string name;
  //! appends the block of m to file
  std::function<void(const std::string& file, const std::vector<std::string>& labels, const Eigen::MatrixXcd& m)>
      write;
  //! the same block as text
  std::function<std::string(const std::string& file, const std::vector<std::string>& labels,
                            const Eigen::MatrixXcd& m)>
      text;
};

// Deriving from WritersTest makes each parameter start from a deleted file, so the whole file
// equals one block.
class BlockText : public WritersTest, public ::testing::WithParamInterface<BlockTextCase> {};

// A k-point's blocks are made as text inside the parallel loop and written later in
// k-point order: the text must be byte for byte what the writer appends, also for a
// number far wider than its column.
TEST_P(BlockText, IsExactlyWhatTheWriterAppends) {
  // 1e70 printed with %.8f is about 80 characters, far wider than any column, and 3e40 does the
  // same in the imaginary block of the split cases.
  Eigen::MatrixXcd matrix(2, 2);
  matrix << std::complex<double>(1e70, -0.125), std::complex<double>(0.25, -1e-9),
      std::complex<double>(-12345.5, 0.5), std::complex<double>(1.0, 3e40);
  // The file starts empty, so what it holds after this append is exactly one block.
  GetParam().write(file, labels, matrix);
  const std::string text = GetParam().text(file, labels, matrix);
  EXPECT_EQ(text, readWholeFile(file));
  // 128 bytes hold the roughly 80 characters of 1e70 with 8 decimals; finding it followed by a
  // space proves the number was written whole before the next column.
  char wide[128];
  std::snprintf(wide, sizeof wide, "%.8f", 1e70);
  EXPECT_NE(text.find(std::string(wide) + " "), std::string::npos) << text;
}

// The non-split writers take real matrices, so only the real parts reach them; imaginary parts are
// covered by the split cases alone.
Eigen::MatrixXd realPart(const Eigen::MatrixXcd& m) { return m.real(); }

// The name generator returns the case name, giving tests such as
// Writers/BlockText.IsExactlyWhatTheWriterAppends/Bands.
INSTANTIATE_TEST_SUITE_P(
    Writers, BlockText,
    ::testing::Values(
        BlockTextCase{"Bands",
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        writeFormattedBasisFunctionsTimesBandsMatrix(f, l, "d", realPart(m));
                      },
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        return basisFunctionsTimesBandsMatrixText(f, l, "d", realPart(m));
                      }},
        BlockTextCase{"Basis",
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(f, l, "d", realPart(m));
                      },
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        return basisFunctionsTimesBasisFunctionsMatrixText(f, l, "d", realPart(m));
                      }},
        BlockTextCase{"SplittedBands",
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        writeFormattedBasisFunctionsTimesBandsMatrixSplitted(f, l, m, "kpoint 1");
                      },
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        return basisFunctionsTimesBandsMatrixSplittedText(f, l, m, "kpoint 1");
                      }},
        BlockTextCase{"SplittedBasis",
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(f, l, m, "S");
                      },
                      [](const std::string& f, const std::vector<std::string>& l, const Eigen::MatrixXcd& m) {
                        return basisFunctionsTimesBasisFunctionsMatrixSplittedText(f, l, m, "S");
                      }}),
    [](const ::testing::TestParamInfo<BlockTextCase>& info) { return info.param.name; });

TEST_F(WritersTest, ConcurrentSplittedWritersKeepEachMatrixContiguous) {
  const int matrices = 64;
#pragma omp parallel for
  for (int k = 0; k < matrices; ++k) {
    Eigen::MatrixXcd matrix = Eigen::MatrixXcd::Constant(2, 3, std::complex<double>(k, -k));
    writeFormattedBasisFunctionsTimesBandsMatrixSplitted(file, labels, matrix, "kpoint " + std::to_string(k));
  }
  // The order of k-points is not assumed: each block's k is read from its own title, and the ten
  // lines of a k-point, title, part line, header and two rows for each of the real and imaginary
  // halves, must follow one another.
  std::istringstream text(readWholeFile(file));
  std::string line;
  int blocks = 0;
  while (std::getline(text, line)) {
    // The 7 skipped characters are "kpoint "; stoi stops at the trailing space of the title.
    const int k = std::stoi(line.substr(7));
    std::string partLine, titles, row1, row2;
    std::getline(text, partLine);
    std::getline(text, titles);
    std::getline(text, row1);
    std::getline(text, row2);
    // The expected row is 20 + 3 × 13 = 59 characters, within the 64-byte buffer; the real part of
    // every element is k, so the row shows k three times.
    char expectedRow[64];
    std::snprintf(expectedRow, sizeof expectedRow, "              Ga1_4s %12.8f %12.8f %12.8f", double(k),
                  double(k), double(k));
    ASSERT_EQ(partLine, " Real parts");
    ASSERT_EQ(row1, expectedRow);
    std::getline(text, line);
    ASSERT_EQ(line, "kpoint " + std::to_string(k) + " ");
    std::getline(text, partLine);
    ASSERT_EQ(partLine, " Imag parts");
    // The header and both rows of the imaginary half are skipped; only its title and part line are
    // compared.
    for (int skip = 0; skip < 3; ++skip) std::getline(text, line);
    ++blocks;
  }
  EXPECT_EQ(blocks, matrices);
}

// Three rows against two labels, a 2 × 3 or 1 × 1 basis matrix against two labels, and the text
// function with a mismatched size all throw.
TEST_F(WritersTest, MatrixOfOtherSizeThanTheBasisIsRefused) {
  EXPECT_THROW(writeFormattedBasisFunctionsTimesBandsMatrix(file, labels, "d", Eigen::MatrixXd(3, 1)),
               std::runtime_error);
  EXPECT_THROW(writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(file, labels, "d", Eigen::MatrixXd(2, 3)),
               std::runtime_error);
  EXPECT_THROW(writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(file, labels, Eigen::MatrixXcd(1, 1), "d"),
               std::runtime_error);
  EXPECT_THROW(basisFunctionsTimesBandsMatrixSplittedText(file, labels, Eigen::MatrixXcd(3, 1), "d"),
               std::runtime_error);
  // Nothing may reach the file before a refusal; an empty file and a file never created both read
  // as an empty string.
  EXPECT_EQ(readWholeFile(file), "");
}

// The folder does not exist, so opening for appending fails and the message must name the path.
TEST_F(WritersTest, UnwritableFileIsReportedByName) {
  try {
    writeFormattedBasisFunctionsTimesBandsMatrix("no-such-folder/m.tervane", labels, "d", Eigen::MatrixXd(2, 1));
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "could not open no-such-folder/m.tervane for appending");
  }
}

// A basis function as the local basis builds it: only the quantum numbers
// and the atom matter for the label.
class LabelledFunction : public localFunction {
 public:
  // Sets the inherited members directly; the label test shows that n, l, m and the atom are what
  // the labels are built from.
  LabelledFunction(int n, int l, int m, AtomPtr atom) {
    _n = n;
    _l = l;
    _m = m;
    _atom = atom;
  }
};

// The element symbol is trimmed and capitalised (" AS" to As, "mo" to Mo), the atom number counts
// from one (11 gives 12), and l with m gives the name: l=1, m=-1 is p_y and l=2, m=2 is d_x^2-y^2.
TEST(BasisFunctionLabelTest, SymbolForPrintingAtomNumberFromOneAndFunctionName) {
  auto cell = boost::make_shared<UnitCell>();
  cell->setLatticeReal(Eigen::Matrix3d::Identity());
  cell->setLatticeRec(Eigen::Matrix3d::Identity());
  const auto ga = boost::make_shared<Atom>(0, "Ga", Eigen::Vector3d::Zero(), cell);
  const auto as = boost::make_shared<Atom>(1, " AS", Eigen::Vector3d::Constant(0.25), cell);
  const auto mo = boost::make_shared<Atom>(11, "mo", Eigen::Vector3d::Zero(), cell);
  const std::vector<boost::shared_ptr<LabelledFunction>> functions{
      boost::make_shared<LabelledFunction>(4, 0, 0, ga), boost::make_shared<LabelledFunction>(4, 1, -1, as),
      boost::make_shared<LabelledFunction>(4, 2, 2, mo)};
  EXPECT_EQ(basisFunctionLabels(functions), (std::vector<std::string>{"Ga1_4s", "As2_4p_y", "Mo12_4d_x^2-y^2"}));
}

// The fourth column is the distance from the first point: (4,6,3) − (1,2,3) = (3,4,0) gives 5, and
// (1,2,-9) gives 12; values keep 6 significant digits, so 12345.678 becomes 1.23457e+04, and
// 1.00000e-300 takes up its leading space.
TEST(RealspaceWavefunctionFileTest, WritesPointsDistancesFromTheFirstPointAndValues) {
  Eigen::MatrixXd points(3, 3);
  points << 1.0, 2.0, 3.0,  //
      4.0, 6.0, 3.0,        //
      1.0, 2.0, -9.0;
  Eigen::VectorXcd values(3);
  values << std::complex<double>(0.5, -0.25), std::complex<double>(-1.5e-7, 0.0),
      std::complex<double>(12345.678, 1e-300);
  writeRealspaceWavefunctionFile("plot", points, values, "#tervane Spin 1 Kpoint 1 Band 1");
  EXPECT_EQ(readWholeFile("plot"),
            "#tervane Spin 1 Kpoint 1 Band 1\n"
            "      1.0000       2.0000       3.0000       0.0000  5.00000e-01 -2.50000e-01\n"
            "      4.0000       6.0000       3.0000       5.0000 -1.50000e-07  0.00000e+00\n"
            "      1.0000       2.0000      -9.0000      12.0000  1.23457e+04 1.00000e-300\n");
}

// Unlike the block writers this one truncates, so only the second call's title and row remain.
TEST(RealspaceWavefunctionFileTest, RewritesAnExistingFile) {
  Eigen::MatrixXd point = Eigen::MatrixXd::Zero(1, 3);
  Eigen::VectorXcd value = Eigen::VectorXcd::Zero(1);
  writeRealspaceWavefunctionFile("plot2", point, value, "first");
  writeRealspaceWavefunctionFile("plot2", point, value, "second");
  EXPECT_EQ(readWholeFile("plot2"),
            "second\n      0.0000       0.0000       0.0000       0.0000  0.00000e+00  0.00000e+00\n");
}

TEST(RealspaceWavefunctionFileTest, FailuresNameTheFile) {
  Eigen::MatrixXd points = Eigen::MatrixXd::Zero(2, 3);
  try {
    writeRealspaceWavefunctionFile("no-such-folder/plot", points, Eigen::VectorXcd::Zero(2), "d");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "could not open no-such-folder/plot for writing");
  }
  // Two points with one value are refused.
  EXPECT_THROW(writeRealspaceWavefunctionFile("plot3", points, Eigen::VectorXcd::Zero(1), "d"), std::runtime_error);
}

}  // namespace

// The aligned text is what a stream of default format prints for the matrix, on matrices
// of every width of value: the independent truth is the stream itself.
TEST(AlignedMatrixText, PrintsWhatADefaultStreamPrints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Eigen::MatrixXd> cases;
  cases.push_back(Eigen::MatrixXd::Constant(1, 1, 0.75));
  // Covers negative zero and exponents from -300 to +300, whose widths differ greatly between
  // columns.
  cases.push_back((Eigen::MatrixXd(2, 3) << 1, 0.5, -0.0, 1e-300, -1.2345678e+300, 42).finished());
  // NaN of either sign and both infinities must print as the stream prints them.
  cases.push_back((Eigen::MatrixXd(3, 2) << nan, -nan, inf, -inf, 1e-5, 123456789.0).finished());
  cases.push_back(Eigen::MatrixXd::Constant(4, 1, -3.0));
  // large enough for the threads, values of mixed widths
  Eigen::MatrixXd large(97, 113);
  // Entries are (-1.7)^e with e from -20 to 20, so signs alternate and widths vary, times 0.37 on
  // four entries in five; at (0,0) this is 1.7^-20 with factor 1.
  for (Eigen::Index i = 0; i < large.rows(); ++i)
    for (Eigen::Index j = 0; j < large.cols(); ++j)
      large(i, j) = std::pow(-1.7, static_cast<double>((i * 7 + j * 3) % 41 - 20)) * ((i + j) % 5 == 0 ? 1.0 : 0.37);
  cases.push_back(large);
  for (const Eigen::MatrixXd& matrix : cases) {
    std::ostringstream stream;
    stream << matrix;
    EXPECT_EQ(alignedMatrixText(matrix), stream.str()) << matrix.rows() << " x " << matrix.cols();
  }
  // A matrix with no rows or no columns gives empty text.
  EXPECT_EQ(alignedMatrixText(Eigen::MatrixXd(0, 3)), "");
  EXPECT_EQ(alignedMatrixText(Eigen::MatrixXd(2, 0)), "");
}
