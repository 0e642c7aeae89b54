#pragma once
// What a folder holds of each DFT program's files, for the message of a run that
// recognises none: a user who named a file differently learns which name is expected.

#include <string>
#include <vector>

//! one line per DFT program (VASP, ABINIT, Quantum ESPRESSO): the files its reader
//! looks for in folder, which of them were found and which are missing or empty.
//! qeFiles are the save folder, data file and data sets (paths below folder) that the
//! Quantum ESPRESSO reader looked for, as far as it got; empty where it found no input.
//! qeSaveFolder says where that reader looked for the save folder and why (empty: unknown).
std::vector<std::string> recognitionReport(const std::string& folder = ".",
                                           const std::vector<std::string>& qeFiles = {},
                                           const std::string& qeSaveFolder = "");
