#pragma once
// The run log: every message of a run goes to standard output and to
// "tervaneout" at once, through one buffered stream.

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/iostreams/tee.hpp>
#include <boost/scoped_ptr.hpp>
#include <fstream>
#include <iostream>

// The file side of the tee is a stream over the file's buffer that also notes
// whether the log stands at the start of a line (runLogAtLineStart).
using tervaneTeeDevice = boost::iostreams::tee_device<std::ostream, std::ostream>;
using tervaneTeeStream = boost::iostreams::stream<tervaneTeeDevice>;

//! the open file "tervaneout"; null until initializeOutputStreams
extern boost::scoped_ptr<std::ofstream> tervaneOutFilestream;
//! tee over (standard output, the file through its line-end tracker); null until initializeOutputStreams
extern boost::scoped_ptr<tervaneTeeDevice> tervaneCoutDevice;
//! the run log stream every station writes to; null until initializeOutputStreams
extern boost::scoped_ptr<tervaneTeeStream> tervaneCoutPtr;

//! creates "tervaneout" as a new file (renamed over an old one, so that another name of
//! the old file, a hard link, keeps what it holds) and sets up the run log;
//! refuses (an "ERROR: " line on standard error and ReportedError) a "tervaneout" that
//! is a symbolic link or no regular file, or that cannot be created
void initializeOutputStreams();

//! flushes what the run log holds to standard output and the file (no-op before set-up)
void flushRunLog();

//! whether the run log (flushed first) stands at the start of a line, so that a
//! message meant to begin a line knows whether it must end the current one
bool runLogAtLineStart();
