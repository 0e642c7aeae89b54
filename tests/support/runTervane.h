#pragma once
// Runs the built tervane program as a user would and collects what it printed.

#include <string>

struct ProgramRun {
  std::string standardOutput;  //!< everything written to standard output
  std::string standardError;   //!< everything written to standard error
  int exitStatus = -1;         //!< exit status; -1 when the program did not exit normally
};

//! runs tervane with the given folder as working directory; `environment` is
//! prepended to the command line (e.g. "OMP_NUM_THREADS=1")
ProgramRun runTervaneIn(const std::string& folder, const std::string& environment = "");
//! runs an arbitrary shell command line the same way
ProgramRun runShell(const std::string& commandLine);
//! the whole content of a file, "" when it cannot be read
std::string readWholeFile(const std::string& path);
