#pragma once
// Every file of a calculation is looked at before it is opened: a FIFO would make the
// open or the first read wait for a writer that never comes, and a device such as
// /dev/zero would never end. Such a path is refused by name; what a reader or the
// recognition of the DFT program then does with a missing, empty or unreadable file
// is theirs to say.

#include <fstream>
#include <string>

//! what stands at the path of an input file (links followed)
enum class InputFileState {
  absent,      //!< nothing, or a path that cannot be looked at
  folder,      //!< a folder
  special,     //!< no regular file: a FIFO, a device or a socket
  empty,       //!< a regular file of 0 bytes
  unreadable,  //!< a regular file this process may not open
  readable     //!< a regular file of at least one byte that opens
};

//! what stands at path; opening a regular file to try it never waits
InputFileState inputFileState(const std::string& path);

//! "missing or empty", "unreadable", "a folder in place of the file" or "no regular file (a FIFO,
//! a device or a socket)": the words for a file that cannot be used, put before its name in the
//! lines that list such files; empty for a readable one
std::string unusableInputFileWords(InputFileState state);

//! an "ERROR: " line naming path and ReportedError when it is a FIFO, a device or a socket;
//! nothing for any other path (a missing file is for the reader to report)
void refuseSpecialInputFile(const std::string& path);

//! path opened for reading after refuseSpecialInputFile; the stream fails as any stream
//! does when the file is missing or unreadable
std::ifstream openInputFile(const std::string& path, std::ios::openmode mode = std::ios::in);
