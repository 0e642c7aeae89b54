#include "utils/runSafety.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <locale>
#include <mutex>
#include <set>
#include <thread>

#include "utils/deferredChecks.h"
#include "utils/errors.h"

namespace {

//! the signals that ask a run to stop
const int stoppingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

//! the most bytes of the lock file's note that a refused run reads
constexpr std::size_t lockNoteSize = 200;

std::mutex temporariesMutex;
//! the temporary files an interruption removes
std::set<std::string>& registeredTemporaries() {
  static std::set<std::string> paths;
  return paths;
}

//! the run log, opened for appending; -1 until noteRunLogForInterruption
int runLogDescriptor = -1;
//! the held lock file; open for the rest of the process, which keeps the lock
int runLockDescriptor = -1;

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

void writeFully(int descriptor, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

//! whether the file behind descriptor is empty (or cannot be looked at)
bool logIsEmpty(int descriptor) {
  struct stat status;
  return ::fstat(descriptor, &status) != 0 || status.st_size == 0;
}

}  // namespace

void removeStaleTemporaryFiles() {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator entry(".", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!isTemporaryFileName(name)) continue;
    boost::system::error_code ignored;
    if (boost::filesystem::is_regular_file(entry->symlink_status(ignored))) ::unlink(entry->path().c_str());
  }
}

namespace {

//! ends the run that signal asked to stop; runs on the watching thread
[[noreturn]] void endInterruptedRun(int signal) {
  const std::string line = std::string("ERROR: the run was interrupted by ") + signalName(signal) +
                           "; its unfinished result files were removed, the finished ones stay\n";
  // The run's own threads go on writing until the process ends: a message they are in the
  // middle of may reach the log between a look at its last byte and this write. So the
  // line begins with a line end of its own wherever the log holds anything (at worst
  // after an empty line), in the one write that puts it there.
  // A log held back while checks wait is written first: the checks have not failed, so it is
  // the run's log up to here.
  const std::pair<std::string, std::string> held = heldRunLog();
  const bool emptyLog = (runLogDescriptor < 0 || logIsEmpty(runLogDescriptor)) && held.second.empty();
  const std::string text = (emptyLog ? "" : "\n") + line;
  if (runLogDescriptor >= 0) writeFully(runLogDescriptor, held.second + text);
  writeFully(STDOUT_FILENO, held.first + text);
  writeFully(STDERR_FILENO, std::string("tervane: interrupted by ") + signalName(signal) + "\n");
  {
    std::lock_guard<std::mutex> lock(temporariesMutex);
    for (const std::string& path : registeredTemporaries()) ::unlink(path.c_str());
  }
  if (runLockDescriptor >= 0) removeStaleTemporaryFiles();
  ::_exit(128 + signal);
}

void watchStoppingSignals(sigset_t signals) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&signals, &signal) == 0) endInterruptedRun(signal);
  }
}


std::string startTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

}  // namespace

void keepStandardStreamsOpen() {
  // In this order: open takes the lowest free number, which is the stream's own.
  for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    const int descriptor = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (descriptor >= 0 && descriptor != stream) {
      ::dup2(descriptor, stream);
      ::close(descriptor);
    }
  }
}

void guardRunAgainstSignals() {
  ::signal(SIGXFSZ, SIG_IGN);
  // A standard output whose reader has gone (a pager quit early, "tervane | head") would
  // kill the run at its next log line, with its temporary files left and no word in
  // tervaneout. The write to it fails instead, and the run goes on: the whole log still
  // reaches tervaneout, and a stopping signal still ends the run as above.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : stoppingSignals) sigaddset(&signals, signal);
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(watchStoppingSignals, signals).detach();
}

void lockWorkingFolder() {
  const int descriptor =
      ::open(runLockFilename.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    const int error = errno;
    throwWithErrorLine("cannot take the run lock " + runLockFilename + " of this folder: " +
                       (error == ELOOP ? std::string("it is a symbolic link") : systemErrorText(error)));
  }
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    throwWithErrorLine("cannot take the run lock " + runLockFilename + " of this folder: it is no regular file");
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    std::string note(lockNoteSize, '\0');
    const ssize_t length = ::pread(descriptor, &note[0], note.size(), 0);
    ::close(descriptor);
    note.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    boost::algorithm::trim_right(note, std::locale::classic());
    if (error != EWOULDBLOCK) {
      throwWithErrorLine("cannot take the run lock " + runLockFilename + " of this folder: " + systemErrorText(error));
    }
    throwWithErrorLine("another run of tervane works in this folder (" + (note.empty() ? "just starting" : note) +
                       "); this run ends without touching its files");
  }
  const std::string note = "pid " + std::to_string(::getpid()) + ", started " + startTimeText() + "\n";
  // The lock holds without its note when writing it fails; a refused run then names no process.
  if (::ftruncate(descriptor, 0) == 0) static_cast<void>(::pwrite(descriptor, note.data(), note.size(), 0));
  runLockDescriptor = descriptor;
}

bool isTemporaryFileName(const std::string& name) {
  static const std::string ending = ".part";
  if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
    return false;
  // the groups "xxxx-xxxx" or, in archives saved by earlier versions, "xxxx-xxxx-xxxx" before
  // ".part", after a dot
  const std::size_t groupsEnd = name.size() - ending.size();
  for (const std::size_t groups : {std::size_t(2), std::size_t(3)}) {
    const std::size_t length = groups * 5 - 1;
    if (groupsEnd < length + 2) continue;
    const std::size_t start = groupsEnd - length;
    if (name[start - 1] != '.') continue;
    bool matches = true;
    for (std::size_t i = 0; i < length && matches; ++i) {
      const char character = name[start + i];
      matches = (i % 5 == 4) ? character == '-'
                             : std::isdigit(static_cast<unsigned char>(character)) || (character >= 'a' && character <= 'f');
    }
    if (matches) return true;
  }
  return false;
}


void registerTemporaryFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(temporariesMutex);
  registeredTemporaries().insert(path);
}

void noteRunLogForInterruption(const std::string& path) {
  if (runLogDescriptor >= 0) ::close(runLogDescriptor);
  runLogDescriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}
