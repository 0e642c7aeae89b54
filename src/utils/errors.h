#pragma once
// The one way a run reports trouble: "ERROR: ", "WARNING: " and "INFO: " lines
// go to the run log and are flushed at once, so they survive an abnormal end.

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

//! writes "ERROR: " + line and a flushed line end to the run log
void printErrorLine(const std::string& line);
//! writes "WARNING: " + line and a flushed line end to the run log
void printWarningLine(const std::string& line);
//! true the first time this run gives it key, false after: a message about a value that is
//! read again and again (also from parallel regions) is said once
bool firstTimeOf(const std::string& key);
//! writes "INFO: " + line and a flushed line end to the run log
void printInfoLine(const std::string& line);

//! the words that send the reader of the run log to a section of the user guide,
//! "docs/guide.md" in tervane's source, e.g. for a note after a warning
std::string userGuideSection(const std::string& sectionTitle);

//! a failure whose "ERROR: " lines are in the run log already; the driver adds none
class ReportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

//! writes one "ERROR: " line per entry, then throws ReportedError(reason)
[[noreturn]] void throwWithErrorLines(const std::vector<std::string>& lines,
                                      const std::string& reason);
//! one "ERROR: " line whose text is also the exception's reason
[[noreturn]] void throwWithErrorLine(const std::string& line);

//! the system's text for an errno value ("No space left on device")
std::string systemErrorText(int error);

//! The message lines of work done side by side, kept so that they reach the run log in
//! the order a one-by-one run writes them. While a MessageCapture lives on a thread,
//! every "ERROR: ", "WARNING: " and "INFO: " line that thread writes goes into its
//! CapturedMessages instead; `replay` writes them later, on one thread, in that order.
class CapturedMessages {
 public:
  //! writes the kept lines to the run log as they would have been written
  void replay() const;
  bool empty() const { return _lines.empty(); }
  //! keeps a line of the kind 'E' (error), 'W' (warning) or 'I' (note)
  void keep(char kind, const std::string& line) { _lines.emplace_back(kind, line); }

 private:
  //! kind ('E', 'W' or 'I') and text of each line, in order
  std::vector<std::pair<char, std::string>> _lines;
};

//! Sends the calling thread's message lines to `messages` until it goes out of scope.
class MessageCapture {
 public:
  explicit MessageCapture(CapturedMessages& messages);
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

 private:
  CapturedMessages* _previous;
};

//! A piece of work done side by side with others: its message lines and its failure are
//! kept, so that they can be reported where a one-by-one run reaches the work.
class CapturedWork {
 public:
  //! runs work with the calling thread's message lines captured; a failure is kept, not thrown
  template <typename Work>
  void run(Work&& work) {
    try {
      const MessageCapture capture(_messages);
      work();
    } catch (...) {
      _failure = std::current_exception();
    }
  }
  //! writes the kept lines to the run log
  void replayMessages() const { _messages.replay(); }
  //! the kept failure, null when the work succeeded
  const std::exception_ptr& failure() const { return _failure; }
  //! writes the kept lines, then throws the kept failure again, if any
  void report() const {
    replayMessages();
    if (_failure) std::rethrow_exception(_failure);
  }

 private:
  CapturedMessages _messages;
  std::exception_ptr _failure;
};

//! whether an "ERROR: " line with exactly this text has been written in this process
bool errorLineWasWritten(const std::string& line);

//! the text of the one "ERROR: " line that records a failure ending the run
//! while `activity` was under way; empty when the failure's own lines are in the
//! run log already. Library texts get the activity as context, memory
//! exhaustion a readable reason.
std::string runFailureLine(const std::exception_ptr& failure, const std::string& activity);
