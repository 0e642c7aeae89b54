#pragma once
// Checks a run leaves for later while what they check waits on work still in progress (a table
// built on another thread). Until they are settled the run log is held back, so that a failure
// they find, which a run that waited would have met first, still ends the log as it would have.

#include <functional>
#include <string>
#include <utility>

//! lets readers defer checks from now on: for the driver, which settles them before anything is
//! built from what they check; a process that never allows it (a test of one reader) has its
//! checks done at once
void allowDeferredChecks();
//! true once allowDeferredChecks was called
bool deferredChecksAllowed();
//! defers checks (run in the order given), holding the run log back from the first on
void deferChecksBeforeErrors(std::function<void()> checks);
//! true while deferred checks wait
bool checksDeferred();
//! runs the deferred checks, if any: where one fails, drops what the run log got meanwhile,
//! writes the check's lines and throws what it threw; else writes the log held back
void settleDeferredChecks();

//! keeps back what the run log gets from now on (standard output and the file alike); no-op
//! before the log is set up or while it is held already
void holdRunLog();
//! ends the holding: writes what was kept back where keep, else drops it
void releaseRunLog(bool keep);
//! what the run log holds back at this moment: its standard-output side and its file side. A run
//! stopped meanwhile writes them before its last line: they are its log so far, as no check has
//! failed.
std::pair<std::string, std::string> heldRunLog();
