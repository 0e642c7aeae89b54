// The whole program on real calculations of the three DFT programs without a control
// file: it must project onto the default basis and report physically sound spillings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PAW/pawTestSupport.h"
#include "support/runTervane.h"
#include "support/textLines.h"
#include "utils/runSafety.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! what the progress bar of the projection writes, from its opening line end to its last star
const std::string progressBar = "\n0%   10   20   30   40   50   60   70   80   90   100%\n"
                                "|----|----|----|----|----|----|----|----|----|----|\n" +
                                std::string(51, '*') + "\n";

//! the spilling (in per cent) reported after label ("abs. total  spilling:" ...); -1 when missing
double reportedSpilling(const std::string& log, const std::string& label) {
  const std::regex pattern(std::regex_replace(label, std::regex("\\."), "\\.") + " +([0-9.]+)%");
  std::smatch match;
  return std::regex_search(log, match, pattern) ? std::stod(match[1]) : -1.0;
}

struct DefaultRunCase {
  pawtest::Calculation calculation;
  //! largest charge spilling (per cent) a sound projection of the calculation gives
  double chargeSpillingBound;
  //! largest total spilling (per cent): the unoccupied bands of d character that an s and
  //! p basis cannot hold make up most of it
  double totalSpillingBound;
  //! whether the reader can deliver tetrahedra
  bool hasTetrahedra;
};

class DefaultRun : public ::testing::TestWithParam<DefaultRunCase> {};

TEST_P(DefaultRun, ProjectsPostProcessesAndReportsSmallSpillingsWithStatusZero) {
  const DefaultRunCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  const ProgramRun run = runTervaneIn(folder);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  const std::string log = readWholeFile(folder + "/tervaneout");

  const std::size_t lcao = log.find("\ninitializing LCAO system...\nsetting up local basis functions...\n");
  const std::size_t projecting = log.find("\nprojecting...");
  const std::size_t overlaps = log.find("\ncalculating overlaps...\npost-processing projection...");
  const std::size_t spilling = log.find("abs. total  spilling:");
  const std::size_t charge = log.find("abs. charge spilling:");
  ASSERT_NE(lcao, std::string::npos) << log;
  ASSERT_NE(spilling, std::string::npos) << log;
  EXPECT_LT(lcao, projecting);
  EXPECT_LT(projecting, overlaps);
  EXPECT_LT(overlaps, spilling);
  EXPECT_LT(spilling, charge);
  EXPECT_THAT(log, HasSubstr("\nfinished in "));
  EXPECT_THAT(log, HasSubstr("\ncalculating pDOS..."));
  // The bond set-up continues the line of the basis listing, before the projection.
  const std::size_t bonds = log.find("setting up CO interactions...");
  ASSERT_NE(bonds, std::string::npos) << log;
  EXPECT_LT(lcao, bonds);
  EXPECT_LT(bonds, projecting);

  // The progress bar reaches the terminal only, right after "projecting...".
  EXPECT_THAT(run.standardOutput, HasSubstr("projecting..." + progressBar));
  EXPECT_THAT(log, Not(HasSubstr("|----|")));

  const std::string tetrahedronWarning =
      "\nWARNING: Cannot use the tetrahedron method for k-space integration and must fall\n"
      "WARNING: back to Gaussian smearing which can take significantly longer. Make\n"
      "WARNING: sure to use the tetrahedron method whenever applicable.\n";
  // Quantum ESPRESSO's data-file-schema.xml and ABINIT's files never hold tetrahedra: the
  // user learns that smearing is used, without a warning there is nothing to do about.
  EXPECT_THAT(log, Not(HasSubstr(tetrahedronWarning)));
  if (c.hasTetrahedra) {
    EXPECT_THAT(log, Not(HasSubstr("tetrahedron method")));
  } else {
    EXPECT_THAT(log, HasSubstr("\nINFO: the files of this calculation hold no tetrahedra, so the energy curves use "
                               "Gaussian smearing; GaussianSmearingWidth in tervanein sets its width.\n"));
  }

  // The warnings that change the results are repeated, one line each, right before the
  // timing lines; a run without any has no such summary.
  const std::vector<std::pair<std::string, std::string>> resultChanging{
      {"WARNING: You are using a fully symmetrized k-point grid.", "  - the k-point grid is reduced by symmetry"},
      {"WARNING: You are employing too few bands", " basis functions: no pCOHP, COBI"},
      {"WARNING: The kept bands do not span the local basis", "  - the kept bands do not span the local basis"},
      {"could not be orthonormalized with an accuracy", " are not orthonormal to 1.0E-5"},
      {"WARNING: the integrated values are read off the curves at the Fermi level",
       "  - the integrated values are read off the curves at the Fermi level"}};
  const std::size_t summary = log.find("\nWarnings above that change the results (docs/guide.md explains them):\n");
  bool anyWarning = false;
  for (const auto& warning : resultChanging) {
    if (log.find(warning.first) == std::string::npos) continue;
    anyWarning = true;
    ASSERT_NE(summary, std::string::npos) << log;
    EXPECT_NE(log.find(warning.second, summary), std::string::npos) << warning.first;
  }
  if (anyWarning) {
    const std::size_t timing = log.find("\nfinished in ");
    ASSERT_NE(timing, std::string::npos);
    EXPECT_LT(summary, timing);
    // the heading, then only its lines up to the timing lines
    const std::vector<std::string> lines = linesOf(log.substr(summary + 1, timing - summary - 1));
    ASSERT_GT(lines.size(), 1u);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("  - ", 0), 0u) << lines[i];
  } else {
    EXPECT_EQ(summary, std::string::npos) << log;
  }
  // the symmetry-reduced Quantum ESPRESSO grid is one of them
  if (c.calculation.name == "qe-si") {
    EXPECT_NE(summary, std::string::npos);
  }

  const double total = reportedSpilling(log, "abs. total  spilling:");
  const double chargeSpilling = reportedSpilling(log, "abs. charge spilling:");
  EXPECT_GT(chargeSpilling, 0.0);
  EXPECT_LT(chargeSpilling, c.chargeSpillingBound);
  EXPECT_GT(total, 0.0);
  EXPECT_LT(total, c.totalSpillingBound);
}

// The bounds: diamond silicon with its minimal 3s 3p basis keeps all but 1.5 % of the
// occupied charge; compressed fcc silicon (one atom, metallic, four kept bands whose
// occupied parts near the zone boundary take up 3d character) loses 3.5 %.
INSTANTIATE_TEST_SUITE_P(Calculations, DefaultRun,
                         ::testing::Values(DefaultRunCase{pawtest::siliconVASP(), 4.0, 9.5, true},
                                           DefaultRunCase{{"qe-si", "qe", "si"}, 2.0, 13.0, false},
                                           DefaultRunCase{{"abinit-si", "abinit", "si"}, 2.0, 13.0, false}),
                         [](const ::testing::TestParamInfo<DefaultRunCase>& info) {
                           std::string name = info.param.calculation.name;
                           for (char& character : name) {
                             if (character == '-') character = '_';
                           }
                           return name;
                         });

//! the blocks of "bandwiseSpilling.tervane" (one per k-point and spin), in any order
std::multiset<std::string> bandwiseSpillingBlocks(const std::string& folder) {
  std::istringstream text(readWholeFile(folder + "/bandwiseSpilling.tervane"));
  std::multiset<std::string> blocks;
  std::string line, block;
  while (std::getline(text, line)) {
    if (line.rfind("Spillings at k point", 0) == 0 && !block.empty()) {
      blocks.insert(block);
      block.clear();
    }
    block += line + "\n";
  }
  if (!block.empty()) blocks.insert(block);
  return blocks;
}

//! the blocks of a matrix dump (a title line with its rows), in any order
std::multiset<std::string> matrixBlocks(const std::string& path) {
  std::istringstream text(readWholeFile(path));
  std::multiset<std::string> blocks;
  std::string line, block;
  while (std::getline(text, line)) {
    if (line.find(" kpoint ") != std::string::npos && !block.empty()) {
      blocks.insert(block);
      block.clear();
    }
    block += line + "\n";
  }
  if (!block.empty()) blocks.insert(block);
  return blocks;
}

//! the k-point number of every block of a matrix dump ("... kpoint 3 at ..."), in file order
std::vector<int> kpointNumbersOfMatrixBlocks(const std::string& path) {
  const std::string text = readWholeFile(path);
  const std::regex description(" kpoint ([0-9]+) at ");
  std::vector<int> numbers;
  for (std::sregex_iterator match(text.begin(), text.end(), description), end; match != end; ++match)
    numbers.push_back(std::stoi((*match)[1]));
  return numbers;
}

//! the log lines of the spilling report
std::string spillingLines(const std::string& folder) {
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::size_t start = log.find("abs. total  spilling:");
  const std::size_t end = log.find("\nfinished in ");
  return start == std::string::npos || end == std::string::npos ? "" : log.substr(start, end - start);
}

// Every curve sums its states in a fixed order whatever the number of threads, so the DOS
// files agree to the last digit too.
TEST(DefaultRun, OneAndEightThreadsGiveTheSameSpillingsCoefficientsAndDosToTheLastDigit) {
  std::string folders[2];
  const char* threads[2] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    pawtest::Calculation calculation = pawtest::siliconVASP();
    calculation.name = std::string("threads-") + threads[i];
    folders[i] = pawtest::linkedCalculationFolder(calculation);
    std::ofstream(folders[i] + "/tervanein") << "bandwiseSpilling\nwriteMatricesToFile\n";
    const ProgramRun run = runTervaneIn(folders[i], std::string("OMP_NUM_THREADS=") + threads[i]);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  }
  const std::string lines = spillingLines(folders[0]);
  EXPECT_THAT(lines, HasSubstr("abs. charge spilling:"));
  EXPECT_EQ(lines, spillingLines(folders[1]));
  const std::multiset<std::string> blocks = bandwiseSpillingBlocks(folders[0]);
  EXPECT_EQ(blocks.size(), 286u);
  EXPECT_EQ(blocks, bandwiseSpillingBlocks(folders[1]));
  // written in k-point order after the k-points ran side by side
  EXPECT_TRUE(readWholeFile(folders[0] + "/bandwiseSpilling.tervane") ==
              readWholeFile(folders[1] + "/bandwiseSpilling.tervane"));
  for (const std::string file : {"transferMatrices.tervane", "coefficientMatrices.tervane", "overlapMatrices.tervane"}) {
    const std::multiset<std::string> one = matrixBlocks(folders[0] + "/" + file);
    // one block of real and one of imaginary parts per k-point
    EXPECT_EQ(one.size(), 2u * 286u) << file;
    EXPECT_EQ(one, matrixBlocks(folders[1] + "/" + file)) << file;
    // in k-point order, whichever thread finished first
    EXPECT_TRUE(readWholeFile(folders[0] + "/" + file) == readWholeFile(folders[1] + "/" + file)) << file;
  }
  const std::string dos = readWholeFile(folders[0] + "/DOSCAR.tervane");
  ASSERT_FALSE(dos.empty());
  EXPECT_TRUE(dos == readWholeFile(folders[1] + "/DOSCAR.tervane"));
}

//! every regular file tervane wrote into folder (links to the calculation and the run
//! lock, which names the run that held it, left out), by name
std::map<std::string, std::string> writtenFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    if (boost::filesystem::is_symlink(entry.symlink_status()) || !boost::filesystem::is_regular_file(entry.status())) {
      continue;
    }
    const std::string name = entry.path().filename().string();
    if (name == "tervanein" || name == runLockFilename) continue;
    files[name] = readWholeFile(entry.path().string());
  }
  return files;
}

//! the run log without the lines that name the time, the host or the thread count
std::string logWithoutClockAndHost(const std::string& log) {
  std::istringstream text(log);
  std::string line, kept;
  while (std::getline(text, line)) {
    if (line.find(" h ") != std::string::npos || line.find("threads") != std::string::npos ||
        line.find("thread") != std::string::npos || line.find(" on host ") != std::string::npos) {
      continue;
    }
    kept += line + "\n";
  }
  return kept;
}

// GaAs on its full grid with the default basis of nine functions per atom: some k-point
// channels stay off the identity after re-orthonormalisation and have their overlaps
// written; the blocks come in k-point order whatever the number of threads.
TEST(DefaultRun, BandOverlapsOffTheIdentityAreWrittenInKpointOrderWithAnyNumberOfThreads) {
  std::string texts[2];
  const char* threads[2] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    const std::string folder = pawtest::linkedCalculationFolder(
        pawtest::Calculation{std::string("overlap-order-") + threads[i], "qe", "gaas_nosym"});
    std::ofstream(folder + "/tervanein") << "";
    const ProgramRun run = runTervaneIn(folder, std::string("OMP_NUM_THREADS=") + threads[i]);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    texts[i] = readWholeFile(folder + "/bandOverlaps.tervane");
  }
  ASSERT_FALSE(texts[0].empty());
  EXPECT_TRUE(texts[0] == texts[1]);
}

// GaAs from Quantum ESPRESSO with 14 k-points: the k-points of the projection run one
// per thread, and every file of the run (bond curves and lists, charges, spillings, DOS,
// matrices) and the run log come out the same to the last byte with one and with eight
// threads; the band-wise spillings and the blocks of all six matrix files come in
// k-point order, whichever thread finished first.
TEST(DefaultRun, OneAndEightThreadsWriteEveryFileOfAGaAsRunToTheLastByte) {
  std::map<std::string, std::string> files[2];
  std::string folders[2];
  const char* threads[2] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    folders[i] =
        pawtest::linkedCalculationFolder(pawtest::Calculation{std::string("bytes-") + threads[i], "qe", "gaas_nosym"});
    const std::string& folder = folders[i];
    std::ofstream(folder + "/tervanein") << "userecommendedbasisfunctions\ncohpbetween atom 1 atom 2 orbitalwise\n"
                                            "bandwiseSpilling\nwriteMatricesToFile\n";
    const ProgramRun run = runTervaneIn(folder, std::string("OMP_NUM_THREADS=") + threads[i]);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    files[i] = writtenFiles(folder);
    files[i]["tervaneout"] = logWithoutClockAndHost(files[i]["tervaneout"]);
  }
  for (const std::string name : {"ICOHPLIST.tervane", "ICOBILIST.tervane", "CHARGE.tervane",
                                 "bandwiseSpilling.tervane", "DOSCAR.tervane"}) {
    EXPECT_EQ(files[0].count(name), 1u) << name;
  }
  // one spin: a block of real and one of imaginary parts per matrix and k-point
  std::vector<int> everyKpointTwice;
  for (int k = 1; k <= 14; ++k) everyKpointTwice.insert(everyKpointTwice.end(), 2, k);
  for (const std::string name : {"overlapMatrices.tervane", "transferMatrices.tervane", "coefficientMatrices.tervane",
                                 "coefficientMatricesLSO1.tervane", "coefficientMatricesLSO2.tervane",
                                 "hamiltonMatrices.tervane"}) {
    ASSERT_EQ(files[0].count(name), 1u) << name;
    EXPECT_EQ(kpointNumbersOfMatrixBlocks(folders[1] + "/" + name), everyKpointTwice) << name;
  }
  EXPECT_THAT(files[0]["tervaneout"], HasSubstr("abs. charge spilling:"));
  ASSERT_EQ(files[0].size(), files[1].size());
  for (const auto& file : files[0]) {
    EXPECT_FALSE(file.second.empty()) << file.first;
    EXPECT_TRUE(file.second == files[1][file.first]) << file.first;
  }
}

// A cell of one k-point (a molecule in a box) shares its k-point out among the
// threads in slices of plane waves that do not depend on their number; a cell of several
// k-points gives them one per thread. Either way every file of the run and the run log
// come out the same to the last byte on one, three and eight threads.
class ThreadCountRun : public ::testing::TestWithParam<pawtest::Calculation> {};

TEST_P(ThreadCountRun, OneThreeAndEightThreadsWriteEveryFileToTheLastByte) {
  const std::vector<std::string> threads = {"1", "3", "8"};
  std::vector<std::map<std::string, std::string>> files;
  for (const std::string& count : threads) {
    pawtest::Calculation calculation = GetParam();
    calculation.name += "-threads-" + count;
    const std::string folder = pawtest::linkedCalculationFolder(calculation);
    std::ofstream(folder + "/tervanein") << "bandwiseSpilling\nwriteMatricesToFile\n";
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=" + count);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    files.push_back(writtenFiles(folder));
    files.back()["tervaneout"] = logWithoutClockAndHost(files.back()["tervaneout"]);
  }
  EXPECT_EQ(files[0].count("transferMatrices.tervane"), 1u);
  EXPECT_EQ(files[0].count("DOSCAR.tervane"), 1u);
  EXPECT_THAT(files[0]["tervaneout"], HasSubstr("abs. charge spilling:"));
  for (std::size_t i = 1; i < files.size(); ++i) {
    ASSERT_EQ(files[i].size(), files[0].size()) << threads[i] << " threads";
    for (const auto& file : files[0]) {
      EXPECT_FALSE(file.second.empty()) << file.first;
      EXPECT_TRUE(file.second == files[i][file.first]) << file.first << " on " << threads[i] << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calculations, ThreadCountRun,
                         ::testing::Values(pawtest::Calculation{"qe-n2", "qe", "n2"},
                                           pawtest::Calculation{"abinit-si", "abinit", "si"}),
                         [](const ::testing::TestParamInfo<pawtest::Calculation>& info) {
                           return info.param.program;
                         });

// Threads as the environment may set them: a team smaller than asked for (OpenMP may
// shrink it under load with OMP_DYNAMIC; OMP_THREAD_LIMIT shrinks it for certain), or each
// thread bound to a place of its own, the first one before the run starts (OMP_PROC_BIND,
// OMP_PLACES). The run finishes, counts the processors the process may use rather than the
// one its first thread is bound to, and writes every file and the run log as without them.
TEST(DefaultRun, ShrunkTeamsAndBoundThreadsWriteEveryFileOfAQERunAsThePlainRun) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  const int processors = CPU_COUNT(&allowed);
  const std::string threads = "OMP_NUM_THREADS=" + std::to_string(std::max(2, std::min(4, processors))) + " ";
  const std::vector<std::string> settings = {"",
                                             "OMP_DYNAMIC=true",
                                             "OMP_THREAD_LIMIT=2",
                                             "OMP_DYNAMIC=true OMP_THREAD_LIMIT=2",
                                             "OMP_PROC_BIND=true",
                                             "OMP_PROC_BIND=close",
                                             "OMP_PROC_BIND=spread",
                                             "OMP_PLACES=cores",
                                             "OMP_PLACES=threads OMP_PROC_BIND=close"};
  std::vector<std::map<std::string, std::string>> files;
  for (std::size_t i = 0; i < settings.size(); ++i) {
    const std::string folder =
        pawtest::linkedCalculationFolder(pawtest::Calculation{"environment-" + std::to_string(i), "qe", "si"});
    std::ofstream(folder + "/tervanein") << "cohpbetween atom 1 atom 2\nbandwiseSpilling\n";
    const ProgramRun run = runTervaneIn(folder, threads + settings[i]);
    ASSERT_EQ(run.exitStatus, 0) << settings[i] << "\n" << run.standardError;
    files.push_back(writtenFiles(folder));
    const std::string log = files.back()["tervaneout"];
    if (processors >= 2) {
      EXPECT_THAT(log, Not(HasSubstr("processors; using"))) << settings[i];
    }
    files.back()["tervaneout"] = logWithoutClockAndHost(log);
  }
  EXPECT_EQ(files[0].count("ICOHPLIST.tervane"), 1u);
  EXPECT_THAT(files[0]["tervaneout"], HasSubstr("abs. charge spilling:"));
  for (std::size_t i = 1; i < files.size(); ++i) {
    ASSERT_EQ(files[i].size(), files[0].size()) << settings[i];
    for (const auto& file : files[0]) {
      EXPECT_TRUE(file.second == files[i][file.first]) << file.first << " with " << settings[i];
    }
  }
}

// The RMSp report keeps the k-points in order, each one's work shared out among the
// threads; without it they run one per thread. Both give the same transfer matrices to
// the last digit.
TEST(DefaultRun, KpointsInOrderAndOnePerThreadGiveTheSameTransferMatrices) {
  std::multiset<std::string> matrices[2];
  const char* controls[2] = {"writeMatricesToFile\n", "writeMatricesToFile\nRMSp\n"};
  for (int i = 0; i < 2; ++i) {
    const std::string folder =
        pawtest::linkedCalculationFolder(pawtest::Calculation{"order-" + std::to_string(i), "qe", "gaas_nosym"});
    std::ofstream(folder + "/tervanein") << controls[i];
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=4");
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    matrices[i] = matrixBlocks(folder + "/transferMatrices.tervane");
  }
  EXPECT_EQ(matrices[0].size(), 2u * 14u);
  EXPECT_TRUE(matrices[0] == matrices[1]);
}

}  // namespace
