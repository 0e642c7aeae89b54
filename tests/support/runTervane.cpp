/*
 * Runs a shell command line with no input and captures its output and error in files inside a
 * fresh temporary folder, which is deleted afterwards. The command's text and exit status come
 * back as a ProgramRun; runTervaneIn builds such a line for the built program.
 */
#include "support/runTervane.h"

#include <sys/wait.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/sharedData.h"

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ProgramRun runShell(const std::string& commandLine) {
  const boost::filesystem::path captured =
      boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tervane-run-%%%%%%%%");
  boost::filesystem::create_directories(captured);
  const std::string out = (captured / "stdout").string();
  const std::string err = (captured / "stderr").string();
  // The parentheses make the redirections cover the whole line, including both parts of a "cd ...
  // && program" chain.
  const std::string full = "(" + commandLine + ") </dev/null >'" + out + "' 2>'" + err + "'";
  const int raw = std::system(full.c_str());
  ProgramRun run;
  // A failed system call or a command ended by a signal both give -1.
  run.exitStatus = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
  run.standardOutput = readWholeFile(out);
  run.standardError = readWholeFile(err);
  boost::system::error_code ignored;
  boost::filesystem::remove_all(captured, ignored);
  return run;
}

ProgramRun runTervaneIn(const std::string& folder, const std::string& environment) {
  return runShell("cd '" + folder + "' && " + environment + " '" + tervaneBinary() + "'");
}
