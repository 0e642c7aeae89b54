#pragma once
// Working folders for the VASP reader tests: a scratch copy of a real
// calculation from ../shared/vasp-data (copied at test time, never kept in the
// repository; its POTCAR is licensed), or a small calculation written here for
// the format branches that no real file covers.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <Eigen/Core>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "binaryWriter.h"
#include "support/sharedData.h"

namespace vasptest {

//! enters a fresh scratch folder for the test's lifetime and returns to the
//! test program's folder afterwards; the control text is emptied on both ends
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& name)
      : _home(boost::filesystem::current_path()), _folder(makeScratchFolder(name)) {
    boost::filesystem::current_path(_folder);
    controlFileAsString.clear();
  }
  ~WorkingFolder() {
    controlFileAsString.clear();
    boost::filesystem::current_path(_home);
  }
  const std::string& path() const { return _folder; }
  //! copies files of the shared calculation folder calculation into the working folder;
  //! returns false (the test has failed with a message) when one is missing
  bool copyFrom(const std::string& calculation, const std::vector<std::string>& files) {
    for (const auto& file : files) {
      const std::string source = sharedDataPath("vasp-data/" + calculation + "/" + file);
      if (source.empty()) return false;
      boost::filesystem::remove(file);
      if (file == "POTCAR") {
        // Licensed: linked where it lies, never copied.
        boost::filesystem::create_symlink(source, file);
        continue;
      }
      boost::filesystem::copy_file(source, file);
      boost::filesystem::permissions(file, boost::filesystem::owner_read | boost::filesystem::owner_write);
    }
    return true;
  }
  //! writes the control file and reads it, as the run does at its start
  void setControlFile(const std::string& text) {
    std::ofstream("tervanein") << text;
    controlFileAsString.clear();
    readControlFileToMemory();
  }

 private:
  boost::filesystem::path _home;
  std::string _folder;
};

//! the files of a complete VASP calculation
inline const std::vector<std::string>& completeCalculationFiles() {
  static const std::vector<std::string> files = {"OUTCAR", "CONTCAR", "POTCAR", "WAVECAR", "vasprun.xml", "KPOINTS", "IBZKPT"};
  return files;
}

inline std::string readWholeFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void writeFile(const std::string& name, const std::string& text) {
  // A linked POTCAR must be replaced, never written through.
  boost::filesystem::remove(name);
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

//! replaces the first occurrence of from by to in file name
inline void replaceInFile(const std::string& name, const std::string& from, const std::string& to) {
  std::string text = readWholeFile(name);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << name;
  text.replace(at, from.size(), to);
  writeFile(name, text);
}

//! a number written so that it reads back as the same double
inline std::string exact(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// ---------------------------------------------------------------------------
// A small calculation written from scratch: a simple cubic cell with one atom,
// a few k-points, a few bands, every plane wave below the cut-off.

//! hbar^2/(2 m_e) in eV Angstrom^2, the factor of VASP's kinetic energy
constexpr double kineticEnergyFactor = 3.8100198740807945;
constexpr double twoPi = 6.283185307179586;

struct SyntheticCalculation {
  //! edge of the cubic cell, Angstrom
  double latticeConstant = 3.0;
  //! plane-wave cut-off written to vasprun.xml and WAVECAR, eV
  double cutOff = 60.0;
  //! FFT grid points along each axis
  int gridPoints = 8;
  //! fractional k-points and their weights (written as given)
  std::vector<Eigen::Vector3d> kpoints = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0.25, 0, 0)};
  std::vector<double> weights = {1.0, 3.0};
  //! the grid VASP made, as "Gamma 1 1 1" (kind and divisions, no shift), recorded in
  //! <generation>; none for a list VASP was given, which it records without <generation>
  std::string generatedGrid;
  int numberOfBands = 2;
  int numberOfSpins = 1;
  //! WAVECAR stores pairs of doubles (tag 45210) instead of floats (45200)
  bool doublePrecision = false;
  //! byte order of WAVECAR
  ByteOrder byteOrder = ByteOrder::native;
  //! record length in bytes = record-length word times this
  int recordLengthFactor = 1;
  //! the cut-off that decides which plane waves VASP kept at each k-point (default: cutOff)
  std::vector<double> keptBelow;
  //! band energies (eV) and occupations that vasprun.xml lists for every k-point and spin instead
  //! of eigenvalue() and occupation(): those of a real WAVECAR the calculation is paired with
  std::vector<double> listedEnergies;
  std::vector<double> listedOccupations;
  //! the species line of CONTCAR (the elements of POTCAR, in order) and its atom counts: one atom
  std::string species = "Si";
  std::string atomCounts = "1";
  //! the version word and build text of vasprun.xml
  std::string version = "5.4.4";
  std::string subversion = "18Apr17-6-g9f103f2a35 (build Jan 13 2019 13:55:41) complex";

  Eigen::Matrix3d lattice() const { return latticeConstant * Eigen::Matrix3d::Identity(); }

  //! the plane waves VASP keeps at k-point k: the fractional G, in WAVECAR's order
  std::vector<Eigen::Vector3i> planeWaves(std::size_t k) const {
    const double limit = keptBelow.empty() ? cutOff : keptBelow[k];
    const Eigen::Matrix3d b = twoPi * lattice().inverse().transpose();
    std::vector<Eigen::Vector3i> kept;
    auto frequency = [this](int i) { return i <= gridPoints / 2 ? i : i - gridPoints; };
    for (int i3 = 0; i3 < gridPoints; ++i3)
      for (int i2 = 0; i2 < gridPoints; ++i2)
        for (int i1 = 0; i1 < gridPoints; ++i1) {
          const Eigen::Vector3d g(frequency(i1), frequency(i2), frequency(i3));
          if ((b * (g + kpoints[k])).squaredNorm() * kineticEnergyFactor < limit) {
            kept.push_back(g.cast<int>());
          }
        }
    return kept;
  }

  //! coefficient j of band b at k-point k, spin s: distinct numbers a float holds exactly
  //! (for fewer than 255 plane waves and 63 k-points), whose squared norm per band lies
  //! between 0.1 and 30, as that of a normalised band of VASP does within the reader's window
  static std::complex<double> coefficient(int s, std::size_t k, int b, std::size_t j) {
    return {static_cast<double>(j + 1) / 256.0 + 0.5 * b, -static_cast<double>(k + 1) / 64.0 - 0.5 * s};
  }
  static double eigenvalue(int s, std::size_t k, int b) { return -5.0 + 2.0 * b + 0.125 * static_cast<double>(k) + 0.5 * s; }
  static double occupation(int b) { return b == 0 ? 1.0 : 0.0; }

  //! writes vasprun.xml, CONTCAR, KPOINTS, OUTCAR, POTCAR (a stand-in) and WAVECAR
  void write() const {
    writeVasprun();
    writeContcar();
    writeKpoints();
    writeOutcar();
    writeFile("POTCAR", "stand-in: the synthetic calculation reads no PAW data set\n");
    writeWavecar();
  }

  void writeVasprun() const {
    const Eigen::Matrix3d a = lattice();
    const Eigen::Matrix3d rec = a.inverse().transpose();
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<modeling>\n <generator>\n"
      << "  <i name=\"program\" type=\"string\">vasp </i>\n"
      << "  <i name=\"version\" type=\"string\">" << version << "  </i>\n"
      << "  <i name=\"subversion\" type=\"string\">" << subversion << " </i>\n </generator>\n"
      << " <incar>\n  <i name=\"ENCUT\">    " << exact(cutOff) << "</i>\n </incar>\n <kpoints>\n";
    if (!generatedGrid.empty()) {
      std::istringstream grid(generatedGrid);
      std::string kind, divisions, word;
      grid >> kind;
      while (grid >> word) divisions += " " + word;
      x << "  <generation param=\"" << kind << "\">\n   <v type=\"int\" name=\"divisions\">" << divisions
        << " </v>\n   <v name=\"usershift\">      0.00000000       0.00000000       0.00000000 </v>\n"
        << "  </generation>\n";
    }
    x << "  <varray name=\"kpointlist\" >\n";
    for (const auto& k : kpoints) x << "   <v>       " << exact(k(0)) << " " << exact(k(1)) << " " << exact(k(2)) << " </v>\n";
    x << "  </varray>\n  <varray name=\"weights\" >\n";
    double sum = 0.0;
    for (double w : weights) sum += w;
    for (double w : weights) x << "   <v>       " << exact(w / sum) << " </v>\n";
    x << "  </varray>\n </kpoints>\n <parameters>\n"
      << "   <i type=\"int\" name=\"NBANDS\">     " << numberOfBands << "</i>\n"
      << "    <i type=\"int\" name=\"ISPIN\">     " << numberOfSpins << "</i>\n"
      << "   <i type=\"int\" name=\"NGX\">    " << gridPoints << "</i>\n"
      << "   <i type=\"int\" name=\"NGY\">    " << gridPoints << "</i>\n"
      << "   <i type=\"int\" name=\"NGZ\">    " << gridPoints << "</i>\n"
      << "   <i type=\"int\" name=\"ISYM\">     0</i>\n"
      << "   <i type=\"int\" name=\"NEDOS\">   301</i>\n"
      << "   <i name=\"EMIN\">    -12.50000000</i>\n"
      << "   <i name=\"EMAX\">     7.50000000</i>\n"
      << " </parameters>\n <atominfo>\n  <array name=\"atoms\" >\n   <dimension dim=\"1\">ion</dimension>\n"
      << "   <field type=\"string\">element</field>\n   <field type=\"int\">atomtype</field>\n   <set>\n"
      << "    <rc><c>Si</c><c>   1</c></rc>\n   </set>\n  </array>\n </atominfo>\n"
      << " <calculation>\n  <structure>\n   <crystal>\n    <varray name=\"basis\" >\n";
    for (int c = 0; c < 3; ++c) x << "     <v> " << exact(a(0, c)) << " " << exact(a(1, c)) << " " << exact(a(2, c)) << " </v>\n";
    x << "    </varray>\n    <i name=\"volume\">     " << exact(a.determinant()) << " </i>\n"
      << "    <varray name=\"rec_basis\" >\n";
    for (int c = 0; c < 3; ++c) x << "     <v> " << exact(rec(0, c)) << " " << exact(rec(1, c)) << " " << exact(rec(2, c)) << " </v>\n";
    x << "    </varray>\n   </crystal>\n   <varray name=\"positions\" >\n    <v> 0.25 0.5 0.75 </v>\n"
      << "   </varray>\n  </structure>\n  <eigenvalues>\n   <array>\n"
      << "    <dimension dim=\"1\">band</dimension>\n    <dimension dim=\"2\">kpoint</dimension>\n"
      << "    <dimension dim=\"3\">spin</dimension>\n    <field>eigene</field>\n    <field>occ</field>\n    <set>\n";
    for (int s = 0; s < numberOfSpins; ++s) {
      x << "     <set comment=\"spin " << s + 1 << "\">\n";
      for (std::size_t k = 0; k < kpoints.size(); ++k) {
        x << "      <set comment=\"kpoint " << k + 1 << "\">\n";
        for (int b = 0; b < numberOfBands; ++b) {
          const double energy = listedEnergies.empty() ? eigenvalue(s, k, b) : listedEnergies[b];
          const double occupied = listedOccupations.empty() ? occupation(b) : listedOccupations[b];
          x << "       <r>   " << exact(energy) << "    " << exact(occupied) << " </r>\n";
        }
        x << "      </set>\n";
      }
      x << "     </set>\n";
    }
    x << "    </set>\n   </array>\n  </eigenvalues>\n  <dos>\n   <i name=\"efermi\">     -3.25000000 </i>\n"
      << "  </dos>\n </calculation>\n</modeling>\n";
    writeFile("vasprun.xml", x.str());
  }

  void writeContcar() const {
    std::ostringstream c;
    c << "synthetic cell\n   1.0\n";
    const Eigen::Matrix3d a = lattice();
    for (int v = 0; v < 3; ++v) c << "  " << exact(a(0, v)) << " " << exact(a(1, v)) << " " << exact(a(2, v)) << "\n";
    c << "   " << species << "\n     " << atomCounts << "\nDirect\n  0.25 0.5 0.75\n";
    writeFile("CONTCAR", c.str());
  }

  void writeKpoints() const {
    std::ostringstream k;
    k << "explicit list\n " << kpoints.size() << "\nReciprocal\n";
    for (std::size_t i = 0; i < kpoints.size(); ++i) {
      k << " " << exact(kpoints[i](0)) << " " << exact(kpoints[i](1)) << " " << exact(kpoints[i](2)) << " "
        << exact(weights[i]) << "\n";
    }
    writeFile("KPOINTS", k.str());
  }

  void writeOutcar() const {
    std::ostringstream o;
    o << " vasp." << version << " " << subversion << "\n   ISYM   =      0\n";
    std::size_t maximum = 0;
    for (std::size_t k = 0; k < kpoints.size(); ++k) {
      const std::size_t count = planeWaves(k).size();
      maximum = std::max(maximum, count);
      // VASP prints each k-point with four decimals, seven characters a coordinate.
      o << " k-point  " << k + 1 << " :  ";
      for (int d = 0; d < 3; ++d) o << std::fixed << std::setprecision(4) << std::setw(7) << kpoints[k](d);
      o << std::defaultfloat << "  plane waves:    " << count << "\n";
    }
    o << "\n maximum and minimum number of plane-waves per node :  " << maximum << "  1\n\n"
      << " maximum number of plane-waves:    " << maximum << "\n"
      << " E-fermi :  -3.2500     XC(G=0): -11.0963     alpha+bet :-16.1732\n";
    writeFile("OUTCAR", o.str());
  }

  //! bytes of one WAVECAR record
  std::uint64_t recordLength() const {
    std::size_t maximum = 0;
    for (std::size_t k = 0; k < kpoints.size(); ++k) maximum = std::max(maximum, planeWaves(k).size());
    const std::uint64_t valueBytes = doublePrecision ? 16 : 8;
    // Room for the header of a k-point record and a multiple of the factor.
    std::uint64_t length = std::max<std::uint64_t>(maximum * valueBytes, 8 * (4 + 3 * numberOfBands));
    // Record 1 holds 13 numbers: counts, cut-off, lattice and Fermi energy.
    length = std::max<std::uint64_t>(length, 13 * 8);
    return (length + 8 * recordLengthFactor - 1) / (8 * recordLengthFactor) * 8 * recordLengthFactor;
  }

  void writeWavecar() const {
    const std::uint64_t length = recordLength();
    BinaryWriter w(byteOrder);
    w.put(static_cast<double>(length / recordLengthFactor)).put(static_cast<double>(numberOfSpins))
        .put(doublePrecision ? 45210.0 : 45200.0).padTo(length);
    w.put(static_cast<double>(kpoints.size())).put(static_cast<double>(numberOfBands)).put(cutOff);
    const Eigen::Matrix3d a = lattice();
    for (int v = 0; v < 3; ++v) w.put(a(0, v)).put(a(1, v)).put(a(2, v));
    w.put(-3.25).padTo(2 * length);
    std::uint64_t record = 2;
    for (int s = 0; s < numberOfSpins; ++s) {
      for (std::size_t k = 0; k < kpoints.size(); ++k) {
        const std::size_t count = planeWaves(k).size();
        w.put(static_cast<double>(count)).put(kpoints[k](0)).put(kpoints[k](1)).put(kpoints[k](2));
        for (int b = 0; b < numberOfBands; ++b) w.put(eigenvalue(s, k, b)).put(0.0).put(occupation(b));
        w.padTo(++record * length);
        for (int b = 0; b < numberOfBands; ++b) {
          for (std::size_t j = 0; j < count; ++j) {
            if (doublePrecision) w.putComplexDouble(coefficient(s, k, b, j)); else w.putComplexFloat(coefficient(s, k, b, j));
          }
          w.padTo(++record * length);
        }
      }
    }
    w.writeTo("WAVECAR");
  }
};

}  // namespace vasptest
