#pragma once
// Shared pieces of the Quantum ESPRESSO reader tests: a working folder that is
// a copy of a calculation (the reader reads from "."), access to the reader's
// inner state, and the numbers that pw.x itself printed, read from its output
// independently of the reader.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/binaryWriter.h"
#include "PW/PWBand.h"
#include "PW/PWKpoint.h"
#include "support/sharedData.h"

//! makes a folder the working folder for its lifetime and restores the old one afterwards
class WorkingFolder {
 public:
  //! a fresh empty folder below the test's scratch space
  explicit WorkingFolder(const std::string& name) : _previous(boost::filesystem::current_path()) {
    _path = makeScratchFolder(name);
    boost::filesystem::current_path(_path);
  }
  //! a fresh copy of the calculation tests/data/qe/<calculation>
  static WorkingFolder copyOfCalculation(const std::string& calculation) {
    WorkingFolder folder("qe-" + calculation);
    copyFolder(sourcePath("tests/data/qe/" + calculation), folder._path);
    return folder;
  }
  WorkingFolder(WorkingFolder&& other) noexcept : _previous(other._previous), _path(other._path) {
    other._previous.clear();
  }
  ~WorkingFolder() {
    if (!_previous.empty()) boost::filesystem::current_path(_previous);
  }
  const std::string& path() const { return _path; }

  //! writes text to the file name (relative to this folder), creating its folder
  void write(const std::string& name, const std::string& text) const {
    const boost::filesystem::path file = boost::filesystem::path(_path) / name;
    boost::filesystem::create_directories(file.parent_path());
    std::ofstream(file.string(), std::ios::binary | std::ios::trunc) << text;
  }

  static void copyFolder(const boost::filesystem::path& from, const boost::filesystem::path& to) {
    boost::filesystem::create_directories(to);
    for (const auto& entry : boost::filesystem::directory_iterator(from)) {
      const boost::filesystem::path target = to / entry.path().filename();
      if (boost::filesystem::is_directory(entry.path())) {
        copyFolder(entry.path(), target);
      } else {
        boost::filesystem::copy_file(entry.path(), target);
      }
    }
  }

 private:
  boost::filesystem::path _previous;
  std::string _path;
};

//! the reader with its inner state and steps open to the tests
class QCProgramQESPRESSOAccess : public QCProgramQESPRESSO {
 public:
  using QCProgramQESPRESSO::_deltaFermi;
  using QCProgramQESPRESSO::_nosym;
  using QCProgramQESPRESSO::_noinv;
  using QCProgramQESPRESSO::_qe6Above;
  using QCProgramQESPRESSO::_QESPRESSODataFilename;
  using QCProgramQESPRESSO::_QESPRESSOKPointsDirs;
  using QCProgramQESPRESSO::_QESPRESSOOutDir;
  using QCProgramQESPRESSO::_QESPRESSOPrefix;
  using QCProgramQESPRESSO::_QESPRESSOpseudoPotentialFiles;
  using QCProgramQESPRESSO::_QESPRESSOReadscfinNamelistInt;
  using QCProgramQESPRESSO::_QESPRESSOReadscfinNamelistString;
  using QCProgramQESPRESSO::_QESPRESSOSaveDir;
  using QCProgramQESPRESSO::_wfCollectFalse;
};

//! what pw.x printed about one k-point at the end of its run
struct PwxKpoint {
  //! fractional coordinates ("cryst. coord." list)
  Eigen::Vector3d coordinates;
  //! weight as printed (adding up to 2 without spin, 1 with)
  double weight = 0.0;
  //! number of plane waves ("( 725 PWs)")
  int planewaves = 0;
  //! band energies, eV, and occupations per spin channel
  std::vector<std::vector<double>> energies;
  std::vector<std::vector<double>> occupations;
};

//! what pw.x printed in NAME.scf.out (run with verbosity='high')
struct PwxOutput {
  std::vector<PwxKpoint> kpoints;
  //! Fermi energy or highest occupied level, eV
  double fermiLevel = 0.0;
  //! smooth FFT grid
  Eigen::Vector3i smoothGrid = Eigen::Vector3i::Zero();
};

//! reads the k-points, FFT grid, band energies, occupations and Fermi level from the output of pw.x
inline PwxOutput readPwxOutput(const std::string& fileName) {
  PwxOutput output;
  std::ifstream file(fileName);
  EXPECT_TRUE(file.good()) << fileName;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);

  const boost::regex kpointLine("k\\(\\s*\\d+\\) = \\(\\s*(\\S+)\\s+(\\S+)\\s+(\\S+)\\), wk =\\s*(\\S+)");
  const boost::regex gridLine("Smooth grid:.*FFT dimensions: \\(\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)\\)");
  const boost::regex bandsLine("\\(\\s*(\\d+) PWs\\)\\s+bands \\(ev\\)");
  std::size_t i = 0;
  for (; i < lines.size(); ++i) {
    boost::smatch match;
    if (boost::regex_search(lines[i], match, gridLine)) {
      output.smoothGrid << std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]);
    }
    if (lines[i].find("cryst. coord.") != std::string::npos && lines[i].find("site n.") == std::string::npos) {
      for (++i; i < lines.size() && boost::regex_search(lines[i], match, kpointLine); ++i) {
        PwxKpoint kpoint;
        kpoint.coordinates << std::stod(match[1]), std::stod(match[2]), std::stod(match[3]);
        kpoint.weight = std::stod(match[4]);
        output.kpoints.push_back(kpoint);
      }
    }
    if (lines[i].find("End of self-consistent calculation") != std::string::npos) break;
  }
  // Band blocks: spin up (or the only channel) for every k-point, then spin down.
  std::size_t block = 0;
  for (; i < lines.size(); ++i) {
    boost::smatch match;
    const std::size_t fermi = lines[i].find("the Fermi energy is");
    const std::size_t highest = lines[i].find("highest occupied");
    if (fermi != std::string::npos || highest != std::string::npos) {
      const std::size_t valueStart =
          fermi != std::string::npos ? fermi + std::string("the Fermi energy is").size() : lines[i].find(':') + 1;
      std::istringstream(lines[i].substr(valueStart)) >> output.fermiLevel;
      break;
    }
    if (!boost::regex_search(lines[i], match, bandsLine)) continue;
    PwxKpoint& kpoint = output.kpoints.at(block % output.kpoints.size());
    kpoint.planewaves = std::stoi(match[1]);
    std::vector<double> energies, occupations;
    std::vector<double>* target = &energies;
    for (++i; i < lines.size(); ++i) {
      if (lines[i].find("occupation numbers") != std::string::npos) {
        target = &occupations;
        continue;
      }
      if (lines[i].find("k =") != std::string::npos || lines[i].find("SPIN") != std::string::npos ||
          lines[i].find("Fermi") != std::string::npos || lines[i].find("highest") != std::string::npos) {
        --i;
        break;
      }
      std::istringstream numbers(lines[i]);
      for (double value; numbers >> value;) target->push_back(value);
    }
    kpoint.energies.push_back(energies);
    kpoint.occupations.push_back(occupations);
    ++block;
  }
  return output;
}

// ---------------------------------------------------------------- plane-wave k-points

//! the plane-wave k-points with their bands, as the plane-wave crystal builds them from the reader
inline std::vector<PWKpointPtr> makeKpoints(QCProgramQESPRESSO& reader) {
  Eigen::Matrix3Xd coordinates;
  Eigen::VectorXd weights;
  const int n = reader.getFractionalKpointsAndWeights(&coordinates, &weights);
  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();
  std::vector<PWKpointPtr> kpoints;
  for (int k = 0; k < n; ++k) {
    kpoints.push_back(boost::make_shared<PWKpoint>(Eigen::Vector3d(coordinates.col(k)), weights(k), k));
    kpoints.back()->setupBands(reader.getNumberOfBands(), planewaves[k], reader.getNumberOfSpins(),
                               1.0 / std::sqrt(reader.getCellVolume()));
  }
  return kpoints;
}

// ---------------------------------------------------------------- the layout before version 6

//! options of a written calculation of the layout before version 6
struct OldLayoutOptions {
  //! spin channels (1 or 2); two get eigenval1.xml/eigenval2.xml and evc1.dat/evc2.dat
  int spins = 1;
  //! TWO_FERMI_ENERGIES text
  std::string twoFermiEnergies = " F";
  //! SPECIES labels of the two atoms
  std::vector<std::string> labels = {" Fe1 ", "Fe12"};
  //! byte order of the binary files
  ByteOrder order = ByteOrder::native;
};

//! coefficient j of band b, spin channel s (from 0) in the written "evc" files
inline std::complex<double> writtenCoefficient(int s, int b, int j) {
  // small enough for a band of plane-wave norm below 1, as a normalised band has
  return {1e-3 * (100.0 * s + 10.0 * b + j), -1e-3 * (j + 1.0)};
}

//! Miller indices of the written k-points: 3 plane waves at k-point 1, 4 at k-point 2 (grid 4 x 4 x 4)
inline std::vector<std::vector<Eigen::Vector3i>> writtenMillerIndices() {
  return {{{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, {{0, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-2, 0, 0}}};
}

//! writes a calculation "old" of the layout before version 6 into folder: a cubic cell of
//! 10 Bohr, two atoms, two k-points (weights 0.5 and 1.5), three bands, two tetrahedra
inline void writeOldLayoutCalculation(const WorkingFolder& folder, const OldLayoutOptions& options = {}) {
  folder.write("old.scf.in",
               "&control\n prefix='old', outdir='./tmp'\n wf_collect=.true.\n/\n&system\n ntyp=1\n/\n"
               "ATOMIC_SPECIES\nFe 55.8 Fe.UPF\n");
  folder.write("tmp/old.save/Fe.UPF", "<UPF/>");
  const std::string spins = std::to_string(options.spins);
  folder.write("tmp/old.save/data-file.xml",
               "<?xml version=\"1.0\"?>\n<Root>\n"
               "<CELL>\n<LATTICE_PARAMETER UNITS=\"Bohr\">\n 1.0E+01\n</LATTICE_PARAMETER>\n"
               "<DIRECT_LATTICE_VECTORS><a1>10.0 0.0 0.0</a1><a2>0.0 10.0 0.0</a2><a3>0 0 10</a3>"
               "</DIRECT_LATTICE_VECTORS>\n"
               "<RECIPROCAL_LATTICE_VECTORS><b1>1 0 0</b1><b2>0 1 0</b2><b3>0 0 1</b3></RECIPROCAL_LATTICE_VECTORS>\n"
               "</CELL>\n"
               "<IONS><NUMBER_OF_ATOMS>2</NUMBER_OF_ATOMS><ATOM.1 SPECIES=\"" + options.labels[0] +
                   "\" tau=\"5.0 0.0 2.5\"/>"
                   "<ATOM.2 SPECIES=\"" + options.labels[1] + "\" tau=\"0 0 0\"/></IONS>\n"
               // the largest |k + G|^2 / 2 of the written plane waves is 0.79 Hartree, just below the cut-off
               "<PLANE_WAVES><WFC_CUTOFF>0.8</WFC_CUTOFF><SMOOTH_FFT_GRID nr1s=\"4\" nr2s=\"4\" nr3s=\"4\"/>"
               "</PLANE_WAVES>\n"
               "<BAND_STRUCTURE_INFO><NUMBER_OF_SPIN_COMPONENTS>" + spins +
                   "</NUMBER_OF_SPIN_COMPONENTS><NUMBER_OF_BANDS>3</NUMBER_OF_BANDS>"
                   "<FERMI_ENERGY>0.2</FERMI_ENERGY><FERMI_ENERGY_UP>0.25</FERMI_ENERGY_UP>"
                   "<FERMI_ENERGY_DOWN>0.30</FERMI_ENERGY_DOWN></BAND_STRUCTURE_INFO>\n"
                   "<MAGNETIZATION_INIT><TWO_FERMI_ENERGIES>" + options.twoFermiEnergies +
                   "</TWO_FERMI_ENERGIES></MAGNETIZATION_INIT>\n"
                   "<BRILLOUIN_ZONE><NUMBER_OF_K-POINTS>2</NUMBER_OF_K-POINTS>"
                   "<K-POINT.1 XYZ=\"0.5 0.0 0.0\" WEIGHT=\"0.5\"/><K-POINT.2 XYZ=\"0 0 0\" WEIGHT=\"1.5\"/>"
                   "</BRILLOUIN_ZONE>\n"
                   "<OCCUPATIONS><NUMBER_OF_TETRAHEDRA>2</NUMBER_OF_TETRAHEDRA><TETRAHEDRON.1>1 2 2 1</TETRAHEDRON.1>"
                   "<TETRAHEDRON.2>2 2 1 1</TETRAHEDRON.2></OCCUPATIONS>\n"
                   "<EIGENVECTORS><K-POINT.1><NUMBER_OF_GK-VECTORS>3.5</NUMBER_OF_GK-VECTORS></K-POINT.1>"
                   "<K-POINT.2><NUMBER_OF_GK-VECTORS>4</NUMBER_OF_GK-VECTORS></K-POINT.2></EIGENVECTORS>\n"
                   "</Root>\n");

  const auto miller = writtenMillerIndices();
  for (int k = 0; k < 2; ++k) {
    const std::string dir = "tmp/old.save/K0000" + std::to_string(k + 1) + "/";
    for (int s = 0; s < options.spins; ++s) {
      // channel 2 lies 0.05 Hartree higher; its Fermi level 0.30 lands on 0.25
      const double shift = 0.05 * s;
      folder.write(dir + (options.spins == 1 ? "eigenval.xml" : "eigenval" + std::to_string(s + 1) + ".xml"),
                   "<?xml version=\"1.0\"?>\n<Root><INFO nbnd=\"3\" ik=\"" + std::to_string(k + 1) +
                       "\"/><UNITS_FOR_ENERGIES UNITS=\"Hartree\"/>\n<EIGENVALUES>\n" + std::to_string(0.1 + k + shift) +
                       " " + std::to_string(0.2 + k + shift) + "\n " + std::to_string(0.3 + k + shift) +
                       "\n</EIGENVALUES>\n<OCCUPATIONS>1.0 0.5 0.0</OCCUPATIONS></Root>\n");
      BinaryWriter evc(options.order);
      for (int r = 0; r < 13; ++r) evc.putFortranRecord(BinaryWriter(options.order).put(std::int32_t(r)));
      for (int b = 0; b < 3; ++b) {
        evc.putFortranRecord(BinaryWriter(options.order).put(std::int32_t(-1)));
        BinaryWriter data(options.order);
        data.put(std::int32_t(7));
        for (std::size_t j = 0; j < miller[k].size(); ++j) data.putComplexDouble(writtenCoefficient(s, b, static_cast<int>(j)));
        evc.putFortranRecord(data);
        for (int r = 0; r < 3; ++r) evc.putFortranRecord(BinaryWriter(options.order).put(std::int32_t(-2)));
      }
      evc.writeTo(folder.path() + "/" + dir +
                  (options.spins == 1 ? "evc.dat" : "evc" + std::to_string(s + 1) + ".dat"));
    }
    BinaryWriter gk(options.order);
    for (int r = 0; r < 37; ++r) gk.putFortranRecord(BinaryWriter(options.order).put(std::int32_t(r)));
    BinaryWriter triples(options.order);
    triples.put(std::int32_t(0));
    for (const Eigen::Vector3i& g : miller[k]) triples.put(g(0)).put(g(1)).put(g(2));
    gk.putFortranRecord(triples);
    gk.writeTo(folder.path() + "/" + dir + "gkvectors.dat");
  }
}

// ---------------------------------------------------------------- UPF data sets

//! the radial functions of writtenUPF(element, n, n) on its logarithmic mesh of 2 n + 1 points,
//! r_k = 0.5 * 2^(k-1) (or 0 at k = 1 for a grid from the origin) with dx = 0.2 and rab = r dx.
//! Projector i (from 1) has l = (i - 1) % 2; r beta_i and r phi~_i are non-zero at point 2 i + 1
//! only, where r beta_i r phi~_i times Simpson's weight is 1, so that the projectors are dual to
//! the pseudo partial waves; r phi_i is r phi~_i with 1 added at point 2 and i at point 2 i + 1.
//! Q_ij is the integral of phi_i phi_j - phi~_i phi~_j for equal l and i + n j otherwise.
struct WrittenUPFFunctions {
  std::vector<double> radii, weights;
  std::vector<std::vector<double>> projectors, allElectron, pseudo;
  std::vector<double> charges;  //!< Q_ij column by column

  WrittenUPFFunctions(int n, bool fromOrigin) {
    const std::size_t mesh = static_cast<std::size_t>(2 * n + 1);
    for (std::size_t k = 0; k < mesh; ++k) {
      radii.push_back(fromOrigin && k == 0 ? 0.0 : 0.5 * std::ldexp(1.0, static_cast<int>(k)));
      weights.push_back(radii.back() * 0.2);
    }
    const auto simpsonWeight = [&](std::size_t k) {
      return (k == 0 || k + 1 == mesh ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0)) * weights[k] / 3.0;
    };
    for (int i = 1; i <= n; ++i) {
      const std::size_t at = static_cast<std::size_t>(2 * i);
      std::vector<double> beta(mesh, 0.0), ps(mesh, 0.0);
      ps[at] = 1.0;
      beta[at] = 1.0 / simpsonWeight(at);
      std::vector<double> ae = ps;
      ae[1] += 1.0;
      ae[at] += i;
      projectors.push_back(beta);
      pseudo.push_back(ps);
      allElectron.push_back(ae);
    }
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        double q = i + n * j;
        if (i % 2 == j % 2) {
          q = 0.0;
          for (std::size_t k = 0; k < mesh; ++k) {
            q += simpsonWeight(k) * (allElectron[i][k] * allElectron[j][k] - pseudo[i][k] * pseudo[j][k]);
          }
        }
        charges.push_back(q);
      }
    }
  }
};

//! values as text, each with 17 significant digits
inline std::string upfNumbers(const std::vector<double>& values) {
  std::ostringstream text;
  text.precision(17);
  for (double value : values) text << value << " ";
  return text.str();
}

//! a small UPF file as WrittenUPFFunctions describes it for max(betas, declared) projectors, of
//! which it writes betas PP_BETA elements and declared partial waves, with number_of_proj =
//! declared
inline std::string writtenUPF(const std::string& element, int betas, int declared, const std::string& pseudoType = "PAW",
                              bool gridFromOrigin = false) {
  const WrittenUPFFunctions f(std::max(betas, declared), gridFromOrigin);
  std::string text = "<UPF version=\"2.0.1\">\n<PP_INFO>\n Valence configuration:\n nl pn l occ\n 2S 1 0 2.00\n"
                     " 2P 2 1 4.00\n Generation configuration:\n</PP_INFO>\n"
                     "<PP_HEADER element=\"" + element + "\" pseudo_type=\"" + pseudoType +
                     "\" functional=\"PBE\" z_valence=\" 6.0\" number_of_proj=\"" + std::to_string(declared) +
                     "\"/>\n<PP_MESH mesh=\"" + std::to_string(f.radii.size()) + "\" dx=\"0.2\"><PP_R>" +
                     upfNumbers(f.radii) + "</PP_R><PP_RAB>" + upfNumbers(f.weights) + "</PP_RAB></PP_MESH>\n"
                     "<PP_NONLOCAL>\n";
  for (int i = 1; i <= betas; ++i) {
    text += "<PP_BETA." + std::to_string(i) + " angular_momentum=\"" + std::to_string((i - 1) % 2) +
            "\" cutoff_radius_index=\"" + std::to_string(f.radii.size()) + "\">" + upfNumbers(f.projectors[i - 1]) +
            "</PP_BETA." + std::to_string(i) + ">\n";
  }
  const int n = std::max(betas, declared);
  std::vector<double> charges;
  for (int j = 0; j < declared; ++j) {
    for (int i = 0; i < declared; ++i) charges.push_back(f.charges[static_cast<std::size_t>(i + n * j)]);
  }
  // The augmentation functions pw.x integrates for its Q_ij: at l = 0 those of a data set whose
  // augmentation is not pseudised, the products of the partial waves.
  text += "<PP_AUGMENTATION q_with_l=\"true\"><PP_Q>" + upfNumbers(charges) + "</PP_Q>\n";
  for (int i = 1; i <= declared; ++i) {
    for (int j = i; j <= declared; ++j) {
      if ((i - 1) % 2 != (j - 1) % 2) continue;
      std::vector<double> function(f.radii.size());
      for (std::size_t k = 0; k < function.size(); ++k) {
        function[k] = f.allElectron[i - 1][k] * f.allElectron[j - 1][k] - f.pseudo[i - 1][k] * f.pseudo[j - 1][k];
      }
      const std::string tag = "PP_QIJL." + std::to_string(i) + "." + std::to_string(j) + ".0";
      text += "<" + tag + ">" + upfNumbers(function) + "</" + tag + ">\n";
    }
  }
  text += "</PP_AUGMENTATION>\n</PP_NONLOCAL>\n<PP_FULL_WFC>\n";
  for (int i = 1; i <= declared; ++i) {
    const std::string k = std::to_string(i);
    text += "<PP_AEWFC." + k + ">" + upfNumbers(f.allElectron[i - 1]) + "</PP_AEWFC." + k + ">\n<PP_PSWFC." + k + ">" +
            upfNumbers(f.pseudo[i - 1]) + "</PP_PSWFC." + k + ">\n";
  }
  return text + "</PP_FULL_WFC>\n</UPF>\n";
}

