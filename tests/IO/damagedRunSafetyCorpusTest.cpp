// Misuse of a run as a whole: archives of other calculations, names that point at the
// run's own inputs, a second run in the same folder, signals, files that are not
// regular, size and file limits. Each case ends in a valid run or an "ERROR: " line and a
// non-zero exit, and leaves no input overwritten, nothing written through a link and no
// temporary file behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

const std::string controlText = "skipCOHP\nskipCOBI\n";

DamageCase makeCase(const std::string& category, const std::string& name, DamageCase::Outcome outcome,
                    std::function<void(const std::string& folder)> apply, const std::string& expectedLogText = "") {
  DamageCase damageCase;
  damageCase.category = category;
  damageCase.name = name;
  damageCase.outcome = outcome;
  damageCase.apply = std::move(apply);
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

void appendControlLine(const std::string& folder, const std::string& line) {
  std::ofstream(folder + "/tervanein", std::ios::app) << line << "\n";
}

std::string fileText(const std::string& path) { return readWholeFile(path); }

//! a check that the file (relative to the folder) still holds what it held before the run
std::function<std::string(const std::string&)> unchanged(const std::string& file, const std::string& before) {
  return [file, before](const std::string& folder) {
    return fileText(folder + "/" + file) == before ? std::string() : file + " was changed by the run";
  };
}

//! the temporary files (".part") left in the folder, as a complaint; empty when none
std::string leftTemporaries(const std::string& folder) {
  std::string left;
  for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
    const std::string name = entry->path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) left += " " + name;
  }
  return left.empty() ? std::string() : "temporary files left:" + left;
}

//! the Quantum ESPRESSO silicon calculation the cases damage
std::string silicon() { return sourcePath("tests/data/qe/si"); }

//! a complete copy of a calculation of the test data (ABINIT's with its data set beside it)
std::string completeCopy(const std::string& relative, const std::string& name) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/" + relative), name);
  if (relative == "abinit/si") {
    fs::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), copy + "/Si.xml");
    damage::replaceFirst(copy + "/si.files", "\\.\\./psp/Si\\.xml", "Si.xml");
  }
  return copy;
}

//! the archive a run on the calculation (relative to tests/data) with extra control lines
//! saves; made once per test program
const std::string& archiveOf(const std::string& relative, const std::string& extraControl = "") {
  static std::map<std::string, std::string> archives;
  const std::string key = relative + "|" + extraControl;
  auto found = archives.find(key);
  if (found != archives.end()) return found->second;
  const std::string folder = completeCopy(relative, "archive-source-" + std::to_string(archives.size()));
  std::ofstream(folder + "/tervanein") << controlText << extraControl << "saveProjectionToFile\n";
  const BoundedRun run = runTervaneBounded(folder);
  if (run.exitStatus != 0) throw std::runtime_error("the run that saves an archive of " + relative + " failed");
  return archives[key] = fileText(folder + "/projectionData.tervane");
}

//! a case that loads an archive saved on another calculation or with another basis
DamageCase foreignArchive(const std::string& name, const std::string& relative, const std::string& extraControl,
                          const std::string& difference) {
  return makeCase(
      "archive-identity", name, DamageCase::warnedAndFinished,
      [relative, extraControl](const std::string& folder) {
        std::ofstream(folder + "/projectionData.tervane", std::ios::binary) << archiveOf(relative, extraControl);
        appendControlLine(folder, "loadProjectionFromFile");
      },
      "FAILED! Proceeding to project\nWARNING: the archive projectionData.tervane is not of this calculation and "
      "basis: " +
          difference);
}

//! a case that loads the archive of this very calculation, altered
DamageCase alteredArchive(const std::string& name, std::function<std::string(const std::string&)> alter,
                          const std::string& expected) {
  return makeCase(
      "archive-identity", name, DamageCase::warnedAndFinished,
      [alter](const std::string& folder) {
        std::ofstream(folder + "/projectionData.tervane", std::ios::binary) << alter(archiveOf("qe/si"));
        appendControlLine(folder, "loadProjectionFromFile");
      },
      expected);
}

//! a case whose run writes its ERROR line to standard error, as the run log is not its
//! own to write (another run's) or cannot be opened
DamageCase refusedBeforeTheLog(const std::string& category, const std::string& name,
                               std::function<void(const std::string& folder)> apply, const std::string& expected,
                               int openFileLimit = 0) {
  DamageCase damageCase = makeCase(category, name, DamageCase::refused, std::move(apply));
  damageCase.run = [expected, openFileLimit](const std::string& folder) {
    BoundedRun run = runTervaneBounded(folder, damagedRunTimeLimit, 2, 0, openFileLimit);
    // The refusal is judged by what the run said: its ERROR line where it could write it.
    if (run.runLog.find("ERROR: ") == std::string::npos) run.runLog = run.standardError + run.standardOutput;
    if (run.runLog.find(expected) == std::string::npos) run.runLog = "(the expected ERROR line is missing)";
    return run;
  };
  return damageCase;
}

//! waits until the run in folder has written its process id into the run lock and its
//! run log holds text; the process id, or 0 when the run ended first
pid_t runningProcess(const std::string& folder, const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const std::string note = fileText(folder + "/.tervane.lock");
    const std::string log = fileText(folder + "/tervaneout");
    if (note.compare(0, 4, "pid ") == 0 && log.find(text) != std::string::npos) {
      if (log.find("finished in") != std::string::npos) return 0;
      return static_cast<pid_t>(std::stol(note.substr(4)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

//! a control file that runs every analysis, so that a run lasts long enough to be
//! caught at work
void runEveryAnalysis(const std::string& folder) { std::ofstream(folder + "/tervanein") << ""; }

//! a plot request of every band of the first k-point, whose files a run writes under
//! temporary names until it ends
const std::string plotRequest = "printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 box\n";

//! a run stopped by signal once its log holds moment; it must end with exit status 128 +
//! signal, say so in its log and leave no temporary file. With closedOutput its standard
//! output has no reader from the start, and it also plots, so that plot files are under way.
DamageCase interrupted(int signal, const std::string& name, const std::string& moment, bool closedOutput = false) {
  DamageCase damageCase =
      makeCase("signal", name + " at \"" + moment + "\"" + (closedOutput ? " with standard output closed" : ""),
               DamageCase::refused,
               closedOutput ? std::function<void(const std::string&)>(
                                  [](const std::string& folder) { std::ofstream(folder + "/tervanein") << plotRequest; })
                            : std::function<void(const std::string&)>(runEveryAnalysis),
               "ERROR: the run was interrupted by " + name);
  auto status = std::make_shared<int>(-1);
  damageCase.run = [signal, moment, status, closedOutput](const std::string& folder) {
    // A run may end between its log showing the moment and the signal: it then had nothing to be
    // interrupted in, and is started again (from a fresh log), a few times at most. A run that
    // ignores the signal ends well every time and is judged as it ends.
    BoundedRun run;
    for (int attempt = 0; attempt < 5; ++attempt) {
      fs::remove(folder + "/tervaneout");
      std::future<BoundedRun> running = std::async(std::launch::async, [folder, closedOutput] {
        return runTervaneBounded(folder, damagedRunTimeLimit, 1, 0, 0, false, {}, closedOutput);
      });
      const pid_t process = runningProcess(folder, moment);
      if (process > 0) {
        // Held still while the signal is sent, so that it reaches the run at this moment.
        kill(process, SIGSTOP);
        kill(process, signal);
        kill(process, SIGCONT);
      }
      run = running.get();
      if (!(run.exitStatus == 0 && run.signal == 0)) break;
    }
    *status = run.exitStatus;
    return run;
  };
  damageCase.check = [signal, status](const std::string& folder) {
    if (*status != 128 + signal) return "exit status " + std::to_string(*status) + ", not " + std::to_string(128 + signal);
    return leftTemporaries(folder);
  };
  return damageCase;
}

//! a second run started in the folder while a first one works there
DamageCase secondRunBesideAFirst() {
  DamageCase damageCase =
      makeCase("concurrent-run", "a second run while the first works", DamageCase::refused, runEveryAnalysis);
  auto firstStatus = std::make_shared<int>(-1);
  damageCase.run = [firstStatus](const std::string& folder) {
    std::future<BoundedRun> first =
        std::async(std::launch::async, [folder] { return runTervaneBounded(folder, damagedRunTimeLimit, 1); });
    // The first run is held still while the second starts, so that a busy machine cannot
    // let it finish first.
    const pid_t process = runningProcess(folder, "detecting used PAW program");
    if (process > 0) kill(process, SIGSTOP);
    BoundedRun second = runTervaneBounded(folder);
    if (process > 0) kill(process, SIGCONT);
    *firstStatus = first.get().exitStatus;
    // Its ERROR line goes to standard error, once: the run log is the first run's.
    second.runLog = second.standardError;
    const std::string refusal = "another run of tervane works in this folder";
    const std::string terminal = second.standardError + second.standardOutput;
    const std::size_t said = terminal.find(refusal);
    if (said != std::string::npos && terminal.find(refusal, said + 1) != std::string::npos)
      second.runLog = "(the refusal is printed more than once: " + terminal + ")";
    return second;
  };
  damageCase.expectedLogText = "ERROR: another run of tervane works in this folder (pid ";
  damageCase.check = [firstStatus](const std::string& folder) {
    if (*firstStatus != 0) return "the first run ended with status " + std::to_string(*firstStatus);
    return fileText(folder + "/tervaneout").find("finished in") == std::string::npos
               ? std::string("the first run's log is not complete")
               : std::string();
  };
  return damageCase;
}

//! a tervanein the run may not read, as one of another user: the run goes on as without
//! one and says so
DamageCase unreadableControlFile() {
  DamageCase damageCase = makeCase(
      "unreadable-control", "tervanein of mode 000", DamageCase::warnedAndFinished,
      [](const std::string& folder) { fs::permissions(folder + "/tervanein", fs::no_perms); },
      "WARNING: tervanein cannot be read (Permission denied); the run goes on as with an empty control file.");
  damageCase.run = [](const std::string& folder) {
    return runTervaneBounded(folder, damagedRunTimeLimit, 2, 0, 0, true);
  };
  return damageCase;
}

void makeLink(const std::string& target, const std::string& link) {
  fs::remove(link);
  fs::create_symlink(target, link);
}

}  // namespace

TEST(DamagedRunSafetyCorpus, ArchivesOfAnotherCalculationOrBasisAreRefusedAndTheRunProjects) {
  const std::vector<DamageCase> cases = {
      foreignArchive("GaAs archive in a Si folder", "qe/gaas", "", "it records atoms \"2 (Ga 1, As 1)"),
      foreignArchive("archive of another Si run (other k-points)", "qe/si_nosym", "", "it records k-points"),
      foreignArchive("ABINIT Si archive in the QE Si folder", "abinit/si", "", "it records program \"ABINIT\""),
      foreignArchive("spin-polarised Fe archive", "qe/fe", "", "it records atoms"),
      foreignArchive("archive made with another basis", "qe/si", "basisSet Koga\n",
                     "its basis is not the one this control file chooses: Si has 3s 3p (Koga) in the archive, "
                     "3s 3p (Bunge) in this run."),
      foreignArchive("archive made with fewer shells", "qe/si", "basisfunctions Si 3p\n",
                     "its basis is not the one this control file chooses: Si has 3p (Bunge) in the archive, "
                     "3s 3p (Bunge) in this run."),
      // The crystal part of an archive of this very calculation: what archives held before.
      alteredArchive("archive of the earlier layout (no identity)",
                     [](const std::string& archive) { return archive.substr(0, archive.rfind("program: ")); },
                     "it does not record what it was made from (written before archives did)."),
      alteredArchive("archive cut short",
                     [](const std::string& archive) { return archive.substr(0, archive.size() / 3); },
                     "FAILED! Proceeding to project\nWARNING: the projection cannot be loaded from "
                     "projectionData.tervane (it is damaged, cut short or changed: projection archive, byte "),
      // a high byte of the identity's length, which stands just before the 4-byte check and
      // the 16-byte tag: the check finds it before the length is read
      alteredArchive("archive whose identity claims more bytes than it holds",
                     [](std::string archive) {
                       archive[archive.size() - 16 - 4 - 2] = '\x7f';
                       return archive;
                     },
                     "WARNING: the projection cannot be loaded from projectionData.tervane (it is damaged: "
                     "projection archive: its content does not match the check saved with it (CRC-32 "),
  };
  runDamageCorpus(silicon(), controlText, cases);
}

TEST(DamagedRunSafetyCorpus, InputsAreNeverOverwrittenAndNonRegularFilesAreRefused) {
  const std::string schema = "si.save/data-file-schema.xml";
  const std::string schemaText = fileText(silicon() + "/" + schema);
  const std::string inputText = fileText(silicon() + "/si.scf.in");
  std::vector<DamageCase> cases = {
      makeCase("overwrite-input", "saveProjectionToFile tervanein", DamageCase::refused,
               [](const std::string& folder) { appendControlLine(folder, "saveProjectionToFile tervanein"); },
               "ERROR: saveProjectionToFile names \"tervanein\", which holds no projection archive"),
      makeCase("overwrite-input", "saveProjectionToFile " + schema, DamageCase::refused,
               [schema](const std::string& folder) { appendControlLine(folder, "saveProjectionToFile " + schema); },
               "which holds no projection archive"),
      makeCase("overwrite-input", "saveProjectionToFile si.scf.in", DamageCase::refused,
               [](const std::string& folder) { appendControlLine(folder, "saveProjectionToFile si.scf.in"); },
               "which holds no projection archive"),
      makeCase("non-regular", "tervanein is a FIFO", DamageCase::refused,
               [](const std::string& folder) { damage::replaceByFifo(folder + "/tervanein"); },
               "ERROR: tervanein is no regular file"),
      makeCase("non-regular", "tervanein links to /dev/zero", DamageCase::refused,
               [](const std::string& folder) { makeLink("/dev/zero", folder + "/tervanein"); },
               "ERROR: tervanein is no regular file"),
      makeCase("non-regular", "tervanein links to /dev/urandom", DamageCase::refused,
               [](const std::string& folder) { makeLink("/dev/urandom", folder + "/tervanein"); },
               "ERROR: tervanein is no regular file"),
      makeCase("non-regular", "tervanein larger than 10 MiB", DamageCase::refused,
               [](const std::string& folder) {
                 std::ofstream control(folder + "/tervanein", std::ios::app);
                 const std::string comment = "! " + std::string(1022, 'x') + "\n";
                 for (int line = 0; line < 11 * 1024; ++line) control << comment;
               },
               "ERROR: tervanein is larger than 10 MiB"),
      makeCase("non-regular", "tervanein is a folder", DamageCase::warnedAndFinished,
               [](const std::string& folder) {
                 fs::remove(folder + "/tervanein");
                 fs::create_directory(folder + "/tervanein");
               },
               "WARNING: tervanein is a folder, not a file; the run goes on as with an empty control file."),
      unreadableControlFile(),
      makeCase("non-regular", "a result name is a FIFO", DamageCase::refused,
               [](const std::string& folder) { damage::replaceByFifo(folder + "/CHARGE.tervane"); },
               "ERROR: CHARGE.tervane is no regular file"),
      makeCase("non-regular", "a result name is a folder", DamageCase::refused,
               [](const std::string& folder) { fs::create_directory(folder + "/DOSCAR.tervane"); },
               "ERROR: could not open DOSCAR.tervane for writing"),
      makeCase("non-regular", "the archive to load is a FIFO", DamageCase::warnedAndFinished,
               [](const std::string& folder) {
                 damage::replaceByFifo(folder + "/projectionData.tervane");
                 appendControlLine(folder, "loadProjectionFromFile");
               },
               "loading projection from projectionData.tervane... FAILED! Proceeding to project"),
      makeCase("non-regular", "the archive to save is a FIFO", DamageCase::refused,
               [](const std::string& folder) {
                 damage::replaceByFifo(folder + "/projectionData.tervane");
                 appendControlLine(folder, "saveProjectionToFile");
               },
               "which is no regular file"),
      refusedBeforeTheLog("non-regular", "tervaneout is a FIFO",
                          [](const std::string& folder) { damage::replaceByFifo(folder + "/tervaneout"); },
                          "ERROR: tervaneout is no regular file"),
      refusedBeforeTheLog("symlinked-log", "tervaneout links to a file outside the folder",
                          [](const std::string& folder) {
                            std::ofstream(folder + "/../outside-log") << "not a run log\n";
                            makeLink(folder + "/../outside-log", folder + "/tervaneout");
                          },
                          "ERROR: tervaneout is a symbolic link"),
      refusedBeforeTheLog("symlinked-log", "tervaneout is a dangling link",
                          [](const std::string& folder) { makeLink(folder + "/../no-such-log", folder + "/tervaneout"); },
                          "ERROR: tervaneout is a symbolic link"),
  };
  cases[0].check = unchanged("tervanein", controlText + "saveProjectionToFile tervanein\n");
  cases[1].check = unchanged(schema, schemaText);
  cases[2].check = unchanged("si.scf.in", inputText);
  cases[cases.size() - 2].check = [](const std::string& folder) {
    return fileText(folder + "/../outside-log") == "not a run log\n" ? std::string()
                                                                      : std::string("the linked file was written");
  };
  cases[cases.size() - 1].check = [](const std::string& folder) {
    return fs::exists(folder + "/../no-such-log") ? std::string("the link's target was created") : std::string();
  };
  // a second name of the old log elsewhere keeps the old content: the run writes a new file
  DamageCase hardLinked = makeCase("hard-linked-log", "tervaneout is a hard link to a file outside the folder",
                                   DamageCase::warnedAndFinished, [](const std::string& folder) {
                                     std::ofstream(folder + "/../outside-hard-linked-log") << "not a run log\n";
                                     fs::create_hard_link(folder + "/../outside-hard-linked-log",
                                                          folder + "/tervaneout");
                                   });
  hardLinked.check = [](const std::string& folder) {
    if (fileText(folder + "/../outside-hard-linked-log") != "not a run log\n")
      return std::string("the file linked to tervaneout was written");
    if (fileText(folder + "/tervaneout").find("finished in") == std::string::npos)
      return std::string("tervaneout does not hold the run's log");
    return leftTemporaries(folder);
  };
  cases.push_back(hardLinked);
  runDamageCorpus(silicon(), controlText, cases);
}

TEST(DamagedRunSafetyCorpus, InterruptedConcurrentAndLimitedRunsEndCleanly) {
  std::vector<DamageCase> cases = {
      interrupted(SIGINT, "SIGINT", "projecting..."),
      interrupted(SIGTERM, "SIGTERM", "initializing Augmentations"),
      interrupted(SIGHUP, "SIGHUP", "initializing PW system"),
      interrupted(SIGQUIT, "SIGQUIT", "setting up local basis functions"),
      interrupted(SIGTERM, "SIGTERM", "projecting...", true),
      interrupted(SIGINT, "SIGINT", "initializing Augmentations", true),
      secondRunBesideAFirst(),
      refusedBeforeTheLog("few-files", "ulimit -n 5", [](const std::string&) {}, "ERROR: ", 5),
  };
  // Eight descriptors may be enough for the whole run: it then ends well, or it is refused.
  DamageCase eightFiles = refusedBeforeTheLog("few-files", "ulimit -n 8", [](const std::string&) {}, "", 8);
  eightFiles.outcome = DamageCase::refusedOrFinished;
  cases.push_back(eightFiles);
  for (const std::uintmax_t limit : {std::uintmax_t(4096), std::uintmax_t(65536)}) {
    DamageCase limited = makeCase("file-size-limit", "ulimit -f " + std::to_string(limit / 1024) + " KiB",
                                  DamageCase::refused, [](const std::string&) {}, "ERROR: could not write");
    limited.run = [limit](const std::string& folder) {
      return runTervaneBounded(folder, damagedRunTimeLimit, 2, limit);
    };
    limited.check = leftTemporaries;
    cases.push_back(limited);
  }
  DamageCase stale = makeCase("stale-temporaries", "temporary files of a killed run", DamageCase::warnedAndFinished,
                              [](const std::string& folder) {
                                for (const char* name : {"COHPCAR.tervane.1a2b-3c4d.part",
                                                         "projectionData.tervane.0a1b-2c3d-4e5f.part", "notes.part",
                                                         "DOSCAR.tervane.1a2b-3c4d.part.keep"})
                                  std::ofstream(folder + "/" + name) << "left\n";
                              });
  stale.check = [](const std::string& folder) {
    if (fs::exists(folder + "/COHPCAR.tervane.1a2b-3c4d.part") ||
        fs::exists(folder + "/projectionData.tervane.0a1b-2c3d-4e5f.part"))
      return std::string("a temporary file of the killed run is left");
    if (!fs::exists(folder + "/notes.part") || !fs::exists(folder + "/DOSCAR.tervane.1a2b-3c4d.part.keep"))
      return std::string("a file of another naming was removed");
    return std::string();
  };
  cases.push_back(stale);
  runDamageCorpus(silicon(), controlText, cases);
}

namespace {

//! the lines of a run log without those that differ from run to run (start time, timings)
std::vector<std::string> logLinesOfEveryRun(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream text(log);
  std::string line;
  while (std::getline(text, line)) {
    if (line.find("starting on host ") != std::string::npos || line.find(" time") != std::string::npos) continue;
    lines.push_back(line);
  }
  return lines;
}

//! the names and contents of the result files (".tervane" and the plots) of a folder
std::map<std::string, std::string> resultFilesOf(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (fs::directory_iterator entry(folder), end; entry != end; ++entry) {
    const std::string name = entry->path().filename().string();
    const bool result = name.size() > 8 && name.compare(name.size() - 8, 8, ".tervane") == 0;
    if (result || name.find("WaveFunction") != std::string::npos) files[name] = fileText(entry->path().string());
  }
  return files;
}

}  // namespace

// A standard output whose reader has gone (a pager quit before the run began) costs the run
// nothing but that copy of its log: it finishes, its log file holds what a run with a
// reader printed, and it writes the same result files, plots among them.
TEST(DamagedRunSafetyCorpus, AClosedStandardOutputLeavesTheRunWhole) {
  std::map<std::string, std::string> results[2];
  std::string logs[2];
  for (const bool closed : {false, true}) {
    const std::string folder = completeCopy("qe/si", closed ? "closed-stdout" : "open-stdout");
    std::ofstream(folder + "/tervanein") << controlText << plotRequest;
    const BoundedRun run = runTervaneBounded(folder, damagedRunTimeLimit, 2, 0, 0, false, {}, closed);
    EXPECT_EQ(run.signal, 0) << (closed ? "closed" : "open");
    EXPECT_EQ(run.exitStatus, 0) << run.runLog;
    EXPECT_NE(run.runLog.find("finished in"), std::string::npos) << run.runLog;
    EXPECT_EQ(leftTemporaries(folder), "");
    results[closed] = resultFilesOf(folder);
    logs[closed] = run.runLog;
  }
  EXPECT_EQ(logLinesOfEveryRun(logs[1]), logLinesOfEveryRun(logs[0]));
  // named, not printed: a plot file holds thousands of lines
  std::string differing;
  for (const auto& file : results[0]) {
    const auto other = results[1].find(file.first);
    if (other == results[1].end() || other->second != file.second) differing += " " + file.first;
  }
  EXPECT_EQ(differing, "");
  EXPECT_EQ(results[1].size(), results[0].size());
  EXPECT_GT(results[0].count("PAWWaveFunctionPlotOfSpin1Kpoint1band1"), 0u);
}

// A standard output (or error) closed outright ("tervane >&-") is no file the run may take
// for one of its own: the lock keeps its note alone, the log and the results are whole.
TEST(DamagedRunSafetyCorpus, AClosedStandardOutputDescriptorIsNoFileOfTheRun) {
  for (const std::string closing : {">&-", ">&- 2>&-", "<&- >&- 2>&-"}) {
    const std::string folder = completeCopy("qe/si", "closed-descriptor");
    std::ofstream(folder + "/tervanein") << controlText;
    const ProgramRun run = runShell("cd '" + folder + "' && OMP_NUM_THREADS=2 '" + tervaneBinary() + "' " + closing);
    EXPECT_EQ(run.exitStatus, 0) << closing;
    const std::string note = fileText(folder + "/.tervane.lock");
    EXPECT_EQ(note.rfind("pid ", 0), 0u) << closing << ": " << note.substr(0, 200);
    EXPECT_EQ(note.find('\n'), note.size() - 1) << closing << ": " << note.substr(0, 200);
    const std::string log = fileText(folder + "/tervaneout");
    EXPECT_NE(log.find("finished in"), std::string::npos) << closing;
    EXPECT_EQ(log.find("0%   10   20"), std::string::npos) << closing << ": terminal output in the log";
    EXPECT_EQ(leftTemporaries(folder), "") << closing;
  }
}
