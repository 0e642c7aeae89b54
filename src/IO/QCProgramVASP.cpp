#include "IO/QCProgramVASP.h"

#include <Eigen/Dense>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <algorithm>
#include <sstream>

#include "IO/VASPPotcarDataset.h"
#include "common/constants.h"
#include "IO/readers.h"
#include "PAW/Augmentation.h"
#include "PAW/Projector.h"
#include "PW/PWKpoint.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace {

const std::string vasprunFilename = "vasprun.xml";
const std::string outcarFilename = "OUTCAR";
const std::string contcarFilename = "CONTCAR";
const std::string kpointsFilename = "KPOINTS";
const std::string ibzkptFilename = "IBZKPT";
const std::string potcarFilename = "POTCAR";
const std::string wavecarFilename = "WAVECAR";

// Entries of the lattice that are zero up to this are taken as not read yet.
constexpr double unreadLatticeTolerance = 1e-12;
// Header values of WAVECAR (cut-off in eV, lattice in Angstrom) agree with
// vasprun.xml and CONTCAR within this.
constexpr double wavecarHeaderTolerance = 1e-6;
// Candidate record lengths are the record-length word times 1 ... this.
constexpr int largestRecordLengthFactor = 32;
// Bytes of the first WAVECAR record that may hold the header values.
constexpr std::uint64_t wavecarHeaderBytes = 512;
// Precision tags of WAVECAR: coefficients as pairs of 4-byte or 8-byte reals.
constexpr double singlePrecisionTag = 45200.0;
constexpr double doublePrecisionTag = 45210.0;
// Plane waves whose kinetic energy lies this far (eV) above the cut-off are
// borderline: VASP may have taken them in.
constexpr double borderlineWidth = 1e-6;
// hbar^2 / (2 m_e) in eV Angstrom^2: |k + G|^2 in 1/Angstrom^2 times this is the
// kinetic energy of the plane wave in eV.
constexpr double kineticEnergyFactor = 3.8100198740807945;

bool holds(const std::string& line, const std::string& marker) { return line.find(marker) != std::string::npos; }

// The text after the first occurrence of marker (the whole line when it has none).
std::string textAfter(const std::string& line, const std::string& marker) {
  const std::size_t at = line.find(marker);
  return at == std::string::npos ? line : line.substr(at + marker.size());
}

// Up to three numbers from the start of text; missing ones are 0.
Eigen::Vector3d threeDoubles(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  double x = 0.0, y = 0.0, z = 0.0;
  stream >> x;
  stream >> y;
  stream >> z;
  return Eigen::Vector3d(x, y, z);
}

template <typename T>
T firstValue(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  T value = 0;
  stream >> value;
  return value;
}

// A line of vasprun.xml that must hold key; otherwise the run cannot go on.
void requireXMLKey(const std::string& line, const std::string& key) {
  if (!holds(line, key)) throw std::runtime_error("ERROR: " + key + " in vasprun.xml not found.");
}

// An "ERROR: " line whose text is also the exception's reason, as the user sees it.
[[noreturn]] void throwErrorWithPrefixedReason(const std::string& text) {
  throwWithErrorLines({text}, "ERROR: " + text);
}

}  // namespace

QCProgramVASP::QCProgramVASP()
    : QCProgramInterface(),
      _VASPMajorVersion(0),
      _sizeOfGvectorGrid(0, 0, 0),
      _singlePrecisionWAVECAR(true),
      _differentEndianessInWAVECAR(false),
      _successfulRecordlength(0),
      _numberOfSpins(0) {}

QCProgramVASP::~QCProgramVASP() {}

// ---------------------------------------------------------------- files present

bool QCProgramVASP::areAllFilesReadable() {
  const std::set<std::string> required = {outcarFilename,  contcarFilename, potcarFilename,
                                          wavecarFilename, vasprunFilename, kpointsFilename};
  std::set<std::string> readable;
  bool result = true;
  for (const auto& name : required) {
    boost::system::error_code error;
    std::ifstream file;
    if (boost::filesystem::is_regular_file(name, error)) file.open(name, std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
      result = false;
      continue;
    }
    if (file.tellg() < 1) {
      *tervaneCoutPtr << "\n";
      printErrorLine("The input file " + name + " is present, but has a size of 0 bytes.");
      result = false;
    } else {
      readable.insert(name);
    }
  }
  if (!result && !readable.empty()) {
    *tervaneCoutPtr << "\n";
    printWarningLine("This looks like a VASP calculation, but not all required files");
    printWarningLine("are readable. Please check the following list of files:");
    for (const auto& name : required) {
      if (readable.count(name) == 0) printWarningLine("missing or empty " + name);
    }
  }
  return result;
}

// ---------------------------------------------------------------- counts and values

int QCProgramVASP::getNumberOfSpins() {
  if (_numberOfSpins == 0) _numberOfSpins = readKeywordFromFile<int>(vasprunFilename, "<i type=\"int\" name=\"ISPIN\">");
  return _numberOfSpins;
}

int QCProgramVASP::getNumberOfBands() {
  return readKeywordFromFileAfterSkippingToKeyword(vasprunFilename, "<i type=\"int\" name=\"NBANDS\">", "<parameters>");
}

double QCProgramVASP::getFermiLevel() {
  try {
    return readKeywordFromFile<double>(vasprunFilename, "<i name=\"efermi\">");
  } catch (const std::exception&) {
    return readKeywordFromFile<double>(outcarFilename, "E-fermi :");
  }
}

double QCProgramVASP::getCutOffEnergy() {
  try {
    return readKeywordFromFile<double>(vasprunFilename, "<i name=\"ENCUT\">");
  } catch (const std::exception&) {
    return readKeywordFromFile<double>(vasprunFilename, "<i name=\"ENMAX\">");
  }
}

int QCProgramVASP::useSymm() {
  int isym = 0;
  try {
    isym = readKeywordFromFile<int>(vasprunFilename, "<i type=\"int\" name=\"ISYM\">");
  } catch (const std::exception&) {
    isym = readKeywordFromFile<int>(outcarFilename, "ISYM   =");
  }
  return (isym == -1 || isym == 0) ? isym : 1;
}

double QCProgramVASP::getEnergyMinimumForAnalysis() {
  return readKeywordFromFile<double>(vasprunFilename, "<i name=\"EMIN\">");
}

double QCProgramVASP::getEnergyMaximumForAnalysis() {
  return readKeywordFromFile<double>(vasprunFilename, "<i name=\"EMAX\">");
}

int QCProgramVASP::getEnergyStepsForAnalysis() {
  return readKeywordFromFile<int>(vasprunFilename, "<i type=\"int\" name=\"NEDOS\">");
}

// ---------------------------------------------------------------- k-points

int QCProgramVASP::getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  const int countInKpoints = firstValue<int>(readSingleLineFromFile(kpointsFilename, 2));
  const std::string& filename = countInKpoints <= 0 ? ibzkptFilename : kpointsFilename;

  std::ifstream file(filename);
  std::string line;
  std::getline(file, line);
  std::getline(file, line);
  // A count that is not a positive number lists nothing; vasprun.xml is asked instead.
  int count = std::max(0, firstValue<int>(line));
  std::string coordinatesLine;
  std::getline(file, coordinatesLine);
  // The list must be in fractional coordinates: a "Reciprocal" line. VASP
  // takes a line beginning with C or K as Cartesian, which cannot be used here.
  const std::string lowered = boost::algorithm::to_lower_copy(boost::algorithm::trim_left_copy(coordinatesLine));
  const bool fractional = holds(lowered, "r") && !lowered.empty() && lowered[0] != 'c' && lowered[0] != 'k';
  if (fractional) {
    kpoints->resize(3, count);
    weights->resize(count);
    int read = 0;
    for (; read < count && std::getline(file, line); ++read) {
      std::istringstream stream(line);
      stream.imbue(std::locale::classic());
      double x = 0.0, y = 0.0, z = 0.0, w = 0.0;
      stream >> x;
      stream >> y;
      stream >> z;
      stream >> w;
      kpoints->col(read) = Eigen::Vector3d(x, y, z);
      (*weights)(read) = w;
    }
    if (read < count) {
      throwWithErrorLine(filename + " announces " + std::to_string(count) + " k-points but lists only " +
                         std::to_string(read));
    }
    if (weights->size() > 0) {
      const double sum = weights->sum();
      if (!(sum > 0.0)) throwWithErrorLine("the k-point weights in " + filename + " do not add up to a positive number");
      *weights /= sum;
    }
  } else {
    *tervaneCoutPtr << std::endl << "WARNING: Cannot find Reciprocal lattice keyword in KPOINTS file." << std::endl;
  }
  if (count == 0 || !fractional || checkForInsensitiveKeywordInFile(controlFilename, vasprunxmlOnly)) {
    *tervaneCoutPtr << std::endl
                    << "WARNING: Reading k-points from vasprun.xml. At times, this is a little less accurate."
                    << std::endl;
    count = _VASPReaderGetKpointsListAndWeightsXML(kpoints, weights);
  }
  _numberOfKpoints = count;
  return count;
}

int QCProgramVASP::_VASPReaderGetKpointsListAndWeightsXML(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) {
  std::ifstream file(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<varray name=\"kpointlist\" >")) {
      found = true;
      break;
    }
  }
  // Without k-points nothing can be projected; the run must not go on with none.
  if (!found) throwWithErrorLine("vasprun.xml holds no k-point list (<varray name=\"kpointlist\" >)");
  std::vector<Eigen::Vector3d> positions;
  while (std::getline(file, line) && holds(line, "<v>")) positions.push_back(threeDoubles(textAfter(line, "<v>")));
  if (!std::getline(file, line) || !holds(line, "<varray name=\"weights\" >")) {
    throwErrorWithPrefixedReason("not kpoint weights found in vasprun.xml");
  }
  std::vector<double> kpointWeights;
  while (std::getline(file, line) && holds(line, "<v>")) kpointWeights.push_back(firstValue<double>(textAfter(line, "<v>")));
  if (positions.size() != kpointWeights.size()) {
    throwErrorWithPrefixedReason("Numbers of kpoint positions and weights differ");
  }
  if (positions.empty()) throwWithErrorLine("the k-point list of vasprun.xml is empty");
  const auto count = static_cast<Eigen::Index>(positions.size());
  kpoints->resize(3, count);
  weights->resize(count);
  for (Eigen::Index i = 0; i < count; ++i) {
    kpoints->col(i) = positions[static_cast<std::size_t>(i)];
    (*weights)(i) = kpointWeights[static_cast<std::size_t>(i)];
  }
  return static_cast<int>(count);
}

// ---------------------------------------------------------------- structure

Eigen::Matrix3d QCProgramVASP::getLatticeReal() {
  if ((_realLattice.array().abs() <= unreadLatticeTolerance).all()) _VASPReaderCellParameters();
  return _realLattice;
}

Eigen::Matrix3d QCProgramVASP::getLatticeRec() {
  if ((_recLattice.array().abs() <= unreadLatticeTolerance).all()) _VASPReaderCellParameters();
  return _recLattice;
}

double QCProgramVASP::getCellVolume() {
  if (_cellVolume == 0.0) _VASPReaderCellParameters();
  return _cellVolume;
}

std::vector<Eigen::Vector3d> QCProgramVASP::getFractionalIonPositions() {
  if (_ionPositions.empty()) _VASPReaderCellParameters();
  return _ionPositions;
}

void QCProgramVASP::_VASPReaderCellParameters() {
  if (checkForInsensitiveKeywordInFile(controlFilename, vasprunxmlOnly)) {
    _VASPReaderCellParametersXML();
  } else {
    _VASPReaderCellParametersCONTCAR();
  }
}

std::string QCProgramVASP::_VASPReaderGetVersion() {
  return readKeywordFromFile<std::string>(vasprunFilename, "<i name=\"version\" type=\"string\">");
}

int QCProgramVASP::_getVASPMajorVersionNumer() {
  if (_VASPMajorVersion == 0) {
    const std::string version = _VASPReaderGetVersion();
    _VASPMajorVersion = boost::lexical_cast<int>(version.substr(0, version.find('.')));
  }
  return _VASPMajorVersion;
}

void QCProgramVASP::_VASPReaderCellParametersCONTCAR() {
  _ionPositions.clear();
  std::ifstream file(contcarFilename);
  std::string line;
  std::getline(file, line);
  std::getline(file, line);
  const double scale = firstValue<double>(line);
  _realLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    _realLattice.col(column) = threeDoubles(line);
  }
  // VASP reads a negative scaling factor as the cell volume.
  const double unscaledVolume = _realLattice.determinant();
  if (scale < 0.0 && unscaledVolume != 0.0) {
    _realLattice *= std::cbrt(-scale / std::abs(unscaledVolume));
  } else {
    _realLattice *= scale;
  }
  _cellVolume = _realLattice.determinant();
  _recLattice = _realLattice.inverse().transpose();

  // VASP 5 and later write a line of element symbols above the atom counts.
  if (_getVASPMajorVersionNumer() > 4) std::getline(file, line);
  std::getline(file, line);
  int numberOfAtoms = 0;
  {
    std::istringstream counts(line);
    int count = 0;
    while (counts >> count) numberOfAtoms += count;
  }
  bool positionsFollow = false;
  while (std::getline(file, line)) {
    if (boost::algorithm::icontains(line, "direct")) {
      positionsFollow = true;
      break;
    }
  }
  if (!positionsFollow) return;
  for (int atom = 0; atom < numberOfAtoms && std::getline(file, line); ++atom) {
    _ionPositions.push_back(threeDoubles(line));
  }
}

void QCProgramVASP::_VASPReaderCellParametersXML() {
  _ionPositions.clear();
  std::ifstream file(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<structure>")) {
      found = true;
      break;
    }
  }
  if (!found) {
    *tervaneCoutPtr << "ERROR: Reached end of vasprun.xml without finding the structure tag. There is something\n"
                    << "ERROR: wrong with your VASP calculation, please restart it from scratch and try again."
                    << std::endl;
    throw std::runtime_error("failure in vasprun.xml");
  }
  const std::string basisKey = "<varray name=\"basis\" >";
  const std::string volumeKey = "<i name=\"volume\">";
  const std::string recBasisKey = "<varray name=\"rec_basis\" >";
  std::getline(file, line);
  std::getline(file, line);
  requireXMLKey(line, basisKey);
  _realLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    _realLattice.col(column) = threeDoubles(textAfter(line, "<v>"));
  }
  std::getline(file, line);
  std::getline(file, line);
  requireXMLKey(line, volumeKey);
  _cellVolume = firstValue<double>(textAfter(line, volumeKey));
  std::getline(file, line);
  requireXMLKey(line, recBasisKey);
  _recLattice.setZero();
  for (int column = 0; column < 3; ++column) {
    std::getline(file, line);
    _recLattice.col(column) = threeDoubles(textAfter(line, "<v>"));
  }
  std::getline(file, line);
  std::getline(file, line);
  std::getline(file, line);
  if (!holds(line, "<varray name=\"positions\" >")) return;
  while (std::getline(file, line) && holds(line, "<v>")) _ionPositions.push_back(threeDoubles(textAfter(line, "<v>")));
}

std::vector<std::string> QCProgramVASP::getElementNames() {
  std::vector<std::string> names;
  std::ifstream file(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<array name=\"atoms\" >")) {
      found = true;
      break;
    }
  }
  if (!found) return names;
  for (int i = 0; i < 5; ++i) std::getline(file, line);
  const std::string rowKey = "<rc><c>";
  while (file && holds(line, rowKey)) {
    // VASP writes the symbol in a field of two characters.
    std::string symbol = textAfter(line, rowKey).substr(0, 2);
    if (symbol == "X ") symbol = "Xe";
    if (symbol == "r ") symbol = "Zr";
    names.push_back(symbol);
    std::getline(file, line);
  }
  return names;
}

// ---------------------------------------------------------------- bands

void QCProgramVASP::addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<PWKpointPtr>* kpoints) {
  std::ifstream file(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<eigenvalues>")) {
      found = true;
      break;
    }
  }
  // Bands without energies and occupations would silently spoil every energy-resolved result.
  if (!found) throwWithErrorLine("vasprun.xml holds no band energies (no <eigenvalues> block)");
  if (kpoints->empty()) return;
  for (int i = 0; i < 7; ++i) std::getline(file, line);
  const std::size_t numberOfBands = kpoints->front()->getNumberOfBands();
  const std::size_t numberOfSpins = kpoints->front()->getNumberOfSpins();
  // The block must list exactly the k-points of the sequence, in its order;
  // its opening and closing lines show where the reading stands.
  const auto requireLine = [&](const std::string& marker, const std::string& what) {
    if (!std::getline(file, line) || !holds(line, marker)) {
      throwWithErrorLine("the band energies of vasprun.xml do not match the k-points: expected " + what +
                         ", found \"" + boost::algorithm::trim_copy(line) + "\"");
    }
  };
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    requireLine("<set comment=\"spin " + std::to_string(s + 1) + "\">", "spin " + std::to_string(s + 1));
    for (std::size_t k = 0; k < kpoints->size(); ++k) {
      requireLine("<set comment=\"kpoint " + std::to_string(k + 1) + "\">", "k-point " + std::to_string(k + 1));
      std::deque<PWBand>& bands = (*kpoints)[k]->getBands();
      for (std::size_t b = 0; b < numberOfBands; ++b) {
        requireLine("<r>", "band " + std::to_string(b + 1) + " of k-point " + std::to_string(k + 1) + ", spin " +
                               std::to_string(s + 1));
        std::istringstream values(textAfter(line, "<r>"));
        values.imbue(std::locale::classic());
        double energy = 0.0, occupation = 0.0;
        values >> energy;
        values >> occupation;
        bands[b].addEigenvalue(energy);
        bands[b].addOccupationNumber(occupation);
      }
      requireLine("</set>", "the end of k-point " + std::to_string(k + 1));
    }
    requireLine("</set>", "the end of spin " + std::to_string(s + 1) + " after " + std::to_string(kpoints->size()) +
                              " k-points");
  }
}

// ---------------------------------------------------------------- tetrahedra

Tetrahedra QCProgramVASP::getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) {
  const double volumeWeight = readKeywordFromFile<double>(vasprunFilename, "<i name=\"volumeweight\">");
  std::ifstream file(vasprunFilename);
  std::string line;
  bool found = false;
  while (std::getline(file, line)) {
    if (holds(line, "<varray name=\"tetrahedronlist\"  type=\"int\" >")) {
      found = true;
      break;
    }
  }
  if (!found) throw std::runtime_error("could not read tetrahedralist from vasprun.xml");
  Tetrahedra tetrahedra;
  const std::string rowKey = "<v type=\"int\" >";
  const auto numberOfKpoints = static_cast<long>(kpoints->size());
  while (std::getline(file, line) && holds(line, rowKey)) {
    std::istringstream values(textAfter(line, rowKey));
    long multiplicity = 0;
    long corners[4] = {0, 0, 0, 0};
    values >> multiplicity;
    for (long& corner : corners) values >> corner;
    tetrahedron entry;
    for (int c = 0; c < 4; ++c) {
      if (corners[c] < 1 || corners[c] > numberOfKpoints) {
        throwWithErrorLine("a tetrahedron of vasprun.xml has the corner " + std::to_string(corners[c]) +
                           ", but there are " + std::to_string(numberOfKpoints) + " k-points");
      }
      entry.corner[c] = (*kpoints)[static_cast<std::size_t>(corners[c] - 1)].get();
    }
    entry.weight = static_cast<double>(multiplicity) * volumeWeight;
    tetrahedra.push_back(entry);
  }
  return tetrahedra;
}

// ---------------------------------------------------------------- plane-wave grids

Eigen::Vector3i QCProgramVASP::getSizeOfGvectorGrid() {
  if ((_sizeOfGvectorGrid.array() == 0).all()) {
    std::ifstream file(vasprunFilename);
    std::string line;
    const std::string keys[3] = {"<i type=\"int\" name=\"NGX\">", "<i type=\"int\" name=\"NGY\">",
                                 "<i type=\"int\" name=\"NGZ\">"};
    while (std::getline(file, line)) {
      if (!holds(line, keys[0])) continue;
      Eigen::Vector3i grid;
      grid(0) = firstValue<int>(textAfter(line, keys[0]));
      for (int d = 1; d < 3; ++d) {
        if (!std::getline(file, line) || !holds(line, keys[d])) {
          throwWithErrorLine("vasprun.xml: the line after " + keys[d - 1] + " does not hold " + keys[d]);
        }
        grid(d) = firstValue<int>(textAfter(line, keys[d]));
      }
      _sizeOfGvectorGrid = grid;
      break;
    }
  }
  return _sizeOfGvectorGrid;
}

std::vector<int> QCProgramVASP::getNumberOfPlanewavesAtKpoint() {
  std::vector<int> counts;
  std::ifstream file(outcarFilename);
  std::string line;
  const std::string countKey = "plane waves:";
  const std::string maximumKey = "maximum number of plane-waves:";
  while (std::getline(file, line)) {
    if (holds(line, countKey)) {
      counts.push_back(firstValue<int>(textAfter(line, countKey)));
    } else if (holds(line, maximumKey)) {
      if (!counts.empty()) {
        const int maximum = firstValue<int>(textAfter(line, maximumKey));
        if (maximum != *std::max_element(counts.begin(), counts.end())) {
          throwErrorWithPrefixedReason("read maximum PlaneWaves are different from the calculated ones");
        }
      }
      break;
    }
  }
  if (counts.empty()) throw std::runtime_error("unable to read the keyword " + countKey + " from " + outcarFilename);
  return counts;
}

void QCProgramVASP::_VASPcalculateGvectorGridsForOneKpoint(PWKpoint* kpoint, const Eigen::MatrixXi& fftIndexTable,
                                                           const Eigen::Matrix3d& recLattice2Pi,
                                                           double& cutOffEnergy, int& borderline,
                                                           double borderlineWidthEV) {
  const Eigen::Vector3d k = kpoint->getCoordinatesFrac();
  const int n1 = _sizeOfGvectorGrid(0), n2 = _sizeOfGvectorGrid(1), n3 = _sizeOfGvectorGrid(2);
  // The first index runs fastest, each through 0, 1, ... and then the negative
  // frequencies: the order of the coefficients in WAVECAR.
  for (int i3 = 0; i3 < n3; ++i3) {
    for (int i2 = 0; i2 < n2; ++i2) {
      for (int i1 = 0; i1 < n1; ++i1) {
        const Eigen::Vector3d g(fftIndexTable(i1, 0), fftIndexTable(i2, 1), fftIndexTable(i3, 2));
        const Eigen::Vector3d q = g + k;
        const double energy = (recLattice2Pi * q).squaredNorm() * kineticEnergyFactor;
        if (energy < cutOffEnergy) {
          kpoint->addGvectorToGrids(g, q, recLattice2Pi,
                                    static_cast<std::size_t>(i1) +
                                        static_cast<std::size_t>(n1) *
                                            (static_cast<std::size_t>(i2) + static_cast<std::size_t>(n2) * i3));
        } else if (energy - cutOffEnergy < borderlineWidthEV) {
          ++borderline;
        }
      }
    }
  }
  kpoint->finalizeGrids();
}

void QCProgramVASP::setupGvectorGridForKpoints(std::vector<PWKpointPtr>* kpoints) {
  const Eigen::Vector3i grid = getSizeOfGvectorGrid();
  Eigen::MatrixXi fftIndexTable = Eigen::MatrixXi::Zero(grid.maxCoeff() > 0 ? grid.maxCoeff() : 0, 3);
  for (int d = 0; d < 3; ++d) {
    for (int i = 0; i < grid(d); ++i) fftIndexTable(i, d) = i <= grid(d) / 2 ? i : i - grid(d);
  }
  const Eigen::Matrix3d recLattice2Pi = twoPi * _recLattice;
  const double cutOffEnergy = getCutOffEnergy();

  // What happened at each k-point; reported after the region in k-point order,
  // so that the log does not depend on the number of threads.
  enum class Outcome { agreed, rebuilt, deviates };
  const auto numberOfKpoints = static_cast<long>(kpoints->size());
  std::vector<Outcome> outcomes(kpoints->size(), Outcome::agreed);
  std::vector<std::size_t> produced(kpoints->size(), 0);
#pragma omp parallel for schedule(static)
  for (long k = 0; k < numberOfKpoints; ++k) {
    PWKpoint* kpoint = (*kpoints)[static_cast<std::size_t>(k)].get();
    const std::size_t expected = kpoint->getBands().empty() ? 0 : kpoint->getBands().front().getNumberOfPlanewaves();
    // Each k-point starts from the calculation's cut-off; a raise for one
    // borderline k-point must not carry over to the next.
    double kpointCutOff = cutOffEnergy;
    int borderline = 0;
    _VASPcalculateGvectorGridsForOneKpoint(kpoint, fftIndexTable, recLattice2Pi, kpointCutOff, borderline,
                                           borderlineWidth);
    std::size_t count = kpoint->getNumberOfGvectors();
    if (count != expected && expected == count + static_cast<std::size_t>(borderline)) {
      kpoint->resetGvectors();
      kpointCutOff = cutOffEnergy + borderlineWidth;
      int ignored = 0;
      _VASPcalculateGvectorGridsForOneKpoint(kpoint, fftIndexTable, recLattice2Pi, kpointCutOff, ignored,
                                             borderlineWidth);
      count = kpoint->getNumberOfGvectors();
      outcomes[static_cast<std::size_t>(k)] = Outcome::rebuilt;
    }
    produced[static_cast<std::size_t>(k)] = count;
    if (count != expected) outcomes[static_cast<std::size_t>(k)] = Outcome::deviates;
  }

  for (std::size_t k = 0; k < kpoints->size(); ++k) {
    if (outcomes[k] == Outcome::rebuilt) {
      *tervaneCoutPtr << "\nWARNING: I detected numerical trouble when building the PW basis, but can take care of it.\n"
                      << "WARNING: Even though everything should be fine, please double check your results!"
                      << std::flush;
    } else if (outcomes[k] == Outcome::deviates) {
      const std::size_t expected = (*kpoints)[k]->getBands().front().getNumberOfPlanewaves();
      *tervaneCoutPtr << "\nERROR: The number of plane-waves I would employ (" << produced[k]
                      << ") deviates from those that your\n"
                      << "ERROR: input data have (" << expected << ") at k-point " << k + 1
                      << ". This is most likely caused by using simplifications like\n"
                      << "ERROR: real-valued wave functions for gamma-point only calculations. This is not yet\n"
                      << "ERROR: supported. Please recreate your data without this simplifications." << std::endl;
      throw std::runtime_error("gamma point version used");
    }
  }
}

// ---------------------------------------------------------------- WAVECAR

int QCProgramVASP::_determineWAVECARPrecision(const BinaryRecord& header, std::uint64_t& recordLengthWord) {
  int answer = 0;
  const double spins = static_cast<double>(getNumberOfSpins());
  // The usual layout keeps the three values 8 bytes apart; others are tried too.
  for (std::uint64_t n = 4; n <= 32 && answer == 0; n += 4) {
    if (!header.holds(2 * n, 1, sizeof(double))) break;
    const double spinCount = header.getDouble(n);
    const double tag = header.getDouble(2 * n);
    if (tag != doublePrecisionTag && tag != singlePrecisionTag) continue;
    if (spinCount == spins) {
      answer = tag == doublePrecisionTag ? 2 : 1;
    } else {
      *tervaneCoutPtr << "Number Of Spins in WAVECAR did not match" << std::endl;
    }
  }
  recordLengthWord = 0;
  if (header.holds(0, 1, sizeof(double))) {
    const double word = header.getDouble(0);
    if (word >= 1.0 && word < 9.0e18) recordLengthWord = static_cast<std::uint64_t>(word);
  }
  return answer;
}

void QCProgramVASP::_openWAVECAR(std::size_t numberOfKpoints, std::size_t numberOfBands) {
  const BinaryFile::Access access = checkForInsensitiveKeywordInFile(controlFilename, noMemoryMappedFiles)
                                        ? BinaryFile::Access::buffered
                                        : BinaryFile::Access::memoryMapped;
  auto file = std::make_unique<BinaryFile>(wavecarFilename, access);

  const std::string subversion =
      readCaseInsensitiveKeywordFromFile<std::string>(vasprunFilename, "<i name=\"subversion\" type=\"string\">");
  if (boost::algorithm::icontains(subversion, "gamma-only")) {
    *tervaneCoutPtr << "\nERROR: You have used VASP's gamma-only version. This is currently not supported.\n"
                    << "ERROR: Please rerun your VASP calculation with its standard version." << std::endl;
    throw std::runtime_error("gamma point version used");
  }
  if (!file->isOpen()) {
    printErrorLine("unable to read WAVECAR. Include LWAVE = .TRUE. in INCAR.");
    throw std::runtime_error("WAVECAR not found");
  }

  const std::uint64_t headerBytes = std::min<std::uint64_t>(wavecarHeaderBytes, file->getSize());
  ByteOrder order = ByteOrder::native;
  std::uint64_t recordLengthWord = 0;
  int precision = _determineWAVECARPrecision(
      BinaryRecord(file->read(0, headerBytes), headerBytes, order, "WAVECAR: record 0"), recordLengthWord);
  if (precision == 0) {
    order = foreignByteOrder();
    precision = _determineWAVECARPrecision(
        BinaryRecord(file->read(0, headerBytes), headerBytes, order, "WAVECAR: record 0"), recordLengthWord);
    if (precision == 0) {
      throw std::runtime_error("Could not determine the precision of the WAVECAR file. Please report this as a bug!");
    }
    _differentEndianessInWAVECAR = true;
    *tervaneCoutPtr << " ...need to convert Endianness... ";
  }
  _singlePrecisionWAVECAR = precision == 1;

  // VASP gives the record length in bytes or in words of 4 or 8 bytes,
  // depending on its compiler; the second record tells which.
  const double cutOffEnergy = getCutOffEnergy();
  constexpr std::uint64_t headerValues = 12;
  for (int factor = 1; factor <= largestRecordLengthFactor && recordLengthWord > 0; ++factor) {
    const std::uint64_t recordLength = recordLengthWord * static_cast<std::uint64_t>(factor);
    if (!file->contains(recordLength, headerValues * sizeof(double))) continue;
    const BinaryRecord record(file->read(recordLength, headerValues * sizeof(double)), headerValues * sizeof(double),
                              order, "WAVECAR: record 1");
    const std::vector<double> d = record.getDoubles(0, headerValues);
    int matches = 0;
    if (std::isfinite(d[0]) && std::abs(d[0]) < 1e15 && static_cast<long long>(d[0]) == static_cast<long long>(numberOfKpoints)) ++matches;
    if (std::isfinite(d[1]) && std::abs(d[1]) < 1e15 && static_cast<long long>(d[1]) == static_cast<long long>(numberOfBands)) ++matches;
    if (std::abs(d[2] - cutOffEnergy) <= wavecarHeaderTolerance) ++matches;
    bool latticeAgrees = true;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        if (!(std::abs(d[3 + 3 * j + i] - _realLattice(i, j)) <= wavecarHeaderTolerance)) latticeAgrees = false;
      }
    }
    if (latticeAgrees) ++matches;
    if (matches == 4) {
      _successfulRecordlength = recordLength;
      _wavecar = std::make_unique<FixedLengthRecordFile>(std::move(file), recordLength, order);
      return;
    }
    if (matches >= 2) {
      *tervaneCoutPtr << std::endl;
      printErrorLine("Some, but not all WAVECAR header information was read as expected.");
      printErrorLine("Most probably, this means that your WAVECAR is not consistent with");
      printErrorLine("your vasprun.xml, so you could have mixed something up. Please restart");
      printErrorLine("your VASP calculation from scratch and try again. If the problem");
      printErrorLine("persists, you might have found a bug.");
      throw std::runtime_error("WAVECAR inconsistent");
    }
  }
  printErrorLine("Could not determine record-length scaling factor. Please report this as a bug.");
  throw std::runtime_error("record-length could not be detected");
}

void QCProgramVASP::_checkWAVECARPlaneWaveCounts(const std::vector<PWKpointPtr>& kpoints) {
  // Every k-point record of WAVECAR begins with its plane-wave count; a band
  // read with another count would take coefficients that are not its own.
  const std::size_t numberOfKpoints = kpoints.size();
  const std::size_t numberOfBands = kpoints.front()->getNumberOfBands();
  const auto numberOfSpins = static_cast<std::size_t>(getNumberOfSpins());
  for (std::size_t s = 0; s < numberOfSpins; ++s) {
    for (std::size_t k = 0; k < numberOfKpoints; ++k) {
      const std::uint64_t record = 2 + s * numberOfKpoints * (numberOfBands + 1) + k * (numberOfBands + 1);
      const double count = _wavecar->getRecord(record, sizeof(double)).getDouble(0);
      const std::size_t expected =
          kpoints[k]->getBands().empty() ? 0 : kpoints[k]->getBands().front().getNumberOfPlanewaves();
      if (count != static_cast<double>(expected)) {
        std::ostringstream text;
        text << "WAVECAR holds " << count << " plane waves at k-point " << k + 1 << " of spin " << s + 1
             << ", but OUTCAR lists " << expected;
        throwWithErrorLine(text.str());
      }
    }
  }
}

void QCProgramVASP::prepareReadingOfPlaneWaveCoefficients(std::vector<PWKpointPtr>* kpoints) {
  const std::size_t numberOfKpoints = kpoints->size();
  const std::size_t numberOfBands = numberOfKpoints > 0 ? kpoints->front()->getNumberOfBands() : 0;
  getLatticeReal();
  _openWAVECAR(numberOfKpoints, numberOfBands);
  if (numberOfKpoints == 0) return;
  _checkWAVECARPlaneWaveCounts(*kpoints);

  const auto hook = static_cast<readingFuncPtr>(&QCProgramVASP::_VASPReaderPlaneWaveCoefficientsForOneBand);
  const std::size_t spinOffset = numberOfKpoints * (numberOfBands + 1);
  const auto pairs = static_cast<long>(numberOfKpoints * numberOfBands);
#pragma omp parallel for schedule(static)
  for (long pair = 0; pair < pairs; ++pair) {
    const std::size_t k = static_cast<std::size_t>(pair) / numberOfBands;
    const std::size_t b = static_cast<std::size_t>(pair) % numberOfBands;
    (*kpoints)[k]->getBands()[b].setReadingParameters(3 + k * (numberOfBands + 1) + b, spinOffset, hook, this);
  }
}

void QCProgramVASP::_VASPReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                                std::size_t numberOfPlanewaves,
                                                                Eigen::VectorXcd* coefficients) {
  if (!_wavecar) throwWithErrorLine("WAVECAR was not opened before a band's coefficients were read");
  const std::uint64_t valueBytes = _singlePrecisionWAVECAR ? 2 * sizeof(float) : 2 * sizeof(double);
  if (numberOfPlanewaves > _successfulRecordlength / valueBytes) {
    throwWithErrorLine("WAVECAR: " + std::to_string(numberOfPlanewaves) + " plane waves do not fit into a record of " +
                       std::to_string(_successfulRecordlength) + " bytes");
  }
  const BinaryRecord record = _wavecar->getRecord(offset + spinOffset, numberOfPlanewaves * valueBytes);
  if (static_cast<std::size_t>(coefficients->size()) != numberOfPlanewaves) {
    coefficients->resize(static_cast<Eigen::Index>(numberOfPlanewaves));
  }
  if (_singlePrecisionWAVECAR) {
    record.getComplexFromFloatPairs(0, numberOfPlanewaves, coefficients->data());
  } else {
    record.getComplexFromDoublePairs(0, numberOfPlanewaves, coefficients->data());
  }
}

// ---------------------------------------------------------------- POTCAR

void QCProgramVASP::setupAugmentation(Augmentation* augmentation) {
  AtomPtr atom = augmentation->getAtom();
  const std::string& symbol = atom->getElementSymbol();
  VASPPotcarDataset dataset;
  if (!readVASPPotcarDataset(potcarFilename, symbol, &dataset)) {
    // Without its data set the element would silently get no projectors.
    throwWithErrorLine("POTCAR holds no data set for the element " + atom->getElementSymbolForPrinting());
  }
  _valConfigs[symbol] = dataset.valenceOrbitals;
  augmentation->setTitle(dataset.title);
  augmentation->setNumberOfElectrons(dataset.numberOfElectrons);
  for (const auto& radial : dataset.projectors) {
    const int index = static_cast<int>(augmentation->getNumberOfOriginalProjectors());
    augmentation->addOriginalProjector(boost::make_shared<Projector>(augmentation, atom, index, radial.l, vasp,
                                                                     radial.recGrid, radial.recValues,
                                                                     radial.realGrid, radial.realValues));
  }
  augmentation->setNonSphericalAugmentationCharges(dataset.augmentationCharges);
  augmentation->setPartialwaveGrid(dataset.partialwaveGrid);
  for (std::size_t i = 0; i < dataset.projectors.size(); ++i) {
    augmentation->setPartialwaveDifferenceForProjector(static_cast<int>(i), dataset.partialwavesPS[i],
                                                       dataset.partialwavesAE[i]);
  }
}

std::map<std::string, std::set<std::string>> QCProgramVASP::getValConfigs() {
  if (_valConfigs.empty()) {
    throw std::runtime_error("ERROR: Unable to assign valence configurations, please report this as a bug!");
  }
  return _valConfigs;
}
