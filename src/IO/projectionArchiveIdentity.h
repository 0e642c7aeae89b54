#pragma once
// What a projection archive was made from, so that a later run loads it only for
// the same calculation and basis. The identity is a short text of "field: value"
// lines: the DFT program, lattice, atoms, spin channels, k-points, bands, plane
// waves, cut-off energy and Fermi level as the program's reader gives them (long
// lists as a count and a digest of their values), the radial basis functions, and the
// settings of the saving run's control file that shaped the projection.
// It follows the serialisation library's archive at the end of the file, as its
// text and its 8-byte length, so that the loader finds it without reading the crystal.
// Then come the CRC-32 of every byte before it (4 bytes, little-endian) and the 16-byte
// tag checkedTag: a changed byte anywhere in the file, or a file cut short, is found
// before anything of it is used. Archives saved before they carried the check end with
// the length and the tag identityTag instead; a file with neither tag was written before
// archives recorded their origin and is refused like one of another calculation.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "LCAO/BungeSTO.h"

class QCProgramInterface;

namespace projectionArchive {

//! the last 16 bytes of an archive that records its identity and carries no check of
//! its content (saved before archives did)
static const std::string identityTag = "tervane identity";
//! the last 16 bytes of an archive that records its identity and the check of its content
static const std::string checkedTag = "tervane checksum";
//! bytes of the check of the content, which precede checkedTag
constexpr std::size_t contentCheckSize = 4;
//! the longest identity text a loader accepts, bytes
constexpr std::size_t largestIdentitySize = 1 << 16;

//! the fields of an identity, in the order they are written and compared
using IdentityFields = std::vector<std::pair<std::string, std::string>>;

//! the fields of the DFT calculation that reader reads, the program first; asks the
//! reader with the run log silenced, as each query may repeat a warning already given
IdentityFields describeCalculation(QCProgramInterface& reader);
//! the calculation in the working folder, described as describeCalculation does, read
//! with the run log silenced; throws when no calculation can be read there
IdentityFields describePresentCalculation();
//! the one field ("basis functions") of the radial functions (m = 0) among basis
IdentityFields describeBasis(const std::vector<BungeSTOPtr>& basis);
//! the radial functions the control file chooses for atoms with the valence
//! configurations valConfigs, chosen with the run log silenced
std::vector<BungeSTOPtr> chooseBasis(const std::vector<AtomPtr>& atoms,
                                     const std::map<std::string, std::set<std::string>>& valConfigs);

//! what differs between the radial functions (m = 0) of an archive and those this run
//! chooses, in words: per element whose atoms differ, the shells and basis sets of both;
//! empty when they are the same
std::string basisDifference(const std::vector<BungeSTOPtr>& archived, const std::vector<BungeSTOPtr>& chosen);

//! the identity text of fields
std::string identityText(const IdentityFields& fields);
//! the fields of an identity text; throws std::runtime_error on a malformed text
IdentityFields parseIdentity(const std::string& text);
//! the bytes that follow an archive of identity fields, up to the check of the content
std::string identityTrailer(const IdentityFields& fields);
//! the bytes that end an archive whose bytes before them have the CRC-32 check
std::string contentCheckTrailer(std::uint32_t check);
//! the CRC-32 (the reflected polynomial 0xEDB88320 of zip and PNG) of bytes given in turn
class ContentCheck {
 public:
  //! adds the size bytes at data
  void add(const char* data, std::size_t size);
  //! the CRC-32 of every byte added so far
  std::uint32_t value() const { return ~_state; }

 private:
  std::uint32_t _state = 0xFFFFFFFFu;
};
//! the CRC-32 of the size bytes at data
std::uint32_t contentCheckOf(const char* data, std::size_t size);
//! whether the size bytes at data end with identityTag or checkedTag, as every archive that
//! records its identity does
bool endsWithIdentityTag(const char* data, std::size_t size);
//! the identity at the end of the size bytes at data, and in archiveSize the bytes of the
//! archive before it; checked tells whether the file carried a check of its content, which
//! was then verified over every byte before it. Throws std::runtime_error when the file ends
//! without an identity or its content does not match its check (a damaged archive).
IdentityFields readIdentityTrailer(const char* data, std::size_t size, std::size_t& archiveSize, bool& checked);

//! the first field of expected whose value in present differs or is missing, as one
//! sentence naming both values; empty when every field of expected is present and equal
std::string identityDifference(const IdentityFields& expected, const IdentityFields& present);

}  // namespace projectionArchive
