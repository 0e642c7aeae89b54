// Selection of the multi-centre bonds: two-atom copies of the two-centre bonds,
// the chains named on "cobibetween" lines and the three-atom chains that
// "cobigenerator" lines find from element types, a distance window and a limit
// on the bending angle.

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "IO/readers.h"
#include "LCAO/LCAOCrystal.h"
#include "LCAO/bondAliasing.h"
#include "LCAO/bondLineWarnings.h"
#include "common/elements.h"
#include "common/keywords.h"
#include "common/parameters.h"
#include "math/latticeBox.h"
#include "utils/memoryBudget.h"
#include "utils/resultWarnings.h"
#include "utils/tervaneCout.h"

namespace {

//! pi as the bending angles are converted to degrees with it
constexpr double piForDegrees = 3.141592653589793;

//! what makes a bond line unusable
using invalidLine = unusableBondLine;

//! position just after the first case-insensitive occurrence of word in text; npos when none
size_t afterWord(const std::string& text, const std::string& word) {
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  const auto found = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                 [&](char a, char b) { return lower(a) == lower(b); });
  return found == text.end() ? std::string::npos : static_cast<size_t>(found - text.begin()) + word.size();
}

//! true when text contains word, letters compared without regard to case
bool containsWord(const std::string& text, const std::string& word) {
  return afterWord(text, word) != std::string::npos;
}

//! the text after the first occurrence of word; throws invalidLine when there is none
std::string textAfter(const std::string& text, const std::string& word) {
  const size_t at = afterWord(text, word);
  if (at == std::string::npos) throw invalidLine();
  return text.substr(at);
}

//! the value at the start of text by formatted extraction in the classic locale; throws
//! invalidLine when nothing can be read or the value runs on into other text
template <typename T>
T leadingValue(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  T value{};
  if (!readWholeValue(stream, value)) throw invalidLine();
  return value;
}

//! the three reals at the start of text, which must be whole numbers (a cell)
Eigen::Vector3d leadingCell(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  Eigen::Vector3d cell;
  for (int c = 0; c < 3; ++c) {
    if (!readWholeValue(stream, cell(c))) throw invalidLine();
  }
  // A cell between lattice points would put an atom where none is.
  requireUsableCell(cell, threeCenterInteractionPairKeyword);
  return cell;
}

//! the lower-cased element symbol after the first "type" in text, and the text after that
//! "type"; throws invalidLine when there is none or the table does not hold the symbol
std::string elementAfterType(const std::string& text, std::string* rest) {
  *rest = textAfter(text, "type");
  std::string word = leadingValue<std::string>(*rest);
  std::transform(word.begin(), word.end(), word.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (elementSymbols.right.find(word) == elementSymbols.right.end()) throw invalidLine();
  return word;
}

//! the chain as the warnings name it: "Ga1->As2->Ga1"
std::string chainLabel(const std::vector<AtomPtr>& atoms) {
  std::string label;
  for (const AtomPtr& atom : atoms) {
    label += (label.empty() ? "" : "->") + atom->getElementSymbolForPrinting() + std::to_string(atom->getIndex() + 1);
  }
  return label;
}

//! true when every atom of a chain has basis functions and the chain's permutation and
//! combination counts fit 64 bits; otherwise writes a "WARNING: " line naming the chain
bool chainCanBeAnalysed(const std::vector<AtomPtr>& atoms) {
  // Without functions on one of its atoms a chain has no orbital combination, and its
  // index would be a zero that says nothing; a two-centre bond is skipped alike.
  for (const AtomPtr& atom : atoms) {
    if (!atom->getLocalBasisFunctions().empty()) continue;
    *tervaneCoutPtr << std::endl
                    << "WARNING: the chain " << chainLabel(atoms) << " has no basis function on "
                    << atom->getElementSymbolForPrinting() << atom->getIndex() + 1 << " and is skipped." << std::flush;
    return false;
  }
  bool fits = atoms.size() <= MCCOInteraction::maximumNumberOfCentres;
  int64_t combinations = 1;
  for (const AtomPtr& atom : atoms) {
    const auto count = static_cast<int64_t>(atom->getLocalBasisFunctions().size());
    if (count > 0 && combinations > std::numeric_limits<int64_t>::max() / count) fits = false;
    if (fits) combinations *= count;
  }
  if (!fits) {
    *tervaneCoutPtr << std::endl
                    << "WARNING: the chain " << chainLabel(atoms)
                    << " has more centres or orbital combinations than can be counted exactly (at most "
                    << MCCOInteraction::maximumNumberOfCentres << " centres); ignoring it." << std::flush;
  }
  return fits;
}

//! throws unusableBondLine unless every centre of a chain read from a line of keyword is
//! another: an atom and itself in the same cell are no bond, in a chain as in a pair
void requireDistinctCentres(const std::vector<AtomPtr>& atoms, const std::vector<Eigen::Vector3d>& cells,
                            const std::string& keyword) {
  for (size_t a = 0; a < atoms.size(); ++a) {
    for (size_t b = a + 1; b < atoms.size(); ++b) {
      if (atoms[a] != atoms[b] || cells[a] != cells[b]) continue;
      const auto number = static_cast<unsigned long>(atoms[a]->getIndex() + 1);
      if (atoms.size() == 2) throw unusableBondLine(selfPairingReason(number, keyword));
      std::ostringstream cell;
      cell.imbue(std::locale::classic());
      cell << std::lround(cells[a](0)) << " " << std::lround(cells[a](1)) << " " << std::lround(cells[a](2));
      throw unusableBondLine("the chain " + chainLabel(atoms) + " of a " + keyword + " line of the " +
                             controlFilename + " file takes atom " + std::to_string(number) + " in the cell " +
                             cell.str() +
                             " twice: an atom and itself in the same cell are no bond, so a chain passes each "
                             "centre once; an image of an atom names its cell (\"cell 1 0 0\").");
    }
  }
}

//! bytes the text of one number of COBICAR takes with the usual five decimal places and its blank
constexpr double bytesPerWrittenNumber = 10.0;
//! bytes one orbital combination of a chain of centres centres takes in memory: its list
//! entry (a vector of one basis index per centre) and the allocation that holds the indices
double bytesPerCombination(size_t centres) {
  return static_cast<double>(sizeof(Eigen::VectorXi) + centres * sizeof(int)) + 16.0;
}

//! throws unusableBondLine, naming the chain, the line's keyword and the size, when the
//! entries of a chain would not fit: an orbital-wise entry writing more than
//! largestOrbitalwiseChainCurves curves, or a list of orbital combinations (which every
//! entry keeps) beyond the machine's memory. spins: the spin channels of the calculation.
void requireChainWithinBounds(const std::vector<AtomPtr>& atoms, bool orbitalwise, size_t spins,
                              const std::string& keyword) {
  double combinations = 1.0;
  std::string factors;
  for (const AtomPtr& atom : atoms) {
    const auto count = static_cast<double>(atom->getLocalBasisFunctions().size());
    combinations *= count;
    factors += (factors.empty() ? "" : " x ") + std::to_string(atom->getLocalBasisFunctions().size());
  }
  std::ostringstream count;
  count.imbue(std::locale::classic());
  count << std::fixed << std::setprecision(0) << combinations;
  const std::string chain = "the chain " + chainLabel(atoms) + " of a " + keyword + " line of the " +
                            controlFilename + " file";
  if (orbitalwise && combinations > largestOrbitalwiseChainCurves) {
    const double numbers = 2.0 * combinations * static_cast<double>(std::max<size_t>(1, spins));
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << chain << " would write " << count.str() << " orbital-wise curves (" << factors
         << ", one per combination of a function on each centre): " << std::fixed << std::setprecision(0) << numbers
         << " numbers, some " << readableBytes(numbers * bytesPerWrittenNumber) << ", on every line of "
         << COBItype << COXPCARFilenameSuffix << ", one line per energy point; one orbital-wise bond writes at most "
         << std::setprecision(0) << largestOrbitalwiseChainCurves
         << " curves. Leave out \"orbitalwise\" or take fewer or smaller atoms.";
    throw unusableBondLine(text.str());
  }
  const double bytes = combinations * bytesPerCombination(atoms.size());
  if (!fitsInMemory(bytes)) {
    const double available = physicalMemoryBytes();
    throw unusableBondLine(chain + " has " + count.str() + " combinations of a function on each centre (" + factors +
                           "), which need about " + readableBytes(bytes) + " of memory, but this machine has " +
                           (available > 0.0 ? readableBytes(available) : std::string("an unknown amount")) +
                           ". Take fewer or smaller atoms.");
  }
}

//! the link distances of a chain: centre m to centre m + 1, then the last back to the first
Eigen::VectorXd chainDistances(const std::vector<AtomPtr>& atoms, const std::vector<Eigen::Vector3d>& cells) {
  const size_t n = atoms.size();
  Eigen::VectorXd distances(static_cast<Eigen::Index>(n));
  for (size_t m = 0; m < n; ++m) {
    const size_t next = (m + 1) % n;
    distances(static_cast<Eigen::Index>(m)) = atoms[m]->transDistanceFrom(atoms[next], cells[m] - cells[next]);
  }
  return distances;
}

//! one centre of a searched chain: atom position in the crystal's list and cell
struct centre {
  size_t atom;
  std::array<long, 3> cell;
  bool operator<(const centre& other) const {
    return atom != other.atom ? atom < other.atom : cell < other.cell;
  }
  bool operator==(const centre& other) const { return atom == other.atom && cell == other.cell; }
};

//! the form of a three-centre chain shared by every ordering and common cell shift of its
//! centres: the smallest sorted list after shifting one centre of the smallest atom index home
std::array<centre, 3> canonicalChain(std::array<centre, 3> chain) {
  std::array<centre, 3> best{};
  bool first = true;
  const size_t smallest = std::min({chain[0].atom, chain[1].atom, chain[2].atom});
  for (const centre& anchor : chain) {
    if (anchor.atom != smallest) continue;
    std::array<centre, 3> shifted = chain;
    for (centre& c : shifted) {
      for (int d = 0; d < 3; ++d) c.cell[d] -= anchor.cell[d];
    }
    std::sort(shifted.begin(), shifted.end());
    if (first || std::lexicographical_compare(shifted.begin(), shifted.end(), best.begin(), best.end())) best = shifted;
    first = false;
  }
  return best;
}

//! the bending angle, degrees, between the consecutive bond vectors u and v (0 for a straight
//! chain); the cosine is clamped so that a straight chain is not lost to rounding
double bendingAngle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) {
  const double cosine = std::max(-1.0, std::min(1.0, u.dot(v) / (u.norm() * v.norm())));
  return std::acos(cosine) / piForDegrees * 180.0;
}


//! the search window of a "cobigenerator" line
struct chainWindow {
  double dmin;
  double dmax;
  double angle;
  std::array<std::string, 3> types;
};

//! every three-centre chain (the first centre in the home cell) of atoms whose elements
//! are an arrangement of the window's types, in which some centre has both of its bonds
//! within [dmin, dmax] Angstrom and a bending angle of at most angle degrees; each chain
//! once, whatever the order and common cell shift of its centres
std::vector<std::array<std::pair<size_t, Eigen::Vector3d>, 3>> findChains(const std::vector<AtomPtr>& atoms,
                                                                           const Eigen::Matrix3d& latticeReal,
                                                                           const chainWindow& window) {
  std::vector<std::array<std::pair<size_t, Eigen::Vector3d>, 3>> found;
  if (!(window.dmax >= 0.0) || !std::isfinite(window.dmax)) return found;
  std::array<std::string, 3> wanted = window.types;
  std::sort(wanted.begin(), wanted.end());
  // Both centres of an accepted chain lie within 2 dmax of the first: through the middle
  // atom when the first is an end, directly when it is the middle.
  const double reach = 2.0 * window.dmax;
  const Eigen::Matrix3d toFractional = latticeReal.inverse();
  // The cells searched around each atom, counted in floating point: a window no
  // machine can search is an unusable line, not a wrapped loop bound.
  double cells = static_cast<double>(atoms.size());
  for (int d = 0; d < 3; ++d) cells *= 2.0 * (toFractional.row(d).norm() * reach + 1.0) + 1.0;
  const double memory = physicalMemoryBytes();
  if (!std::isfinite(cells) || (memory > 0.0 && cells * (sizeof(centre) + sizeof(Eigen::Vector3d)) > memory))
    throw invalidLine();
  std::set<std::array<centre, 3>> seen;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const Eigen::Vector3d home = atoms[i]->getCoordinatesFrac();
    // the centres (atom index >= i) within reach of atom i in the home cell, in atom and cell order
    std::vector<centre> near;
    std::vector<Eigen::Vector3d> nearCartesian;
    for (size_t a = i; a < atoms.size(); ++a) {
      const LatticeBox box = latticeBoxWithin(latticeReal, reach, atoms[a]->getCoordinatesFrac() - home);
      const Eigen::Array3i lower = box.lower.cast<int>(), upper = box.upper.cast<int>();
      for (long z = lower(2); z <= upper(2); ++z)
        for (long y = lower(1); y <= upper(1); ++y)
          for (long x = lower(0); x <= upper(0); ++x) {
            const Eigen::Vector3d position =
                latticeReal * (atoms[a]->getCoordinatesFrac() + Eigen::Vector3d(double(x), double(y), double(z)));
            if ((position - latticeReal * home).norm() > reach) continue;
            near.push_back({a, {x, y, z}});
            nearCartesian.push_back(position);
          }
    }
    const Eigen::Vector3d pi = latticeReal * home;
    const auto inWindow = [&](double d) { return window.dmin <= d && d <= window.dmax; };
    for (size_t p = 0; p < near.size(); ++p) {
      for (size_t q = 0; q < near.size(); ++q) {
        const size_t j = near[p].atom, k = near[q].atom;
        std::array<std::string, 3> symbols = {atoms[i]->getElementSymbol(), atoms[j]->getElementSymbol(),
                                              atoms[k]->getElementSymbol()};
        std::sort(symbols.begin(), symbols.end());
        if (symbols != wanted) continue;
        const Eigen::Vector3d& pj = nearCartesian[p];
        const Eigen::Vector3d& pk = nearCartesian[q];
        const Eigen::Vector3d v1 = pj - pi, v2 = pk - pj, v3 = pi - pk;
        const double d1 = v1.norm(), d2 = v2.norm(), d3 = v3.norm();
        if (std::min({d1, d2, d3}) == 0.0) continue;
        const bool accepted = (inWindow(d1) && inWindow(d2) && bendingAngle(v1, v2) <= window.angle) ||
                              (inWindow(d2) && inWindow(d3) && bendingAngle(v2, v3) <= window.angle) ||
                              (inWindow(d1) && inWindow(d3) && bendingAngle(v3, v1) <= window.angle);
        if (!accepted) continue;
        if (!seen.insert(canonicalChain({centre{i, {0, 0, 0}}, near[p], near[q]})).second) continue;
        const auto cell = [](const centre& c) {
          return Eigen::Vector3d(double(c.cell[0]), double(c.cell[1]), double(c.cell[2]));
        };
        found.push_back({std::make_pair(i, Eigen::Vector3d(0.0, 0.0, 0.0)), std::make_pair(j, cell(near[p])),
                         std::make_pair(k, cell(near[q]))});
      }
    }
  }
  return found;
}

}  // namespace

size_t multiCentreCopiesOf(const std::vector<COInteraction>& bonds) {
  size_t copies = 0;
  for (const COInteraction& bond : bonds) copies += bond.isAbsolute() ? 2 : 1;
  return copies;
}

void LCAOCrystal::setupMCCOInteractions() {
  if (checkForInsensitiveKeywordInFile(controlFilename, noInteractionKeyword)) return;
  if (!checkForInsensitiveKeywordInFile(controlFilename, threeCenterInteractionPairKeyword) &&
      !checkForInsensitiveKeywordInFile(controlFilename, mcInteractionGeneratorKeyword)) {
    return;
  }
  *tervaneCoutPtr << std::endl << "Setting up multi-center interactions..." << std::flush;
  // a warning's last line ends where the next output starts; the report takes a line of its own
  bool warningLineOpen = false;

  // The two-centre files name a bond's second atom first ("Al1->N3" for atoms N3 and Al1);
  // its chain does the same, so that COBICAR and ICOBILIST name it as COHPCAR and
  // ICOHPLIST do. The second atom sits at -T from the first, so the first at +T from it.
  for (const COInteraction& bond : _interactions) {
    const std::vector<AtomPtr> atoms = {_atoms[static_cast<size_t>(bond.getAtomIndex2())],
                                        _atoms[static_cast<size_t>(bond.getAtomIndex1())]};
    Eigen::VectorXd distance(1);
    distance(0) = bond.getDistance();
    // Adding +0 turns a translation component of -0 into 0, which the labels show as such.
    const std::vector<Eigen::Vector3d> cells = {Eigen::Vector3d(0.0, 0.0, 0.0),
                                                bond.getTranslation() + Eigen::Vector3d::Zero()};
    if (!chainCanBeAnalysed(atoms)) {
      warningLineOpen = true;
      continue;
    }
    _mcInteractions.emplace_back(atoms, distance, bond.isOrbitalwise(), this, cells, false);
    if (bond.isAbsolute()) _mcInteractions.emplace_back(atoms, distance, bond.isOrbitalwise(), this, cells, true);
  }

  assert(_mcInteractions.size() == multiCentreCopiesOf(_interactions));

  std::unique_ptr<std::streambuf> buffer = readingBuffer(controlFilename);
  std::istream control(buffer.get());
  std::string line;
  while (std::getline(control, line)) {
    // a chain line begins with its keyword; one glued to more text is none, and is warned of as such
    if (endOfKeywordBeginningLine(line, threeCenterInteractionPairKeyword) != std::string::npos) {
      std::vector<AtomPtr> atoms;
      std::vector<Eigen::Vector3d> cells;
      try {
        std::string current = textAfter(textAfter(line, threeCenterInteractionPairKeyword), "atom");
        while (true) {
          const auto number = leadingValue<unsigned long>(current);
          requireAtomOfTheCell(number, _atoms.size(), threeCenterInteractionPairKeyword);
          atoms.push_back(_atoms[number - 1]);
          const size_t nextAtom = afterWord(current, "atom");
          const size_t cell = afterWord(current, "cell");
          cells.push_back(cell != std::string::npos && (nextAtom == std::string::npos || cell < nextAtom)
                              ? leadingCell(current.substr(cell))
                              : Eigen::Vector3d(0.0, 0.0, 0.0));
          if (nextAtom == std::string::npos) break;
          current = current.substr(nextAtom);
        }
        if (atoms.size() < 2) throw invalidLine();
        requireDistinctCentres(atoms, cells, threeCenterInteractionPairKeyword);
        // a chain that cannot be analysed is named below, not refused here
        if (std::all_of(atoms.begin(), atoms.end(),
                        [](const AtomPtr& atom) { return !atom->getLocalBasisFunctions().empty(); })) {
          requireChainWithinBounds(atoms, containsWord(line, "orbital"), _numberOfSpins,
                                   threeCenterInteractionPairKeyword);
        }
      } catch (const unusableBondLine&) {
        warnAboutBondLine(threeCenterInteractionPairKeyword, line, unusableBondLineReason(std::current_exception()));
        warningLineOpen = true;
        continue;
      }
      if (!chainCanBeAnalysed(atoms)) {
        warningLineOpen = true;
      } else {
        const Eigen::VectorXd distances = chainDistances(atoms, cells);
        _mcInteractions.emplace_back(atoms, distances, false, this, cells, false);
        if (containsWord(line, "orbital")) _mcInteractions.emplace_back(atoms, distances, true, this, cells, false);
        if (containsWord(line, "absolute")) _mcInteractions.emplace_back(atoms, distances, false, this, cells, true);
      }
    }
    if (endOfKeywordBeginningLine(line, mcInteractionGeneratorKeyword) != std::string::npos) {
      chainWindow window;
      bool orbitalwise = false;
      std::vector<std::array<std::pair<size_t, Eigen::Vector3d>, 3>> chains;
      try {
        const std::string generator = textAfter(line, mcInteractionGeneratorKeyword);
        const std::string afterFrom = textAfter(generator, "from");
        window.dmin = leadingValue<double>(afterFrom);
        window.dmax = leadingValue<double>(textAfter(afterFrom, "to"));
        window.angle = static_cast<double>(leadingValue<int>(textAfter(afterFrom, "angle")));
        orbitalwise = containsWord(generator, "orbital");
        std::string rest = generator;
        for (std::string& type : window.types) type = elementAfterType(rest, &rest);
        chains = findChains(_atoms, _unitCell->getLatticeReal(), window);
        for (const auto& chain : chains) {
          const std::vector<AtomPtr> atoms = {_atoms[chain[0].first], _atoms[chain[1].first], _atoms[chain[2].first]};
          if (std::any_of(atoms.begin(), atoms.end(),
                          [](const AtomPtr& atom) { return atom->getLocalBasisFunctions().empty(); })) {
            continue;
          }
          requireChainWithinBounds(atoms, orbitalwise, _numberOfSpins, mcInteractionGeneratorKeyword);
        }
      } catch (const unusableBondLine&) {
        warnAboutBondLine(mcInteractionGeneratorKeyword, line, unusableBondLineReason(std::current_exception()));
        warningLineOpen = true;
        continue;
      }
      if (chains.empty()) {
        warnOfLineThatFindsNo("chain", line);
        warningLineOpen = false;
      }
      for (const auto& chain : chains) {
        const std::vector<AtomPtr> atoms = {_atoms[chain[0].first], _atoms[chain[1].first], _atoms[chain[2].first]};
        const std::vector<Eigen::Vector3d> cells = {chain[0].second, chain[1].second, chain[2].second};
        if (!chainCanBeAnalysed(atoms)) {
          warningLineOpen = true;
          continue;
        }
        const Eigen::VectorXd distances = chainDistances(atoms, cells);
        _mcInteractions.emplace_back(atoms, distances, false, this, cells, false);
        if (orbitalwise) _mcInteractions.emplace_back(atoms, distances, true, this, cells, false);
      }
    }
  }

  const long found = static_cast<long>(_mcInteractions.size()) - static_cast<long>(_interactions.size());
  if (warningLineOpen) *tervaneCoutPtr << "\n";
  *tervaneCoutPtr << " found " << found << (found == 1 ? " interaction." : " interactions.") << std::flush;
  // The multi-centre files are written with the analyses of the two-centre bonds, which
  // need one; chains alone would be dropped without a word.
  if (_interactions.empty() && !_mcInteractions.empty()) {
    const bool one = _mcInteractions.size() == 1;
    const std::string chains =
        one ? "multi-centre bond of the " + controlFilename + " file is"
            : std::to_string(_mcInteractions.size()) + " multi-centre bonds of the " + controlFilename + " file are";
    printSummarizedWarningLine("no two-centre bond is selected, so the " + chains +
                               " not analysed and no COBI file is written: multi-centre bonds are analysed beside "
                               "two-centre bonds, which a " + interactionPairKeyword + " or " +
                               interactionPairGeneratorKeyword + " line selects.");
  }
}
