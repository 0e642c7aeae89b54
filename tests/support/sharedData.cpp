/*
 * Turns relative names into paths below folders fixed when the build is configured, and makes
 * per-test scratch folders below the working directory.
 */
#include "support/sharedData.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

std::string sharedDataPath(const std::string& relative) {
  const boost::filesystem::path path = boost::filesystem::path(TERVANE_SHARED_DIR) / relative;
  // A missing path is a non-fatal failure, so the calling test goes on.
  if (!boost::filesystem::exists(path)) {
    ADD_FAILURE() << "shared test data missing: " << path.string()
                  << " (set TERVANE_SHARED_DIR when configuring the build)";
    return "";
  }
  return boost::filesystem::canonical(path).string();
}

std::string sourcePath(const std::string& relative) {
  return (boost::filesystem::path(TERVANE_SOURCE_DIR) / relative).string();
}

std::string tervaneBinary() { return TERVANE_BINARY; }

std::string makeScratchFolder(const std::string& name) {
  const boost::filesystem::path path = boost::filesystem::current_path() / ("scratch-" + name);
  // Whatever an earlier run left there is removed first, so each call starts empty.
  boost::filesystem::remove_all(path);
  boost::filesystem::create_directories(path);
  return path.string();
}
