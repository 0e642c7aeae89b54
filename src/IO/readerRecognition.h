#pragma once
// What a folder holds of each DFT program's files, for the message of a run that
// recognises none: a user who named a file differently learns which name is expected.

#include <string>
#include <vector>

//! one line per DFT program (VASP, ABINIT, Quantum ESPRESSO): the files its reader
//! looks for in folder, which of them were found and which are missing or empty
std::vector<std::string> recognitionReport(const std::string& folder = ".");
