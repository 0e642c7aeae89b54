#pragma once
// Real-space wave-function plot requests: the parser of one request line of
// the control file and the grid of points of a boxed plot.
//
// A request line holds the plot keyword, the k-point number (from 1) and a
// blank, then sub-keywords in any order, found as case-insensitive substrings:
//   atom p [atom q] [stretchLine]   line from atom p to atom q (numbers from 1)
//   box                             plot on a grid (10 points per Angstrom)
//   pointsPerAngstrom n             sampling density
//   coordinates x y z coordinates x y z   fractional start and end
//   bandlist b1 b2 ...              bands to plot (numbers from 1)
// Later sub-keywords of this list override earlier ones.

#include <Eigen/Core>

#include <cstddef>
#include <string>
#include <vector>

#include "common/Crystal.h"

//! two coordinates of a request that differ from 0 by at most this count as 0
//! when the callers decide whether a request names any point
const double plotPointZeroTolerance = 1e-12;

//! one plot request line of the control file
struct PlotRequestLine {
  //! the whole line without the blanks around it, as messages quote it
  std::string line;
  //! the text after the plot keyword, the k-point number and the blank after it
  std::string parameters;
  //! its place among the request lines of its k-point, from 1
  int ordinal = 1;
};

//! every request line of requestKeyword ("...kpoint ") whose k-point word reads as k-point
//! kpointIndex (from 0), in the order of the control file; empty when there is none
std::vector<PlotRequestLine> plotRequestLines(const std::string& requestKeyword, int kpointIndex);

//! the part of a plot file's name that keeps the requests of one k-point apart, written
//! after the k-point number: "" for its first request (the names plots always had),
//! "Request<n>" for its n-th
std::string plotRequestFilenameTag(int ordinal);

//! a "WARNING: " line (in the end-of-run summary too, once a run) that request plots
//! nothing, quoting it, and why
void warnOfPlotWithoutPoints(const PlotRequestLine& request, const std::string& why);

//! why a request whose two points both lie at the origin (or that sets none) plots nothing
extern const std::string plotAtTheOriginOnly;
//! why a line of length Angstrom plots nothing at pointsPerAngstrom: it is too short for one point
std::string linePlotWithoutPoints(double length, int pointsPerAngstrom);
//! why a box of the given point counts per lattice direction plots nothing: one is below 1
std::string boxPlotWithoutPoints(const Eigen::Vector3i& points);

//! refuses, before any work, a plot request of either plot keyword that asks for a box
//! with a corner coordinate beyond 1 (outside the unit cell): an "ERROR: " line quoting
//! the line and ReportedError. Coordinates that are no numbers are left to the plot,
//! which refuses them when it reads them.
void refusePlotBoxesBeyondTheCell();

//! the keyword of the plot request of k-point kpointIndex (from 0) as the control file
//! writes it: requestKeyword ("...kpoint "), the k-point number as written ("3", "3.0",
//! "3e0") and a blank, from the first line whose k-point word reads as that k-point; ""
//! when no line asks for a plot of it
std::string plotRequestKeyword(const std::string& requestKeyword, int kpointIndex);

//! one "WARNING: " line (in the end-of-run summary too) for every plot request of
//! requestKeyword whose k-point is none of the numberOfKpoints k-points of the run,
//! quoting the line: it plots nothing
void warnOfPlotRequestsOfNoKpoint(const std::string& requestKeyword, std::size_t numberOfKpoints);

//! updates the request fields named on the first control-file line holding
//! keyword; fields not named keep the caller's values and bandlist is appended
//! to (0-based band indices). startPoint and endPoint are fractional; atoms come
//! from crystal. Every number is read by the control file's rule (controlNumberOfWord).
//! An atom number outside the crystal, or a pointsPerAngstrom below 1, is reported
//! with a "WARNING: " line and its entry ignored; a bandlist word that is no number
//! counts as band 0, which the plot skips; a band the line names again is not added
//! again, with a "WARNING: " line quoting the request line (once per request), so that
//! every band of the line is added once. Throws std::runtime_error when "coordinates"
//! is not followed by three numbers or has no second occurrence, or pointsPerAngstrom
//! exceeds largestPlotPoints.
void setupVisualizationParameters(const std::string& keyword, bool& boxed, Eigen::Vector3d& startPoint,
                                  Eigen::Vector3d& endPoint, int& pointsPerAngstrom, std::vector<int>& bandlist,
                                  const Crystal* _pawCrystal);
//! the same for one request line of the control file; every warning quotes the whole line
//! and is given once a run, however often the line is read
void setupVisualizationParameters(const PlotRequestLine& request, bool& boxed, Eigen::Vector3d& startPoint,
                                  Eigen::Vector3d& endPoint, int& pointsPerAngstrom, std::vector<int>& bandlist,
                                  const Crystal* _pawCrystal);

//! replaces both (fractional) points by the ends of the segment in which the
//! line through them crosses the unit cell, the start on the faces with a
//! coordinate 0 whenever the line meets them; points whose line misses the cell
//! (or that coincide) are left as they are, with a "WARNING: " line
void enlongateLineThroughUnitCell(Eigen::Vector3d& startPoint, Eigen::Vector3d& endPoint);

//! the grid of a boxed plot: snaps startPoint and endPoint (fractional) onto
//! the least memory a plot takes per point: fractional and Cartesian coordinates
//! and one complex value
constexpr double plotBytesPerPoint = 6 * sizeof(double) + 2 * sizeof(double);

//! the most points one plot may hold. Every point is a line of some 80 bytes in the
//! file of every band plotted (twice for the local basis), and its value sums every
//! basis function or plane wave over many cells, so a plot of this many points already
//! writes files of 300 MB each; a request beyond it is a slip of the coordinates or the
//! density rather than a plot anyone can look at.
constexpr double largestPlotPoints = 4194304.0;

//! refuses a plot of `points` points (counted in floating point) when it is not a
//! number, exceeds largestPlotPoints, or its points at bytesPerPoint each, once per
//! thread, exceed the machine's memory: an "ERROR: " line naming what and the bound,
//! and ReportedError
void checkPlotSize(double points, double bytesPerPoint, const std::string& what);

//! refuses working memory of `bytes` per plot (counted in floating point) when one copy
//! per thread exceeds the machine's memory: an "ERROR: " line naming what and ReportedError
void checkPlotMemory(double bytes, const std::string& what);

//! the grid of |a_i| * pointsPerAngstrom divisions per lattice vector (or the
//! divisions of minimumGridSize when that is at least as fine in all three
//! directions), then lists the grid points of the box, z fastest.
//! realLattice: lattice vectors as columns, Angstrom. Outputs: numberOfTotalPoints,
//! grid points of the whole cell per direction (ends included); plotCoordinatesFrac,
//! 3 x M fractional; plotCoordinatesReal, M x 3 Cartesian, Angstrom.
//! Throws std::runtime_error when the snapped box leaves the cell above 1, ends
//! before it starts, or the grid has no divisions.
void setupVisualizationPlotCoordinates(const Eigen::Matrix3d& realLattice, int pointsPerAngstrom,
                                       Eigen::Vector3d& startPoint, Eigen::Vector3d& endPoint,
                                       Eigen::MatrixXd& plotCoordinatesFrac, Eigen::MatrixXd& plotCoordinatesReal,
                                       Eigen::Vector3i& numberOfTotalPoints, const Eigen::Vector3i& minimumGridSize);

//! the bands a request plots: all of 0 .. numberOfBands - 1 when bandlist is
//! empty, else the entries of bandlist in order, each one outside that range
//! reported with a "WARNING: " line (quoting request, the request line, when given;
//! once a run) and left out
std::vector<int> selectPlotBands(const std::vector<int>& bandlist, int numberOfBands,
                                 const std::string& request = "");
