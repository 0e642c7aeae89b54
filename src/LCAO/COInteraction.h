#pragma once
// One selected two-centre bond of the crystal in the local basis: two atoms, the
// lattice translation that places the second atom, their distance and every
// pair of local basis functions of the two atoms. The bond does no numerical
// work of its own: its curve getters hand its orbital pairs to the crystal,
// which sums the real-space elements over the k-points and integrates the
// band states on the energy grid.
//
// Translation convention: the bond length is |L (f1 - f2 + T)|, L the real
// lattice and f1, f2 the fractional positions of the two atoms, so the second
// atom sits at f2 - T.

#include <Eigen/Core>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class Atom;
class LCAOCrystal;
typedef boost::shared_ptr<Atom> AtomPtr;

//! the three two-centre analyses; they differ only in the matrix of the real-space
//! element and in the order of its indices
enum class bondCurveKind {
  overlapPopulation,   //!< pCOOP: S_mu,nu(T)
  hamiltonPopulation,  //!< pCOHP: H_mu,nu(T) of the spin channel
  bondIndex            //!< COBI: P_nu,mu(T)
};

//! a two-centre bond, held by value in the crystal's bond list
class COInteraction {
 public:
  //! the bond of atom1 with atom2 taken at f2 - translation (lattice units, whole numbers);
  //! distance in Angstrom as the caller measured it; crystal computes the curves (not
  //! owned); builds the pair list: atom1's functions outer, atom2's inner
  COInteraction(AtomPtr atom1, AtomPtr atom2, double distance, bool orbitalwise, LCAOCrystal* crystal,
                Eigen::Vector3d translation, bool absolute);
  //! member-wise; the copy computes its curves on the same crystal
  COInteraction(const COInteraction& other) = default;
  COInteraction& operator=(const COInteraction& other) = default;
  virtual ~COInteraction() = default;

  // ------------------------------------------------------------ description
  //! 0-based position of the first atom in the crystal's atom list
  int getAtomIndex1() const;
  //! 0-based position of the second atom in the crystal's atom list
  int getAtomIndex2() const;
  //! the first atom
  const AtomPtr& getAtom1() const { return _atoms.first; }
  //! the second atom
  const AtomPtr& getAtom2() const { return _atoms.second; }
  //! bond length, Angstrom, as handed to the constructor
  double getDistance() const { return _distance; }
  //! lattice translation T of the bond, lattice units (the second atom sits at f2 - T)
  Eigen::Vector3d getTranslation() const { return _translation; }
  //! true when the getters return one curve per orbital pair
  bool isOrbitalwise() const { return _orbitalwise; }
  //! true when getCOBI takes absolute values of every pair curve
  bool isAbsolute() const { return _absolute; }
  //! the orbital pairs (global index on atom 1, global index on atom 2), atom 1's functions outer
  const std::vector<std::pair<int, int>>& getBasisFunctionList() const { return _basisFunctionList; }
  //! the crystal the curves are computed on (not owned)
  LCAOCrystal* getCrystal() const { return _crystal; }
  //! number of curves the getters return: 1, or the number of orbital pairs when orbital-wise
  size_t getTotalNumberOfInteractions() const;
  //! label of the first atom: element with a capital first letter and 1-based number ("Ga1")
  std::string getElementSymbolWithAtomIndex1ForPrinting() const;
  //! label of the second atom ("As2")
  std::string getElementSymbolWithAtomIndex2ForPrinting() const;
  //! the column title(s) of the bond in the curve files for bond number number, the second
  //! atom first; one line per orbital pair, joined by line ends, when orbital-wise
  std::string getTitle(int number) const;

  //! same two atom objects (either order), exactly the same distance and the same crystal
  bool operator==(const COInteraction& other) const;
  //! strict weak order consistent with ==: by distance, then the smaller, then the larger
  //! atom index (atom order within a bond does not matter)
  bool operator<(const COInteraction& other) const;

  // ------------------------------------------------------------ curves
  // Each returns points x 2 (value, running integral) or, orbital-wise, points x 2 pairs
  // columns in pair-list order; an empty array when the bond has no orbital pair.

  //! pCOOP of spin (0-based)
  Eigen::ArrayXXd getPCOOP(int spin);
  //! pCOHP of spin (needs the Hamilton matrices)
  Eigen::ArrayXXd getPCOHP(int spin);
  //! COBI of spin; with the absolute flag every pair curve is taken element-wise in magnitude
  Eigen::ArrayXXd getCOBI(int spin);

  //! the real-space element of every orbital pair of kind, in pair-list order, as rows and
  //! columns of the k-space matrices at the bond's translation (for a batched Fourier sum)
  std::vector<std::pair<int, int>> realSpaceElementIndices(bondCurveKind kind) const;
  //! the curves of kind for spin from the real-space elements of the pairs (pair-list
  //! order, as the Fourier sum gives them for realSpaceElementIndices)
  Eigen::ArrayXXd curvesFromRealSpaceElements(bondCurveKind kind, int spin, const std::vector<double>& elements) const;

 private:
  //! the Fourier sum of the pairs' elements of kind, then curvesFromRealSpaceElements
  Eigen::ArrayXXd _curves(bondCurveKind kind, int spin) const;
  //! label of atom: element with capital first letter and 1-based number
  static std::string _atomLabel(const Atom& atom);

  //! first and second atom; the same objects as in the crystal's atom list
  std::pair<AtomPtr, AtomPtr> _atoms;
  //! (global index of a function of atom 1, global index of a function of atom 2) per orbital pair
  std::vector<std::pair<int, int>> _basisFunctionList;
  //! bond length, Angstrom
  double _distance;
  //! the crystal whose kernels compute the curves; not owned
  LCAOCrystal* _crystal;
  //! one curve per orbital pair instead of their sum
  bool _orbitalwise;
  //! getCOBI takes absolute values
  bool _absolute;
  //! kept for the archive layout; nothing reads it
  int _equivalentBonds;
  //! lattice translation T, lattice units
  Eigen::Vector3d _translation;
};
