// Damaged copies of a real ABINIT calculation: every damage to its "files" file,
// main output, _EIG and _WFK files or PAW data set ends the run with an "ERROR: "
// line in the run log and a non-zero exit, within bounded time and memory.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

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
  cases.push_back(textCase("kpoint-weight", "weight of k-point 1 -5", eigenvalueFile, "wtk= +\\S+,", "wtk= -5,"));
  // Weights that no longer add up to 1 would be normalised into other k-points' shares.
  cases.push_back(textCase("non-finite-huge", "weight of k-point 1 1e30", eigenvalueFile, "wtk= +\\S+,", "wtk= 1e30,"));
  cases.push_back(textCase("kpoint-weight", "weight of k-point 2 doubled", eigenvalueFile, "wtk= +0.12500,",
                           "wtk=  0.25000,"));
  cases.push_back(textCase("non-finite-huge", "Fermi level 1e30", mainOutput, "(\\(hartree\\) =) +\\S+", "$1 1e30"));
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
  cases.push_back(fileCase("occupation", file + " occupation 71282", [occupation](const std::string& f) {
    occupation(f, 71282.0);
  }));
  cases.push_back(fileCase("occupation", file + " occupation -3", [occupation](const std::string& f) {
    occupation(f, -3.0);
  }));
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
  DamageCase fortran = fileCase("fortran-exponent", dataSet + " every real with a D exponent",
                                [](const std::string& folder) { writeFortranExponents(folder + "/" + dataSet); });
  fortran.outcome = DamageCase::refusedOrFinished;
  fortran.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  // Perdew-Zunger and Perdew-Wang are two fits of one local density approximation.
  DamageCase otherFit = textCase("cross-check-functional", "LDA PZ data set beside ixc -1012 (LDA PW)", dataSet,
                                 "<xc_functional type=\"LDA\" name=\"PW\"/>",
                                 "<xc_functional type=\"LDA\" name=\"PZ\"/>");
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

TEST(DamagedABINITCorpus, DamagedTextFilesAreRefused) {
  runDamageCorpus(calculation(), quietControlText, textFileCases());
}

TEST(DamagedABINITCorpus, DamagedWavefunctionFileIsRefused) {
  std::vector<DamageCase> cases = wavefunctionCases();
  for (DamageCase& flip : randomFlipCases(calculation(), wavefunctions, 30, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
}

TEST(DamagedABINITCorpus, DamagedDataSetIsRefused) {
  std::vector<DamageCase> cases = dataSetCases();
  for (DamageCase& flip : randomFlipCases(calculation(), dataSet, 31, 2)) cases.push_back(flip);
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
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at - 4));
    std::int32_t length = 0;
    in.read(reinterpret_cast<char*>(&length), sizeof(length));
    return static_cast<std::uintmax_t>(length);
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
      {"fe_fixed_cold", "Fe.xml", "fe_fixed_cold_o_WFK with the channels' band records exchanged",
       [](const std::string& folder) { exchangeChannelsBandRecords(folder + "/fe_fixed_cold_o_WFK", 14); },
       "ERROR: fe_fixed_cold.abo: spinmagntarget holds the magnetic moment at 2.2 Bohr magnetons, but the "
       "occupations of fe_fixed_cold_o_WFK hold 6.9"},
      {"si_triplet_fixed", "Si.xml", "si_triplet_fixed.abo Fermi (or HOMO) energy 3 eV higher",
       [](const std::string& folder) {
         ASSERT_TRUE(damage::replaceFirst(folder + "/si_triplet_fixed.abo", "(\\(hartree\\) =) +0\\.27173",
                                          "$1   0.38198"));
       },
       "ERROR: si_triplet_fixed.abo: the Fermi level (\"Fermi (or HOMO) energy\") is 10.39"},
  };
  for (const Case& c : table) {
    DamageCase damageCase = fileCase("fermi-level", c.name, c.apply);
    damageCase.expectedLogText = c.expectedLogText;
    runDamageCorpus(fixtureWithDataSet(c.fixture, c.dataSet), quietControlText, {damageCase});
  }
}
