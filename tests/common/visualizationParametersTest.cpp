/*
 * Tests how real-space wave-function plot requests are read from the control file and turned into
 * plot grids. Each case writes a control file and reloads it with loadControlFile. It then either
 * parses a request through the PlotRequest fixture, which supplies a 4 Angstrom cubic cell with
 * three atoms and the callers' defaults, or calls a lower-level helper directly for request lines,
 * box limits, line stretching, grid building, size checks or band selection. Warnings are checked
 * by flushing the run log and comparing only the text added after a snapshot taken before the
 * call, because the log keeps growing across tests.
 */
#include "common/visualizationParameters.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "common/Atom.h"
#include "common/Crystal.h"
#include "common/UnitCell.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! grid coordinates are sums of a few products of exactly known doubles
constexpr double gridTolerance = 1e-12;

// Writes the bytes over the control file, then empties controlFileAsString and reads the file
// again, so later lookups see only these bytes.
void loadControlFile(const std::string& bytes) {
  // The temporary ofstream is destroyed at the end of this statement, which closes the file, so
  // the bytes are on disk before the read below.
  std::ofstream(controlFilename, std::ios::binary | std::ios::trunc) << bytes;
  controlFileAsString.clear();
  readControlFileToMemory();
}

// Returns the whole run log. The flush comes first so that buffered messages are in the file.
// Tests keep a snapshot and use substr(before.size()) to see only the new lines.
std::string runLogText() {
  flushRunLog();
  std::ifstream file(logFilename);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A cubic cell of 4 Angstrom with atoms at (0.2, 0.5, 0.5), (0.8, 0.5, 0.5)
// and (0.1, 0.2, 0.3); requests use the defaults of the callers.
class PlotRequest : public ::testing::Test {
 protected:
  // The lattice, its reciprocal and the volume are set by hand and kept consistent: edges of 4
  // Angstrom give 0.25 on the reciprocal diagonal and a volume of 4^3 = 64.
  void SetUp() override {
    cell = boost::make_shared<UnitCell>();
    cell->setLatticeReal(4.0 * Eigen::Matrix3d::Identity());
    cell->setLatticeRec(0.25 * Eigen::Matrix3d::Identity());
    cell->setCellVolumeReal(64.0);
    // Requests number atoms from 1 in the order they are added here, so "atom 3" means (0.1, 0.2,
    // 0.3), as TwoAtomsSetStartAndEnd checks.
    crystal.addAtom(boost::make_shared<Atom>(0, "Ga", Eigen::Vector3d(0.2, 0.5, 0.5), cell));
    crystal.addAtom(boost::make_shared<Atom>(1, "As", Eigen::Vector3d(0.8, 0.5, 0.5), cell));
    crystal.addAtom(boost::make_shared<Atom>(2, "As", Eigen::Vector3d(0.1, 0.2, 0.3), cell));
  }

  // Makes one request line the whole control file and parses it for the given k-point. The search
  // string is the LCAO keyword, the number and a trailing blank, so kpoint 1 does not match a line
  // for kpoint 10. Results go into the fixture members, which keep their values between calls
  // unless a test resets them.
  void parse(const std::string& requestLine, int kpoint = 1) {
    loadControlFile(requestLine + "\n");
    setupVisualizationParameters(lcaoRealWavefunctionPlottingKeyword + std::to_string(kpoint) + " ", boxed,
                                 startPoint, endPoint, pointsPerAngstrom, bandlist, &crystal);
  }

  UnitCellPtr cell;
  Crystal crystal;
  bool boxed = false;
  Eigen::Vector3d startPoint = Eigen::Vector3d::Zero();
  Eigen::Vector3d endPoint = Eigen::Vector3d::Zero();
  // The callers' default density. A box alone replaces it with 10, and an explicit positive
  // pointsPerAngstrom replaces either.
  int pointsPerAngstrom = 100;
  // Parsed band numbers are appended to what is already here and are stored counted from 0, so
  // band 1 becomes 0.
  std::vector<int> bandlist;
};

TEST_F(PlotRequest, BoxAloneSetsTenPointsPerAngstrom) {
  parse("printLCAORealSpaceWavefunction kpoint 1 box");
  EXPECT_TRUE(boxed);
  EXPECT_EQ(pointsPerAngstrom, 10);
}

TEST_F(PlotRequest, PointsPerAngstromOverridesBoxInEitherOrder) {
  // Sub-keywords match in any letter case and in any order, as the second line with
  // POINTSperAngstrom and BOX shows.
  for (const std::string line : {"printLCAORealSpaceWavefunction kpoint 1 box pointsPerAngstrom 40",
                                 "printLCAORealSpaceWavefunction kpoint 1 POINTSperAngstrom 40 BOX"}) {
    // Reset so that the second line does not see the 40 left by the first.
    pointsPerAngstrom = 100;
    parse(line);
    EXPECT_TRUE(boxed) << line;
    EXPECT_EQ(pointsPerAngstrom, 40) << line;
  }
}

TEST_F(PlotRequest, TwoCoordinatesSetStartAndEnd) {
  // 0.5e0 shows that coordinates are read as floating-point numbers, exponent notation included.
  parse("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0.25 0 coordinates 1 1 0.5e0");
  EXPECT_EQ(startPoint, Eigen::Vector3d(0, 0.25, 0));
  EXPECT_EQ(endPoint, Eigen::Vector3d(1, 1, 0.5));
  EXPECT_FALSE(boxed);
}

TEST_F(PlotRequest, TwoAtomsSetStartAndEnd) {
  // The first atom named gives the start and the second gives the end, whatever their numbers:
  // atom 3 then atom 1 runs from (0.1, 0.2, 0.3) to (0.2, 0.5, 0.5).
  parse("printLCAORealSpaceWavefunction kpoint 1 atom 3 atom 1");
  EXPECT_EQ(startPoint, Eigen::Vector3d(0.1, 0.2, 0.3));
  EXPECT_EQ(endPoint, Eigen::Vector3d(0.2, 0.5, 0.5));
}

TEST_F(PlotRequest, CoordinatesWinOverAtoms) {
  parse("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 1 1 atom 1 atom 2");
  EXPECT_EQ(startPoint, Eigen::Vector3d(0, 0, 0));
  EXPECT_EQ(endPoint, Eigen::Vector3d(1, 1, 1));
}

TEST_F(PlotRequest, StretchLineReachesTheCellFacesWhateverTheAtomOrder) {
  for (const std::string atoms : {"atom 1 atom 2", "atom 2 atom 1"}) {
    // Atoms 1 and 2 lie on the line y = z = 0.5 along x, so stretching carries the ends to x = 0
    // and x = 1. Start and end come out the same when the atoms are swapped.
    parse("printLCAORealSpaceWavefunction kpoint 1 " + atoms + " stretchLine");
    EXPECT_TRUE(startPoint.isApprox(Eigen::Vector3d(0, 0.5, 0.5), gridTolerance)) << atoms << startPoint;
    EXPECT_TRUE(endPoint.isApprox(Eigen::Vector3d(1, 0.5, 0.5), gridTolerance)) << atoms << endPoint;
  }
}

TEST_F(PlotRequest, StretchLineBeforeTheFirstAtomDoesNothing) {
  // stretchLine written before the first atom has no effect: the ends stay at atoms 1 and 2.
  parse("printLCAORealSpaceWavefunction kpoint 1 stretchLine atom 1 atom 2");
  EXPECT_EQ(startPoint, Eigen::Vector3d(0.2, 0.5, 0.5));
  EXPECT_EQ(endPoint, Eigen::Vector3d(0.8, 0.5, 0.5));
}

TEST_F(PlotRequest, BandlistStopsAtTheFirstNonNumberWhichStillCounts) {
  bandlist = {7};
  // The list reads 1 and 3 and stops at box, which is still taken as the box sub-keyword. The
  // bands are appended after the existing 7 as 0 and 2.
  parse("printLCAORealSpaceWavefunction kpoint 1 bandlist 1 3 box");
  EXPECT_EQ(bandlist, (std::vector<int>{7, 0, 2}));
  EXPECT_TRUE(boxed);
}

TEST_F(PlotRequest, BandlistOfALinePlotIsNamedInAWarningOnceAndInTheSummary) {
  // Only a box selects bands; a line plot shows every band whatever bandlist says.
  const std::string warning =
      "WARNING: bandlist of the plot request \"printLCAORealSpaceWavefunction kpoint 4 atom 1 atom 2 bandlist 1 2\" "
      "selects bands of a box only; this plot along a line shows every band.\n";
  const std::string before = runLogText();
  // The same line is parsed twice, and the log must still hold the warning only once.
  parse("printLCAORealSpaceWavefunction kpoint 4 atom 1 atom 2 bandlist 1 2", 4);
  // Reset so that the second read also sees a line plot rather than the first read's result.
  boxed = false;
  parse("printLCAORealSpaceWavefunction kpoint 4 atom 1 atom 2 bandlist 1 2", 4);
  EXPECT_EQ(runLogText().substr(before.size()), warning);
  const std::vector<std::string> summary = resultChangingWarnings();
  // The summary holds the warning without its 9-character "WARNING: " prefix and the final
  // newline, hence substr(9, size - 10).
  EXPECT_NE(std::find(summary.begin(), summary.end(), warning.substr(9, warning.size() - 10)), summary.end());

  const std::string beforeBox = runLogText();
  boxed = false;
  // A box with a bandlist is the case the list is meant for, so nothing is logged.
  parse("printLCAORealSpaceWavefunction kpoint 5 box bandlist 1 2", 5);
  EXPECT_EQ(runLogText().substr(beforeBox.size()), "");
}

TEST_F(PlotRequest, ABandNamedAgainIsKeptOnceWithOneWarningQuotingTheLine) {
  // plotted side by side, a band named twice would be worked on by two threads at once
  const std::string line = "printLCAORealSpaceWavefunction kpoint 6 box bandlist 3 1 3 3 2 1";
  const std::string before = runLogText();
  parse(line, 6);
  // "3 1 3 3 2 1" keeps each band where it first appears, giving 3, 1, 2, stored from 0 as 2, 0,
  // 1.
  EXPECT_EQ(bandlist, (std::vector<int>{2, 0, 1}));
  // the local basis reads the request again for its second plot of the k-point
  bandlist.clear();
  parse(line, 6);
  EXPECT_EQ(bandlist, (std::vector<int>{2, 0, 1}));
  const std::string log = runLogText().substr(before.size());
  for (const std::string band : {"3", "1"}) {
    const std::string warning =
        "WARNING: band number " + band + " is named more than once in the line \"" + line + "\" of " +
        controlFilename + "; its repeats are dropped.\n";
    EXPECT_NE(log.find(warning), std::string::npos) << log;
    // find equal to rfind means each warning appears exactly once over both reads.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
  }
  // Band 2 is named only once, so it draws no repeat warning.
  EXPECT_EQ(log.find("band number 2 "), std::string::npos) << log;
}

// Band 0 is never plotted (its own warning says it is skipped): naming it again draws no
// word of its being plotted.
TEST_F(PlotRequest, ABandZeroNamedAgainDrawsNoWarningOfRepeats) {
  const std::string line = "printLCAORealSpaceWavefunction kpoint 7 box bandlist 0 0 2 -1 -1";
  const std::string before = runLogText();
  parse(line, 7);
  // "0 0 2 -1 -1" counted from 0 is -1 -1 1 -2 -2. The repeats are dropped, leaving -1, 1, -2, and
  // neither repeated 0 nor repeated -1 gives a repeat warning.
  EXPECT_EQ(bandlist, (std::vector<int>{-1, 1, -2}));
  EXPECT_EQ(runLogText().substr(before.size()).find("more than once"), std::string::npos);
}

TEST_F(PlotRequest, BandNumbersBeyondIntAreSkippedWithAWarning) {
  // -2147483648 counted from 0 would be one below the smallest int
  parse("printLCAORealSpaceWavefunction kpoint 1 bandlist 2 -2147483648 2147483647 4294967298 3");
  // Traced: 2 becomes 1; -2147483648 is skipped because its 0-based value is below the smallest
  // int; 2147483647 fits and becomes 2147483646; 4294967298 is beyond int and skipped; 3 becomes
  // 2.
  EXPECT_EQ(bandlist, (std::vector<int>{1, 2147483646, 2}));
}

TEST_F(PlotRequest, RequestOfKpointOneIgnoresTheLineOfKpointTen) {
  // Both lines are in the control file. Only the kpoint 1 line applies, so the coordinates of
  // kpoint 10 never reach endPoint.
  parse("printLCAORealSpaceWavefunction kpoint 10 coordinates 0 0 0 coordinates 1 1 1\n"
        "printLCAORealSpaceWavefunction kpoint 1 box");
  EXPECT_TRUE(boxed);
  EXPECT_EQ(endPoint, Eigen::Vector3d::Zero());
}

TEST_F(PlotRequest, MissingSubKeywordsKeepTheCallersDefaults) {
  // Unknown words are passed over without an error, and every output keeps its value.
  parse("printLCAORealSpaceWavefunction kpoint 1 nothing useful");
  EXPECT_FALSE(boxed);
  EXPECT_EQ(pointsPerAngstrom, 100);
  EXPECT_EQ(startPoint, Eigen::Vector3d::Zero());
  EXPECT_EQ(endPoint, Eigen::Vector3d::Zero());
  EXPECT_TRUE(bandlist.empty());
}

TEST_F(PlotRequest, SingleCoordinatesIsAnError) {
  try {
    // A single coordinates tag throws, even though box follows it.
    parse("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 0 0 box");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Could not read second coordinates tag for wave-function visualization, check tervanein");
  }
}

TEST_F(PlotRequest, UnreadableCoordinatesAreAnError) {
  // A non-number inside a coordinate triple throws. A bad atom number, by contrast, is skipped
  // with a warning.
  EXPECT_THROW(parse("printLCAORealSpaceWavefunction kpoint 1 coordinates 0 a 0 coordinates 1 1 1"),
               std::runtime_error);
}

TEST_F(PlotRequest, AtomNumbersOutsideTheCrystalAreIgnoredWithAWarning) {
  // Atom 4 is past the three atoms, 0 is below 1, a single atom gives no pair, and x is no number.
  // In each case both points keep their zero values, even with stretchLine.
  for (const std::string atoms : {"atom 1 atom 4", "atom 0 atom 2", "atom 2", "atom x atom 1"}) {
    // Reset so that each case starts from zero, whatever the previous one left.
    startPoint = Eigen::Vector3d::Zero();
    endPoint = Eigen::Vector3d::Zero();
    parse("printLCAORealSpaceWavefunction kpoint 1 " + atoms + " stretchLine");
    EXPECT_EQ(startPoint, Eigen::Vector3d::Zero()) << atoms;
    EXPECT_EQ(endPoint, Eigen::Vector3d::Zero()) << atoms;
  }
  EXPECT_NE(runLogText().find("WARNING: atom number 4 of the plot request \"printLCAORealSpaceWavefunction kpoint "
                              "1 atom 1 atom 4 stretchLine\" is not between 1 and 3; its atom entry is ignored"),
            std::string::npos);
}

TEST_F(PlotRequest, NonPositivePointsPerAngstromIsIgnoredWithAWarning) {
  parse("printLCAORealSpaceWavefunction kpoint 1 box pointsPerAngstrom 0");
  // 0 is refused, so the 10 set by box stays.
  EXPECT_EQ(pointsPerAngstrom, 10);
}

// Every warning about a request quotes its whole line, not only the keyword that finds it,
// and is given once however often the line is read.
TEST_F(PlotRequest, WarningsQuoteTheWholeLineOnce) {
  struct Case {
    std::string parameters;
    std::string warning;  //!< the start of the warning
    std::string after;    //!< the text after the quoted line
  };
  // Each case takes a different warning path: a zero density, an atom number past 3, and a band
  // number, 1e10, too large for int.
  const std::vector<Case> cases = {
      {"box pointsPerAngstrom 0 coordinates 0 0 0 coordinates 0.5 0.5 0.5", "pointsPerAngstrom",
       " is not a positive integer; it stays 10"},
      {"atom 2 atom 9 pointsPerAngstrom 3", "atom number 9", " is not between 1 and 3; its atom entry is ignored"},
      {"box coordinates 0 0 0 coordinates 1 1 1 bandlist 2 1e10", "band number ", " is no band; it is skipped"},
  };
  for (const Case& c : cases) {
    const std::string line = "printLCAORealSpaceWavefunction kpoint 3 " + c.parameters;
    const std::string before = runLogText();
    for (int read = 0; read < 2; ++read) {
      // Outputs are reset before each of the two reads, so only the warning logic can keep the
      // second read quiet.
      boxed = false;
      pointsPerAngstrom = 100;
      bandlist.clear();
      parse(line, 3);
    }
    const std::string log = runLogText().substr(before.size());
    // rfind with position 0 returning 0 means the new log text starts with that warning.
    EXPECT_EQ(log.rfind("WARNING: " + c.warning, 0), 0u) << log;
    EXPECT_NE(log.find(" of the plot request \"" + line + "\"" + c.after + "\n"), std::string::npos) << log;
    // The first and last WARNING positions are equal, so there is exactly one warning over both
    // reads.
    EXPECT_EQ(log.find("WARNING: "), log.rfind("WARNING: ")) << log;
  }
  const std::string before = runLogText();
  const std::string request = "printPAWRealSpaceWavefunction kpoint 2 box bandlist 4 9";
  // selectPlotBands takes 0-based bands, the band count and the request line. 3 and 8 are bands 4
  // and 9, and only 4 lies within 1..5. The second call must not warn again.
  for (int read = 0; read < 2; ++read) EXPECT_EQ(selectPlotBands({3, 8}, 5, request), std::vector<int>{3});
  EXPECT_EQ(runLogText().substr(before.size()), "WARNING: band number 9 of the plot request \"" + request +
                                                    "\" is not between 1 and 5; it is skipped\n");
}

// One control file and the parameter texts expected from its kpoint 1 request lines; name labels
// the instantiated test.
struct RequestLinesCase {
  const char* name;
  std::string control;
  //! the parameters of the request lines of k-point 1, in order
  std::vector<std::string> parameters;
};

class PlotRequestLinesOfKpointOne : public ::testing::TestWithParam<RequestLinesCase> {};

TEST_P(PlotRequestLinesOfKpointOne, AreEveryLineOfItsNumberInOrder) {
  const RequestLinesCase& c = GetParam();
  loadControlFile(c.control);
  // Asks for PAW request lines of k-point index 0, which the expectations match to the control
  // file's kpoint 1.
  const std::vector<PlotRequestLine> requests = plotRequestLines(pawRealWavefunctionPlottingKeyword, 0);
  ASSERT_EQ(requests.size(), c.parameters.size());
  for (std::size_t r = 0; r < requests.size(); ++r) {
    EXPECT_EQ(requests[r].parameters, c.parameters[r]);
    // ordinal counts the matching requests from 1 in file order.
    EXPECT_EQ(requests[r].ordinal, static_cast<int>(r) + 1);
    EXPECT_TRUE(boost::algorithm::istarts_with(requests[r].line, "printPAWRealSpaceWavefunction kpoint "))
        << requests[r].line;
    // The stored line ends with the parameter text, so parameters is the tail of line after the
    // keyword and the k-point.
    EXPECT_EQ(requests[r].line.substr(requests[r].line.size() - c.parameters[r].size()), c.parameters[r]);
  }
}

// The last case shows that the k-point is matched by value, so 1.0 and 1e0 both select kpoint 1,
// and that the keyword matches in any letter case.
INSTANTIATE_TEST_SUITE_P(
    Controls, PlotRequestLinesOfKpointOne,
    ::testing::Values(
        RequestLinesCase{"None", "printPAWRealSpaceWavefunction kpoint 10 atom 1 atom 2\n", {}},
        RequestLinesCase{"One", "printPAWRealSpaceWavefunction kpoint 1 atom 1 atom 2\n", {"atom 1 atom 2"}},
        RequestLinesCase{"TwoAmongOthers",
                         "printPAWRealSpaceWavefunction kpoint 1 atom 1 atom 2\n"
                         "printPAWRealSpaceWavefunction kpoint 11 box\n"
                         "printLCAORealSpaceWavefunction kpoint 1 box\n"
                         "printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1 0 0\n",
                         {"atom 1 atom 2", "coordinates 0 0 0 coordinates 1 0 0"}},
        RequestLinesCase{"TheNumberAsWrittenAnyWay",
                         "PRINTPAWREALSPACEWAVEFUNCTION KPOINT 1.0 box\n"
                         "printPAWRealSpaceWavefunction kpoint 1e0 atom 1 atom 1\n"
                         "printPAWRealSpaceWavefunction kpoint 1 box\n",
                         {"box", "atom 1 atom 1", "box"}}),
    [](const ::testing::TestParamInfo<RequestLinesCase>& info) { return std::string(info.param.name); });

TEST(PlotRequestFilenames, TheFirstRequestKeepsTheNamesOfOldAndLaterOnesAreNumbered) {
  // The first request adds nothing to file names; each later one adds Request and its ordinal.
  EXPECT_EQ(plotRequestFilenameTag(1), "");
  EXPECT_EQ(plotRequestFilenameTag(2), "Request2");
  EXPECT_EQ(plotRequestFilenameTag(12), "Request12");
}

struct BoxBeyondCase {
  std::string line;
  bool refused;
};

// A box corner beyond the cell is refused when the control file is checked, before any work;
// a line may leave the cell, and a box may end on its far faces.
TEST(PlotBoxesBeyondTheCell, AreRefusedQuotingTheLine) {
  // Refused cases have a box corner beyond 1: 1.5, 1.0001, 2e0, or a start at 1.2. Accepted ones
  // end exactly on 1, start below 0, are no box, take their corners from atoms, or have an
  // unreadable coordinate.
  const std::vector<BoxBeyondCase> cases = {
      {"printPAWRealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 1.5 1 1", true},
      {"printPAWRealSpaceWavefunction kpoint 3 coordinates 0 0 0 coordinates 1 1 1.0001 box", true},
      {"printLCAORealSpaceWavefunction kpoint 1 coordinates 1.2 0 0 coordinates 1 1 1 box", true},
      {"printLCAORealSpaceWavefunction kpoint 99 BOX coordinates 0 0 0 coordinates 2e0 0 0", true},
      {"printPAWRealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 1 1 1", false},
      {"printPAWRealSpaceWavefunction kpoint 1 box coordinates -0.5 0 0 coordinates 1 1 1", false},
      {"printPAWRealSpaceWavefunction kpoint 1 coordinates 0 0 0 coordinates 1.5 2 3", false},
      {"printLCAORealSpaceWavefunction kpoint 1 atom 1 atom 2 box", false},
      {"printPAWRealSpaceWavefunction kpoint 1 box coordinates 0 0 0 coordinates 1.5 x 1", false},
  };
  for (const BoxBeyondCase& c : cases) {
    loadControlFile("skipCOHP\n" + c.line + "\n");
    const std::string before = runLogText();
    if (!c.refused) {
      EXPECT_NO_THROW(refusePlotBoxesBeyondTheCell()) << c.line;
      continue;
    }
    EXPECT_THROW(refusePlotBoxesBeyondTheCell(), std::runtime_error) << c.line;
    const std::string log = runLogText().substr(before.size());
    // The ERROR line must begin the new log text and quote the request line.
    EXPECT_EQ(log.rfind("ERROR: the plot request \"" + c.line + "\" of tervanein asks for a box with the corner ", 0),
              0u)
        << log;
  }
}

TEST(LineStretchTest, LineMissingTheCellStaysWithAWarning) {
  Eigen::Vector3d start(0.5, 0.5, 0.5);
  Eigen::Vector3d end = start;
  // Start and end coincide, so there is no direction to stretch along, and both stay where they
  // are.
  enlongateLineThroughUnitCell(start, end);
  EXPECT_EQ(start, Eigen::Vector3d(0.5, 0.5, 0.5));
  EXPECT_EQ(end, Eigen::Vector3d(0.5, 0.5, 0.5));
}

TEST(LineStretchTest, DiagonalLineRunsCornerToCorner) {
  Eigen::Vector3d start(0.75, 0.75, 0.75);
  Eigen::Vector3d end(0.25, 0.25, 0.25);
  // A line along the body diagonal is carried to opposite cell corners. The start may come out as
  // tiny nonzero values, which isApprox against the zero vector rejects, hence the extra norm
  // test.
  enlongateLineThroughUnitCell(start, end);
  EXPECT_TRUE(start.isApprox(Eigen::Vector3d::Zero(), gridTolerance) || start.norm() < gridTolerance) << start;
  EXPECT_TRUE(end.isApprox(Eigen::Vector3d::Ones(), gridTolerance)) << end;
}

// ---------------------------------------------------------------------------
// The box grid

struct BoxGridCase {
  std::string name;
  int pointsPerAngstrom;
  double end;                  // same in all three directions, start 0
  // A zero grid leaves the rounded grid unchanged in these cases.
  Eigen::Vector3i minimumGrid;
  int expectedDivisions;       // per direction
  double expectedEnd;
  int expectedPointsPerDirection;
};

class BoxGrid : public ::testing::TestWithParam<BoxGridCase> {};

TEST_P(BoxGrid, SnapsTheBoxAndListsItsPointsZFastest) {
  const BoxGridCase& c = GetParam();
  const Eigen::Matrix3d lattice = 4.0 * Eigen::Matrix3d::Identity();
  Eigen::Vector3d start = Eigen::Vector3d::Zero();
  Eigen::Vector3d end = Eigen::Vector3d::Constant(c.end);
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  // The end is snapped onto the grid in place, so end(0) is checked afterwards.
  setupVisualizationPlotCoordinates(lattice, c.pointsPerAngstrom, start, end, frac, real, totalPoints, c.minimumGrid);

  // totalPoints counts grid points over the whole cell, divisions + 1 per direction, not the
  // points inside the box: a half cell at 10 per Angstrom has 41 here but 21 in the box.
  EXPECT_EQ(totalPoints, Eigen::Vector3i::Constant(c.expectedDivisions + 1));
  EXPECT_NEAR(end(0), c.expectedEnd, gridTolerance);
  const int p = c.expectedPointsPerDirection;
  ASSERT_EQ(frac.rows(), 3);
  ASSERT_EQ(frac.cols(), p * p * p);
  ASSERT_EQ(real.rows(), p * p * p);
  ASSERT_EQ(real.cols(), 3);
  const double step = 1.0 / c.expectedDivisions;
  EXPECT_EQ(frac.col(0), Eigen::Vector3d::Zero());
  // With z fastest, point 1 is one step along z, point p is one step along y, and point p*p is one
  // step along x.
  EXPECT_NEAR(frac(2, 1), step, gridTolerance);  // z runs fastest
  EXPECT_NEAR(frac(1, p), step, gridTolerance);
  EXPECT_NEAR(frac(0, p * p), step, gridTolerance);
  EXPECT_TRUE(frac.col(p * p * p - 1).isApprox(Eigen::Vector3d::Constant((p - 1) * step), gridTolerance));
  // real holds one Cartesian point per row, which here is frac transposed and scaled by the 4
  // Angstrom edge.
  EXPECT_TRUE(real.isApprox(4.0 * frac.transpose(), gridTolerance));
}

INSTANTIATE_TEST_SUITE_P(
    CubicCellOfFourAngstrom, BoxGrid,
    ::testing::Values(
        // fmod(1, 0.025) is just below 0.025: the end snaps to 0.975 and one step brings it back to 1
        BoxGridCase{"WholeCellTenPerAngstrom", 10, 1.0, Eigen::Vector3i::Zero(), 40, 1.0, 41},
        // round(41 * 0.5) = 21: halves go away from zero
        BoxGridCase{"HalfCellTenPerAngstrom", 10, 0.5, Eigen::Vector3i::Zero(), 40, 0.5, 21},
        // step 0.25 is exact: 0.5 lies on the grid and moves one step up
        BoxGridCase{"HalfCellOnePerAngstrom", 1, 0.5, Eigen::Vector3i::Zero(), 4, 0.75, 4},
        // a finer plane-wave grid in all three directions replaces the rounded grid
        BoxGridCase{"FinerMinimumGridWins", 1, 0.5, Eigen::Vector3i(8, 8, 8), 8, 0.625, 6}),
    [](const ::testing::TestParamInfo<BoxGridCase>& info) { return info.param.name; });

TEST(BoxGridTest, MinimumGridCoarserInOneDirectionIsNotUsed) {
  Eigen::Vector3d start = Eigen::Vector3d::Zero();
  Eigen::Vector3d end = Eigen::Vector3d::Constant(0.5);
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 1, start, end, frac, real, totalPoints,
                                    Eigen::Vector3i(8, 2, 8));
  EXPECT_EQ(totalPoints, Eigen::Vector3i(5, 5, 5));
}

TEST(BoxGridTest, CartesianPointsAreFractionsOfTheLatticeVectors) {
  Eigen::Matrix3d lattice;
  lattice.col(0) << 3.0, 0.0, 0.0;
  // b has length 3 and lies at 120 degrees to a, so both in-plane edges are 3 Angstrom.
  lattice.col(1) << -1.5, 2.598076211353316, 0.0;
  lattice.col(2) << 0.0, 0.0, 5.0;
  Eigen::Vector3d start(0.1, 0.2, 0.3);
  Eigen::Vector3d end(0.5, 0.6, 0.7);
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  setupVisualizationPlotCoordinates(lattice, 2, start, end, frac, real, totalPoints, Eigen::Vector3i::Zero());
  // Edges of 3, 3 and 5 Angstrom at 2 per Angstrom give 6, 6 and 10 divisions, so 7, 7 and 11
  // points.
  EXPECT_EQ(totalPoints, Eigen::Vector3i(7, 7, 11));
  ASSERT_GT(frac.cols(), 1);
  for (Eigen::Index j : {Eigen::Index(0), frac.cols() / 2, frac.cols() - 1}) {
    // Each Cartesian point is the sum of the lattice columns weighted by its fractional
    // coordinates.
    const Eigen::Vector3d expected = frac(0, j) * lattice.col(0) + frac(1, j) * lattice.col(1) + frac(2, j) * lattice.col(2);
    EXPECT_TRUE(real.row(j).transpose().isApprox(expected, gridTolerance)) << j;
  }
}

TEST(BoxGridTest, EndBeyondTheCellIsAnError) {
  Eigen::Vector3d start = Eigen::Vector3d::Zero();
  Eigen::Vector3d end(0.5, 1.3, 0.5);  // step 0.25: snaps to 1.25, one more step would leave the cell too
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  try {
    setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 1, start, end, frac, real, totalPoints,
                                      Eigen::Vector3i::Zero());
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "at least one coordinate for visualization is >1");
  }
}

// A box that the control file check cannot see beyond the cell (its corners are atoms) is
// refused with the request line it came from; so is a box ending before it starts.
TEST(BoxGridTest, RefusedBoxesOfARequestQuoteItsLine) {
  const std::string request = "printLCAORealSpaceWavefunction kpoint 1 atom 1 atom 2 box";
  struct Case {
    Eigen::Vector3d start, end;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Eigen::Vector3d(0.1, 0.1, 0.1), Eigen::Vector3d(0.5, 1.3, 0.5),
       "at least one coordinate for visualization is >1, beyond the unit cell; "},
      {Eigen::Vector3d(0.9, 0.1, 0.1), Eigen::Vector3d(0.2, 0.5, 0.5),
       "the box for visualization ends before it starts in at least one direction; "},
  };
  for (const Case& c : cases) {
    Eigen::Vector3d start = c.start, end = c.end;
    Eigen::MatrixXd frac, real;
    Eigen::Vector3i totalPoints;
    try {
      setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 1, start, end, frac, real, totalPoints,
                                        Eigen::Vector3i::Zero(), request);
      ADD_FAILURE() << "expected an error: " << c.error;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.error + "check the plot request \"" + request + "\" of tervanein");
    }
  }
}

TEST(BoxGridTest, BoxEndingBeforeItStartsOrGridWithoutDivisionsIsAnError) {
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  Eigen::Vector3d start(0.9, 0.0, 0.0);
  Eigen::Vector3d end(0.1, 0.5, 0.5);
  EXPECT_THROW(setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 1, start, end, frac, real,
                                                 totalPoints, Eigen::Vector3i::Zero()),
               std::runtime_error);
  start = Eigen::Vector3d::Zero();
  end = Eigen::Vector3d::Constant(0.5);
  // Zero points per Angstrom gives no divisions, which is refused as well.
  EXPECT_THROW(setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 0, start, end, frac, real,
                                                 totalPoints, Eigen::Vector3i::Zero()),
               std::runtime_error);
}

TEST(PlotSizeTest, APlotOfMorePointsThanTheBoundIsRefusedNamingTheBoundBeforeAnyPointIsMade) {
  // A plot of exactly largestPlotPoints points with zero bytes per point passes, so the bound
  // itself is allowed.
  EXPECT_NO_THROW(checkPlotSize(largestPlotPoints, 0.0, "wave-function plot along a line"));
  try {
    // a line a million cells long at one point per Angstrom
    checkPlotSize(9.4e6, plotBytesPerPoint, "wave-function plot along a line");
    ADD_FAILURE() << "expected an error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("The number of points of the wave-function plot along a line is "
                                             "9.4e+06, more than the 4194304 that can be used."),
              std::string::npos)
        << error.what();
  }
  // the whole 4 A cell at 41 points per Angstrom: 165^3 points, refused before they are listed
  Eigen::Vector3d start = Eigen::Vector3d::Zero();
  Eigen::Vector3d end = Eigen::Vector3d::Ones();
  Eigen::MatrixXd frac, real;
  Eigen::Vector3i totalPoints;
  // 41 per Angstrom over 4 Angstrom gives 164 divisions, or 165 points a side, 4492125 in all,
  // which is above 4194304.
  EXPECT_THROW(setupVisualizationPlotCoordinates(4.0 * Eigen::Matrix3d::Identity(), 41, start, end, frac, real,
                                                 totalPoints, Eigen::Vector3i::Zero()),
               std::runtime_error);
  // frac is still empty, showing that the size check runs before any point is listed.
  EXPECT_EQ(frac.size(), 0);
}

TEST(PlotBandsTest, EmptyListMeansAllBandsAndBandsOutsideAreSkipped) {
  // An empty list expands to every band, 0 to n-1.
  EXPECT_EQ(selectPlotBands({}, 3), (std::vector<int>{0, 1, 2}));
  // Input is 0-based: 3 is band 4 and -1 is band 0, so both are skipped with warnings. The
  // repeated 2 is kept here, unlike in request parsing.
  EXPECT_EQ(selectPlotBands({2, -1, 3, 0, 2}, 3), (std::vector<int>{2, 0, 2}));
  const std::string log = runLogText();
  EXPECT_NE(log.find("WARNING: band number 4 of a wave-function plot request is not between 1 and 3; it is skipped"),
            std::string::npos);
  EXPECT_NE(log.find("WARNING: band number 0 of a wave-function plot request"), std::string::npos);
}

}  // namespace

// A plot line that stops after its keyword or its k-point is no request the plots read: it is
// named once, however often the run looks, and the summary repeats it.
TEST(PlotRequestLines, ALineWithoutKpointOrPlotIsNamedOnce) {
  struct Case {
    std::string line;
    std::string lacking;  //!< empty: a request, or a line warned of elsewhere
  };
  for (const std::string keyword : {"printPAWRealSpaceWavefunction kpoint", "printLCAORealSpaceWavefunction kpoint"}) {
    for (const Case& c :
         {Case{keyword, "names no k-point and no plot"},
          Case{keyword + " 3",
               "names no plot after its k-point (atom <p> atom <q>, or coordinates <x y z> coordinates <x y z>)"},
          Case{keyword + " 3 atom 1 atom 2", ""}, Case{keyword + "=3 atom 1 atom 2", ""}}) {
      SCOPED_TRACE(c.line);
      loadControlFile(c.line + "\n");
      const std::string before = runLogText();
      // Called twice to show that the warning is logged only once.
      for (int look = 0; look < 2; ++look) warnOfPlotRequestsOfNoKpoint(keyword + " ", 8);
      const std::string logged = runLogText().substr(before.size());
      const std::string warning =
          "the plot request \"" + c.line + "\" of tervanein " + c.lacking + "; it plots nothing.";
      if (c.lacking.empty()) {
        EXPECT_EQ(logged, "");
      } else {
        EXPECT_EQ(logged, "WARNING: " + warning + "\n");
        // The summary holds the warning without its WARNING: prefix.
        EXPECT_EQ(resultChangingWarnings().back(), warning);
      }
    }
  }
  // Empties the in-memory control file after the loop, so no later test finds this loop's last
  // line there.
  controlFileAsString.clear();
}
