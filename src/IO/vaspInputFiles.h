#pragma once
// The input files of a VASP folder (INCAR, KPOINTS, POSCAR) and the structure it ended with
// (CONTCAR) against what vasprun.xml records of the run that wrote it: the echo of its INCAR
// (<incar>), the k-point grid it generated (<kpoints><generation>), its atom types
// (<atominfo>) and its structures. A folder may hold the input of another calculation beside
// the output of this one; each function names the first field in which the two files differ.
//
// Every function returns the text of an "ERROR: " line (without the prefix), or "" when the
// files agree or one of them says nothing of what is compared.

#include <Eigen/Core>

#include <optional>
#include <string>
#include <vector>

namespace vaspInputFiles {

//! how line 2 of a POSCAR or CONTCAR scales the lattice vectors written below it, as VASP reads
//! it: one positive factor for every component, one negative number the volume of the cell
//! (Angstrom^3), or (from VASP 6 on) three positive factors of the x, y and z Cartesian
//! components, of the vectors and of Cartesian positions alike
struct LatticeScaling {
  //! the factors of the x, y and z Cartesian components (three equal ones for one number)
  Eigen::Vector3d factors = Eigen::Vector3d::Ones();
  //! VASP's scaling length, Angstrom: Cartesian k-points of KPOINTS are in units of 2 pi over
  //! it; the one factor (or that of the volume), 1 where three factors scale the components
  double length = 1.0;
};

//! the scaling of line, line 2 of the structure file file whose lattice vectors as written are
//! the columns of written; none, with the reason naming file and line in problem, for a line of
//! another form (two numbers, more than three, a zero, three with one not positive)
std::optional<LatticeScaling> latticeScaling(const std::string& line, const Eigen::Matrix3d& written,
                                             const std::string& file, std::string* problem);

//! the rows of vasprun.xml's list of atom types (<array name="atomtypes">), in type order, each
//! as the texts of its <c> fields as they stand (atomspertype, element, mass, valence,
//! pseudopotential in the files VASP writes); empty when the file holds no such list
std::vector<std::vector<std::string>> atomTypeRows(const std::string& vasprun);

//! the tags of the INCAR incar that decide what this program reads (the spin setting, the
//! bands, the cut-off, the occupations, the electron count, the symmetry flag) against the
//! echo that vasprun.xml vasprun keeps of its INCAR; "" when incar does not exist
std::string incarProblem(const std::string& incar, const std::string& vasprun);

//! the automatic grid of KPOINTS kpoints (count 0, a Monkhorst-Pack or Gamma-centred grid of
//! subdivisions and a shift) against the grid vasprun.xml records in <generation> (a list
//! recorded without <generation> was given to VASP, not made by it); "" when KPOINTS asks for
//! no such grid or vasprun.xml records no k-points
std::string kpointGridProblem(const std::string& kpoints, const std::string& vasprun);

//! the explicit list of KPOINTS kpoints (a count above 0, reciprocal or Cartesian coordinates
//! and weights) against the list vasprun.xml records: no <generation>, the same number of
//! points, each point in reciprocal coordinates (Cartesian ones through the cell of the POSCAR
//! poscar) and each weight normalised to a sum of 1, to the digits vasprun.xml prints; "" when
//! KPOINTS lists no k-points or vasprun.xml records none. A Cartesian list that cannot be turned
//! into reciprocal coordinates (no readable poscar) is not compared, and a line saying so is
//! added to warnings (when given).
std::string kpointListProblem(const std::string& kpoints, const std::string& poscar, const std::string& vasprun,
                              std::vector<std::string>* warnings = nullptr);

//! the atom counts, lattice and positions of the POSCAR poscar against the atom types and the
//! initial structure vasprun.xml records (its species line holds the user's labels, which VASP
//! does not read: the elements come from POTCAR); "" when poscar does not exist
std::string poscarProblem(const std::string& poscar, const std::string& vasprun);

//! the species and atom counts of the CONTCAR contcar against the atom types vasprun.xml
//! records, and its lattice against the structure the run ended with (or, for a run cut short,
//! the last one it computed); its positions are held to the same structure where they are read
std::string contcarProblem(const std::string& contcar, const std::string& vasprun);

}  // namespace vaspInputFiles
