#pragma once
// The run log: every message of a run goes to standard output and to
// "tervaneout" at once, through one buffered stream.

#include <boost/iostreams/device/file_descriptor.hpp>
#include <boost/iostreams/stream.hpp>
#include <boost/iostreams/tee.hpp>
#include <boost/scoped_ptr.hpp>
#include <fstream>
#include <iostream>

using tervaneTeeDevice = boost::iostreams::tee_device<std::ostream, std::ofstream>;
using tervaneTeeStream = boost::iostreams::stream<tervaneTeeDevice>;

//! the open file "tervaneout"; null until initializeOutputStreams
extern boost::scoped_ptr<std::ofstream> tervaneOutFilestream;
//! absolute path of "tervaneout" as opened by initializeOutputStreams (the working folder
//! may change afterwards); empty before
extern std::string tervaneOutPath;
//! tee over (standard output, the file); null until initializeOutputStreams
extern boost::scoped_ptr<tervaneTeeDevice> tervaneCoutDevice;
//! the run log stream every station writes to; null until initializeOutputStreams
extern boost::scoped_ptr<tervaneTeeStream> tervaneCoutPtr;

//! opens "tervaneout" (replacing an old one) and sets up the run log;
//! throws std::ios_base::failure when the file cannot be created
void initializeOutputStreams();

//! flushes what the run log holds to standard output and the file (no-op before set-up)
void flushRunLog();
