#include "IO/resultFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include <Eigen/Core>
#include <boost/filesystem.hpp>

#include "utils/errors.h"
#include "utils/runSafety.h"

namespace {

//! the words printf and streams write for a number that is not finite, without a sign
const char* const nonFiniteWords[] = {"nan", "inf"};
//! bytes of a result file scanned at a time
constexpr std::size_t scanBlockBytes = std::size_t(1) << 20;
//! characters of a line quoted in a message at most
constexpr std::size_t quotedLineLength = 160;

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.'; }

//! where in text (from `from` on) a word that is a number not finite starts; npos when none does.
//! A word character before or after makes it part of another word (a label, "infinite").
std::size_t nonFiniteWordAt(const std::string& text, std::size_t from) {
  std::size_t first = std::string::npos;
  for (const char* word : nonFiniteWords) {
    for (std::size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
      const std::size_t end = at + std::strlen(word);
      if ((at > 0 && isWordCharacter(text[at - 1])) || (end < text.size() && isWordCharacter(text[end]))) continue;
      first = std::min(first, at);
      break;
    }
  }
  return first;
}

[[noreturn]] void refuseNonFinite(const std::string& target, const std::string& quantity, const std::string& value) {
  throwWithErrorLine(target + ": " + quantity + " is " + value +
                     ", not a finite number; the calculation failed there, so the result file is not written");
}

std::mutex stagedMutex;
bool stagingEnabled = false;
//! target -> staged copy, for the files staged in this run
std::map<std::string, std::string>& stagedFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

void removeQuietly(const std::string& path) {
  boost::system::error_code ignored;
  boost::filesystem::remove(path, ignored);
}

void renameOver(const std::string& temporary, const std::string& target) {
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    removeQuietly(temporary);
    throwWithErrorLine("could not replace " + target + " by its new content: " + systemErrorText(error));
  }
}

//! refuses a target that exists and is neither a regular file nor a folder: opening a
//! FIFO would wait for a reader, and a device holds no result. A folder cannot be opened
//! for writing, so it is reported as any file that cannot be written.
void refuseIrregularTarget(const std::string& target) {
  boost::system::error_code error;
  const boost::filesystem::file_status status = boost::filesystem::status(target, error);
  if (boost::filesystem::exists(status) && !boost::filesystem::is_regular_file(status) &&
      !boost::filesystem::is_directory(status)) {
    throwWithErrorLine(target + " is no regular file (a FIFO or a device); a result is written only into "
                       "a regular file. Remove it and run again.");
  }
}

}  // namespace

ResultTextFile::ResultTextFile(const std::string& target, const std::string& openFailureLine)
    : _replacement(target), _stream(_replacement.temporary(), std::ios::out | std::ios::trunc) {
  if (!_stream.is_open())
    throwWithErrorLine(openFailureLine.empty() ? "could not open " + target + " for writing" : openFailureLine);
}

void ResultTextFile::commit() {
  _stream.flush();
  const bool written = static_cast<bool>(_stream);
  _stream.close();
  if (!written || _stream.fail()) throwWithErrorLine("could not write " + target() + " completely; it is left as it was");
  _replacement.commit();
}

ResultCFile::ResultCFile(const std::string& target)
    : _replacement(target), _file(std::fopen(_replacement.temporary().c_str(), "w")) {
  if (_file == nullptr) throwWithErrorLine("could not open " + target + " for writing");
}

ResultCFile::~ResultCFile() {
  if (_file != nullptr) std::fclose(_file);
}

void ResultCFile::commit() {
  std::FILE* file = _file;
  _file = nullptr;
  closeWrittenFile(file, target() + " completely; it is left as it was");
  _replacement.commit();
}

StagedResultFile::StagedResultFile(const std::string& target) : _target(target) {
  refuseIrregularTarget(target);
  // A folder is appended to in place, where its open fails as for any unwritable file.
  if (boost::filesystem::is_directory(target)) {
    _staged = target;
    _done = true;
    return;
  }
  _staged = temporaryResultName(target);
  std::lock_guard<std::mutex> lock(stagedMutex);
  stagedFiles()[_target] = _staged;
}

StagedResultFile::~StagedResultFile() {
  if (_done) return;
  {
    std::lock_guard<std::mutex> lock(stagedMutex);
    stagedFiles().erase(_target);
  }
  removeQuietly(_staged);
}

void StagedResultFile::commit() {
  if (_done) return;
  // Uncommitted, the staged copy is removed with this object.
  if (boost::filesystem::exists(_staged)) requireFiniteResultText(_staged, _target);
  {
    std::lock_guard<std::mutex> lock(stagedMutex);
    stagedFiles().erase(_target);
  }
  _done = true;
  renameOver(_staged, _target);
}

std::string temporaryResultName(const std::string& target) {
  const boost::filesystem::path path(target);
  const boost::filesystem::path folder = path.has_parent_path() ? path.parent_path() : boost::filesystem::path();
  const std::string temporary =
      (folder / boost::filesystem::unique_path(path.filename().string() + ".%%%%-%%%%.part")).string();
  registerTemporaryFile(temporary);
  return temporary;
}

ResultFileReplacement::ResultFileReplacement(const std::string& target) : _target(target) {
  refuseIrregularTarget(target);
  _inPlace = boost::filesystem::is_directory(target);
  _temporary = _inPlace ? target : temporaryResultName(target);
}

ResultFileReplacement::~ResultFileReplacement() {
  if (!_committed && !_inPlace) removeQuietly(_temporary);
}

void ResultFileReplacement::commit() {
  if (_inPlace) {
    _committed = true;
    return;
  }
  requireFiniteResultText(_temporary, _target);
  // A target the run has retired gets its new content at the run's end, with the others.
  renameOver(_temporary, appendTarget(_target));
  _committed = true;
}

void enableResultFileStaging() {
  std::lock_guard<std::mutex> lock(stagedMutex);
  stagingEnabled = true;
}

void retireResultFile(const std::string& target) {
  std::lock_guard<std::mutex> lock(stagedMutex);
  if (!stagingEnabled) {
    removeQuietly(target);
    return;
  }
  std::string& staged = stagedFiles()[target];
  if (!staged.empty()) removeQuietly(staged);
  staged = temporaryResultName(target);
}

std::string appendTarget(const std::string& target) {
  std::lock_guard<std::mutex> lock(stagedMutex);
  const auto found = stagedFiles().find(target);
  return found == stagedFiles().end() ? target : found->second;
}

void appendToResultFile(const std::string& target, const std::string& text, const std::string& openFailure,
                        const std::string& writeFailure) {
  std::ofstream file(appendTarget(target), std::ios::app);
  if (!file) throwWithErrorLine(openFailure);
  file << text;
  file.close();
  if (!file) throwWithErrorLine(writeFailure);
}

void commitStagedResultFiles() {
  std::map<std::string, std::string> files;
  {
    std::lock_guard<std::mutex> lock(stagedMutex);
    files.swap(stagedFiles());
  }
  std::exception_ptr failure;
  for (const auto& file : files) {
    try {
      if (boost::filesystem::exists(file.second)) {
        try {
          requireFiniteResultText(file.second, file.first);
        } catch (...) {
          removeQuietly(file.second);
          throw;
        }
        renameOver(file.second, file.first);
      } else {
        removeQuietly(file.first);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void discardStagedResultFiles() {
  std::map<std::string, std::string> files;
  {
    std::lock_guard<std::mutex> lock(stagedMutex);
    files.swap(stagedFiles());
  }
  for (const auto& file : files) removeQuietly(file.second);
}

void requireFiniteResult(double value, const std::string& target, const std::string& quantity) {
  if (std::isfinite(value)) return;
  refuseNonFinite(target, quantity, std::isnan(value) ? "NaN" : value > 0 ? "+infinity" : "-infinity");
}

void requireFiniteResults(const double* values, std::size_t count, const std::string& target,
                          const std::function<std::string(std::size_t)>& quantityOf) {
  if (count == 0 || Eigen::Map<const Eigen::ArrayXd>(values, static_cast<Eigen::Index>(count)).allFinite()) return;
  const double* const bad = std::find_if(values, values + count, [](double value) { return !std::isfinite(value); });
  requireFiniteResult(*bad, target, quantityOf(static_cast<std::size_t>(bad - values)));
}

std::string atEnergyWords(double energy, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "at %.*f eV", std::max(0, std::min(decimals, 17)), energy);
  return text;
}

void requireFiniteResultText(const std::string& path, const std::string& target) {
  std::ifstream file(path, std::ios::binary);
  std::string text;
  std::size_t lineNumber = 1;
  // The end of the block before is kept so that a word split between two blocks is seen whole.
  for (std::vector<char> block(scanBlockBytes); file;) {
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::size_t count = static_cast<std::size_t>(file.gcount());
    if (count == 0) break;
    const std::size_t lastLineEnd = text.rfind('\n');
    if (lastLineEnd != std::string::npos) {
      lineNumber += static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(lastLineEnd), '\n')) + 1;
      text.erase(0, lastLineEnd + 1);
    } else if (text.size() > scanBlockBytes) {
      // a line longer than a block: its start is quoted no more, but no word is missed
      text.erase(0, text.size() - 8);
    }
    text.append(block.data(), count);
    const std::size_t at = nonFiniteWordAt(text, 0);
    if (at == std::string::npos) continue;
    const std::size_t lineStart = text.rfind('\n', at);
    const std::size_t begin = lineStart == std::string::npos ? 0 : lineStart + 1;
    const std::size_t lines =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(begin), '\n'));
    std::string line = text.substr(begin, std::min(text.find('\n', at), text.size()) - begin);
    if (line.size() > quotedLineLength) line = line.substr(0, quotedLineLength) + "...";
    const std::size_t start = at > 0 && (text[at - 1] == '-' || text[at - 1] == '+') ? at - 1 : at;
    const std::size_t end = text.find_first_of(" \t\r\n", at);
    // The column, counted in words, says which quantity of a table row it is.
    std::istringstream before(text.substr(begin, start - begin));
    std::size_t column = 1;
    for (std::string word; before >> word;) ++column;
    refuseNonFinite(target,
                    "word " + std::to_string(column) + " of line " + std::to_string(lineNumber + lines) + " (\"" +
                        line + "\")",
                    "\"" + text.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\"");
  }
}

void closeWrittenFile(std::FILE* file, const std::string& what) {
  const bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  const int error = errno;
  const bool closeFailed = std::fclose(file) != 0;
  if (failed || closeFailed)
    throwWithErrorLine("could not write " + what + ": " + systemErrorText(failed ? error : errno));
}
