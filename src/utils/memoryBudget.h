#pragma once
// Work whose size a control value or an input file sets is weighed against the
// machine's memory before it is allocated: a size no machine of this kind can
// hold is refused with an "ERROR: " line naming what asked for it, instead of
// ending in a failed allocation (or swapping for hours) later.

#include <string>

//! the memory this process may use, in bytes: the machine's physical memory, or
//! less when the process's address-space or data limit is lower; 0 when the
//! system cannot tell
double physicalMemoryBytes();

//! refuses work estimated to need `bytes` (computed in floating point, so that
//! absurd sizes do not wrap) when that exceeds the machine's physical memory:
//! writes "ERROR: " + what + " needs about ... of memory, but this machine has ..."
//! followed by `remedy`, and throws ReportedError (the line is written once when
//! several threads refuse the same work). Not-a-number counts as too much.
void refuseIfBeyondMemory(double bytes, const std::string& what, const std::string& remedy);

//! whether refuseIfBeyondMemory lets work of `bytes` go ahead, without a word
bool fitsInMemory(double bytes);

//! refuses a count (of points, cells, ...) computed in floating point that is
//! not a number or exceeds `largest`, the most its index type can hold:
//! "ERROR: " + what + " is <count>, more than the <largest> that can be used. "
//! + remedy, and ReportedError; `what` names the count ("The number of ...")
void refuseIfBeyondCount(double count, double largest, const std::string& what, const std::string& remedy);

//! a byte count for messages: "12.3 GiB", "512 MiB", "2.1e+12 GiB"
std::string readableBytes(double bytes);
