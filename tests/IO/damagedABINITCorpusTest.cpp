// Damaged copies of a real ABINIT calculation: every damage to its "files" file,
// main output, _EIG and _WFK files or PAW data set ends the run with an "ERROR: "
// line in the run log and a non-zero exit, within bounded time and memory.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"
#include "utils/md5Digest.h"

namespace {

const std::string filesFile = "si.files";
const std::string mainOutput = "si.abo";
const std::string eigenvalueFile = "si_o_EIG";
const std::string dosFile = "si_o_DOS";
const std::string wavefunctions = "si_o_WFK";
const std::string dataSet = "Si.xml";

//! the silicon calculation with its data set beside it, so that a copy is complete on its own
const std::string& calculation() {
  static const std::string folder = [] {
    const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/si"), "abinit-si-whole");
    boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), copy + "/" + dataSet);
    if (!damage::replaceFirst(copy + "/" + filesFile, "\\.\\./psp/Si\\.xml", dataSet)) {
      throw std::runtime_error("the files file names no ../psp/Si.xml");
    }
    return copy;
  }();
  return folder;
}

//! the header record of the _WFK file that holds the data set of atom type 1, from header form 80
//! on: record 4 (nelect, charge, ...) is followed by one record per data set
constexpr std::uintmax_t firstDataSetRecord = 5;
//! in that record: the digest after the title of 132 characters, two doubles and five integers
constexpr std::uintmax_t digestOffset = 168;

//! writes the MD5 digest of the folder's data set file file (that of atom type 1) into the header
//! of its _WFK file wfk, as a calculation run with that data set would have recorded it
void recordDataSetDigest(const std::string& folder, const std::string& file = dataSet,
                         const std::string& wfk = wavefunctions) {
  const std::string path = folder + "/" + wfk;
  damage::overwriteBytes(path, damage::fortranRecordPayload(path, firstDataSetRecord) + digestOffset,
                         md5HexDigest(readWholeFile(folder + "/" + file)));
}

//! damageCase, its change to the data set file (that of atom type 1) made in a calculation run
//! with the changed data set, whose _WFK file is wfk
DamageCase runWithTheChangedDataSet(DamageCase damageCase, const std::string& file = dataSet,
                                    const std::string& wfk = wavefunctions) {
  const auto change = damageCase.apply;
  damageCase.apply = [change, file, wfk](const std::string& folder) {
    change(folder);
    recordDataSetDigest(folder, file, wfk);
  };
  return damageCase;
}

DamageCase fileCase(const std::string& category, const std::string& name,
                    std::function<void(const std::string& folder)> apply) {
  DamageCase damageCase;
  damageCase.name = name;
  damageCase.category = category;
  damageCase.apply = std::move(apply);
  return damageCase;
}

//! a case that replaces the first match of pattern in file by replacement; the case fails
//! when nothing matches, so that a pattern cannot rot unnoticed
DamageCase textCase(const std::string& category, const std::string& name, const std::string& file,
                    const std::string& pattern, const std::string& replacement) {
  return fileCase(category, file + " " + name, [file, pattern, replacement](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
  });
}

void addTruncations(std::vector<DamageCase>& cases, const std::string& file, const std::vector<double>& fractions) {
  for (double fraction : fractions) {
    cases.push_back(fileCase("truncation", file + " cut to " + std::to_string(fraction),
                             [file, fraction](const std::string& folder) {
                               damage::truncateToFraction(folder + "/" + file, fraction);
                             }));
  }
}

std::vector<DamageCase> textFileCases() {
  std::vector<DamageCase> cases;
  addTruncations(cases, filesFile, {0.0, 0.1, 0.6});
  cases.push_back(textCase("missing-or-unreadable", "names a missing data set", filesFile, "Si\\.xml", "Missing.xml"));
  cases.push_back(textCase("missing-or-unreadable", "names a data set of the .paw form", filesFile, "Si\\.xml",
                           "Si.paw"));
  DamageCase folder = fileCase("missing-or-unreadable", dataSet + " a folder", [](const std::string& copy) {
    boost::filesystem::remove(copy + "/" + dataSet);
    boost::filesystem::create_directory(copy + "/" + dataSet);
  });
  folder.expectedLogText = "WARNING: a folder in place of the file Si.xml";
  cases.push_back(folder);
  addTruncations(cases, mainOutput, {0.0, 0.5});
  // The end of the main output holds nothing the reader takes; the outvars block's last
  // variables are the last it needs.
  cases.push_back(fileCase("truncation", mainOutput + " cut before its last znucl", [](const std::string& folder) {
    const std::string path = folder + "/" + mainOutput;
    damage::truncateToBytes(path, readWholeFile(path).rfind(" znucl"));
  }));
  addTruncations(cases, eigenvalueFile, {0.0, 0.3});
  // The outvars block after the computation is what the reader takes its values from.
  const std::string outvars = "(after computation[\\s\\S]*?";
  for (const auto& count : absurdCounts) {
    const std::string& value = count.second;
    cases.push_back(textCase(count.first, "nband " + value, mainOutput, "(nband) +8", "$1 " + value));
    cases.push_back(textCase(count.first, "nsppol " + value, mainOutput, "nsppol = +1", "nsppol = " + value));
    cases.push_back(textCase(count.first, "ngfft " + value, mainOutput, outvars + "ngfft) +24", "$1 " + value));
    cases.push_back(textCase(count.first, "nkpt= " + value, eigenvalueFile, "nkpt= +8", "nkpt= " + value));
  }
  cases.push_back(textCase("non-finite-nan", "ecut nan", mainOutput, outvars + "ecut) +\\S+", "$1 nan"));
  cases.push_back(textCase("non-finite-nan", "acell nan", mainOutput, outvars + "acell) +\\S+", "$1 nan"));
  cases.push_back(textCase("non-finite-nan", "weight of k-point 1 nan", eigenvalueFile, "wtk= +\\S+,", "wtk= nan,"));
  cases.push_back(textCase("non-finite-huge", "ecut 1e30", mainOutput, outvars + "ecut) +\\S+", "$1 1e30"));
  // The electron count of the valence check: a damaged one is named, not passed over.
  DamageCase nelect = textCase("missing-or-unreadable", "nelect x8", mainOutput, "(nelect:) +\\S+,", "$1 x8.0,");
  nelect.expectedLogText = "ERROR: si.abo: the line \"electrons:\" gives nelect \"x8.0\", which is not a number";
  cases.push_back(nelect);
  // A physical temperature re-smears the occupations; ABINIT takes 0 or more.
  for (const std::string value : {"nan", "-0.01", "inf", "abc"}) {
    DamageCase tphysel = textCase("missing-or-unreadable", "tphysel " + value, mainOutput,
                                  outvars + "\n)( +tnons)", "$1          tphysel      " + value + " Hartree\n$2");
    tphysel.expectedLogText = "ERROR: si.abo: the outvars line of tphysel gives \"" + value +
                              "\", but the physical temperature is a finite number of 0 Hartree or more";
    cases.push_back(tphysel);
  }
  cases.push_back(textCase("kpoint-weight", "weight of k-point 1 -5", eigenvalueFile, "wtk= +\\S+,", "wtk= -5,"));
  // Weights that no longer add up to 1 would be normalised into other k-points' shares.
  cases.push_back(textCase("non-finite-huge", "weight of k-point 1 1e30", eigenvalueFile, "wtk= +\\S+,", "wtk= 1e30,"));
  cases.push_back(textCase("kpoint-weight", "weight of k-point 2 doubled", eigenvalueFile, "wtk= +0.12500,",
                           "wtk=  0.25000,"));
  cases.push_back(textCase("non-finite-huge", "Fermi level 1e30", mainOutput, "(\\(hartree\\) =) +\\S+", "$1 1e30"));
  // The _EIG prints the band energies of the _WFK with five decimals: one moved by 0.01 Ha,
  // one cut from a k-point, one of no number, each against a _WFK that holds them all.
  DamageCase energy = textCase("cross-check-energies", "band 1 of k-point 1 0.01 Ha lower", eigenvalueFile,
                               "-0\\.24454", "-0.25454");
  energy.expectedLogText = "ERROR: si_o_EIG: band 1 of k-point 1 is printed as -0.25454 hartree, but si_o_WFK holds "
                           "-0.2445";
  cases.push_back(energy);
  DamageCase lastDigit = textCase("cross-check-energies", "band 8 of k-point 1 one unit of the last digit higher",
                                  eigenvalueFile, "0\\.31275", "0.31276");
  lastDigit.expectedLogText = "band 8 of k-point 1 is printed as 0.31276 hartree, but si_o_WFK holds 0.3127";
  cases.push_back(lastDigit);
  DamageCase cut = textCase("cross-check-energies", "band 8 of k-point 1 missing", eigenvalueFile,
                            "(-0\\.24454( +\\S+){6}) +0\\.31275", "$1");
  cut.expectedLogText = "si_o_EIG: k-point 1 lists 7 band energies (hartree), but si_o_WFK holds 8 bands there";
  cases.push_back(cut);
  cases.push_back(textCase("cross-check-energies", "band 1 of k-point 1 stars", eigenvalueFile, "-0\\.24454",
                           "**********"));
  for (const std::string value : {"xyz", "nan"}) {
    cases.push_back(fileCase("fermi-level", "both Fermi levels " + value, [value](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(folder + "/" + mainOutput, "(\\(hartree\\) =) +\\S+", "$1 " + value));
      ASSERT_TRUE(damage::replaceFirst(folder + "/" + dosFile, "(Fermi energy :) +\\S+", "$1 " + value));
    }));
  }
  // the main output of a run with the second atom moved, in every block that lists it: the
  // wavefunctions are those of another crystal
  DamageCase displaced = fileCase("cross-check-positions", mainOutput + " second atom displaced",
                                  [](const std::string& folder) {
                                    const std::string path = folder + "/" + mainOutput;
                                    std::string text = readWholeFile(path);
                                    const std::string at = "2.5000000000E-01  2.5000000000E-01  2.5000000000E-01";
                                    const std::string moved = "2.6000000000E-01  2.5000000000E-01  2.5000000000E-01";
                                    std::size_t replaced = 0;
                                    for (std::size_t p = text.find(at); p != std::string::npos; p = text.find(at, p)) {
                                      text.replace(p, at.size(), moved);
                                      ++replaced;
                                    }
                                    ASSERT_GT(replaced, 0u);
                                    std::ofstream(path, std::ios::trunc) << text;
                                  });
  displaced.expectedLogText =
      "si.abo: atom 2 lies at xred 0.26 0.25 0.25, but the header of si_o_WFK gives 0.25 0.25 0.25";
  cases.push_back(displaced);
  return cases;
}

std::vector<DamageCase> wavefunctionCases() {
  const std::string& file = wavefunctions;
  std::vector<DamageCase> cases;
  addTruncations(cases, file, {0.0, 0.001, 0.5, 0.9999});
  // Record 1 holds the counts (nkpt at byte 32); the header has 8 records, so the first
  // k-point's group starts at record 8: (npw, nspinor, nband), G-vectors, eigenvalues and
  // occupations, then one record per band.
  const auto at = [file](std::uintmax_t record, std::uintmax_t offset) {
    return [file, record, offset](const std::string& folder, auto value) {
      const std::string path = folder + "/" + file;
      damage::overwriteValue(path, damage::fortranRecordPayload(path, record) + offset, value);
    };
  };
  const std::vector<std::pair<std::string, std::int32_t>> counts = {
      {"count-zero", 0}, {"count-negative", -1}, {"count-int-max", std::numeric_limits<std::int32_t>::max()}};
  for (const auto& count : counts) {
    const std::int32_t value = count.second;
    const auto nkpt = at(1, 32);
    const auto npw = at(8, 0);
    const auto nband = at(8, 8);
    const std::string text = std::to_string(value);
    cases.push_back(fileCase(count.first, file + " nkpt " + text, [nkpt, value](const std::string& f) { nkpt(f, value); }));
    cases.push_back(fileCase(count.first, file + " npw of k-point 1 " + text,
                             [npw, value](const std::string& f) { npw(f, value); }));
    cases.push_back(fileCase(count.first, file + " nband of k-point 1 " + text,
                             [nband, value](const std::string& f) { nband(f, value); }));
  }
  // The counts that tell how many header records hold the data sets (npsp, usepaw) and how many
  // types they serve (ntypat, at most natom 2): each named where ABINIT cannot have written it.
  struct DataSetCount {
    std::string field;
    std::uintmax_t offset;
    std::int32_t value;
    std::string said;
  };
  const std::string record1 = "ERROR: " + file + ": record 1 gives ";
  const std::vector<DataSetCount> dataSetCounts = {
      {"npsp", 52, 96, record1 + "npsp 96 with ntypat 1 and usepaw 1, but ABINIT writes one data set per atom type "
                           "in a PAW run (npsp equal to ntypat)"},
      {"npsp", 52, 2, record1 + "npsp 2 with ntypat 1 and usepaw 1"},
      {"npsp", 52, 0, record1 + "npsp 0 with ntypat 1 and usepaw 1"},
      {"npsp", 52, -1, record1 + "npsp -1 with ntypat 1 and usepaw 1"},
      {"npsp", 52, std::numeric_limits<std::int32_t>::max(), record1 + "npsp 2147483647 with ntypat 1"},
      {"usepaw", 68, 2, record1 + "usepaw 2, but ABINIT writes 0 (norm-conserving) or 1 (PAW)"},
      {"usepaw", 68, -1, record1 + "usepaw -1, but ABINIT writes 0 (norm-conserving) or 1 (PAW)"},
      {"ntypat", 56, 0, record1 + "ntypat 0 with natom 2, but ABINIT writes from 1 atom type to one per atom"},
      {"ntypat", 56, 3, record1 + "ntypat 3 with natom 2, but ABINIT writes from 1 atom type to one per atom"},
  };
  for (const DataSetCount& count : dataSetCounts) {
    const auto field = at(1, count.offset);
    const std::int32_t value = count.value;
    DamageCase damaged = fileCase("count-data-sets", file + " " + count.field + " " + std::to_string(value),
                                  [field, value](const std::string& f) { field(f, value); });
    damaged.expectedLogText = count.said;
    cases.push_back(damaged);
  }
  {
    const auto nkpt = at(1, 32);
    cases.push_back(fileCase("count-2^63", file + " nkpt 2^63", [nkpt](const std::string& f) {
      nkpt(f, std::numeric_limits<std::int64_t>::min());
    }));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto eigenvalue = at(10, 0);
  const auto occupation = at(10, 8 * 8);
  const auto coefficient = at(11, 0);
  const auto laterCoefficient = at(12, 16 * 5);
  cases.push_back(fileCase("non-finite-nan", file + " eigenvalue nan", [eigenvalue, nan](const std::string& f) {
    eigenvalue(f, nan);
  }));
  cases.push_back(fileCase("non-finite-nan", file + " coefficient nan", [coefficient, nan](const std::string& f) {
    coefficient(f, nan);
  }));
  cases.push_back(fileCase("non-finite-huge", file + " eigenvalue 1e30", [eigenvalue](const std::string& f) {
    eigenvalue(f, 1e30);
  }));
  {
    const auto lastEigenvalue = at(10, 7 * 8);
    cases.push_back(fileCase("non-finite-huge", file + " last eigenvalue of k-point 1 1e30",
                             [lastEigenvalue](const std::string& f) { lastEigenvalue(f, 1e30); }));
  }
  cases.push_back(fileCase("non-finite-huge", file + " coefficient 1e30",
                           [laterCoefficient](const std::string& f) { laterCoefficient(f, 1e30); }));
  {
    // Band 1 moved by 0.01 Ha at every k-point of the _WFK alone (the occupations are
    // those of fixed occupations, which do not follow the energies): the _EIG prints the
    // energies the run found.
    DamageCase moved = fileCase("cross-check-energies", file + " band 1 0.01 Ha lower at every k-point",
                                [file](const std::string& folder) {
                                  const std::string path = folder + "/" + file;
                                  for (std::uintmax_t k = 0; k < 8; ++k) {
                                    const std::uintmax_t at = damage::fortranRecordPayload(path, 10 + 11 * k);
                                    damage::overwriteValue(path, at, damage::storedValue<double>(path, at) - 0.01);
                                  }
                                });
    moved.expectedLogText = "ERROR: si_o_EIG: band 1 of k-point 1 is printed as -0.24454 hartree, but si_o_WFK holds "
                            "-0.2545";
    cases.push_back(moved);
  }
  cases.push_back(fileCase("occupation", file + " occupation 71282", [occupation](const std::string& f) {
    occupation(f, 71282.0);
  }));
  cases.push_back(fileCase("occupation", file + " occupation -3", [occupation](const std::string& f) {
    occupation(f, -3.0);
  }));
  {
    // Fixed occupations (occopt 1) fill every k-point alike: a full band of the first one made
    // 1.99 of 2 lies within the range of a state, but not at what the scheme gives it.
    const auto fourthOccupation = at(10, 8 * 8 + 3 * 8);
    DamageCase fixed = fileCase("occupation", file + " fixed occupation of band 4 of k-point 1 1.99",
                                [fourthOccupation](const std::string& f) { fourthOccupation(f, 1.99); });
    fixed.expectedLogText = "ERROR: si_o_WFK: band 4 of k-point 2 holds 1 of what it can hold under fixed occupations "
                            "(occopt 1 in si.abo), but band 4 of k-point 1 holds 0.995 of what it can hold; fixed "
                            "occupations fill every k-point alike";
    cases.push_back(fixed);
  }
  for (int wordSize : {4, 8}) {
    cases.push_back(fileCase("byte-order", file + " every " + std::to_string(wordSize) + "-byte word swapped",
                             [file, wordSize](const std::string& folder) {
                               damage::swapByteOrder(folder + "/" + file, wordSize);
                             }));
  }
  cases.push_back(fileCase("missing-or-unreadable", file + " a folder", [file](const std::string& folder) {
    boost::filesystem::remove(folder + "/" + file);
    boost::filesystem::create_directory(folder + "/" + file);
  }));
  // the header of a run with the second atom moved (xred of record 3, after residm), or with
  // another first lattice vector (rprimd of record 1, from byte 128)
  const auto movedAtom = at(3, 8 + 24);
  DamageCase displaced = fileCase("cross-check-positions", file + " second atom displaced",
                                  [movedAtom](const std::string& f) { movedAtom(f, 0.26); });
  displaced.expectedLogText =
      "si.abo: atom 2 lies at xred 0.25 0.25 0.25, but the header of si_o_WFK gives 0.26 0.25 0.25";
  cases.push_back(displaced);
  const auto latticeVector = at(1, 128 + 8);
  DamageCase otherCell = fileCase("cross-check-lattice", file + " first lattice vector of another cell",
                                  [latticeVector](const std::string& f) { latticeVector(f, 5.2); });
  otherCell.expectedLogText = "si.abo: lattice vector 1 is 0 5.13 5.13 Bohr (acell times rprim), but the header of "
                              "si_o_WFK gives 0 5.2 5.13";
  cases.push_back(otherCell);
  return cases;
}

//! one value of an array of the data set: value `point` (from 1) of the element that opens with
//! `element`, written as `text`
struct ArrayValue {
  std::string element;
  std::size_t point;
  std::string text;
};

//! a case that writes values into the arrays of the data set file; the case fails when an
//! element or a point is missing, so that a change cannot rot unnoticed
DamageCase arrayValuesCase(const std::string& category, const std::string& name, const std::string& file,
                           const std::vector<ArrayValue>& values, const std::string& expectedLogText) {
  DamageCase damageCase = fileCase(category, file + " " + name, [file, values](const std::string& folder) {
    const std::string path = folder + "/" + file;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    for (const ArrayValue& value : values) {
      std::size_t at = text.find(value.element);
      ASSERT_NE(at, std::string::npos) << value.element;
      at = text.find('>', at) + 1;
      for (std::size_t point = 1;; ++point) {
        at = text.find_first_not_of(" \t\r\n", at);
        ASSERT_NE(at, std::string::npos);
        ASSERT_NE(text[at], '<') << value.element << " has no point " << value.point;
        const std::size_t end = text.find_first_of(" \t\r\n<", at);
        if (point == value.point) {
          text.replace(at, end - at, value.text);
          break;
        }
        at = end;
      }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  });
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

//! damage that only the method of a PAW data set shows: its PAW radius (1.9094498728 Bohr) falls
//! between points 1385 and 1386 of its grid, beyond which the partial waves of each state are one
//! function and the projectors vanish
std::vector<DamageCase> dataSetMethodCases() {
  const std::string ae1 = "<ae_partial_wave state= \"Si1\"";
  const std::string ps1 = "<pseudo_partial_wave state= \"Si1\"";
  const std::string ps2 = "<pseudo_partial_wave state= \"Si2\"";
  const std::string ae2 = "<ae_partial_wave state= \"Si2\"";
  const std::string projector1 = "<projector_function state= \"Si1\"";
  const std::string pastRadius = " of grid log1), at or beyond the PAW radius ";
  std::vector<DamageCase> cases = {
      arrayValuesCase("paw-radius", "all-electron wave of Si1 times 100 at point 1386, the first beyond the PAW radius",
                      dataSet, {{ae1, 1386, "3.7966188208935886E+01"}}, "(point 1386" + pastRadius),
      // one large value agreeing in both waves widens the bound of no other point
      arrayValuesCase("paw-radius", "1e20 at point 2000 of both waves of Si1, pseudo wave of Si2 times 3 at point 1387",
                      dataSet, {{ae1, 2000, "1e20"}, {ps1, 2000, "1e20"}, {ps2, 1387, "-4.1685290904921411E+00"}},
                      "(point 1387" + pastRadius),
      arrayValuesCase("paw-radius", "projector of Si1 1e3 at point 1500, beyond the PAW radius", dataSet,
                      {{projector1, 1500, "1e3"}}, "(point 1500" + pastRadius),
      arrayValuesCase("paw-radius", "projector of Si1 1e10 at its last point 2001", dataSet,
                      {{projector1, 2001, "1e10"}}, "(point 2001" + pastRadius),
  };
  // values no generator writes, inside the PAW radius: the projectors are no longer dual to the
  // pseudo partial waves, and the point whose term outweighs all the others together is named
  const std::string notDual = "Si.xml: the projector_function of \"Si1\" and the pseudo_partial_wave of \"Si1\" "
                              "integrate to ";
  const std::string largestTermAt100 = "The term at point 100 of grid log1 (radius ";
  for (const char* value : {"1e30", "1e100", "1e140", "-1e30"}) {
    cases.push_back(arrayValuesCase("duality", std::string("projector of Si1 ") + value + " at point 100", dataSet,
                                    {{projector1, 100, value}}, largestTermAt100));
    cases.back().expectedLogText = notDual;
  }
  cases.push_back(arrayValuesCase("duality", "pseudo wave of Si1 1e30 at point 100", dataSet, {{ps1, 100, "1e30"}},
                                  largestTermAt100));
  cases.push_back(arrayValuesCase("duality", "pseudo wave of Si2 1e100 at point 100", dataSet,
                                  {{ps2, 100, "1e100"}}, "and the pseudo_partial_wave of \"Si2\" integrate to "));
  // one digit changed in one value of a projector moves its integral beyond the rounding
  cases.push_back(arrayValuesCase("duality", "projector of Si1 off in its 6th digit at point 1000", dataSet,
                                  {{projector1, 1000, "-3.3996261046965362E+01"}}, notDual));
  cases.push_back(arrayValuesCase("non-finite-huge", "largest finite double in the pseudo wave of Si1 at point 100",
                                  dataSet, {{ps1, 100, "1.7976931348623157e308"}},
                                  "Si.xml: pseudo_partial_wave of \"Si1\": value 100 is "));
  // the generator's rule of duality integrates on the grid of its equation, which the listed
  // radii follow to their rounding
  const std::vector<std::vector<std::string>> equationCases = {
      {"grid a 1e-9 larger", "( a=\")[^\"]*", "$01 4.3309254250000000E-04",
       "Si.xml: radial grid log1 lists radius 2.6339452248088373e-06 Bohr at point 2, but its equation"},
      {"grid d nan", "( d=\")[^\"]*", "$01nan", "Si.xml: radial grid log1 d: \"nan\" is not a number"},
      {"grid d 0", "( d=\")[^\"]*", "$010", "Si.xml: radial grid log1 has d 0; the grid \"r=a*(exp(d*i)-1)\""},
      {"grid d 1e3", "( d=\")[^\"]*", "$011e3",
       "Si.xml: radial grid log1 has d 1000 and a 0.00043309254207421976, for which its equation "
       "\"r=a*(exp(d*i)-1)\" gives no finite radius or step at its last point, iend 2000"},
  };
  for (const auto& c : equationCases) {
    cases.push_back(textCase("grid-radii", c[0], dataSet, c[1], c[2]));
    cases.back().expectedLogText = c[3];
  }
  cases.push_back(arrayValuesCase("grid-radii", "radius 1000 off in its 10th digit", dataSet,
                                  {{"<values>", 1000, "1.8458034230018385E-01"}},
                                  "Si.xml: radial grid log1 lists radius 0.18458034230018386 Bohr at point 1000, "
                                  "but its equation"));
  DamageCase stateRadius = textCase("paw-radius", "rc 1e30 of state Si1", dataSet,
                                    "(<state n=\" 3\" l=\"0\" f=\" 2.0000000E\\+00\" rc=\")[^\"]*", "$011e30");
  stateRadius.expectedLogText = "Si.xml: the rc of state \"Si1\" is 1e+30 Bohr; it lies on the grid log1";
  cases.push_back(stateRadius);
  // An all-electron partial wave inside the PAW radius enters no relation of the data set that
  // could be held; the digest of the data set the calculation recorded shows any change to it.
  const std::string changedDataSet = "ERROR: Si.xml: the MD5 digest of the data set file is ";
  cases.push_back(arrayValuesCase("digest", "all-electron wave of Si1 1e30 at point 100, inside the PAW radius",
                                  dataSet, {{ae1, 100, "1e30"}}, changedDataSet));
  cases.push_back(arrayValuesCase("digest", "all-electron wave of Si2 off in its 6th digit at point 1000", dataSet,
                                  {{ae2, 1000, "-6.5499915024074152E+01"}}, changedDataSet));
  // values the projection does not read, each changed in a file the calculation did not read
  const std::vector<std::vector<std::string>> unread = {
      {"atom Z nan", "Z=\"14.00\"", "Z=\"nan\""},
      {"shape_function rc nan", "(<shape_function type=\"bessel\" rc=\")[^\"]*", "$01nan"},
      {"zero_potential nan at its first point", "(<zero_potential grid=\"log1\" rc=\"[^\"]*\">\\s*)\\S+", "$01nan"},
  };
  for (const auto& c : unread) {
    cases.push_back(textCase("digest", c[0], dataSet, c[1], c[2]));
    cases.back().expectedLogText = changedDataSet;
  }
  cases.push_back(fileCase("digest", wavefunctions + " digest of the data set off in its first digit",
                           [](const std::string& folder) {
                             const std::string path = folder + "/" + wavefunctions;
                             damage::overwriteBytes(
                                 path, damage::fortranRecordPayload(path, firstDataSetRecord) + digestOffset, "2");
                           }));
  cases.back().expectedLogText = "ERROR: Si.xml: the MD5 digest of the data set file is "
                                 "17017a9d4e0bfe5d8c9396f3a5b0e663, but si_o_WFK (the header record of data set 1) "
                                 "gives \"27017a9d4e0bfe5d8c9396f3a5b0e663\", the digest ABINIT took of the data set "
                                 "the calculation read: this is not that data set, or it was changed afterwards";
  return cases;
}

std::vector<DamageCase> dataSetCases() {
  std::vector<DamageCase> cases;
  addTruncations(cases, dataSet, {0.0, 0.5, 0.99});
  for (const auto& count : absurdCounts) {
    cases.push_back(textCase(count.first, "iend " + count.second, dataSet, "iend=\"[^\"]*\"",
                             "iend=\"" + count.second + "\""));
  }
  const std::string firstRadius = "(<radial_grid[^>]*>\\s*<values>\\s*)\\S+";
  cases.push_back(textCase("non-finite-nan", "first radius nan", dataSet, firstRadius, "$1nan"));
  cases.push_back(textCase("non-finite-nan", "valence nan", dataSet, "valence=\"[^\"]*\"", "valence=\"nan\""));
  cases.push_back(textCase("non-finite-huge", "radius 100 1e30", dataSet,
                           "(<radial_grid[^>]*>\\s*<values>\\s*(?:\\S+\\s+){99})\\S+", "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "valence 1e30", dataSet, "valence=\"[^\"]*\"", "valence=\"1e30\""));
  // a grid of iend + 1 points, each array on it holding one value per point
  const std::vector<std::vector<std::string>> counts = {
      {"grid-count", "iend 1999, one point short of the arrays", "iend=\"[^\"]*\"", "iend=\"1999\"",
       "Si.xml: radial grid log1 lists 2001 radii, but has 2000 points (istart 0 to iend 1999)"},
      {"grid-count", "istart 2001 beyond iend 2000", "istart=\"0\"", "istart=\"2001\"",
       "Si.xml: radial grid log1 has istart 2001 and iend 2000"},
      {"grid-count", "projector function one value longer",
       "(<projector_function state= \"Si1\" grid=\"log1\">\\s*)", "$01 0.0 ",
       "Si.xml: the projector_function of \"Si1\" holds 2002 values, but its radial grid log1 has 2001 points"},
      {"non-finite-huge", "1e308 in a projector function",
       "(<projector_function state= \"Si1\" grid=\"log1\">\\s*(?:\\S+\\s+){50})\\S+", "$011e308",
       "Si.xml: projector_function of \"Si1\": value 51 is 1e+308, too large for the integrals over its grid"},
      {"paw-radius", "paw_radius rc 1e30", "(<paw_radius rc=)\"[^\"]*\"", "$01\"1e30\"",
       "Si.xml: the PAW radius (paw_radius rc) is 1e+30 Bohr"},
      {"paw-radius", "paw_radius rc nan", "(<paw_radius rc=)\"[^\"]*\"", "$01\"nan\"",
       "Si.xml: paw_radius rc: \"nan\" is not a number"},
      // the cut-off sets how far the projector transform is tabulated; the grid's widest step where
      // a projector lives, 0.011545 Bohr, carries plane waves up to 37023 Hartree
      {"cut-off", "pw_ecut high 1e300", "high=\"10.00\"", "high=\"1e300\"",
       "Si.xml: pw_ecut high is 1e300 Hartree, but the grid of the projector_function of "},
      {"cut-off", "pw_ecut high 4e4", "high=\"10.00\"", "high=\"4.0e4\"",
       "Si.xml: pw_ecut high is 4.0e4 Hartree, but the grid of the projector_function of "},
      {"cut-off", "pw_ecut high 0", "high=\"10.00\"", "high=\"0.00\"",
       "Si.xml: pw_ecut high is 0.00 Hartree; a cut-off energy is a finite number greater than 0"},
      {"cut-off", "pw_ecut high -12", "high=\"10.00\"", "high=\"-12.00\"",
       "Si.xml: pw_ecut high is -12.00 Hartree; a cut-off energy is a finite number greater than 0"},
      {"cut-off", "pw_ecut high nan", "high=\"10.00\"", "high=\"nan\"", "Si.xml: pw_ecut.<xmlattr>.high: \"nan\""},
  };
  for (const auto& c : counts) {
    DamageCase damageCase = textCase(c[0], c[1], dataSet, c[2], c[3]);
    damageCase.expectedLogText = c[4];
    cases.push_back(damageCase);
  }
  return cases;
}

//! a copy of tests/data/abinit/name with the data sets it names from ../psp/ beside it
std::string calculationWithDataSets(const std::string& name, const std::vector<std::string>& dataSets) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "abinit-" + name + "-whole");
  for (const std::string& file : dataSets) {
    boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + file), copy + "/" + file);
    if (!damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/" + std::regex_replace(file, std::regex("\\."), "\\."),
                              file)) {
      throw std::runtime_error("the files file names no ../psp/" + file);
    }
  }
  return copy;
}

//! damage to the data set of the earlier form (root paw_setup) of fcc Al: grids given by their
//! equation, the partial waves on log1 (iend 472), the projector functions on log2 (iend 467), the
//! densities and potentials on log3 to log5; each refused by file and field within seconds
std::vector<DamageCase> earlierFormDataSetCases() {
  const std::string file = "Al.GGA-PBE-paw.abinit.xml";
  // attribute of the radial_grid element of that id set to value
  const auto setOnGrid = [](const std::string& id, const std::string& attribute, const std::string& value) {
    return std::vector<std::string>{"(<radial_grid [^>]*?" + attribute + "=\")[^\"]*(\"[^>]*id=\"" + id + "\")",
                                    "$01" + value + "$2"};
  };
  const std::vector<std::vector<std::string>> rows = {
      {"grid-count", "iend 2000000000 on the grid log5 of the valence density", "log5", "iend", "2000000000",
       "Al.GGA-PBE-paw.abinit.xml: the pseudo_valence_density holds 615 values, but its radial grid log5 has "
       "2000000001 points (istart 0 to iend 2000000000)"},
      {"grid-count", "iend 2147483647 on the partial waves' grid log1", "log1", "iend", "2147483647",
       "its radial grid log1 has 2147483648 points (istart 0 to iend 2147483647)"},
      {"grid-count", "istart 500 on the partial waves' grid log1", "log1", "istart", "500",
       "Al.GGA-PBE-paw.abinit.xml: radial grid log1 has istart 500 and iend 472"},
      {"grid-count", "istart 500 on the projector grid log2", "log2", "istart", "500",
       "Al.GGA-PBE-paw.abinit.xml: radial grid log2 has istart 500 and iend 467"},
      {"grid-count", "istart 1 on the projector grid log2", "log2", "istart", "1",
       "Al.GGA-PBE-paw.abinit.xml: the projector_function of \"Al1\" holds 468 values, but its radial grid log2 "
       "has 467 points (istart 1 to iend 467)"},
      {"grid-count", "istart 5 on the projector grid log2", "log2", "istart", "5",
       "its radial grid log2 has 463 points (istart 5 to iend 467)"},
      {"grid-count", "istart -1 on the projector grid log2", "log2", "istart", "-1",
       "Al.GGA-PBE-paw.abinit.xml: radial grid log2 has istart -1 and iend 467"},
      {"grid-count", "iend 10 on the projector grid log2", "log2", "iend", "10",
       "Al.GGA-PBE-paw.abinit.xml: the projector_function of \"Al1\" holds 468 values, but its radial grid log2 "
       "has 11 points"},
      {"paw-radius", "d 5.0E-02 on the partial waves' grid log1", "log1", "d", "5.0E-02",
       "Al.GGA-PBE-paw.abinit.xml: at radius"},
      {"grid-radii", "d -1.5866307170362359E-02 on the partial waves' grid log1", "log1", "d",
       "-1.5866307170362359E-02", "Al.GGA-PBE-paw.abinit.xml: radial grid log1 has d -0.015866307"},
      {"grid-radii", "d cut to 14 digits on the projector grid log2", "log2", "d", "1.5866307170362E-02",
       "Al.GGA-PBE-paw.abinit.xml: the projector_function of \"Al1\" lies on grid log2, which is not the grid log1 of "
       "the partial waves or its first points"},
      {"grid-radii", "a nan on the projector grid log2", "log2", "a", "nan",
       "Al.GGA-PBE-paw.abinit.xml: radial grid log2 a: \"nan\" is not a number"},
      {"grid-radii", "d 1e308 on the projector grid log2", "log2", "d", "1e308",
       "Al.GGA-PBE-paw.abinit.xml: radial grid log2 has d 1e+308 and a 0.0012204851669509508, for which its equation "
       "\"r=a*(exp(d*i)-1)\" gives no finite radius or step at its last point, iend 467"},
  };
  std::vector<DamageCase> cases;
  for (const auto& row : rows) {
    const std::vector<std::string> change = setOnGrid(row[2], row[3], row[4]);
    DamageCase damageCase = textCase(row[0], row[1], file, change[0], change[1]);
    damageCase.expectedLogText = row[5];
    cases.push_back(damageCase);
  }
  const std::string firstProjector = "(<projector_function state= \"Al1\" grid=\"log2\">\\s*)";
  const std::vector<std::vector<std::string>> arrays = {
      {"grid-count", "a projector function two values longer than its grid", firstProjector, "$01 0.0 0.0 ",
       "Al.GGA-PBE-paw.abinit.xml: the projector_function of \"Al1\" holds 470 values, but its radial grid log2 has "
       "468 points"},
      {"non-finite-huge", "1e308 in a projector function",
       "(<projector_function state= \"Al1\" grid=\"log2\">\\s*(?:\\S+\\s+){100})\\S+", "$011e308",
       "Al.GGA-PBE-paw.abinit.xml: projector_function of \"Al1\": value 101 is 1e+308, too large for the integrals"},
      {"duality", "1e30 at point 100 of a projector function on its own grid",
       "(<projector_function state= \"Al1\" grid=\"log2\">\\s*(?:\\S+\\s+){99})\\S+", "$011e30",
       "Al.GGA-PBE-paw.abinit.xml: the projector_function of \"Al1\" and the pseudo_partial_wave of \"Al1\" integrate "
       "to "},
      {"non-finite-huge", "1e308 in an all-electron partial wave",
       "(<ae_partial_wave state= \"Al2\" grid=\"log1\">\\s*(?:\\S+\\s+){100})\\S+", "$011e308",
       "Al.GGA-PBE-paw.abinit.xml: ae_partial_wave of \"Al2\": value 101 is 1e+308, too large for the integrals"},
      {"paw-radius", "rc 30 Bohr of a state, beyond the partial waves' grid",
       "(<state n=\" 3\" l=\"0\" f=\" 2.0000000E\\+00\" rc=\")[^\"]*", "$0130",
       "Al.GGA-PBE-paw.abinit.xml: the PAW radius (the largest rc of the states) is 30 Bohr; it lies on the grid log1 "
       "of the partial waves, above 0 and up to its last radius"},
  };
  for (const auto& row : arrays) {
    DamageCase damageCase = textCase(row[0], row[1], file, row[2], row[3]);
    damageCase.expectedLogText = row[4];
    cases.push_back(damageCase);
  }
  return cases;
}


//! every real of file written with Fortran's exponent letter D instead of E
void writeFortranExponents(const std::string& file) {
  const std::string text = readWholeFile(file);
  std::ofstream(file, std::ios::trunc) << std::regex_replace(text, std::regex("([0-9.])E([+-][0-9])"), "$1D$2");
}

DamageCase expectingLogText(DamageCase damageCase, DamageCase::Outcome outcome, const std::string& expectedLogText) {
  damageCase.outcome = outcome;
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

}  // namespace

// A Fermi level the occupations of the _WFK file contradict, in the main output or, without
// one there, in the _DOS file: refused by file and figures. A level inside the gap of the
// insulator is its Fermi level as well as the highest occupied one.
TEST(DamagedABINITCorpus, FermiLevelAtOddsWithTheOccupationsIsRefusedByName) {
  const std::string fermiLine = "(\\(hartree\\) =) +\\S+";
  const std::string said = "ERROR: si.abo: the Fermi level (\"Fermi (or HOMO) energy\") is ";
  const std::vector<DamageCase> cases = {
      expectingLogText(textCase("fermi-level", "Fermi level -5.08 Ha, below every band", mainOutput, fermiLine,
                                "$1  -5.08000"),
                       DamageCase::refused, said + "-138.23383 eV, which leaves 0 electrons per cell"),
      expectingLogText(textCase("fermi-level", "Fermi level 0.1 Ha, inside the valence band", mainOutput, fermiLine,
                                "$1   0.10000"),
                       DamageCase::refused, said + "2.7211384 eV"),
      expectingLogText(textCase("fermi-level", "Fermi level 0.3 Ha, above the bands the occupations leave empty",
                                mainOutput, fermiLine, "$1   0.30000"),
                       DamageCase::refused, "but the occupations of si_o_WFK hold 8 and put the Fermi level"),
      expectingLogText(fileCase("fermi-level", "Fermi level -5.08 Ha in the _DOS file, none in the main output",
                                [](const std::string& folder) {
                                  ASSERT_TRUE(damage::replaceFirst(folder + "/" + mainOutput,
                                                                   "Fermi \\(or HOMO\\) energy", "Fermi level"));
                                  ASSERT_TRUE(damage::replaceFirst(folder + "/" + dosFile, "(Fermi energy :) +\\S+",
                                                                   "$1  -5.08000"));
                                }),
                       DamageCase::refused, "ERROR: si_o_DOS: the Fermi level (\"Fermi energy\") is -138.23383 eV"),
      // with fixed occupations ABINIT prints the highest occupied state's energy, not a level of the gap
      expectingLogText(textCase("fermi-level", "Fermi level 0.21 Ha, inside the gap", mainOutput, fermiLine,
                                "$1   0.21000"),
                       DamageCase::refused, said + "5.7143906 eV, but the highest state of si_o_WFK that holds "
                                                   "electrons lies at"),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A data set of another functional than the main output's ixc, or one whose reals are
// written the Fortran way: the first is another calculation, the second the same one.
TEST(DamagedABINITCorpus, DataSetOfAnotherFunctionalIsRefusedAndFortranExponentsAreRead) {
  DamageCase fortran = runWithTheChangedDataSet(fileCase(
      "fortran-exponent", dataSet + " every real with a D exponent",
      [](const std::string& folder) { writeFortranExponents(folder + "/" + dataSet); }));
  fortran.outcome = DamageCase::refusedOrFinished;
  fortran.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  // Perdew-Zunger and Perdew-Wang are two fits of one local density approximation.
  DamageCase otherFit = runWithTheChangedDataSet(textCase("cross-check-functional",
                                                          "LDA PZ data set beside ixc -1012 (LDA PW)", dataSet,
                                                          "<xc_functional type=\"LDA\" name=\"PW\"/>",
                                                          "<xc_functional type=\"LDA\" name=\"PZ\"/>"));
  otherFit.outcome = DamageCase::refusedOrFinished;
  otherFit.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  const std::vector<DamageCase> cases = {
      expectingLogText(textCase("cross-check-functional", "a PBE data set beside ixc -1012 (LDA)", dataSet,
                                "<xc_functional type=\"LDA\" name=\"PW\"/>",
                                "<xc_functional type=\"GGA\" name=\"PBE\"/>"),
                       DamageCase::refused,
                       "si.abo gives ixc -1012 (LDA), but Si.xml gives xc_functional GGA PBE (PBE): the PAW data set "
                       "was made for another exchange-correlation functional than the calculation used"),
      expectingLogText(textCase("cross-check-functional", "ixc 11 (PBE) beside the LDA data set", mainOutput,
                                "(after computation[\\s\\S]*?ixc) +-1012", "$1        11"),
                       DamageCase::refused, "si.abo gives ixc 11 (PBE), but Si.xml gives xc_functional LDA PW (LDA)"),
      otherFit,
      // The first functional is the run's, the second another: which one was meant cannot be told.
      expectingLogText(textCase("repeated-element", "a GGA PBE xc_functional after the LDA one", dataSet,
                                "(<xc_functional type=\"LDA\" name=\"PW\"/>)",
                                "$1\n<xc_functional type=\"GGA\" name=\"PBE\"/>"),
                       DamageCase::refused,
                       "Si.xml: element xc_functional (of xc_functional) is given 2 times, where a data set holds it "
                       "once"),
      expectingLogText(textCase("fortran-exponent", "valence 4.00X+00", dataSet, "valence=\"4.00\"",
                                "valence=\"4.00X+00\""),
                       DamageCase::refused, "Si.xml: atom.<xmlattr>.valence: \"4.00X+00\" is not a number"),
      fortran,
      // Record 10 holds the eigenvalues of the first k-point, then its occupations.
      expectingLogText(fileCase("eigenvalue-order", wavefunctions + " first two eigenvalues exchanged",
                                [](const std::string& folder) {
                                  const std::string path = folder + "/" + wavefunctions;
                                  const std::uintmax_t at = damage::fortranRecordPayload(path, 10);
                                  const std::string text = readWholeFile(path);
                                  double first = 0.0;
                                  double second = 0.0;
                                  std::memcpy(&first, text.data() + at, sizeof first);
                                  std::memcpy(&second, text.data() + at + 8, sizeof second);
                                  ASSERT_LT(first, second);
                                  damage::overwriteValue(path, at, second);
                                  damage::overwriteValue(path, at + 8, first);
                                }),
                       DamageCase::refused, "si_o_WFK: k-point 1, spin 1: the eigenvalue of band 2, "),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A FIFO in place of any file the reader opens, the "files" file that recognition reads
// first included, would hold the run for a writer that never comes: each is refused at
// once, by name. A list of atoms longer or shorter than natom is another crystal.
TEST(DamagedABINITCorpus, FifosAndAtomListsAtOddsWithNatomAreRefusedByName) {
  std::vector<DamageCase> cases;
  for (const std::string& file : {filesFile, mainOutput, dataSet, eigenvalueFile, wavefunctions}) {
    cases.push_back(fifoCase(file));
  }
  const std::string outvars = "(after computation[\\s\\S]*?";
  const std::string secondXred = outvars + "xred +\\S+ +\\S+ +\\S+\\s+)\\S+";
  const std::vector<std::vector<std::string>> atomLists = {
      {"second xred line inf", secondXred, "$1inf",
       "si.abo: natom is 2, but the outvars lines of \"xred\" hold 3 numbers, 6 expected"},
      {"a third xred line", outvars + "xred +\\S+ +\\S+ +\\S+\\s+\\S+ +\\S+ +\\S+)",
       "$1\n                       5.0E-01  5.0E-01  5.0E-01",
       "si.abo: natom is 2, but the outvars lines of \"xred\" hold 9 numbers, 6 expected"},
      {"typat of three atoms", outvars + "typat +1 +1)", "$1  1",
       "si.abo: natom is 2, but the outvars lines of \"typat\" hold 3 numbers, 2 expected"},
      {"natom 3", outvars + "natom) +2", "$1           3",
       "si.abo: natom is 3, but the outvars lines of \"xred\" hold 6 numbers, 9 expected"},
  };
  for (const auto& list : atomLists) {
    DamageCase atoms = textCase("atom-count", list[0], mainOutput, list[1], list[2]);
    atoms.expectedLogText = list[3];
    cases.push_back(atoms);
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

// How the bands were occupied, as the main output names it: an occopt ABINIT does not know, a
// tsmear that is no width where occopt smears, a fixed moment (spinmagntarget) that is no number,
// that the electrons and bands cannot make or that the occupations do not hold, and a second
// Fermi line. Each is refused by file and field, never taken as a scheme left unknown.
TEST(DamagedABINITCorpus, DamagedOccupationSettingsAreRefusedByName) {
  const std::string name = "fe_fixed_cold";
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "abinit-fe-fixed-cold-whole");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Fe.xml"), copy + "/Fe.xml",
                               boost::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/Fe\\.xml", "Fe.xml"));
  const std::string abo = name + ".abo";
  const std::string target = "(after computation[\\s\\S]*?spinmagntarget) +\\S+";
  const std::string electronsLine = "ERROR: " + abo + ": the line \"electrons:\" gives ";
  const std::string tsmearOfLine = "ERROR: " + abo + ": tsmear of the line \"electrons:\" is ";
  struct Row {
    std::string category, name, pattern, replacement, expectedLogText;
  };
  const std::vector<Row> rows = {
      {"non-finite-nan", "spinmagntarget nan", target, "$1 nan",
       "ERROR: " + abo + ": spinmagntarget is \"nan\", which is not a finite number"},
      {"missing-or-unreadable", "spinmagntarget abc", target, "$1 abc",
       "ERROR: " + abo + ": spinmagntarget is \"abc\", which is not a finite number"},
      {"non-finite-huge", "spinmagntarget inf", target, "$1 inf",
       "ERROR: " + abo + ": spinmagntarget is \"inf\", which is not a finite number"},
      // 16 electrons in 14 bands per channel make a moment of 12 at most
      {"fixed-moment", "spinmagntarget 1e308", target, "$1 1e308",
       "ERROR: " + abo + ": spinmagntarget is 1e308, but 16 electrons (nelect) in 14 bands per spin channel allow "
       "a moment of at most 12"},
      {"fixed-moment", "spinmagntarget 13.0", target, "$1 1.30000000E+01",
       "ERROR: " + abo + ": spinmagntarget is 1.30000000E+01, but 16 electrons"},
      // within range, but not the moment the occupations hold (2.2)
      {"fixed-moment", "spinmagntarget -2.2", target, "$1 -2.20000000E+00",
       "ERROR: " + abo + ": spinmagntarget holds the magnetic moment at "},
      {"fixed-moment", "spinmagntarget 5.0", target, "$1 5.00000000E+00",
       "ERROR: " + abo + ": spinmagntarget holds the magnetic moment at "},
      {"smearing-width", "tsmear 0", "(tsmear:) +\\S+,", "$1 0.00000000E+00,",
       tsmearOfLine + "0 Ha, but a smearing has a positive width (occopt 4 smears with it)"},
      {"smearing-width", "tsmear -0.01", "(tsmear:) +\\S+,", "$1 -1.00000000E-02,",
       tsmearOfLine + "-0.01 Ha, but a smearing has a positive width"},
      {"smearing-width", "tsmear 1e308", "(tsmear:) +\\S+,", "$1 1.00000000E+308,",
       tsmearOfLine + "1e+308 Ha, wider than the "},
      // ABINIT smeared with the tsmear and occopt of the _WFK header, which the main output prints
      {"smearing-width", "tsmear 0.011 in the main output only", "(tsmear:) +\\S+,", "$1 1.10000000E-02,",
       tsmearOfLine + "1.10000000E-02 Hartree, but fe_fixed_cold_o_WFK holds 0.01 Hartree in its header, which does "
                      "not round to it, so the files belong to different calculations or one of them is damaged"},
      {"smearing-width", "tsmear off in its ninth digit in the main output only", "(tsmear:) +\\S+,",
       "$1 1.00000001E-02,", tsmearOfLine + "1.00000001E-02 Hartree, but fe_fixed_cold_o_WFK holds 0.01 Hartree"},
      {"occupation-scheme", "occopt 7 in the main output only", "(occopt:) +\\S+,", "$1 7.00000000E+00,",
       electronsLine + "occopt 7, but fe_fixed_cold_o_WFK holds occopt 4 in its header"},
      // one that occupies without smearing is held to the header's as well
      {"occupation-scheme", "occopt 0 in the main output only", "(occopt:) +\\S+,", "$1 0.00000000E+00,",
       electronsLine + "occopt 0, but fe_fixed_cold_o_WFK holds occopt 4 in its header"},
      {"occupation-scheme", "occopt 1 in the main output only", "(occopt:) +\\S+,", "$1 1.00000000E+00,",
       electronsLine + "occopt 1, but fe_fixed_cold_o_WFK holds occopt 4 in its header"},
      {"occupation-scheme", "occopt 4.5", "(occopt:) +\\S+,", "$1 4.50000000E+00,",
       electronsLine + "occopt 4.5, but ABINIT's occopt is one of the whole numbers 0 to 9"},
      {"occupation-scheme", "occopt -1", "(occopt:) +\\S+,", "$1 -1.00000000E+00,",
       electronsLine + "occopt -1, but ABINIT's occopt is one of the whole numbers 0 to 9"},
      // one rule for a field given more than once: refused by name, never one of them taken
      {"repeated-line", "a second line \"electrons:\" (occopt 7, tsmear 0.05)", "(electrons: [^\\n]*)",
       "$1\nelectrons: {nelect:   1.60000000E+01, charge:   0.00000000E+00, occopt:   7.00000000E+00, tsmear:   "
       "5.00000000E-02, }",
       "ERROR: " + abo + ": the line \"electrons:\" is given 2 times, where ABINIT prints it once, for the one "
       "dataset of the run"},
      {"repeated-value", "occopt given twice in the line \"electrons:\"", "(occopt:) +\\S+,",
       "$1   4.00000000E+00, occopt:   7.00000000E+00,",
       "ERROR: " + abo + ": occopt of the line \"electrons:\" is given 2 times, where ABINIT prints each value of "
       "the line once"},
      {"repeated-value", "spinmagntarget changed in the echo before the computation only",
       "(preprocessed input variables[\\s\\S]*?spinmagntarget) +\\S+", "$1 2.00000000E+00",
       "ERROR: " + abo + ": spinmagntarget is \"2.00000000E+00\" in the echo of the preprocessed input variables "
       "but \"2.20000000E+00\" in the echo of the variables after the computation, where ABINIT echoes the value "
       "the run used in both"},
      {"repeated-line", "spinmagntarget echoed twice after the computation", "(" + target + ")",
       "$1\n   spinmagntarget      2.20000000E+00",
       "ERROR: " + abo + ": spinmagntarget in the echo of the variables after the computation is given 2 times, "
       "where ABINIT echoes each variable once"},
      {"repeated-line", "a Fermi line before the results of a run without prtvol 10",
       "( -+iterations are completed or convergence reached)", " Fermi (or HOMO) energy (hartree) =   0.32692\n$1",
       "ERROR: " + abo + ": \"Fermi (or HOMO) energy (hartree) =\" is given once before the results of the run"},
      {"fermi-level", "a Fermi line in eV 3 eV above the one in Hartree",
       "( Fermi \\(or HOMO\\) energy \\(hartree\\) = +\\S+[^\\n]*)",
       "$1\n Fermi (or HOMO) energy (eV) =  11.89597   Average Vxc (eV)= -11.59182",
       "ERROR: " + abo + ": the Fermi level is 8.8959"},
      {"repeated-line", "a second Fermi line", "( Fermi \\(or HOMO\\) energy \\(hartree\\) = +\\S+)",
       "$1\n Fermi (or HOMO) energy (hartree) =   0.50000",
       "ERROR: " + abo + ": \"Fermi (or HOMO) energy (hartree) =\" is given 2 times, where ABINIT prints the Fermi "
       "level once"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : rows) {
    cases.push_back(expectingLogText(textCase(row.category, row.name, abo, row.pattern, row.replacement),
                                     DamageCase::refused, row.expectedLogText));
  }
  runDamageCorpus(copy, quietControlText, cases);
}

TEST(DamagedABINITCorpus, DamagedTextFilesAreRefused) {
  runDamageCorpus(calculation(), quietControlText, textFileCases());
}

TEST(DamagedABINITCorpus, DamagedWavefunctionFileIsRefused) {
  std::vector<DamageCase> cases = wavefunctionCases();
  for (DamageCase& flip : randomFlipCases(calculation(), wavefunctions, 30, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A plane wave ABINIT lists twice at a k-point, or one it never takes: the coefficients would be
// added onto one plane wave, or put on another, in silence. Refused by file, record and G-vector.
TEST(DamagedABINITCorpus, PlaneWaveListedTwiceOrBeyondTheCutOffIsRefusedByName) {
  DamageCase repeated;
  repeated.name = wavefunctions + " plane wave 531 of k-point 1 given the G-vector of plane wave 4";
  repeated.category = "planewave-repeated";
  repeated.outcome = DamageCase::refused;
  // the header has 8 records: the G-vectors of k-point 1 are record 9
  repeated.apply = [](const std::string& folder) {
    const std::string path = folder + "/" + wavefunctions;
    const std::uintmax_t gvectors = damage::fortranRecordPayload(path, 9);
    damage::overwriteBytes(path, gvectors + 12 * 530, damage::bytesAt(path, gvectors + 12 * 3, 12));
  };
  repeated.expectedLogText = "ERROR: si_o_WFK: record 9: G-vector (3, 0, 0) of k-point 1 is listed twice (plane waves "
                             "4 and 531), where ABINIT lists each plane wave once: si_o_WFK is damaged";
  // one step further out along a: (4, 0, 0) becomes (5, 0, 0), which the sphere does not hold
  DamageCase beyond;
  beyond.name = wavefunctions + " plane wave 5 of k-point 1 moved from G (4, 0, 0) to (5, 0, 0)";
  beyond.category = "planewave-cut-off";
  beyond.outcome = DamageCase::refused;
  beyond.apply = [](const std::string& folder) {
    const std::string path = folder + "/" + wavefunctions;
    damage::overwriteValue(path, damage::fortranRecordPayload(path, 9) + 12 * 4, std::int32_t{5});
  };
  beyond.expectedLogText = "ERROR: si_o_WFK: record 9: G-vector (5, 0, 0) (plane wave 5 of k-point 1) has a kinetic "
                           "energy of ";
  runDamageCorpus(calculation(), quietControlText, {repeated, beyond});
}

// Every field of the _WFK header that lays out the rest of it, damaged alone: the header form
// and fform of record 0, the counts of record 1 that size records 2 and 3 and the data set
// records, and the nband and istwfk of record 2 (nband adds up to bantot; istwfk tells how a
// k-point's plane waves are stored). Each is refused by the field, where
// reading on would take the k-points of the _EIG file, or the bands of other records, in silence.
TEST(DamagedABINITCorpus, HeaderFieldsThatLayOutTheFileAreRefusedByName) {
  const std::string file = wavefunctions;
  struct Row {
    std::string name;
    std::uintmax_t record, offset;
    std::int32_t value;
    std::string said;
  };
  const std::string record1 = "ERROR: " + file + ": record 1 gives ";
  const std::string record2 = ", but record 2 holds 3956 bytes, which ABINIT writes for ";
  const std::vector<Row> rows = {
      {"fform 3", 0, 12, 3, "ERROR: " + file + ": record 0 gives fform 3, where ABINIT writes fform 2"},
      {"headform 81", 0, 8, 81, "ERROR: " + file + ": record 0 gives headform 81, which is none of the header forms"},
      {"headform 57", 0, 8, 57, "ERROR: " + file + ": record 7, the first after the header of headform 57 (record 0) "
                                "with npsp 1 and usepaw 1 (record 1), holds 288 bytes"},
      {"bantot 65", 1, 0, 65, record1 + "bantot 65" + record2 + "bantot 64 with the other counts of record 1 as given"},
      {"bantot 72", 1, 0, 72, record1 + "bantot 72" + record2 + "bantot 64"},
      {"bantot 63", 1, 0, 63, record1 + "bantot 63" + record2 + "bantot 64"},
      {"nkpt 7", 1, 32, 7, record1 + "nkpt 7" + record2 + "nkpt 8"},
      {"nkpt 9", 1, 32, 9, record1 + "nkpt 9" + record2 + "nkpt 8"},
      {"nsppol 2", 1, 44, 2, record1 + "nsppol 2" + record2 + "nsppol 1"},
      {"nsym 47", 1, 48, 47, record1 + "nsym 47" + record2 + "nsym 48"},
      {"nsym 0", 1, 48, 0, record1 + "nsym 0, but ABINIT counts the identity among the symmetry operations"},
      {"natom 3", 1, 16, 3, record1 + "natom 3 and ntypat 1, which lay out record 3"},
      {"nspinor 2", 1, 40, 2, record1 + "nspinor 2 (spinor wavefunctions, two components per band); only nspinor 1"},
      {"nspinor 0", 1, 40, 0, record1 + "nspinor 0, where ABINIT writes 1 or 2 (spinor wavefunctions)"},
      {"usepaw 0", 1, 68, 0, record1 + "usepaw 0, but the header record of data set 1 gives pspcod 17, a PAW data set"},
      {"nband of k-point 1 in record 2 9", 2, 4 * 8, 9,
       record1 + "bantot 64, but the nband of its 8 k-points and spins in record 2 add up to 65"},
      {"nkpt 0", 1, 32, 0, record1 + "nkpt 0, but ABINIT writes the wavefunctions of 1 k-point at least"},
      {"nkpt -8", 1, 32, -8, record1 + "nkpt -8, but ABINIT writes the wavefunctions of 1 k-point at least"},
      {"nsppol 0", 1, 44, 0, record1 + "nsppol 0, where ABINIT writes 1 (one spin channel) or 2 (two)"},
      {"nsppol -1", 1, 44, -1, record1 + "nsppol -1, where ABINIT writes 1 (one spin channel) or 2 (two)"},
      {"nsppol 9", 1, 44, 9, record1 + "nsppol 9, where ABINIT writes 1 (one spin channel) or 2 (two)"},
      {"istwfk of k-point 1 0", 2, 0, 0,
       "ERROR: " + file + ": record 2 gives istwfk 0 for k-point 1, where ABINIT writes one of its storage modes 1 "
       "to 9: " + file + " is damaged"},
      {"istwfk of k-point 2 -1", 2, 4, -1,
       "ERROR: " + file + ": record 2 gives istwfk -1 for k-point 2, where ABINIT writes one of its storage modes 1 "
       "to 9"},
      {"istwfk of k-point 1 2147483647", 2, 0, std::numeric_limits<std::int32_t>::max(),
       "ERROR: " + file + ": record 2 gives istwfk 2147483647 for k-point 1, where ABINIT writes"},
      // the npw of the first k-point's group (record 8) below the 531 G-vectors its record lists:
      // each band was read as its first npw coefficients (spillings 13.24 % and 21.11 % for 11.90 %)
      {"npw of k-point 1 530", 8, 0, 530,
       "ERROR: " + file + ": k-point 1 has npw 530, but its G-vector record holds 531 G-vectors"},
      {"npw of k-point 1 9", 8, 0, 9, "ERROR: " + file + ": k-point 1 has npw 9, but its G-vector record holds 531"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : rows) {
    const std::uintmax_t record = row.record, offset = row.offset;
    const std::int32_t value = row.value;
    DamageCase damaged = fileCase("header-layout", file + " " + row.name, [file, record, offset, value](const std::string& f) {
      const std::string path = f + "/" + file;
      damage::overwriteValue(path, damage::fortranRecordPayload(path, record) + offset, value);
    });
    damaged.expectedLogText = row.said;
    cases.push_back(damaged);
  }
  // The weight of k-point 1 from 0.015625 to 0.02 alike in the header, the _EIG file and the
  // main output's echo: the weights add up to 1.004375, where ABINIT divides them by their sum.
  DamageCase weight = fileCase("kpoint-weight", "weight of k-point 1 0.02 in every file", [file](const std::string& f) {
    const std::string path = f + "/" + file;
    const std::uintmax_t arrays = damage::fortranRecordPayload(path, 2);
    damage::overwriteValue(path, arrays + 3956 - 8 * 8, 0.02);
    ASSERT_TRUE(damage::replaceFirst(f + "/" + eigenvalueFile, "wtk=  0\\.01563", "wtk=  0.02000"));
    for (int echo = 0; echo < 2; ++echo) {
      ASSERT_TRUE(damage::replaceFirst(f + "/" + mainOutput, "(wtk +)0\\.01563", "$010.02000"));
    }
  });
  weight.expectedLogText = "ERROR: " + file + ": the k-point weights wtk of the header add up to 1.004375, where "
                           "ABINIT divides them by their sum";
  cases.push_back(weight);
  // 1e-12 more in the header alone, far below the _EIG file's print but far above the rounding
  // of ABINIT's division by the sum (under 2e-15 for 8 weights)
  DamageCase slightly = fileCase("kpoint-weight", "weight of k-point 1 1e-12 higher in the header",
                                 [file](const std::string& f) {
                                   const std::string path = f + "/" + file;
                                   const std::uintmax_t at = damage::fortranRecordPayload(path, 2) + 3956 - 8 * 8;
                                   damage::overwriteValue(path, at, damage::storedValue<double>(path, at) + 1e-12);
                                 });
  slightly.expectedLogText = "ERROR: " + file + ": the k-point weights wtk of the header add up to 1.00000000000";
  cases.push_back(slightly);
  runDamageCorpus(calculation(), quietControlText, cases);
}

TEST(DamagedABINITCorpus, DamagedGridsOfTheEarlierDataSetFormAreRefusedByFileAndField) {
  runDamageCorpus(calculationWithDataSets("al_setup", {"Al.GGA-PBE-paw.abinit.xml"}), quietControlText,
                  earlierFormDataSetCases());
}

// ABINIT reads one data set line of the "files" file per atom type, in the types' order.
TEST(DamagedABINITCorpus, DataSetLinesOtherThanOnePerTypeAreNamedByTheirCount) {
  const std::string files = "si_two_psp.files";
  std::vector<DamageCase> cases;
  DamageCase fewer = fileCase("data-set-count", files + " without its last data set line", [files](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + files, "\nSi\\.xml\\s*$", "\n"));
  });
  fewer.expectedLogText = "ERROR: si_two_psp.files names 1 PAW data set (lines 6 and later), but si_two_psp.abo gives "
                          "2 atom types (ntypat, znucl): ABINIT reads one data set line for each type";
  cases.push_back(fewer);
  DamageCase more = fileCase("data-set-count", files + " with a third data set line", [files](const std::string& folder) {
    std::ofstream(folder + "/" + files, std::ios::app) << "Si.xml\n";
  });
  more.outcome = DamageCase::warnedAndFinished;
  more.expectedLogText = "WARNING: si_two_psp.files names 3 PAW data sets (lines 6 and later), but si_two_psp.abo "
                         "gives 2 atom types (ntypat, znucl): ABINIT reads one data set line for each type, so the "
                         "first 2 only; the lines after them are not read";
  more.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  cases.push_back(more);
  runDamageCorpus(calculationWithDataSets("si_two_psp", {"Si_paw_pw_12el.xml", "Si.xml"}), quietControlText, cases);
}

TEST(DamagedABINITCorpus, DamagedDataSetIsRefused) {
  std::vector<DamageCase> cases = dataSetCases();
  for (DamageCase& methodCase : dataSetMethodCases()) cases.push_back(methodCase);
  for (DamageCase& flip : randomFlipCases(calculation(), dataSet, 31, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
  // A data set not made by atompaw is dual by no rule its file gives, and its all-electron waves
  // enter no relation inside the PAW radius; the digest the calculation recorded shows a change.
  const std::string translated = "Fe-paw-abinit.xml";
  const std::string changedDataSet = "ERROR: Fe-paw-abinit.xml: the MD5 digest of the data set file is ";
  runDamageCorpus(calculationWithDataSets("fe_paw_abinit", {translated}), quietControlText,
                  {arrayValuesCase("digest", "projector of state 1 off in its 4th digit at point 300", translated,
                                   {{"<projector_function state=   \"1\"", 300, "5.8861019001461200E+00"}},
                                   changedDataSet),
                   arrayValuesCase("digest", "all-electron wave of state 5 1e30 at point 400", translated,
                                   {{"<ae_partial_wave state=   \"5\"", 400, "1e30"}}, changedDataSet)});
}

// A state given twice would be a projector that no function fills: refused by its id in either
// form of the data sets, bound or unbound, whether or not the calculation ran with the changed set.
TEST(DamagedABINITCorpus, StateGivenTwiceIsRefusedByItsId) {
  struct Row {
    std::string fixture, file, wfk, state, line;
  };
  const std::vector<Row> rows = {
      {"si", dataSet, wavefunctions, "Si1", "<state n=\" 3\" l=\"0\""},
      {"si", dataSet, wavefunctions, "Si2", "<state        l=\"0\""},
      {"si", dataSet, wavefunctions, "Si3", "<state n=\" 3\" l=\"1\""},
      {"si", dataSet, wavefunctions, "Si4", "<state        l=\"1\""},
      {"h2", "H.xml", "h2_o_WFK", "H1", "<state n=\" 1\" l=\"0\""},
      {"al_setup", "Al.GGA-PBE-paw.abinit.xml", "al_setup_o_WFK", "Al1", "<state n=\" 3\" l=\"0\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture + " " + row.state);
    DamageCase twice = textCase("repeated-id", "state " + row.state + " given twice", row.file,
                                "(\\s*" + std::regex_replace(row.line, std::regex("[\"]"), "\\\"") + "[^\\n]*)", "$1$1");
    twice.expectedLogText = "ERROR: " + row.file + ": valence_states gives the state \"" + row.state + "\" twice";
    const std::string folder =
        row.fixture == "si" ? calculation() : calculationWithDataSets(row.fixture, {row.file});
    runDamageCorpus(folder, quietControlText, {twice, runWithTheChangedDataSet(twice, row.file, row.wfk)});
  }
}

// A grid too short for Simpson's rule, by which ABINIT and its generators integrate, is refused
// even in a calculation run with it; a projector value past the PAW radius below the rounding of
// the projector shifts no pair of the rule of duality, at a point of either parity (the change
// shows in the digest alone).
TEST(DamagedABINITCorpus, GridTooShortForItsRuleIsRefusedAndATermBelowRoundingFlipsNoVerdict) {
  std::vector<DamageCase> cases;
  const std::string tooShort = "Si.xml: radial grid short has 2 points (istart 0 to iend 1); Simpson's rule";
  DamageCase twoPoints = fileCase("grid-count", dataSet + " projector of Si1 on a grid of 2 points",
                                  [](const std::string& folder) {
                                    ASSERT_TRUE(damage::replaceFirst(
                                        folder + "/" + dataSet,
                                        "<projector_function state= \"Si1\" grid=\"log1\">[^<]*",
                                        "<radial_grid eq=\"r=a*(exp(d*i)-1)\" a=\" 4.3309254207421976E-04\" "
                                        "d=\" 6.0632955890390769E-03\" istart=\"0\" iend=\"1\" id=\"short\"/>\n"
                                        "<projector_function state= \"Si1\" grid=\"short\"> 1.0 2.0 "));
                                  });
  twoPoints.expectedLogText = tooShort;
  cases.push_back(runWithTheChangedDataSet(twoPoints));
  DamageCase iend = textCase("grid-count", "iend 1 on the partial waves' grid log1", dataSet, "iend=\" 2000\"",
                             "iend=\"1\"");
  iend.expectedLogText = "Si.xml: radial grid log1 has 2 points (istart 0 to iend 1); Simpson's rule";
  cases.push_back(runWithTheChangedDataSet(iend));
  const std::string changedDataSet = "ERROR: Si.xml: the MD5 digest of the data set file is ";
  for (const std::size_t point : {1500, 1501}) {
    for (const char* value : {"1e-20", "1e-300"}) {
      cases.push_back(arrayValuesCase("digest",
                                      std::string("projector of Si1 ") + value + " at point " + std::to_string(point) +
                                          ", beyond the PAW radius",
                                      dataSet, {{"<projector_function state= \"Si1\"", point, value}}, changedDataSet));
    }
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A data set whose MD5 digest is the one the calculation recorded is the data set it read:
// a relation of the PAW method that its values break is reported, and the run finishes.
TEST(DamagedABINITCorpus, BreachOfTheMethodInTheCalculationsOwnDataSetIsReported) {
  const std::string own = ". Its MD5 digest is the one si_o_WFK records of the data set the calculation read";
  std::vector<DamageCase> cases = {
      arrayValuesCase("duality", "projector of Si1 off in its 6th digit at point 1000", dataSet,
                      {{"<projector_function state= \"Si1\"", 1000, "-3.3996261046965362E+01"}},
                      "WARNING: Si.xml: the projector_function of \"Si1\" and the pseudo_partial_wave of \"Si1\" "
                      "integrate to "),
      arrayValuesCase("paw-radius", "projector of Si1 1e3 at point 1500, beyond the PAW radius", dataSet,
                      {{"<projector_function state= \"Si1\"", 1500, "1e3"}},
                      "WARNING: Si.xml: the projector_function of \"Si1\" is 1000 at radius "),
      arrayValuesCase("paw-radius", "all-electron wave of Si1 times 100 at point 1386", dataSet,
                      {{"<ae_partial_wave state= \"Si1\"", 1386, "3.7966188208935886E+01"}},
                      "WARNING: Si.xml: at radius "),
  };
  // the report says what makes the data set the calculation's own
  cases.push_back(cases.front());
  cases.back().name += ", its report";
  cases.back().expectedLogText = own;
  for (DamageCase& c : cases) {
    c = runWithTheChangedDataSet(c);
    c.outcome = DamageCase::warnedAndFinished;
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

namespace {

//! a copy of the fixture name with its data set dataSet beside it, so that it is complete on its own
std::string fixtureWithDataSet(const std::string& name, const std::string& dataSet) {
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), "abinit-" + name + "-whole");
  boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/" + dataSet), copy + "/" + dataSet,
                               boost::filesystem::copy_options::overwrite_existing);
  if (!damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/" + dataSet, dataSet)) {
    throw std::runtime_error("the files file names no ../psp/" + dataSet);
  }
  return copy;
}

//! exchanges the eigenvalue-and-occupation records of the two spin channels of every k-point
//! of a _WFK file whose k-points all hold bands bands: each such record of 2 bands doubles
//! follows the record of 3 integers that opens its k-point
void exchangeChannelsBandRecords(const std::string& file, int bands) {
  const auto payloadLength = [&](std::uintmax_t at) {
    return static_cast<std::uintmax_t>(damage::storedValue<std::int32_t>(file, at - 4));
  };
  std::vector<std::uintmax_t> records;
  std::vector<std::uintmax_t> lengths;
  try {
    for (std::uintmax_t record = 0;; ++record) {
      const std::uintmax_t at = damage::fortranRecordPayload(file, record);
      lengths.push_back(payloadLength(at));
      if (record >= 2 && lengths[record - 2] == 12 && lengths[record] == 16u * static_cast<std::uintmax_t>(bands)) {
        records.push_back(at);
      }
    }
  } catch (const std::exception&) {
    // past the last record
  }
  ASSERT_FALSE(records.empty());
  ASSERT_EQ(records.size() % 2, 0u);
  std::fstream wfk(file, std::ios::in | std::ios::out | std::ios::binary);
  const std::size_t kpoints = records.size() / 2;
  const std::size_t bytes = 16u * static_cast<std::size_t>(bands);
  for (std::size_t k = 0; k < kpoints; ++k) {
    std::vector<char> up(bytes), down(bytes);
    wfk.seekg(static_cast<std::streamoff>(records[k]));
    wfk.read(up.data(), static_cast<std::streamsize>(bytes));
    wfk.seekg(static_cast<std::streamoff>(records[k + kpoints]));
    wfk.read(down.data(), static_cast<std::streamsize>(bytes));
    wfk.seekp(static_cast<std::streamoff>(records[k]));
    wfk.write(down.data(), static_cast<std::streamsize>(bytes));
    wfk.seekp(static_cast<std::streamoff>(records[k + kpoints]));
    wfk.write(up.data(), static_cast<std::streamsize>(bytes));
  }
}

//! exchanges the lists of band energies of the two spin channels of an _EIG file (each
//! channel's "kpt#" lines and energies, under the unit line that names the channel)
void exchangeChannelsEnergyLists(const std::string& file) {
  std::string text = readWholeFile(file);
  const std::size_t upLine = text.find("SPIN UP:");
  const std::size_t downLine = text.find("SPIN DOWN:");
  ASSERT_NE(upLine, std::string::npos);
  ASSERT_NE(downLine, std::string::npos);
  const std::size_t upStart = text.find('\n', upLine) + 1;
  const std::size_t downHeader = text.rfind('\n', downLine) + 1;
  const std::size_t downStart = text.find('\n', downLine) + 1;
  text = text.substr(0, upStart) + text.substr(downStart) + text.substr(downHeader, downStart - downHeader) +
         text.substr(upStart, downHeader - upStart);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

//! adds delta to the double at byte offset of file
void moveStoredDouble(const std::string& file, std::uintmax_t offset, double delta) {
  damage::overwriteValue(file, offset, damage::storedValue<double>(file, offset) + delta);
}

}  // namespace

// Runs that held the magnetic moment fixed: the occupations hold the moment, and with fixed
// occupations the level printed is the highest occupied state's energy.
TEST(DamagedABINITCorpus, FixedMomentAndHighestOccupiedLevelAtOddsWithTheOccupationsAreRefusedByName) {
  struct Case {
    std::string fixture;
    std::string dataSet;
    std::string name;
    std::function<void(const std::string&)> apply;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      {"fe_fixed_cold", "Fe.xml", "fe_fixed_cold_o_WFK and _EIG with the channels' band records exchanged",
       [](const std::string& folder) {
         exchangeChannelsBandRecords(folder + "/fe_fixed_cold_o_WFK", 14);
         exchangeChannelsEnergyLists(folder + "/fe_fixed_cold_o_EIG");
       },
       "ERROR: fe_fixed_cold.abo: spinmagntarget holds the magnetic moment at 2.2 Bohr magnetons, but the "
       "occupations of fe_fixed_cold_o_WFK hold 6.9"},
      {"si_triplet_fixed", "Si.xml", "si_triplet_fixed.abo Fermi (or HOMO) energy 3 eV higher",
       [](const std::string& folder) {
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_triplet_fixed.abo", "(\\(hartree\\) =) +0\\.27173",
                                          "$1   0.38198"));
       },
       "ERROR: si_triplet_fixed.abo: the Fermi level (\"Fermi (or HOMO) energy\") is 10.39"},
      // Fermi-Dirac never fills a state past full (ABINIT's table, some 1e-17 below 0 at its ends), and
      // the file holds what ABINIT computed in full
      {"fe_fixed", "Fe.xml", "fe_fixed_o_WFK occupation of band 1 of k-point 1 1.000001",
       [](const std::string& folder) {
         const std::string path = folder + "/fe_fixed_o_WFK";
         damage::overwriteValue(path, damage::fortranRecordPayload(path, 10) + 14 * 8, 1.000001);
       },
       "ERROR: fe_fixed_o_WFK: band 1 of k-point 1 of spin 1, occupation is 1.0000009999999999, outside what a band "
       "can hold under Fermi-Dirac smearing (-4.04014524547e-17 to 1)"},
  };
  for (const Case& c : table) {
    DamageCase damageCase = fileCase("fermi-level", c.name, c.apply);
    damageCase.expectedLogText = c.expectedLogText;
    runDamageCorpus(fixtureWithDataSet(c.fixture, c.dataSet), quietControlText, {damageCase});
  }
}

// Prescribed occupations (occopt 0 and 2): ABINIT writes them as given to the _WFK and, to six
// decimals, to the occ of its main output, which must agree.
TEST(DamagedABINITCorpus, PrescribedOccupationsAtOddsWithTheEchoedOccAreRefusedByName) {
  const std::string afterComputation = "(after computation[\\s\\S]*?";
  const auto onOcc = [&](const std::string& fixture, const std::string& pattern, const std::string& replacement) {
    return [=](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(folder + "/" + fixture + ".abo", afterComputation + ")" + pattern,
                                       "$1" + replacement));
    };
  };
  const std::string spinField = "ERROR: si_prescribed_spin.abo: occ in the echo of the variables after the computation ";
  struct Case {
    std::string fixture, name;
    std::function<void(const std::string&)> apply;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      // occopt 0: one list for every k-point
      {"si_excited", "occ of band 3 2", onOcc("si_excited", "(occ +2\\.000000  2\\.000000)  0\\.000000", "$2  2.000000"),
       "ERROR: si_excited.abo: occ in the echo of the variables after the computation gives 2.000000 for band 3 of "
       "spin 1 at every k-point, but si_excited_o_WFK holds 0 at k-point 1: ABINIT writes the prescribed "
       "occupations (occopt 0) to both as given"},
      {"si_excited", "occ without its last band", onOcc("si_excited", "( +0\\.000000)  0\\.000000\n", "$2\n"),
       "ERROR: si_excited.abo: occ in the echo of the variables after the computation gives 7 occupations, where "
       "occopt 0 over the 8 k-points and 1 spin channel of si_excited_o_WFK prescribes 8"},
      // occopt 2: a list for each k-point of each spin; one unit of the sixth decimal is beyond its rounding
      {"si_prescribed_spin", "occ 0.75 one unit higher", onOcc("si_prescribed_spin", "0\\.750000", "0.750001"),
       spinField + "gives 0.750001 for band 3 of spin 2 at k-point 3, but si_prescribed_spin_o_WFK holds 0.75 at "
                   "k-point 3"},
      {"si_prescribed_spin", "occ of band 5 at k-point 1 halved",
       onOcc("si_prescribed_spin", "(1\\.000000  1\\.000000  1\\.000000  1\\.000000)  1\\.000000",
             "$2  0.500000"),
       spinField + "gives 0.500000 for band 5 of spin 1 at k-point 1"},
      {"si_prescribed_spin", "occ with a word that is no number", onOcc("si_prescribed_spin", "0\\.250000", "0.25x"),
       spinField + "holds \"0.25x\", which is not an occupation"},
      {"si_prescribed_spin", "si_prescribed_spin_o_WFK occupation of band 3 of k-point 3 of spin 2 0.5",
       [](const std::string& folder) {
         const std::string path = folder + "/si_prescribed_spin_o_WFK";
         // record 75 holds the 10 energies and 10 occupations of the last k-point of spin 2
         damage::overwriteValue(path, damage::fortranRecordPayload(path, 75) + 12 * 8, 0.5);
       },
       spinField + "gives 0.750000 for band 3 of spin 2 at k-point 3, but si_prescribed_spin_o_WFK holds 0.5 at "
                   "k-point 3"},
  };
  for (const Case& c : table) {
    DamageCase damageCase = fileCase("prescribed-occupations", c.fixture + " " + c.name, c.apply);
    damageCase.expectedLogText = c.expectedLogText;
    runDamageCorpus(fixtureWithDataSet(c.fixture, "Si.xml"), quietControlText, {damageCase});
  }
}

// The occupations of the _WFK add up to nelect under every scheme: ABINIT finds the level of a
// smearing where they hold it, fills fixed occupations band by band with it and takes prescribed
// ones only where they hold it. A state of the cold-smeared metal moved up and emptied, as the
// smearing would leave it there, a tenth of an electron taken from the highest full band of the
// insulator at every k-point, and a prescribed occupation lowered in the _WFK and its echo alike
// hold other counts, and are refused naming both.
TEST(DamagedABINITCorpus, OccupationsThatDoNotHoldTheElectronCountAreRefusedByName) {
  //! sets the value at byte offset of record of the fixture's _WFK to what change makes of it
  const auto changeValue = [](const std::string& folder, const std::string& file, std::uintmax_t record,
                              std::uintmax_t offset, const std::function<double(double)>& change) {
    const std::string path = folder + "/" + file;
    const std::uintmax_t at = damage::fortranRecordPayload(path, record) + offset;
    damage::overwriteValue(path, at, change(damage::storedValue<double>(path, at)));
  };
  struct Case {
    std::string fixture, name;
    std::function<void(const std::string&)> apply;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      // record 55 holds the 6 energies and 6 occupations of k-point 6, whose band 3 holds 0.5
      {"si_metal_cold", "si_metal_cold_o_WFK band 3 of k-point 6 0.1 Ha higher and empty",
       [changeValue](const std::string& folder) {
         changeValue(folder, "si_metal_cold_o_WFK", 55, 2 * 8, [](double energy) { return energy + 0.1; });
         changeValue(folder, "si_metal_cold_o_WFK", 55, 8 * 8, [](double) { return 0.0; });
         // _EIG prints the same energies, and must keep agreeing with the _WFK
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_metal_cold_o_EIG",
                                          "(kpt#   6,[^\\n]*\\n\\s+\\S+\\s+\\S+\\s+)0\\.37563", "$10.47563"));
       },
       "ERROR: si_metal_cold.abo: the Fermi level (\"Fermi (or HOMO) energy\") is 10.161275 eV, but the occupations "
       "of si_metal_cold_o_WFK (cold smearing, occopt 4 and tsmear 0.01 Ha in si_metal_cold.abo) hold 3.9062534 "
       "electrons per cell, not the 4 of the calculation (si_metal_cold_o_WFK: nelect of its header)"},
      // records 10, 21, ... 87 hold the 8 energies and 8 occupations of the 8 k-points
      {"si", "si_o_WFK band 4 holding 1.9 at every k-point",
       [changeValue](const std::string& folder) {
         for (std::uintmax_t k = 0; k < 8; ++k) {
           changeValue(folder, "si_o_WFK", 10 + 11 * k, 11 * 8, [](double) { return 1.9; });
         }
       },
       "hold 7.9 electrons per cell, not the 8 of the calculation (si_o_WFK: nelect of its header)"},
      // record 75 holds the 10 energies and 10 occupations of the last k-point of spin 2, the
      // first 0.75 of the echo that state's
      {"si_prescribed_spin", "occupation of band 3 of k-point 3 of spin 2 0.5 in the _WFK and the echo",
       [changeValue](const std::string& folder) {
         changeValue(folder, "si_prescribed_spin_o_WFK", 75, 12 * 8, [](double) { return 0.5; });
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_prescribed_spin.abo", "(after computation[\\s\\S]*?)0\\.750000",
                                          "$10.500000"));
       },
       "not the 8 of the calculation (si_prescribed_spin_o_WFK: nelect of its header)"},
  };
  for (const Case& c : table) {
    DamageCase damageCase = fileCase("electron-count", c.fixture + " " + c.name, c.apply);
    damageCase.expectedLogText = c.expectedLogText;
    runDamageCorpus(fixtureWithDataSet(c.fixture, "Si.xml"), quietControlText, {damageCase});
  }
}

// A single smearing: ABINIT computes every state's occupation from its table of the smearing at
// the one level, which the state filled closest to half fixes. A full state of k-point 3 (band 1,
// record 28) moved by 2e-5 or by 2e-9 electrons, within what a band can hold but far beyond what
// another build of ABINIT may round otherwise (some 1e-11 of a state), is refused for every
// smearing, naming the _WFK; the second lay within the 1e-6 of a state allowed before the table.
TEST(DamagedABINITCorpus, SingleSmearedOccupationAtOddsWithTheLevelIsRefusedByName) {
  struct Case {
    std::string fixture, occupationsOf;
  };
  const std::vector<Case> table = {
      {"si_metal_fd", "of spin channel 1 under Fermi-Dirac smearing"},
      {"si_metal_gauss", "under Gaussian smearing"},
      {"si_metal_mp", "under Methfessel-Paxton smearing of order 1"},
      {"si_metal_cold", "under cold smearing"},
      {"si_metal_cold5", "under cold smearing"},
      {"si_metal_uniform", "under uniform smearing"},
  };
  for (const Case& c : table) {
    const std::string wfk = c.fixture + "_o_WFK";
    for (const double moved : {-2e-5, -2e-9}) {
      std::ostringstream name;
      name << c.fixture << " band 1 of k-point 3 moved by " << moved << " electrons";
      DamageCase damageCase = fileCase("fermi-level", name.str(), [wfk, moved](const std::string& folder) {
        const std::string path = folder + "/" + wfk;
        moveStoredDouble(path, damage::fortranRecordPayload(path, 28) + 6 * 8, moved);
      });
      damageCase.expectedLogText = "ERROR: " + wfk + ": the occupations " + c.occupationsOf + " of width ";
      runDamageCorpus(fixtureWithDataSet(c.fixture, "Si.xml"), quietControlText, {damageCase});
    }
  }
}

// A state that lies from what its smearing gives it by less than the eight figures of the
// message shows as many more as tell the two apart.
TEST(DamagedABINITCorpus, OccupationAtOddsWithTheLevelIsPrintedToTheDigitsThatDiffer) {
  DamageCase damageCase = fileCase("fermi-level", "si_metal_cold band 1 of k-point 3 moved by -2e-9 electrons, printed",
                                   [](const std::string& folder) {
                                     const std::string path = folder + "/si_metal_cold_o_WFK";
                                     moveStoredDouble(path, damage::fortranRecordPayload(path, 28) + 6 * 8, -2e-9);
                                   });
  damageCase.expectedLogText = "(band 1) would hold 1 of what it can hold, but it holds 0.999999999; every state";
  runDamageCorpus(fixtureWithDataSet("si_metal_cold", "Si.xml"), quietControlText, {damageCase});
}

// Uniform smearing: ABINIT's rounded corners let an empty state dip a little below 0 near an
// edge of the box, but only where its table says so; this state lies far past the edge.
TEST(DamagedABINITCorpus, UniformOccupationBelowWhatItsTableGivesIsRefused) {
  DamageCase damageCase = fileCase("fermi-level", "si_metal_uniform band 6 of k-point 3 moved to -2e-6 electrons",
                                   [](const std::string& folder) {
                                     const std::string path = folder + "/si_metal_uniform_o_WFK";
                                     moveStoredDouble(path, damage::fortranRecordPayload(path, 28) + 11 * 8, -2e-6);
                                   });
  damageCase.expectedLogText =
      "ERROR: si_metal_uniform_o_WFK: the occupations under uniform smearing of width 0.27211384 eV (occopt 8 and "
      "tsmear 0.01 Ha in si_metal_uniform.abo) put the Fermi level at 10.153327 eV (the state at 10.221355 eV holds "
      "0.25 of what it can hold), where the state at 21.354905 eV (band 6) would hold 0 of what it can hold, but it "
      "holds -1e-06";
  runDamageCorpus(fixtureWithDataSet("si_metal_uniform", "Si.xml"), quietControlText, {damageCase});
}

// Double smearing (tphysel): the occupations fix the level, which the main output must give to
// within tsmear + tphysel, and every state's occupation at it, which another tphysel would not
// give. ABINIT re-smears only occopt 4 to 8.
TEST(DamagedABINITCorpus, DoubleSmearedLevelAndWidthsAtOddsWithTheOccupationsAreRefusedByName) {
  const std::string afterComputation = "(after computation[\\s\\S]*?";
  // tphysel changed in the main output and, unless onlyPrinted, in the _WFK header as well
  const auto onTphysel = [&](const std::string& level, const std::string& tphysel, bool onlyPrinted = false,
                             const std::string& fixture = "si_metal_tphysel") {
    return [=](const std::string& folder) {
      const std::string abo = folder + "/" + fixture + ".abo";
      if (!level.empty()) {
        ASSERT_TRUE(damage::replaceFirst(abo, "(\\(hartree\\) =) +0\\.36221", "$1   " + level));
      }
      if (!tphysel.empty()) {
        ASSERT_TRUE(damage::replaceFirst(abo, afterComputation + "tphysel) +\\S+", "$1 " + tphysel));
        const std::string wavefunctions = folder + "/" + fixture + "_o_WFK";
        if (!onlyPrinted) {
          damage::overwriteValue(wavefunctions, damage::fortranRecordPayload(wavefunctions, 1) + 208, std::stod(tphysel));
        }
      }
    };
  };
  const std::string levelSaid = "ERROR: si_metal_tphysel.abo: the Fermi level (\"Fermi (or HOMO) energy\") is ";
  const std::string occupationsSaid = "ERROR: si_metal_tphysel_o_WFK: the occupations under Gaussian smearing re-smearing "
                                      "Fermi-Dirac of width 0.054422768 eV and ";
  struct Case {
    std::string fixture, name;
    std::function<void(const std::string&)> apply;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      {"si_metal_tphysel", "Fermi level 0.30 Ha", onTphysel("0.30000", ""),
       levelSaid + "8.1634152 eV, but the occupations of si_metal_tphysel_o_WFK under Gaussian smearing re-smearing "
                   "Fermi-Dirac of width 0.054422768 eV (occopt 7, tsmear 0.002 Ha and tphysel 0.03 Ha in "
                   "si_metal_tphysel.abo) put it at 9.8563492 eV"},
      {"si_metal_tphysel", "Fermi level 0.40 Ha", onTphysel("0.40000", ""), levelSaid + "10.884554 eV"},
      {"si_metal_tphysel", "Fermi level 0.50 Ha", onTphysel("0.50000", ""), levelSaid + "13.605692 eV"},
      // a physical temperature is a width like tsmear, held to the energies of the calculation
      {"si_metal_tphysel", "tphysel 1e3", onTphysel("", "1.00000000E+03"),
       "ERROR: si_metal_tphysel.abo: tphysel of the outvars is 1000 Ha, wider than the "},
      {"si_metal_tphysel", "tphysel 1e10", onTphysel("", "1.00000000E+10"),
       "ERROR: si_metal_tphysel.abo: tphysel of the outvars is 10000000000 Ha, wider than the 3176.9107088387823 eV "},
      // in both echoes of the main output and in the _WFK header
      {"si_metal_tphysel_uniform", "tphysel 1e100 in both files",
       [=](const std::string& folder) {
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_metal_tphysel_uniform.abo", "(tphysel) +4\\.00000000E-03",
                                          "$1      1.00000000E+100"));
         onTphysel("", "1.00000000E+100", false, "si_metal_tphysel_uniform")(folder);
       },
       "ERROR: si_metal_tphysel_uniform.abo: tphysel of the outvars is 1e+100 Ha, wider than the "},
      // so small beside tsmear that ABINIT's sum of the convolution meets no point
      {"si_metal_tphysel", "tphysel 1e-300", onTphysel("", "1.00000000E-300"),
       "ERROR: si_metal_tphysel.abo: tphysel 1e-300 Ha beside tsmear 0.002 Ha (occopt 7): ABINIT's table of Gaussian "
       "smearing re-smearing Fermi-Dirac cannot resolve a Fermi-Dirac width of 2.72e-299 eV beside a smearing of "
       "0.0544 eV"},
      {"si_metal_tphysel", "tphysel 0.031", onTphysel("", "3.10000000E-02"), occupationsSaid + "0.8435529 eV"},
      {"si_metal_tphysel", "tphysel 0.029", onTphysel("", "2.90000000E-02"), occupationsSaid + "0.78913"},
      // ABINIT smeared with the tphysel of its _WFK header, which the main output prints rounded
      {"si_metal_tphysel", "tphysel 0.029 in the main output only", onTphysel("", "2.90000000E-02", true),
       "ERROR: si_metal_tphysel.abo: tphysel of the outvars is 2.90000000E-02 Hartree, but si_metal_tphysel_o_WFK holds "
       "0.03 Hartree in its header, which does not round to it, so the files belong to different calculations or one "
       "of them is damaged"},
      // a state moved by 2e-9 of what it holds, far beyond the rounding of ABINIT's table at
      // these ratios (below 1e-10) and far below the 1e-6 allowed before
      {"si_metal_tphysel_cold", "band 5 of k-point 3 moved by 2e-9",
       [](const std::string& folder) {
         const std::string path = folder + "/si_metal_tphysel_cold_o_WFK";
         damage::overwriteValue(path, damage::fortranRecordPayload(path, 28) + 10 * 8, 0.036683184367190584 + 4e-9);
       },
       "ERROR: si_metal_tphysel_cold_o_WFK: the occupations under cold smearing re-smearing Fermi-Dirac of width "},
      {"si_metal_tphysel_mp", "band 5 of k-point 3 moved by -2e-9",
       [](const std::string& folder) {
         const std::string path = folder + "/si_metal_tphysel_mp_o_WFK";
         damage::overwriteValue(path, damage::fortranRecordPayload(path, 28) + 10 * 8, -0.018785335140809583 - 4e-9);
       },
       "ERROR: si_metal_tphysel_mp_o_WFK: the occupations under Methfessel-Paxton smearing of order 1 re-smearing "
       "Fermi-Dirac of width "},
      // under a tphysel whose table does not resolve Fermi-Dirac the states still follow the
      // table: one moved by 1e-3 electrons is refused, the message saying what is read instead
      {"si_metal_tphysel_uniform_tiny", "band 2 of k-point 10 moved by 1e-3",
       [](const std::string& folder) {
         const std::string path = folder + "/si_metal_tphysel_uniform_tiny_o_WFK";
         moveStoredDouble(path, damage::fortranRecordPayload(path, 55) + 7 * 8, 1e-3);
       },
       "ERROR: si_metal_tphysel_uniform_tiny_o_WFK: the occupations under uniform smearing re-smearing Fermi-Dirac of "
       "width 2.7211384 eV and 8.1634152e-05 eV (occopt 8, tsmear 0.1 Ha and tphysel 3e-06 Ha in "
       "si_metal_tphysel_uniform_tiny.abo) put the Fermi level at "},
      {"si_metal_fd", "a tphysel line beside occopt 3",
       [=](const std::string& folder) {
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_metal_fd.abo", afterComputation + "\n)( +tolvrs)",
                                          "$1          tphysel      3.00000000E-02 Hartree\n$2"));
         const std::string wavefunctions = folder + "/si_metal_fd_o_WFK";
         damage::overwriteValue(wavefunctions, damage::fortranRecordPayload(wavefunctions, 1) + 208, 0.03);
       },
       "ERROR: si_metal_fd.abo: tphysel of the outvars is 3.00000000E-02 Hartree beside occopt 3 and tsmear 0.01 Hartree, but "
       "ABINIT re-smears only the functions of occopt 4 to 8, never Fermi-Dirac"},
  };
  for (const Case& c : table) {
    DamageCase damageCase = fileCase("fermi-level", c.fixture + " " + c.name, c.apply);
    damageCase.expectedLogText = c.expectedLogText;
    runDamageCorpus(fixtureWithDataSet(c.fixture, "Si.xml"), quietControlText, {damageCase});
  }
}

// A re-smeared run reads its data sets while the table of its smearing is built, and holds its
// occupations to the table afterwards: a run whose occupations and data set are both damaged
// still ends with the occupations' ERROR alone, the one a run that waited for the table meets
// first, on one thread (no table built ahead) as on several.
TEST(DamagedABINITCorpus, OccupationsHeldAfterTheDataSetsAreReadStillFailFirstAndAlone) {
  const std::string occupationsSaid =
      "ERROR: si_metal_tphysel_cold_o_WFK: the occupations under cold smearing re-smearing Fermi-Dirac of width ";
  const std::string dataSetSaid = "ERROR: Si.xml: the MD5 digest of the data set file is ";
  const auto occupationMoved = [](const std::string& folder) {
    const std::string path = folder + "/si_metal_tphysel_cold_o_WFK";
    damage::overwriteValue(path, damage::fortranRecordPayload(path, 28) + 10 * 8, 0.036683184367190584 + 4e-9);
  };
  const auto dataSetChanged = [](const std::string& folder) {
    std::ofstream(folder + "/Si.xml", std::ios::app) << "<!-- changed after the calculation -->\n";
  };
  std::vector<DamageCase> cases;
  for (const int threads : {1, 2, 4}) {
    const std::string onThreads = " on " + std::to_string(threads) + " threads";
    DamageCase both = fileCase("fermi-level", "an occupation and the data set" + onThreads, [=](const std::string& folder) {
      occupationMoved(folder);
      dataSetChanged(folder);
    });
    both.threads = threads;
    both.expectedLogText = occupationsSaid;
    both.run = [=](const std::string& folder) {
      const BoundedRun run = runTervaneBounded(folder, damagedRunTimeLimit, threads);
      EXPECT_EQ(run.runLog.find(dataSetSaid), std::string::npos) << onThreads << ":\n" << run.runLog;
      EXPECT_EQ(run.runLog.find("ERROR: "), run.runLog.rfind("ERROR: ")) << onThreads << ":\n" << run.runLog;
      return run;
    };
    cases.push_back(both);
    // the data set alone is refused as before, after the table was waited for
    DamageCase dataSetOnly = fileCase("fermi-level", "the data set" + onThreads, dataSetChanged);
    dataSetOnly.threads = threads;
    dataSetOnly.expectedLogText = dataSetSaid;
    cases.push_back(dataSetOnly);
  }
  runDamageCorpus(fixtureWithDataSet("si_metal_tphysel_cold", "Si.xml"), quietControlText, cases);
}

// One rule for every variable the reader takes from the outvars echoes: ABINIT echoes each once
// in each block, and alike before and after the computation unless the computation changes it
// (acell, rprim and xred of a relaxation). A second line of one with another value, or another
// value in the block the reader does not take it from, is refused by name; so is an echo at
// odds with the line the reader takes the value from ("electrons:", "nsppol =", the _EIG lists).
TEST(DamagedABINITCorpus, EveryFieldTheReaderTakesGivenTwiceWithAnotherValueIsRefusedByName) {
  const auto wholeCopy = [](const std::string& name, const std::string& copyName) {
    const std::string copy = copyCalculationFolder(sourcePath("tests/data/abinit/" + name), copyName);
    boost::filesystem::copy_file(sourcePath("tests/data/abinit/psp/Si.xml"), copy + "/Si.xml",
                                 boost::filesystem::copy_options::overwrite_existing);
    if (!damage::replaceFirst(copy + "/" + name + ".files", "\\.\\./psp/Si\\.xml", "Si.xml")) {
      throw std::runtime_error("the files file names no ../psp/Si.xml");
    }
    return copy;
  };
  const std::string name = "si_metal_nscf";
  const std::string abo = name + ".abo";
  const std::string before = "(preprocessed input variables[\\s\\S]*?\\n)( +";
  const std::string after = "(after computation[\\s\\S]*?\\n)( +";
  const std::string said = "ERROR: " + abo + ": ";
  // Every variable the reader takes from the outvars that this non-self-consistent run lists;
  // nband is taken from the echo before the computation, the others from the one after it.
  struct Variable {
    std::string name;
    bool takenFromTheEchoBefore;
    //! what names a second line where the reader takes the values of the first on into the next
    //! lines (those of a list): the list, before the repeat is counted
    std::string secondLineSaid;
  };
  const std::vector<Variable> variables = {
      {"acell", false, ""},  {"ecut", false, ""},  {"iscf", false, ""},   {"ixc", false, ""},
      {"kpt", false, "kpt gives k-point 1 as 9 0 0, but the header of si_metal_nscf_o_WFK gives k-point 1 as 0 0 0"},
      {"natom", false, ""},  {"nband", true, ""},  {"ngfft", false, ""},  {"occopt", false, ""},
      {"rprim", false, "the outvars line of \"rprim\" holds 3 numbers, 9 expected"},
      {"tsmear", false, ""}, {"typat", false, ""}, {"znucl", false, ""}};
  const std::vector<std::string> changedByTheComputation = {"acell", "rprim", "xred"};
  std::vector<DamageCase> cases;
  for (const Variable& variable : variables) {
    const std::string line = variable.name + ")( +)(\\S+)([^\\n]*)";
    // the variable's line once more below itself, its first value changed
    cases.push_back(expectingLogText(
        textCase("repeated-line", variable.name + " echoed twice after the computation, the second time changed", abo,
                 after + line, "$1$2$3$4$5\n$2$3 9$5"),
        DamageCase::refused,
        said + (!variable.secondLineSaid.empty()
                    ? variable.secondLineSaid
                    : variable.name + " in the echo of the variables after the computation is given 2 times, where "
                                      "ABINIT echoes each variable once")));
    if (std::find(changedByTheComputation.begin(), changedByTheComputation.end(), variable.name) !=
        changedByTheComputation.end()) {
      continue;
    }
    // another value in the block the reader does not take it from
    const std::string block = variable.takenFromTheEchoBefore ? after : before;
    cases.push_back(expectingLogText(
        textCase("repeated-value", variable.name + " changed in the echo it is not read from", abo, block + line,
                 "$1$2$3 9$5"),
        DamageCase::refused, said + variable.name + " is \""));
  }
  // the outvars against the lines the reader takes the values from
  const std::string both = "((?:preprocessed input variables|after computation)[\\s\\S]*?\\n +";
  cases.push_back(expectingLogText(
      fileCase("repeated-value", "occopt 7 in both echoes beside occopt 5 of the line \"electrons:\"",
               [abo, both](const std::string& folder) {
                 for (int block = 0; block < 2; ++block) {
                   ASSERT_TRUE(damage::replaceFirst(folder + "/" + abo, both + "occopt +)5\\b", "$17"));
                 }
               }),
      DamageCase::refused,
      said + "the line \"electrons:\" gives occopt 5.00000000E+00, but the outvars echo it as 7, where ABINIT "
             "prints the one value the run used"));
  cases.push_back(expectingLogText(
      fileCase("repeated-value", "tsmear 0.04 in both echoes beside tsmear 0.05 of the line \"electrons:\"",
               [abo, both](const std::string& folder) {
                 for (int block = 0; block < 2; ++block) {
                   ASSERT_TRUE(damage::replaceFirst(folder + "/" + abo, both + "tsmear +)5\\.00000000E-02",
                                                    "$14.00000000E-02"));
                 }
               }),
      DamageCase::refused,
      said + "the line \"electrons:\" gives tsmear 5.00000000E-02, but the outvars echo it as 4.00000000E-02"));
  runDamageCorpus(wholeCopy(name, "abinit-si-metal-nscf-whole"), quietControlText, cases);

  // A spin-polarised run: nsppol of the memory lines and of the echoes, and the two lists of _EIG.
  const std::string spin = "si_metal_fd";
  const std::string spinAbo = spin + ".abo";
  const std::vector<DamageCase> spinCases = {
      expectingLogText(textCase("repeated-value", "nsppol 1 in the echo after the computation", spinAbo,
                                "(after computation[\\s\\S]*?\\n +nsppol +)2", "$11"),
                       DamageCase::refused,
                       "ERROR: " + spinAbo + ": the line \"nsppol =\" gives nsppol 2, but the outvars echo it as 1"),
      expectingLogText(textCase("repeated-value", "nkpt= 9 in the list of the second spin channel", spin + "_o_EIG",
                                "(SPIN UP[\\s\\S]*?nkpt= +)8", "$19"),
                       DamageCase::refused,
                       "ERROR: " + spin + "_o_EIG: \"nkpt=\" gives 8 k-points in its first list but \"9\" in a later "
                       "one, where ABINIT gives every list of a run the same count"),
  };
  runDamageCorpus(wholeCopy(spin, "abinit-si-metal-fd-whole"), quietControlText, spinCases);
}

// The header of the _WFK file gives each atom its type (typat) and each type its element
// (znucltypat): a main output whose atoms are of other types belongs to another run. Two As
// atoms of data sets of 15 and 5 electrons swapped keep the electron count and every position.
TEST(DamagedABINITCorpus, AtomTypesAtOddsWithTheWavefunctionHeaderAreRefusedByName) {
  const std::string mainOutput = "gaas_two_as.abo";
  DamageCase swapped = fileCase("cross-check-types", mainOutput + " typat of the two As atoms swapped",
                                [mainOutput](const std::string& folder) {
                                  int replaced = 0;
                                  while (damage::replaceFirst(folder + "/" + mainOutput, "typat( +)1 +1 +2 +3\\b",
                                                              "typat$011  1  3  2")) {
                                    ++replaced;
                                  }
                                  ASSERT_GE(replaced, 2);
                                });
  swapped.expectedLogText = "ERROR: gaas_two_as.abo: atom 3 has typat 3, but the header of gaas_two_as_o_WFK gives "
                            "typat 2: the two files come from different calculations";
  runDamageCorpus(calculationWithDataSets("gaas_two_as", {"Ga.xml", "As.xml", "As.GGA_PBE-JTH_sp.xml"}),
                  quietControlText, {swapped});
}

// The input file the files file names, held to the echo of the main output: another run's input
// (that of the two-dataset fixture, or this one edited) is named by its first differing variable
// and both files; the same input written as ABINIT also reads it gives the same results.
TEST(DamagedABINITCorpus, InputFileOfAnotherRunIsRefusedNamingBothFilesAndTheVariable) {
  const std::string input = "si.abi";
  const std::string notThisRun = " before the computation (outvars): si.abi is not the input of the run that wrote si.abo";
  std::vector<DamageCase> cases;
  DamageCase other = fileCase("cross-check-input-file", "si.abi of the two-dataset run", [](const std::string& folder) {
    std::ofstream(folder + "/si.abi", std::ios::trunc)
        << readWholeFile(sourcePath("tests/data/abinit/si_dtset/si_dtset.abi"));
  });
  other.expectedLogText =
      "ERROR: si.abi gives ecut 6.0 (6 Ha), but si.abo echoes ecut 1.20000000E+01 Hartree" + notThisRun;
  cases.push_back(other);
  const std::vector<std::array<std::string, 4>> edits = {
      {"ecut 12.5", "\\necut 12\\.0", "\necut 12.5", "ERROR: si.abi gives ecut 12.5 (12.5 Ha), but si.abo echoes ecut "
                                                    "1.20000000E+01 Hartree" + notThisRun},
      {"acell 3*10.3", "acell 3\\*10\\.26", "acell 3*10.3",
       "ERROR: si.abi gives acell 3*10.3 (10.3 10.3 10.3 Bohr), but si.abo echoes acell 1.0260000000E+01  "
       "1.0260000000E+01  1.0260000000E+01 Bohr before the computation (outvars); with si.abi's rprim 0.0 0.5 0.5 "
       "0.5 0.0 0.5 0.5 0.5 0.0 and the echoed rprim 0.0000000000E+00  5.0000000000E-01  5.0000000000E-01 "
       "5.0000000000E-01  0.0000000000E+00  5.0000000000E-01 5.0000000000E-01  5.0000000000E-01  0.0000000000E+00, "
       "primitive vector 1 (acell times rprim) moves by 0.0282843 Bohr, more than the "},
      {"rprim moved beyond tolsym", "0\\.5 0\\.5 0\\.0", "0.5 0.5001 0.0",
       "ERROR: si.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.5001 0.0, but si.abo echoes rprim "},
      {"second atom at 0.26", "0\\.25 0\\.25 0\\.25", "0.26 0.25 0.25", "ERROR: si.abi gives xred 0.00 0.00 0.00"},
      {"nband 10", "nband 8", "nband 10", "ERROR: si.abi gives nband 10, but si.abo echoes nband 8" + notThisRun},
      {"occopt 3", "occopt 1", "occopt 3",
       "ERROR: si.abi gives occopt 3, but si.abo echoes no occopt before the computation (outvars), which leaves it at "
       "its default 1: si.abi is not the input of the run that wrote si.abo"},
      {"ngkpt 4 4 2", "ngkpt 4 4 4", "ngkpt 4 4 2",
       "ERROR: si.abi gives the k-point grid ngkpt 4 4 2 shiftk 0.0 0.0 0.0, but si.abo echoes kptrlatt 4    0    0 "
       "     0    4    0      0    0    4 and no shiftk (one shift 0 0 0) before the computation (outvars), the "
       "input's grid holds 32 k-points and the echoed one 64: si.abi is not the input of the run that wrote si.abo"},
      {"shiftk 0.5 0.5 0.5", "shiftk 0\\.0 0\\.0 0\\.0", "shiftk 0.5 0.5 0.5",
       "ERROR: si.abi gives the k-point grid ngkpt 4 4 4 shiftk 0.5 0.5 0.5, but si.abo echoes kptrlatt 4    0    0 "
       "     0    4    0      0    0    4 and no shiftk (one shift 0 0 0) before the computation (outvars), the "
       "echoed grid's k-point 0 0 0 (reduced coordinates) is not one of the input's: si.abi is not the input of the "
       "run that wrote si.abo"},
      {"charge 1.0 added", "nband 8", "nband 8\ncharge 1.0",
       "ERROR: si.abi gives charge 1.0, but si.abo echoes no cellcharge before the computation (outvars), which "
       "leaves it at its default 0: si.abi is not the input of the run that wrote si.abo"},
      {"spinmagntarget 0.0 added", "nband 8", "nband 8\nspinmagntarget 0.0",
       "ERROR: si.abi gives spinmagntarget 0.0, but si.abo echoes no spinmagntarget before the computation "
       "(outvars), which leaves it at its default -99.99: si.abi is not the input of the run that wrote si.abo"},
      {"kptopt 3", "kptopt 1", "kptopt 3",
       "ERROR: si.abi gives kptopt 3, but si.abo echoes no kptopt before the computation (outvars), which leaves it at "
       "its default 1: si.abi is not the input of the run that wrote si.abo"},
      // the fcc cell by its angles: ABINIT builds it about z, in another orientation than rprim's
      {"rprim given as angdeg 3*60", "rprim 0\\.0 0\\.5 0\\.5\\s+0\\.5 0\\.0 0\\.5\\s+0\\.5 0\\.5 0\\.0",
       "angdeg 3*60", "ERROR: si.abi gives angdeg 3*60, but si.abo echoes rprim "},
      {"rprim given as angdeg 10 100 10", "rprim 0\\.0 0\\.5 0\\.5\\s+0\\.5 0\\.0 0\\.5\\s+0\\.5 0\\.5 0\\.0",
       "angdeg 10 100 10",
       "ERROR: si.abi gives angdeg 10 100 10, from which no cell can be built (ABINIT stops on it), but si.abo echoes "
       "the variables of a run before the computation (outvars): si.abi is not the input of the run that wrote "
       "si.abo"},
      {"scalecart 1 1 1.001 added", "nband 8", "nband 8\nscalecart 1 1 1.001",
       "ERROR: si.abi gives rprim 0.0 0.5 0.5 0.5 0.0 0.5 0.5 0.5 0.0 and scalecart 1 1 1.001, but si.abo echoes "
       "rprim "},
  };
  for (const auto& edit : edits) {
    DamageCase edited = textCase("cross-check-input-file", edit[0], input, edit[1], edit[2]);
    edited.expectedLogText = edit[3];
    cases.push_back(edited);
  }
  const std::vector<std::array<std::string, 3>> alike = {
      {"acell in Angstrom", "acell 3\\*10\\.26", "acell 3*5.42935818386478 Angstr"},
      {"ecut in eV", "\\necut 12\\.0", "\necut 326.536634951856 eV"},
      {"xred as fractions", "0\\.25 0\\.25 0\\.25", "1/4 1/4 1/4"},
      {"the grid as kptrlatt", "ngkpt 4 4 4", "kptrlatt 4 0 0  0 4 0  0 0 4"},
      {"the shift moved by a whole vector", "shiftk 0\\.0 0\\.0 0\\.0", "shiftk 1 0 -1"},
      {"the lengths as scalecart", "acell 3\\*10\\.26", "scalecart 3*10.26"},
  };
  for (const auto& same : alike) {
    DamageCase written = textCase("cross-check-input-file", same[0], input, same[1], same[2]);
    written.outcome = DamageCase::refusedOrFinished;
    written.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
    written.check = [](const std::string& folder) {
      return readWholeFile(folder + "/tervaneout").find("ERROR: ") == std::string::npos
                 ? std::string()
                 : std::string("the run's own input written otherwise was refused");
    };
    cases.push_back(written);
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

// Values of the input that ABINIT derives or scales: a kptopt left to its default (1, or 4 where
// nspden is 4), an nspden that is not nsppol's, listed k-points scaled by kptnrm, and a series in a
// run without datasets (which ABINIT refuses: named in a warning, not compared).
TEST(DamagedABINITCorpus, DerivedAndScaledValuesOfTheInputAreHeldToTheEcho) {
  const auto sameResults = [](DamageCase written) {
    written.outcome = DamageCase::refusedOrFinished;
    written.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
    written.check = [](const std::string& folder) {
      return readWholeFile(folder + "/tervaneout").find("ERROR: ") == std::string::npos
                 ? std::string()
                 : std::string("the run's own input written otherwise was refused");
    };
    return written;
  };
  {
    DamageCase nspden = textCase("cross-check-input-file", "nspden 2 added", "si.abi", "nband 8", "nband 8\nnspden 2");
    nspden.expectedLogText = "ERROR: si.abi gives nspden 2, but si.abo echoes no nspden before the computation "
                             "(outvars), which leaves it at its default 1: si.abi is not the input of the run that "
                             "wrote si.abo";
    DamageCase series = textCase("not-compared", "ecut as a series without datasets", "si.abi", "\\necut 12\\.0",
                                 "\necut: 12.0 ecut+ 1");
    series.outcome = DamageCase::warnedAndFinished;
    series.expectedLogText = "WARNING: si.abi gives ecut+ in a run without datasets (no ndtset), where ABINIT takes no "
                             "such form: ecut is not compared with its echo in si.abo";
    runDamageCorpus(calculation(), quietControlText,
                    {nspden, series, sameResults(textCase("cross-check-input-file", "kptopt left to its default",
                                                          "si.abi", "\\nkptopt 1\\n", "\n"))});
  }
  {
    DamageCase kptopt = textCase("cross-check-input-file", "kptopt 0 left out", "h2.abi", "\\nkptopt 0\\n", "\n");
    kptopt.expectedLogText = "ERROR: h2.abi gives no kptopt, which ABINIT then takes as 1 (from nspden 1), but h2.abo "
                             "echoes kptopt 0 before the computation (outvars): h2.abi is not the input of the run "
                             "that wrote h2.abo";
    runDamageCorpus(calculationWithDataSets("h2", {"H.xml"}), quietControlText, {kptopt});
  }
  {
    const std::string input = "si_metal_nscf_list.abi";
    DamageCase scaled = fileCase("cross-check-input-file", input + " kpt given as whole numbers over kptnrm 3",
                                 [input](const std::string& folder) {
                                   std::string text = readWholeFile(folder + "/" + input);
                                   text = std::regex_replace(text, std::regex("1/3"), "1");
                                   text = std::regex_replace(text, std::regex("2/3"), "2");
                                   ASSERT_NE(text, readWholeFile(folder + "/" + input));
                                   std::ofstream(folder + "/" + input, std::ios::trunc) << text << "kptnrm 3\n";
                                 });
    DamageCase norm = textCase("cross-check-input-file", "kptnrm 2 added", input, "\\nkptopt 0\\n",
                               "\nkptopt 0\nkptnrm 2\n");
    norm.expectedLogText = "ERROR: si_metal_nscf_list.abi gives kpt 0.0 0.0 0.0 0.0 0.0 1/3 0.0 0.0 2/3";
    // one atom, no bond: the projected DOS is what the run writes
    DamageCase same = sameResults(scaled);
    same.sameResultFiles = {"DOSCAR.tervane"};
    runDamageCorpus(calculationWithDataSets("si_metal_nscf_list", {"Si.xml"}),
                    "skipCOHP\nskipCOBI\nskipCOOP\nskipMadelungEnergy\n", {same, norm});
  }
}

// An editor's byte-order mark before the files file's first line is no part of the input file's
// name: the input is found and still held to the main output. A NUL byte in the files file is
// named by its line, not taken as the name of a data set; a data set with a mark before "<?xml"
// (its digest recorded in the header as if the run had read it) is named by the mark, with
// advice that fits it.
TEST(DamagedABINITCorpus, ByteOrderMarksAndNulBytesOfTextFilesAreReadOrNamed) {
  const auto prefixed = [](const std::string& file, const std::string& bytes) {
    return [file, bytes](const std::string& folder) {
      const std::string text = readWholeFile(folder + "/" + file);
      std::ofstream(folder + "/" + file, std::ios::binary | std::ios::trunc) << bytes << text;
    };
  };
  DamageCase marked = fileCase("byte-order-mark", filesFile + " with a byte-order mark", prefixed(filesFile, "\xEF\xBB\xBF"));
  marked.outcome = DamageCase::refusedOrFinished;
  marked.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  marked.check = [](const std::string& folder) {
    return readWholeFile(folder + "/tervaneout").find("ERROR: ") == std::string::npos
               ? std::string()
               : std::string("a files file with a byte-order mark was refused");
  };
  const auto markedWithOtherInput = prefixed(filesFile, "\xEF\xBB\xBF");
  DamageCase otherInput = fileCase("byte-order-mark", filesFile + " with a byte-order mark naming another run's input",
                                   [markedWithOtherInput](const std::string& folder) {
                                     markedWithOtherInput(folder);
                                     ASSERT_TRUE(damage::replaceFirst(folder + "/si.abi", "\\necut 12\\.0", "\necut 14"));
                                   });
  otherInput.expectedLogText = "ERROR: si.abi gives ecut 14 (14 Ha), but si.abo echoes ecut 1.20000000E+01 Hartree";
  DamageCase nul = fileCase("nul-byte", filesFile + " ending in a NUL byte", [](const std::string& folder) {
    std::ofstream(folder + "/" + filesFile, std::ios::binary | std::ios::app) << '\0';
  });
  nul.expectedLogText = "ERROR: " + filesFile + ": line 7 holds a NUL byte, which no text holds";
  // the digest in the header is that of the marked file, as if ABINIT had been given it
  DamageCase markedDataSet = runWithTheChangedDataSet(
      fileCase("byte-order-mark", dataSet + " with a byte-order mark", prefixed(dataSet, "\xEF\xBB\xBF")));
  markedDataSet.expectedLogText = "ERROR: " + dataSet + ": line 1 begins with a byte-order mark (the bytes EF BB BF, "
                                  "which an editor may write into a UTF-8 file) before \"<?xml\"";
  runDamageCorpus(calculation(), quietControlText, {marked, otherInput, nul, markedDataSet});
}

// One file of another run of the same crystal in the place of this run's: each is refused
// naming both files and what differs, and never as mere damage when it may be another run's.
// The header's grid of the density is ABINIT's ngfftdg of a PAW run, echoed whole in the main
// output: one point more or less along an axis is another run's header.
TEST(DamagedABINITCorpus, FilesOfAnotherRunOfTheCrystalAreRefusedNamingBothFiles) {
  const auto otherRunsFile = [](const std::string& run, const std::string& suffix, const std::string& file) {
    return fileCase("cross-check-files", file + " of " + run, [run, suffix, file](const std::string& folder) {
      std::ofstream(folder + "/" + file, std::ios::binary | std::ios::trunc)
          << readWholeFile(sourcePath("tests/data/abinit/" + run + "/" + run + suffix));
    });
  };
  const std::string anotherRun = ": the two files belong to different calculations, or one of them is damaged";
  std::vector<DamageCase> cases;
  // a 3 x 3 x 3 grid of 14 k-points: its main output prints the first of them, the one the
  // 4 x 4 x 4 grid also starts with, and its count
  DamageCase grid = otherRunsFile("si_k2", ".abo", mainOutput);
  grid.expectedLogText = "ERROR: si.abo: nkpt is 14 (outvars), but the header of si_o_WFK holds 8 k-points" + anotherRun;
  cases.push_back(grid);
  // prescribed occupations (2 2 0 2): the same grid, other band energies
  DamageCase energies = otherRunsFile("si_excited", "_o_EIG", eigenvalueFile);
  energies.expectedLogText = "ERROR: si_o_EIG: band 1 of k-point 1 is printed as -0.25587 hartree, but si_o_WFK holds "
                             "-0.24453728460829113 hartree there; one run writes both from the same energies, so the "
                             "two files belong to different calculations, or one of them is damaged";
  cases.push_back(energies);
  DamageCase header = otherRunsFile("si_charged", "_o_WFK", wavefunctions);
  header.expectedLogText = "ERROR: si_o_WFK holds 3 k-points, but 8 were set up from si_o_EIG" + anotherRun;
  cases.push_back(header);
  for (const auto& axis : {std::make_pair(0, 33), std::make_pair(2, 31)}) {
    const int offset = 20 + 4 * axis.first, value = axis.second;
    DamageCase densityGrid = fileCase("cross-check-grid", wavefunctions + " ngfft " + std::to_string(axis.first + 1) +
                                                              " " + std::to_string(value),
                                      [offset, value](const std::string& folder) {
                                        const std::string path = folder + "/" + wavefunctions;
                                        damage::overwriteValue(path, damage::fortranRecordPayload(path, 1) + offset,
                                                               std::int32_t{value});
                                      });
    const std::string given = axis.first == 0 ? "33 32 32" : "32 32 31";
    densityGrid.expectedLogText = "ERROR: si.abo: ngfftdg is 32 32 32 (outvars), but the header of si_o_WFK gives the "
                                  "grid " + given + ", which a PAW run (usepaw 1) writes as ngfftdg" + anotherRun;
    cases.push_back(densityGrid);
  }
  // the cut-off echoed after the computation as another run's: the header was read in its byte
  // order, so the message names no byte order
  DamageCase cutOff = fileCase("cross-check-cut-off", mainOutput + " ecut 12.5 after the computation",
                               [](const std::string& folder) {
                                 ASSERT_TRUE(damage::replaceFirst(
                                     folder + "/" + mainOutput,
                                     "(echo values of variables after computation[\\s\\S]*? ecut +)1\\.20000000E\\+01",
                                     "$011.25000000E+01"));
                               });
  cutOff.expectedLogText = "ERROR: si.abo: ecut is 12.5 Hartree, but the header of si_o_WFK gives 12" + anotherRun;
  cases.push_back(cutOff);
  runDamageCorpus(calculation(), quietControlText, cases);
}

// The files file, the input, the main output, the _EIG file and the data set saved as UTF-16 by
// an editor: each is refused by name as no text (the input was once taken for one without rprim).
TEST(DamagedABINITCorpus, TextFilesSavedAsUtf16AreRefusedByName) {
  std::vector<DamageCase> cases;
  for (const std::string& file : {filesFile, std::string("si.abi"), std::string("si_o_EIG"), dataSet}) {
    cases.push_back(utf16Case(file));
  }
  // ABINIT begins its main output with an empty line
  cases.push_back(utf16Case(mainOutput, mainOutput, 2));
  runDamageCorpus(calculation(), quietControlText, cases);
}
