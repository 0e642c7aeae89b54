// Damaged copies of a real Quantum ESPRESSO calculation: every damage to its data
// file, wavefunction files or PAW data set ends the run with an "ERROR: " line in
// the run log and a non-zero exit, within bounded time and memory.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

const std::string dataFile = "si.save/data-file-schema.xml";
const std::string firstWavefunctions = "si.save/wfc1.dat";
const std::string dataSet = "si.save/Si.pbe-paw.UPF";

//! a case that replaces the first match of pattern in file (relative to the calculation) by
//! replacement; the case fails when nothing matches, so that a pattern cannot rot unnoticed
DamageCase textCase(const std::string& category, const std::string& name, const std::string& file,
                    const std::string& pattern, const std::string& replacement) {
  DamageCase damageCase;
  damageCase.name = file + " " + name;
  damageCase.category = category;
  damageCase.apply = [file, pattern, replacement](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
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

//! truncations of file to several fractions of its length
void addTruncations(std::vector<DamageCase>& cases, const std::string& file, const std::vector<double>& fractions) {
  for (double fraction : fractions) {
    cases.push_back(fileCase("truncation", file + " cut to " + std::to_string(fraction),
                             [file, fraction](const std::string& folder) {
                               damage::truncateToFraction(folder + "/" + file, fraction);
                             }));
  }
}

std::vector<DamageCase> dataFileCases() {
  std::vector<DamageCase> cases;
  addTruncations(cases, dataFile, {0.0, 0.3, 0.9, 0.999});
  for (const auto& count : absurdCounts) {
    const std::string& value = count.second;
    cases.push_back(textCase(count.first, "nbnd " + value, dataFile, "(<band_structure>[\\s\\S]*?<nbnd>)8<",
                             "$1" + value + "<"));
    cases.push_back(textCase(count.first, "nks " + value, dataFile, "<nks>8<", "<nks>" + value + "<"));
    cases.push_back(textCase(count.first, "npw of k-point 1 " + value, dataFile, "<npw>725<", "<npw>" + value + "<"));
    cases.push_back(textCase(count.first, "fft_smooth nr1 " + value, dataFile, "<fft_smooth nr1=\"32\"",
                             "<fft_smooth nr1=\"" + value + "\""));
  }
  const std::string firstWeight = "<k_point weight=\"3.125000000000e-2\">";
  const std::string firstEigenvalue = "(<eigenvalues size=\"8\">\\s*)\\S+";
  const std::string firstOccupation = "(<occupations size=\"8\">\\s*)\\S+";
  cases.push_back(textCase("non-finite-nan", "weight of k-point 1 nan", dataFile, firstWeight,
                           "<k_point weight=\"nan\">"));
  cases.push_back(textCase("non-finite-nan", "eigenvalue nan", dataFile, firstEigenvalue, "$1nan"));
  cases.push_back(textCase("non-finite-nan", "occupation nan", dataFile, firstOccupation, "$1nan"));
  cases.push_back(textCase("non-finite-nan", "lattice vector nan", dataFile, "(<output>[\\s\\S]*?<a1>)\\S+", "$1nan"));
  cases.push_back(textCase("non-finite-huge", "weight of k-point 1 1e30", dataFile, firstWeight,
                           "<k_point weight=\"1e30\">"));
  cases.push_back(textCase("non-finite-huge", "occupation 1e30", dataFile, firstOccupation, "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "lattice vector 1e30", dataFile, "(<output>[\\s\\S]*?<a1>)\\S+",
                           "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "alat 1e30", dataFile, "(<output>[\\s\\S]*?alat=\")[^\"]*",
                           "$1 1e30"));
  // Values no calculation with this cut-off can have, however they are placed among the others.
  cases.push_back(textCase("non-finite-huge", "eigenvalue 1e30", dataFile, firstEigenvalue, "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "last eigenvalue of k-point 1 1e30", dataFile,
                           "(<eigenvalues size=\"8\">\\s*(?:\\S+\\s+){7})\\S+", "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "highestOccupiedLevel 1e30", dataFile,
                           "<highestOccupiedLevel>[^<]*<", "<highestOccupiedLevel>1e30<"));
  cases.push_back(textCase("non-finite-huge", "fermi_energy 1e30 without highestOccupiedLevel", dataFile,
                           "<fermi_energy>[^<]*</fermi_energy>\\s*<highestOccupiedLevel>[^<]*</highestOccupiedLevel>",
                           "<fermi_energy>1e30</fermi_energy>"));
  cases.push_back(textCase("non-finite-huge", "two_fermi_energies 1e30", dataFile,
                           "<fermi_energy>[^<]*</fermi_energy>\\s*<highestOccupiedLevel>[^<]*</highestOccupiedLevel>",
                           "<two_fermi_energies>2.3e-1 1e30</two_fermi_energies>"));
  // The output's cut-off (its basis_set, where the input's is in basis); the plane waves of
  // every k-point fill a sphere of it. A pattern that spans the file would exhaust the stack
  // of the regular-expression matcher.
  cases.push_back(textCase("non-finite-huge", "ecutwfc 1e30", dataFile,
                           "(<basis_set>\\s*<gamma_only>[^<]*</gamma_only>\\s*<ecutwfc>)[^<]*", "$1 1e30"));
  cases.push_back(textCase("occupation", "occupation 71282", dataFile, firstOccupation, "$1 71282"));
  cases.push_back(textCase("occupation", "occupation -3", dataFile, firstOccupation, "$1-3"));
  {
    // Fixed occupations fill every k-point alike: band 4 of the first one made 0.99 of full.
    DamageCase fixed = textCase("occupation", "fixed occupation of band 4 of k-point 1 0.99", dataFile,
                                "(<occupations size=\"8\">\\s*\\S+\\s+\\S+\\s+\\S+\\s+)\\S+",
                                "$19.900000000000000e-1");
    fixed.expectedLogText = "ERROR: ./" + dataFile + ": band 4 of k-point 2 holds 1 of what it can hold under fixed "
                            "occupations";
    cases.push_back(fixed);
  }
  {
    // symmetry_flags say which run wrote the file: a value that is neither true nor false is damage
    DamageCase flag = textCase("symmetry-flag", "symmetry_flags/nosym xyz", dataFile, "<nosym>false</nosym>",
                               "<nosym>xyz</nosym>");
    flag.expectedLogText = "ERROR: ./" + dataFile + ": symmetry_flags/nosym: \"xyz\" is neither true nor false";
    cases.push_back(flag);
  }
  cases.push_back(textCase("kpoint-weight", "weight of k-point 1 -5", dataFile, firstWeight,
                           "<k_point weight=\"-5\">"));
  cases.push_back(textCase("kpoint-weight", "weight of k-point 1 doubled", dataFile, firstWeight,
                           "<k_point weight=\"6.25e-2\">"));
  for (const std::string value : {"xyz", "nan"}) {
    cases.push_back(fileCase("fermi-level", dataFile + " both Fermi levels " + value,
                             [value](const std::string& folder) {
                               const std::string file = folder + "/" + dataFile;
                               ASSERT_TRUE(damage::replaceFirst(file, "<highestOccupiedLevel>[^<]*<",
                                                                "<highestOccupiedLevel>" + value + "<"));
                               ASSERT_TRUE(damage::replaceFirst(file, "<fermi_energy>[^<]*<",
                                                                "<fermi_energy>" + value + "<"));
                             }));
  }
  cases.push_back(fileCase("missing-or-unreadable", dataFile + " removed", [](const std::string& folder) {
    boost::filesystem::remove(folder + "/" + dataFile);
  }));
  return cases;
}

std::vector<DamageCase> wavefunctionCases() {
  const std::string& file = firstWavefunctions;
  std::vector<DamageCase> cases;
  addTruncations(cases, file, {0.0, 0.05, 0.5, 0.9999});
  // Records 0-2 are the header, 3 the Miller indices, 4 and on the bands.
  const auto markerOf = [file](std::uintmax_t record) {
    return [file, record](const std::string& folder, auto value) {
      const std::string path = folder + "/" + file;
      damage::overwriteValue(path, damage::fortranRecordPayload(path, record) - 4, value);
    };
  };
  const std::vector<std::pair<std::string, std::int32_t>> markers = {
      {"count-zero", 0}, {"count-negative", -1}, {"count-int-max", std::numeric_limits<std::int32_t>::max()}};
  for (const auto& marker : markers) {
    const std::int32_t value = marker.second;
    for (std::uintmax_t record : {3u, 4u}) {
      const auto write = markerOf(record);
      cases.push_back(fileCase(marker.first, file + " marker of record " + std::to_string(record) + " " +
                                                 std::to_string(value),
                               [write, value](const std::string& folder) { write(folder, value); }));
    }
  }
  {
    const auto write = markerOf(3);
    cases.push_back(fileCase("count-2^63", file + " marker of record 3 2^63", [write](const std::string& folder) {
      write(folder, std::numeric_limits<std::int64_t>::min());
    }));
  }
  const auto coefficientCase = [file](const std::string& category, std::uintmax_t record, std::uintmax_t index,
                                      double value) {
    return fileCase(category, file + " coefficient " + std::to_string(index) + " of record " + std::to_string(record) +
                                  " " + std::to_string(value),
                    [file, record, index, value](const std::string& folder) {
                      const std::string path = folder + "/" + file;
                      damage::overwriteValue(path, damage::fortranRecordPayload(path, record) + 16 * index, value);
                    });
  };
  cases.push_back(coefficientCase("non-finite-nan", 4, 0, std::numeric_limits<double>::quiet_NaN()));
  cases.push_back(coefficientCase("non-finite-huge", 5, 9, 1e30));
  // The bands of later k-points are read a range at a time while they are projected.
  const std::string laterFile = "si.save/wfc3.dat";
  const auto laterCase = [laterFile](const std::string& category, const std::string& what,
                                     std::uintmax_t record, std::uintmax_t offset, auto value) {
    return fileCase(category, laterFile + " " + what,
                    [laterFile, record, offset, value](const std::string& folder) {
                      const std::string path = folder + "/" + laterFile;
                      damage::overwriteValue(path, damage::fortranRecordPayload(path, record) + offset, value);
                    });
  };
  cases.push_back(laterCase("non-finite-nan", "coefficient 7 of record 9 nan", 9, 16 * 7,
                            std::numeric_limits<double>::quiet_NaN()));
  cases.push_back(laterCase("non-finite-huge", "coefficient 0 of record 6 1e30", 6, 0, 1e30));
  cases.push_back(laterCase("count-negative", "marker of record 8 -1", 8, std::uintmax_t(0) - 4, std::int32_t(-1)));
  for (int wordSize : {4, 8}) {
    cases.push_back(fileCase("byte-order", file + " every " + std::to_string(wordSize) + "-byte word swapped",
                             [file, wordSize](const std::string& folder) {
                               damage::swapByteOrder(folder + "/" + file, wordSize);
                             }));
  }
  cases.push_back(fileCase("missing-or-unreadable", "si.save/wfc3.dat removed", [](const std::string& folder) {
    boost::filesystem::remove(folder + "/si.save/wfc3.dat");
  }));
  cases.push_back(fileCase("missing-or-unreadable", "si.save/wfc2.dat a folder", [](const std::string& folder) {
    boost::filesystem::remove(folder + "/si.save/wfc2.dat");
    boost::filesystem::create_directory(folder + "/si.save/wfc2.dat");
  }));
  return cases;
}

std::vector<DamageCase> dataSetCases() {
  std::vector<DamageCase> cases;
  addTruncations(cases, dataSet, {0.0, 0.5, 0.99});
  for (const auto& count : absurdCounts) {
    const std::string& value = count.second;
    cases.push_back(textCase(count.first, "mesh " + value, dataSet, "<PP_MESH mesh=\"1141\"",
                             "<PP_MESH mesh=\"" + value + "\""));
    cases.push_back(textCase(count.first, "number_of_proj " + value, dataSet, "number_of_proj=\"4\"",
                             "number_of_proj=\"" + value + "\""));
  }
  cases.push_back(textCase("non-finite-nan", "first radius nan", dataSet, "(<PP_R[^>]*>\\s*)\\S+", "$1nan"));
  cases.push_back(textCase("non-finite-nan", "z_valence nan", dataSet, "z_valence=\"[^\"]*\"", "z_valence=\"nan\""));
  cases.push_back(textCase("non-finite-huge", "radius 100 1e30", dataSet, "(<PP_R[^>]*>\\s*(?:\\S+\\s+){99})\\S+",
                           "$1 1e30"));
  cases.push_back(textCase("non-finite-huge", "z_valence 1e30", dataSet, "z_valence=\"[^\"]*\"",
                           "z_valence=\"1e30\""));
  DamageCase folder = fileCase("missing-or-unreadable", dataSet + " a folder", [](const std::string& folder) {
    boost::filesystem::remove(folder + "/" + dataSet);
    boost::filesystem::create_directory(folder + "/" + dataSet);
  });
  folder.expectedLogText = "a folder in place of the file ./si.save/Si.pbe-paw.UPF";
  cases.push_back(folder);
  return cases;
}

std::string calculation() { return sourcePath("tests/data/qe/si"); }

//! multiplies the double at byte offset of file by factor
void scaleDouble(const std::string& file, std::uintmax_t offset, double factor) {
  damage::overwriteValue(file, offset, damage::storedValue<double>(file, offset) * factor);
}

//! the eight wavefunction files of si.save/ as a run of the lattice constant 10.26 times
//! stretch would have written their headers: the k-point (record 0, from byte 4) and the
//! reciprocal vectors (record 2) shrink by the stretch
void stretchWavefunctionHeaders(const std::string& folder, double stretch) {
  for (int k = 1; k <= 8; ++k) {
    const std::string path = folder + "/si.save/wfc" + std::to_string(k) + ".dat";
    const std::uintmax_t kpoint = damage::fortranRecordPayload(path, 0) + 4;
    for (int i = 0; i < 3; ++i) scaleDouble(path, kpoint + 8 * i, 1.0 / stretch);
    const std::uintmax_t vectors = damage::fortranRecordPayload(path, 2);
    for (int i = 0; i < 9; ++i) scaleDouble(path, vectors + 8 * i, 1.0 / stretch);
  }
}

//! exchanges the names of two files of folder
void swapFiles(const std::string& folder, const std::string& first, const std::string& second) {
  boost::filesystem::rename(folder + "/" + first, folder + "/" + first + ".swap");
  boost::filesystem::rename(folder + "/" + second, folder + "/" + first);
  boost::filesystem::rename(folder + "/" + first + ".swap", folder + "/" + second);
}

//! si.save/wfc1.dat as a run of `bands` bands would have written it: the band count of its
//! header (record 1, from byte 12) set, its band records (4 on) cut to that many or
//! followed by copies of its last one
void rewriteWithBandCount(const std::string& folder, std::int32_t bands) {
  const std::string path = folder + "/" + firstWavefunctions;
  damage::overwriteValue(path, damage::fortranRecordPayload(path, 1) + 12, bands);
  constexpr std::int32_t writtenBands = 8;
  if (bands < writtenBands) {
    damage::truncateToBytes(path, damage::fortranRecordPayload(path, 4 + static_cast<std::uintmax_t>(bands)) - 4);
    return;
  }
  std::string whole;
  {
    std::ifstream in(path, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string record = whole.substr(damage::fortranRecordPayload(path, 4 + writtenBands - 1) - 4);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  for (std::int32_t b = writtenBands; b < bands; ++b) out << record;
}

//! a damage that replaces the first match of pattern in the data file by replacement
std::function<void(const std::string& folder)> dataFileEdit(const std::string& pattern,
                                                            const std::string& replacement) {
  return [pattern, replacement](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(folder + "/" + dataFile, pattern, replacement)) << pattern;
  };
}

DamageCase otherCalculationCase(const std::string& category, const std::string& name, DamageCase::Outcome outcome,
                                std::function<void(const std::string& folder)> apply,
                                const std::string& expectedLogText) {
  DamageCase damageCase = fileCase(category, name, std::move(apply));
  damageCase.outcome = outcome;
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

}  // namespace

TEST(DamagedQESPRESSOCorpus, DamagedDataFileIsRefused) {
  std::vector<DamageCase> cases = dataFileCases();
  for (DamageCase& flip : randomFlipCases(calculation(), dataFile, 20, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
}

TEST(DamagedQESPRESSOCorpus, DamagedWavefunctionFileIsRefused) {
  std::vector<DamageCase> cases = wavefunctionCases();
  for (DamageCase& flip : randomFlipCases(calculation(), firstWavefunctions, 21, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
}

TEST(DamagedQESPRESSOCorpus, DamagedDataSetIsRefused) {
  std::vector<DamageCase> cases = dataSetCases();
  for (DamageCase& flip : randomFlipCases(calculation(), dataSet, 22, 2)) cases.push_back(flip);
  runDamageCorpus(calculation(), quietControlText, cases);
}

// Files of another calculation beside the data file, and a reduced grid behind input flags
// that say it is full: what the files repeat of each other shows it.
TEST(DamagedQESPRESSOCorpus, FilesOfAnotherCalculationAreRefusedByWhatTheirHeadersRepeat) {
  const std::vector<DamageCase> cases = {
      otherCalculationCase("cross-check-lattice", "si.save wavefunction files of a run with celldm 10.40",
                           DamageCase::refused,
                           [](const std::string& folder) { stretchWavefunctionHeaders(folder, 10.40 / 10.26); },
                           "wfc1.dat: the header gives the reciprocal vector b1 "),
      otherCalculationCase("cross-check-kpoint", "si.save/wfc2.dat and wfc3.dat swapped", DamageCase::refused,
                           [](const std::string& folder) { swapFiles(folder, "si.save/wfc2.dat", "si.save/wfc3.dat"); },
                           "wfc2.dat: the header gives the k-point "),
      otherCalculationCase("cross-check-bands", "si.save/wfc1.dat of a run with 10 bands beside nbnd 8",
                           DamageCase::refused, [](const std::string& folder) { rewriteWithBandCount(folder, 10); },
                           "wfc1.dat: the header gives 10 bands, but ./si.save/data-file-schema.xml gives nbnd 8: the "
                           "file belongs to another calculation"),
      otherCalculationCase("cross-check-bands", "si.save/wfc1.dat of a run with 6 bands beside nbnd 8",
                           DamageCase::refused, [](const std::string& folder) { rewriteWithBandCount(folder, 6); },
                           "wfc1.dat: the header gives 6 bands, but ./si.save/data-file-schema.xml gives nbnd 8"),
      otherCalculationCase("reduced-grid", "si.scf.in nosym and noinv beside a reduced 8-point grid",
                           DamageCase::warnedAndFinished,
                           [](const std::string& folder) {
                             ASSERT_TRUE(damage::replaceFirst(folder + "/si.scf.in", "&system",
                                                              "&system\n  nosym = .true.\n  noinv = .true."));
                           },
                           "WARNING: You are using a fully symmetrized k-point grid."),
      // the data file's flags are those of the run that wrote it, which an nscf run may have set
      otherCalculationCase("reduced-grid", "data-file-schema.xml nosym and noinv beside a reduced 8-point grid",
                           DamageCase::warnedAndFinished,
                           [](const std::string& folder) {
                             const std::string file = folder + "/" + dataFile;
                             ASSERT_TRUE(damage::replaceFirst(file, "<nosym>false</nosym>", "<nosym>true</nosym>"));
                             ASSERT_TRUE(damage::replaceFirst(file, "<noinv>false</noinv>", "<noinv>true</noinv>"));
                           },
                           "WARNING: You are using a fully symmetrized k-point grid."),
      // pw.x takes the last of a namelist variable's assignments: this run's files would be si_other's
      otherCalculationCase("repeated-value", "si.scf.in prefix given twice, the second si_other",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             ASSERT_TRUE(damage::replaceFirst(folder + "/si.scf.in", "(prefix += 'si')",
                                                              "$1\n  prefix      = 'si_other'"));
                           },
                           "directory ./si_other.save/ can NOT be found"),
  };
  runDamageCorpus(calculation(), quietControlText, cases);

  // Two species of As with data sets of 15 and 5 electrons: their lines swapped in the input
  // keep the electron count and would move both charges by 10 electrons; a species given a data
  // set of another element in the input and data file alike is not one pw.x would have run.
  const auto speciesFiles = [](const std::string& first, const std::string& second, bool inDataFile) {
    return [first, second, inDataFile](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.scf.in", "As1 74.922 \\S+", "As1 74.922 " + first));
      ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.scf.in", "As2 74.922 \\S+", "As2 74.922 " + second));
      if (!inDataFile) return;
      for (int copy = 0; copy < 2; ++copy) {
        ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.save/data-file-schema.xml",
                                         "(<species name=\"As1\">\\s*<mass>[^<]*</mass>\\s*<pseudo_file>)As\\.pbe-d-paw",
                                         "$1" + first.substr(0, first.find(".UPF"))));
      }
    };
  };
  const std::vector<DamageCase> twoDataSetCases = {
      otherCalculationCase("cross-check-species", "gaas_two_as.scf.in with the data sets of As1 and As2 swapped",
                           DamageCase::refused, speciesFiles("As.pbe-paw.UPF", "As.pbe-d-paw.UPF", false),
                           "ERROR: ./gaas_two_as.save/data-file-schema.xml gives the species As1 the data set "
                           "As.pbe-d-paw.UPF (atomic_species/species/pseudo_file), but ATOMIC_SPECIES of the input "
                           "gives it As.pbe-paw.UPF: the input file was changed after the run, or belongs to another "
                           "calculation"),
      otherCalculationCase("cross-check-species", "gaas_two_as species As1 with the Ga data set", DamageCase::refused,
                           speciesFiles("Ga.pbe-d-paw.UPF", "As.pbe-paw.UPF", true),
                           "ERROR: ./gaas_two_as.save/Ga.pbe-d-paw.UPF: the data set of the species As1 in "
                           "ATOMIC_SPECIES is for the element \"Ga\" (its PP_HEADER), not for As."),
      // the count is held against the valences of each data set, 2 x 13 + 15 + 5, less the charge
      // (given alike in the input file and the input part of the data file, which are held together)
      otherCalculationCase("cross-check-valence", "gaas_two_as tot_charge -10 as if both As had 15 electrons",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.save/data-file-schema.xml",
                                                              "<tot_charge>[^<]*<", "<tot_charge>-1.0e1<"));
                             ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.scf.in", "&system",
                                                              "&system\n  tot_charge = -10"));
                           },
                           "but the data sets' valences add up to 46 electrons (./gaas_two_as.save/As.pbe-d-paw.UPF: "
                           "PP_HEADER z_valence 15 for 1 atom, ./gaas_two_as.save/As.pbe-paw.UPF: PP_HEADER "
                           "z_valence 5 for 1 atom, ./gaas_two_as.save/Ga.pbe-d-paw.UPF: PP_HEADER z_valence 13 for 2 "
                           "atoms)"),
      // a count the occupations do not hold is refused by them before the data sets are read
      otherCalculationCase("cross-check-valence", "gaas_two_as nelec 56 as if both As had 15 electrons",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             ASSERT_TRUE(damage::replaceFirst(folder + "/gaas_two_as.save/data-file-schema.xml",
                                                              "<nelec>[^<]*<", "<nelec>5.6e1<"));
                           },
                           "hold 46 electrons per cell, not the 56 of the calculation "
                           "(./gaas_two_as.save/data-file-schema.xml: nelec)"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/gaas_two_as"), quietControlText, twoDataSetCases);
}

// The fat-band recipe under fixed occupations (qe/si_fatband: 8 grid points of weight 1, then 3
// path points of weight 0): pw.x writes a state's share of its k-point's weight, so a k-point of
// weight 0 holds nothing, and the grid's k-points hold the bands filled alike.
TEST(DamagedQESPRESSOCorpus, FatBandRunOfFixedOccupationsIsHeldToWhatPwxWritesAtEveryWeight) {
  const std::string file = "si_fatband.save/data-file-schema.xml";
  // the occupations of the first k-point of weight 0 (k-point 9) and of k-point 2
  const std::string pathOccupations =
      "(<ks_energies>\\s*<k_point weight=\"0\\.0+e0\">[^<]*</k_point>\\s*<npw>\\d+</npw>\\s*"
      "<eigenvalues size=\"8\">[^<]*</eigenvalues>\\s*<occupations size=\"8\">\\s*)\\S+";
  const std::string secondOccupations =
      "(</ks_energies>\\s*<ks_energies>\\s*<k_point weight=\"2\\.5+0+e-1\">[^<]*</k_point>\\s*<npw>\\d+</npw>\\s*"
      "<eigenvalues size=\"8\">[^<]*</eigenvalues>\\s*<occupations size=\"8\">\\s*(?:\\S+\\s+){3})\\S+";
  const auto occupationCase = [&file](const std::string& name, const std::string& pattern,
                                      const std::string& replacement, const std::string& expected) {
    return otherCalculationCase("occupation", file + " " + name, DamageCase::refused,
                                [file, pattern, replacement](const std::string& folder) {
                                  ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement));
                                },
                                "ERROR: ./" + file + ": " + expected);
  };
  const std::vector<DamageCase> cases = {
      occupationCase("band 1 of path k-point 9 full", pathOccupations, "$11.000000000000000e0",
                     "band 1 of k-point 9 holds 1 of what it can hold under fixed occupations (occupations_kind "
                     "fixed), but k-point 9 has the weight 0, and pw.x writes every band of a k-point of weight 0 "
                     "empty, so the file is damaged"),
      occupationCase("band 4 of grid k-point 2 0.99", secondOccupations, "$19.900000000000000e-1",
                     "band 4 of k-point 2 holds 0.99 of what it can hold under fixed occupations (occupations_kind "
                     "fixed), but band 4 of k-point 1 holds 1 of what it can hold; fixed occupations fill every "
                     "k-point alike (those of weight 0 aside), so the file is damaged"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/si_fatband"), quietControlText, cases);
}

// A data file that disagrees with its own wavefunction files, repeats an element it writes
// once, or lists a k-point's energies out of order: each is refused by what is wrong, where
// reading on would take one of two values or a damaged list in silence.
TEST(DamagedQESPRESSOCorpus, DataFileAtOddsWithItselfOrItsWavefunctionsIsRefusedByName) {
  const std::vector<DamageCase> cases = {
      otherCalculationCase("cross-check-planewaves", "si.save/wfc1.dat with more plane waves than npw",
                           DamageCase::refused, dataFileEdit("<npw>725<", "<npw>700<"),
                           "wfc1.dat: the Miller indices list 725 plane waves (8700 bytes), but "
                           "./si.save/data-file-schema.xml gives 700 for k-point 1"),
      otherCalculationCase("cross-check-planewaves", "si.save/wfc1.dat with fewer plane waves than npw",
                           DamageCase::refused, dataFileEdit("<npw>725<", "<npw>750<"),
                           "wfc1.dat: the Miller indices list 725 plane waves (8700 bytes), but "
                           "./si.save/data-file-schema.xml gives 750 for k-point 1"),
      otherCalculationCase("repeated-element", "a second nbnd before the real one", DamageCase::refused,
                           dataFileEdit("(<band_structure>[\\s\\S]*?)(<nbnd>8</nbnd>)", "$1<nbnd>6</nbnd>$2"),
                           "element nbnd (of nbnd) is given 2 times"),
      otherCalculationCase("eigenvalue-order", "first two eigenvalues of k-point 1 exchanged", DamageCase::refused,
                           dataFileEdit("(<eigenvalues size=\"8\">\\s*)(\\S+) (\\S+)", "$1$3 $2"),
                           "k-point 1, spin 1: the eigenvalue of band 2"),
      otherCalculationCase("fermi-level", "highestOccupiedLevel 2.306E", DamageCase::refused,
                           dataFileEdit("<highestOccupiedLevel>[^<]*<", "<highestOccupiedLevel>2.306E<"),
                           "highestOccupiedLevel: \"2.306E\" is not a number"),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// Plane waves and atoms pw.x never writes so: a plane wave listed twice or moved beyond the
// cut-off, and an atom of an scf run moved between the data file's input and output sections.
// Each would be read into other numbers in silence; each is refused by file, field and place.
// An atom placed where no fraction of a cell remains is refused instead of stalling every
// search of its neighbours.
TEST(DamagedQESPRESSOCorpus, PlaneWavesAndAtomsNoRunWritesAreRefusedByName) {
  // record 3 of wfc1.dat holds the Miller indices of its 725 plane waves, 12 bytes each
  const auto millerOf = [](const std::string& folder, std::uintmax_t planeWave) {
    const std::string path = folder + "/" + firstWavefunctions;
    return damage::fortranRecordPayload(path, 3) + 12 * (planeWave - 1);
  };
  const std::vector<DamageCase> cases = {
      otherCalculationCase("planewave-repeated", "si.save/wfc1.dat plane wave 725 given the Miller indices of 6",
                           DamageCase::refused,
                           [millerOf](const std::string& folder) {
                             const std::string path = folder + "/" + firstWavefunctions;
                             damage::overwriteBytes(path, millerOf(folder, 725),
                                                    damage::bytesAt(path, millerOf(folder, 6), 12));
                           },
                           "wfc1.dat: record 3: Miller indices (0, 0, 1) are listed twice (plane waves 6 and 725 of "
                           "k-point 1), where pw.x lists each plane wave once"),
      otherCalculationCase("planewave-cut-off", "si.save/wfc1.dat plane wave 725 moved one step out of the sphere",
                           DamageCase::refused,
                           [millerOf](const std::string& folder) {
                             const std::string path = folder + "/" + firstWavefunctions;
                             const std::uintmax_t at = millerOf(folder, 725);
                             damage::overwriteValue(path, at, damage::storedValue<std::int32_t>(path, at) + 1);
                           },
                           "wfc1.dat: record 3: Miller indices (7, 4, 4) (plane wave 725 of k-point 1) give a kinetic "
                           "energy of 505.1505648 eV, beyond the cut-off ecutwfc of ./si.save/data-file-schema.xml, "
                           "408.1707579 eV"),
      otherCalculationCase("structure-moved", "output position of atom 2 moved by 0.1 Bohr in an scf run",
                           DamageCase::refused,
                           dataFileEdit("(<output>[\\s\\S]*?<atom name=\"Si\" index=\"2\">)-2.565",
                                        "$1-2.465"),
                           "data-file-schema.xml: output/atomic_structure/atomic_positions gives atom 2 at "
                           "-2.465000000000000e0 2.565000000000000e0 2.565000000000000e0 Bohr, but "
                           "input/atomic_structure/atomic_positions at -2.565000000000000e0 2.565000000000000e0 "
                           "2.565000000000000e0 Bohr, where pw.x moves no atom in a run with calculation = 'scf'"),
      otherCalculationCase("structure-far", "output position of atom 1 at -1e40 Bohr in a relaxation",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             dataFileEdit("<calculation>scf<", "<calculation>relax<")(folder);
                             dataFileEdit("(<output>[\\s\\S]*?<atom name=\"Si\" index=\"1\">)0.000000000000000e0",
                                          "$1-1.0e40")(folder);
                           },
                           "data-file-schema.xml places atom 1 (Si) at the fractional coordinates 9.74659e+38 "
                           "-9.74659e+38 9.74659e+38, so far outside the cell that no digit of its place in the cell "
                           "remains"),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A Fermi level the occupations contradict: below every band, inside the filled valence band
// or above the bands it leaves empty, it would count other states than the occupied ones in
// every integral up to it. It is refused by file, field and figures; a level anywhere in the
// gap of the insulator is its Fermi level as well as the highest occupied one.
TEST(DamagedQESPRESSOCorpus, FermiLevelAtOddsWithTheOccupationsIsRefusedByName) {
  const auto bothLevels = [](const std::string& hartree) {
    return [hartree](const std::string& folder) {
      const std::string file = folder + "/" + dataFile;
      ASSERT_TRUE(damage::replaceFirst(file, "<highestOccupiedLevel>[^<]*<", "<highestOccupiedLevel>" + hartree + "<"));
      ASSERT_TRUE(damage::replaceFirst(file, "<fermi_energy>[^<]*<", "<fermi_energy>" + hartree + "<"));
    };
  };
  const std::string said = "ERROR: ./si.save/data-file-schema.xml: the Fermi level (highestOccupiedLevel) is ";
  const std::vector<DamageCase> cases = {
      otherCalculationCase("fermi-level", "both levels -10 Ha, below every band", DamageCase::refused,
                           bothLevels("-1.0e1"), said + "-272.11384 eV, which leaves 0 electrons per cell"),
      otherCalculationCase("fermi-level", "both levels 0.1 Ha, inside the valence band", DamageCase::refused,
                           bothLevels("1.0e-1"), said + "2.7211384 eV"),
      otherCalculationCase("fermi-level", "both levels 0.5 Ha, above the bands the occupations leave empty",
                           DamageCase::refused, bothLevels("5.0e-1"),
                           "but the occupations of ./si.save/data-file-schema.xml hold 8 and put the Fermi level"),
      otherCalculationCase("fermi-level", "both levels 0.24 Ha, inside the gap", DamageCase::warnedAndFinished,
                           bothLevels("2.4e-1"), ""),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// Tetrahedron metals with the level moved past a band's whole extent on the grid: linear and
// Bloechl's weights fill a band wholly below the level at every k-point, so one that holds less
// there shows that level and occupations are not of one run. The weights of optimized tetrahedra
// come from smoothed energies and are not held so.
TEST(DamagedQESPRESSOCorpus, TetrahedronLevelPastABandsWholeExtentIsRefusedByName) {
  struct Case {
    std::string fixture;
    std::string level;  //!< Ha, the printed one moved
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      // 4.5 eV above the printed 5.864169469026247e-1 Ha: band 6 reaches only 3.02 eV above that
      {"cu_tetra", "7.517891e-1",
       "ERROR: ./cu_tetra.save/data-file-schema.xml: the Fermi level (fermi_energy) is 20.457222 eV, but the "
       "occupations of ./cu_tetra.save/data-file-schema.xml (tetrahedra, occupations_kind tetrahedra) leave band 6 "
       "less than full at "},
      // the program gives the two states at 13.248 eV the mean of their weights
      {"cu_tetra_lin", "7.443976e-1",
       "(tetrahedra, occupations_kind tetrahedra_lin) leave band 5 less than full at 13.248332 eV (it holds "
       "0.88942263 of what it can hold; every band of that energy there lies below the level as well)"},
      // 1 eV above the printed 6.714411827055673e-1 Ha: a spin-down band reaches only 0.03 eV above that
      {"ni_tetra", "7.081905e-1", "of spin channel 2 less than full at "},
  };
  for (const Case& c : table) {
    const std::string file = c.fixture + ".save/data-file-schema.xml";
    const std::vector<DamageCase> cases = {otherCalculationCase(
        "fermi-level", file + " fermi_energy " + c.level, DamageCase::refused,
        [file, c](const std::string& folder) {
          ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, "<fermi_energy>[^<]*<", "<fermi_energy>" + c.level + "<"));
        },
        c.expectedLogText)};
    runDamageCorpus(sourcePath("tests/data/qe/" + c.fixture), quietControlText, cases);
  }
}

// The occupations of the data file add up to nelec under every scheme: pw.x finds the level of a
// smearing or of tetrahedra by bisection where they hold it to 1e-10, and fills fixed occupations
// band by band with it. A state of the cold-smeared metal moved up and emptied, as the smearing
// would leave it there, a band of the insulator holding 0.9 at every k-point and a state of the
// tetrahedron metal holding 0.3 less hold other counts, and are refused naming both.
TEST(DamagedQESPRESSOCorpus, OccupationsThatDoNotHoldTheElectronCountAreRefusedByName) {
  struct Case {
    std::string fixture, name;
    std::function<void(const std::string& file)> apply;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      {"cu_cold", "band 6 of k-point 3 0.5 Ha higher and empty",
       [](const std::string& file) {
         ASSERT_TRUE(damage::replaceFirst(file, "5\\.034885334675662e-1", "1.003488533467566e0"));
         ASSERT_TRUE(damage::replaceFirst(file, "7\\.778507868261241e-1", "0.000000000000000e0"));
       },
       "ERROR: ./cu_cold.save/data-file-schema.xml: the Fermi level (fermi_energy) is 13.847718 eV, but the "
       "occupations of ./cu_cold.save/data-file-schema.xml (cold smearing, smearing mv, degauss 0.010484 Ha) hold "
       "10.654289 electrons per cell, not the 11 of the calculation (./cu_cold.save/data-file-schema.xml: nelec)"},
      {"si", "band 4 holding 0.9 at every k-point",
       [](const std::string& file) {
         const std::string full = "1\\.000000000000000e0";
         int kpoints = 0;
         while (damage::replaceFirst(file, "(<occupations size=\"8\">\\s*(?:" + full + " ){3})" + full,
                                     "$19.000000000000000e-1")) {
           ++kpoints;
         }
         ASSERT_EQ(kpoints, 8);
       },
       "(fixed occupations, occupations_kind fixed) hold 7.8 electrons per cell, not the 8 of the calculation "
       "(./si.save/data-file-schema.xml: nelec)"},
      {"cu_tetra_opt", "band 6 of k-point 3 holding 0.39 for 0.69",
       [](const std::string& file) {
         ASSERT_TRUE(damage::replaceFirst(file, "6\\.900036630405925e-1", "3.900036630405925e-1"));
       },
       "; tetrahedron weights add up to the electron count at the Fermi level"},
  };
  for (const Case& c : table) {
    const std::string file = c.fixture + ".save/data-file-schema.xml";
    const auto apply = c.apply;
    const std::vector<DamageCase> cases = {otherCalculationCase(
        "electron-count", file + " " + c.name, DamageCase::refused,
        [file, apply](const std::string& folder) { apply(folder + "/" + file); }, c.expectedLogText)};
    runDamageCorpus(sourcePath("tests/data/qe/" + c.fixture), quietControlText, cases);
  }
}

// The final structure's atom lines against its nat: a line written twice, lost or added, or a
// count that is not the lines', is another crystal (two atoms on one site give no finite
// overlap). A FIFO in place of a file the reader opens would hold the run: it is refused by name.
TEST(DamagedQESPRESSOCorpus, AtomListsAtOddsWithNatAndFifosAreRefusedByName) {
  const std::string finalAtoms = "(<output>[\\s\\S]*?<atomic_positions>\\s*)(<atom [^\\n]*\\n)(\\s*<atom [^\\n]*\\n)";
  const std::string said = "si.save/data-file-schema.xml: the nat of atomic_structure gives ";
  std::vector<DamageCase> cases = {
      otherCalculationCase("atom-count", "first atom line of the final structure twice", DamageCase::refused,
                           dataFileEdit(finalAtoms, "$1$2$2$3"), said + "2 atoms, but its atomic_positions lists 3"),
      otherCalculationCase("atom-count", "second atom line of the final structure lost", DamageCase::refused,
                           dataFileEdit(finalAtoms, "$1$2"), said + "2 atoms, but its atomic_positions lists 1"),
      otherCalculationCase("atom-count", "a third atom in the final structure", DamageCase::refused,
                           dataFileEdit(finalAtoms, "$1$2$3<atom name=\"Si\" index=\"3\">1.0 1.0 1.0</atom>\n"),
                           said + "2 atoms, but its atomic_positions lists 3"),
      otherCalculationCase("atom-count", "nat 3 beside two atom lines", DamageCase::refused,
                           dataFileEdit("(<output>[\\s\\S]*?<atomic_structure nat=)\"2\"", "$1\"3\""),
                           said + "3 atoms, but its atomic_positions lists 2"),
  };
  for (const std::string& file : {std::string("si.scf.in"), dataFile, firstWavefunctions, dataSet}) {
    cases.push_back(fifoCase(file));
  }
  // Recognition looks into every other ".in" file for a pw.x input when no "scf.in" is found.
  DamageCase otherInput = fileCase("non-regular", "si.scf.in renamed and a FIFO named pw.in",
                                   [](const std::string& folder) {
                                     boost::filesystem::rename(folder + "/si.scf.in", folder + "/si.input");
                                     damage::replaceByFifo(folder + "/pw.in");
                                   });
  otherInput.expectedLogText = "could not determine which program";
  otherInput.run = [](const std::string& folder) { return runTervaneBounded(folder, fifoRunTimeLimit); };
  cases.push_back(otherInput);
  runDamageCorpus(calculation(), quietControlText, cases);
}

// The data file names the functional the run used, each data set the one it was made for.
TEST(DamagedQESPRESSOCorpus, DataSetOfAnotherFunctionalIsRefusedWhateverTheSpelling) {
  const auto functional = [](const std::string& value) {
    return [value](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(folder + "/" + dataSet, "functional=\"[^\"]*\"", "functional=\"" + value + "\""));
    };
  };
  DamageCase shortName = fileCase("cross-check-functional", dataSet + " functional \"PBE\" instead of its four words",
                                  functional("PBE"));
  shortName.outcome = DamageCase::refusedOrFinished;
  shortName.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  const std::vector<DamageCase> cases = {
      otherCalculationCase("cross-check-functional", dataSet + " of LDA (SLA PZ NOGX NOGC) beside a PBE run",
                           DamageCase::refused, functional(" SLA  PZ   NOGX NOGC"),
                           "si.save/data-file-schema.xml gives the functional PBE (PBE), but ./si.save/Si.pbe-paw.UPF "
                           "gives PP_HEADER functional \"SLA  PZ   NOGX NOGC\" (LDA): the PAW data set was made for "
                           "another exchange-correlation functional than the calculation used"),
      otherCalculationCase("cross-check-functional", dataFile + " of a PBEsol run beside the PBE data set",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             // by hand: a regular expression from <output> on would exhaust the
                             // matcher's stack; the output's functional is the file's last
                             const std::string path = folder + "/" + dataFile;
                             std::ifstream in(path);
                             std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                             const std::size_t at = text.rfind("<functional>PBE<");
                             ASSERT_NE(at, std::string::npos);
                             text.replace(at, std::string("<functional>PBE<").size(), "<functional>PBESOL<");
                             std::ofstream(path, std::ios::trunc) << text;
                           },
                           "gives the functional PBESOL (PBEsol), but "),
      shortName,
      // The first header is the run's functional, the second another: which one was meant cannot be told.
      otherCalculationCase("repeated-element", dataSet + " with a second PP_HEADER of LDA after its own",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             ASSERT_TRUE(damage::replaceFirst(
                                 folder + "/" + dataSet, "(<PP_HEADER[^>]*/>)",
                                 "$1\n  <PP_HEADER element=\"Si\" pseudo_type=\"PAW\" functional=\"SLA PZ NOGX "
                                 "NOGC\" z_valence=\"4.0\" number_of_proj=\"4\"/>"));
                           },
                           "Si.pbe-paw.UPF: element PP_HEADER (of PP_HEADER/<xmlattr>/pseudo_type) is given 2 times, "
                           "where a data set holds it once"),
  };
  runDamageCorpus(calculation(), quietControlText, cases);
}

// Values of the PAW data set that no generator writes: arrays longer than the grid, weights
// that are not the logarithmic grid's, angular momenta and radius indices out of range, waves
// that break the projectors' duality, Q_ij or the equality of the two partial waves past the
// radius. Each is refused by the data set's name and field, whatever its size; a value the
// reader does not use changes nothing.
TEST(DamagedQESPRESSOCorpus, DataSetValuesNoGeneratorWritesAreRefusedByField) {
  struct Case {
    std::string name;
    std::function<void(const std::string& file)> apply;
    std::string expectedLogText;  //!< after "ERROR: ./si.save/Si.pbe-paw.UPF: "
  };
  // Number `index` (from 1) of the element whose start tag begins with `tag`, by hand: a
  // regular expression over a thousand numbers would exhaust the matcher's stack.
  const auto number = [](const std::string& tag, std::size_t index, const std::string& value) {
    return [tag, index, value](const std::string& file) {
      std::ifstream in(file, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::size_t at = text.find('>', text.find(tag)) + 1;
      for (std::size_t i = 0;; ++i) {
        at = text.find_first_not_of(" \n", at);
        if (i + 1 == index) break;
        at = text.find_first_of(" \n", at);
      }
      ASSERT_NE(text.compare(at, 1, "<"), 0) << tag << " holds fewer than " << index << " numbers";
      text.replace(at, text.find_first_of(" \n<", at) - at, value);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    };
  };
  const auto text = [](const std::string& pattern, const std::string& replacement) {
    return [pattern, replacement](const std::string& file) {
      ASSERT_TRUE(damage::replaceFirst(file, pattern, replacement)) << pattern;
    };
  };
  std::vector<Case> table;
  for (const std::string value : {"1e30", "1e150", "1e300"}) {
    table.push_back({"PP_RAB value 100 " + value, number("<PP_RAB>", 100, value), "PP_MESH/PP_RAB: value 100 is "});
    table.push_back({"PP_BETA.1 value 100 " + value, number("<PP_BETA.1 ", 100, value),
                     value == "1e300" ? "PP_NONLOCAL/PP_BETA.1: value 100 is "
                                      : "PP_NONLOCAL/PP_BETA.1 and PP_FULL_WFC/PP_PSWFC.1: their integral over the "
                                        "first 829 points (cutoff_radius_index) is"});
    table.push_back({"PP_AEWFC.1 value 100 " + value, number("<PP_AEWFC.1 ", 100, value),
                     value == "1e300" ? "PP_FULL_WFC/PP_AEWFC.1: value 100 is "
                                      : "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(1,1) -0.07715564677172"});
  }
  table.insert(table.end(), {
      // a radius off its neighbours, where the weights of PP_RAB follow theirs: the radius is named
      {"last PP_R radius 1e300", number("<PP_R>", 1141, "1e300"),
       "PP_MESH/PP_R: radius 1141 is 1.0000000000000001e+300, but radius 1140 is 99.329506346768923 and the radii of the logarithmic "
       "grid change by the factor exp(dx) = 1.0125784515406344 from point to point, as the weights of PP_RAB do, "
       "whose value 1141 gives the radius 100.57891772890687 (line 438 of the file)"},
      {"PP_R radius 500 below radius 499", number("<PP_R>", 500, "1.0e-2"),
       "PP_MESH/PP_R: radius 500 is 0.01, but radius 499 is 0.0329074129284975"},
      {"first PP_R radius E-05 to E-40", number("<PP_R>", 1, "6.513442611103688E-40"),
       "PP_MESH/PP_R: radius 1 is 6.513442611103688e-40, but radius 2 is 6.5953716333501587e-05 and the radii of the "
       "logarithmic grid change by the factor exp(dx)"},
      {"PP_R radius 571 E-02 to E+40", number("<PP_R>", 571, "8.093917521905902E+40"),
       "PP_MESH/PP_R: radius 571 is 8.0939175219059022e+40, but radius 570 is"},
      // inside the radius, 0.3 % off, where Q_ij and the duality feel it
      {"PP_PSWFC.3 value 700 -6.9e-2 for -6.88e-2", number("<PP_PSWFC.3 ", 700, "-6.9e-2"),
       "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(3,3)"},
      {"PP_AEWFC.1 value 700 -3.39e-1 for -3.35e-1", number("<PP_AEWFC.1 ", 700, "-3.39e-1"),
       "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(1,1)"},
      {"PP_BETA.3 value 700 5.3 for 5.22", number("<PP_BETA.3 ", 700, "5.3"),
       "PP_NONLOCAL/PP_BETA.3 and PP_FULL_WFC/PP_PSWFC.3: their integral over the first 829 points"},
      {"PP_AEWFC.2 value 1000, past the radius, 1e3", number("<PP_AEWFC.2 ", 1000, "1.0e3"),
       "PP_FULL_WFC/PP_AEWFC.2 value 1000 is 1000, but PP_PSWFC.2 value 1000 is"},
      {"PP_Q value 1 -7.0e-2", number("<PP_Q ", 1, "-7.0e-2"), "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(1,1) -0.07"},
      // the charge of the unbound second s wave, whose tail past the radius is large
      {"PP_Q value 6 1.0e3", number("<PP_Q ", 6, "1.0e3"),
       "PP_NONLOCAL/PP_AUGMENTATION/PP_Q gives Q(2,2) 1000, but the integral of PP_AEWFC.2 PP_AEWFC.2"},
      {"PP_BETA.1 angular_momentum -1", text("(<PP_BETA.1 [^>]*angular_momentum=\")0", "$1-1"),
       "PP_BETA.1 has angular_momentum -1; the projectors of this data set (PP_HEADER l_max) have 0 to 1"},
      {"PP_BETA.3 angular_momentum 2", text("(<PP_BETA.3 [^>]*angular_momentum=\")1", "$12"),
       "PP_BETA.3 has angular_momentum 2; the projectors of this data set (PP_HEADER l_max) have 0 to 1"},
      {"PP_HEADER l_max 4", text("l_max=\"1\"", "l_max=\"4\""),
       "PP_HEADER gives l_max 4; Quantum ESPRESSO takes projectors of angular momentum 0 to 3"},
      {"PP_BETA.1 cutoff_radius_index 2000", text("(<PP_BETA.1 [^>]*cutoff_radius_index=\")829", "$12000"),
       "PP_BETA.1 has cutoff_radius_index 2000, but the radial grid has the points 1 to 1141 (PP_MESH mesh)"},
      {"PP_BETA.2 cutoff_radius_index 0", text("(<PP_BETA.2 [^>]*cutoff_radius_index=\")829", "$10"),
       "PP_BETA.2 has cutoff_radius_index 0, but the radial grid has the points 1 to 1141"},
      {"PP_AUGMENTATION cutoff_r_index 2000", text("cutoff_r_index=\"837\"", "cutoff_r_index=\"2000\""),
       "PP_NONLOCAL/PP_AUGMENTATION has cutoff_r_index 2000, but the radial grid has the points 1 to 1141 (PP_MESH mesh)"},
      {"PP_AUGMENTATION cutoff_r_index 0", text("cutoff_r_index=\"837\"", "cutoff_r_index=\"0\""),
       "PP_NONLOCAL/PP_AUGMENTATION has cutoff_r_index 0, but the radial grid has the points 1 to 1141"},
      {"PP_BETA.1 cutoff_radius_index 101, inside the radius",
       text("(<PP_BETA.1 [^>]*cutoff_radius_index=\")829", "$1101"), "PP_FULL_WFC/PP_AEWFC.1 value 102 is"},
      // radii and weights that agree with each other, but not with dx: dx is named
      {"PP_MESH dx 1.26e-2", text("(<PP_MESH [^>]*dx=\")[^\"]*", "$11.2600000000000001E-002"),
       "PP_MESH gives dx 1.2600000000000001E-002, for which neighbouring points of a logarithmic grid differ by the "
       "factor exp(dx) = 1.0126797144488495, but PP_R radii 1 and 2 and the PP_RAB weights there both differ by "
       "1.0125784515406344 (the step ln 1.0125784515406344 = 0.012500000000000039)"},
      {"PP_MESH dx nan", text("(<PP_MESH [^>]*dx=\")[^\"]*", "$1nan"), "PP_MESH dx"},
      {"PP_MESH dx 1e300", text("(<PP_MESH [^>]*dx=\")[^\"]*", "$11.0E+300"),
       "PP_MESH gives dx 1.0E+300, for which neighbouring points of a logarithmic grid differ by the factor exp(dx) = "
       "inf, but PP_R radii 1 and 2 and the PP_RAB weights there both differ by 1.0125784515406344"},
      // Simpson's rule, by which the generator integrates, takes three points at least
      {"PP_MESH mesh 2", text("<PP_MESH mesh=\"1141\"", "<PP_MESH mesh=\"2\""),
       "PP_MESH gives mesh 2; Simpson's rule, by which the generators of Quantum ESPRESSO's data sets integrate on "
       "their radial grids, needs 3 points at least"},
      {"PP_BETA.2 cutoff_radius_index 2", text("(<PP_BETA.2 [^>]*cutoff_radius_index=\")829", "$12"),
       "PP_BETA.2 has cutoff_radius_index 2; Simpson's rule, by which its generator makes it dual"},
      {"PP_MESH mesh 800 beside arrays of 1141", text("<PP_MESH mesh=\"1141\"", "<PP_MESH mesh=\"800\""),
       "PP_HEADER gives mesh_size 1141, but PP_MESH gives mesh 800"},
      {"mesh and mesh_size 800 beside arrays of 1141",
       text("mesh_size=\"1141\"([^<]*<PP_MESH mesh=)\"1141\"", "mesh_size=\"800\"$1\"800\""),
       "PP_MESH/PP_R holds 1141 numbers, but PP_MESH mesh gives 800"},
      {"PP_R with one number more", text("(<PP_R>)", "$1 1.0e-5"),
       "PP_MESH/PP_R holds 1142 numbers, but PP_MESH mesh gives 1141; a data set holds exactly that many"},
      {"PP_RAB with one number more", text("(</PP_RAB>)", "1.0 $1"), "PP_MESH/PP_RAB holds 1142 numbers"},
      {"PP_Q with one number more", text("(</PP_Q>)", "0.0 $1"),
       "PP_NONLOCAL/PP_AUGMENTATION/PP_Q holds 17 numbers, but number_of_proj squared gives 16"},
      {"PP_BETA.4 with one number more", text("(</PP_BETA.4>)", "0.0 $1"), "PP_NONLOCAL/PP_BETA.4 holds 1142 numbers"},
      // ld1.x writes the projectors of cutoff_radius_index 829 as 0 from point 849 on, past
      // kkbeta (837) too, where pw.x reads nothing
      {"PP_BETA.1 value 849 2.5e-1, where ld1.x writes 0", number("<PP_BETA.1 ", 849, "2.5e-1"),
       "PP_NONLOCAL/PP_BETA.1 value 849 is 0.25, but ld1.x, the generator PP_HEADER generated names, writes the "
       "projectors of angular momentum 0 as 0 from point 849 on, 20 points past their largest cutoff_radius_index "
       "(829)"},
      {"PP_BETA.4 value 1000 1e3, where ld1.x writes 0", number("<PP_BETA.4 ", 1000, "1.0e3"),
       "PP_NONLOCAL/PP_BETA.4 value 1000 is 1000, but ld1.x, the generator PP_HEADER generated names, writes the "
       "projectors of angular momentum 1 as 0 from point 849 on"},
  });
  std::vector<DamageCase> cases;
  for (const Case& c : table) {
    cases.push_back(otherCalculationCase(
        "upf-value", dataSet + " " + c.name, DamageCase::refused,
        [c](const std::string& folder) { c.apply(folder + "/" + dataSet); },
        "ERROR: ./si.save/Si.pbe-paw.UPF: " + c.expectedLogText));
  }
  // The header's energies take no part in a projection.
  DamageCase coreEnergy = textCase("upf-value", "core_energy nan, which is not read", dataSet, "(<PP_HEADER )",
                                   "$1core_energy=\"nan\" ");
  coreEnergy.outcome = DamageCase::refusedOrFinished;
  coreEnergy.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
  cases.push_back(coreEnergy);
  // Nor do the projectors past kkbeta (837 here), which pw.x never reads, where the generator
  // writes them non-zero (up to value 848).
  for (const auto& [index, value] : {std::make_pair(838, "1e300"), std::make_pair(848, "1.0e3")}) {
    DamageCase pastKkbeta = otherCalculationCase(
        "upf-value", dataSet + " PP_BETA.1 value " + std::to_string(index) + " " + value + ", past kkbeta",
        DamageCase::refusedOrFinished,
        [apply = number("<PP_BETA.1 ", static_cast<std::size_t>(index), value)](const std::string& folder) {
          apply(folder + "/" + dataSet);
        },
        "");
    pastKkbeta.sameResultFiles = {"CHARGE.tervane", "GROSSPOP.tervane"};
    cases.push_back(pastKkbeta);
  }
  // The l = 0 table of Q_11 (q_with_l) that pw.x integrates for its Q_ij, one value 50 orders
  // too large either way: no closed-form bound ties the integral to PP_Q tightly enough to refuse
  // the table on reading (the generator conserves the moment by a rule of its own), so the damage
  // shows where the bands are held to that metric, and the message names the table, the pair and
  // the line.
  for (const std::string sign : {"", "-"}) {
    const std::string value = sign + "3.395781389758368E+40";
    DamageCase table = otherCalculationCase(
        "upf-value", dataSet + " PP_QIJL.1.1.0 value 160 " + value, DamageCase::warnedAndFinished,
        [apply = number("<PP_QIJL.1.1.0 ", 160, value)](const std::string& folder) { apply(folder + "/" + dataSet); },
        "The Q_ij of the check: ./si.save/Si.pbe-paw.UPF gives Q_ij as pw.x takes them, the integrals of its tables "
        "PP_QIJL.i.j.0 (q_with_l true) over the first 837 points; of them PP_NONLOCAL/PP_AUGMENTATION/PP_QIJL.1.1.0 "
        "gives Q(1,1) " + sign);
    const std::string line = "the farthest from PP_Q (-0.077155646771726455), and its largest value is " + sign +
                             "3.3957813897583679e+40, value 160 (line 3200 of the file).";
    table.check = [line](const std::string& folder) {
      return readWholeFile(folder + "/tervaneout").find(line) == std::string::npos ? "the run log does not hold \"" +
                                                                                          line + "\""
                                                                                    : std::string();
    };
    cases.push_back(table);
  }
  runDamageCorpus(calculation(), quietControlText, cases);

  // Ga's s projectors (cutoff_radius_index 897) are 0 from point 917 on, which kkbeta (917, the
  // p projectors' 909 raised to cutoff_r_index) still reaches: pw.x would integrate a damaged
  // value there.
  const std::string gallium = "gaas.save/Ga.pbe-d-paw.UPF";
  const std::vector<DamageCase> galliumCases = {otherCalculationCase(
      "upf-value", gallium + " PP_BETA.1 value 917 1e3, inside kkbeta where ld1.x writes 0", DamageCase::refused,
      [apply = number("<PP_BETA.1 ", 917, "1.0e3"), gallium](const std::string& folder) {
        apply(folder + "/" + gallium);
      },
      "ERROR: ./" + gallium + ": PP_NONLOCAL/PP_BETA.1 value 917 is 1000, but ld1.x, the generator PP_HEADER "
      "generated names, writes the projectors of angular momentum 0 as 0 from point 917 on, 20 points past their "
      "largest cutoff_radius_index (897)")};
  runDamageCorpus(sourcePath("tests/data/qe/gaas"), quietControlText, galliumCases);
}

// How the bands were occupied, as the output's band_structure names it in the smeared iron
// run: a degauss that is no positive width, a smearing or occupations_kind pw.x does not know.
// Each is refused by file and field, the level moved 0.45 eV with it or not; with its own
// degauss the moved level is refused by the occupations.
TEST(DamagedQESPRESSOCorpus, DamagedOccupationSettingsAreRefusedByName) {
  const std::string file = "fe.save/data-file-schema.xml";
  const std::string degauss = "(<occupations_kind>smearing</occupations_kind>\\s*<smearing degauss=\")[^\"]*";
  // 0.4723744 Ha moved by 0.45 eV
  const std::string movedLevel = "<fermi_energy>4.889116e-1</fermi_energy>";
  const auto edits = [file, movedLevel](const std::string& pattern, const std::string& replacement, bool move) {
    return [file, pattern, replacement, movedLevel, move](const std::string& folder) {
      if (!replacement.empty()) {
        ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
      }
      if (move) {
        ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, "<fermi_energy>[^<]*</fermi_energy>", movedLevel));
      }
    };
  };
  const std::string said = "ERROR: ./" + file + ": ";
  struct Row {
    std::string category, name, pattern, replacement;
    bool moveLevel;
    std::string expectedLogText;
  };
  const std::vector<Row> rows = {
      {"smearing-width", "degauss nan, level +0.45 eV", degauss, "$1nan", true,
       said + "the degauss of smearing is \"nan\", which is not a number"},
      {"smearing-width", "degauss abc, level +0.45 eV", degauss, "$1abc", true,
       said + "the degauss of smearing is \"abc\", which is not a number"},
      {"smearing-width", "degauss 0", degauss, "$10.0", false,
       said + "the degauss of smearing is 0 Ha, but a smearing has a positive width"},
      {"smearing-width", "degauss -1e-2", degauss, "$1-1.0e-2", false,
       said + "the degauss of smearing is -0.01 Ha, but a smearing has a positive width"},
      {"smearing-width", "degauss 1e308", degauss, "$11e308", false,
       said + "the degauss of smearing is 1e+308 Ha, wider than the "},
      {"occupation-scheme", "smearing xyz", "(<smearing degauss=\"[^\"]*\">)mv(</smearing>\\s*<ks_energies>)",
       "$1xyz$2", false, said + "the smearing is \"xyz\", none of the smearings pw.x accepts"},
      {"occupation-scheme", "occupations_kind smeared", "<occupations_kind>smearing<", "<occupations_kind>smeared<",
       false, said + "occupations_kind is \"smeared\", none of the kinds pw.x writes"},
      {"occupation-scheme", "degauss of the output's smearing removed", degauss + "\"", "<occupations_kind>smearing</occupations_kind><smearing", false,
       said + "the smearing of band_structure gives no degauss"},
      {"fermi-level", "level +0.45 eV beside its own degauss", "", "", true,
       "ERROR: ./" + file + ": the Fermi level (fermi_energy) is "},
      // The greatest occupation of cold smearing, 1.0833154705876864, plus 1.2e-11: the file
      // prints 16 digits, and pw.x computes it to double precision.
      {"occupation", "occupation of band 1 the cold maximum + 1.2e-11", "(<occupations size=\"20\">\\s*)\\S+",
       "$11.083315470599686e0", false, said + "band 1 of spin 1 of k-point 1, occupation is 1.08331547059968"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : rows) {
    cases.push_back(otherCalculationCase(row.category, file + " " + row.name, DamageCase::refused,
                                         edits(row.pattern, row.replacement, row.moveLevel), row.expectedLogText));
  }
  runDamageCorpus(sourcePath("tests/data/qe/fe"), quietControlText, cases);
  // Gaussian smearing never fills a state past full.
  const std::string charged = "si_charged.save/data-file-schema.xml";
  runDamageCorpus(sourcePath("tests/data/qe/si_charged"), quietControlText,
                  {otherCalculationCase("occupation", charged + " occupation of band 1 1 + 1e-9", DamageCase::refused,
                                        [charged](const std::string& folder) {
                                          ASSERT_TRUE(damage::replaceFirst(folder + "/" + charged,
                                                                           "(<occupations size=\"8\">\\s*)\\S+",
                                                                           "$11.000000001000000e0"));
                                        },
                                        "ERROR: ./" + charged + ": band 1 of spin 1 of k-point 1, occupation is "
                                        "1.000000001")});
}

TEST(DamagedQESPRESSOCorpus, SpinChannelsInEachOthersFilesAreRefused) {
  const std::vector<DamageCase> cases = {
      otherCalculationCase("cross-check-spin", "fe.save/wfcup1.dat and wfcdw1.dat swapped", DamageCase::refused,
                           [](const std::string& folder) {
                             swapFiles(folder, "fe.save/wfcup1.dat", "fe.save/wfcdw1.dat");
                           },
                           "wfcup1.dat: the header gives spin channel 2, but the file's name is that of spin channel "
                           "1 (up)"),
      otherCalculationCase("cross-check-spin", "fe.save/wfcup5.dat and wfcdw5.dat swapped", DamageCase::refused,
                           [](const std::string& folder) {
                             swapFiles(folder, "fe.save/wfcup5.dat", "fe.save/wfcdw5.dat");
                           },
                           "wfcup5.dat: the header gives spin channel 2"),
  };
  runDamageCorpus(sourcePath("tests/data/qe/fe"), quietControlText, cases);
}

// The spin setting (lsda) flipped in one, two or all three places the data file gives it, in
// the iron ferromagnet and in silicon: each is refused by lsda and what disagrees with it,
// never by the weights or band counts read under the wrong setting.
TEST(DamagedQESPRESSOCorpus, SpinSettingAtOddsWithTheRunIsRefusedByLsda) {
  const std::string magnetization = "(<magnetization>\\s*<lsda>)";
  const std::string bands = "(<band_structure>\\s*<lsda>)";
  const std::string input = "(<spin>\\s*<lsda>)";
  const auto flipped = [](const std::string& file, const std::vector<std::string>& places, const std::string& from,
                          const std::string& to) {
    return [file, places, from, to](const std::string& folder) {
      for (const std::string& place : places) {
        ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, place + from + "<", "$1" + to + "<")) << place;
      }
    };
  };
  struct Row {
    std::string name;
    std::vector<std::string> places;
    std::string said;
  };
  const std::string fe = "fe.save/data-file-schema.xml";
  const std::vector<Row> ferromagnet = {
      {"magnetization/lsda false", {magnetization},
       "magnetization/lsda is false, but band_structure/lsda is true, where pw.x writes the one spin setting"},
      {"magnetization/lsda and band_structure/lsda false", {magnetization, bands},
       "magnetization/lsda is false, but the input part's spin/lsda is true"},
      {"lsda false in all three places", {magnetization, bands, input},
       "magnetization/lsda is false, but band_structure gives its band count as nbnd_up, which pw.x writes for two "
       "spin channels (lsda true)"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : ferromagnet) {
    cases.push_back(otherCalculationCase("spin-setting", fe + " " + row.name, DamageCase::refused,
                                         flipped(fe, row.places, "true", "false"), "ERROR: ./" + fe + ": " + row.said));
  }
  runDamageCorpus(sourcePath("tests/data/qe/fe"), quietControlText, cases);
  const std::vector<Row> silicon = {
      {"magnetization/lsda true", {magnetization},
       "magnetization/lsda is true, but band_structure/lsda is false"},
      {"lsda true in all three places", {magnetization, bands, input},
       "magnetization/lsda is true, but band_structure gives its band count as nbnd, which pw.x writes for one spin "
       "channel (lsda false)"},
  };
  cases.clear();
  for (const Row& row : silicon) {
    cases.push_back(otherCalculationCase("spin-setting", dataFile + " " + row.name, DamageCase::refused,
                                         flipped(dataFile, row.places, "false", "true"),
                                         "ERROR: ./" + dataFile + ": " + row.said));
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

// The other settings pw.x writes in more than one place (non-collinear spins, spin-orbit, Gamma-
// point storage) are held to each other as lsda is, and the fields of a wavefunction file's
// header that say how it is stored (gamma_only, npol, igwx, scalef) to what pw.x writes there:
// each damaged one is named, where the first place or the data file's counts would be read on.
TEST(DamagedQESPRESSOCorpus, SettingsAndStorageFieldsAtOddsWithTheRunAreRefusedByName) {
  const std::string said = "ERROR: ./" + dataFile + ": ";
  const std::string both = ", where pw.x writes the one setting of the run in both: the file is damaged";
  std::vector<DamageCase> cases = {
      otherCalculationCase("setting-places", "band_structure/noncolin true", DamageCase::refused,
                           dataFileEdit("(<band_structure>\\s*<lsda>false</lsda>\\s*<noncolin>)false", "$1true"),
                           said + "output/magnetization/noncolin is false, but output/band_structure/noncolin is "
                                  "true" + both),
      otherCalculationCase("setting-places", "band_structure/spinorbit true", DamageCase::refused,
                           dataFileEdit("(<band_structure>[\\s\\S]*?<spinorbit>)false", "$1true"),
                           said + "output/magnetization/spinorbit is false, but output/band_structure/spinorbit is "
                                  "true" + both),
  };
  // The cut-off of the basis set read as one Hartree more or less would move every kinetic
  // energy the plane waves are held to; pw.x writes the digits of the input's echo there.
  for (const std::string value : {"1.600000000000000e1", "1.400000000000000e1", "1.500000000000001e1"}) {
    cases.push_back(otherCalculationCase(
        "setting-places", "basis_set/ecutwfc " + value, DamageCase::refused,
        dataFileEdit("(<basis_set>[\\s\\S]*?<ecutwfc>)1\\.500000000000000e1", "$1" + value),
        said + "output/basis_set/ecutwfc is " + value + " Ha, but input/basis/ecutwfc is 1.500000000000000e1, where "
                                                        "pw.x writes the one cut-off of the run in both: the file is "
                                                        "damaged"));
  }
  // a density grid coarser along one axis than the wavefunctions' grid is named where the file gives it
  cases.push_back(otherCalculationCase(
      "setting-places", "basis_set/fft_grid nr1 31", DamageCase::refused,
      dataFileEdit("<fft_grid nr1=\"32\"", "<fft_grid nr1=\"31\""),
      said + "basis_set/fft_smooth is 32 x 32 x 32, which does not fit the density's grid basis_set/fft_grid 31 x 32 x "
             "32"));
  struct Row {
    std::string name;
    std::uintmax_t record, offset;
    bool isDouble;
    double value;
    std::string said;
  };
  const std::string header = "ERROR: ./" + firstWavefunctions + ": the header gives ";
  const std::vector<Row> rows = {
      {"gamma_only 2", 0, 32, false, 2, header + "gamma_only 2, which is no Fortran logical (0 for .false., 1 or -1 "
                                                 "for .true.): the file is damaged"},
      {"npol 0", 1, 8, false, 0, header + "npol 0, where pw.x writes 1 (collinear) or 2 (two-component spinors): the "
                                          "file is damaged"},
      {"npol 9", 1, 8, false, 9, header + "npol 9, where pw.x writes 1 (collinear) or 2"},
      {"igwx 726", 1, 4, false, 726, header + "igwx 726, but its Miller indices list 725 plane waves, which igwx "
                                              "counts: the file is damaged"},
      {"igwx -1", 1, 4, false, -1, header + "igwx -1, but its Miller indices list 725 plane waves"},
      {"scalef 2", 0, 36, true, 2.0, header + "scalef 2, where pw.x writes 1 (coefficients stored as they are): the "
                                              "file is damaged or not written by pw.x"},
      {"scalef NaN", 0, 36, true, std::numeric_limits<double>::quiet_NaN(), header + "scalef nan, where pw.x writes 1"},
  };
  for (const Row& row : rows) {
    const Row copy = row;
    cases.push_back(otherCalculationCase("wavefunction-header", firstWavefunctions + " " + row.name, DamageCase::refused,
                                         [copy](const std::string& folder) {
                                           const std::string path = folder + "/" + firstWavefunctions;
                                           const std::uintmax_t at =
                                               damage::fortranRecordPayload(path, copy.record) + copy.offset;
                                           if (copy.isDouble) {
                                             damage::overwriteValue<double>(path, at, copy.value);
                                           } else {
                                             damage::overwriteValue<std::int32_t>(
                                                 path, at, static_cast<std::int32_t>(copy.value));
                                           }
                                         },
                                         row.said));
  }
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A run that held its moment fixed (tot_magnetization) fills each spin channel up to a level of
// its own (two_fermi_energies) with the moment it holds. A moment the occupations do not hold,
// or a channel's level moved away from where its occupations put it, is refused by the field
// at fault; the channel's states are quoted as the file holds them.
TEST(DamagedQESPRESSOCorpus, FixedMomentAtOddsWithTheOccupationsIsRefusedByName) {
  const std::string said = "ERROR: ./si_metal_mag.save/data-file-schema.xml: ";
  const auto edit = [](const std::string& pattern, const std::string& replacement) {
    return [pattern, replacement](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(folder + "/si_metal_mag.save/data-file-schema.xml", pattern, replacement))
          << pattern;
    };
  };
  const std::string levels = "(<two_fermi_energies>)4.537511832257200e-1 3.872859924003108e-1";
  const std::vector<DamageCase> cases = {
      otherCalculationCase("fixed-moment", "tot_magnetization 1.4 beside occupations of 0.4", DamageCase::refused,
                           edit("(<tot_magnetization>)4.000000000000000e-1", "$011.400000000000000e0"),
                           said + "tot_magnetization holds the magnetic moment at 1.4 Bohr magnetons, but the "
                                  "occupations of ./si_metal_mag.save/data-file-schema.xml hold"),
      // pw.x takes tot_magnetization only at 0 or above
      otherCalculationCase("fixed-moment", "tot_magnetization -0.4, the channels exchanged", DamageCase::refused,
                           edit("(<tot_magnetization>)4.000000000000000e-1", "$01-4.000000000000000e-1"),
                           said + "tot_magnetization is -4.000000000000000e-1, but pw.x takes tot_magnetization only at 0 or above"),
      // a field that holds one value (two) given more: which the run used cannot be told
      otherCalculationCase("repeated-value", "tot_magnetization \"0.4 0.5\"", DamageCase::refused,
                           edit("(<tot_magnetization>)4.000000000000000e-1", "$014.000000000000000e-1 5.0e-1"),
                           said + "input/bands/tot_magnetization: \"4.000000000000000e-1 5.0e-1\" is not a number"),
      otherCalculationCase("repeated-value", "a third two_fermi_energies value", DamageCase::refused,
                           edit(levels, "$014.537511832257200e-1 3.872859924003108e-1 4.0e-1"),
                           said + "two_fermi_energies holds more than the 2 numbers it has: \"4.0e-1\" follows"),
      otherCalculationCase("fixed-moment", "tot_magnetization nan", DamageCase::refused,
                           edit("(<tot_magnetization>)4.000000000000000e-1", "$01nan"),
                           said + "input/bands/tot_magnetization: \"nan\" is not a number"),
      otherCalculationCase("fermi-level", "two_fermi_energies of spin 2 moved 3 eV up", DamageCase::refused,
                           edit(levels, "$014.537511832257200e-1 4.975352415470000e-1"),
                           said + "the Fermi level (two_fermi_energies, spin 2) is "),
      otherCalculationCase("fermi-level", "two_fermi_energies of spin 1 moved 3 eV down", DamageCase::refused,
                           edit(levels, "$013.435019340045000e-1 3.872859924003108e-1"),
                           said + "the Fermi level (two_fermi_energies, spin 1) is "),
  };
  // A run that selects no bond ends before it reads the bands.
  runDamageCorpus(sourcePath("tests/data/qe/si_metal_mag"),
                  "basisfunctions Si 3s 3p\ncohpgenerator from 2.2 to 2.8 type Si type Si\n" + quietControlText, cases);
  // pw.x writes tot_magnetization only for a moment it held fixed: with nspin 2 and a level for
  // each channel (two_fermi_energies). Added to runs of one level or of one channel, it is refused.
  const std::string bandsInput = "(<tot_charge>[^<]*</tot_charge>)";
  struct Added {
    std::string fixture, value, expectedLogText;
  };
  const std::vector<Added> added = {
      {"fe", "nan", "ERROR: ./fe.save/data-file-schema.xml: input/bands/tot_magnetization: \"nan\" is not a number"},
      {"fe", "2.5",
       "ERROR: ./fe.save/data-file-schema.xml: tot_magnetization is 2.5, but band_structure gives no "
       "two_fermi_energies; pw.x holds the moment fixed with tot_magnetization and then writes a Fermi level for "
       "each spin channel"},
      {"si_charged", "0.4",
       "ERROR: ./si_charged.save/data-file-schema.xml: tot_magnetization is 0.4, but lsda is false (nspin 1); pw.x "
       "takes tot_magnetization only with nspin 2"},
  };
  for (const Added& row : added) {
    const std::string file = row.fixture + ".save/data-file-schema.xml";
    runDamageCorpus(sourcePath("tests/data/qe/" + row.fixture), quietControlText,
                    {otherCalculationCase("fixed-moment", file + " with tot_magnetization " + row.value + " added",
                                          DamageCase::refused,
                                          [file, bandsInput, row](const std::string& folder) {
                                            ASSERT_TRUE(damage::replaceFirst(
                                                folder + "/" + file, bandsInput,
                                                "$1<tot_magnetization>" + row.value + "</tot_magnetization>"));
                                          },
                                          row.expectedLogText)});
  }
}

// One rule for every element the reader takes from the data file: pw.x writes each once where
// it is read, so a second copy with another value is refused by name, never one of them taken;
// and the input part's nbnd and smearing, which pw.x computes with, agree with band_structure's.
TEST(DamagedQESPRESSOCorpus, EveryElementTheReaderTakesGivenTwiceWithAnotherValueIsRefusedByName) {
  const std::string file = "fe.save/data-file-schema.xml";
  const std::string said = "ERROR: ./" + file + ": ";
  struct Row {
    std::string name, pattern, replacement, expectedLogText;
  };
  // the element's copy in the part of the file (input, output, band_structure) the reader takes it from
  const auto twice = [&said](const std::string& part, const std::string& element, const std::string& other) {
    const std::string pattern = "(<" + part + ">[\\s\\S]*?<" + element + "(?: [^>]*)?>[^<]*</" + element + ">)";
    return Row{element + " of " + part + " given twice, the second time " + other, pattern,
               "$1<" + element + ">" + other + "</" + element + ">", said + "element " + element + " (of "};
  };
  const std::vector<Row> rows = {
      twice("band_structure", "nbnd_up", "11"),
      twice("band_structure", "nbnd_dw", "11"),
      twice("band_structure", "nelec", "9.0"),
      twice("band_structure", "fermi_energy", "4.9e-1"),
      twice("band_structure", "nks", "7"),
      twice("band_structure", "occupations_kind", "fixed"),
      twice("band_structure", "smearing", "gaussian"),
      twice("magnetization", "lsda", "false"),
      twice("magnetization", "noncolin", "true"),
      twice("magnetization", "spinorbit", "true"),
      twice("basis_set", "ecutwfc", "3.0e1"),
      twice("control_variables", "calculation", "bands"),
      twice("bands", "nbnd", "11"),
      twice("bands", "tot_charge", "1.0"),
      twice("bands", "smearing", "gaussian"),
      {"nbnd_dw 9 beside nbnd_up 10", "<nbnd_dw>10<", "<nbnd_dw>9<",
       said + "band_structure gives nbnd_up 10 but nbnd_dw 9, where pw.x computes as many bands in each spin channel"},
      {"nbnd 11 in the input part", "(<bands>\\s*<nbnd>)10<", "$111<",
       said + "the input part gives nbnd 11, but band_structure nbnd_up 10, where pw.x computes the bands of each "
              "spin channel the input asks for"},
      {"smearing gaussian in the input part", "(<bands>[\\s\\S]*?<smearing degauss=\"[^\"]*\">)mv<", "$1gaussian<",
       said + "the input part gives the smearing \"gaussian\", but band_structure \"mv\", where pw.x smears with the "
              "function the input names"},
      {"degauss 2e-2 in the input part", "(<bands>[\\s\\S]*?<smearing degauss=\")[^\"]*", "$12.000000000000e-2",
       said + "the input part gives the smearing \"mv\" of degauss 2.000000000000e-2 Ha, but band_structure one of "
              "degauss 1.000000000000e-2 Ha, where pw.x smears with the width the input gives"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : rows) {
    const std::string pattern = row.pattern;
    const std::string replacement = row.replacement;
    cases.push_back(otherCalculationCase(
        "repeated-value", file + " " + row.name, DamageCase::refused,
        [file, pattern, replacement](const std::string& folder) {
          ASSERT_TRUE(damage::replaceFirst(folder + "/" + file, pattern, replacement)) << pattern;
        },
        row.expectedLogText));
  }
  runDamageCorpus(sourcePath("tests/data/qe/fe"), quietControlText, cases);
}

namespace {
//! replaces the first match of pattern in the file name (relative to the folder); fails when
//! nothing matches
void editFile(const std::string& folder, const std::string& name, const std::string& pattern,
              const std::string& replacement) {
  ASSERT_TRUE(damage::replaceFirst(folder + "/" + name, pattern, replacement)) << name << ": " << pattern;
}

//! puts the save folder of the fixture qe/other in place of the folder target (relative to folder)
void saveFolderOfAnotherRun(const std::string& folder, const std::string& other, const std::string& target) {
  namespace fs = boost::filesystem;
  const std::string copy = copyCalculationFolder(sourcePath("tests/data/qe/" + other), "other-run-" + other);
  fs::remove_all(folder + "/si.save");
  fs::create_directories(fs::path(folder + "/" + target).parent_path());
  fs::rename(copy + "/" + other + ".save", folder + "/" + target);
}

//! a case of the input file si.scf.in changed after its run, by the first match of pattern
DamageCase changedInputCase(const std::string& name, const std::string& pattern, const std::string& replacement,
                            const std::string& expectedLogText) {
  return otherCalculationCase("other-run-input", "si.scf.in " + name, DamageCase::refused,
                              [pattern, replacement](const std::string& folder) {
                                editFile(folder, "si.scf.in", pattern, replacement);
                              },
                              expectedLogText);
}
}  // namespace

// The data folder holds the run that wrote it last: pw.x writes pwscf.save at ESPRESSO_TMPDIR
// (or ./) for every run without a prefix, and any run of the same prefix and outdir writes the
// same folder. The data file records the input of the run that wrote it; the folder's input
// must read the same there, in what each kind of run sets.
TEST(DamagedQESPRESSOCorpus, DataFolderOfAnotherRunIsRefusedByTheInputItRecords) {
  const std::string differ = " belong to different calculations: ";
  DamageCase defaults = otherCalculationCase(
      "other-run-data-folder", "pwscf.save of a smearing run of 11 k-points, both under pw.x's defaults",
      DamageCase::refused,
      [](const std::string& folder) {
        editFile(folder, "si.scf.in", " *prefix *= *'si'\n", "");
        editFile(folder, "si.scf.in", " *outdir *= *'./'\n", "");
        saveFolderOfAnotherRun(folder, "si_fatband_smearing", "other/pwscf.save");
      },
      "ERROR: si.scf.in and other/pwscf.save/data-file-schema.xml" + differ +
          "si.scf.in gives ecutwfc 30 Ry, but the run that wrote other/pwscf.save/data-file-schema.xml was given "
          "12 Ry (6.000000000000000e0 Ha, basis/ecutwfc).");
  defaults.environment = {"ESPRESSO_TMPDIR=other"};
  const std::vector<DamageCase> cases = {
      defaults,
      otherCalculationCase("other-run-data-folder", "si.save of a run on a 3x3x3 grid", DamageCase::refused,
                           [](const std::string& folder) { saveFolderOfAnotherRun(folder, "si_nosym", "si.save"); },
                           "ERROR: si.scf.in and ./si.save/data-file-schema.xml" + differ +
                               "si.scf.in gives K_POINTS automatic 4 4 4 0 0 0, but the run that wrote "
                               "./si.save/data-file-schema.xml was given 3 3 3 0 0 0 (k_points_IBZ/monkhorst_pack)."),
      changedInputCase("celldm(1) 10.40", "celldm\\(1\\) = 10.26", "celldm(1) = 10.40",
                       "si.scf.in gives celldm(1) (or A) 10.4 Bohr, but the run that wrote "
                       "./si.save/data-file-schema.xml was given 10.26 Bohr (atomic_structure alat)."),
      changedInputCase("atom 2 moved", "Si 0.25 0.25 0.25", "Si 0.26 0.25 0.25",
                       "si.scf.in gives ATOMIC_POSITIONS crystal (atom 2) Si 0.26 0.25 0.25, but the run that wrote "
                       "./si.save/data-file-schema.xml was given Si -2.565000000000000e0 2.565000000000000e0 "
                       "2.565000000000000e0 Bohr (atomic_structure/atomic_positions/atom)."),
      changedInputCase("nspin 2", "nbnd      = 8", "nbnd      = 8\n  nspin = 2",
                       "si.scf.in gives nspin 2, but the run that wrote ./si.save/data-file-schema.xml was given "
                       "lsda false (spin/lsda), which is nspin 1."),
      // the spinor settings, each a logical pw.x records in the data file as it does lsda
      changedInputCase("noncolin .true.", "nbnd      = 8", "nbnd      = 8\n  noncolin = .true.",
                       "si.scf.in gives noncolin .true., but the run that wrote ./si.save/data-file-schema.xml was "
                       "given false (spin/noncolin)."),
      changedInputCase("lspinorb T", "nbnd      = 8", "nbnd      = 8\n  lspinorb = T",
                       "si.scf.in gives lspinorb T, but the run that wrote ./si.save/data-file-schema.xml was given "
                       "false (spin/spinorbit)."),
      changedInputCase("ecutrho 200", "ecutrho   = 180.0", "ecutrho   = 200.0",
                       "si.scf.in gives ecutrho 200 Ry, but the run that wrote ./si.save/data-file-schema.xml was "
                       "given 180 Ry (9.000000000000000e1 Ha, basis/ecutrho)."),
      changedInputCase("nbnd 10", "nbnd      = 8", "nbnd      = 10",
                       "si.scf.in gives nbnd 10, but the run that wrote ./si.save/data-file-schema.xml was given 8 "
                       "(bands/nbnd)."),
      changedInputCase("occupations smearing", "nbnd      = 8",
                       "nbnd      = 8\n  occupations = 'smearing', degauss = 0.01",
                       "si.scf.in gives occupations smearing, but the run that wrote ./si.save/data-file-schema.xml "
                       "was given fixed (bands/occupations)."),
      otherCalculationCase("repeated-value", "data-file-schema.xml input ecutwfc given twice, the second 2.0e1",
                           DamageCase::refused,
                           dataFileEdit("(<basis>[\\s\\S]*?<ecutwfc>[^<]*</ecutwfc>)", "$1<ecutwfc>2.0e1</ecutwfc>"),
                           "ERROR: ./si.save/data-file-schema.xml: element ecutwfc (of "),
      changedInputCase("species renamed", "Si 28.0855", "Si1 28.0855",
                       "si.scf.in gives ATOMIC_SPECIES (species 1) Si1, but the run that wrote "
                       "./si.save/data-file-schema.xml was given Si (atomic_species/species/name)."),
  };
  runDamageCorpus(calculation(), quietControlText, cases);

  // An nscf run rewrites the data file with its own input: its k-points, bands and occupations
  // are held to the nscf input, the crystal to the self-consistent input as well.
  const std::string nscfData = "./cu_nscf_smearing.save/data-file-schema.xml";
  const std::vector<DamageCase> nonSelfConsistentCases = {
      otherCalculationCase("other-run-input", "cu_nscf_smearing.nscf.in on another grid", DamageCase::refused,
                           [](const std::string& folder) {
                             editFile(folder, "cu_nscf_smearing.nscf.in", "5 5 5 0 0 0", "4 4 4 0 0 0");
                           },
                           "ERROR: cu_nscf_smearing.nscf.in and " + nscfData + differ +
                               "cu_nscf_smearing.nscf.in gives K_POINTS automatic 4 4 4 0 0 0, but the run that "
                               "wrote " + nscfData + " was given 5 5 5 0 0 0 (k_points_IBZ/monkhorst_pack)."),
      otherCalculationCase("other-run-input", "cu_nscf_smearing.scf.in of another lattice constant",
                           DamageCase::refused,
                           [](const std::string& folder) {
                             editFile(folder, "cu_nscf_smearing.scf.in", "celldm\\(1\\) = 6.82", "celldm(1) = 6.90");
                           },
                           "ERROR: cu_nscf_smearing.scf.in and " + nscfData + differ +
                               "cu_nscf_smearing.scf.in gives celldm(1) (or A) 6.9 Bohr, but the run that wrote " +
                               nscfData + " was given 6.82 Bohr (atomic_structure alat)."),
  };
  runDamageCorpus(sourcePath("tests/data/qe/cu_nscf_smearing"), quietControlText, nonSelfConsistentCases);

  // The moment a run held fixed (tot_magnetization) decides its Fermi level of each spin channel.
  const std::string fixedData = "./fe_fixed.save/data-file-schema.xml";
  const std::vector<std::array<std::string, 4>> moments = {
      {"tot_magnetization 1.5", "tot_magnetization = 1.0", "tot_magnetization = 1.5",
       "ERROR: fe_fixed.scf.in and " + fixedData + differ + "fe_fixed.scf.in gives tot_magnetization 1.5, but the run "
       "that wrote " + fixedData + " was given 1.000000000000000e0 (bands/tot_magnetization)."},
      {"tot_magnetization left out", "tot_magnetization = 1.0", "",
       "ERROR: fe_fixed.scf.in and " + fixedData + differ + "fe_fixed.scf.in gives tot_magnetization none (the moment "
       "free), but the run that wrote " + fixedData + " was given 1.000000000000000e0 (bands/tot_magnetization)."},
      {"tot_magnetization written 1.0d0", "tot_magnetization = 1.0", "tot_magnetization = 1.0d0", ""},
  };
  std::vector<DamageCase> momentCases;
  for (const auto& moment : moments) {
    DamageCase damageCase = otherCalculationCase(
        "other-run-input", "fe_fixed.scf.in " + moment[0],
        moment[3].empty() ? DamageCase::refusedOrFinished : DamageCase::refused,
        [moment](const std::string& folder) { editFile(folder, "fe_fixed.scf.in", moment[1], moment[2]); }, moment[3]);
    if (moment[3].empty()) {
      damageCase.check = [](const std::string& folder) {
        return readWholeFile(folder + "/tervaneout").find("ERROR: ") == std::string::npos
                   ? std::string()
                   : std::string("a moment pw.x reads alike was refused");
      };
    }
    momentCases.push_back(damageCase);
  }
  runDamageCorpus(sourcePath("tests/data/qe/fe_fixed"), quietControlText, momentCases);
}

// The ratios of a Bravais lattice's edges (celldm(2), celldm(3)) shape the cell pw.x builds
// and records in the data file: an input whose ratio is another's is refused by the lattice
// vector they give, and a ratio written otherwise but read alike by pw.x reads the same.
TEST(DamagedQESPRESSOCorpus, CellRatiosOfAnotherRunAreRefusedByTheCellTheyGive) {
  struct Case {
    std::string fixture;
    std::string name;
    std::string pattern;
    std::string replacement;
    std::string expected;  // "" for a ratio written otherwise
  };
  const std::string differ = " belong to different calculations: ";
  const std::vector<Case> table = {
      {"hbn", "celldm(3) 2.7 of a hexagonal cell", "celldm\\(3\\) = 2.6601", "celldm(3) = 2.7",
       "ERROR: hbn.scf.in and ./hbn.save/data-file-schema.xml" + differ +
           "hbn.scf.in gives celldm(2) and celldm(3) (ibrav 4, lattice vector 3) 0 0 12.77613 Bohr (celldm(3) 2.7), "
           "but the run that wrote ./hbn.save/data-file-schema.xml was given 0 0 12.58732719 Bohr "
           "(atomic_structure/cell/a3)."},
      {"n2", "celldm(2) 1.1 of an orthorhombic cell", "celldm\\(2\\) = 1.0", "celldm(2) = 1.1",
       "n2.scf.in gives celldm(2) and celldm(3) (ibrav 8, lattice vector 2)"},
      {"n2", "celldm(3) 1.25 written as 1.25d0", "celldm\\(3\\) = 1.25", "celldm(3) = 1.25d0", ""},
      {"hbn", "celldm(3) 2.6601 written as 2.66010D0", "celldm\\(3\\) = 2.6601", "celldm(3)=2.66010D0", ""},
      // a monoclinic cell of unique axis b: its cosine, and the index of the other axes
      {"h_monoclinic", "celldm(5) 0.31 of a monoclinic cell", "celldm\\(5\\) = 0.3", "celldm(5) = 0.31",
       "ERROR: h_monoclinic.scf.in and ./h_monoclinic.save/data-file-schema.xml" + differ +
           "h_monoclinic.scf.in gives celldm(2), celldm(3) and celldm(5) (ibrav -13, lattice vector 3, the layout of "
           "pw.x after version 6.4.1) 3.689 0 11.3137650232 Bohr (celldm(2) 1.3, celldm(3) 1.7, celldm(5) 0.31), but the "
           "run that wrote ./h_monoclinic.save/data-file-schema.xml was given 3.57 0 11.3518764969 Bohr "
           "(atomic_structure/cell/a3)."},
      {"h_monoclinic", "ibrav 13, the other axes", "ibrav     = -13", "ibrav     = 13",
       "ERROR: h_monoclinic.scf.in and ./h_monoclinic.save/data-file-schema.xml" + differ +
           "h_monoclinic.scf.in gives ibrav 13, but the run that wrote ./h_monoclinic.save/data-file-schema.xml was "
           "given 13 with alternative_axes unique-axis-b (atomic_structure bravais_index)."},
      // A = 7 Bohr in Angstrom, B = 1.3 A, C = 1.7 A: the same cell
      {"h_monoclinic", "the cell given by A, B, C and cosAC",
       "celldm\\(1\\) = 7.0\n  celldm\\(2\\) = 1.3\n  celldm\\(3\\) = 1.7\n  celldm\\(5\\) = 0.3",
       "A = 3.704240476321\n  B = 4.8155126192173\n  C = 6.2972088097457\n  cosAC = 0.3", ""},
  };
  for (const Case& c : table) {
    DamageCase damageCase = otherCalculationCase(
        "other-run-input", c.fixture + ".scf.in " + c.name,
        c.expected.empty() ? DamageCase::refusedOrFinished : DamageCase::refused,
        [c](const std::string& folder) { editFile(folder, c.fixture + ".scf.in", c.pattern, c.replacement); },
        c.expected);
    if (c.expected.empty()) {
      damageCase.check = [](const std::string& folder) {
        return readWholeFile(folder + "/tervaneout").find("ERROR: ") == std::string::npos
                   ? std::string()
                   : std::string("a ratio pw.x reads alike was refused");
      };
    }
    runDamageCorpus(sourcePath("tests/data/qe/" + c.fixture), quietControlText, {damageCase});
  }
}

// The data set, the pw.x input and the data file saved as UTF-16 by an editor: each is refused
// by name as no text, instead of being searched for keywords and tags it cannot hold.
TEST(DamagedQESPRESSOCorpus, TextFilesSavedAsUtf16AreRefusedByName) {
  std::vector<DamageCase> cases = {utf16Case(dataSet, "./" + dataSet), utf16Case("si.scf.in")};
  DamageCase xml = utf16Case(dataFile);
  xml.expectedLogText = "ERROR: ./" + dataFile + " cannot be read as XML: ./" + dataFile + "(1): line 1 holds a NUL "
                        "byte, which no XML text holds (a file saved as UTF-16, or a damaged one)";
  cases.push_back(xml);
  runDamageCorpus(calculation(), quietControlText, cases);
}

// A pw.x input of another prefix beside the save folder of this one: the folder it names is
// missing, and the one present is named as another calculation's, by its prefix.
TEST(DamagedQESPRESSOCorpus, AnInputOfAnotherPrefixNamesTheSaveFolderBesideIt) {
  DamageCase otherPrefix = textCase("cross-check-files", "of the prefix si_shifted", "si.scf.in",
                                    "prefix\\s*=\\s*'si'", "prefix = 'si_shifted'");
  otherPrefix.expectedLogText =
      "found si.scf.in, but not the folder ./si_shifted.save/ it names: si.scf.in gives prefix 'si_shifted', and "
      "outdir './'; the folder ./si.save/ beside it holds the data of a run of the prefix 'si': si.scf.in and "
      "./si.save/ belong to different calculations, or one of them was renamed.";
  runDamageCorpus(calculation(), quietControlText, {otherPrefix});
}
