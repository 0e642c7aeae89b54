#pragma once
// The warnings that change what a run's results mean (a reduced k-point grid, analyses
// left out for too few bands, bands that do not span the basis, bands that stay not
// orthonormal, requests of the control file that the run cannot honour) are repeated in
// a few lines before the timing lines, so that a long run log does not bury them.

#include <string>
#include <vector>

//! keeps one line that sums up a warning the run log holds, once however often it is
//! noted; safe from any thread
void noteResultChangingWarning(const std::string& line);
//! the kept lines, in the order they were noted
std::vector<std::string> resultChangingWarnings();
//! prints the kept lines under one heading, nothing when there are none
void printResultChangingWarnings();
//! writes "WARNING: " + line as printWarningLine does and keeps the line for the
//! summary: for a request of the control file that the run cannot honour. Under a
//! MessageCapture both wait for the replay (defined with the other message lines).
void printSummarizedWarningLine(const std::string& line);
