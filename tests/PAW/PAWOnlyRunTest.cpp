// The whole program on real calculations with "skipProjection": the readers,
// the projectors, their radial transforms and Q_ij meet for the first time,
// and the real PAW bands must come out orthonormal under the PAW overlap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pawTestSupport.h"
#include "support/runTervane.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

//! the reduced grid, repeated before the timing lines
const std::string symmetrySummary =
    "Warnings above that change the results (docs/guide.md explains them):\n"
    "  - the k-point grid is reduced by symmetry: bonds equivalent by symmetry can get different values; repeat "
    "the calculation on the full grid (or half of it, with time-reversal symmetry only).\n";

const std::string symmetryBox =
    "***********************************************************************************************\n"
    "WARNING: You are using a fully symmetrized k-point grid. If you don't know what that means\n"
    "WARNING: stop here and check the manual. Please Prepare a k-point grid that spans EITHER the whole\n"
    "WARNING: Brillouin zone (i.e. without symmetry) or half of the Brillouin zone \n"
    "WARNING: (i.e. only time reversal symmetry) and restart your quantum-mechanical calculation\n"
    "WARNING: and try again! \n"
    "***********************************************************************************************\n"
    "INFO: Section \"A full k-point grid\" of the user guide (docs/guide.md in tervane's source) says how to ask "
    "each DFT program for one.\n";

//! the run log of a finished run in folder, from "initializing PW system..." on
std::string logFromPlaneWaveSystemOn(const std::string& folder) {
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::size_t start = log.find("initializing PW system...");
  return start == std::string::npos ? log : log.substr(start);
}

//! the names and contents of the plot files in folder
std::map<std::string, std::string> plotFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : boost::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("PAWWaveFunctionPlotOfSpin", 0) == 0) files[name] = readWholeFile(entry.path().string());
  }
  return files;
}

struct PAWOnlyCase {
  pawtest::Calculation calculation;
  //! the recommended basis functions, as the log lists them
  std::string basisFunctions;
};

class PAWOnlyRun : public ::testing::TestWithParam<PAWOnlyCase> {};

TEST_P(PAWOnlyRun, GoesThroughEveryStepWithOrthonormalPAWBandsAndExitsWithZero) {
  const PAWOnlyCase& c = GetParam();
  const std::string folder = pawtest::linkedCalculationFolder(c.calculation);
  std::ofstream(folder + "/tervanein") << "skipProjection\n";
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  EXPECT_EQ(run.standardError, "");
  const std::string log = logFromPlaneWaveSystemOn(folder);
  EXPECT_THAT(log, ::testing::StartsWith("initializing PW system...\n" + symmetryBox +
                                         "initializing Augmentations...\nrecommended basis functions:\n" +
                                         c.basisFunctions + "\nworking on PAW system only...\n" +
                                         symmetrySummary + "finished in "));
  EXPECT_THAT(log, Not(HasSubstr("orthonormality")));
  EXPECT_TRUE(plotFiles(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calculations, PAWOnlyRun,
    ::testing::Values(PAWOnlyCase{pawtest::siliconVASP(), "Si 3p 3s "},
                      PAWOnlyCase{{"qe-gaas", "qe", "gaas"}, "As 4p 4s \nGa 3d 4p 4s "},
                      PAWOnlyCase{{"abinit-si", "abinit", "si"}, "Si 3p 3s "}),
    [](const ::testing::TestParamInfo<PAWOnlyCase>& info) {
      std::string name = info.param.calculation.name;
      for (char& character : name) {
        if (character == '-') character = '_';
      }
      return name;
    });

TEST(PAWRun, WithoutSkipProjectionGoesOnToTheLocalBasisInsteadOfThePAWOnlyWork) {
  const std::string folder = pawtest::linkedCalculationFolder(pawtest::siliconVASP());
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  const std::string log = logFromPlaneWaveSystemOn(folder);
  EXPECT_THAT(log, HasSubstr("initializing Augmentations...\nrecommended basis functions:\nSi 3p 3s \n"
                             "initializing LCAO system...\n"));
  EXPECT_THAT(log, Not(HasSubstr("working on PAW system only")));
}

// Silicon, fcc with a = 3.9 Angstrom: the body diagonal of the primitive cell, from the
// atom at the origin to (0.5, 0.5, 0.5), is 3.9 * sqrt(3) / 2 = 3.3775 Angstrom long.
const std::string plotRequests =
    "skipProjection\n"
    "printPAWRealSpaceWavefunction kpoint 2 coordinates 0 0 0 coordinates 0.5 0.5 0.5\n"
    "printPAWRealSpaceWavefunction kpoint 7 box coordinates 0 0 0 coordinates 1 1 1 bandlist 2 4 12\n";

//! runs the plot requests (plus extra lines) in a fresh folder with the given thread count
std::string runPlots(const std::string& name, const std::string& threads, const std::string& extraLines = "",
                     const std::string& requests = plotRequests) {
  pawtest::Calculation calculation = pawtest::siliconVASP();
  calculation.name = name;
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  std::ofstream(folder + "/tervanein") << requests << extraLines;
  const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=" + threads);
  EXPECT_EQ(run.exitStatus, 0) << run.standardError;
  return folder;
}

//! the lines of a plot file after its description, as numbers (six per line)
std::vector<std::vector<double>> plotValues(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  std::vector<std::vector<double>> values;
  while (std::getline(lines, line)) {
    std::istringstream numbers(line);
    std::vector<double> row(6);
    for (double& value : row) numbers >> value;
    values.push_back(row);
  }
  return values;
}

TEST(PAWRunPlots, LineAndBoxModeWriteTheirFilesAndOneOrEightThreadsGiveTheSameBytes) {
  const std::string oneThread = runPlots("plots-1-thread", "1");
  const std::string eightThreads = runPlots("plots-8-threads", "8");
  const std::map<std::string, std::string> files = plotFiles(oneThread);

  std::vector<std::string> names;
  for (const auto& file : files) names.push_back(file.first);
  std::vector<std::string> expected;
  for (int band = 1; band <= 8; ++band) expected.push_back("PAWWaveFunctionPlotOfSpin1Kpoint2band" + std::to_string(band));
  expected.push_back("PAWWaveFunctionPlotOfSpin1Kpoint7band2");
  expected.push_back("PAWWaveFunctionPlotOfSpin1Kpoint7band4");
  EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(expected));
  // band 12 does not exist: skipped with a warning
  EXPECT_THAT(readWholeFile(oneThread + "/tervaneout"),
              HasSubstr("WARNING: band number 12 of the plot request \"printPAWRealSpaceWavefunction kpoint 7 box "
                        "coordinates 0 0 0 coordinates 1 1 1 bandlist 2 4 12\" is not between 1 and 8; it is skipped\n"));

  const std::string& line = files.at("PAWWaveFunctionPlotOfSpin1Kpoint2band3");
  EXPECT_THAT(line, ::testing::StartsWith("#tervane Spin 1 Kpoint 2 band 3 337\n      0.0000       0.0000       0.0000       0.0000 "));
  const std::vector<std::vector<double>> lineValues = plotValues(line);
  ASSERT_EQ(lineValues.size(), 337u);
  EXPECT_NEAR(lineValues.back()[0], 1.95, 1e-4);
  EXPECT_NEAR(lineValues.back()[3], 3.3775, 1e-4);

  // 10 points per Angstrom on lattice vectors of 2.758 Angstrom: 28 intervals, 29 points
  const std::string& box = files.at("PAWWaveFunctionPlotOfSpin1Kpoint7band4");
  EXPECT_THAT(box, ::testing::StartsWith("#tervane Spin 1 Kpoint 7 band 4 29 29 29\n"));
  EXPECT_EQ(plotValues(box).size(), 29u * 29u * 29u);

  EXPECT_EQ(plotFiles(eightThreads), files);
}

// The bands of a box are plotted side by side, each through its own band's work space; a
// band named again in the list is plotted once, as if named once, at any thread count.
TEST(PAWRunPlots, ABandNamedAgainIsPlottedOnceWithAWarningAtAnyThreadCount) {
  const std::string box = "skipProjection\nprintPAWRealSpaceWavefunction kpoint 7 box coordinates 0 0 0 "
                          "coordinates 1 1 1 bandlist ";
  const std::map<std::string, std::string> once = plotFiles(runPlots("bands-once", "1", "", box + "2 4\n"));
  ASSERT_EQ(once.size(), 2u);
  const std::string repeatedList = "4 2 4 4 2 4 4 4 2 4";
  for (const std::string threads : {"1", "2", "4", "8"}) {
    const std::string folder = runPlots("bands-repeated-" + threads, threads, "", box + repeatedList + "\n");
    EXPECT_EQ(plotFiles(folder), once) << threads << " threads";
    const std::string log = readWholeFile(folder + "/tervaneout");
    for (const std::string band : {"2", "4"}) {
      const std::string warning = "WARNING: band number " + band +
                                  " is named more than once in the line \"printPAWRealSpaceWavefunction kpoint 7 box "
                                  "coordinates 0 0 0 coordinates 1 1 1 bandlist " + repeatedList +
                                  "\" of tervanein; its repeats are dropped.\n";
      EXPECT_THAT(log, HasSubstr(warning)) << threads << " threads";
      EXPECT_EQ(log.find(warning), log.rfind(warning)) << "warned more than once";
    }
  }
}

TEST(PAWRunPlots, BoxedPlotsByFFTEqualTheDirectPlaneWaveSumAtTheSamePoints) {
  const std::string byFFT = runPlots("box-fft", "2");
  const std::string byDirectSum = runPlots("box-direct", "2", "noFFTforVisualization\n");
  for (const std::string name : {"PAWWaveFunctionPlotOfSpin1Kpoint7band2", "PAWWaveFunctionPlotOfSpin1Kpoint7band4"}) {
    const std::vector<std::vector<double>> fft = plotValues(readWholeFile(byFFT + "/" + name));
    const std::vector<std::vector<double>> direct = plotValues(readWholeFile(byDirectSum + "/" + name));
    ASSERT_EQ(fft.size(), direct.size());
    for (std::size_t p = 0; p < fft.size(); ++p) {
      for (std::size_t column = 0; column < 6; ++column) {
        // the files keep six significant digits
        EXPECT_NEAR(fft[p][column], direct[p][column], 1e-5 * std::max(1.0, std::abs(direct[p][column])))
            << name << " point " << p << " column " << column;
      }
    }
  }
}

}  // namespace

namespace {

//! the plot files of a run of requests alone, renamed as the request of the given ordinal
//! among its k-point's (from 1) names them
std::map<std::string, std::string> plotsAsRequest(const std::string& name, const std::string& request, int ordinal) {
  std::map<std::string, std::string> renamed;
  for (const auto& file : plotFiles(runPlots(name, "1", "", "skipProjection\n" + request))) {
    std::string fileName = file.first;
    const std::string kpoint = "Kpoint2";
    if (ordinal > 1) fileName.insert(fileName.find(kpoint) + kpoint.size(), "Request" + std::to_string(ordinal));
    renamed[fileName] = file.second;
  }
  return renamed;
}

}  // namespace

// Several plot requests of one k-point: each writes, at any thread count, the files it writes
// when it is the only one, the first under the names plots always had.
TEST(PAWRunPlots, EveryRequestOfAKpointIsPlottedAsIfItWereAlone) {
  const std::vector<std::string> requests = {
      "printPAWRealSpaceWavefunction kpoint 2 coordinates 0 0 0 coordinates 0.5 0.5 0.5 pointsPerAngstrom 20\n",
      "printPAWRealSpaceWavefunction kpoint 2 coordinates 0 0 0 coordinates 1 0 0 pointsPerAngstrom 20\n",
      "printPAWRealSpaceWavefunction kpoint 2 box coordinates 0 0 0 coordinates 0.3 0.3 0.3 bandlist 3 1\n",
  };
  std::map<std::string, std::string> expected;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    const std::map<std::string, std::string> alone =
        plotsAsRequest("plot-request-" + std::to_string(r + 1), requests[r], static_cast<int>(r) + 1);
    expected.insert(alone.begin(), alone.end());
  }
  ASSERT_EQ(expected.size(), 8u + 8u + 2u);
  for (const std::string threads : {"1", "3"}) {
    const std::string folder =
        runPlots("plot-requests-" + threads, threads, "", "skipProjection\n" + requests[0] + requests[1] + requests[2]);
    EXPECT_EQ(plotFiles(folder), expected) << threads << " threads";
    EXPECT_THAT(readWholeFile(folder + "/tervaneout"), Not(HasSubstr("WARNING: the plot request"))) << threads;
  }
}

// A request without a point says so, quoting it, and writes nothing; the run goes on.
TEST(PAWRunPlots, ARequestWithoutPointsIsNamedInAWarningAndWritesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // the one atom of the cell stands at the origin
      {"printPAWRealSpaceWavefunction kpoint 1 atom 1 atom 1", "sets no point away from the origin"},
      {"printPAWRealSpaceWavefunction kpoint 3 coordinates 0.5 0 0 coordinates 0.5 0 0", "draws a line of length 0"},
      {"printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 0 0 0 box pointsPerAngstrom 2",
       "sets no point away from the origin"},
      {"printPAWRealSpaceWavefunction kpoint 2 coordinates 0.5 0.5 0.5 coordinates 0.5 0.5 0.501",
       "too short for one point at 100 points per Angstrom"},
  };
  std::string control = "skipProjection\n";
  for (const auto& c : cases) control += c.first + "\n";
  const std::string folder = runPlots("plots-without-points", "2", "", control);
  EXPECT_TRUE(plotFiles(folder).empty());
  const std::string log = readWholeFile(folder + "/tervaneout");
  for (const auto& c : cases) {
    const std::string warning = "WARNING: the plot request \"" + c.first + "\" of tervanein ";
    EXPECT_THAT(log, HasSubstr(warning)) << c.first;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "warned more than once";
    const std::size_t at = log.find(warning);
    if (at != std::string::npos) {
      EXPECT_THAT(log.substr(at, log.find('\n', at) - at), HasSubstr(c.second));
    }
    // repeated in the end-of-run summary
    EXPECT_THAT(log, HasSubstr("  - the plot request \"" + c.first + "\""));
  }
}

// A box beyond the cell stops the run before the calculation is read, quoting the line.
TEST(PAWRunPlots, ABoxBeyondTheCellIsRefusedBeforeAnyWork) {
  const std::string line = "printPAWRealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 1.5 1 1";
  pawtest::Calculation calculation = pawtest::siliconVASP();
  calculation.name = "plot-box-beyond";
  const std::string folder = pawtest::linkedCalculationFolder(calculation);
  std::ofstream(folder + "/tervanein") << "skipProjection\n" << line << "\n";
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_EQ(run.exitStatus, 1);
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("ERROR: the plot request \"" + line + "\" of tervanein asks for a box with the corner 1.5 1 1"));
  EXPECT_THAT(log, Not(HasSubstr("detecting used PAW program")));
  EXPECT_TRUE(plotFiles(folder).empty());
}
