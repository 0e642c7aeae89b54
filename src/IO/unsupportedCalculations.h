#pragma once
// Calculations of kinds this program cannot analyse: spinor wavefunctions, wavefunctions
// stored in a reduced form, band-structure paths, runs without wavefunction coefficients,
// data sets other than PAW. Each reader looks for them as soon as it has found the file that
// shows one, before it reads anything else, and ends the run with this one message form, so
// that the user learns what the calculation is, where that shows and what to run instead,
// rather than meeting a failure further on that names something else.

#include <string>

//! writes an "ERROR: " line on a line of its own that names file and says what the calculation
//! is (kind, ending in what this program cannot do with it), and a second "ERROR: " line that
//! says what to run instead; then throws ReportedError
[[noreturn]] void refuseCalculationKind(const std::string& file, const std::string& kind,
                                        const std::string& instead);
