#pragma once
// What the bond selections ("cohpbetween", "cohpgenerator", "cobibetween",
// "cobigenerator" lines) tell the user about a line they cannot use: two
// "WARNING: " lines, the first saying what is wrong, the second quoting the line.

#include <Eigen/Core>

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>

//! largest size of a whole-number cell a bond line may name; far beyond it a bond is
//! thousands of kilometres long and its Bloch phases keep no significant digit
constexpr double largestBondLineCell = 1e6;

//! most curves one orbital-wise multi-centre bond may write. It writes one per combination
//! of a function on each centre, nine times more for every further atom of nine functions:
//! five such atoms would give 59049 curves and some 2 MB on every line of COBICAR (one
//! line per energy point), gigabytes in all. 10000 curves are some 400 kB a line for two
//! spins, at most a few hundred MB on the usual grids.
constexpr double largestOrbitalwiseChainCurves = 10000;

//! a bond line that cannot be used; what() is the first warning line's text after
//! "WARNING: ", empty for a line that cannot be read at all
struct unusableBondLine : std::runtime_error {
  explicit unusableBondLine(const std::string& reason = "") : std::runtime_error(reason) {}
};

//! throws unusableBondLine, naming the atom and the atom count, unless 1 <= number <= atoms
void requireAtomOfTheCell(unsigned long number, std::size_t atoms, const std::string& keyword);

//! throws unusableBondLine unless every component of cell is a whole number of size at
//! most largestBondLineCell (infinity and NaN included)
void requireUsableCell(const Eigen::Vector3d& cell, const std::string& keyword);

//! why a line of keyword that pairs atom (1-based) with itself in its own cell is refused:
//! an atom and itself are no bond
std::string selfPairingReason(unsigned long atom, const std::string& keyword);

//! the first warning line's text for a failure of a bond line: what() of an
//! unusableBondLine, empty (a syntax error) for any other failure
std::string unusableBondLineReason(const std::exception_ptr& failure);

//! writes the two warning lines of an unusable line of keyword: a line break, the reason
//! (a syntax error when reason is empty), a line break and "ignoring line" with the line
//! quoted; no line end after it, so a report that follows must start a line of its own.
//! The end-of-run summary repeats it as one line.
void warnAboutBondLine(const std::string& keyword, const std::string& line, const std::string& reason);

//! writes the summarised "WARNING: " line that the control-file line, quoted, finds no
//! entry ("bond", "chain"); the log stands at the start of a line after it
void warnOfLineThatFindsNo(const std::string& entry, const std::string& line);
