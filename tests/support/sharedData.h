#pragma once
// Where the tests find the real calculations and tables kept beside the repository.

#include <string>

//! absolute path of a file or folder below the shared data folder; the calling
//! test fails with a clear message (and this returns "") when it is missing
std::string sharedDataPath(const std::string& relative);
//! the repository's own source folder
std::string sourcePath(const std::string& relative);
//! the tervane executable built beside the tests
std::string tervaneBinary();
//! a fresh empty folder for one test, below the test run's temporary folder
std::string makeScratchFolder(const std::string& name);
