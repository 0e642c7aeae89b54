#pragma once
// The command line. A run takes no arguments: it analyses the calculation in the
// working folder as its control file "tervanein" says. Any argument asks for the
// usage (or the version) instead, and then no file is touched.

#include <ostream>
#include <string>

//! exit status after the usage was printed for an argument the program does not take
constexpr int usageExitStatus = 2;
//! exit status when the version or usage that was asked for could not be written
constexpr int answerNotWrittenExitStatus = 1;

//! the usage text: what the program does, how it is run and where its guide is
std::string usageText();

//! answers a command line that holds arguments: "--version" prints the version line
//! and "-h" or "--help" the usage on out (status 0), anything else the usage on err
//! after naming the argument (status usageExitStatus); an answer that out does not take
//! whole is named on err (status answerNotWrittenExitStatus). Returns the exit status,
//! or -1 when there are no arguments and the run should go on.
int answerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
