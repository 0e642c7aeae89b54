#pragma once
// The control-file values a run refuses when they are bad. Each is read and checked
// where its step uses it, and once more at the start of a run by the same function,
// so that a bad value ends the run in its first second, with the same message, rather
// than after the projection.

#include <string>
#include <vector>

class LCAOCrystal;

//! the widest Gaussian smearing a run takes, eV: far wider than the whole band structure
//! of any crystal, so a width beyond it is a slip that would flatten every curve to 0
constexpr double largestGaussianSmearingWidth = 1000.0;
//! the most points of the energy grid, 1 000 000: a hundred times the finest grid of a
//! usual window (100 points per eV over 100 eV). Every point is a line of every
//! energy-resolved file, of some 20 bytes per basis function and spin in the DOS file,
//! so the bound keeps such a file below 20 MB per basis function and spin.
constexpr double largestEnergyGridPoints = 1e6;
//! the most lattice layers "RealSpaceHamiltonian ... layers" and "RealSpaceOverlap ...
//! layers" take: 50 layers are (2 * 50 + 1)^3, about a million translations
constexpr double largestRealSpaceLayers = 50.0;
//! the widest bin of the bond-weighted distributions, Angstrom: wider than any bond
constexpr double largestBWDFBinWidth = 100.0;

//! refuses the value of keyword in the control file: an "ERROR: " line that quotes the
//! first line holding keyword and says what the keyword takes, and ReportedError
[[noreturn]] void refuseControlValue(const std::string& keyword, const std::string& takes);

//! the width of "GaussianSmearingWidth", eV; false when no line gives one. A width
//! that is not a positive finite number, or wider than largestGaussianSmearingWidth,
//! is refused ("ERROR: " line, ReportedError).
bool gaussianSmearingWidthOfControlFile(double& width);

//! refuses a cut-off radius of the overlaps (Angstrom) that is not finite or not above 0
void refuseUnusableOverlapCutOffRadius(double radius);
//! the lattice layers of the "layers" word of the request line of keyword ("RealSpaceOverlap",
//! "RealSpaceHamiltonian"); 0 without one. A count below 0 or above largestRealSpaceLayers
//! is refused.
int realSpaceLayersOfControlFile(const std::string& keyword);
//! the bin width of the "BWDF" line, Angstrom; defaultWidth without a value of its own. A
//! width that is not above 0 or beyond largestBWDFBinWidth is replaced by defaultWidth
//! with a warning (in the end-of-run summary too).
double bwdfBinWidthOfControlFile(double defaultWidth);

//! the points of the energy grid of the window from lower to upper (eV) when "cohpsteps"
//! does not set them: a fixed number per eV, more with f functions in the basis
double dynamicEnergySteps(double lower, double upper, bool fFunctions);

//! refuses an energy window (eV) that is not a finite range or has no width
void refuseUnusableEnergyWindow(double lower, double upper);
//! refuses an energy grid of fewer than 2 points or more than largestEnergyGridPoints
void refuseUnusableEnergyGridPoints(double requested);
//! a "WARNING: " line (in the end-of-run summary too) when the window's start lies above
//! its end: the run takes it the other way round
void warnOfTurnedEnergyWindow(double lower, double upper);
//! the warning, in the run log and its end-of-run summary, that the integrated list
//! listFilename is not written because the energy grid misses the Fermi level; its
//! advice depends on whether "forceenergyrange" kept the window from holding it
void warnFermiLevelOffGrid(const std::string& listFilename);
//! the warning, in the run log and its end-of-run summary, that occupied kept bands of
//! k-points with weight lie below the lower end of crystal's energy window: no curve shows
//! their electrons, while every integrated value counts them; it names the start that
//! shows them
void warnOfOccupiedBandsBelowWindow(LCAOCrystal& crystal);

//! how far, in electrons per cell (per spin channel with two), the integrated DOS at the
//! Fermi level may lie from the electrons of the occupations before a run says so
constexpr double integratedCountAtFermiLevelTolerance = 0.01;
//! one spin channel at the Fermi level, per cell, over the kept bands of the k-points with
//! weight (both spin directions in the one channel of a run without spin)
struct CountAtFermiLevel {
  double integrated;  //!< the integrated DOS the Gaussian smearing of the curves reaches there
  double occupied;    //!< the electrons the occupations put in the same bands
  //! the electrons the occupations put in the bands left out at the band cut (a degenerate
  //! level at the cut and every band beyond it)
  double leftOut = 0.0;
};
//! the count at the Fermi level of every spin channel of crystal, its curves smeared by
//! Gaussians of width 1/inverseWidth (eV)
std::vector<CountAtFermiLevel> countsAtFermiLevel(LCAOCrystal& crystal, double inverseWidth);
//! the warning, in the run log and its end-of-run summary, that the integrated values read at
//! the Fermi level count the states near it otherwise than the occupations do: where crystal's
//! curves are integrated by Gaussian smearing and the counts of a spin channel differ by more
//! than integratedCountAtFermiLevelTolerance; it gives both counts
void warnOfIntegratedCountOffOccupations(LCAOCrystal& crystal);

//! the value of "basisset", trimmed and in lower case; "" when no line begins with the
//! keyword. Throws the query's error when the keyword ends its line.
std::string basisSetNameOfControlFile();
//! refuses a basis-set name (lower case) that names none of the program's sets
void refuseUnknownBasisSet(const std::string& name);

//! runs the checks above on every value the control file gives, and refuses plot boxes
//! beyond the cell (refusePlotBoxesBeyondTheCell), before any DFT file is read
void checkControlFileValues();
