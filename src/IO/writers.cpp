/*
 * Turns matrices whose rows are basis functions into printf-formatted, labelled text blocks,
 * appends them to result files (or to the staged copy appendTarget names), writes real-space
 * wave-function plots, and prints matrices as aligned columns. Each *Text function first checks
 * the label counts, then has labelledTableText require every value to be finite and build the
 * whole block as a string; only then does appendText open the file, write the block in one call
 * and close it. A complex matrix becomes a block of real parts followed by a block of imaginary
 * parts. The Locked writers hold the unnamed OpenMP critical section, which every unnamed critical
 * construct of the program shares, and raise a caught exception again once it is left.
 */
#include "IO/writers.h"

#include <omp.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "IO/resultFiles.h"
#include "utils/errors.h"

namespace {

struct FileCloser {
  // std::unique_ptr calls its deleter only for a non-null pointer, so a CFile from a failed fopen
  // never reaches fclose.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;

// The blocks are printf-formatted, so they are written through C streams. A file
// that grows through a run goes to its staged copy while the run stages it.
CFile openForAppending(const std::string& filename) {
  // Mode "a" puts every write at the current end of the file, so successive blocks follow one
  // another and a missing file is created.
  CFile file(std::fopen(appendTarget(filename).c_str(), "a"));
  // The message names the file the caller asked for, not the staged path appendTarget may return.
  if (!file) throwWithErrorLine("could not open " + filename + " for appending");
  return file;
}

//! closes an appended file; an "ERROR: " line naming it when a byte could not be written
void closeAppended(CFile file, const std::string& filename) { closeWrittenFile(file.release(), filename); }

// Writes exactly description.size() bytes followed by one line end; only the plot writer uses it,
// while the matrix blocks build their description line with appendDescription.
void writeDescription(std::FILE* file, const std::string& description) {
  std::fwrite(description.data(), 1, description.size(), file);
  std::fputc('\n', file);
}

// Callers build the whole text before calling this, so a failed label check or a non-finite value
// throws before the file is even opened and leaves it as it was.
void appendText(const std::string& filename, const std::string& text) {
  CFile file = openForAppending(filename);
  std::fwrite(text.data(), 1, text.size(), file.get());
  // Buffered bytes may only fail when the stream is closed, so the close goes through
  // closeAppended, which reports such a failure as an error line naming the file.
  closeAppended(std::move(file), filename);
}

// labelledTableText takes one row label per row by index, so the row count must equal the number
// of labels before any text is built.
void checkRows(const std::string& filename, const std::vector<std::string>& labels, Eigen::Index rows) {
  if (rows != static_cast<Eigen::Index>(labels.size()))
    throwWithErrorLine("matrix for " + filename + " has " + std::to_string(rows) + " rows, but there are " +
                       std::to_string(labels.size()) + " basis functions");
}

void checkSquare(const std::string& filename, const std::vector<std::string>& labels, Eigen::Index rows,
                 Eigen::Index cols) {
  // A basis-by-basis matrix uses the labels for both its rows and its columns, so both dimensions
  // must equal the label count.
  checkRows(filename, labels, rows);
  if (cols != static_cast<Eigen::Index>(labels.size()))
    throwWithErrorLine("matrix for " + filename + " has " + std::to_string(cols) + " columns, but there are " +
                       std::to_string(labels.size()) + " basis functions");
}

//! appends printf-formatted text to text
template <typename... Values>
void appendFormatted(std::string& text, const char* format, Values... values) {
  // A 64-byte stack buffer holds one formatted cell in the common case; snprintf returns the
  // length the full output needs, even when it had to truncate.
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, format, values...);
  // A negative result means the format itself failed, which points to a wrong format string rather
  // than to the data.
  if (length < 0) throw std::logic_error(std::string("cannot format with ") + format);
  // The buffer must also hold the terminating NUL, so a length of 63 fits but one of 64 does not.
  if (static_cast<size_t>(length) < sizeof buffer) {
    text.append(buffer, static_cast<size_t>(length));
    return;
  }
  // For a longer cell (for example a very long label under "%20s") the text is formatted a second
  // time into a buffer one byte larger than its length, and the NUL is left out of the append.
  std::string wide(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(&wide[0], wide.size(), format, values...);
  text.append(wide, 0, static_cast<size_t>(length));
}

void appendDescription(std::string& text, const std::string& description) {
  text += description;
  text += '\n';
}

//! the description line, a header of the column labels and a row per basis function,
//! the labels and values in the given printf formats
std::string labelledTableText(const std::string& filename, const std::string& description,
                              const std::vector<std::string>& rowLabels, const std::vector<std::string>& columnLabels,
                              const char* columnLabelFormat, const char* valueFormat, const Eigen::MatrixXd& matrix) {
  // requireFiniteResults receives the flat index of a value; Eigen's default storage is
  // column-major, so the row is the index modulo the row count and the column is the quotient. For
  // example, with 3 rows index 7 gives row 1 and column 2.
  requireFiniteResults(matrix.data(), static_cast<std::size_t>(matrix.size()), filename, [&](std::size_t i) {
    const auto row = static_cast<std::size_t>(static_cast<Eigen::Index>(i) % matrix.rows());
    const auto col = static_cast<std::size_t>(static_cast<Eigen::Index>(i) / matrix.rows());
    // the description's lines, as one line
    std::string title;
    std::istringstream lines(description);
    // Joins the description's words with single spaces, so the "\n" that splittedText puts in the
    // description does not split the message. For example, "S \n Real parts" becomes "S Real
    // parts".
    for (std::string word; lines >> word;) title += (title.empty() ? "" : " ") + word;
    return "the element (" + rowLabels[row] + ", " + columnLabels[col] + ") of the matrix \"" + title + "\"";
  });
  std::string text;
  appendDescription(text, description);
  // The header's first cell uses the same 20-character width as the row labels, so the column
  // titles sit above their values.
  appendFormatted(text, "%20s", "basisfunction");
  for (const std::string& label : columnLabels) appendFormatted(text, columnLabelFormat, label.c_str());
  text += '\n';
  for (Eigen::Index row = 0; row < matrix.rows(); ++row) {
    // Each row begins with its label; checkRows has already made sure there is one label per row.
    appendFormatted(text, "%20s", rowLabels[static_cast<std::size_t>(row)].c_str());
    for (Eigen::Index col = 0; col < matrix.cols(); ++col) appendFormatted(text, valueFormat, matrix(row, col));
    text += '\n';
  }
  return text;
}

//! the blocks of the real and of the imaginary parts of a complex matrix, as formatReal formats them
template <typename RealFormatter>
std::string splittedText(RealFormatter formatReal, const Eigen::MatrixXcd& matrix, const std::string& description) {
  // The real block comes first, then the imaginary block. Each part is copied into a plain real
  // matrix so formatReal gets the same type a real caller passes. The appended " \n Real parts"
  // makes the block's description line two lines in the file.
  std::string text = formatReal(Eigen::MatrixXd(matrix.real()), description + " \n Real parts");
  text += formatReal(Eigen::MatrixXd(matrix.imag()), description + " \n Imag parts");
  return text;
}

// A complex matrix's two blocks are written inside the program-wide (unnamed)
// critical section, so that they stay together. An exception must not cross the
// border of the region, so it is carried out and thrown again once the lock is released.
void appendTextLocked(const std::string& filename, const std::string& text) {
  // Stays null unless the append throws; the exception is stored here because it may not leave the
  // critical region.
  std::exception_ptr failure;
#pragma omp critical
  {
    try {
      appendText(filename, text);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The lock has been released at this point, so the stored exception can be raised again without
  // leaving the region in a broken state.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::string basisFunctionLabel(const localFunction& function) {
  const AtomPtr& atom = function.getAtom();
  // The atom index is shifted by one so labels count atoms from 1.
  return atom->getElementSymbolForPrinting() + std::to_string(atom->getIndex() + 1) + "_" + function.getName();
}

std::string basisFunctionsTimesBandsMatrixText(const std::string& filename,
                                               const std::vector<std::string>& basisFunctionLabels,
                                               const std::string& description, const Eigen::MatrixXd& matrix) {
  // Only the rows are checked, because the columns are bands and there may be any number of them.
  checkRows(filename, basisFunctionLabels, matrix.rows());
  std::vector<std::string> bands;
  // The bands get 1-based titles; a matrix with 3 columns gives "band 1", "band 2" and "band 3".
  for (Eigen::Index band = 0; band < matrix.cols(); ++band) bands.push_back("band " + std::to_string(band + 1));
  return labelledTableText(filename, description, basisFunctionLabels, bands, " %12s", " %12.8f", matrix);
}

std::string basisFunctionsTimesBasisFunctionsMatrixText(const std::string& filename,
                                                        const std::vector<std::string>& basisFunctionLabels,
                                                        const std::string& description,
                                                        const Eigen::MatrixXd& matrix) {
  checkSquare(filename, basisFunctionLabels, matrix.rows(), matrix.cols());
  return labelledTableText(filename, description, basisFunctionLabels, basisFunctionLabels, " %20s", " %20.8f",
                           matrix);
}

std::string basisFunctionsTimesBandsMatrixSplittedText(const std::string& filename,
                                                       const std::vector<std::string>& basisFunctionLabels,
                                                       const Eigen::MatrixXcd& matrix,
                                                       const std::string& description) {
  // The lambda binds filename and the labels, so the real and imaginary halves each pass through
  // the same row check and the same finiteness check.
  return splittedText(
      [&](const Eigen::MatrixXd& part, const std::string& partDescription) {
        return basisFunctionsTimesBandsMatrixText(filename, basisFunctionLabels, partDescription, part);
      },
      matrix, description);
}

std::string basisFunctionsTimesBasisFunctionsMatrixSplittedText(const std::string& filename,
                                                                const std::vector<std::string>& basisFunctionLabels,
                                                                const Eigen::MatrixXcd& matrix,
                                                                const std::string& description) {
  return splittedText(
      [&](const Eigen::MatrixXd& part, const std::string& partDescription) {
        return basisFunctionsTimesBasisFunctionsMatrixText(filename, basisFunctionLabels, partDescription, part);
      },
      matrix, description);
}

void writeFormattedBasisFunctionsTimesBandsMatrix(const std::string& filename,
                                                  const std::vector<std::string>& basisFunctionLabels,
                                                  const std::string& description, Eigen::MatrixXd matrix) {
  // The block is built in full before appendText opens the file, so a failed check appends
  // nothing.
  appendText(filename, basisFunctionsTimesBandsMatrixText(filename, basisFunctionLabels, description, matrix));
}

void writeFormattedBasisFunctionsTimesBasisFunctionsMatrix(const std::string& filename,
                                                           const std::vector<std::string>& basisFunctionLabels,
                                                           const std::string& description,
                                                           Eigen::MatrixXd matrix) {
  appendText(filename, basisFunctionsTimesBasisFunctionsMatrixText(filename, basisFunctionLabels, description, matrix));
}

void writeFormattedBasisFunctionsTimesBandsMatrixSplitted(const std::string& filename,
                                                          const std::vector<std::string>& basisFunctionLabels,
                                                          const Eigen::MatrixXcd& matrix,
                                                          const std::string& description) {
  // Both halves are formatted outside the lock and appended inside it with a single write, so the
  // lock is held only for the file work and blocks from other threads cannot fall between the two
  // halves.
  appendTextLocked(filename,
                   basisFunctionsTimesBandsMatrixSplittedText(filename, basisFunctionLabels, matrix, description));
}

void writeFormattedBasisFunctionsTimesBasisFunctionsMatrixSplitted(
    const std::string& filename, const std::vector<std::string>& basisFunctionLabels,
    const Eigen::MatrixXcd& matrix, const std::string& description) {
  appendTextLocked(filename, basisFunctionsTimesBasisFunctionsMatrixSplittedText(filename, basisFunctionLabels,
                                                                                 matrix, description));
}

void writeRealspaceWavefunctionFile(const std::string& filename, const Eigen::MatrixXd& plotCoordinatesReal,
                                    const Eigen::VectorXcd& realspaceWavefunction,
                                    const std::string& description) {
  // Coordinates, when present, must have three columns and one row per wave-function value. An
  // empty set of points passes and yields a file that holds only the description line.
  if ((plotCoordinatesReal.rows() > 0 && plotCoordinatesReal.cols() != 3) ||
      plotCoordinatesReal.rows() != realspaceWavefunction.size())
    throwWithErrorLine("plot " + filename + " has " + std::to_string(plotCoordinatesReal.rows()) + " points of " +
                       std::to_string(plotCoordinatesReal.cols()) + " coordinates and " +
                       std::to_string(realspaceWavefunction.size()) + " wavefunction values");
  // commit is only reached after every point has been printed; an exception thrown before it skips
  // the call.
  ResultCFile file(filename);
  writeDescription(file.get(), description);
  for (Eigen::Index j = 0; j < plotCoordinatesReal.rows(); ++j) {
    const double x = plotCoordinatesReal(j, 0);
    const double y = plotCoordinatesReal(j, 1);
    const double z = plotCoordinatesReal(j, 2);
    // The distance is measured from the first point, so the first line shows 0 and a point at (3,
    // 4, 0) after a first point at the origin shows 5.
    const double dx = x - plotCoordinatesReal(0, 0);
    const double dy = y - plotCoordinatesReal(0, 1);
    const double dz = z - plotCoordinatesReal(0, 2);
    const double distance = std::sqrt(dy * dy + dz * dz + dx * dx);
    std::fprintf(file.get(), "%12.4f %12.4f %12.4f %12.4f %12.5e %12.5e\n", x, y, z, distance,
                 realspaceWavefunction(j).real(), realspaceWavefunction(j).imag());
  }
  file.commit();
}

void writeRealspaceWavefunctionFileLocked(const std::string& filename, const Eigen::MatrixXd& plotCoordinatesReal,
                                          const Eigen::VectorXcd& realspaceWavefunction,
                                          const std::string& description) {
  // This follows the same pattern as appendTextLocked, and it uses the same unnamed critical
  // section, so plot files and complex matrix blocks never interleave with each other.
  std::exception_ptr failure;
#pragma omp critical
  {
    try {
      writeRealspaceWavefunctionFile(filename, plotCoordinatesReal, realspaceWavefunction, description);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

namespace {
//! room for one value in "%g": sign, six digits, point, exponent of up to three digits
constexpr std::size_t alignedValueRoom = 24;
//! values below which the text is made on the calling thread
constexpr Eigen::Index alignedValuesForThreads = 4096;
}  // namespace

// A stream measures the width by printing every value once more through a stream of its
// own; for the band overlaps of a large cell (hundreds of thousands of values) that took
// longer than the products behind them. Each value is printed once here, on all threads.
std::string alignedMatrixText(const Eigen::MatrixXd& matrix) {
  const Eigen::Index rows = matrix.rows(), cols = matrix.cols();
  // An empty matrix returns here, which also keeps the total text length below from being computed
  // as zero minus one.
  if (rows == 0 || cols == 0) return std::string();
  using Value = std::array<char, alignedValueRoom>;
  // Each value gets a fixed-size slot, in row-major order at index i * cols + j, so threads can
  // fill slots without sharing memory.
  std::vector<Value> values(static_cast<std::size_t>(rows * cols));
  std::vector<unsigned char> lengths(values.size());
  // Each thread keeps its own widest value, and the max reduction merges them when the loop ends.
  std::size_t width = 0;
#pragma omp parallel for schedule(static) reduction(max : width) if (rows * cols >= alignedValuesForThreads)
  // The loop runs in parallel only from alignedValuesForThreads values up; below that the cost of
  // starting threads would outweigh the work.
  for (Eigen::Index i = 0; i < rows; ++i) {
    for (Eigen::Index j = 0; j < cols; ++j) {
      const auto slot = static_cast<std::size_t>(i * cols + j);
      const int length = std::snprintf(values[slot].data(), alignedValueRoom, "%g", matrix(i, j));
      lengths[slot] = static_cast<unsigned char>(length);
      width = std::max(width, static_cast<std::size_t>(length));
    }
  }
  // every row takes the same room: its values, the spaces between them, its line end
  const std::size_t rowLength = static_cast<std::size_t>(cols) * (width + 1);
  // The string is pre-filled with spaces, which provides both the left padding and the separators.
  // It is one character shorter than rows * rowLength because the last row has no line end.
  std::string text(static_cast<std::size_t>(rows) * rowLength - 1, ' ');
#pragma omp parallel for schedule(static) if (rows * cols >= alignedValuesForThreads)
  for (Eigen::Index i = 0; i < rows; ++i) {
    // Each iteration writes only its own row's range of the string, so the parallel writes never
    // overlap.
    char* row = &text[static_cast<std::size_t>(i) * rowLength];
    for (Eigen::Index j = 0; j < cols; ++j) {
      const auto slot = static_cast<std::size_t>(i * cols + j);
      const std::size_t end = static_cast<std::size_t>(j + 1) * (width + 1) - 1;
      // A value ends just before position end, which keeps it right-aligned. For example, with
      // width 4 a 2-character value in column 0 fills positions 2 and 3, and position 4 holds the
      // separator.
      std::copy_n(values[slot].data(), lengths[slot], row + end - lengths[slot]);
    }
    // A row's last slot (for example position 14 when cols is 3 and width is 4) holds its line
    // end; the last row has no such slot in the string.
    if (i + 1 < rows) row[rowLength - 1] = '\n';
  }
  return text;
}
