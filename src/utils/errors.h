#pragma once
// The one way a run reports trouble: "ERROR: ", "WARNING: " and "INFO: " lines
// go to the run log and are flushed at once, so they survive an abnormal end.

#include <stdexcept>
#include <string>
#include <vector>

//! writes "ERROR: " + line and a flushed line end to the run log
void printErrorLine(const std::string& line);
//! writes "WARNING: " + line and a flushed line end to the run log
void printWarningLine(const std::string& line);
//! writes "INFO: " + line and a flushed line end to the run log
void printInfoLine(const std::string& line);

//! writes one "ERROR: " line per entry, then throws std::runtime_error(reason)
[[noreturn]] void throwWithErrorLines(const std::vector<std::string>& lines,
                                      const std::string& reason);
//! one "ERROR: " line whose text is also the exception's reason
[[noreturn]] void throwWithErrorLine(const std::string& line);
