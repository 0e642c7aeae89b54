// Mulliken and Loewdin gross populations and charges, and the two files that
// report them. Mulliken splits the overlap populations of the basis as projected;
// Loewdin reads the diagonal of the density matrix of whatever basis the k-points
// hold when it runs (the symmetrically orthogonalised one in a normal run).

#include <Eigen/Core>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "IO/resultFiles.h"
#include "LCAO/BungeSTO.h"
#include "LCAO/LCAOCrystal.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "utils/errors.h"
#include "utils/formatted.h"
#include "utils/tervaneCout.h"

namespace {

//! the sums of gross over each atom's basis functions, by the functions' own indices
Eigen::VectorXd atomTotals(const std::vector<AtomPtr>& atoms, const Eigen::VectorXd& gross) {
  Eigen::VectorXd totals = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(atoms.size()));
  for (size_t a = 0; a < atoms.size(); ++a) {
    for (const BungeSTO* function : atoms[a]->getLocalBasisFunctions()) {
      const int mu = function->getIndex();
      if (mu < 0 || mu >= gross.size()) throwWithErrorLine("a basis function of an atom lies outside the basis.");
      totals(static_cast<Eigen::Index>(a)) += gross(mu);
    }
  }
  return totals;
}

//! throws unless the k-point holds an N x N overlap (when needed) and density matrix
void checkPopulationMatrices(const LCAOKpoint& kpoint, Eigen::Index basisSize, bool overlap,
                             const std::string& analysis) {
  const Eigen::MatrixXcd& density = kpoint.getDensityMatrix();
  bool complete = density.rows() == basisSize && density.cols() == basisSize;
  if (overlap) {
    complete =
        complete && kpoint.getOverlapMatrix().rows() == basisSize && kpoint.getOverlapMatrix().cols() == basisSize;
  }
  if (!complete) {
    throwWithErrorLine("a k-point lacks the " + std::string(overlap ? "overlap or " : "") + "density matrix of the " +
                       analysis + " populations.");
  }
}

//! the atom as messages name it, element and number ("Ga1")
std::string atomWords(const std::vector<AtomPtr>& atoms, size_t a) {
  return atoms[a]->getElementSymbolForPrinting() + std::to_string(a + 1);
}

//! refuses values of one analysis per atom (or per basis function) that are not finite, the
//! first named by what (e.g. "the Mulliken charge") and by whose(i)
void requireFinitePopulations(const Eigen::VectorXd& values, const std::string& filename, const std::string& what,
                              const std::function<std::string(size_t)>& whose) {
  requireFiniteResults(values.data(), static_cast<size_t>(values.size()), filename,
                       [&](size_t i) { return what + " of " + whose(i); });
}

}  // namespace

void LCAOCrystal::MullikenPopulationAnalysis() {
  const Eigen::Index basisSize = static_cast<Eigen::Index>(_basisFunctions.size());
  Eigen::MatrixXcd sum = Eigen::MatrixXcd::Zero(basisSize, basisSize);
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    checkPopulationMatrices(*kpoint, basisSize, true, "Mulliken");
    sum += kpoint->getWeight() * kpoint->calculateDSmatrix();
  }
  if (_numberOfElectrons.size() != static_cast<Eigen::Index>(_atoms.size())) {
    throwWithErrorLine("the valence electron counts do not match the atoms of the Mulliken charges.");
  }
  _GrossPopulationMulliken = sum.real().rowwise().sum();
  _TotalGrossPopulationMulliken = atomTotals(_atoms, _GrossPopulationMulliken);
  _mullikenCharge = _numberOfElectrons - _TotalGrossPopulationMulliken;
}

void LCAOCrystal::LoewdinPopulationAnalysis() {
  const Eigen::Index basisSize = static_cast<Eigen::Index>(_basisFunctions.size());
  Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(basisSize);
  for (const LCAOKpointPtr& kpoint : _kpoints) {
    checkPopulationMatrices(*kpoint, basisSize, false, "Loewdin");
    diagonal += kpoint->getWeight() * kpoint->getDensityMatrix().diagonal().real();
  }
  if (_numberOfElectrons.size() != static_cast<Eigen::Index>(_atoms.size())) {
    throwWithErrorLine("the valence electron counts do not match the atoms of the Loewdin charges.");
  }
  _GrossPopulationLoewdin = diagonal;
  _TotalGrossPopulationLoewdin = atomTotals(_atoms, _GrossPopulationLoewdin);
  _loewdinCharge = _numberOfElectrons - _TotalGrossPopulationLoewdin;
}

void LCAOCrystal::writeCHARGEfile(std::string filename) {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipMullikenLoewdinKeyword)) {
    *tervaneCoutPtr << std::endl << "SKIPPING writing " << filename << "..." << std::flush;
    return;
  }
  const Eigen::Index atoms = static_cast<Eigen::Index>(_atoms.size());
  if (_mullikenCharge.size() != atoms || _loewdinCharge.size() != atoms) {
    throwWithErrorLine(filename + " needs the Mulliken and Loewdin charges of every atom.");
  }
  const auto atomOf = [this](size_t a) { return "atom " + atomWords(_atoms, a); };
  requireFinitePopulations(_mullikenCharge, filename, "the Mulliken charge", atomOf);
  requireFinitePopulations(_loewdinCharge, filename, "the Loewdin charge", atomOf);
  ResultTextFile file(filename);
  std::ofstream& out = file.stream();
  out << "MULLIKEN and LOEWDIN POPULATION ANALYSIS \n\n";
  out << formatted("%7s %7s %20s %20s", "atom#", "atom", "Mulliken charge", "Loewdin charge") << std::endl;
  for (Eigen::Index a = 0; a < atoms; ++a) {
    out << formatted("%7d %7s %20.2f %20.2f", static_cast<int>(a + 1),
                     _atoms[static_cast<size_t>(a)]->getElementSymbolForPrinting().c_str(), _mullikenCharge(a),
                     _loewdinCharge(a))
        << std::endl;
  }
  out << std::endl;
  // the total line's index field is left blank
  out << formatted("%7s %7s %20.2f %20.2f", "", "total", _mullikenCharge.sum(), _loewdinCharge.sum()) << std::endl;
  file.commit();
}

void LCAOCrystal::writeGrossPopulationFile(std::string filename) {
  if (checkForInsensitiveKeywordInFile(controlFilename, skipGrossPopKeyword)) {
    *tervaneCoutPtr << std::endl << "SKIPPING writing " << filename << "..." << std::flush;
    return;
  }
  const Eigen::Index basisSize = static_cast<Eigen::Index>(_basisFunctions.size());
  const Eigen::Index atoms = static_cast<Eigen::Index>(_atoms.size());
  if (_GrossPopulationMulliken.size() != basisSize || _GrossPopulationLoewdin.size() != basisSize ||
      _TotalGrossPopulationMulliken.size() != atoms || _TotalGrossPopulationLoewdin.size() != atoms) {
    throwWithErrorLine(filename + " needs the Mulliken and Loewdin gross populations of every basis function.");
  }
  // a function's owner is looked up only to name one whose population is not finite
  const auto functionOf = [this](size_t mu) {
    for (size_t a = 0; a < _atoms.size(); ++a)
      for (const BungeSTO* function : _atoms[a]->getLocalBasisFunctions())
        if (function->getIndex() == static_cast<int>(mu)) return atomWords(_atoms, a) + " " + function->getName();
    return std::string();
  };
  const auto atomOf = [this](size_t a) { return "atom " + atomWords(_atoms, a); };
  requireFinitePopulations(_GrossPopulationMulliken, filename, "the Mulliken gross population", functionOf);
  requireFinitePopulations(_GrossPopulationLoewdin, filename, "the Loewdin gross population", functionOf);
  requireFinitePopulations(_TotalGrossPopulationMulliken, filename, "the Mulliken gross population", atomOf);
  requireFinitePopulations(_TotalGrossPopulationLoewdin, filename, "the Loewdin gross population", atomOf);
  ResultTextFile file(filename);
  std::ofstream& out = file.stream();
  out << "Mulliken and Loewdin gross orbital population \n\n";
  out << formatted("%7s %7s %15s %15s %15s", "atom#", "atom", "basisfunction", "Mulliken GP", "Loewdin GP")
      << std::endl;
  // the rows below the first of an atom are indented by its (blank) index and symbol fields
  const std::string indentation = formatted("%7s %7s", "", "");
  for (Eigen::Index a = 0; a < atoms; ++a) {
    const AtomPtr& atom = _atoms[static_cast<size_t>(a)];
    out << formatted("%7d %7s", static_cast<int>(a + 1), atom->getElementSymbolForPrinting().c_str());
    const std::vector<BungeSTO*> functions = atom->getLocalBasisFunctions();
    for (size_t k = 0; k < functions.size(); ++k) {
      const int mu = functions[k]->getIndex();
      if (mu < 0 || mu >= basisSize) throwWithErrorLine("a basis function of an atom lies outside the basis.");
      out << formatted("%15s %15.2f %15.2f", functions[k]->getName().c_str(), _GrossPopulationMulliken(mu),
                       _GrossPopulationLoewdin(mu))
          << std::endl;
      if (k + 1 < functions.size()) out << indentation;
    }
    out << indentation
        << formatted("%15s %15.2f %15.2f", "total", _TotalGrossPopulationMulliken(a), _TotalGrossPopulationLoewdin(a))
        << std::endl
        << std::endl;
  }
  file.commit();
}
