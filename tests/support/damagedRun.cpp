/*
 * Runs the tervane binary in a forked child with bounds on time, address space, file size and open
 * files, and gathers how it ended, its standard streams and its run log into a BoundedRun. The
 * functions in the damage namespace each alter one file of a copied calculation folder, and
 * fifoCase, utf16Case and randomFlipCases pair such damage with the outcome it must lead to.
 * runDamageCorpus takes each case in turn: it copies the folder, writes tervanein, applies the
 * damage, runs the program and judges the run with endedAsExpected. It then checks the expected
 * log text, the case's check hook and any result files against a single run on the undamaged
 * calculation, made only when a case first needs it.
 */
#include "support/damagedRun.h"

#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/regex.hpp>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/runTervane.h"
#include "support/sharedData.h"

namespace fs = boost::filesystem;

namespace {

std::string readAll(const std::string& path) { return readWholeFile(path); }

// Truncates any existing content, and throws only after the write, so a failed open also ends up
// in the exception.
void writeAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Recurses into sub-folders and overwrites files already present in the target, so it can copy
// into a folder that already exists.
void copyTree(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    if (fs::is_directory(entry.path())) {
      copyTree(entry.path(), target);
    } else {
      fs::copy_file(entry.path(), target, fs::copy_option::overwrite_if_exists);
    }
  }
}

// Compares only the first start.size() characters of each line, so a shorter line never matches;
// empty text gives false.
bool hasLineStartingWith(const std::string& text, const std::string& start) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, start.size(), start) == 0) return true;
  }
  return false;
}

}  // namespace

// Each pair is a category name and the text written into a count field: zero, a negative value,
// the largest 32-bit int and 2^63, which is one past the largest signed 64-bit value.
const std::vector<std::pair<std::string, std::string>> absurdCounts = {
    {"count-zero", "0"},
    {"count-negative", "-1"},
    {"count-int-max", "2147483647"},
    {"count-2^63", "9223372036854775808"},
};

const std::string quietControlText = "skipCOHP\nskipCOBI\nskipCOOP\nskipDOS\nskipMadelungEnergy\n";

BoundedRun runTervaneBounded(const std::string& folder, double timeLimit, int threads, std::uintmax_t fileSizeLimit,
                             int openFileLimit, bool modesBindTheSuperuser,
                             const std::vector<std::string>& environment, bool standardOutputClosed) {
  BoundedRun run;
  // copied before the fork: the child only hands them on
  std::vector<std::string> variables = environment;
  // The child's stdout and stderr go to these two files inside the run folder; they are read back
  // and deleted after the run.
  const fs::path out = fs::path(folder) / ".bounded-stdout";
  const fs::path err = fs::path(folder) / ".bounded-stderr";
  const std::string binary = tervaneBinary();
  const std::string threadText = "OMP_NUM_THREADS=" + std::to_string(threads);
  // Any value of the variable, even an empty one, turns the 8 GiB address-space bound off.
  const bool limitAddressSpace = std::getenv("TERVANE_CORPUS_NO_ADDRESS_LIMIT") == nullptr;
  // UndefinedBehaviorSanitizer checks a virtual call by probing memory through a pipe of
  // its own; with no descriptor to spare, every such check reports a fault even in a
  // sound program. Under a bound on open files that one check is off; the others stay.
  const fs::path suppressions = fs::path(folder) / ".bounded-ubsan-suppressions";
  std::string sanitizerOptions;
  // With UBSAN_OPTIONS unset or no open-file bound, no suppressions file is written and
  // sanitizerOptions stays empty, so the child adds nothing.
  if (const char* options = std::getenv("UBSAN_OPTIONS")) {
    if (openFileLimit > 0) {
      writeAll(suppressions.string(), "vptr:*\n");
      sanitizerOptions = "UBSAN_OPTIONS=" + std::string(options) + ":suppressions=" + suppressions.string();
    }
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    // The child leads a process group of its own, so kill(-child) further down also reaches any
    // processes the program starts.
    setpgid(0, 0);
    // Setup failures exit with 126 and a failed exec with 127, so the two can be told apart from
    // the program's own statuses; _exit skips the stdio buffers and atexit handlers copied from
    // the test process.
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
        !freopen(err.c_str(), "w", stderr))
      _exit(126);
    // Both ends are closed after dup2, so stdout is a pipe with no reader and the first write
    // raises SIGPIPE; the default action is restored because an ignored signal would stay ignored
    // across exec.
    if (standardOutputClosed) {
      int ends[2];
      if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(126);
      close(ends[0]);
      close(ends[1]);
      signal(SIGPIPE, SIG_DFL);
    }
    if (limitAddressSpace) {
      // 8 << 30 bytes is 8 GiB; a failing setrlimit is not checked, and the run goes ahead
      // unbounded.
      const rlim_t limit = rlim_t(8) << 30;
      struct rlimit bound = {limit, limit};
      setrlimit(RLIMIT_AS, &bound);
    }
    if (fileSizeLimit > 0) {
      // An ignored signal stays ignored across exec: the write fails with EFBIG instead.
      signal(SIGXFSZ, SIG_IGN);
      const rlim_t limit = static_cast<rlim_t>(fileSizeLimit);
      struct rlimit bound = {limit, limit};
      setrlimit(RLIMIT_FSIZE, &bound);
    }
    if (openFileLimit > 0) {
      // As from a shell: the test program's own open files would take the few allowed.
      for (int descriptor = 3; descriptor < 4096; ++descriptor) close(descriptor);
      const rlim_t limit = static_cast<rlim_t>(openFileLimit);
      struct rlimit bound = {limit, limit};
      setrlimit(RLIMIT_NOFILE, &bound);
    }
    // Only a process running as root drops these two capabilities; any other user lacks them
    // already.
    if (modesBindTheSuperuser && geteuid() == 0) {
      // Out of the bounding set, the rights are gone from the program that exec starts too.
      if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
          prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)
        _exit(126);
    }
    // putenv keeps the pointer it is given rather than a copy, so these strings must live until
    // exec; the child's copies of the parent's memory do that. The case's variables come last, so
    // they can replace OMP_NUM_THREADS or OMP_WAIT_POLICY.
    if (!sanitizerOptions.empty()) putenv(const_cast<char*>(sanitizerOptions.c_str()));
    putenv(const_cast<char*>(threadText.c_str()));
    putenv(const_cast<char*>("OMP_WAIT_POLICY=PASSIVE"));
    for (std::string& variable : variables) putenv(&variable[0]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) throw std::runtime_error("cannot start the program");

  int status = 0;
  struct rusage usage = {};
  // Polls every 20 ms without blocking; after the time limit it sends SIGKILL once and keeps
  // polling until the child is reaped, so usage is still filled in. With a 60 s limit the kill
  // comes about 60.02 s in, and the run then ends with signal 9 and exitStatus -1.
  for (;;) {
    const pid_t done = wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > timeLimit && !run.timedOut) {
      run.timedOut = true;
      kill(-child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // On Linux ru_maxrss is given in kilobytes.
  run.peakResidentKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    run.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  run.standardOutput = readAll(out.string());
  run.standardError = readAll(err.string());
  const fs::path runLog = fs::path(folder) / "tervaneout";
  boost::system::error_code logError;
  // symlink_status does not follow a link, so a FIFO or a link named tervaneout is never opened;
  // the error code keeps a missing log from throwing, and runLog stays empty.
  if (fs::is_regular_file(fs::symlink_status(runLog, logError))) run.runLog = readAll(runLog.string());
  boost::system::error_code ignored;
  // Errors are ignored, so a missing suppressions file is no problem here.
  fs::remove(out, ignored);
  fs::remove(err, ignored);
  fs::remove(suppressions, ignored);
  return run;
}

std::string copyCalculationFolder(const std::string& from, const std::string& name) {
  const std::string folder = makeScratchFolder(name);
  copyTree(from, folder);
  return folder;
}

namespace damage {

std::uintmax_t fileSize(const std::string& file) { return fs::file_size(file); }

void truncateToBytes(const std::string& file, std::uintmax_t bytes) { fs::resize_file(file, bytes); }

// The file is removed first because mkfifo fails on an existing path; with no writer, a reader
// that opens the FIFO blocks.
void replaceByFifo(const std::string& file) {
  boost::filesystem::remove(file);
  if (mkfifo(file.c_str(), 0644) != 0) throw std::runtime_error("cannot make the FIFO " + file);
}

// Puts a NUL after each byte behind an FF FE mark, so "A\n" becomes FF FE 41 00 0A 00: 2 + 2n
// bytes for n bytes.
void saveAsUtf16(const std::string& file) {
  const std::string text = readAll(file);
  std::string wide = "\xFF\xFE";
  wide.reserve(2 + 2 * text.size());
  for (const char character : text) {
    wide += character;
    wide += '\0';
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << wide;
}

}  // namespace damage

// The run uses fifoRunTimeLimit instead of damagedRunTimeLimit; the outcome stays at the default,
// refused.
DamageCase fifoCase(const std::string& file) {
  DamageCase damageCase;
  damageCase.name = file + " is a FIFO";
  damageCase.category = "non-regular";
  damageCase.apply = [file](const std::string& folder) { damage::replaceByFifo(folder + "/" + file); };
  damageCase.expectedLogText = file + " is no regular file (a FIFO, a device or a socket)";
  damageCase.run = [](const std::string& folder) { return runTervaneBounded(folder, fifoRunTimeLimit); };
  return damageCase;
}

DamageCase utf16Case(const std::string& file, const std::string& shownName, int line) {
  DamageCase damageCase;
  damageCase.name = file + " saved as UTF-16";
  damageCase.category = "text-encoding";
  damageCase.apply = [file](const std::string& folder) { damage::saveAsUtf16(folder + "/" + file); };
  damageCase.expectedLogText = "ERROR: " + (shownName.empty() ? file : shownName) + ": line " + std::to_string(line) +
                               " holds a NUL byte after the UTF-16 byte-order mark (the bytes FF FE) that begins the "
                               "file, which no text holds";
  return damageCase;
}

namespace damage {

void truncateToFraction(const std::string& file, double fraction) {
  // The cast truncates, so 0.25 of 1000 bytes leaves 250, and 0.999 of 3 bytes leaves 2.
  truncateToBytes(file, static_cast<std::uintmax_t>(fraction * static_cast<double>(fileSize(file))));
}

bool replaceFirst(const std::string& file, const std::string& pattern, const std::string& replacement) {
  const std::string text = readAll(file);
  // Boost's matcher keeps its state on the heap: std::regex recurses once per character, so a
  // lazy "[\\s\\S]*?" across a whole output file overflows the stack of a sanitizer build.
  boost::smatch match;
  if (!boost::regex_search(text, match, boost::regex(pattern, boost::regex::ECMAScript))) return false;
  // As in ECMAScript: "$n" and "$nn" stand for a group (two digits where they name one, so
  // "$010" is group 1 and a "0"), "$&" for the match and "$$" for "$"; the rest is literal.
  const auto digitAt = [&replacement](std::size_t at) {
    return at < replacement.size() && std::isdigit(static_cast<unsigned char>(replacement[at])) != 0;
  };
  std::string replaced;
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
    // A second digit is taken only when the two-digit number names an existing group: with three
    // groups (0 to 2), "$12" is group 1 followed by a literal "2", while with thirteen groups it
    // is group 12. A "$" at the end or before any other character is copied as is.
    if (replacement[i] == '$' && digitAt(i + 1)) {
      std::size_t group = static_cast<std::size_t>(next - '0');
      if (digitAt(i + 2) && group * 10 + static_cast<std::size_t>(replacement[i + 2] - '0') < match.size()) {
        group = group * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
        ++i;
      }
      replaced += match[static_cast<int>(group)].str();
      ++i;
    } else if (replacement[i] == '$' && next == '&') {
      replaced += match[0].str();
      ++i;
    } else if (replacement[i] == '$' && next == '$') {
      replaced += '$';
      ++i;
    } else {
      replaced += replacement[i];
    }
  }
  // Only the first match is replaced; the text before and after it is written back unchanged.
  writeAll(file, match.prefix().str() + replaced + match.suffix().str());
  return true;
}

void overwriteBytes(const std::string& file, std::uintmax_t offset, const std::string& bytes) {
  // Opening for both reading and writing keeps the rest of the file instead of truncating it; a
  // missing file makes the stream fail and throw below.
  std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!stream) throw std::runtime_error("cannot damage " + file);
}

std::string bytesAt(const std::string& file, std::uintmax_t offset, std::size_t count) {
  std::ifstream stream(file, std::ios::binary);
  stream.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  // A file shorter than offset + count sets the stream's fail state and throws instead of
  // returning padded NULs.
  stream.read(&bytes[0], static_cast<std::streamsize>(count));
  if (!stream) throw std::runtime_error("cannot read " + std::to_string(count) + " bytes at " + std::to_string(offset) + " of " + file);
  return bytes;
}

void swapByteOrder(const std::string& file, int wordSize, std::uintmax_t from, std::uintmax_t to) {
  std::string content = readAll(file);
  // to is clamped to the file's length, and a trailing partial word is left alone: with wordSize
  // 4, from 0 and 10 bytes, the words at 0 and 4 are reversed and bytes 8 and 9 stay as they were.
  to = std::min<std::uintmax_t>(to, content.size());
  for (std::uintmax_t word = from; word + wordSize <= to; word += wordSize) {
    std::reverse(content.begin() + word, content.begin() + word + wordSize);
  }
  writeAll(file, content);
}

std::uintmax_t fortranRecordPayload(const std::string& file, std::uintmax_t record) {
  const std::string content = readAll(file);
  std::uintmax_t offset = 0;
  // Each record is a 4-byte length, the payload and a trailing 4-byte length, hence the step of 8
  // + length. With records of 12 and 20 bytes, record 0's payload starts at 4 and record 1's at 4
  // + 12 + 4 + 4 = 24. Only the leading marker is read; the trailing one is never compared.
  for (std::uintmax_t r = 0;; ++r) {
    if (offset + 4 > content.size()) throw std::runtime_error(file + " has no record " + std::to_string(record));
    std::int32_t length = 0;
    std::memcpy(&length, content.data() + offset, 4);
    // The requested record's own marker is not checked for a negative length; only records that
    // are skipped are.
    if (r == record) return offset + 4;
    if (length < 0) throw std::runtime_error(file + ": negative record marker");
    offset += 8 + static_cast<std::uintmax_t>(length);
  }
}

void flipByte(const std::string& file, std::uintmax_t offset, unsigned char mask) {
  std::string content = readAll(file);
  if (offset >= content.size()) throw std::runtime_error("offset past the end of " + file);
  // The default mask 0xff inverts all eight bits; a single-bit mask flips just that bit.
  content[offset] = static_cast<char>(static_cast<unsigned char>(content[offset]) ^ mask);
  writeAll(file, content);
}

}  // namespace damage

::testing::AssertionResult endedAsExpected(const BoundedRun& run, DamageCase::Outcome outcome) {
  std::ostringstream why;
  // Any of these sanitizer banners anywhere on standard error counts as a report, whatever the
  // outcome the case asks for.
  const bool sanitizerReport = run.standardError.find("AddressSanitizer") != std::string::npos ||
                               run.standardError.find("runtime error:") != std::string::npos ||
                               run.standardError.find("LeakSanitizer") != std::string::npos ||
                               run.standardError.find("ThreadSanitizer") != std::string::npos;
  // A run killed by a signal keeps exitStatus -1, so it never counts as refused.
  const bool refused =
      run.exitStatus > 0 && hasLineStartingWith(run.runLog, "ERROR: ");
  const bool finished = run.exitStatus == 0 && run.signal == 0;
  const bool warned = hasLineStartingWith(run.runLog, "WARNING: ");
  // Time, memory, sanitizer and signal failures are recorded for every outcome; the switch then
  // adds the outcome-specific reason, and all reasons are joined in one message.
  if (run.timedOut) why << "ran past " << damagedRunTimeLimit << " s; ";
  if (run.peakResidentKiB > damagedRunMemoryLimitKiB)
    why << "took " << run.peakResidentKiB / 1024 << " MiB; ";
  if (sanitizerReport) why << "sanitizer report; ";
  if (run.signal != 0) why << "ended by signal " << run.signal << "; ";
  switch (outcome) {
    case DamageCase::refused:
      if (!refused) why << "not refused with an ERROR line and a non-zero exit (status " << run.exitStatus << "); ";
      break;
    case DamageCase::warnedAndFinished:
      if (!finished || !warned) why << "did not finish with a WARNING (status " << run.exitStatus << "); ";
      break;
    case DamageCase::refusedOrFinished:
      if (!refused && !finished) why << "neither refused with an ERROR nor finished (status " << run.exitStatus << "); ";
      break;
  }
  if (why.str().empty()) return ::testing::AssertionSuccess();
  // Only the last 600 characters of the log and of standard error are attached, which keeps
  // failure messages short.
  std::string logTail = run.runLog.size() > 600 ? run.runLog.substr(run.runLog.size() - 600) : run.runLog;
  std::string errTail = run.standardError.size() > 600 ? run.standardError.substr(run.standardError.size() - 600)
                                                        : run.standardError;
  return ::testing::AssertionFailure() << why.str() << "\n--- end of tervaneout:\n"
                                       << logTail << "\n--- end of standard error:\n"
                                       << errTail;
}

void runDamageCorpus(const std::string& calculation, const std::string& controlText,
                     const std::vector<DamageCase>& cases) {
  int index = 0;
  // a run on the undamaged calculation, made when a case first compares its results with it
  std::string undamaged;
  for (const DamageCase& damageCase : cases) {
    SCOPED_TRACE(damageCase.name);
    // The index counts every case, so each one gets its own scratch folder: damaged-0, damaged-1
    // and so on.
    const std::string folder = copyCalculationFolder(calculation, "damaged-" + std::to_string(index++));
    // tervanein is written before apply runs, so a case's damage can replace or alter the control
    // file.
    writeAll((fs::path(folder) / "tervanein").string(), controlText);
    damageCase.apply(folder);
    const BoundedRun run = damageCase.run ? damageCase.run(folder)
                                          : runTervaneBounded(folder, damagedRunTimeLimit, damageCase.threads, 0, 0,
                                                              false, damageCase.environment);
    ::testing::AssertionResult result = endedAsExpected(run, damageCase.outcome);
    const std::string& expected = damageCase.expectedLogText;
    if (result && !expected.empty() && run.runLog.find(expected) == std::string::npos) {
      result = ::testing::AssertionFailure() << "tervaneout lacks \"" << expected << "\"";
    }
    if (result && damageCase.check) {
      const std::string wrong = damageCase.check(folder);
      if (!wrong.empty()) result = ::testing::AssertionFailure() << wrong;
    }
    // The undamaged run is made at most once, by the first passing case that lists result files,
    // and later cases reuse its folder.
    if (result && !damageCase.sameResultFiles.empty() && undamaged.empty()) {
      undamaged = copyCalculationFolder(calculation, "undamaged");
      writeAll((fs::path(undamaged) / "tervanein").string(), controlText);
      const BoundedRun clean = runTervaneBounded(undamaged);
      if (clean.exitStatus != 0) result = ::testing::AssertionFailure() << "the undamaged calculation failed";
    }
    for (const std::string& file : damageCase.sameResultFiles) {
      if (!result) break;
      const std::string damagedText = readAll((fs::path(folder) / file).string());
      // An empty or missing damaged file fails even when the undamaged one is empty as well, so
      // the file must really have been written.
      if (damagedText.empty() || damagedText != readAll((fs::path(undamaged) / file).string())) {
        result = ::testing::AssertionFailure() << file << " differs from the undamaged calculation's";
      }
    }
    EXPECT_TRUE(result);
    std::cout << "CORPUS " << damageCase.category << " " << damageCase.name << " "
              << (result ? "ok" : "FAILED") << " " << run.seconds << "s " << run.peakResidentKiB / 1024
              << "MiB" << std::endl;
    // Only passing cases lose their folder; a failing case's folder stays in scratch.
    if (result) {
      boost::system::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  }
}

std::vector<DamageCase> randomFlipCases(const std::string& calculation, const std::string& file,
                                        unsigned seed, int defaultCount) {
  int count = defaultCount;
  // atoi turns a non-numeric value into 0 cases.
  if (const char* requested = std::getenv("TERVANE_CORPUS_RANDOM_FLIPS")) count = std::atoi(requested);
  std::vector<DamageCase> cases;
  const std::uintmax_t size = damage::fileSize((fs::path(calculation) / file).string());
  // An empty file gives no cases, which also avoids taking a modulo by zero below.
  if (size == 0) return cases;
  std::mt19937_64 generator(seed);
  for (int i = 0; i < count; ++i) {
    // The same seed and file size always give the same offsets and masks; each mask is a single
    // bit from 1 to 128, and a case is named like "in.bin@1234^16".
    const std::uintmax_t offset = generator() % size;
    const unsigned char mask = static_cast<unsigned char>(1u << (generator() % 8));
    DamageCase flip;
    flip.name = file + "@" + std::to_string(offset) + "^" + std::to_string(mask);
    flip.category = "random-flip";
    flip.outcome = DamageCase::refusedOrFinished;
    flip.apply = [file, offset, mask](const std::string& folder) {
      damage::flipByte((fs::path(folder) / file).string(), offset, mask);
    };
    cases.push_back(flip);
  }
  return cases;
}
