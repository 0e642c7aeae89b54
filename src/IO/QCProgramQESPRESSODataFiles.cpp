// The XML data files of a Quantum ESPRESSO calculation: the cell, k-points,
// counts, cut-off and Fermi level ("data-file.xml" before version 6,
// "data-file-schema.xml" from version 6 on), the band energies and
// occupations, and the tetrahedra of the older layout.
//
// Both layouts give lengths in Bohr, energies in Hartree, and k-points and
// reciprocal vectors in Cartesian units of 2 pi / alat; everything is turned
// into Angstrom, eV and fractional coordinates here, once.

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <Eigen/Dense>

#include <algorithm>
#include <cctype>
#include <locale>
#include <cstdio>
#include <stdexcept>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/textNumbers.h"
#include "PW/PWBand.h"
#include "PW/PWKpoint.h"
#include "common/constants.h"
#include "common/elements.h"
#include "utils/errors.h"

using boost::property_tree::ptree;

namespace {
// Thrown inside the reader of version 6 when neither Fermi level can be read.
struct FermiProblem : std::runtime_error {
  FermiProblem() : std::runtime_error("FermiProblem") {}
};

const std::string somethingWrongOneLine =
    "ERROR: There is something wrong with your Quantum Espresso calculation, "
    "please restart it from scratch and try again.\n";

// The parsed file; the XML reader's own error propagates when it cannot be read.
ptree parseXml(const std::string& fileName) {
  ptree document;
  boost::property_tree::read_xml(fileName, document);
  return document;
}

// A path whose levels are separated by '/', since element names contain dots.
ptree::path_type slashPath(const std::string& path) { return ptree::path_type(path, '/'); }

const ptree& childAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  const auto child = parent.get_child_optional(slashPath(path));
  if (!child) throw std::runtime_error(fileName + ": element " + path + " is missing");
  return *child;
}

std::string textAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return childAt(parent, path, fileName).data();
}

double numberAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return readSingleNumberFromText(textAt(parent, path, fileName), fileName + ": " + path);
}

int integerAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  return readSingleIntegerFromText(textAt(parent, path, fileName), fileName + ": " + path);
}

Eigen::Vector3d vectorAt(const ptree& parent, const std::string& path, const std::string& fileName) {
  const std::vector<double> numbers = readNumbersFromText(textAt(parent, path, fileName), 3, fileName + ": " + path);
  return Eigen::Vector3d(numbers[0], numbers[1], numbers[2]);
}

// Species labels such as "Ni1", "O12" or "Fe_up" name an element with a magnetic
// or other tag: the element is the longest run of leading letters (at most two)
// that is an element symbol.
std::string elementFromLabel(std::string label) {
  boost::algorithm::trim(label);
  for (std::size_t length = 2; length >= 1; --length) {
    if (label.size() < length) continue;
    std::string symbol = boost::algorithm::to_lower_copy(label.substr(0, length), std::locale::classic());
    if (!std::all_of(symbol.begin(), symbol.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); })) {
      continue;
    }
    if (symbol == "x" || elementSymbols.right.find(symbol) == elementSymbols.right.end()) continue;
    symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    return symbol;
  }
  throw std::runtime_error("the species label \"" + label + "\" does not start with an element symbol");
}

// Turns the lattice vectors (Bohr, as columns) into the reader's real and
// reciprocal lattices and the cell volume.
void setLattices(const Eigen::Matrix3d& latticeBohr, Eigen::Matrix3d& real, Eigen::Matrix3d& reciprocal,
                 double& volume) {
  real = latticeBohr * AUTOA;
  reciprocal = real.inverse().transpose();
  volume = std::abs(real.determinant());
}

void requireKpointsAndBands(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, int numberOfKpoints,
                            int numberOfBands, const std::string& fileName) {
  if (static_cast<int>(kpoints.size()) < numberOfKpoints) {
    throw std::runtime_error(fileName + ": " + std::to_string(numberOfKpoints) + " k-points to fill, " +
                       std::to_string(kpoints.size()) + " given");
  }
  for (const auto& kpoint : kpoints) {
    if (static_cast<int>(kpoint->getBands().size()) < numberOfBands) {
      throw std::runtime_error(fileName + ": " + std::to_string(numberOfBands) + " bands to fill, a k-point has " +
                         std::to_string(kpoint->getBands().size()));
    }
  }
}
}  // namespace

void QCProgramQESPRESSO::_clearDataFileLists() {
  _elementNames.clear();
  _ionPositions.clear();
  _PWAtKpoint.clear();
  _QESPRESSOKPointsDirs.clear();
  _deltaFermi = 0.0;
}

void QCProgramQESPRESSO::_QESPRESSOReaderCellParameters() {
  if (_qe6Above) {
    _QESPRESSOReaderCellParameters4QE6Above();
    return;
  }
  _readCellParametersBeforeQE6();
}

void QCProgramQESPRESSO::_readCellParametersBeforeQE6() {
  const std::string& file = _QESPRESSODataFilename;
  const ptree document = parseXml(file);
  const ptree& root = document.get_child("Root");
  _clearDataFileLists();
  try {
    const double alat = numberAt(root, "CELL/LATTICE_PARAMETER", file);
    Eigen::Matrix3d latticeBohr;
    latticeBohr << vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a1", file),
        vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a2", file), vectorAt(root, "CELL/DIRECT_LATTICE_VECTORS/a3", file);
    setLattices(latticeBohr, _realLattice, _recLattice, _cellVolume);
    Eigen::Matrix3d b;
    b << vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b1", file),
        vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b2", file),
        vectorAt(root, "CELL/RECIPROCAL_LATTICE_VECTORS/b3", file);

    for (const auto& atom : childAt(root, "IONS", file)) {
      if (atom.first.compare(0, 5, "ATOM.") != 0) continue;
      _elementNames.push_back(elementFromLabel(textAt(atom.second, "<xmlattr>/SPECIES", file)));
      const Eigen::Vector3d tau = vectorAt(atom.second, "<xmlattr>/tau", file);
      _ionPositions.push_back(b.transpose() * tau / alat);
    }

    _eCut = numberAt(root, "PLANE_WAVES/WFC_CUTOFF", file) * HartreeToElectronVolt;
    _sizeOfGvectorGrid << integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr1s", file),
        integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr2s", file),
        integerAt(root, "PLANE_WAVES/SMOOTH_FFT_GRID/<xmlattr>/nr3s", file);

    const int n = integerAt(root, "BRILLOUIN_ZONE/NUMBER_OF_K-POINTS", file);
    if (n < 0) throw std::runtime_error(file + ": negative number of k-points");
    _numberOfKpoints = n;
    _kcoord.resize(3, n);
    _kweights.resize(n);
    const Eigen::Matrix3d bInverse = b.inverse();
    for (int k = 1; k <= n; ++k) {
      const std::string kpoint = "BRILLOUIN_ZONE/K-POINT." + std::to_string(k);
      _kweights(k - 1) = numberAt(root, kpoint + "/<xmlattr>/WEIGHT", file);
      _kcoord.col(k - 1) = bInverse * vectorAt(root, kpoint + "/<xmlattr>/XYZ", file);
      char folder[32];
      std::snprintf(folder, sizeof folder, "K%05d", k);
      _QESPRESSOKPointsDirs.push_back(_QESPRESSOSaveDir + folder);
    }
    _kweights /= _kweights.sum();

    _numberOfSpins = integerAt(root, "BAND_STRUCTURE_INFO/NUMBER_OF_SPIN_COMPONENTS", file);
    _numberOfBands = integerAt(root, "BAND_STRUCTURE_INFO/NUMBER_OF_BANDS", file);

    // A Fortran logical: .true./.false. with or without periods, T/F, or 1/0, in any case.
    std::string twoFermiEnergies = textAt(root, "MAGNETIZATION_INIT/TWO_FERMI_ENERGIES", file);
    boost::algorithm::trim(twoFermiEnergies);
    boost::algorithm::trim_if(twoFermiEnergies, boost::algorithm::is_any_of("."));
    boost::algorithm::to_lower(twoFermiEnergies);
    const bool oneFermiLevel = twoFermiEnergies == "f" || twoFermiEnergies == "false" || twoFermiEnergies == "0";
    const bool twoFermiLevels = twoFermiEnergies == "t" || twoFermiEnergies == "true" || twoFermiEnergies == "1";
    if (!oneFermiLevel && !twoFermiLevels) {
      throw std::runtime_error(file + ": TWO_FERMI_ENERGIES is neither true nor false");
    }
    if (oneFermiLevel) {
      _fermiEne = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY", file) * HartreeToElectronVolt;
    } else {
      _fermiEne = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY_UP", file) * HartreeToElectronVolt;
      _deltaFermi = numberAt(root, "BAND_STRUCTURE_INFO/FERMI_ENERGY_DOWN", file) * HartreeToElectronVolt - _fermiEne;
    }

    for (int k = 1; k <= n; ++k) {
      const std::string path = "EIGENVECTORS/K-POINT." + std::to_string(k) + "/NUMBER_OF_GK-VECTORS";
      _PWAtKpoint.push_back(static_cast<int>(numberAt(root, path, file)));
    }
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(somethingWrongOneLine);
    throw std::runtime_error("failure in " + file);
  }
}

void QCProgramQESPRESSO::_QESPRESSOReaderCellParameters4QE6Above() {
  const std::string& file = _QESPRESSODataFilename;
  const ptree document = parseXml(file);
  const ptree& espresso = document.get_child("qes:espresso");
  _clearDataFileLists();
  try {
    const ptree& output = childAt(espresso, "output", file);
    const double alat = numberAt(output, "atomic_structure/<xmlattr>/alat", file);
    Eigen::Matrix3d latticeBohr;
    latticeBohr << vectorAt(output, "atomic_structure/cell/a1", file), vectorAt(output, "atomic_structure/cell/a2", file),
        vectorAt(output, "atomic_structure/cell/a3", file);
    setLattices(latticeBohr, _realLattice, _recLattice, _cellVolume);
    Eigen::Matrix3d b;
    b << vectorAt(output, "basis_set/reciprocal_lattice/b1", file),
        vectorAt(output, "basis_set/reciprocal_lattice/b2", file),
        vectorAt(output, "basis_set/reciprocal_lattice/b3", file);

    for (const auto& atom : childAt(output, "atomic_structure/atomic_positions", file)) {
      if (atom.first == "<xmlattr>" || atom.first == "<xmlcomment>") continue;
      _elementNames.push_back(elementFromLabel(textAt(atom.second, "<xmlattr>/name", file)));
      const std::vector<double> tau = readNumbersFromText(atom.second.data(), 3, file + ": atomic_positions");
      _ionPositions.push_back(b.transpose() * Eigen::Vector3d(tau[0], tau[1], tau[2]) / alat);
    }

    _eCut = numberAt(output, "basis_set/ecutwfc", file) * HartreeToElectronVolt;
    _sizeOfGvectorGrid << integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr1", file),
        integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr2", file),
        integerAt(output, "basis_set/fft_smooth/<xmlattr>/nr3", file);

    const ptree& bands = childAt(output, "band_structure", file);
    const int n = integerAt(bands, "nks", file);
    if (n < 0) throw std::runtime_error(file + ": negative number of k-points");
    _numberOfKpoints = n;
    _kcoord.resize(3, n);
    _kweights.resize(n);
    const Eigen::Matrix3d bInverse = b.inverse();
    int k = 0;
    for (const auto& child : bands) {
      if (child.first != "ks_energies") continue;
      if (k == n) throw std::runtime_error(file + ": more ks_energies elements than nks = " + std::to_string(n));
      _kweights(k) = numberAt(child.second, "k_point/<xmlattr>/weight", file);
      const std::vector<double> kappa =
          readNumbersFromText(textAt(child.second, "k_point", file), 3, file + ": k_point");
      _kcoord.col(k) = bInverse * Eigen::Vector3d(kappa[0], kappa[1], kappa[2]);
      _PWAtKpoint.push_back(integerAt(child.second, "npw", file));
      ++k;
    }
    if (k != n) {
      throw std::runtime_error(file + ": " + std::to_string(k) + " ks_energies elements but nks = " + std::to_string(n));
    }
    _kweights /= _kweights.sum();

    _numberOfSpins = readSingleBooleanFromText(textAt(output, "magnetization/lsda", file), file + ": lsda") ? 2 : 1;
    _numberOfBands = integerAt(bands, _numberOfSpins == 1 ? "nbnd" : "nbnd_up", file);

    // Insulators have a highest occupied level, metals a Fermi energy.
    try {
      _fermiEne = numberAt(bands, "highestOccupiedLevel", file) * HartreeToElectronVolt;
    } catch (const std::exception&) {
      try {
        _fermiEne = numberAt(bands, "fermi_energy", file) * HartreeToElectronVolt;
      } catch (const std::exception&) {
        // A fixed total magnetisation gives each spin channel its own Fermi level.
        const auto two = bands.get_child_optional("two_fermi_energies");
        if (!two) throw FermiProblem();
        const std::vector<double> levels = readNumbersFromText(two->data(), 2, file + ": two_fermi_energies");
        _fermiEne = levels[0] * HartreeToElectronVolt;
        _deltaFermi = (levels[1] - levels[0]) * HartreeToElectronVolt;
      }
    }
  } catch (const FermiProblem&) {
    _writeToRunLog("\nERROR: Unable to find Fermi energy, please report this as a bug!\n");
    throw std::runtime_error("failure in " + file);
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(std::string("\nERROR: There is something wrong with your Quantum Espresso calculation,") +
                  "\nERROR: and/or some of the variables cannot be read." +
                  "\nERROR: Please restart it from scratch and try again.\n");
    throw std::runtime_error("failure in " + file);
  }
}

void QCProgramQESPRESSO::addEigenvaluesAndOccupationsNumbersToKpoints(
    std::vector<boost::shared_ptr<PWKpoint>>* kpoints) {
  if (!_qe6Above) {
    if (_numberOfSpins < 1) return;
    if (static_cast<int>(_QESPRESSOKPointsDirs.size()) < _numberOfKpoints ||
        static_cast<int>(kpoints->size()) < _numberOfKpoints) {
      throwWithErrorLine(_QESPRESSODataFilename + ": the k-point folders do not match the k-points");
    }
    for (int spin = 1; spin <= _numberOfSpins; ++spin) {
      const double shift = spin == 2 ? _deltaFermi : 0.0;
      for (int k = 0; k < _numberOfKpoints; ++k) {
        const std::string file = _QESPRESSOKPointsDirs[k] + (_numberOfSpins == 1 ? std::string("/eigenval.xml")
                                                                                 : "/eigenval" + std::to_string(spin) + ".xml");
        const ptree document = parseXml(file);
        const ptree& root = document.get_child("Root");
        const int m = root.get<int>("INFO.<xmlattr>.nbnd");
        PWKpoint& kpoint = *(*kpoints)[k];
        if (m < 0 || static_cast<std::size_t>(m) > kpoint.getBands().size()) {
          throwWithErrorLine(file + ": nbnd " + std::to_string(m) + " does not fit the " +
                             std::to_string(kpoint.getBands().size()) + " bands of the k-point");
        }
        const std::vector<double> energies = readNumbersFromText(root.get<std::string>("EIGENVALUES"), m, file + ": EIGENVALUES");
        const std::vector<double> occupations =
            readNumbersFromText(root.get<std::string>("OCCUPATIONS"), m, file + ": OCCUPATIONS");
        for (int band = 0; band < m; ++band) {
          kpoint.getBands()[band].addEigenvalue(energies[band] * HartreeToElectronVolt - shift);
          kpoint.getBands()[band].addOccupationNumber(occupations[band]);
        }
      }
    }
    return;
  }

  const std::string& file = _QESPRESSODataFilename;
  const ptree document = parseXml(file);
  const ptree& espresso = document.get_child("qes:espresso");
  try {
    requireKpointsAndBands(*kpoints, _numberOfKpoints, _numberOfBands, file);
    const ptree& bands = childAt(espresso, "output/band_structure", file);
    const std::size_t valuesPerKpoint = static_cast<std::size_t>(_numberOfSpins) * _numberOfBands;
    int k = 0;
    for (const auto& child : bands) {
      if (child.first != "ks_energies") continue;
      if (k == _numberOfKpoints) throw std::runtime_error(file + ": more ks_energies elements than k-points");
      const std::vector<double> energies =
          readNumbersFromText(textAt(child.second, "eigenvalues", file), valuesPerKpoint, file + ": eigenvalues");
      const std::vector<double> occupations =
          readNumbersFromText(textAt(child.second, "occupations", file), valuesPerKpoint, file + ": occupations");
      PWKpoint& kpoint = *(*kpoints)[k];
      std::size_t value = 0;
      for (int spin = 0; spin < _numberOfSpins; ++spin) {
        for (int band = 0; band < _numberOfBands; ++band, ++value) {
          // The second channel is shifted so that both Fermi levels fall on the first one.
          const double shift = spin == 1 ? _deltaFermi : 0.0;
          kpoint.getBands()[band].addEigenvalue(energies[value] * HartreeToElectronVolt - shift);
          kpoint.getBands()[band].addOccupationNumber(occupations[value]);
        }
      }
      ++k;
    }
  } catch (const std::exception& error) {
    printErrorLine(error.what());
    _writeToRunLog(somethingWrongOneLine);
    throw std::runtime_error("failure in " + file);
  }
}

Tetrahedra QCProgramQESPRESSO::getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) {
  const std::string& file = _QESPRESSODataFilename;
  // Only the older layout lists tetrahedra; its caller then integrates without them.
  if (_qe6Above) throw std::runtime_error("could not read tetrahedralist from " + file);
  const ptree document = parseXml(file);
  const ptree& root = document.get_child("Root");
  Tetrahedra tetrahedra;
  try {
    const int n = integerAt(root, "OCCUPATIONS/NUMBER_OF_TETRAHEDRA", file);
    for (int t = 1; t <= n; ++t) {
      const std::string path = "OCCUPATIONS/TETRAHEDRON." + std::to_string(t);
      const std::vector<double> corners = readNumbersFromText(textAt(root, path, file), 4, path);
      tetrahedron record;
      record.weight = 1.0 / n;
      for (int j = 0; j < 4; ++j) {
        const double corner = corners[j];
        if (corner != std::floor(corner) || corner < 1 || corner > static_cast<double>(kpoints->size())) {
          throw std::runtime_error(path + " names a k-point outside the list");
        }
        record.corner[j] = (*kpoints)[static_cast<std::size_t>(corner) - 1].get();
      }
      tetrahedra.push_back(record);
    }
  } catch (const std::exception&) {
    throw std::runtime_error("could not read tetrahedralist from " + file);
  }
  return tetrahedra;
}
