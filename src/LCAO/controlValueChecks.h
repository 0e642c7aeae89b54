#pragma once
// The control-file values a run refuses when they are bad. Each is read and checked
// where its step uses it, and once more at the start of a run by the same function,
// so that a bad value ends the run in its first second, with the same message, rather
// than after the projection.

#include <string>

class LCAOCrystal;

//! the width of "GaussianSmearingWidth", eV; false when no line gives one. A width
//! that is not a positive finite number is refused ("ERROR: " line, ReportedError).
bool gaussianSmearingWidthOfControlFile(double& width);

//! refuses an energy window (eV) that is not a finite range or has no width
void refuseUnusableEnergyWindow(double lower, double upper);
//! refuses an energy grid of fewer than 2 points or more than an int indexes
void refuseUnusableEnergyGridPoints(double requested);
//! the warning, in the run log and its end-of-run summary, that the integrated list
//! listFilename is not written because the energy grid misses the Fermi level; its
//! advice depends on whether "forceenergyrange" kept the window from holding it
void warnFermiLevelOffGrid(const std::string& listFilename);
//! the warning, in the run log and its end-of-run summary, that occupied kept bands of
//! k-points with weight lie below the lower end of crystal's energy window: every curve
//! and integrated value misses their electrons; it names the start that takes them in
void warnOfOccupiedBandsBelowWindow(LCAOCrystal& crystal);

//! the value of "basisset", trimmed and in lower case; "" when no line holds the
//! keyword. Throws the query's error when the keyword ends its line.
std::string basisSetNameOfControlFile();
//! refuses a basis-set name (lower case) that names none of the program's sets
void refuseUnknownBasisSet(const std::string& name);

//! runs the checks above on every value the control file gives, before any DFT file is read
void checkControlFileValues();
