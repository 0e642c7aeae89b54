#pragma once
// Checks of single values that the Quantum ESPRESSO and ABINIT readers take
// from a calculation's files, made as the values are read (one pass over what
// is in memory anyway). A value no calculation can have -- not finite, an
// occupation beyond what a band can hold, a band whose plane-wave norm is far
// from that of a normalised wavefunction -- is refused with an "ERROR: " line
// naming the file and where, instead of flowing into the results.

#include <complex>
#include <cstddef>
#include <string>
#include <vector>

#include "IO/OccupationScheme.h"

class BinaryRecord;

namespace readerValueChecks {

//! The plane-wave part of a normalised PAW band has a squared norm near 1 (the
//! augmentation moves some of the charge into the spheres: 0.16 to 1.23 in the
//! calculations at hand). A band ten times that is no normalised band: a value
//! read in the wrong byte order or overwritten.
constexpr double largestBandNormSquared = 10.0;

//! The zero of energy of a plane-wave calculation is the average electrostatic potential of
//! its cell. A band energy is then a kinetic energy, which the plane waves bound by the
//! cut-off, plus potential energies: the deepest semicore levels of PAW data sets lie some
//! ten to a hundred eV below that zero, and no band of a complete basis rises far above the
//! cut-off. A band energy or Fermi level beyond this many cut-offs plus bandEnergyMargin
//! from the zero is no energy of the calculation at all but a damaged value.
constexpr double bandEnergyCutOffFactor = 10.0;
//! eV; keeps the bound generous for the lowest cut-offs
constexpr double bandEnergyMargin = 1000.0;

//! The largest kinetic energy of the plane waves of a k-point lies at or just below the
//! cut-off: the sphere holds every plane wave up to it, and shells of plane waves lie far
//! closer together than a factor of two in a cell of any use. The upper end leaves room
//! for a basis chosen in a cell that changed afterwards (a relaxation of the cell, or a
//! sphere enlarged for it).
constexpr double smallestSphereFilling = 0.5;
constexpr double largestSphereFilling = 2.0;

//! the largest magnitude (eV) a band energy or Fermi level of a calculation with the
//! plane-wave cut-off cutOff (eV) can have: bandEnergyCutOffFactor * cutOff + bandEnergyMargin
double largestBandEnergy(double cutOff);

//! true when energy (eV) is finite and lies within largestBandEnergy(cutOff) of the zero
bool bandEnergyIsSound(double energy, double cutOff);

//! what is wrong with energy (eV) as a band energy or Fermi level of a calculation with the
//! cut-off cutOff (eV), as a message that begins with what; empty when bandEnergyIsSound
std::string bandEnergyProblem(double energy, double cutOff, const std::string& what);

//! Degenerate bands may come out of a diagonalisation a round-off apart in either order; a
//! band this far (eV) below the one before it is out of order.
constexpr double bandOrderTolerance = 1e-6;

//! what is wrong with the count band energies at energies (one k-point and spin channel, in
//! unit, unitInElectronVolt eV each) as the ascending list every program writes, as a message
//! that begins with what; empty when they are in order up to bandOrderTolerance (a value that
//! is no number is left to the other checks)
std::string bandOrderProblem(const double* energies, std::size_t count, double unitInElectronVolt,
                             const std::string& unit, const std::string& what);

//! what is wrong with value, in unit (unitInElectronVolt eV each), as the width of a smearing
//! that occupied the bands of a calculation with the cut-off cutOff (eV), as a message that
//! begins with what; empty when the width is positive and no wider than largestBandEnergy(cutOff):
//! a smearing without width is none, and one wider than every energy the calculation can have
//! would hold no Fermi level to its occupations at all
std::string smearingWidthProblem(double value, double unitInElectronVolt, const std::string& unit, double cutOff,
                                 const std::string& what);

//! writes an "ERROR: " line and throws unless bandEnergyIsSound(energy, cutOff); what names the
//! file and where ("si.save/data-file-schema.xml: the Fermi level")
void requireBandEnergy(double energy, double cutOff, const std::string& what);

//! writes an "ERROR: " line and throws unless the largest kinetic energy largestKinetic (eV)
//! of the plane waves of a k-point lies within [smallestSphereFilling, largestSphereFilling]
//! times the cut-off cutOff (eV); what names the file and the k-point
void requirePlaneWaveSphere(double largestKinetic, double cutOff, const std::string& what);

//! writes an "ERROR: " line and throws unless value is finite; what names the
//! file, the field and where ("si.save/data-file-schema.xml: eigenvalue 3 of k-point 2")
void requireFinite(double value, const std::string& what);

//! the one rule for a field that its program writes once: writes an "ERROR: " line and throws
//! when field (the file and the field: "x.abo: the line \"electrons:\"") is given count > 1
//! times; once says who gives it once ("ABINIT prints it once")
void requireGivenOnce(std::size_t count, const std::string& field, const std::string& once);

//! what is wrong with occupation as that of a state which holds maximum when full, occupied by
//! scheme and printed to within rounding (in units of maximum), as a message that begins with
//! what; empty when it is finite and lies in the scheme's range (OccupationScheme::occupationRange)
//! widened by rounding. A scheme without a range per state (tetrahedra, whose corrected weights
//! leave 0..1 the more the coarser the grid; prescribed or unknown occupations) asks only for
//! a finite value.
std::string occupationProblem(double occupation, double maximum, const OccupationScheme& scheme, double rounding,
                              const std::string& what);

//! writes an "ERROR: " line and throws unless occupationProblem is empty
void requireOccupation(double occupation, double maximum, const OccupationScheme& scheme, double rounding,
                       const std::string& what);

//! writes an "ERROR: " line naming the file and record the band was read from and throws
//! unless every one of the count coefficients is finite and their squared norm is at most
//! largestBandNormSquared
void requireSoundCoefficients(const std::complex<double>* coefficients, std::size_t count,
                              const BinaryRecord& record);
//! requireSoundCoefficients for a reader that has summed the squares of the real and imaginary
//! parts already, in any order (sumOfSquaresOfParts), as the values passed through its hands
void requireSoundCoefficients(const std::complex<double>* coefficients, std::size_t count,
                              const BinaryRecord& record, double sumOfSquaresOfParts);
//! true when a band whose squares of real and imaginary parts add up to sumOfSquaresOfParts (in
//! any order) passes requireSoundCoefficients without a look at its values one by one
bool coefficientSquaresPassAtOnce(double sumOfSquaresOfParts);
//! the sum of the squares of the count doubles at values, in any order (in vector registers)
double sumOfSquaresInAnyOrder(const double* values, std::size_t count);

//! true when eigenvalue is finite and occupation passes requireOccupation; lets a reader
//! compose its message only for a value that fails
bool bandValuesAreSound(double eigenvalue, double occupation, double maximum, const OccupationScheme& scheme,
                        double rounding);

//! writes an "ERROR: " line and throws unless the valence charge of a PAW data set lies in
//! (0, atomicNumber]: an atom has no more electrons than protons
void requireValenceCharge(double valence, int atomicNumber, const std::string& what);

//! writes an "ERROR: " line and throws unless the radii of a radial grid are finite, not
//! negative and strictly increasing, as every radial mesh is
void requireRadialGrid(const std::vector<double>& radii, const std::string& what);

//! the text of a number for messages, to significantDigits (full precision by default:
//! "nan", "1e+30", "-5")
std::string numberText(double value, int significantDigits = 17);

//! the text of three numbers for a message that sets two files' values side by side: ten
//! significant digits each ("0.26 0.25 0.25"), blanks between them
std::string comparedNumbersText(double x, double y, double z);

}  // namespace readerValueChecks
