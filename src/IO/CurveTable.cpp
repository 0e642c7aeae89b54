/*
 * Gathers a table of doubles block of columns by block and writes it as right-aligned
 * fixed-notation text. setColumns copies each block row-major into a Segment and records extremes
 * through _observe; past the held-bytes limit, _spool joins neighbouring held segments and appends
 * them to a scratch file, leaving each only an offset. write takes one entry width from those
 * extremes, then pulls blocks of rows back through _readRows into a full-width buffer, formats the
 * rows on several threads and writes them in order.
 */
#include "IO/CurveTable.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "IO/fixedNotationTable.h"
#include "IO/positionedReads.h"
#include "PAW/ParallelRegionError.h"
#include "utils/errors.h"

namespace {

//! entries of a block of rows worth formatting on several threads
constexpr Eigen::Index parallelFormattingEntries = 16384;

// Negative decimals are taken as 0, so the size never wraps.
std::vector<char> entryBuffer(int decimals) {
  return std::vector<char>(static_cast<size_t>(std::max(decimals, 0)) + widestIntegerPart);
}

}  // namespace

CurveTable::CurveTable(const std::string& besidePath, Eigen::Index rows, Eigen::Index columns, size_t heldBytes,
                       size_t rowBlockBytes)
    : _rows(rows), _columns(columns), _heldBytesLimit(heldBytes), _rowBlockBytes(rowBlockBytes) {
  if (rows < 0 || columns < 0) throw std::invalid_argument("CurveTable: negative size");
  const boost::filesystem::path path(besidePath);
  const boost::filesystem::path folder = path.has_parent_path() ? path.parent_path() : boost::filesystem::path();
  _resultName = path.filename().string();
  // unique_path turns each % into a random hex digit, e.g. "out.dat.3f2a-9c01.columns" in the
  // result's folder; only the name is made here, and the file waits for the first _spool.
  _scratchPath = (folder / boost::filesystem::unique_path(path.filename().string() + ".%%%%-%%%%.columns")).string();
  _columnSet.assign(static_cast<size_t>(columns), false);
}

CurveTable::~CurveTable() {
  if (_scratch != nullptr) std::fclose(_scratch);
}

void CurveTable::setColumns(Eigen::Index first, const Eigen::Ref<const Eigen::ArrayXXd>& block) {
  // Written as cols > _columns - first so that no sum can overflow: with 10 columns, first 8 and a
  // block of 3 columns, 3 > 2 throws.
  if (block.rows() != _rows || first < 0 || block.cols() > _columns - first)
    throw std::invalid_argument("CurveTable::setColumns: block outside the table");
  if (block.cols() == 0) return;
  for (Eigen::Index j = first; j < first + block.cols(); ++j) {
    if (_columnSet[static_cast<size_t>(j)]) throw std::invalid_argument("CurveTable::setColumns: column set twice");
    _columnSet[static_cast<size_t>(j)] = true;
  }
  // Copied row-major whatever the layout of block, so each row of a segment is one contiguous run
  // for _readRows.
  Segment segment{first, block.cols(), std::vector<double>(static_cast<size_t>(block.size())), 0};
  for (Eigen::Index i = 0; i < _rows; ++i) {
    double* row = segment.held.data() + i * block.cols();
    for (Eigen::Index j = 0; j < block.cols(); ++j) {
      row[j] = block(i, j);
      _observe(row[j]);
    }
  }
  _setColumns += block.cols();
  _heldBytes += segment.held.size() * sizeof(double);
  _segments.push_back(std::move(segment));
  // Held bytes restart at 0 after each spool, so later blocks gather again up to the limit before
  // the next one.
  if (_heldBytes > _heldBytesLimit) _spool();
}

std::string CurveTable::_scratchFailure(const std::string& what, int error) const {
  return "could not " + what + " the scratch file of " + _resultName + " (" + _scratchPath + "): " +
         std::strerror(error);
}

void CurveTable::_observe(double value) {
  if (std::isfinite(value)) {
    if (!_anyFinite) {
      _anyFinite = true;
      _largest = _smallest = value;
    } else {
      _largest = std::max(_largest, value);
      _smallest = std::min(_smallest, value);
    }
    _anyNegativeSign = _anyNegativeSign || std::signbit(value);
    return;
  }
  // "nan", "-nan", "inf", "-inf" whatever the decimals
  std::vector<char> buffer = entryBuffer(0);
  _nonFiniteWidth = std::max(_nonFiniteWidth, fixedText(buffer, value, 0));
}

void CurveTable::_spool() {
  if (_scratch == nullptr) {
    // The name is only needed while the file is created: once open it is removed, so that
    // no run, however it ends, leaves the scratch file behind.
    _scratch = std::fopen(_scratchPath.c_str(), "w+bx");
    if (_scratch == nullptr) throwWithErrorLine(_scratchFailure("create", errno));
    std::remove(_scratchPath.c_str());
  }
  // Held blocks of neighbouring columns (a file's bonds arrive in column order) go out as
  // one block: every block costs a read per block of rows when the table is written.
  std::vector<Segment> segments;
  segments.reserve(_segments.size());
  // A run grows only while neighbours in list order are both still held and the next starts where
  // the last ends; a spooled segment stands alone. Held columns 0-3 and 4-5 become one segment of
  // first 0 and width 6, each row copying 4 values to column 0 and 2 to column 4.
  for (size_t runStart = 0; runStart < _segments.size();) {
    size_t runEnd = runStart + 1;
    Eigen::Index width = _segments[runStart].width;
    if (!_segments[runStart].held.empty()) {
      while (runEnd < _segments.size() && !_segments[runEnd].held.empty() &&
             _segments[runEnd - 1].first + _segments[runEnd - 1].width == _segments[runEnd].first) {
        width += _segments[runEnd++].width;
      }
    }
    if (runEnd == runStart + 1) {
      segments.push_back(std::move(_segments[runStart]));
    } else {
      Segment merged{_segments[runStart].first, width, std::vector<double>(static_cast<size_t>(_rows * width)), 0};
      Eigen::Index column = 0;
      for (size_t k = runStart; k < runEnd; ++k) {
        const Segment& part = _segments[k];
        for (Eigen::Index i = 0; i < _rows; ++i) {
          std::copy(part.held.begin() + i * part.width, part.held.begin() + (i + 1) * part.width,
                    merged.held.begin() + i * width + column);
        }
        column += part.width;
      }
      segments.push_back(std::move(merged));
    }
    runStart = runEnd;
  }
  _segments.swap(segments);
  for (Segment& segment : _segments) _spoolSegment(segment);
  _heldBytes = 0;
}

void CurveTable::_spoolSegment(Segment& segment) {
  if (segment.held.empty()) return;
  if (std::fwrite(segment.held.data(), sizeof(double), segment.held.size(), _scratch) != segment.held.size()) {
    throwWithErrorLine(_scratchFailure("write", errno));
  }
  // The file is only appended to, so the running size before this write is where these values
  // start.
  segment.offset = _scratchSize;
  _scratchSize += static_cast<long long>(segment.held.size() * sizeof(double));
  // Swapping releases the capacity; the empty vector is also what marks the segment as spooled.
  std::vector<double>().swap(segment.held);
}

void CurveTable::_readRows(Eigen::Index first, Eigen::Index count, std::vector<double>& block) {
  // Zeroing is needed only when some column was never set; otherwise every entry is overwritten
  // below.
  if (_setColumns < _columns) std::fill(block.begin(), block.begin() + count * _columns, 0.0);
  std::vector<double> values;
  for (const Segment& segment : _segments) {
    const double* source = nullptr;
    if (!segment.held.empty()) {
      source = segment.held.data() + first * segment.width;
    } else {
      values.resize(static_cast<size_t>(count * segment.width));
      // 8 bytes per double: a segment at byte 1600000 of width 4, read from row 1000, starts at
      // 1600000 + 32000.
      const long long offset = segment.offset + static_cast<long long>(first * segment.width) * 8;
      // Read past the stream's buffer: a seek through it fills 4 KiB for every segment, and a
      // table of many narrow segments read a row or two at a time re-read the file many times.
      if (!readAllAt(fileno(_scratch), reinterpret_cast<char*>(values.data()), values.size() * sizeof(double),
                     static_cast<std::uint64_t>(offset))) {
        // a scratch file that ends early was damaged under the run
        const int error = errno;
        // A read that found the file short may leave errno 0, so EIO gives the message a reason.
        throwWithErrorLine(_scratchFailure("read", error != 0 ? error : EIO));
      }
      source = values.data();
    }
    for (Eigen::Index i = 0; i < count; ++i) {
      std::copy(source + i * segment.width, source + (i + 1) * segment.width,
                block.begin() + i * _columns + segment.first);
    }
  }
}

// With 2 decimals, largest 123.456 and smallest -5 give "123.46" and "-5.00", so width 6 unless a
// non-finite or zero entry is wider.
size_t CurveTable::_entryWidth(int decimals, std::vector<char>& buffer) const {
  size_t width = _nonFiniteWidth;
  if (_anyFinite) {
    width = std::max(width, fixedText(buffer, _largest, decimals));
    width = std::max(width, fixedText(buffer, _smallest, decimals));
    // -0.0 and values that round to zero keep their sign
    if (_anyNegativeSign) width = std::max(width, fixedText(buffer, -0.0, decimals));
  }
  // the columns nobody set are zeros
  if (_setColumns < _columns) width = std::max(width, fixedText(buffer, 0.0, decimals));
  return width;
}

void CurveTable::write(std::ostream& out, int decimals) {
  if (_rows == 0 || _columns == 0) return;
  // Buffered writes must reach the file before _readRows reads it by descriptor, past the stream.
  if (_scratch != nullptr && std::fflush(_scratch) != 0) throwWithErrorLine(_scratchFailure("write", errno));
  std::vector<char> probe = entryBuffer(decimals);
  const size_t width = _entryWidth(decimals, probe);

  const size_t rowBytes = static_cast<size_t>(_columns) * sizeof(double);
  // Rows per block: 4 MiB over 1000 columns (8000 bytes a row) gives 524 rows, never fewer than 1
  // nor more than _rows.
  const Eigen::Index blockRows =
      std::min<Eigen::Index>(_rows, std::max<Eigen::Index>(1, static_cast<Eigen::Index>(_rowBlockBytes / rowBytes)));
  std::vector<double> block(static_cast<size_t>(blockRows * _columns));
  std::vector<std::string> lines(static_cast<size_t>(blockRows));
  for (Eigen::Index first = 0; first < _rows; first += blockRows) {
    const Eigen::Index count = std::min(blockRows, _rows - first);
    _readRows(first, count, block);
    // Rows are independent texts: formatted side by side, written in order.
    ParallelRegionError error;
#pragma omp parallel if (count * _columns >= parallelFormattingEntries)
    {
      // fixedText writes into its buffer, so each thread has its own.
      std::vector<char> buffer = entryBuffer(decimals);
#pragma omp for schedule(static)
      for (Eigen::Index i = 0; i < count; ++i) error.run([&] {
        std::string& line = lines[static_cast<size_t>(i)];
        line.clear();
        // The newline goes before every row but the first, which leaves no line end after the
        // last.
        if (first + i > 0) line += '\n';
        const double* row = block.data() + i * _columns;
        for (Eigen::Index j = 0; j < _columns; ++j) {
          const size_t length = fixedText(buffer, row[j], decimals);
          if (j > 0) line += ' ';
          // width was taken from the extremes, so it is at least length here and the entry ends
          // right-aligned.
          line.append(width - length, ' ');
          line.append(buffer.data(), length);
        }
      });
    }
    // An exception may not leave an OpenMP region, so failures inside go through error and come
    // out here.
    error.rethrow();
    for (Eigen::Index i = 0; i < count; ++i) out << lines[static_cast<size_t>(i)];
  }
}
