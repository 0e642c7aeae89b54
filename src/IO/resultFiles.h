#pragma once
// Result files are never left half written. A file written in one go goes to a
// temporary file in the same folder, which replaces the target by a rename only
// when every byte has been written; a file that grows through a run (appended
// block by block) is staged the same way and replaced when the run ends well.
// A run that fails, for instance on a full disk, leaves the earlier run's files
// as they were.

#include <cstdio>
#include <cstddef>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

//! one result file written whole: open temporary(), write, then commit()
class ResultFileReplacement {
 public:
  //! chooses a fresh temporary name beside target; creates nothing yet. A target that
  //! exists and is no regular file (a FIFO, a device, a folder): an "ERROR: " line and
  //! ReportedError
  explicit ResultFileReplacement(const std::string& target);
  //! removes the temporary file unless it was committed
  ~ResultFileReplacement();
  ResultFileReplacement(const ResultFileReplacement&) = delete;
  ResultFileReplacement& operator=(const ResultFileReplacement&) = delete;

  const std::string& target() const { return _target; }
  const std::string& temporary() const { return _temporary; }
  //! renames the temporary file over the target (over its staged copy while
  //! the run stages it); an "ERROR: " line naming the target and ReportedError
  //! when that fails
  void commit();

 private:
  std::string _target;
  std::string _temporary;
  bool _committed = false;
  bool _inPlace = false;  //!< the target is a folder: opened in place, so the open fails as for any unwritable file
};

//! a text result file written through a C++ stream: stream() writes to the
//! temporary file, commit() checks, closes and renames it over the target
class ResultTextFile {
 public:
  //! opens the temporary file; an "ERROR: " line (openFailureLine, by default
  //! "could not open <target> for writing") and ReportedError when it cannot be created
  explicit ResultTextFile(const std::string& target, const std::string& openFailureLine = "");
  std::ofstream& stream() { return _stream; }
  const std::string& target() const { return _replacement.target(); }
  //! an "ERROR: " line naming the target and ReportedError when any byte could
  //! not be written (the target is then left as it was)
  void commit();

 private:
  ResultFileReplacement _replacement;
  std::ofstream _stream;
};

//! a text result file written through a C stream (printf formats)
class ResultCFile {
 public:
  //! as ResultTextFile
  explicit ResultCFile(const std::string& target);
  ~ResultCFile();
  ResultCFile(const ResultCFile&) = delete;
  ResultCFile& operator=(const ResultCFile&) = delete;
  std::FILE* get() const { return _file; }
  const std::string& target() const { return _replacement.target(); }
  //! as ResultTextFile::commit
  void commit();

 private:
  ResultFileReplacement _replacement;
  std::FILE* _file = nullptr;
};

//! a result file written piece by piece within one operation (a header, then
//! blocks appended by the matrix writers): while this object lives, every open
//! of appendTarget(target) reaches a staged copy; commit() replaces the target
//! with it, the destructor of an uncommitted one removes it
class StagedResultFile {
 public:
  explicit StagedResultFile(const std::string& target);
  ~StagedResultFile();
  StagedResultFile(const StagedResultFile&) = delete;
  StagedResultFile& operator=(const StagedResultFile&) = delete;
  //! the staged copy to write to (also what appendTarget(target) gives)
  const std::string& staged() const { return _staged; }
  //! an "ERROR: " line and ReportedError when the rename fails
  void commit();

 private:
  std::string _target;
  std::string _staged;
  bool _done = false;
};

//! a temporary name beside target, unique in its folder, registered for removal when
//! the run is interrupted
std::string temporaryResultName(const std::string& target);

//! from now on growing result files are staged (the driver's choice for a whole
//! run; stations used alone write their files in place)
void enableResultFileStaging();
//! a growing result file starts anew: with staging, appends to target go to a
//! staged copy (created by the first append) and the old target stays until
//! commitStagedResultFiles; without, the old target is removed at once
void retireResultFile(const std::string& target);
//! the file an append to target must open: its staged copy while it is staged,
//! else target itself
std::string appendTarget(const std::string& target);
//! appends text to the growing result file target (through appendTarget); an "ERROR: "
//! line with openFailure or writeFailure and ReportedError when it cannot be opened or
//! does not take every byte
void appendToResultFile(const std::string& target, const std::string& text, const std::string& openFailure,
                        const std::string& writeFailure);
//! the run ended well: every staged copy replaces its target; a target staged
//! but never appended to is removed, as its content belonged to an earlier run.
//! An "ERROR: " line and ReportedError when a rename fails.
void commitStagedResultFiles();
//! the run failed: the staged copies are removed, the targets stay as they were
void discardStagedResultFiles();

//! an "ERROR: " line naming target, the quantity and the value, and ReportedError, when value is
//! not finite: a NaN or an infinity in a result file is a failed calculation, never a result
void requireFiniteResult(double value, const std::string& target, const std::string& quantity);
//! as requireFiniteResult for the count numbers at values (a curve, a table, a list) before
//! they are written: all are checked in one cheap pass, and only for the first that is not
//! finite, values[i], is quantityOf(i) asked for the words that name it
void requireFiniteResults(const double* values, std::size_t count, const std::string& target,
                          const std::function<std::string(std::size_t)>& quantityOf);
//! "at <energy> eV", the energy with decimals places as the energy column of a result file
//! shows it, so that the row can be found
std::string atEnergyWords(double energy, int decimals);
//! as requireFiniteResult for every number of the text file at path, the result file target
//! in the making, as printf and streams write a number that is not finite ("nan", "-inf"); the
//! line that holds it names the quantity. Every result file passes here before it takes its
//! place, whichever writer wrote it.
void requireFiniteResultText(const std::string& path, const std::string& target);

//! checks a C stream after writing and closes it; an "ERROR: " line naming
//! what and ReportedError when any byte could not be written
void closeWrittenFile(std::FILE* file, const std::string& what);
