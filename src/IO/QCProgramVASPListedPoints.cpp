// QCProgramVASP: the k-points and atom positions that the text files list, held against the
// files that record them as well (WAVECAR's k-point records, vasprun.xml's structures).

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <fstream>
#include <string>
#include <vector>

#include "IO/QCProgramVASP.h"
#include "IO/inputFiles.h"
#include "IO/listedPointAgreement.h"
#include "IO/readers.h"
#include "PW/PWKpoint.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

const std::string vasprunFilename = "vasprun.xml";
const std::string outcarFilename = "OUTCAR";
const std::string contcarFilename = "CONTCAR";
const std::string wavecarFilename = "WAVECAR";
const std::string positionsKey = "<varray name=\"positions\" >";
// OUTCAR prints the k-point of each plane-wave line with four decimals.
constexpr double outcarKpointUnit = 1e-4;

// Progress messages leave the run log's line open; an error starts a line of its own.
[[noreturn]] void refuseOnOwnLine(const std::string& text) {
  if (tervaneCoutPtr) *tervaneCoutPtr << "\n";
  throwWithErrorLine(text);
}

// The text after the first occurrence of marker; "" when line has none.
std::string textAfterMarker(const std::string& line, const std::string& marker) {
  const std::size_t end = endOfMarker(line, marker);
  return end == std::string::npos ? std::string() : line.substr(end);
}

// The first three numbers of text, which may run into each other ("-0.4286-0.0476"); false
// when text does not begin with three finite numbers.
bool threeNumbers(const std::string& text, Eigen::Vector3d* values) {
  const char* position = text.c_str();
  for (int d = 0; d < 3; ++d) {
    char* end = nullptr;
    (*values)(d) = std::strtod(position, &end);
    if (end == position || !std::isfinite((*values)(d))) return false;
    position = end;
  }
  return true;
}

// One structure's positions as vasprun.xml prints them, with the unit of each one's last digit.
struct PrintedPositions {
  std::vector<Eigen::Vector3d> positions;
  std::vector<double> units;
};

}  // namespace

void QCProgramVASP::_keepOUTCARKpoint(const std::string& line) {
  // "k-point   5 :   0.1905 0.0000 0.0000  plane waves:     126". Each coordinate has four
  // decimals; a negative one may run into the one before it ("0.2500-0.2500"), and VASP 5.2
  // leaves no blank between them at all ("0.00000.00000.0000"), so the numbers are told
  // apart by their four decimals.
  static const std::regex coordinate("-?[0-9]*\\.[0-9]{4}");
  const std::size_t colon = line.find(':');
  const std::size_t end = line.find("plane waves:");
  std::vector<double> values;
  std::string matched;
  if (colon != std::string::npos && end != std::string::npos && colon < end) {
    const std::string text = line.substr(colon + 1, end - colon - 1);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), coordinate); it != std::sregex_iterator(); ++it) {
      values.push_back(std::strtod(it->str().c_str(), nullptr));
      matched += it->str();
    }
    std::string printed = text;
    printed.erase(std::remove_if(printed.begin(), printed.end(), [](unsigned char c) { return std::isspace(c); }),
                  printed.end());
    // Text the four-decimal numbers do not account for is a layout this reader does not know.
    if (matched != printed) values.clear();
  }
  if (values.size() != 3 || _outcarKpoints.size() != _outcarKpointUnits.size()) {
    // One line without its k-point leaves OUTCAR's list out of the comparison.
    _outcarKpointUnits.push_back(-1.0);
    return;
  }
  _outcarKpoints.emplace_back(values[0], values[1], values[2]);
  _outcarKpointUnits.push_back(outcarKpointUnit);
}

void QCProgramVASP::_requireKpointsOfWAVECAR(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints) {
  if (!_wavecar) return;
  const std::size_t numberOfKpoints = kpoints.size();
  const std::size_t numberOfBands = kpoints.front()->getNumberOfBands();
  const auto numberOfSpins = static_cast<std::size_t>(getNumberOfSpins());
  const std::string list = _kpointListFilename.empty() ? std::string("the k-point list") : _kpointListFilename;
  const bool outcarListed = _outcarKpoints.size() == numberOfKpoints && _outcarKpointUnits.size() == numberOfKpoints;
  const std::uint64_t records = 2 + numberOfSpins * numberOfKpoints * (numberOfBands + 1);
  // A file too short for the records is refused by the plane-wave check that follows, by its size.
  if (_wavecar->getFile().getSize() < (records - 1) * _successfulRecordlength + 4 * sizeof(double)) return;
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t k = 0; k < numberOfKpoints; ++k) {
      // The header record of the k-point: plane-wave count, then the k-point's fractional coordinates.
      const std::uint64_t record = 2 + (s * numberOfKpoints + k) * (numberOfBands + 1);
      const std::vector<double> values = _wavecar->getRecord(record, 4 * sizeof(double)).getDoubles(0, 4);
      const Eigen::Vector3d held(values[1], values[2], values[3]);
      const std::string heldText = ", but " + wavecarFilename + " holds the wavefunctions of k-point " +
                                   std::to_string(k + 1) + " (spin " + std::to_string(s + 1) + ") at " +
                                   listedPointAgreement::pointText(held) +
                                   ": the two files belong to different calculations, or the list was edited "
                                   "after the run";
      const Eigen::Vector3d listed = kpoints[k]->getCoordinatesFrac();
      const double unit = k < _kpointListUnits.size() ? _kpointListUnits[k] : 0.0;
      if (!listedPointAgreement::agreeToPrintedPrecision(listedPointAgreement::largestDifference(listed, held), unit,
                                                         0.0)) {
        refuseOnOwnLine(list + ": k-point " + std::to_string(k + 1) + " is " +
                        listedPointAgreement::pointText(listed) + heldText);
      }
      if (outcarListed && !listedPointAgreement::agreeToPrintedPrecision(
                              listedPointAgreement::largestDifference(_outcarKpoints[k], held),
                              _outcarKpointUnits[k], 0.0)) {
        refuseOnOwnLine(outcarFilename + ": the plane-wave line of k-point " + std::to_string(k + 1) + " gives " +
                        listedPointAgreement::pointText(_outcarKpoints[k]) + heldText);
      }
    }
  }
}

void QCProgramVASP::_requireCONTCARPositionsOfVasprun() {
  std::ifstream file = openInputFile(vasprunFilename);
  if (!file.is_open()) return;
  // The structures of vasprun.xml in their order: the initial one, one per ionic step, the final one.
  std::vector<PrintedPositions> structures;
  std::string line;
  while (std::getline(file, line)) {
    if (endOfMarker(line, positionsKey) == std::string::npos) continue;
    PrintedPositions structure;
    while (std::getline(file, line) && endOfMarker(line, "<v>") != std::string::npos) {
      const std::string values = textAfterMarker(line, "<v>");
      Eigen::Vector3d position;
      if (!threeNumbers(values, &position)) return;  // a damaged structure is not this check's to name
      structure.positions.push_back(position);
      structure.units.push_back(listedPointAgreement::largestLastDigitUnit(values, 3));
    }
    structures.push_back(structure);
    if (structures.size() > 2) structures.erase(structures.begin());
  }
  if (structures.empty() || structures.back().positions.size() != _ionPositions.size()) return;
  // CONTCAR holds the positions the run ended with, which vasprun.xml gives as the final
  // structure; the structure of the last step computed is taken as well.
  const auto firstMismatch = [this](const PrintedPositions& structure) {
    if (structure.positions.size() != _ionPositions.size()) return std::size_t{0};
    for (std::size_t atom = 0; atom < _ionPositions.size(); ++atom) {
      const double difference =
          listedPointAgreement::largestDifferenceOfPositions(_ionPositions[atom], structure.positions[atom]);
      const double unit = atom < _positionUnits.size() ? _positionUnits[atom] : 0.0;
      if (!listedPointAgreement::agreeToPrintedPrecision(difference, unit, structure.units[atom])) return atom;
    }
    return _ionPositions.size();
  };
  const std::size_t worstAtom = firstMismatch(structures.back());
  if (worstAtom == _ionPositions.size()) return;
  if (structures.size() > 1 && firstMismatch(structures.front()) == _ionPositions.size()) return;
  const Eigen::Vector3d& given = structures.back().positions[worstAtom];
  refuseOnOwnLine(contcarFilename + ": atom " + std::to_string(worstAtom + 1) + " lies at " +
                  listedPointAgreement::pointText(_ionPositions[worstAtom]) + " (fractional), but " + vasprunFilename +
                  " gives it the final position " + listedPointAgreement::pointText(given) +
                  ": the two files belong to different calculations");
}
