#pragma once
// Damaged copies of real calculations, and runs of the program on them within
// bounds of time and memory: the pieces of the damaged-input corpus tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

//! how a bounded run ended
struct BoundedRun {
  int exitStatus = -1;        //!< exit status; -1 when the program did not exit normally
  int signal = 0;             //!< the signal that ended it, 0 for a normal exit
  bool timedOut = false;      //!< killed at the time limit
  double seconds = 0;         //!< wall time
  long peakResidentKiB = 0;   //!< peak resident memory of the program
  std::string runLog;         //!< the run log "tervaneout" it left
  std::string standardOutput;
  std::string standardError;
};

//! the largest resident memory a damaged input may make the program take
constexpr long damagedRunMemoryLimitKiB = 2L * 1024 * 1024;
//! the longest a damaged input may make the program run, in seconds
constexpr double damagedRunTimeLimit = 60.0;

//! runs tervane in `folder` with `threads` OpenMP threads, killing it after
//! `timeLimit` seconds; measures its peak resident memory. The address space is
//! bounded as a safety net (8 GiB) unless TERVANE_CORPUS_NO_ADDRESS_LIMIT is set
//! in the test's environment (sanitizer builds reserve more). A non-zero
//! `fileSizeLimit` makes every write that would grow a file beyond that many
//! bytes fail as on a full disk (the signal such a write raises is ignored); a
//! non-zero `openFileLimit` bounds the open files of the program. With
//! `modesBindTheSuperuser` the program runs without the superuser's right to read and
//! write files whatever their mode, so that a file's mode keeps it out as it keeps out
//! another user. The run log is read only when "tervaneout" is a regular file (reading a
//! FIFO would wait). `environment` holds further variables of the program's
//! environment, each "NAME=value". With `standardOutputClosed` the program's standard
//! output is a pipe whose reading end is closed before it starts (a pager quit early), with
//! SIGPIPE at its default as a shell leaves it; standardOutput is then empty.
BoundedRun runTervaneBounded(const std::string& folder, double timeLimit = damagedRunTimeLimit, int threads = 2,
                             std::uintmax_t fileSizeLimit = 0, int openFileLimit = 0,
                             bool modesBindTheSuperuser = false, const std::vector<std::string>& environment = {},
                             bool standardOutputClosed = false);

//! a deep copy of a calculation folder (files and sub-folders) into a fresh
//! scratch folder named `name`; returns the copy's path
std::string copyCalculationFolder(const std::string& from, const std::string& name);

//! ways to damage one file of a copied calculation
namespace damage {
//! cuts the file to `fraction` of its length (0 leaves it empty)
void truncateToFraction(const std::string& file, double fraction);
//! cuts the file to `bytes` bytes
void truncateToBytes(const std::string& file, std::uintmax_t bytes);
//! replaces the first match of an ECMAScript regular expression in a text file;
//! false (file unchanged) when nothing matches
bool replaceFirst(const std::string& file, const std::string& pattern, const std::string& replacement);
//! writes `bytes` over the file's content at `offset`
void overwriteBytes(const std::string& file, std::uintmax_t offset, const std::string& bytes);
//! writes a value's bytes (in this machine's order) at `offset`
template <class T>
void overwriteValue(const std::string& file, std::uintmax_t offset, T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(&bytes[0], &value, sizeof(T));
  overwriteBytes(file, offset, bytes);
}
//! the `count` bytes of the file at `offset`; throws where the file holds fewer
std::string bytesAt(const std::string& file, std::uintmax_t offset, std::size_t count);
//! the value whose bytes (in this machine's order) stand at `offset`
template <class T>
T storedValue(const std::string& file, std::uintmax_t offset) {
  const std::string bytes = bytesAt(file, offset, sizeof(T));
  T value;
  std::memcpy(&value, bytes.data(), sizeof(T));
  return value;
}
//! reverses the byte order of every `wordSize`-byte word in [from, to)
void swapByteOrder(const std::string& file, int wordSize, std::uintmax_t from = 0,
                   std::uintmax_t to = UINTMAX_MAX);
//! XORs the byte at `offset` with `mask`
void flipByte(const std::string& file, std::uintmax_t offset, unsigned char mask = 0xff);
//! puts a FIFO (with no writer) in the file's place: a reader that opens it waits forever
void replaceByFifo(const std::string& file);
//! rewrites the text file as UTF-16 (little-endian, with its byte-order mark), as an editor may
//! save it: a NUL byte beside each of its bytes
void saveAsUtf16(const std::string& file);
//! the file's size in bytes
std::uintmax_t fileSize(const std::string& file);
//! byte offset of the payload of record `record` (counted from 0) of a Fortran sequential
//! file with 4-byte length markers in this machine's order; its leading marker is the 4
//! bytes before it. Throws when the file has fewer records.
std::uintmax_t fortranRecordPayload(const std::string& file, std::uintmax_t record);
}  // namespace damage

//! the values every count field of a file is set to, as text, with their categories
extern const std::vector<std::pair<std::string, std::string>> absurdCounts;
//! a control text that switches off everything but the projection and the charges, to
//! keep each run on a damaged reader input short
extern const std::string quietControlText;

//! one damaged input: a name shown on failure, a class for the counts, the
//! damage done to a fresh copy of the calculation, and what must follow
struct DamageCase {
  enum Outcome {
    refused,          //!< an "ERROR: " line in the run log and a non-zero exit
    warnedAndFinished,//!< a "WARNING: " line in the run log and exit status 0
    refusedOrFinished //!< either of the two (random damage that may miss anything that matters)
  };
  std::string name;
  std::string category;
  std::function<void(const std::string& folder)> apply;
  Outcome outcome = refused;
  //! text the run log must hold besides (a particular warning among the usual ones); none when empty
  std::string expectedLogText;
  //! runs the program on the damaged folder instead of a plain bounded run (a run stopped
  //! by a signal, a second run beside a first one); a plain run when empty
  std::function<BoundedRun(const std::string& folder)> run;
  //! what the folder must hold after the run: empty when it does, else what is wrong
  //! (an input overwritten, a temporary file left); no check when empty
  std::function<std::string(const std::string& folder)> check;
  //! OpenMP threads the run is started with
  int threads = 2;
  //! further variables of the run's environment, each "NAME=value" (OpenMP's settings)
  std::vector<std::string> environment;
  //! result files that must be byte for byte those of a run on the undamaged calculation
  //! (damage that changes nothing the calculation means); none when empty
  std::vector<std::string> sameResultFiles;
};

//! the time within which a run must refuse a FIFO, far below damagedRunTimeLimit: a run that
//! waits on one is cut off rather than waited for
constexpr double fifoRunTimeLimit = 20.0;
//! a case that puts a FIFO in place of file (relative to the calculation folder): the run must
//! refuse it within fifoRunTimeLimit with an "ERROR: " line naming it
DamageCase fifoCase(const std::string& file);

//! checks a run against what a case demands, within the time and memory bounds,
//! with no sanitizer report on standard error
::testing::AssertionResult endedAsExpected(const BoundedRun& run, DamageCase::Outcome outcome);

//! a case that saves file (relative to the calculation folder) as UTF-16: the run must refuse it
//! with an "ERROR: " line naming it as shownName (file when empty) and the line of its first NUL
//! byte (1, or 2 where the file begins with an empty line)
DamageCase utf16Case(const std::string& file, const std::string& shownName = "", int line = 1);

//! runs every case on a fresh copy of `calculation` with `controlText` as its
//! tervanein (unless the case writes its own), checks each, and prints one line
//! "CORPUS <category> <name> <ok|FAILED>" per case for the sanitizer script
void runDamageCorpus(const std::string& calculation, const std::string& controlText,
                     const std::vector<DamageCase>& cases);

//! `count` cases that flip random bytes of `file` (relative to the calculation
//! folder), seeded by `seed`; `count` comes from TERVANE_CORPUS_RANDOM_FLIPS in
//! the test's environment when set (default `defaultCount`)
std::vector<DamageCase> randomFlipCases(const std::string& calculation, const std::string& file,
                                        unsigned seed, int defaultCount = 0);
