#pragma once
// The temporary files (".part") a writer may leave beside its result files.

#include <boost/filesystem.hpp>

#include <string>
#include <vector>

//! names of the temporary files left in a folder
inline std::vector<std::string> leftoverTemporaries(const std::string& folder) {
  std::vector<std::string> names;
  for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".part") names.push_back(entry.path().filename().string());
  }
  return names;
}
