#pragma once
// A table of energy curves written as text: fixed notation, every entry
// right-aligned to the widest entry of the whole table, one blank between
// entries, one line per row and no line end after the last row. The columns
// arrive block by block (a bond's curves over all energies) in any order, the
// file wants them row by row: a table of orbital-wise curves holds tens of
// millions of entries, so beyond a bound the blocks go to a scratch file beside
// the result file and come back a few rows at a time.

#include <Eigen/Core>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

//! a table of rows x columns doubles, set by blocks of columns and written as text
class CurveTable {
 public:
  //! bytes of columns held in memory before the table moves them to its scratch file
  static constexpr size_t defaultHeldBytes = size_t(16) << 20;
  //! bytes of rows read back from the scratch file at a time while writing
  static constexpr size_t defaultRowBlockBytes = size_t(4) << 20;

  //! a table of rows x columns, all zero until set; a scratch file, when needed,
  //! is made in the folder of besidePath (the result file's path)
  CurveTable(const std::string& besidePath, Eigen::Index rows, Eigen::Index columns,
             size_t heldBytes = defaultHeldBytes, size_t rowBlockBytes = defaultRowBlockBytes);
  //! closes the scratch file, which leaves nothing behind
  ~CurveTable();
  CurveTable(const CurveTable&) = delete;
  CurveTable& operator=(const CurveTable&) = delete;

  //! the columns first .. first + block.cols() - 1 become block (rows x any width);
  //! each column is set at most once. An "ERROR: " line and ReportedError when the
  //! scratch file cannot take them.
  void setColumns(Eigen::Index first, const Eigen::Ref<const Eigen::ArrayXXd>& block);
  //! whether the table holds its columns in a scratch file
  bool spooled() const { return _scratch != nullptr; }
  //! the whole table with decimals places after the point, the same text as
  //! printf's "%.*f" for every entry
  void write(std::ostream& out, int decimals);

 private:
  //! one block of columns: row-major values in memory, or their place in the scratch file
  struct Segment {
    Eigen::Index first;  //!< first column of the table
    Eigen::Index width;  //!< number of columns
    std::vector<double> held;  //!< rows x width, row-major; empty once spooled
    long long offset;  //!< byte offset of the row-major values in the scratch file, once spooled
  };

  //! opens the scratch file and moves every held segment into it
  void _spool();
  //! appends segment's values to the scratch file and releases them
  void _spoolSegment(Segment& segment);
  //! rows first .. first + count - 1 of every column into block (count x columns, row-major)
  void _readRows(Eigen::Index first, Eigen::Index count, std::vector<double>& block);
  //! the widest text of any entry
  size_t _entryWidth(int decimals, std::vector<char>& buffer) const;
  //! notes value for the widest entry
  void _observe(double value);
  //! the text of the "ERROR: " line when the scratch file cannot be used for what
  std::string _scratchFailure(const std::string& what, int error) const;

  //! file name of the result file the table is written to, for messages
  std::string _resultName;
  //! where the scratch file is created (a fresh name beside the result file)
  std::string _scratchPath;
  //! rows (energies) of the table
  Eigen::Index _rows;
  //! columns of the table
  Eigen::Index _columns;
  //! bytes of columns held in memory at most
  size_t _heldBytesLimit;
  //! bytes of rows read back at a time
  size_t _rowBlockBytes;
  //! the blocks set so far, in the order they were set
  std::vector<Segment> _segments;
  //! bytes of the segments held in memory
  size_t _heldBytes = 0;
  //! number of columns set so far
  Eigen::Index _setColumns = 0;
  //! per column: whether setColumns has given it
  std::vector<bool> _columnSet;
  //! the scratch file, already removed from its folder; null while the columns are held
  std::FILE* _scratch = nullptr;
  //! bytes written to the scratch file
  long long _scratchSize = 0;

  // The length of an entry's text grows with the magnitude of its rounded value and
  // with a sign, so the extremes of the finite values and whether any carries a sign
  // bound the width without formatting every entry twice; the rare non-finite entries
  // are measured one by one.
  //! whether any finite value has been set
  bool _anyFinite = false;
  //! the largest and the smallest finite value set
  double _largest = 0.0;
  double _smallest = 0.0;
  //! whether any finite value set has its sign bit (negative values and -0.0)
  bool _anyNegativeSign = false;
  //! the widest text of a non-finite value set ("nan", "-inf", ...), 0 when none
  size_t _nonFiniteWidth = 0;
};
