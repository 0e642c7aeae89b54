#pragma once
// The one way a run reports trouble: "ERROR: ", "WARNING: " and "INFO: " lines
// go to the run log and are flushed at once, so they survive an abnormal end.

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

//! writes "ERROR: " + line and a flushed line end to the run log
void printErrorLine(const std::string& line);
//! writes "WARNING: " + line and a flushed line end to the run log
void printWarningLine(const std::string& line);
//! writes "INFO: " + line and a flushed line end to the run log
void printInfoLine(const std::string& line);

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

//! whether an "ERROR: " line with exactly this text has been written in this process
bool errorLineWasWritten(const std::string& line);

//! the text of the one "ERROR: " line that records a failure ending the run
//! while `activity` was under way; empty when the failure's own lines are in the
//! run log already. Library texts get the activity as context, memory
//! exhaustion a readable reason.
std::string runFailureLine(const std::exception_ptr& failure, const std::string& activity);
