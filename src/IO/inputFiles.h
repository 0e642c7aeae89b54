#pragma once
// Every file of a calculation is looked at before it is opened: a FIFO would make the
// open or the first read wait for a writer that never comes, and a device such as
// /dev/zero would never end. Such a path is refused by name; what a reader or the
// recognition of the DFT program then does with a missing, empty or unreadable file
// is theirs to say.

#include <cstddef>
#include <fstream>
#include <streambuf>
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

//! the byte-order mark an editor may write before the first line of a UTF-8 text
constexpr char utf8ByteOrderMark[] = "\xEF\xBB\xBF";

//! path opened for reading after refuseSpecialInputFile; the stream fails as any stream
//! does when the file is missing or unreadable. A text stream (mode without binary) begins
//! after a byte-order mark, which is no part of the text.
std::ifstream openInputFile(const std::string& path, std::ios::openmode mode = std::ios::in);

//! an "ERROR: " line naming path and line lineNumber (from 1), and ReportedError, when line
//! holds a NUL byte: a reader that takes the line's words as names or values would take a
//! damaged one
void refuseNulByte(const std::string& line, const std::string& path, std::size_t lineNumber);

//! an "ERROR: " line naming path and the line of the first NUL byte among the length bytes of
//! text head, which no text holds: a file saved as UTF-16 holds one beside each letter, and the
//! words a reader would take from it (a count, a tag, a name) are none
void refuseNulBytesOfText(const char* head, std::size_t length, const std::string& path);

//! refuseNulBytesOfText on the first bytes of the text file path that buffer reads; leaves
//! buffer at its start. openInputFile does it for every stream it opens as text.
void refuseTextOfNulBytes(std::streambuf& buffer, const std::string& path);
