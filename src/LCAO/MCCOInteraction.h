#pragma once
// One selected multi-centre bond: a chain of n centres, each an atom of the
// crystal taken in a lattice cell of its own (one atom may stand at several
// places of the chain in different cells), with the distances of its links,
// every orbital combination of the chain (one local basis function on each
// centre) and two presentation flags. The bond does no numerical work of its
// own: its curve getter hands the chain to the crystal, which sums the cyclic
// rotations of every combination.
//
// Translation convention: centre m is atom m at the fractional position
// f_m + T_m (the opposite sign of the translation a two-centre bond stores).

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

class Atom;
class LCAOCrystal;
class NcCOBIWorkspace;
typedef boost::shared_ptr<Atom> AtomPtr;

class MCCOInteraction {
 public:
  //! one centre of the chain while the permutation count groups equal centres:
  //! the atom, its cell (lattice units) and how often it occurs
  typedef std::tuple<AtomPtr, Eigen::Vector3d, size_t> centreCount;

  //! the chain of atoms (chain order; the crystal's own atom objects) in the cells
  //! translation (one per atom, lattice units), with the link distances distance (Angstrom,
  //! as the selection measured them); crystal computes the curves (not owned). Lists the
  //! orbital combinations, the last centre's function running fastest. Throws with an
  //! "ERROR: " line when the number of combinations does not fit 64 bits or the
  //! translations do not match the atoms.
  MCCOInteraction(std::vector<AtomPtr> atoms, Eigen::VectorXd distance, bool orbitalwise, LCAOCrystal* crystal,
                  std::vector<Eigen::Vector3d> translation, bool absolute);
  //! member-wise; the copy computes its curves on the same crystal
  MCCOInteraction(const MCCOInteraction& other) = default;
  MCCOInteraction& operator=(const MCCOInteraction& other) = default;
  virtual ~MCCOInteraction() = default;

  // ------------------------------------------------------------ curves
  //! the bond's multi-centre COBI of spin (0-based): points x 2 (value, running integral)
  //! summed over every combination and cyclic rotation (absolute values of every term when
  //! absolute), or points x 2 per combination in list order when orbital-wise
  Eigen::ArrayXXd getNcCOBI(int spin);
  //! the same with link blocks and state profiles kept in (and taken from) workspace, so
  //! that several bonds and spins share them; the numbers are those of getNcCOBI(spin)
  Eigen::ArrayXXd getNcCOBI(int spin, NcCOBIWorkspace* workspace);

  // ------------------------------------------------------------ labels
  //! "No." + number + ":" + each centre's label and cell joined by "->" and a line end;
  //! orbital-wise one such line per combination with "[function]" after every cell
  std::string getTitle(int number) const;
  //! combination k: each centre's label and "[function]" joined by "->" (no cells, no line end)
  std::string getTitleOfSingleInteraction(size_t k) const;
  //! label of centre j: element with a capital first letter and 1-based atom number ("Bi1")
  std::string getElementSymbolWithAtomIndexForPrinting(int j) const;
  //! cell of centre j: "[" + the three components as whole numbers (a zero with its sign), each
  //! padded to the widest, + "]"
  std::string getTranslationString(size_t j) const;

  // ------------------------------------------------------------ counts and access
  //! number of column pairs getNcCOBI returns: 1, or the number of combinations when orbital-wise
  size_t getTotalNumberOfInteractions() const;
  //! n, the number of centres
  size_t getNumberOfAtoms() const { return _atoms.size(); }
  //! (n - 1)! divided in turn by the factorial of the multiplicity of every distinct centre
  //! (same atom object in the same cell), each division discarding its remainder
  size_t getNumberOfPermutations() const;
  //! position of the first triple with the atom object atom and exactly the cell translation; -1 when none
  static int isIn(std::vector<centreCount> triples, AtomPtr atom, Eigen::Vector3d translation);
  //! 0-based position of centre j's atom in the crystal's atom list
  int getAtomIndex(int j) const;
  //! the atom of centre j
  const AtomPtr& getAtom(size_t j) const { return _atoms[j]; }
  //! the link distances, Angstrom (a copy)
  Eigen::VectorXd getDistance() const { return _distance; }
  //! the cell of every centre, lattice units (a copy)
  std::vector<Eigen::Vector3d> getTranslation() const { return _translation; }
  //! the orbital combinations: element m of an entry is the global basis index on centre m
  const std::vector<Eigen::VectorXi>& getBasisFunctionList() const { return _basisFunctionList; }
  //! number of orbital combinations
  int64_t getNumberOfCombinations() const { return _nCombinations; }
  //! the crystal the curves are computed on (not owned)
  LCAOCrystal* getCrystal() const { return _crystal; }
  //! true when getNcCOBI returns one column pair per combination
  bool isOrbitalwise() const { return _orbitalwise; }
  //! true when the summed curve adds the absolute value of every term
  bool isAbsolute() const { return _absolute; }

  //! (n - 1)! as an unsigned 64-bit number, exact while n - 1 <= largestPermutationFactorialArgument
  static uint64_t factorial64(size_t n);
  //! largest argument whose factorial fits an unsigned 64-bit number (20! = 2.4e18)
  static constexpr size_t largestPermutationFactorialArgument = 20;
  //! longest chain whose permutation count can be formed exactly
  static constexpr size_t maximumNumberOfCentres = largestPermutationFactorialArgument + 1;

 private:
  //! the n centres' atoms in chain order; the crystal's own atom objects
  std::vector<AtomPtr> _atoms;
  //! one entry per orbital combination: element m is the global basis index on centre m
  std::vector<Eigen::VectorXi> _basisFunctionList;
  //! link distances, Angstrom: one per link of the closed chain (closing link last), or a
  //! single value for the two-atom copy of a two-centre bond
  Eigen::VectorXd _distance;
  //! the crystal that computes the curves and whose basis list names the functions; not owned
  LCAOCrystal* _crystal;
  //! kept for the archive layout; nothing reads it
  int _equivalentBonds;
  //! the cell of every centre, lattice units (whole numbers held as doubles)
  std::vector<Eigen::Vector3d> _translation;
  //! getNcCOBI returns one column pair per combination instead of their sum
  bool _orbitalwise;
  //! number of orbital combinations: the product of the centres' numbers of local functions
  int64_t _nCombinations;
  //! the summed curve adds the absolute value of every term
  bool _absolute;
};
