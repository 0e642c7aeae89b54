#include "utils/errors.h"

#include <atomic>

#include <cstring>

#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "utils/deferredChecks.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {
std::mutex writtenErrorsMutex;
//! the texts of the "ERROR: " lines written so far; a run writes a handful
std::set<std::string>& writtenErrors() {
  static std::set<std::string> texts;
  return texts;
}

//! one message line at a time: threads that fail together (k-points read side by side)
//! must not interleave their lines
std::mutex messageLinesMutex;

//! writes the line; the caller holds messageLinesMutex
void printPrefixedLineLocked(const char* prefix, const std::string& line) {
  // Before the run log exists (tests of single stations) the message must
  // still reach somebody.
  std::ostream& out = tervaneCoutPtr ? static_cast<std::ostream&>(*tervaneCoutPtr) : std::cerr;
  out << prefix << line << std::endl;
}

void printPrefixedLine(const char* prefix, const std::string& line) {
  std::lock_guard<std::mutex> lock(messageLinesMutex);
  // A warning or note that interrupts a progress message begins a line of its own too,
  // so that its prefix stands first where readers of the log look for it.
  if (tervaneCoutPtr && !runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printPrefixedLineLocked(prefix, line);
}

//! where the calling thread's message lines go instead of the run log; null: to the log
thread_local CapturedMessages* capturedMessages = nullptr;

//! true when the line was kept by a capture of the calling thread
bool keptByCapture(char kind, const std::string& line) {
  if (capturedMessages == nullptr) return false;
  capturedMessages->keep(kind, line);
  return true;
}
}  // namespace

MessageCapture::MessageCapture(CapturedMessages& messages) : _previous(capturedMessages) {
  capturedMessages = &messages;
}

MessageCapture::~MessageCapture() { capturedMessages = _previous; }

void CapturedMessages::replay() const {
  for (const auto& line : _lines) {
    if (line.first == 'E') {
      printErrorLine(line.second);
    } else if (line.first == 'W') {
      printWarningLine(line.second);
    } else if (line.first == 'S') {
      printSummarizedWarningLine(line.second);
    } else {
      printInfoLine(line.second);
    }
  }
}

namespace {
std::atomic<bool> deferralAllowed{false};
std::mutex deferredMutex;
//! the checks deferred, in order; guarded by deferredMutex
std::vector<std::function<void()>> deferredChecks;
}  // namespace

void allowDeferredChecks() { deferralAllowed = true; }

bool deferredChecksAllowed() { return deferralAllowed; }

void deferChecksBeforeErrors(std::function<void()> checks) {
  const std::lock_guard<std::mutex> lock(deferredMutex);
  // What the run writes meanwhile is kept back: a run that waited would not have written it
  // had the checks failed.
  if (deferredChecks.empty()) holdRunLog();
  deferredChecks.push_back(std::move(checks));
}

bool checksDeferred() {
  const std::lock_guard<std::mutex> lock(deferredMutex);
  return !deferredChecks.empty();
}

void settleDeferredChecks() {
  std::vector<std::function<void()>> checks;
  {
    const std::lock_guard<std::mutex> lock(deferredMutex);
    checks.swap(deferredChecks);
  }
  if (checks.empty()) return;
  CapturedMessages messages;
  try {
    const MessageCapture capture(messages);
    for (const std::function<void()>& check : checks) check();
  } catch (...) {
    releaseRunLog(false);
    messages.replay();
    throw;
  }
  releaseRunLog(true);
  messages.replay();
}

void printErrorLine(const std::string& line) {
  if (keptByCapture('E', line)) return;
  {
    std::lock_guard<std::mutex> lock(writtenErrorsMutex);
    writtenErrors().insert(line);
  }
  std::lock_guard<std::mutex> lock(messageLinesMutex);
  // An error that interrupts a progress message still begins a line of its own.
  if (tervaneCoutPtr && !runLogAtLineStart()) *tervaneCoutPtr << '\n';
  printPrefixedLineLocked("ERROR: ", line);
}
bool firstTimeOf(const std::string& key) {
  static std::mutex keysMutex;
  static std::set<std::string> keys;
  const std::lock_guard<std::mutex> lock(keysMutex);
  return keys.insert(key).second;
}

void printWarningLine(const std::string& line) {
  if (!keptByCapture('W', line)) printPrefixedLine("WARNING: ", line);
}
void printSummarizedWarningLine(const std::string& line) {
  // Kept as kind 'S': a captured line reaches the summary only when it is replayed, so
  // that work whose messages are discarded leaves no warning behind.
  if (keptByCapture('S', line)) return;
  printPrefixedLine("WARNING: ", line);
  noteResultChangingWarning(line);
}
void printInfoLine(const std::string& line) {
  if (!keptByCapture('I', line)) printPrefixedLine("INFO: ", line);
}

std::string userGuideSection(const std::string& sectionTitle) {
  return "Section \"" + sectionTitle + "\" of the user guide (docs/guide.md in tervane's source)";
}

void throwWithErrorLines(const std::vector<std::string>& lines, const std::string& reason) {
  for (const auto& line : lines) printErrorLine(line);
  throw ReportedError(reason);
}

void throwWithErrorLine(const std::string& line) { throwWithErrorLines({line}, line); }

bool errorLineWasWritten(const std::string& line) {
  std::lock_guard<std::mutex> lock(writtenErrorsMutex);
  return writtenErrors().count(line) > 0;
}

std::string runFailureLine(const std::exception_ptr& failure, const std::string& activity) {
  const std::string during = activity.empty() ? std::string() : " while " + activity;
  try {
    std::rethrow_exception(failure);
  } catch (const ReportedError&) {
    return "";
  } catch (const std::bad_alloc&) {
    return "not enough memory" + during +
           ": the machine refused a request for more. Reduce what the control file asks for "
           "(energy grid, cut-off radii, plots) or run on a machine with more memory.";
  } catch (const std::length_error& error) {
    return "a size too large to hold" + during + " (" + error.what() +
           "); an input file or a control value gives an impossible size.";
  } catch (const std::exception& error) {
    std::string text = error.what();
    if (errorLineWasWritten(text)) return "";
    // A text that carries the line's own prefix gets it once, not "ERROR: ERROR: ".
    const std::string prefix = "ERROR: ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    if (text.empty()) return "the run failed" + during + ".";
    return text + (during.empty() ? "" : " (" + during.substr(1) + ")");
  } catch (...) {
    return "the run failed" + during + " for an unknown reason.";
  }
  return "";
}

std::string systemErrorText(int error) { return std::strerror(error); }
