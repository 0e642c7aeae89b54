#pragma once
// Saving the projected system to a binary archive and loading it back, so that
// the analyses can be rerun without projecting again.
//
// The archive is the serialisation library's binary archive with library version
// 15 in its header; the member order of every class (IO/projectionSerializationMembers.h)
// fixes its bytes. The library writes it; a reader of our own loads it, because
// the file may be damaged or foreign and must never make the program read past its
// end or allocate more than the file can describe.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "IO/projectionArchiveIdentity.h"

class LCAOCrystal;

//! with "loadProjectionFromFile", reads the LCAO crystal from the named archive into
//! target; true on success; on any failure reports it and leaves target untouched. An
//! archive is loaded only when its check finds it whole and it records the calculation in
//! the working folder, the basis the control file chooses and the settings (overlap
//! cut-off radius, band cut, spillings) the control file asks for; after a failure a
//! "WARNING: " line says why (what differs, a missing or damaged file). A loaded archive's warnings are repeated, and
//! requests that act only on a projection being made are named in warnings
bool loadLCAOSystemFromSerialization(LCAOCrystal*& target);
//! with "saveProjectionToFile", writes crystal to the named archive
void saveLCAOSystemToSerialization(LCAOCrystal* crystal);
//! the end-of-run warnings that the projection of this run raised: the archive this run
//! saves carries them, and a run that loads it repeats them
void noteProjectionWarningsForArchive(const std::vector<std::string>& lines);
//! with "saveProjectionToFile", notes the calculation that reader reads, for the archive
//! this run saves
void noteCalculationForArchive(QCProgramInterface& reader);
//! with "saveProjectionToFile", refuses (an "ERROR: " line and ReportedError) a name that
//! holds something other than a projection archive: the control file, a file of the DFT
//! calculation or any other file is never overwritten, and a FIFO, device or folder is
//! never written to; nor is a name that another output of a run takes in the working
//! folder (a result file, the run log); nor a name whose folder is missing or cannot be
//! written to, or that names a folder: the run's start asks, before any work
void refuseArchiveTargetThatIsNoArchive();

namespace projectionArchive {

//! the archive library version this program writes and the newest it reads
constexpr unsigned short libraryVersion = 15;
//! the oldest library version whose binary encoding of the archived types is the same
constexpr unsigned short oldestReadableLibraryVersion = 8;
//! the signature after the length at the start of every archive
static const std::string signature = "serialization::archive";
//! bytes of the header: length, signature, version, four type sizes, byte-order int
constexpr std::size_t headerSize = 40;
//! bytes a save collects before each write to the file
constexpr std::size_t writeBufferSize = std::size_t(4) << 20;

//! writes the whole archive of crystal (header and root pointer) into buffer; throws
//! when the buffer refuses bytes
void write(const LCAOCrystal* crystal, std::streambuf& buffer);
//! writes the archive of crystal, followed by its identity (the calculation noted by
//! noteCalculationForArchive or loaded with the archive, and crystal's basis) and the
//! check of every byte before it, to
//! filename through a temporary file in the same folder that replaces the target only
//! when it is complete; on any failure the target is left as it was, "ERROR: " lines
//! name the file and the cause, and std::runtime_error is thrown
void save(const LCAOCrystal* crystal, const std::string& filename);

//! whether the size bytes at data begin as every archive does: a length and the signature
bool beginsWithSignature(const char* data, std::size_t size);
//! the crystal that the size bytes at data describe; throws std::runtime_error naming
//! the first byte that is not what a sound archive holds there
std::unique_ptr<LCAOCrystal> read(const char* data, std::size_t size);
//! the calculation the archives that this process saves are made from (see save)
void noteCalculation(const IdentityFields& calculation);

//! the crystal of the archive file filename; throws when it cannot be read, records no
//! identity or is unsound
std::unique_ptr<LCAOCrystal> load(const std::string& filename);

}  // namespace projectionArchive
