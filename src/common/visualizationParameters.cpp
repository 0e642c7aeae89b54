#include "common/visualizationParameters.h"

#include <boost/algorithm/string/find.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale>
#include <memory>
#include <omp.h>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/vectorRound.h"
#include "utils/errors.h"
#include "utils/resultWarnings.h"
#include "utils/memoryBudget.h"

namespace {

//! true when text contains word (case-insensitive); then rest holds the text after its first occurrence
bool findSubKeyword(const std::string& text, const std::string& word, std::string& rest) {
  const auto found = boost::algorithm::ifind_first(text, word, std::locale::classic());
  if (found.empty()) return false;
  rest = std::string(found.end(), text.end());
  return true;
}

std::istringstream classicStream(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  return stream;
}

//! the words of text up to (not including) the first word that begins one of the request's
//! sub-keywords, which starts a field of its own
std::vector<std::string> wordsOfField(const std::string& text) {
  static const std::vector<std::string> subKeywords = {"atom", "stretchLine", "box", "pointsPerAngstrom",
                                                       "coordinates", "bandlist"};
  std::vector<std::string> words;
  std::istringstream stream = classicStream(text);
  std::string word;
  while (stream >> word) {
    for (const std::string& subKeyword : subKeywords)
      if (boost::algorithm::istarts_with(word, subKeyword, std::locale::classic())) return words;
    words.push_back(word);
  }
  return words;
}

//! the first word of the field text read as a count by the control file's rule of numbers;
//! 0 when the field is empty
double leadingCount(const std::string& text, const std::string& subKeyword) {
  const std::vector<std::string> words = wordsOfField(text);
  return words.empty() ? 0.0 : controlNumberOfWord(subKeyword, words.front(), true);
}

void readThreeCoordinates(const std::string& text, Eigen::Vector3d& point) {
  // A slip in a coordinate would move the plot elsewhere: it is refused, not read as 0.
  const std::vector<std::string> words = wordsOfField(text);
  for (std::size_t c = 0; c < 3; ++c) {
    const ControlNumber read =
        c < words.size() ? readControlNumberWord(words[c], false) : ControlNumber();
    if (read.kind != ControlNumber::number)
      throwWithErrorLine("Could not read three numbers after coordinates tag for wave-function visualization, check " +
                         controlFilename);
    point(static_cast<Eigen::Index>(c)) = read.value;
  }
}

//! a warning about a plot request, given once a run: the local basis reads each request
//! twice (before and after the re-orthonormalisation) and every read would repeat it
void warnOfRequestOnce(const std::string& message) {
  // part of a request not honoured as written: the summary at the end repeats it
  if (firstTimeOf(message)) printSummarizedWarningLine(message);
}

//! the fractional coordinates of atom number (from 1) in the crystal, or false
//! with a warning quoting the request line when there is no such atom
bool atomCoordinates(const Crystal* crystal, double number, const std::string& request, Eigen::Vector3d& point) {
  const std::vector<AtomPtr> atoms = crystal ? crystal->getAtoms() : std::vector<AtomPtr>();
  if (!(number >= 1.0 && number <= static_cast<double>(atoms.size()))) {
    warnOfRequestOnce("atom number " + controlNumberText(number) + " of the plot request \"" + request +
                      "\" is not between 1 and " + std::to_string(atoms.size()) + "; its atom entry is ignored");
    return false;
  }
  point = atoms[static_cast<std::size_t>(number) - 1]->getCoordinatesFrac();
  return true;
}

//! the warning that a line plot request names bands, which only a box selects; once per
//! request, however many times its k-point is plotted
void warnOfBandlistOnALine(const std::string& request) {
  const std::string message =
      "bandlist of the plot request \"" + request + "\" selects bands of a box only; this plot along a line shows every band.";
  if (firstTimeOf(message)) printSummarizedWarningLine(message);
}

//! the warning that a request names a band (from 0) more than once; once per request
void warnOfRepeatedBand(int band, const std::string& request) {
  // Band 0 and below are never plotted, which their own warning says; a band beyond the
  // calculation's is not either, which is known only when the plot is made, so the repeat
  // is named as dropped rather than as plotted.
  if (band < 0) return;
  warnOfRequestOnce("band number " + std::to_string(band + 1) + " is named more than once in the line \"" + request +
                    "\" of " + controlFilename + "; its repeats are dropped.");
}

//! what a user does about a plot that is refused as too large
std::string plotRemedy() {
  return "Check the coordinates and pointsPerAngstrom of the plot requests in " + controlFilename + ".";
}

}  // namespace

void setupVisualizationParameters(const std::string& keyword, bool& boxed, Eigen::Vector3d& startPoint,
                                  Eigen::Vector3d& endPoint, int& pointsPerAngstrom, std::vector<int>& bandlist,
                                  const Crystal* _pawCrystal) {
  PlotRequestLine request;
  request.line = controlLineOfKeyword(keyword);
  if (request.line.empty()) request.line = boost::algorithm::trim_copy(keyword, std::locale::classic());
  request.parameters = readStringAfterInsensitiveKeywordFromFile(controlFilename, keyword);
  setupVisualizationParameters(request, boxed, startPoint, endPoint, pointsPerAngstrom, bandlist, _pawCrystal);
}

void setupVisualizationParameters(const PlotRequestLine& request, bool& boxed, Eigen::Vector3d& startPoint,
                                  Eigen::Vector3d& endPoint, int& pointsPerAngstrom, std::vector<int>& bandlist,
                                  const Crystal* _pawCrystal) {
  const std::string& line = request.parameters;
  std::string rest;

  std::string afterFirstAtom;
  if (findSubKeyword(line, "atom", afterFirstAtom)) {
    const double first = leadingCount(afterFirstAtom, "atom");
    std::string afterSecondAtom;
    findSubKeyword(afterFirstAtom, "atom", afterSecondAtom);
    const double second = leadingCount(afterSecondAtom, "atom");
    Eigen::Vector3d start, end;
    if (atomCoordinates(_pawCrystal, first, request.line, start) &&
        atomCoordinates(_pawCrystal, second, request.line, end)) {
      startPoint = start;
      endPoint = end;
      if (findSubKeyword(afterFirstAtom, "stretchLine", rest)) enlongateLineThroughUnitCell(startPoint, endPoint);
    }
  }

  if (findSubKeyword(line, "box", rest)) {
    boxed = true;
    pointsPerAngstrom = 10;
  }

  if (findSubKeyword(line, "pointsPerAngstrom", rest)) {
    const double value = leadingCount(rest, "pointsPerAngstrom");
    // More points per Angstrom than a plot may hold is too many for any plot.
    refuseIfBeyondCount(value, largestPlotPoints, "pointsPerAngstrom of the plot request \"" + request.line + "\"",
                        plotRemedy());
    if (value >= 1) {
      pointsPerAngstrom = static_cast<int>(value);
    } else {
      warnOfRequestOnce("pointsPerAngstrom of the plot request \"" + request.line +
                        "\" is not a positive integer; it stays " + std::to_string(pointsPerAngstrom));
    }
  }

  std::string afterFirstCoordinates;
  if (findSubKeyword(line, "coordinates", afterFirstCoordinates)) {
    readThreeCoordinates(afterFirstCoordinates, startPoint);
    std::string afterSecondCoordinates;
    if (!findSubKeyword(afterFirstCoordinates, "coordinates", afterSecondCoordinates))
      throwWithErrorLine("Could not read second coordinates tag for wave-function visualization, check " +
                         controlFilename);
    readThreeCoordinates(afterSecondCoordinates, endPoint);
  }

  if (findSubKeyword(line, "bandlist", rest)) {
    const std::ptrdiff_t firstOfLine = static_cast<std::ptrdiff_t>(bandlist.size());
    for (const std::string& word : wordsOfField(rest)) {
      // Counted from 1 here and from 0 inside: a number beyond int cannot be a band. A word
      // that is no number counts as band 0, which the plot names and skips, so that a list
      // of slips plots no band rather than all of them.
      const double band = controlNumberOfWord("bandlist", word, true);
      if (band > std::numeric_limits<int>::min() && band <= std::numeric_limits<int>::max()) {
        // The bands of a request are plotted side by side, each into its own file and
        // through its band's own work space: a band plotted twice at once corrupts both.
        const int index = static_cast<int>(band) - 1;
        if (std::find(bandlist.begin() + firstOfLine, bandlist.end(), index) == bandlist.end()) {
          bandlist.push_back(index);
        } else {
          warnOfRepeatedBand(index, request.line);
        }
      } else {
        warnOfRequestOnce("band number " + controlNumberText(band) + " of the plot request \"" + request.line +
                          "\" is no band; it is skipped");
      }
    }
    if (!boxed) warnOfBandlistOnALine(request.line);
  }
}

namespace {

//! calls visit(line, word, end) for every control-file line that begins with requestKeyword
//! followed by a word (the k-point number as written) and a blank, end being the blank's
//! position, until visit returns true; a line without a blank after the number names no request
template <class Visit>
void forEachPlotRequest(const std::string& requestKeyword, Visit visit) {
  const std::unique_ptr<std::streambuf> buffer = readingBuffer(controlFilename);
  std::istream control(buffer.get());
  std::string line;
  while (std::getline(control, line)) {
    const std::string::size_type start = endOfKeywordBeginningLine(line, requestKeyword);
    if (start == std::string::npos) continue;
    const std::string::size_type end = line.find_first_of(" \t\v\f\r", start);
    if (end == std::string::npos || end == start) continue;
    if (visit(line, line.substr(start, end - start), end)) return;
  }
}

}  // namespace

std::vector<PlotRequestLine> plotRequestLines(const std::string& requestKeyword, int kpointIndex) {
  std::vector<PlotRequestLine> requests;
  forEachPlotRequest(requestKeyword, [&](const std::string& line, const std::string& word, std::string::size_type end) {
    if (controlNumberOfWord("kpoint", word, true) != static_cast<double>(kpointIndex) + 1.0) return false;
    PlotRequestLine request;
    request.line = boost::algorithm::trim_copy(line, std::locale::classic());
    request.parameters = line.substr(end + 1);
    request.ordinal = static_cast<int>(requests.size()) + 1;
    requests.push_back(request);
    return false;
  });
  return requests;
}

std::string plotRequestFilenameTag(int ordinal) {
  return ordinal <= 1 ? std::string() : "Request" + std::to_string(ordinal);
}

const std::string plotAtTheOriginOnly =
    "sets no point away from the origin (both its ends are at 0 0 0, or no atom or coordinates of it are read)";

std::string linePlotWithoutPoints(double length, int pointsPerAngstrom) {
  if (length == 0.0) return "draws a line of length 0 (its two ends are the same point)";
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "draws a line of " << length << " Angstrom, too short for one point at " << pointsPerAngstrom
       << " points per Angstrom";
  return text.str();
}

std::string boxPlotWithoutPoints(const Eigen::Vector3i& points) {
  return "spans a box of " + std::to_string(std::max(0, points(0))) + " x " + std::to_string(std::max(0, points(1))) +
         " x " + std::to_string(std::max(0, points(2))) + " grid points, which holds none";
}

void warnOfPlotWithoutPoints(const PlotRequestLine& request, const std::string& why) {
  const std::string message =
      "the plot request \"" + request.line + "\" of " + controlFilename + " " + why + "; it plots nothing.";
  if (firstTimeOf(message)) printSummarizedWarningLine(message);
}

void refusePlotBoxesBeyondTheCell() {
  for (const std::string& requestKeyword : {pawRealWavefunctionPlottingKeyword, lcaoRealWavefunctionPlottingKeyword}) {
    forEachPlotRequest(requestKeyword, [&](const std::string& line, const std::string&, std::string::size_type end) {
      const std::string parameters = line.substr(end + 1);
      std::string rest, afterFirst, afterSecond;
      if (!findSubKeyword(parameters, "box", rest) || !findSubKeyword(parameters, "coordinates", afterFirst))
        return false;
      std::vector<std::string> fields = {afterFirst};
      if (findSubKeyword(afterFirst, "coordinates", afterSecond)) fields.push_back(afterSecond);
      for (const std::string& field : fields) {
        const std::vector<std::string> words = wordsOfField(field);
        if (words.size() < 3) continue;
        bool beyond = false;
        for (std::size_t c = 0; c < 3; ++c) {
          const ControlNumber read = readControlNumberWord(words[c], false);
          if (read.kind != ControlNumber::number) {
            beyond = false;
            break;
          }
          beyond = beyond || read.value > 1.0;
        }
        if (beyond)
          throwWithErrorLine("the plot request \"" + boost::algorithm::trim_copy(line, std::locale::classic()) +
                             "\" of " + controlFilename + " asks for a box with the corner " + words[0] + " " +
                             words[1] + " " + words[2] +
                             ", beyond the unit cell: the corners of a box lie at fractional coordinates of at most 1 "
                             "(a plot along a line may leave the cell).");
      }
      return false;
    });
  }
}

std::string plotRequestKeyword(const std::string& requestKeyword, int kpointIndex) {
  std::string keyword;
  forEachPlotRequest(requestKeyword, [&](const std::string& line, const std::string& word, std::string::size_type end) {
    if (controlNumberOfWord("kpoint", word, true) != static_cast<double>(kpointIndex) + 1.0) return false;
    const std::string::size_type start = end - word.size() - requestKeyword.size();
    keyword = line.substr(start, end + 1 - start);
    return true;
  });
  return keyword;
}

void warnOfPlotRequestsOfNoKpoint(const std::string& requestKeyword, std::size_t numberOfKpoints) {
  // A line that stops after the keyword or its k-point names no request the plots read.
  const std::string keyword = boost::algorithm::trim_right_copy(requestKeyword, std::locale::classic());
  const std::unique_ptr<std::streambuf> buffer = readingBuffer(controlFilename);
  std::istream control(buffer.get());
  for (std::string line; std::getline(control, line);) {
    const std::string::size_type end = endOfKeywordBeginningLine(line, keyword);
    if (end == std::string::npos) continue;
    std::string lacking;
    if (end == line.size()) {
      lacking = "names no k-point and no plot";
    } else if (line[end] == ' ' && line.find(' ', end + 1) == std::string::npos) {
      lacking = "names no plot after its k-point (atom <p> atom <q>, or coordinates <x y z> coordinates <x y z>)";
    }
    const std::string message = "the plot request \"" + boost::algorithm::trim_copy(line, std::locale::classic()) +
                                "\" of " + controlFilename + " " + lacking + "; it plots nothing.";
    if (!lacking.empty() && firstTimeOf(message)) printSummarizedWarningLine(message);
  }
  forEachPlotRequest(requestKeyword, [&](const std::string& line, const std::string& word, std::string::size_type) {
    const double kpoint = controlNumberOfWord("kpoint", word, true);
    if (!(kpoint >= 1.0 && kpoint <= static_cast<double>(numberOfKpoints)))
      printSummarizedWarningLine("the plot request \"" + boost::algorithm::trim_copy(line, std::locale::classic()) +
                                 "\" of " + controlFilename + " names k-point " + word + ", but the calculation has " +
                                 std::to_string(numberOfKpoints) + " k-points, numbered from 1; it plots nothing.");
    return false;
  });
}

void enlongateLineThroughUnitCell(Eigen::Vector3d& startPoint, Eigen::Vector3d& endPoint) {
  const Eigen::Vector3d slope = startPoint - endPoint;
  std::vector<double> candidates;
  for (int c = 0; c < 3; ++c) candidates.push_back(-startPoint(c) / slope(c));
  for (int c = 0; c < 3; ++c) candidates.push_back((1.0 - startPoint(c)) / slope(c));

  std::vector<Eigen::Vector3d> kept;
  for (const double t : candidates) {
    const Eigen::Vector3d point = t * slope + startPoint;
    bool inside = true;
    // written so that an undefined coordinate (0 times infinity) is outside
    for (int c = 0; c < 3; ++c) inside = inside && point(c) >= 0.0 && point(c) <= 1.0;
    if (inside) kept.push_back(point);
  }
  if (kept.empty()) {
    printWarningLine("the line of a wave-function plot request does not cross the unit cell; it is not stretched");
    return;
  }
  startPoint = kept.front();
  endPoint = kept.back();
}

void checkPlotSize(double points, double bytesPerPoint, const std::string& what) {
  refuseIfBeyondCount(points, largestPlotPoints, "The number of points of the " + what, plotRemedy());
  checkPlotMemory(points * bytesPerPoint, what + " of " + std::to_string(static_cast<long long>(points)) + " points");
}

void checkPlotMemory(double bytes, const std::string& what) {
  // Several plots (of k-points or bands) may be made at once, one per thread.
  const double copies = static_cast<double>(std::max(1, omp_get_max_threads()));
  refuseIfBeyondMemory(bytes * copies, "The " + what, plotRemedy());
}

namespace {

//! where a refused box is to be mended: the request line when the caller names it
std::string boxToCheck(const std::string& request) {
  return request.empty() ? "check " + controlFilename
                         : "check the plot request \"" + request + "\" of " + controlFilename;
}

}  // namespace

void setupVisualizationPlotCoordinates(const Eigen::Matrix3d& realLattice, int pointsPerAngstrom,
                                       Eigen::Vector3d& startPoint, Eigen::Vector3d& endPoint,
                                       Eigen::MatrixXd& plotCoordinatesFrac, Eigen::MatrixXd& plotCoordinatesReal,
                                       Eigen::Vector3i& numberOfTotalPoints, const Eigen::Vector3i& minimumGridSize,
                                       const std::string& request) {
  // Counted in floating point first: absurd extents must be refused before they are rounded to int.
  const Eigen::Vector3d wantedDivisions = realLattice.colwise().norm().transpose() * double(pointsPerAngstrom);
  for (int i = 0; i < 3; ++i) checkPlotSize(wantedDivisions(i) + 1.0, 0.0, "wave-function plot grid along one axis");
  if (!startPoint.allFinite() || !endPoint.allFinite())
    throwWithErrorLine("the coordinates of a wave-function plot are not finite numbers; " + boxToCheck(request));
  Eigen::Vector3i divisions = vectorRound3dTo3i(wantedDivisions);
  if ((divisions.array() <= minimumGridSize.array()).all()) divisions = minimumGridSize;
  if ((divisions.array() < 1).any())
    throwWithErrorLine("the grid for visualization has no divisions in at least one direction; " +
                       boxToCheck(request));

  numberOfTotalPoints = divisions.array() + 1;
  const Eigen::Vector3d step = divisions.cast<double>().cwiseInverse();
  for (int i = 0; i < 3; ++i) {
    startPoint(i) -= std::fmod(startPoint(i), step(i));
    endPoint(i) -= std::fmod(endPoint(i), step(i));
    if (endPoint(i) + step(i) <= 1.0) endPoint(i) += step(i);
  }
  const Eigen::Vector3d wantedPoints = (divisions.array() + 1).cast<double>() * (endPoint - startPoint).array();
  const Eigen::Vector3i points = vectorRound3dTo3i(wantedPoints);
  // Boxes given by coordinates are checked before any work; one spanned by atoms beyond the
  // cell is found only here.
  if ((endPoint.array() > 1.0).any())
    throwWithErrorLine(request.empty() ? std::string("at least one coordinate for visualization is >1")
                                       : "at least one coordinate for visualization is >1, beyond the unit cell; " +
                                             boxToCheck(request));
  if ((points.array() < 0).any())
    throwWithErrorLine("the box for visualization ends before it starts in at least one direction; " +
                       boxToCheck(request));

  checkPlotSize(wantedPoints.array().round().max(0.0).prod(), plotBytesPerPoint, "boxed wave-function plot");
  plotCoordinatesFrac.resize(3, Eigen::Index(points(0)) * points(1) * points(2));
  Eigen::Index column = 0;
  for (int ix = 0; ix < points(0); ++ix)
    for (int iy = 0; iy < points(1); ++iy)
      for (int iz = 0; iz < points(2); ++iz)
        plotCoordinatesFrac.col(column++) << ix * step(0) + startPoint(0), iy * step(1) + startPoint(1),
            iz * step(2) + startPoint(2);
  plotCoordinatesReal = (realLattice * plotCoordinatesFrac).transpose();
}

std::vector<int> selectPlotBands(const std::vector<int>& bandlist, int numberOfBands, const std::string& request) {
  std::vector<int> bands;
  if (bandlist.empty()) {
    for (int band = 0; band < numberOfBands; ++band) bands.push_back(band);
    return bands;
  }
  for (const int band : bandlist) {
    if (band >= 0 && band < numberOfBands) {
      bands.push_back(band);
    } else {
      const std::string which =
          request.empty() ? std::string("a wave-function plot request") : "the plot request \"" + request + "\"";
      warnOfRequestOnce("band number " + std::to_string(band + 1) + " of " + which + " is not between 1 and " +
                        std::to_string(numberOfBands) + "; it is skipped");
    }
  }
  return bands;
}
