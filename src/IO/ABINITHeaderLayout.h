#pragma once
// Where the counts and cell of an ABINIT binary header (_WFK) lie in its record 1, as
// byte offsets into the record's payload; the same in every header form this program reads.

#include <algorithm>
#include <cstdint>

#include "IO/BinaryRecord.h"

namespace ABINITHeaderLayout {
constexpr std::uint64_t bantotOffset = 0;
constexpr std::uint64_t natomOffset = 16;
constexpr std::uint64_t ngfftOffset = 20;
constexpr std::uint64_t nkptOffset = 32;
constexpr std::uint64_t nspinorOffset = 40;
constexpr std::uint64_t nsppolOffset = 44;
constexpr std::uint64_t nsymOffset = 48;
constexpr std::uint64_t npspOffset = 52;
constexpr std::uint64_t ntypatOffset = 56;
//! the occupation scheme's number
constexpr std::uint64_t occoptOffset = 60;
constexpr std::uint64_t usepawOffset = 68;
constexpr std::uint64_t ecutOffset = 72;
//! ecut_eff: ecut times dilatmx^2, the cut-off of the plane-wave sphere, Hartree
constexpr std::uint64_t ecutEffOffset = 96;
//! rprimd(3, 3): the three lattice vectors one after another, Bohr
constexpr std::uint64_t rprimdOffset = 128;
//! the physical temperature and the smearing's width, Hartree, as ABINIT computed with them
constexpr std::uint64_t tphyselOffset = 208;
constexpr std::uint64_t tsmearOffset = 216;

//! byte offset of typat(natom) in record 2 (header form 80 on), after istwfk(nkpt), nband(nkpt
//! nsppol), npwarr(nkpt), so_psp(npsp), symafm(nsym) and symrel(3, 3, nsym), 4-byte integers all
constexpr std::uint64_t typatOffsetInRecord2(std::uint64_t nkpt, std::uint64_t nsppol, std::uint64_t npsp,
                                             std::uint64_t nsym) {
  return 4 * (nkpt * (2 + nsppol) + npsp + 10 * nsym);
}
//! the counts of record 1 that lay out record 2 (header form 80 on)
struct Record2Counts {
  std::uint64_t nkpt, nsppol, nsym, npsp, natom, ntypat, bantot;
};

//! those counts as record1 (the payload of record 1) gives them, a negative one taken as 0
inline Record2Counts record2Counts(const BinaryRecord& record1) {
  const auto count = [&record1](std::uint64_t offset) {
    return static_cast<std::uint64_t>(std::max(0, record1.getInt32(offset)));
  };
  return {count(nkptOffset), count(nsppolOffset), count(nsymOffset), count(npspOffset),
          count(natomOffset), count(ntypatOffset), count(bantotOffset)};
}

//! bytes of record 2 from kptns(3, nkpt) to its end: kptns, occ(bantot), tnons(3, nsym),
//! znucltypat(ntypat) and wtk(nkpt), 8-byte reals all
constexpr std::uint64_t record2BytesFromKptns(const Record2Counts& c) {
  return 24 * c.nkpt + 8 * c.bantot + 24 * c.nsym + 8 * c.ntypat + 8 * c.nkpt;
}
}  // namespace ABINITHeaderLayout
