/*
 * Builds, writes and reads back the identity that ends a projection archive. The describe
 * functions turn a calculation or a basis into ordered "field: value" pairs, with long lists
 * reduced to a count and an FNV-1a digest. identityText and identityTrailer turn the pairs into
 * the bytes that follow the archive, and contentCheckTrailer appends the CRC-32 that ContentCheck
 * accumulates. On load, readIdentityTrailer verifies that CRC over every earlier byte, then
 * locates and parses the identity, and identityDifference or basisDifference say in words what
 * does not match. Queries of the DFT reader and of the basis choice run inside QuietRunLog, which
 * swaps the global run log out while it lives.
 */
#include "IO/projectionArchiveIdentity.h"

#include <Eigen/Core>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <stdexcept>

#include "IO/QCProgramABINIT.h"
#include "IO/QCProgramQESPRESSO.h"
#include "IO/QCProgramVASP.h"
#include "LCAO/basisChoice.h"
#include "PW/PWCrystal.h"
#include "common/orbitals.h"
#include "utils/errors.h"
#include "utils/tervaneCout.h"

namespace projectionArchive {

namespace {

//! the longest value a difference message shows in full
constexpr std::size_t longestShownValue = 160;

//! Silences the run log while it lives: plain text goes nowhere, and the message lines of
//! the calling thread are kept and dropped. The queries repeat what a run has already
//! reported, or read a calculation that the run may not use at all.
class QuietRunLog {
 public:
  // Swaps the silent stream into the global run-log pointer and keeps the previous one in _quiet,
  // so the destructor's swap restores it. Members are built in declaration order, so _discarded
  // and _messages exist before _device and _capture take them.
  QuietRunLog()
      : _device(_discarded, _discarded), _quiet(new tervaneTeeStream(_device)), _capture(_messages) {
    tervaneCoutPtr.swap(_quiet);
  }
  ~QuietRunLog() { tervaneCoutPtr.swap(_quiet); }
  QuietRunLog(const QuietRunLog&) = delete;
  QuietRunLog& operator=(const QuietRunLog&) = delete;

 private:
  std::ostringstream _discarded;
  tervaneTeeDevice _device;
  boost::scoped_ptr<tervaneTeeStream> _quiet;
  CapturedMessages _messages;
  MessageCapture _capture;
};

//! 64-bit FNV-1a digest of the bytes of values
class Digest {
 public:
  // An FNV-1a step per byte: xor the byte into the state, then multiply by the 64-bit FNV prime,
  // wrapping modulo 2^64.
  void add(const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      _state ^= bytes[i];
      _state *= 0x100000001b3ULL;
    }
  }
  // Numbers are digested as their in-memory bytes, so only bit-identical values digest alike: 0.0
  // and -0.0 differ.
  void add(double value) { add(&value, sizeof(value)); }
  void add(int value) { add(&value, sizeof(value)); }
  // The length goes in first, so adjacent strings cannot merge: "ab","c" and "a","bc" digest
  // differently.
  void add(const std::string& text) {
    const std::uint64_t length = text.size();
    add(&length, sizeof(length));
    add(text.data(), text.size());
  }
  // Sixteen hex digits plus the terminator fill the 17 chars exactly.
  std::string hex() const {
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(_state));
    return text;
  }

 private:
  std::uint64_t _state = 0xcbf29ce484222325ULL;
};

// Twelve significant digits: values that differ only beyond the twelfth digit print, and so
// compare, alike.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.12g", value);
  return text;
}

// The name comes from the reader's dynamic type; a reader of none of the three classes gives
// "unknown".
std::string programName(QCProgramInterface& reader) {
  if (dynamic_cast<QCProgramVASP*>(&reader) != nullptr) return "VASP";
  if (dynamic_cast<QCProgramABINIT*>(&reader) != nullptr) return "ABINIT";
  if (dynamic_cast<QCProgramQESPRESSO*>(&reader) != nullptr) return "Quantum ESPRESSO";
  return "unknown";
}

//! "Ga 8, As 8": the elements in the order they first occur, with their counts
std::string elementCounts(const std::vector<std::string>& elements) {
  // A linear search keeps the order of first occurrence: Ga, Ga, As gives "Ga 2, As 1".
  std::vector<std::pair<std::string, int>> counts;
  for (const std::string& element : elements) {
    auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& count) { return count.first == element; });
    if (found == counts.end()) {
      counts.emplace_back(element, 1);
    } else {
      ++found->second;
    }
  }
  std::string text;
  for (const auto& count : counts) text += (text.empty() ? "" : ", ") + count.first + " " + std::to_string(count.second);
  return text;
}

std::string shown(const std::string& value) {
  // A value longer than 160 characters is cut to its first 160 plus "...".
  return value.size() <= longestShownValue ? value : value.substr(0, longestShownValue) + "...";
}

}  // namespace

IdentityFields describeCalculation(QCProgramInterface& reader) {
  QuietRunLog quiet;
  IdentityFields fields;
  fields.emplace_back("program", programName(reader));

  const std::vector<Eigen::Vector3d> positions = reader.getFractionalIonPositions();
  const std::vector<std::string> elements = reader.getElementNames();
  Digest atomDigest;
  // All names go into the digest before all positions, so exchanging two atoms changes the digest.
  for (const std::string& element : elements) atomDigest.add(element);
  for (const Eigen::Vector3d& position : positions) atomDigest.add(position.data(), sizeof(double) * 3);
  fields.emplace_back("atoms", std::to_string(elements.size()) + " (" + elementCounts(elements) + "), positions #" +
                                   atomDigest.hex());

  const Eigen::Matrix3d lattice = reader.getLatticeReal();
  std::string latticeText;
  // Nine numbers, taken column by column of the matrix.
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) latticeText += (latticeText.empty() ? "" : " ") + number(lattice(row, column));
  }
  fields.emplace_back("lattice", latticeText + " Angstrom");

  fields.emplace_back("spin channels", std::to_string(reader.getNumberOfSpins()));
  fields.emplace_back("bands", std::to_string(reader.getNumberOfBands()));

  Eigen::Matrix3Xd kpoints;
  Eigen::VectorXd weights;
  const int numberOfKpoints = reader.getFractionalKpointsAndWeights(&kpoints, &weights);
  Digest kpointDigest;
  kpointDigest.add(kpoints.data(), sizeof(double) * static_cast<std::size_t>(kpoints.size()));
  kpointDigest.add(weights.data(), sizeof(double) * static_cast<std::size_t>(weights.size()));
  fields.emplace_back("k-points", std::to_string(numberOfKpoints) + ", coordinates and weights #" + kpointDigest.hex());

  const std::vector<int> planewaves = reader.getNumberOfPlanewavesAtKpoint();
  Digest planewaveDigest;
  for (int count : planewaves) planewaveDigest.add(count);
  // The sum is taken in long long, so a total beyond the int range does not overflow.
  const long long totalPlanewaves = std::accumulate(planewaves.begin(), planewaves.end(), 0LL);
  fields.emplace_back("plane waves", std::to_string(totalPlanewaves) + " in all, per k-point #" + planewaveDigest.hex());

  fields.emplace_back("cut-off energy", number(reader.getCutOffEnergy()) + " eV");
  fields.emplace_back("Fermi level", number(reader.getFermiLevel()) + " eV");
  return fields;
}

IdentityFields describePresentCalculation() {
  // The probe only finds which program's files are present; its reports are silenced in the inner
  // block, and describeCalculation silences its own queries again.
  PWCrystal probe;
  {
    QuietRunLog quiet;
    probe.determineUsedPAWCode();
  }
  return describeCalculation(*probe.getQcProgram());
}

IdentityFields describeBasis(const std::vector<BungeSTOPtr>& basis) {
  std::vector<std::string> functions;
  std::map<std::string, int> setNames;
  for (const BungeSTOPtr& function : basis) {
    // Only entries with m = 0 are described, so each radial function counts once.
    if (function->getM() != 0) continue;
    Digest digest;
    for (double alpha : function->getAlphas()) digest.add(alpha);
    for (int q : function->getQs()) digest.add(q);
    for (double coefficient : function->getLinearCombinationCoeffs()) digest.add(coefficient);
    const int atom = function->getAtom() ? function->getAtom()->getIndex() : -1;
    // A zero-padded atom index sorts numerically as text, so 00000002 comes before 00000010. An
    // entry without an atom gets index -1, which prints as -0000001.
    char text[160];
    std::snprintf(text, sizeof(text), "%08d %d %d %s #%s", atom, function->getN(), function->getL(),
                  function->getBasisSetName().c_str(), digest.hex().c_str());
    functions.push_back(text);
    ++setNames[function->getBasisSetName()];
  }
  // Sorting makes the digest independent of the order in which the basis lists its functions.
  std::sort(functions.begin(), functions.end());
  Digest digest;
  for (const std::string& function : functions) digest.add(function);
  std::string sets;
  // The std::map yields each set name once, in sorted order.
  for (const auto& name : setNames) sets += (sets.empty() ? "" : ", ") + name.first;
  return {{"basis functions", std::to_string(functions.size()) + " radial (" + sets + ") #" + digest.hex()}};
}

std::vector<BungeSTOPtr> chooseBasis(const std::vector<AtomPtr>& atoms,
                                     const std::map<std::string, std::set<std::string>>& valConfigs) {
  std::vector<BungeSTOPtr> chosen;
  {
    QuietRunLog quiet;
    // For each atom, the callback appends its contracted functions to chosen and returns how many
    // it added, taken from the growth in size.
    chooseRadialBasisFunctions(
        atoms, valConfigs,
        [&chosen](const std::string& basisText, const std::string& includeBasisFunctions,
                  const std::string& basisSetName, const std::set<std::string>& manuallyRequestedBasFuncs,
                  bool includeCoreBasisFunctions, const AtomPtr& atom) {
          const std::size_t before = chosen.size();
          addContractedBasisFunctions(basisText, includeBasisFunctions, basisSetName, manuallyRequestedBasFuncs,
                                      includeCoreBasisFunctions, atom, chosen);
          return chosen.size() - before;
        });
  }
  return chosen;
}

std::string basisDifference(const std::vector<BungeSTOPtr>& archived, const std::vector<BungeSTOPtr>& chosen) {
  // per atom index, its radial functions in basis order
  const auto perAtom = [](const std::vector<BungeSTOPtr>& basis) {
    // Entries without an atom or with m != 0 are left out; each list keeps basis order, which the
    // comparison relies on.
    std::map<int, std::vector<const BungeSTO*>> functions;
    for (const BungeSTOPtr& function : basis)
      if (function->getM() == 0 && function->getAtom()) functions[function->getAtom()->getIndex()].push_back(function.get());
    return functions;
  };
  // the shells and their basis sets, as "3s 3p (Bunge)"
  const auto shells = [](const std::vector<const BungeSTO*>& functions) {
    std::string text;
    std::set<std::string> sets;
    for (const BungeSTO* function : functions) {
      text += (text.empty() ? "" : " ") + std::to_string(function->getN()) + lNames.left.at(function->getL());
      sets.insert(function->getBasisSetName());
    }
    std::string setNames;
    for (const std::string& name : sets) setNames += (setNames.empty() ? "" : ", ") + name;
    return text.empty() ? std::string("no function") : text + " (" + setNames + ")";
  };
  const auto sameRadialFunctions = [](const std::vector<const BungeSTO*>& a, const std::vector<const BungeSTO*>& b) {
    // Equal only with the same count in the same order, each matching exactly in n, l, set name,
    // exponents, q values and coefficients.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const BungeSTO* x, const BungeSTO* y) {
      return x->getN() == y->getN() && x->getL() == y->getL() && x->getBasisSetName() == y->getBasisSetName() &&
             x->getAlphas() == y->getAlphas() && x->getQs() == y->getQs() &&
             x->getLinearCombinationCoeffs() == y->getLinearCombinationCoeffs();
    });
  };
  const std::map<int, std::vector<const BungeSTO*>> before = perAtom(archived);
  const std::map<int, std::vector<const BungeSTO*>> now = perAtom(chosen);
  // Takes the union of both sides' atom indices, so an atom on one side only is compared with an
  // empty list.
  std::set<int> atoms;
  for (const auto& entry : before) atoms.insert(entry.first);
  for (const auto& entry : now) atoms.insert(entry.first);
  std::set<std::string> namedElements;
  std::string differences;
  for (int atom : atoms) {
    static const std::vector<const BungeSTO*> none;
    const auto archivedAtom = before.find(atom);
    const auto chosenAtom = now.find(atom);
    const std::vector<const BungeSTO*>& a = archivedAtom != before.end() ? archivedAtom->second : none;
    const std::vector<const BungeSTO*>& b = chosenAtom != now.end() ? chosenAtom->second : none;
    if (sameRadialFunctions(a, b)) continue;
    // Two empty lists compare equal and were skipped above, so at least one side has a front
    // element.
    const BungeSTO* any = a.empty() ? b.front() : a.front();
    const std::string element = any->getAtom()->getElementSymbolForPrinting();
    // atoms of one element get the same basis: the first that differs speaks for all
    if (!namedElements.insert(element).second) continue;
    const std::string archivedShells = shells(a);
    const std::string chosenShells = shells(b);
    // When both shell lists read the same, the functions differ only in exponents or coefficients,
    // and the sentence says that instead.
    differences += (differences.empty() ? "" : "; ") + element + " has " + archivedShells + " in the archive, " +
                   (archivedShells == chosenShells ? "functions of other exponents or coefficients" : chosenShells) +
                   " in this run";
  }
  if (differences.empty()) return differences;
  return "its basis is not the one this control file chooses: " + differences;
}

std::string identityText(const IdentityFields& fields) {
  std::string text;
  for (const auto& field : fields) text += field.first + ": " + field.second + "\n";
  return text;
}

IdentityFields parseIdentity(const std::string& text) {
  IdentityFields fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The first ": " splits the line, so a value may contain ": " but a name may not; "bands: 24"
    // gives ("bands", "24").
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) {
      throw std::runtime_error("projection archive: a line of its identity is no \"field: value\" line");
    }
    fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return fields;
}

std::string identityTrailer(const IdentityFields& fields) {
  const std::string text = identityText(fields);
  const std::uint64_t length = text.size();
  std::string trailer = text;
  // The length follows the text as the raw bytes of a uint64_t in host order, and
  // readIdentityTrailer copies it back the same way; a 40-byte text gives a 48-byte trailer.
  trailer.append(reinterpret_cast<const char*>(&length), sizeof(length));
  return trailer;
}

std::string contentCheckTrailer(std::uint32_t check) {
  std::string trailer;
  // The lowest byte goes first whatever the host order: 0x12345678 is written as 78 56 34 12,
  // followed by the tag.
  for (std::size_t i = 0; i < contentCheckSize; ++i) trailer += static_cast<char>((check >> (8 * i)) & 0xffu);
  return trailer + checkedTag;
}

namespace {

//! the tables of the CRC-32 that take eight bytes a step: table[0] is the byte-wise table,
//! table[k][b] the remainder of byte b followed by k zero bytes
struct CrcTables {
  std::uint32_t table[8][256];
  CrcTables() {
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t remainder = byte;
      // 0u - (remainder & 1u) is all ones when the low bit is set and zero otherwise, so the
      // polynomial is xored in only then, without a branch.
      for (int bit = 0; bit < 8; ++bit) remainder = (remainder >> 1) ^ (0xEDB88320u & (0u - (remainder & 1u)));
      table[0][byte] = remainder;
    }
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t byte = 0; byte < 256; ++byte)
        table[k][byte] = (table[k - 1][byte] >> 8) ^ table[0][table[k - 1][byte] & 0xFFu];
  }
};

const CrcTables& crcTables() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const CrcTables tables;
  return tables;
}

}  // namespace

void ContentCheck::add(const char* data, std::size_t size) {
  // A load checks every byte of the archive before it reads one: eight bytes a step keep
  // that a small part of the load.
  const std::uint32_t(&t)[8][256] = crcTables().table;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  std::uint32_t state = _state;
  while (size >= 8) {
    // The first four bytes are assembled little-endian, whatever the host order, and xored into
    // the state. The last four lie beyond the 32-bit state and go straight to their tables.
    const std::uint32_t low = state ^ (std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                       std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
    // Byte i of the eight is followed by 7 - i more bytes, so it is looked up in table 7 - i. The
    // xor of the eight lookups is the state after the whole block.
    state = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^ t[4][low >> 24] ^
            t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size-- > 0) state = (state >> 8) ^ t[0][(state ^ *bytes++) & 0xFFu];
  _state = state;
}

std::uint32_t contentCheckOf(const char* data, std::size_t size) {
  ContentCheck check;
  check.add(data, size);
  return check.value();
}

namespace {

bool endsWith(const char* data, std::size_t size, const std::string& tag) {
  // The size test comes first, so data + size - tag.size() never points before data.
  return size >= tag.size() && std::memcmp(data + size - tag.size(), tag.data(), tag.size()) == 0;
}

std::string hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool endsWithIdentityTag(const char* data, std::size_t size) {
  return endsWith(data, size, identityTag) || endsWith(data, size, checkedTag);
}

IdentityFields readIdentityTrailer(const char* data, std::size_t size, std::size_t& archiveSize, bool& checked) {
  checked = endsWith(data, size, checkedTag);
  if (checked) {
    // Nothing of the file is used before every byte of it has been checked.
    if (size < checkedTag.size() + contentCheckSize) {
      throw std::runtime_error("projection archive: it ends before its check");
    }
    // The layout is archive, identity text, 8-byte length, 4-byte check, tag. For 1000 bytes,
    // checkedSize = 1000 - 16 - 4 = 980, and the check covers bytes 0 to 979.
    const std::size_t checkedSize = size - checkedTag.size() - contentCheckSize;
    std::uint32_t saved = 0;
    for (std::size_t i = 0; i < contentCheckSize; ++i)
      saved |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[checkedSize + i])) << (8 * i);
    const std::uint32_t found = contentCheckOf(data, checkedSize);
    if (found != saved) {
      throw std::runtime_error("projection archive: its content does not match the check saved with it (CRC-32 " +
                               hex32(found) + ", saved " + hex32(saved) + ")");
    }
    // From here on, in both branches, size ends right after the length field.
    size = checkedSize;
  } else if (!endsWith(data, size, identityTag)) {
    throw std::runtime_error(
        "projection archive: it does not record what it was made from (written before archives did, or "
        "damaged)");
  } else {
    size -= identityTag.size();
  }
  const std::size_t fixed = sizeof(std::uint64_t);
  if (size < fixed) throw std::runtime_error("projection archive: it ends before the length of its identity");
  std::uint64_t length = 0;
  std::memcpy(&length, data + size - fixed, sizeof(length));
  // Both bounds are checked before length is subtracted, and the second keeps archiveSize from
  // going negative. Continuing the example, size 980 and length 300 give archiveSize = 980 - 8 -
  // 300 = 672.
  if (length > largestIdentitySize || length > size - fixed) {
    throw std::runtime_error("projection archive: its identity claims " + std::to_string(length) + " bytes");
  }
  archiveSize = size - fixed - static_cast<std::size_t>(length);
  // A malformed text still throws here, after the check has passed.
  return parseIdentity(std::string(data + archiveSize, static_cast<std::size_t>(length)));
}

std::string identityDifference(const IdentityFields& expected, const IdentityFields& present) {
  // Only the fields of expected are looked up, in their order, against the first field of present
  // with the same name. Extra fields of present are ignored, and the first mismatch ends the
  // search.
  for (const auto& field : expected) {
    const auto found = std::find_if(present.begin(), present.end(),
                                    [&](const auto& candidate) { return candidate.first == field.first; });
    if (found == present.end()) return "it records " + field.first + " \"" + shown(field.second) + "\", unknown here";
    if (found->second != field.second) {
      return "it records " + field.first + " \"" + shown(field.second) + "\" where this run has \"" +
             shown(found->second) + "\"";
    }
  }
  return std::string();
}

}  // namespace projectionArchive
