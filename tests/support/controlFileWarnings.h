#pragma once
// The run-log lines one check of the control file writes, for control file bytes written
// into the working folder for that check alone.

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "IO/readers.h"
#include "IO/runLogCapture.h"
#include "common/parameters.h"

//! what check writes to the run log while the control file holds bytes; the file and the
//! text read from it are gone afterwards
inline std::string controlFileWarnings(const std::string& bytes, const std::function<void()>& check) {
  {
    std::ofstream file(controlFilename, std::ios::binary | std::ios::trunc);
    file << bytes;
  }
  controlFileAsString.clear();
  readControlFileToMemory();
  const RunLogCapture log;
  check();
  const std::string text = log.text();
  controlFileAsString.clear();
  std::remove(controlFilename.c_str());
  return text;
}
