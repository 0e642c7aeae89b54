#pragma once
// What a station wrote to the run log while a test ran: the log file
// "tervaneout" of the test program, read from where it stood when the capture
// began. Tests change their working folder, so the file is found through the
// process's open files rather than by a relative name.

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "utils/tervaneCout.h"

//! absolute path of the run log the test program opened
inline std::string runLogPath() {
  static const std::string path = [] {
    boost::system::error_code error;
    for (boost::filesystem::directory_iterator fd("/proc/self/fd", error), end; !error && fd != end; ++fd) {
      const boost::filesystem::path target = boost::filesystem::read_symlink(fd->path(), error);
      if (!error && target.filename() == "tervaneout") return target.string();
    }
    return boost::filesystem::absolute("tervaneout").string();
  }();
  return path;
}

class RunLogCapture {
 public:
  //! begins at the current end of the run log, on a line of its own: a message an earlier test
  //! left open would otherwise make the first line captured start with its line end
  RunLogCapture() : _path(runLogPath()) {
    if (tervaneCoutPtr && !runLogAtLineStart()) *tervaneCoutPtr << '\n';
    flushRunLog();
    _start = boost::filesystem::exists(_path) ? boost::filesystem::file_size(_path) : 0;
  }
  //! everything written to the run log since the capture began
  std::string text() const {
    flushRunLog();
    std::ifstream file(_path, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(_start));
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

 private:
  std::string _path;
  std::uintmax_t _start = 0;
};
