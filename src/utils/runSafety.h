#pragma once
// A run as a whole: one run per folder at a time, and a run that is stopped by a
// signal ends with a word in its log and without its temporary files.
//
// The signals that ask a run to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are blocked in
// every thread and taken by one thread of their own, which ends the run in ordinary
// thread context: nothing runs inside a signal handler. The run's other threads
// (OpenMP's among them) inherit the blocked set, so they must start after
// guardRunAgainstSignals.

#include <string>

//! the folder's run lock, held by the running tervane
static const std::string runLockFilename = ".tervane.lock";

//! blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT for the calling thread and every thread it
//! starts later, and starts the thread that ends the run on any of them: an "ERROR: "
//! line in the run log (once noteRunLogForInterruption named it) and on standard output,
//! every registered temporary file and every temporary file of the working folder
//! removed, exit status 128 + signal. Ignores SIGXFSZ, so that a write beyond the
//! file-size limit fails as a write to a full disk does and is reported as such, and
//! SIGPIPE, so that a standard output nobody reads any more loses the log's copy there
//! and nothing else.
void guardRunAgainstSignals();

//! takes the run lock of the working folder (runLockFilename) for the rest of the
//! process and records the process id and start time in it; when another run holds it,
//! one "ERROR: " line naming that run and ReportedError
void lockWorkingFolder();

//! removes the temporary files that a run of this folder, killed before it could,
//! left behind: regular files of the working folder whose names isTemporaryFileName
//! knows; called with the run lock held
void removeStaleTemporaryFiles();

//! whether name (without a folder) is a name this program gives its temporary files:
//! the target's name, a dot, two or three groups of four lowercase hex digits joined
//! by '-', and ".part"
bool isTemporaryFileName(const std::string& name);

//! a temporary file that an interruption removes (the name may never come to exist,
//! or be renamed away: removing it is then a no-op)
void registerTemporaryFile(const std::string& path);

//! opens the run log file for the interruption's "ERROR: " line (appended at its end)
void noteRunLogForInterruption(const std::string& path);
