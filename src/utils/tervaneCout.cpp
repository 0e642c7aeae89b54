#include "utils/tervaneCout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <boost/filesystem.hpp>

#include "common/parameters.h"
#include "utils/deferredChecks.h"
#include "utils/errors.h"
#include "utils/runSafety.h"

namespace {
constexpr std::streamsize runLogBufferSize = 4096;
//! temporary names tried for a new run log before the run gives up (each is random, so
//! a second one is taken only when another file happens to hold the first)
constexpr int runLogNameAttempts = 16;

//! passes the bytes of the log file on unchanged and remembers whether the last
//! one was a line end, so that a message meant to begin a line knows where the
//! log stands
class LineEndTrackingBuffer : public std::streambuf {
 public:
  explicit LineEndTrackingBuffer(std::streambuf* target) : _target(target) {}
  bool atLineStart() const { return _atLineStart; }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    _atLineStart = traits_type::to_char_type(character) == '\n';
    return _target->sputc(traits_type::to_char_type(character));
  }
  std::streamsize xsputn(const char_type* text, std::streamsize count) override {
    if (count > 0) _atLineStart = text[count - 1] == '\n';
    return _target->sputn(text, count);
  }
  int sync() override { return _target->pubsync(); }

 public:
  //! where the log stood before bytes that are dropped
  void standAtLineStart(bool atLineStart) { _atLineStart = atLineStart; }
  //! sends the bytes to target from now on; returns the one they went to
  std::streambuf* redirect(std::streambuf* target) {
    std::streambuf* previous = _target;
    _target = target;
    return previous;
  }

 private:
  std::streambuf* _target;
  bool _atLineStart = true;
};

//! refuses a run log that is not a regular file or none yet: a symbolic link (the log
//! would be written wherever it points), a FIFO (opening it would wait for a reader), a
//! device or a folder; one "ERROR: " line (on standard error, as there is no log) and
//! ReportedError
void checkRunLogIsAPlainFile() {
  struct stat status;
  if (::lstat(logFilename.c_str(), &status) != 0) return;
  if (S_ISLNK(status.st_mode)) {
    throwWithErrorLine(logFilename + " is a symbolic link; the run log is never written through one. Remove it "
                       "and run again.");
  }
  if (!S_ISREG(status.st_mode)) {
    throwWithErrorLine(logFilename + " is no regular file (a FIFO, a device or a folder); the run log is written "
                       "only into a regular file. Remove it and run again.");
  }
}

}  // namespace

// Destroyed in the reverse order: the stream flushes its rest through the tee and
// the tracker into the file before any of them goes.
boost::scoped_ptr<std::ofstream> tervaneOutFilestream;
namespace {
//! the log file's tracker and the stream over it that the tee writes to
boost::scoped_ptr<LineEndTrackingBuffer> logFileTracker;
boost::scoped_ptr<std::ostream> logFileTrackingStream;
}  // namespace
boost::scoped_ptr<tervaneTeeDevice> tervaneCoutDevice;
boost::scoped_ptr<tervaneTeeStream> tervaneCoutPtr;

void initializeOutputStreams() {
  tervaneCoutPtr.reset();
  tervaneCoutDevice.reset();
  logFileTrackingStream.reset();
  logFileTracker.reset();
  checkRunLogIsAPlainFile();
  // A fresh file, made under a temporary name and renamed over the old log: whatever
  // else links to the old log (a hard link from another folder) keeps its content, as
  // it does for the result files. Created exclusively and without following a link, so
  // that the file written is the one just made.
  std::string temporary;
  int descriptor = -1;
  int openError = 0;
  for (int attempt = 0; attempt < runLogNameAttempts && descriptor < 0; ++attempt) {
    temporary = boost::filesystem::unique_path(logFilename + ".%%%%-%%%%.part").string();
    registerTemporaryFile(temporary);
    descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    openError = errno;
    if (descriptor < 0 && openError != EEXIST) break;
  }
  if (descriptor >= 0) {
    ::close(descriptor);
    // Appending: the line of an interruption, written at the end by another thread, is
    // never overwritten by the rest of the log.
    tervaneOutFilestream.reset(new std::ofstream(temporary, std::ios::out | std::ios::app));
    openError = errno;
  }
  if (descriptor >= 0 && tervaneOutFilestream->good() && ::rename(temporary.c_str(), logFilename.c_str()) != 0) {
    openError = errno;
    tervaneOutFilestream.reset();
  }
  if (descriptor < 0 || !tervaneOutFilestream || !tervaneOutFilestream->good()) {
    tervaneOutFilestream.reset();
    if (descriptor >= 0) ::unlink(temporary.c_str());
    throwWithErrorLine("could not open " + logFilename + " for writing (" + std::strerror(openError) +
                       "); check the folder and its permissions.");
  }
  logFileTracker.reset(new LineEndTrackingBuffer(tervaneOutFilestream->rdbuf()));
  logFileTrackingStream.reset(new std::ostream(logFileTracker.get()));
  tervaneCoutDevice.reset(new tervaneTeeDevice(std::cout, *logFileTrackingStream));
  tervaneCoutPtr.reset(new tervaneTeeStream(*tervaneCoutDevice, runLogBufferSize));
  noteRunLogForInterruption(logFilename);
}

void flushRunLog() {
  if (tervaneCoutPtr) tervaneCoutPtr->flush();
}

bool runLogAtLineStart() {
  flushRunLog();
  return !logFileTracker || logFileTracker->atLineStart();
}

namespace {
//! keeps what one side of the run log gets while it is held; read whole by the thread that ends
//! an interrupted run, so every write and read is one step under a lock
class HeldText : public std::streambuf {
 public:
  //! the text kept, no longer kept
  std::string take() {
    const std::lock_guard<std::mutex> lock(_guard);
    std::string text;
    text.swap(_text);
    return text;
  }
  //! the text kept so far
  std::string copy() const {
    const std::lock_guard<std::mutex> lock(_guard);
    return _text;
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
    const std::lock_guard<std::mutex> lock(_guard);
    _text.push_back(traits_type::to_char_type(character));
    return character;
  }
  std::streamsize xsputn(const char_type* text, std::streamsize count) override {
    const std::lock_guard<std::mutex> lock(_guard);
    if (count > 0) _text.append(text, static_cast<std::size_t>(count));
    return count;
  }

 private:
  mutable std::mutex _guard;
  std::string _text;
};

//! what the run log got while held: its standard-output side and its file side
HeldText heldStandardOutput, heldFile;
std::streambuf* standardOutputTarget = nullptr;
std::streambuf* fileTarget = nullptr;
//! whether the log stood at a line start when it was held
bool heldAtLineStart = true;
}  // namespace

void holdRunLog() {
  if (!tervaneCoutPtr || fileTarget) return;
  flushRunLog();
  std::cout.flush();
  heldAtLineStart = logFileTracker->atLineStart();
  standardOutputTarget = std::cout.rdbuf(&heldStandardOutput);
  fileTarget = logFileTracker->redirect(&heldFile);
}

void releaseRunLog(bool keep) {
  if (!fileTarget) return;
  flushRunLog();
  std::cout.flush();
  std::cout.rdbuf(standardOutputTarget);
  logFileTracker->redirect(fileTarget);
  const std::string out = heldStandardOutput.take();
  const std::string file = heldFile.take();
  if (keep) {
    std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
    std::cout.flush();
    fileTarget->sputn(file.data(), static_cast<std::streamsize>(file.size()));
    fileTarget->pubsync();
  } else {
    logFileTracker->standAtLineStart(heldAtLineStart);
  }
  fileTarget = nullptr;
  standardOutputTarget = nullptr;
}

std::pair<std::string, std::string> heldRunLog() { return {heldStandardOutput.copy(), heldFile.copy()}; }
