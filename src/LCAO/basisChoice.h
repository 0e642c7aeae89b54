#pragma once
// The choice of the local basis: which basis family serves each atom and which
// of the family's contracted Slater-type orbitals become its basis functions,
// read from the control file and the basis texts carried in the program.
// The LCAO crystal's readBungeSTOs runs the choice on its own atoms and valence
// configurations and parses each chosen text with _addContractedBasisFunctions,
// which is addContractedBasisFunctions on its own basis list.
//
// A basis text (one element of one family):
//   title line                  "CARBON, Z=6    1s(2)2s(2)2p(2)  3P" or "c, Z=6"; only the
//                               integer after the first "Z=" is read
//   three descriptive lines     FirstOrbitals:, Orbitals:, Primitives: (skipped)
//   primitive lines             letter (S, P, D, F), q, zeta (1/bohr), c_1 ... c_K; c_k
//                               belongs to the orbital n = l + k of that angular momentum

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LCAO/BungeSTO.h"
#include "common/Atom.h"
#include "common/orbitals.h"

//! parses one basis text for one atom, appends the chosen radial functions to a basis
//! list and returns how many it appended; the arguments are those of
//! addContractedBasisFunctions without the list
typedef std::function<std::size_t(const std::string& basisText, const std::string& includeBasisFunctions,
                                  const std::string& basisSetName,
                                  const std::set<std::string>& manuallyRequestedBasFuncs,
                                  bool includeCoreBasisFunctions, const AtomPtr& curAtom)>
    ContractedBasisFunctionsParser;

//! per embedded basis set that holds the element of atomicNumber (this build's sets only), its
//! name and the shells it holds ("3s", "4p"), lowest l first
std::vector<std::pair<std::string, std::vector<std::string>>> embeddedShellsOfElement(int atomicNumber);

//! shells that an element's PAW data set fills and its default basis lacks, though its basis
//! set holds them
struct ValenceShellsToAdd {
  std::string element;              //!< as the run log prints it
  std::vector<std::string> shells;  //!< e.g. "3s"
  std::string line;                 //!< the control-file line that adds them
  //! shells of the line that the data set does not treat as valence: whether the line should
  //! leave them out depends on the bands, which are not known when the basis is chosen
  std::vector<std::string> beyondValence;
};

//! Chooses the basis of every atom, in atom order, from the control file and the
//! embedded basis texts, and hands each atom's text with its choice to
//! parseBasisText, which appends one radial function (m = 0) per chosen
//! contracted orbital: per atom s, p, d, f in the order of the text, ascending n
//! within one l. valConfigs (element symbol to orbital words such as "4s") serves
//! "userecommendedbasisfunctions". Where dataSetValencesOfAtoms (one entry per atom) gives
//! the atoms of one element data sets of different files, the default basis is held against
//! each data set's valence and the warnings name it. Throws std::runtime_error "invalid basisset
//! selection" for an unsupported "basisset" value, throws after an "ERROR: " line
//! when no atom gets any function, and passes on the errors of the archive, of the
//! control-file queries and of the parser.
//! Returns, per element whose default basis lacks shells its PAW data set fills and its basis
//! set holds, those shells and the line of the warning that adds them.
std::vector<ValenceShellsToAdd> chooseRadialBasisFunctions(const std::vector<AtomPtr>& atoms,
                                const std::map<std::string, std::set<std::string>>& valConfigs,
                                const ContractedBasisFunctionsParser& parseBasisText,
                                const DataSetValencesOfAtoms& dataSetValencesOfAtoms = {});

//! Parses one basis text (basisText holds the text itself) for curAtom and appends
//! the chosen radial functions, named basisSetName, to basisFunctions. Of the
//! angular momenta in includeBasisFunctions (letters s, p, d, f), a requested word
//! ("2s", "4p") chooses that orbital; without requested words the orbital of
//! highest n of every angular momentum is chosen, or all of them with
//! includeCoreBasisFunctions. Exponents are stored in 1/Angstrom. Throws
//! std::runtime_error "There is something wrong with the Basis set files" when the
//! title's atomic number is not the atom's.
void addContractedBasisFunctions(const std::string& basisText, const std::string& includeBasisFunctions,
                                 const std::string& basisSetName,
                                 const std::set<std::string>& manuallyRequestedBasFuncs,
                                 bool includeCoreBasisFunctions, const AtomPtr& curAtom,
                                 std::vector<BungeSTOPtr>& basisFunctions);
