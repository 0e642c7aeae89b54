// QCProgramABINIT: the counts of the _WFK header's record 1 that lay out the rest of the file,
// held against the records they lay out. From header form 80 on, record 2 holds istwfk(nkpt),
// nband(nkpt * nsppol), npwarr(nkpt), so_psp(npsp), symafm(nsym), symrel(3, 3, nsym),
// typat(natom) as 4-byte integers and kptns(3, nkpt), occ(bantot), tnons(3, nsym),
// znucltypat(ntypat), wtk(nkpt) as 8-byte reals; record 3 residm, xred(3, natom), etotal,
// fermie and amu(ntypat); records 5 on one record per data set, and usepaw 1 adds two records
// of the PAW occupancies. A count that does not lay out what the file holds would move every
// later read onto other bytes, so a damaged one is named here rather than read past.

#include <cstdint>
#include <string>
#include <vector>

#include "IO/ABINITHeaderLayout.h"
#include "IO/FortranRecordFile.h"
#include "IO/QCProgramABINIT.h"
#include "utils/errors.h"

namespace {

using namespace ABINITHeaderLayout;

//! the header form from which on records 2 to 4 and the data set records are laid out as above
constexpr int firstHeaderFormOfKnownLayout = 80;
constexpr std::uint64_t arraysRecord = 2;
constexpr std::uint64_t positionsRecord = 3;
constexpr std::uint64_t firstDataSetRecord = 5;
//! in the record of a data set: the title of 132 characters, znuclpsp, zionpsp, pspso, pspdat
//! and then pspcod
constexpr std::uint64_t pspcodOffset = 156;
//! pspcod of PAW data sets: ABINIT's own form and PAW-XML; ABINIT runs PAW on PAW data sets alone
constexpr int pawOwnFormPspcod = 7;
constexpr int pawXmlPspcod = 17;
//! the first record of a k-point group: npw, nspinor and nband
constexpr std::uint64_t groupCountsBytes = 12;
constexpr std::uint64_t groupNspinorOffset = 4;
constexpr std::uint64_t groupNbandOffset = 8;

//! the counts of record 1 that lay out records 2 and 3, in the order messages name them
struct LayoutCounts {
  std::int64_t nkpt, nsppol, npsp, nsym, natom, ntypat, bantot;
};

struct CountField {
  const char* name;
  std::int64_t LayoutCounts::*value;
};

const CountField countFields[] = {
    {"nkpt", &LayoutCounts::nkpt},   {"nsppol", &LayoutCounts::nsppol}, {"npsp", &LayoutCounts::npsp},
    {"nsym", &LayoutCounts::nsym},   {"natom", &LayoutCounts::natom},   {"ntypat", &LayoutCounts::ntypat},
    {"bantot", &LayoutCounts::bantot}};

std::int64_t arraysBytes(const LayoutCounts& c) {
  return 4 * (c.nkpt * (2 + c.nsppol) + c.npsp + 10 * c.nsym + c.natom) + 24 * c.nkpt + 8 * c.bantot +
         24 * c.nsym + 8 * c.ntypat + 8 * c.nkpt;
}

std::int64_t positionsBytes(const LayoutCounts& c) { return 8 * (3 + 3 * c.natom + c.ntypat); }

//! the counts c as "nkpt 8, nsppol 1, ...", without the one named left out
std::string countsText(const LayoutCounts& c, const std::string& leftOut = std::string()) {
  std::string text;
  for (const CountField& field : countFields) {
    if (field.name == leftOut) continue;
    text += (text.empty() ? "" : ", ") + std::string(field.name) + " " + std::to_string(c.*field.value);
  }
  return text;
}

//! the sum of nband over every k-point and spin as record 2 lists them under the counts c; -1
//! where the record cannot hold that many
std::int64_t bandTotal(const BinaryRecord& arrays, const LayoutCounts& c) {
  if (c.nkpt < 1 || c.nsppol < 1 || 4 * c.nkpt * (1 + c.nsppol) > static_cast<std::int64_t>(arrays.getLength())) {
    return -1;
  }
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < c.nkpt * c.nsppol; ++i) {
    total += arrays.getInt32(4 * static_cast<std::uint64_t>(c.nkpt + i));
  }
  return total;
}

//! whether counts c are ones ABINIT writes for the records as they are: record 2 of arrays'
//! length, with its nband adding up to bantot, record 3 of positionsLength, and data sets as
//! many as types in a PAW run (no fewer in another)
bool countsLayOut(const LayoutCounts& c, const BinaryRecord& arrays, std::int64_t positionsLength, bool paw) {
  if (c.nkpt < 1 || (c.nsppol != 1 && c.nsppol != 2) || c.nsym < 1 || c.ntypat < 1 || c.natom < c.ntypat) {
    return false;
  }
  if (paw ? c.npsp != c.ntypat : c.npsp < c.ntypat) return false;
  return arraysBytes(c) == static_cast<std::int64_t>(arrays.getLength()) && positionsBytes(c) == positionsLength &&
         bandTotal(arrays, c) == c.bantot;
}

//! ends the run with an "ERROR: " line naming the count where the counts c of record 1 of filename
//! do not lay out record 2, arrays, as it is: its length and its nband adding up to bantot
void requireArraysLayout(const BinaryRecord& arrays, const std::string& filename, const LayoutCounts& c,
                         std::int64_t positionsLength, bool paw) {
  const std::int64_t length = static_cast<std::int64_t>(arrays.getLength());
  if (arraysBytes(c) == length) {
    const std::int64_t total = bandTotal(arrays, c);
    if (total == c.bantot) return;
    throwWithErrorLine(filename + ": record 1 gives bantot " + std::to_string(c.bantot) + ", but the nband of its " +
                       std::to_string(c.nkpt * c.nsppol) + " k-points and spins in record 2 add up to " +
                       std::to_string(total) + ", and bantot is their sum");
  }
  // The count that differs is the one whose own value, the others kept, lays out every record.
  std::vector<std::pair<const CountField*, std::int64_t>> fits;
  for (const CountField& field : countFields) {
    LayoutCounts other = c;
    other.*field.value += 1;
    const std::int64_t step = arraysBytes(other) - arraysBytes(c);
    const std::int64_t missing = length - arraysBytes(c);
    if (step <= 0 || missing % step != 0) continue;
    other.*field.value = c.*field.value + missing / step;
    if (countsLayOut(other, arrays, positionsLength, paw)) fits.emplace_back(&field, other.*field.value);
  }
  const std::string holds = "record 2 holds " + std::to_string(length) + " bytes";
  if (fits.size() == 1) {
    const std::string name = fits.front().first->name;
    const std::string fit = std::to_string(fits.front().second);
    throwWithErrorLine(filename + ": record 1 gives " + name + " " + std::to_string(c.*fits.front().first->value) +
                       ", but " + holds + ", which ABINIT writes for " + name + " " + fit +
                       " with the other counts of record 1 as given (" + countsText(c, name) + ")" +
                       (name == "bantot" ? ", and the nband of record 2 add up to " + fit : std::string()));
  }
  std::string message = filename + ": " + holds + ", but the counts of record 1 (" + countsText(c) +
                        ") lay out its istwfk, nband, npwarr, so_psp, symafm, symrel, typat, kptns, occ, tnons, "
                        "znucltypat and wtk in " + std::to_string(arraysBytes(c)) + " bytes";
  if (!fits.empty()) {
    message += "; ABINIT writes it so with one of them changed: ";
    for (std::size_t i = 0; i < fits.size(); ++i) {
      message += (i == 0 ? "" : i + 1 == fits.size() ? " or " : ", ") + std::string(fits[i].first->name) + " " +
                 std::to_string(fits[i].second);
    }
  }
  throwWithErrorLine(message);
}

}  // namespace

void QCProgramABINIT::_ABINITrequireHeaderLayout(int headform) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const std::string record1 = filename + ": record 1 gives ";
  LayoutCounts c{};
  std::int64_t usepaw = 0;
  {
    // Copied out at once: reading another record may reuse the bytes of this one.
    const BinaryRecord counts = _ABINITpositionWFKFileAtRecord(1);
    c = {counts.getInt32(nkptOffset), counts.getInt32(nsppolOffset), counts.getInt32(npspOffset),
         counts.getInt32(nsymOffset), counts.getInt32(natomOffset), counts.getInt32(ntypatOffset),
         counts.getInt32(bantotOffset)};
    usepaw = counts.getInt32(usepawOffset);
  }
  if (headform >= firstHeaderFormOfKnownLayout) {
    if (c.nsym < 1) {
      throwWithErrorLine(record1 + "nsym " + std::to_string(c.nsym) + ", but ABINIT counts the identity among "
                         "the symmetry operations (nsym 1 or more)");
    }
    const std::int64_t positionsLength =
        static_cast<std::int64_t>(_ABINITpositionWFKFileAtRecord(positionsRecord).getLength());
    if (positionsLength != positionsBytes(c)) {
      throwWithErrorLine(record1 + "natom " + std::to_string(c.natom) + " and ntypat " + std::to_string(c.ntypat) +
                         ", which lay out record 3 (residm, xred of natom atoms, etotal, fermie and amu of ntypat "
                         "types) in " + std::to_string(positionsBytes(c)) + " bytes, but it holds " +
                         std::to_string(positionsLength));
    }
    _ABINITrequireDataSetForms(usepaw, c.npsp);
    requireArraysLayout(_ABINITpositionWFKFileAtRecord(arraysRecord), filename, c, positionsLength, usepaw == 1);
  }
  _ABINITrequireFirstKpointGroup(headform, c.npsp, usepaw);
}

void QCProgramABINIT::_ABINITrequireDataSetForms(std::int64_t usepaw, std::int64_t npsp) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  for (std::int64_t p = 0; p < npsp; ++p) {
    const BinaryRecord record = _ABINITpositionWFKFileAtRecord(firstDataSetRecord + static_cast<std::uint64_t>(p));
    if (!record.holds(pspcodOffset, 1, 4)) {
      throwWithErrorLine(record.getWhere() + " holds " + std::to_string(record.getLength()) + " bytes, too few for "
                         "the title, znuclpsp, zionpsp, pspso, pspdat and pspcod of data set " +
                         std::to_string(p + 1) + " of npsp " + std::to_string(npsp) + " (record 1)");
    }
    const int pspcod = record.getInt32(pspcodOffset);
    const bool paw = pspcod == pawOwnFormPspcod || pspcod == pawXmlPspcod;
    if (paw == (usepaw == 1)) continue;
    throwWithErrorLine(filename + ": record 1 gives usepaw " + std::to_string(usepaw) + ", but the header record of "
                       "data set " + std::to_string(p + 1) + " gives pspcod " + std::to_string(pspcod) + ", " +
                       (paw ? "a PAW data set (pspcod 7 or 17), for which ABINIT writes usepaw 1"
                            : "not a PAW data set (pspcod 7 or 17), for which ABINIT writes usepaw 0"));
  }
}

void QCProgramABINIT::_ABINITrequireFirstKpointGroup(int headform, std::int64_t npsp, std::int64_t usepaw) {
  const std::string filename = _ABINIToutputFilenamePrefix + "_WFK";
  const std::uint64_t first = _ABINITHeaderRecordsToSkipToPWCoefficients;
  const int nband = _ABINITpositionWFKFileAtRecord(arraysRecord).getInt32(4 * static_cast<std::uint64_t>(_ABINITwfkKpoints));
  const BinaryRecord group = _ABINITpositionWFKFileAtRecord(first);
  const std::string header = "record " + std::to_string(first) + ", the first after the header of headform " +
                             std::to_string(headform) + " (record 0) with npsp " + std::to_string(npsp) +
                             " and usepaw " + std::to_string(usepaw) + " (record 1),";
  if (group.getLength() != groupCountsBytes) {
    throwWithErrorLine(filename + ": " + header + " holds " + std::to_string(group.getLength()) + " bytes, where "
                       "ABINIT writes the first k-point's npw, nspinor and nband (" +
                       std::to_string(groupCountsBytes) + " bytes)");
  }
  const int nspinor = group.getInt32(groupNspinorOffset);
  const int groupBands = group.getInt32(groupNbandOffset);
  if (nspinor == 1 && groupBands == nband) return;
  throwWithErrorLine(filename + ": " + header + " gives nspinor " + std::to_string(nspinor) + " and nband " +
                     std::to_string(groupBands) + ", where ABINIT writes the first k-point's counts: nspinor 1 and "
                     "nband " + std::to_string(nband) + " as record 2 gives it");
}
