#pragma once
// File names, name parts, analysis types and comment markers shared by every
// station of a run. Each translation unit holds its own copy of the strings.

#include <string>

//! the run log written beside standard output
static const std::string logFilename = "tervaneout";
//! the control file read from the working directory
static const std::string controlFilename = "tervanein";
