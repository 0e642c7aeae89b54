// Damaged copies of the one complete VASP calculation (fcc silicon): truncated
// files, absurd counts, values that are not finite, foreign byte order,
// impossible occupations and k-point weights, an unreadable Fermi level and
// missing files. Each must end with an "ERROR: " line in the run log and a
// non-zero exit (or, where the file format sends the reader to another file,
// a finished run), within bounded time and memory.

#include <gtest/gtest.h>

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

// The layout of the silicon WAVECAR: records of 1104 bytes; record 1 holds the
// k-point count first, record 2 the plane-wave count of k-point 1, record 3 the
// 137 single-precision coefficients of its first band.
constexpr std::uintmax_t wavecarRecordLength = 1104;
constexpr std::uintmax_t kpointCountOffset = wavecarRecordLength;
constexpr std::uintmax_t planeWaveCountOffset = 2 * wavecarRecordLength;
constexpr std::uintmax_t firstCoefficientOffset = 3 * wavecarRecordLength;
constexpr std::uintmax_t firstBandBytes = 137 * 8;

const std::string twoToThe63 = "9223372036854775808";

//! the four absurd values every count field gets
struct CountValue {
  std::string category;
  std::string text;
  double number;
};
const std::vector<CountValue> countValues = {
    {"count-zero", "0", 0.0},
    {"count-negative", "-1", -1.0},
    {"count-int-max", "2147483647", 2147483647.0},
    {"count-2^63", twoToThe63, 9223372036854775808.0},
};

std::string in(const std::string& folder, const std::string& file) { return (fs::path(folder) / file).string(); }

//! a case that replaces the first match of pattern in file; the case fails when nothing matches
DamageCase textCase(const std::string& name, const std::string& category, const std::string& file,
                    const std::string& pattern, const std::string& replacement,
                    DamageCase::Outcome outcome = DamageCase::refused, const std::string& controlLine = "") {
  DamageCase damageCase;
  damageCase.name = name;
  damageCase.category = category;
  damageCase.outcome = outcome;
  damageCase.apply = [file, pattern, replacement, controlLine, name](const std::string& folder) {
    ASSERT_TRUE(damage::replaceFirst(in(folder, file), pattern, replacement)) << name << ": pattern not found";
    if (!controlLine.empty()) std::ofstream(in(folder, "tervanein"), std::ios::app) << controlLine << "\n";
  };
  return damageCase;
}

//! a case that changes a file some other way
DamageCase otherCase(const std::string& name, const std::string& category,
                     std::function<void(const std::string&)> apply, DamageCase::Outcome outcome = DamageCase::refused) {
  DamageCase damageCase;
  damageCase.name = name;
  damageCase.category = category;
  damageCase.outcome = outcome;
  damageCase.apply = std::move(apply);
  return damageCase;
}

//! truncations of file at several points
std::vector<DamageCase> truncations(const std::string& file, const std::vector<double>& fractions,
                                    DamageCase::Outcome outcome = DamageCase::refused) {
  std::vector<DamageCase> cases;
  for (const double fraction : fractions) {
    cases.push_back(otherCase(file + " cut to " + std::to_string(fraction), "truncation",
                              [file, fraction](const std::string& folder) {
                                damage::truncateToFraction(in(folder, file), fraction);
                              },
                              outcome));
  }
  return cases;
}

//! the four count values written into one text field: prefix, the value, suffix
std::vector<DamageCase> textCounts(const std::string& file, const std::string& field, const std::string& pattern,
                                   const std::string& prefix, const std::string& suffix,
                                   DamageCase::Outcome zeroOutcome = DamageCase::refused,
                                   DamageCase::Outcome negativeOutcome = DamageCase::refused) {
  std::vector<DamageCase> cases;
  for (const CountValue& value : countValues) {
    DamageCase::Outcome outcome = DamageCase::refused;
    if (value.category == "count-zero") outcome = zeroOutcome;
    if (value.category == "count-negative") outcome = negativeOutcome;
    cases.push_back(textCase(file + " " + field + " " + value.text, value.category, file, pattern,
                             prefix + value.text + suffix, outcome));
  }
  return cases;
}

//! the four count values written as a double into WAVECAR at offset
std::vector<DamageCase> wavecarCounts(const std::string& field, std::uintmax_t offset) {
  std::vector<DamageCase> cases;
  for (const CountValue& value : countValues) {
    const double number = value.number;
    cases.push_back(otherCase("WAVECAR " + field + " " + value.text, value.category,
                              [offset, number](const std::string& folder) {
                                damage::overwriteValue<double>(in(folder, "WAVECAR"), offset, number);
                              }));
  }
  return cases;
}

void append(std::vector<DamageCase>& to, const std::vector<DamageCase>& cases) {
  to.insert(to.end(), cases.begin(), cases.end());
}

std::vector<DamageCase> vaspCorpus(const std::string& calculation) {
  std::vector<DamageCase> cases;
  using Outcome = DamageCase::Outcome;

  // vasprun.xml: parameters, band energies and occupations, Fermi level, k-point list.
  // Cuts in the parameters, the k-point list and the band energies; what follows the
  // band energies (densities of states, the last structure) is not read, so a cut
  // there may leave a sound calculation.
  append(cases, truncations("vasprun.xml", {0.02, 0.1, 0.17, 0.25}));
  append(cases, truncations("vasprun.xml", {0.6, 0.97}, Outcome::refusedOrFinished));
  append(cases, textCounts("vasprun.xml", "ISPIN", "(name=\"ISPIN\">)\\s*1", "$1 ", ""));
  append(cases, textCounts("vasprun.xml", "NBANDS", "(name=\"NBANDS\">)\\s*8", "$1 ", ""));
  append(cases, textCounts("vasprun.xml", "NGX", "(name=\"NGX\">)\\s*10", "$1 ", ""));
  append(cases, {
      textCase("vasprun.xml efermi nan", "fermi-level", "vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 nan"),
      textCase("vasprun.xml efermi xyz", "fermi-level", "vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 xyz"),
      textCase("vasprun.xml efermi 1e400", "non-finite-huge", "vasprun.xml", "(name=\"efermi\">)\\s*9.89496700",
               "$1 1e400"),
      textCase("vasprun.xml eigenvalue NaN", "non-finite-nan", "vasprun.xml", "<r>\\s*-4.3785 ", "<r>   NaN "),
      textCase("vasprun.xml eigenvalue 1e30", "non-finite-huge", "vasprun.xml", "<r>\\s*-4.3785 ", "<r>   1e30 "),
      textCase("vasprun.xml efermi 1e30", "non-finite-huge", "vasprun.xml", "(name=\"efermi\">)\\s*9.89496700",
               "$1 1e30"),
      textCase("vasprun.xml ENCUT 1e30", "non-finite-huge", "vasprun.xml", "(name=\"ENCUT\">)\\s*240.00000000",
               "$1 1e30"),
      textCase("vasprun.xml occupation 71282", "occupation", "vasprun.xml", "(<r>\\s*-4.3785\\s*)1.0000", "$1 71282"),
      textCase("vasprun.xml occupation -5", "occupation", "vasprun.xml", "(<r>\\s*-4.3785\\s*)1.0000", "$1 -5"),
      textCase("vasprun.xml k-point weight -1 (list read from vasprun.xml)", "kpoint-weight", "vasprun.xml",
               "(<varray name=\"weights\" >\\s*<v>)\\s*\\S+", "$1 -1", Outcome::refused, "onlyReadVasprun.xml"),
      textCase("vasprun.xml k-point weight 0.5 (weights add up to 1.5)", "kpoint-weight", "vasprun.xml",
               "(<varray name=\"weights\" >\\s*<v>)\\s*\\S+", "$1 0.5", Outcome::refused, "onlyReadVasprun.xml"),
      textCase("vasprun.xml lattice vector NaN (structure read from vasprun.xml)", "non-finite-nan", "vasprun.xml",
               "(<structure>\\s*<crystal>\\s*<varray name=\"basis\" >\\s*<v>)\\s*\\S+", "$1 NaN", Outcome::refused, "onlyReadVasprun.xml"),
      textCase("vasprun.xml version word", "missing-or-unreadable", "vasprun.xml",
               "(name=\"version\" type=\"string\">)5.4.1", "$1five"),
  });

  // WAVECAR: header counts, coefficients, byte order, size.
  append(cases, truncations("WAVECAR", {0.0005, 0.01, 0.5, 0.999}));
  cases.push_back(otherCase("WAVECAR cut to 12 bytes", "truncation",
                            [](const std::string& folder) { damage::truncateToBytes(in(folder, "WAVECAR"), 12); }));
  append(cases, wavecarCounts("plane-wave count of k-point 1", planeWaveCountOffset));
  append(cases, wavecarCounts("k-point count", kpointCountOffset));
  append(cases, {
      otherCase("WAVECAR coefficient NaN", "non-finite-nan",
                [](const std::string& folder) {
                  damage::overwriteValue<float>(in(folder, "WAVECAR"), firstCoefficientOffset + 8,
                                                std::numeric_limits<float>::quiet_NaN());
                }),
      otherCase("WAVECAR coefficient 1e30", "non-finite-huge",
                [](const std::string& folder) {
                  damage::overwriteValue<float>(in(folder, "WAVECAR"), firstCoefficientOffset + 8, 1e30f);
                }),
      otherCase("WAVECAR every 4-byte word swapped", "byte-order",
                [](const std::string& folder) { damage::swapByteOrder(in(folder, "WAVECAR"), 4); }),
      // The header's doubles read right in the other byte order, while each single-precision
      // coefficient c becomes i conj(c): the band i psi*(-r), which for this crystal (inversion
      // about the origin, no magnetism) is an eigenstate of the same energy. The results do not
      // change, so there is nothing to refuse; elsewhere the PAW orthonormality check reports it.
      otherCase("WAVECAR every 8-byte word swapped", "byte-order",
                [](const std::string& folder) { damage::swapByteOrder(in(folder, "WAVECAR"), 8); },
                Outcome::refusedOrFinished),
      otherCase("WAVECAR energy of band 1 at k-point 1 1e30", "non-finite-huge",
                [](const std::string& folder) {
                  damage::overwriteValue<double>(in(folder, "WAVECAR"), planeWaveCountOffset + 4 * 8, 1e30);
                }),
      otherCase("WAVECAR occupation of band 8 at k-point 1 -5", "occupation",
                [](const std::string& folder) {
                  const std::uintmax_t band8Occupation = planeWaveCountOffset + (4 + 3 * 7 + 2) * 8;
                  damage::overwriteValue<double>(in(folder, "WAVECAR"), band8Occupation, -5.0);
                }),
      otherCase("WAVECAR first band's floats swapped", "byte-order",
                [](const std::string& folder) {
                  damage::swapByteOrder(in(folder, "WAVECAR"), 4, firstCoefficientOffset,
                                        firstCoefficientOffset + firstBandBytes);
                }),
      otherCase("WAVECAR removed", "missing-or-unreadable",
                [](const std::string& folder) { fs::remove(in(folder, "WAVECAR")); }),
      otherCase("vasprun.xml a folder", "missing-or-unreadable",
                [](const std::string& folder) {
                  fs::remove(in(folder, "vasprun.xml"));
                  fs::create_directory(in(folder, "vasprun.xml"));
                }),
  });

  // CONTCAR: structure. (POSCAR is not read: the structure comes from CONTCAR or vasprun.xml.)
  // The positions end at 90 % of the file; the velocities after them are not read.
  append(cases, truncations("CONTCAR", {0.1, 0.5, 0.8}));
  append(cases, truncations("CONTCAR", {0.95}, Outcome::refusedOrFinished));
  append(cases, textCounts("CONTCAR", "atom count", "(Si\\s*\\n)\\s*1", "$1 ", ""));
  append(cases, {
      textCase("CONTCAR lattice entry NaN", "non-finite-nan", "CONTCAR", "0.5000000000000000", "NaN"),
      textCase("CONTCAR lattice entry 1e30", "non-finite-huge", "CONTCAR", "0.5000000000000000", "1e30"),
      textCase("CONTCAR scaling factor inf", "non-finite-huge", "CONTCAR", "3.8999999999999999", "inf"),
  });
  // Fields a check reads: one that is no number, or lies beyond what the program can hold, is
  // named, never passed over (a valence of "x4.0" once turned the valence check off).
  const std::vector<std::array<std::string, 6>> namedFields = {
      {"vasprun.xml atom type valence x4.0", "missing-or-unreadable", "vasprun.xml",
       "(<rc><c>   1</c><c>Si</c><c>\\s*\\S+</c><c>)\\s*4.00000000", "$1x4.0",
       "ERROR: vasprun.xml: row 1 of atomtypes: the valence is \"x4.0\", which is not a number"},
      {"OUTCAR ZVAL x4.0", "missing-or-unreadable", "OUTCAR", "(Ionic Valenz\\s*\\n\\s*ZVAL\\s*=)\\s*4.00",
       "$1   x4.0", "ERROR: OUTCAR: ZVAL of type 1 is \"x4.0\", which is not a number"},
      {"vasprun.xml ISMEAR 10000000000", "count-2^63", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5", "$1 10000000000",
       "ERROR: vasprun.xml: ISMEAR is 10000000000, beyond the integers VASP reads"},
      {"vasprun.xml NELECT x4", "missing-or-unreadable", "vasprun.xml", "(name=\"NELECT\">)\\s*4", "$1 x4",
       "ERROR: vasprun.xml: NELECT is \"x4.00000000\", which is not a finite number"},
      {"vasprun.xml ISMEAR of the parameters x-5", "missing-or-unreadable", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5", "$1 x-5",
       "ERROR: vasprun.xml: ISMEAR is \"x-5\", which is not a finite number"},
      {"vasprun.xml NUPDOWN x-1", "missing-or-unreadable", "vasprun.xml", "(name=\"NUPDOWN\">)\\s*-1", "$1 x-1",
       "ERROR: vasprun.xml: NUPDOWN is \"x-1.00000000\", which is not a finite number"},
      // How the bands were occupied, as <parameters> gives it once: a setting VASP does not take,
      // or one lost or given twice, is named, never a scheme left unknown (and its checks with it).
      {"vasprun.xml ISMEAR 0.5", "occupation-scheme", "vasprun.xml", "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5",
       "$1   0.5", "ERROR: vasprun.xml: ISMEAR is 0.5, but VASP reads ISMEAR as a whole number"},
      {"vasprun.xml ISMEAR -7", "occupation-scheme", "vasprun.xml", "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5",
       "$1    -7", "ERROR: vasprun.xml: ISMEAR is -7, which is none of the values VASP takes"},
      {"vasprun.xml SIGMA deleted", "missing-or-unreadable", "vasprun.xml", "    <i name=\"SIGMA\">[^\\n]*\\n", "",
       "ERROR: vasprun.xml: the part \"electronic smearing\" of <parameters> gives no SIGMA, which VASP prints there "
       "in every run"},
      {"vasprun.xml ISMEAR deleted", "missing-or-unreadable", "vasprun.xml",
       "    <i type=\"int\" name=\"ISMEAR\">[^\\n]*\\n", "",
       "ERROR: vasprun.xml: the part \"electronic smearing\" of <parameters> gives no ISMEAR, which VASP prints "
       "there in every run"},
      {"vasprun.xml ISMEAR 0 and SIGMA 0", "smearing-width", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5(</i>\\s*<i name=\"SIGMA\">)\\s*0.20000000",
       "$1     0$2      0.00000000",
       "ERROR: vasprun.xml: SIGMA is 0 eV, but a smearing has a positive width (ISMEAR 0 smears with it)"},
      {"vasprun.xml ISMEAR 0 and SIGMA -0.2", "smearing-width", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5(</i>\\s*<i name=\"SIGMA\">)\\s*0.20000000",
       "$1     0$2     -0.20000000",
       "ERROR: vasprun.xml: SIGMA is -0.20000000000000001 eV, but a smearing has a positive width"},
      {"vasprun.xml ISMEAR 0 and SIGMA deleted", "missing-or-unreadable", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5(</i>)\\s*<i name=\"SIGMA\">[^\\n]*", "$1     0$2",
       "ERROR: vasprun.xml: the part \"electronic smearing\" of <parameters> gives no SIGMA, which VASP prints there "
       "in every run"},
      {"vasprun.xml ISMEAR 1 and SIGMA 1e308", "smearing-width", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5(</i>\\s*<i name=\"SIGMA\">)\\s*0.20000000",
       "$1     1$2 1e308", "ERROR: vasprun.xml: SIGMA is 1e+308 eV, wider than the 3400 eV"},
      {"vasprun.xml NELECT given twice in <parameters>", "repeated-line", "vasprun.xml",
       "(   <i name=\"NELECT\">[^\\n]*\\n)", "$1   <i name=\"NELECT\">      6.00000000</i>\n",
       "ERROR: vasprun.xml: NELECT is given twice in <parameters> (\"4.00000000\" and \"6.00000000\"), where VASP "
       "prints each parameter once"},
      {"vasprun.xml ISMEAR given twice in <parameters>", "repeated-line", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISMEAR\">[^\\n]*\\n)", "$1    <i type=\"int\" name=\"ISMEAR\">     0</i>\n",
       "ERROR: vasprun.xml: ISMEAR is given twice in <parameters> (\"-5\" and \"0\")"},
      // the counts of the run, read from <parameters> as well (the INCAR echo before it may repeat a tag)
      {"vasprun.xml ISPIN given twice in <parameters>", "repeated-line", "vasprun.xml",
       "(    <i type=\"int\" name=\"ISPIN\">[^\\n]*\\n)", "$1    <i type=\"int\" name=\"ISPIN\">     2</i>\n",
       "ERROR: vasprun.xml: ISPIN is given twice in <parameters> (\"1\" and \"2\")"},
      {"vasprun.xml NBANDS given twice in <parameters>", "repeated-line", "vasprun.xml",
       "(   <i type=\"int\" name=\"NBANDS\">[^\\n]*\\n)", "$1   <i type=\"int\" name=\"NBANDS\">    10</i>\n",
       "ERROR: vasprun.xml: NBANDS is given twice in <parameters> (\"8\" and \"10\")"},
      {"vasprun.xml NELECT 0", "occupation-scheme", "vasprun.xml", "(name=\"NELECT\">)\\s*4.00000000",
       "$1      0.00000000", "ERROR: vasprun.xml: NELECT is 0, but the 8 bands of the run hold from more than 0 to 16 "
       "electrons"},
      {"vasprun.xml NELECT 17", "occupation-scheme", "vasprun.xml", "(name=\"NELECT\">)\\s*4.00000000",
       "$1     17.00000000", "ERROR: vasprun.xml: NELECT is 17, but the 8 bands of the run hold"},
      {"CONTCAR position 1e308", "non-finite-huge", "CONTCAR", "(Direct\\s*\\n)\\s*0.0000000000000000", "$1  1e308",
       "ERROR: CONTCAR: the position of atom 1 (\"1e308  0.0000000000000000  0.0000000000000000\") is at no finite "
       "Cartesian place in this cell"},
  };
  for (const auto& field : namedFields) {
    DamageCase named = textCase(field[0], field[1], field[2], field[3], field[4]);
    named.expectedLogText = field[5];
    cases.push_back(named);
  }

  // POTCAR: the PAW radial mesh and projector counts, values.
  append(cases, truncations("POTCAR", {0.05, 0.4, 0.9}));
  append(cases, textCounts("POTCAR", "radial mesh", "(PAW radial sets\\s*\\n)\\s*323", "$1 ", ""));
  append(cases, {
      textCase("POTCAR projector count -1", "count-negative", "POTCAR", "(Non local Part\\s*\\n\\s*0)\\s+2", "$1 -1"),
      textCase("POTCAR projector count 2^63", "count-2^63", "POTCAR", "(Non local Part\\s*\\n\\s*0)\\s+2",
               "$1 " + twoToThe63),
      textCase("POTCAR projector value NaN", "non-finite-nan", "POTCAR", "(Reciprocal Space Part\\s*\\n)\\s*\\S+",
               "$1   NaN"),
      textCase("POTCAR radial grid value 1e400", "non-finite-huge", "POTCAR", "(\\n grid\\s*\\n)\\s*\\S+",
               "$1   1e400"),
      otherCase("POTCAR a folder", "missing-or-unreadable",
                [](const std::string& folder) {
                  fs::remove(in(folder, "POTCAR"));
                  fs::create_directory(in(folder, "POTCAR"));
                }),
  });
  // POTCAR: bytes lost from or added to a table, which its format and count no longer fit.
  const std::string potcarSaid = "ERROR: POTCAR, data set of si: ";
  const std::string wavefunction = "pseudo wavefunction 1 (on the PAW radial grid of 323 points)";
  const std::string layout = " leaves its layout of 5 values to a line in fields of ";
  const std::vector<std::array<std::string, 4>> potcarCuts = {
      {"12 bytes cut inside a value of pseudo wavefunction 1", "(pseudo wavefunction\\s*\\n +\\S{2})\\S{12}",
       wavefunction + layout + "20 characters: bytes were lost from it or added to it"},
      {"12 bytes cut across two values of pseudo wavefunction 1", "(pseudo wavefunction\\s*\\n +\\S{10})[\\s\\S]{12}",
       wavefunction + layout + "20 characters"},
      {"12 bytes cut across a line end of ae wavefunction 1", "(ae wavefunction\\s*\\n[^\\n]*)\\S{6}\\n {3}\\S{2}",
       "ae wavefunction 1 (on the PAW radial grid of 323 points)" + layout + "20 characters"},
      // the first table whose first value (a negative one) holds 14 characters to cut 12 of
      {"12 bytes cut inside the first value of a reciprocal-space table",
       "(Reciprocal Space Part\\s*\\n +\\S{2})\\S{12}",
       "the reciprocal-space table of projector 2 holds \"-.\" among its values: bytes were lost from it or added to it"},
      {"the first line of the radial grid lost", "(\\n grid\\s*\\n)[^\\n]*\\n",
       "the PAW radial grid of 323 points ends after 318 of its 323 values"},
  };
  for (const auto& cut : potcarCuts) {
    DamageCase damaged = textCase("POTCAR " + cut[0], "potcar-table", "POTCAR", cut[1], "$1");
    damaged.expectedLogText = potcarSaid + cut[2];
    cases.push_back(damaged);
  }
  {
    DamageCase repeated = textCase("POTCAR a line of a real-space table written twice", "potcar-table", "POTCAR",
                                   "(Real Space Part\\s*\\n)([^\\n]*\\n)", "$1$2$2");
    repeated.expectedLogText = potcarSaid + "the real-space table of projector 1 holds more than its 100 values";
    cases.push_back(repeated);
  }
  // A field the reader takes given twice: with another value refused by name, with the same
  // value (as VASP echoes NELM twice into <incar>) read as given once.
  {
    const std::string incarIsmear = "(<incar>[\\s\\S]*?<i type=\"int\" name=\"ISMEAR\">[^<]*</i>)";
    const std::vector<std::array<std::string, 5>> repeats = {
        {"vasprun.xml ISMEAR echoed twice in <incar>, the second time 0", "vasprun.xml", incarIsmear,
         "$1\n  <i type=\"int\" name=\"ISMEAR\">     0</i>",
         "ERROR: vasprun.xml: ISMEAR is given twice in <incar> (\"-5\" and \"0\"), where VASP echoes the one value "
         "the INCAR gave it"},
        {"vasprun.xml LNONCOLLINEAR T in <incar> beside F in <parameters>", "vasprun.xml", "(<incar>)",
         "$1\n  <i type=\"logical\" name=\"LNONCOLLINEAR\"> T  </i>",
         "ERROR: vasprun.xml: LNONCOLLINEAR is given as \"T\" and as \"F\""},
        {"OUTCAR ZVAL 3.000 in the data set's header", "OUTCAR", "(POMASS = +[0-9.]+; ZVAL += +)4\\.000", "$13.000",
         "ERROR: OUTCAR: ZVAL of type 1 is 4 in the list after \"Ionic Valenz\", but 3 in the header of its data "
         "set, where VASP prints the valence it read from POTCAR in both"},
        {"OUTCAR the ZVAL list given twice, the second time 3.00", "OUTCAR", "(  Ionic Valenz\\n   ZVAL   =   4\\.00)",
         "$1\n  Ionic Valenz\n   ZVAL   =   3.00",
         "ERROR: OUTCAR: the ZVAL list after \"Ionic Valenz\" is given 2 times, where VASP prints it once"},
        {"OUTCAR ENCUT printed twice, the second time 250.0", "OUTCAR", "(   ENCUT  =  240\\.0 eV[^\\n]*)",
         "$1\n   ENCUT  =  250.0 eV",
         "ERROR: OUTCAR: ENCUT is given as \"240.0\" and as \"250.0\", where VASP writes the one value the run "
         "used on every line of it"},
    };
    for (const auto& repeat : repeats) {
      DamageCase repeated = textCase(repeat[0], "repeated-value", repeat[1], repeat[2], repeat[3]);
      repeated.expectedLogText = repeat[4];
      cases.push_back(repeated);
    }
    DamageCase same = textCase("vasprun.xml ISMEAR echoed twice in <incar> alike", "repeated-value", "vasprun.xml",
                               incarIsmear, "$1\n  <i type=\"int\" name=\"ISMEAR\">    -5</i>",
                               Outcome::refusedOrFinished);
    same.sameResultFiles = {"bandOverlaps.tervane"};
    cases.push_back(same);
  }
  // The partial waves of the radial sets belong to the projectors before them, by order: a
  // second block of either kind after the radial sets pairs nothing, and the trapezoid rule
  // over the radial grid takes two points.
  const auto withCopy = [](const std::string& from, const std::string& to) {
    return [from, to](const std::string& folder) {
      std::string text = readWholeFile(in(folder, "POTCAR"));
      const std::size_t begin = text.rfind('\n', text.find(from)) + 1;
      const std::size_t end = text.rfind('\n', text.find(to, begin)) + 1;
      const std::size_t datasetEnd = text.rfind('\n', text.find("End of Dataset")) + 1;
      ASSERT_LT(begin, end);
      ASSERT_LE(end, datasetEnd);
      text.insert(datasetEnd, text.substr(begin, end - begin));
      std::ofstream(in(folder, "POTCAR"), std::ios::trunc) << text;
    };
  };
  DamageCase secondRadialSets = otherCase("POTCAR PAW radial sets given twice", "repeated-block",
                                          withCopy("PAW radial sets", "End of Dataset"));
  secondRadialSets.expectedLogText = "the data set holds a second \"PAW radial sets\" block; a data set holds one";
  DamageCase lateProjectors = otherCase("POTCAR a Non local Part after the PAW radial sets", "repeated-block",
                                        withCopy("Non local Part", "PAW radial sets"));
  lateProjectors.expectedLogText = "a \"Non local Part\" block follows the \"PAW radial sets\"";
  DamageCase onePoint = textCase("POTCAR radial mesh 1", "grid-count", "POTCAR", "(PAW radial sets\\s*\\n)\\s*323",
                                 "$1 1");
  onePoint.expectedLogText = "the PAW radial grid has 1 points; the partial waves are integrated over it by the "
                             "trapezoid rule, which takes 2 points at least";
  append(cases, {secondRadialSets, lateProjectors, onePoint});

  // Damage that every table keeps its form and smoothness through: the first projector scaled
  // as a whole by 1.05 in both its tables, or the first band's coefficients by 1.001. The bands
  // then leave the norm VASP gave them in its PAW metric (by 1e-2 and 2e-3), far beyond what
  // the rounding of WAVECAR allows.
  DamageCase scaledProjector = otherCase(
      "POTCAR first projector scaled by 1.05 in both tables", "band-norm", [](const std::string& folder) {
        std::istringstream lines(readWholeFile(in(folder, "POTCAR")));
        std::ostringstream text;
        std::string line;
        int tablesLeft = 2, valuesLeft = 0;
        while (std::getline(lines, line)) {
          if (valuesLeft > 0) {
            // The POTCAR's own form of each value, "   .87079657E+01": sixteen characters.
            std::istringstream numbers(line);
            double value = 0.0;
            std::string scaled;
            while (numbers >> value && valuesLeft > 0) {
              char mantissa[32];
              const double size = std::abs(value) * 1.05;
              int exponent = size == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(size))) + 1;
              long digits = std::lround(size / std::pow(10.0, exponent) * 1e8);
              if (digits >= 100000000L) {
                digits /= 10;
                ++exponent;
              }
              std::snprintf(mantissa, sizeof mantissa, "%s.%08ldE%+03d", value < 0 ? "-" : "", digits, exponent);
              const std::string field(mantissa);
              scaled += std::string(16 - std::min<std::size_t>(16, field.size()), ' ') + field;
              --valuesLeft;
            }
            text << scaled << '\n';
            continue;
          }
          const std::string trimmed = boost::algorithm::trim_copy(line);
          if (tablesLeft > 0 && (trimmed == "Reciprocal Space Part" || trimmed == "Real Space Part")) {
            --tablesLeft;
            valuesLeft = 100;
          }
          text << line << '\n';
        }
        // The copy may link the licensed file: it is replaced, never written through.
        fs::remove(in(folder, "POTCAR"));
        std::ofstream(in(folder, "POTCAR"), std::ios::trunc) << text.str();
      });
  scaledProjector.expectedLogText = "ERROR: band 1 of k-point 1 (0 0 0) has the norm 0.99192";
  DamageCase scaledBand = otherCase("WAVECAR first band scaled by 1.001", "band-norm", [](const std::string& folder) {
    for (std::uintmax_t value = 0; value < 2 * 137; ++value) {
      const std::uintmax_t offset = firstCoefficientOffset + value * sizeof(float);
      damage::overwriteValue<float>(in(folder, "WAVECAR"), offset,
                                    damage::storedValue<float>(in(folder, "WAVECAR"), offset) * 1.001f);
    }
  });
  scaledBand.expectedLogText = "ERROR: band 1 of k-point 1 (0 0 0) has the norm 1.002";
  append(cases, {scaledProjector, scaledBand});

  // IBZKPT (KPOINTS asks for it with its count 0): count, coordinates, weights.
  // A count of 0 lists nothing, and the reader takes vasprun.xml's list with a warning.
  // The list ends at a quarter of the file; the tetrahedra after it are taken from vasprun.xml.
  append(cases, truncations("IBZKPT", {0.05, 0.2}));
  append(cases, truncations("IBZKPT", {0.5}, Outcome::refusedOrFinished));
  append(cases, textCounts("IBZKPT", "k-point count", "(mesh\\s*\\n)\\s*286", "$1 ", "", Outcome::warnedAndFinished));
  append(cases, {
      textCase("IBZKPT weight -8000", "kpoint-weight", "IBZKPT", "(0.00000000000000\\s+)8\\b", "$1-8000"),
      textCase("IBZKPT weight NaN", "non-finite-nan", "IBZKPT", "(0.00000000000000\\s+)8\\b", "$1NaN"),
      // Positive weights are normalised, so only vasprun.xml's list shows what they were.
      textCase("IBZKPT weight 8000", "kpoint-weight", "IBZKPT", "(0.00000000000000\\s+)8\\b", "$1 8000"),
      textCase("IBZKPT weight 1e30", "non-finite-huge", "IBZKPT", "(0.00000000000000\\s+)8\\b", "$1 1e30"),
      textCase("IBZKPT weight 9 instead of 8", "kpoint-weight", "IBZKPT", "(0.00000000000000\\s+)8\\b", "$1 9"),
      textCase("IBZKPT coordinate 1e30", "non-finite-huge", "IBZKPT", "0.04761904761905", "1e30"),
  });

  // KPOINTS: a count of 0 or less sends the reader to IBZKPT.
  append(cases, textCounts("KPOINTS", "k-point count", "(K-Points\\s*\\n)\\s*0", "$1 ", "",
                           Outcome::refusedOrFinished, Outcome::refusedOrFinished));
  append(cases, truncations("KPOINTS", {0.1}));

  // OUTCAR: the plane-wave count of every k-point, the Fermi level when vasprun.xml has none.
  append(cases, textCounts("OUTCAR", "plane-wave count of k-point 1", "(plane waves:)\\s*137", "$1 ", ""));
  cases.push_back(otherCase("OUTCAR E-fermi xyz and no efermi in vasprun.xml", "fermi-level",
                            [](const std::string& folder) {
                              ASSERT_TRUE(damage::replaceFirst(in(folder, "vasprun.xml"), "<i name=\"efermi\">",
                                                               "<i name=\"nofermi\">"));
                              ASSERT_TRUE(damage::replaceFirst(in(folder, "OUTCAR"), "(E-fermi :)\\s*9.8950",
                                                               "$1   xyz"));
                            }));
  // the Fermi level of another run: vasprun.xml and OUTCAR contradict each other
  DamageCase otherFermiLevel = textCase("vasprun.xml efermi 11.895 beside OUTCAR's 9.8950", "cross-check-fermi-level",
                                        "vasprun.xml", "(name=\"efermi\">)\\s*9.89496700", "$1 11.89496700");
  otherFermiLevel.expectedLogText = "ERROR: vasprun.xml: efermi is 11.89496700 eV, but OUTCAR gives E-fermi 9.8950 eV";
  cases.push_back(otherFermiLevel);

  append(cases, randomFlipCases(calculation, "vasprun.xml", 20261213, 0));
  append(cases, randomFlipCases(calculation, "WAVECAR", 20261214, 0));
  return cases;
}

//! a case that puts the file of another shared calculation in place of the calculation's own
DamageCase otherRunsFile(const std::string& file, const std::string& otherCalculation,
                         const std::string& expectedLogText) {
  const std::string source = sharedDataPath("vasp-data/" + otherCalculation + "/" + file);
  DamageCase damageCase = otherCase(file + " of " + otherCalculation, "cross-check-files",
                                    [source, file](const std::string& folder) {
                                      ASSERT_FALSE(source.empty()) << file;
                                      std::ofstream(in(folder, file), std::ios::binary | std::ios::trunc)
                                          << readWholeFile(source);
                                    });
  damageCase.expectedLogText = expectedLogText;
  return damageCase;
}

//! the si CONTCAR with its one atom given in Cartesian coordinates
void writeCartesianContcar(const std::string& folder) {
  ASSERT_TRUE(damage::replaceFirst(in(folder, "CONTCAR"), "Direct\\s*\\n\\s*0.0000000000000000  0.0000000000000000  "
                                   "0.0000000000000000", "Cartesian\n  0.0 0.0 0.0"));
}

}  // namespace

// Files of another run beside the calculation's own, a list file that is missing, a
// structure in Cartesian coordinates: each refusal names the files that disagree and
// how, and what VASP reads as the same structure gives the same results.
TEST(DamagedVASPCorpus, FilesOfAnotherRunAreRefusedNamingTheFilesThatDisagree) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  DamageCase cartesian = otherCase("CONTCAR in Cartesian coordinates", "cartesian-structure", writeCartesianContcar,
                                   DamageCase::refusedOrFinished);
  // Too few bands for the charges: the band overlaps are what the projection writes.
  cartesian.sameResultFiles = {"bandOverlaps.tervane"};
  DamageCase cutBeforeAtoms = otherCase("vasprun.xml cut before its atom list", "truncation",
                                        [](const std::string& folder) {
                                          const std::string path = in(folder, "vasprun.xml");
                                          damage::truncateToBytes(path, readWholeFile(path).find("<atominfo>"));
                                        });
  cutBeforeAtoms.expectedLogText = "ERROR: vasprun.xml holds no atom list";
  DamageCase missingIbzkpt = otherCase("IBZKPT removed", "missing-or-unreadable",
                                       [](const std::string& folder) { fs::remove(in(folder, "IBZKPT")); },
                                       DamageCase::warnedAndFinished);
  missingIbzkpt.expectedLogText = "WARNING: IBZKPT is missing or cannot be read, so its k-point list cannot be used.";
  // VASP 6 may write the data set's name ("Si_d/1a2b3c") where older versions wrote the symbol.
  DamageCase datasetName = textCase("CONTCAR species Si_d/1a2b3c beside POTCAR's Si", "cross-check-elements",
                                    "CONTCAR", "\\n   Si\\s*\\n", "\n   Si_d/1a2b3c\n", DamageCase::warnedAndFinished);
  datasetName.sameResultFiles = {"bandOverlaps.tervane"};
  // XML white space is any white space: tags, attributes and numbers alike.
  DamageCase tabs = otherCase("vasprun.xml with a tab for every blank", "xml-white-space",
                              [](const std::string& folder) {
                                const std::string path = in(folder, "vasprun.xml");
                                std::string text = readWholeFile(path);
                                std::replace(text.begin(), text.end(), ' ', '\t');
                                std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
                              },
                              DamageCase::warnedAndFinished);
  tabs.sameResultFiles = {"bandOverlaps.tervane"};
  DamageCase otherCutOff = textCase("OUTCAR ENCUT 250.0 beside WAVECAR's 240", "cross-check-cut-off", "OUTCAR",
                                    "(ENCUT  =)\\s*240.0", "$1  250.0");
  otherCutOff.expectedLogText =
      "ERROR: OUTCAR gives ENCUT 250.0 eV, but WAVECAR holds the cut-off 240 eV: the two files belong to different "
      "calculations";
  DamageCase otherElement = textCase("CONTCAR species Ge beside POTCAR's Si", "cross-check-elements", "CONTCAR",
                                     "\\n   Si\\s*\\n", "\n   Ge\n");
  otherElement.expectedLogText =
      "ERROR: CONTCAR names the elements Ge, but POTCAR holds data sets of Si (PAW_PBE Si 05Jan2001): the two files "
      "belong to different calculations";
  // A row of another form ends the rows read: the tetrahedra after it would be lost in silence.
  DamageCase foreignRow = textCase("vasprun.xml second tetrahedron row without its type", "truncation",
                                   "vasprun.xml", "(<v type=\"int\" >\\s+24\\s+1\\s+2[^\\n]*\\n\\s*)<v type=\"int\" >",
                                   "$1<v>");
  foreignRow.expectedLogText = "ERROR: vasprun.xml: the tetrahedron list stops at \"<v>";
  // another run's cell of the same element: its positions give it away
  DamageCase ga4AsSilicon = otherRunsFile("CONTCAR", "ga4-spin",
                                          "ERROR: vasprun.xml names 1 atoms, but CONTCAR gives 4 positions: the two "
                                          "files belong to different calculations");
  ga4AsSilicon.name += " with Si for its species";
  const std::function<void(const std::string&)> copyGa4 = ga4AsSilicon.apply;
  ga4AsSilicon.apply = [copyGa4](const std::string& folder) {
    copyGa4(folder);
    ASSERT_TRUE(damage::replaceFirst(in(folder, "CONTCAR"), "\\n   Ga\\s*\\n", "\n   Si\n"));
  };
  // Under tetrahedra (ISMEAR -5) VASP does not smear with SIGMA: any width leaves the run as it is,
  // and a Methfessel-Paxton order beyond those this program evaluates is named in a warning.
  std::vector<DamageCase> unusedSettings;
  for (const std::string sigma : {"0.00000000", "-0.20000000"}) {
    DamageCase unused = textCase("vasprun.xml SIGMA " + sigma + " under ISMEAR -5", "smearing-width", "vasprun.xml",
                                 "(    <i name=\"SIGMA\">)\\s*0.20000000", "$1     " + sigma,
                                 DamageCase::refusedOrFinished);
    unused.sameResultFiles = {"bandOverlaps.tervane"};
    unused.check = [](const std::string& folder) {
      return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
                 ? std::string()
                 : std::string("a SIGMA that tetrahedra do not use was refused");
    };
    unusedSettings.push_back(unused);
  }
  DamageCase highOrder = textCase("vasprun.xml ISMEAR 2147483647", "occupation-scheme", "vasprun.xml",
                                  "(    <i type=\"int\" name=\"ISMEAR\">)\\s*-5", "$1 2147483647",
                                  DamageCase::warnedAndFinished);
  highOrder.expectedLogText =
      "WARNING: ISMEAR 2147483647 in vasprun.xml asks for Methfessel-Paxton smearing of order 2147483647, beyond the "
      "order 20 this program evaluates: the occupations are not held to the Fermi level state by state";
  unusedSettings.push_back(highOrder);
  // The input files of the folder against what vasprun.xml records of its run: another run's
  // INCAR, KPOINTS or POSCAR is named by its first differing field, a CONTCAR whose cell moved
  // by less than WAVECAR's header can show by the last digit vasprun.xml prints; the run's own
  // input, or an INCAR that gives its tags otherwise, is read with the same results.
  std::vector<DamageCase> inputFiles = {
      otherRunsFile("INCAR", "ga4-spin",
                    "ERROR: INCAR sets ENCUT = 320 (line 4), but vasprun.xml echoes ENCUT 240.00000000 from the INCAR "
                    "of the run that wrote it (<incar>): INCAR is not the input of that run"),
      otherRunsFile("KPOINTS", "ga4-spin",
                    "ERROR: KPOINTS gives the subdivisions 2 2 2, but vasprun.xml records the divisions 21       21 "
                    "      21 (<generation>): KPOINTS is not the input of the run that wrote vasprun.xml"),
      otherRunsFile("KPOINTS", "mos2-monolayer", "ERROR: KPOINTS gives the subdivisions 3 3 1, but vasprun.xml"),
      otherRunsFile("POSCAR", "mos2-monolayer",
                    "ERROR: POSCAR gives the atom counts 1 2, but vasprun.xml records 1 atoms per type (<atominfo>, "
                    "atomtypes): POSCAR is not a structure of the run that wrote vasprun.xml"),
  };
  DamageCase movedCell = textCase("CONTCAR cell stretched by 1e-7 of its first vector", "cross-check-files",
                                  "CONTCAR", "0.5000000000000000", "0.5000001000000000");
  movedCell.expectedLogText =
      "ERROR: CONTCAR: lattice vector 1 is 1.95000039 1.95 0 Angstrom, but vasprun.xml gives it as 1.95000000       "
      "1.95000000       0.00000000 in the final structure (<structure name=\"finalpos\">): CONTCAR is not a "
      "structure of the run that wrote vasprun.xml";
  inputFiles.push_back(movedCell);
  // VASP prints the run's one FFT grid in OUTCAR and vasprun.xml: a point more or less along
  // any axis is another run's grid
  for (const std::string axis : {"NGX", "NGZ"}) {
    DamageCase otherGrid = textCase("vasprun.xml " + axis + " 11 beside OUTCAR's 10", "cross-check-grid",
                                    "vasprun.xml", "(name=\"" + axis + "\">)\\s*10", "$1    11");
    otherGrid.expectedLogText = "ERROR: OUTCAR gives the FFT grid \"dimension x,y,z NGX =    10 NGY =   10 NGZ =   "
                                "10\", but vasprun.xml gives NGX NGY NGZ " +
                                std::string(axis == "NGX" ? "11 10 10" : "10 10 11") +
                                "; one run writes both, so the two files belong to different calculations, or one of "
                                "them is damaged";
    inputFiles.push_back(otherGrid);
  }
  // VASP records <generation> for a grid it makes and none for a list it is given: a KPOINTS list
  // beside the record of a generated grid, or a grid beside the record of a given list, is
  // another run's.
  DamageCase listForGrid = otherCase("KPOINTS an explicit list beside the record of a generated grid",
                                     "cross-check-files", [](const std::string& folder) {
                                       std::ofstream(in(folder, "KPOINTS"), std::ios::trunc)
                                           << "list\n 1\nReciprocal\n 0 0 0 1\n";
                                     });
  listForGrid.expectedLogText =
      "ERROR: KPOINTS lists 1 k-points (line 3 \"Reciprocal\"), but vasprun.xml records a grid VASP generated "
      "(<kpoints>, <generation param=\"Monkhorst-Pack\">), which it records only for a grid it was asked to make: "
      "KPOINTS is not the input of the run that wrote vasprun.xml";
  inputFiles.push_back(listForGrid);
  DamageCase gridForList = textCase("vasprun.xml without <generation>", "cross-check-files", "vasprun.xml",
                                    "  <generation param=[\\s\\S]*?</generation>\\n", "");
  gridForList.expectedLogText =
      "ERROR: KPOINTS asks for a Monkhorst-Pack grid (line 3 \"Monkhorst Pack\"), but vasprun.xml records the list "
      "of 286 k-points VASP was given (<kpoints> without <generation>): KPOINTS is not the input of the run that "
      "wrote vasprun.xml";
  inputFiles.push_back(gridForList);
  // Line 2 of POSCAR and CONTCAR as VASP 6 also reads it: three factors of the x, y and z
  // components. Factors that give the run's cell bit for bit give its results; factors of another
  // cell, or a line of another form, are refused.
  const auto poscarScaledBy = [](const std::string& line) {
    return [line](const std::string& folder) {
      const std::string source = sharedDataPath("vasp-data/si-fcc-dos/POSCAR");
      ASSERT_FALSE(source.empty());
      std::string text = readWholeFile(source);
      ASSERT_EQ(text.find("\n 3.9\n"), 7u);
      text.replace(7, 6, "\n" + line + "\n");
      std::ofstream(in(folder, "POSCAR"), std::ios::trunc) << text;
    };
  };
  const auto sameResults = [](DamageCase same) {
    same.outcome = DamageCase::refusedOrFinished;
    same.sameResultFiles = {"bandOverlaps.tervane"};
    same.check = [](const std::string& folder) {
      return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
                 ? std::string()
                 : std::string("the run's own structure written otherwise was refused");
    };
    return same;
  };
  const std::string contcarHead = "   3\\.8999999999999999\\s*\\n[^\\n]*\\n[^\\n]*\\n[^\\n]*\\n";
  inputFiles.push_back(sameResults(textCase("CONTCAR scaled by three equal factors", "cross-check-files", "CONTCAR",
                                            "3\\.8999999999999999",
                                            "3.8999999999999999 3.8999999999999999 3.8999999999999999")));
  inputFiles.push_back(sameResults(textCase("CONTCAR scaled by 1 1 1, its vectors in Angstrom", "cross-check-files",
                                            "CONTCAR", contcarHead,
                                            " 1 1 1\n 1.95 1.95 0\n 0 1.95 1.95\n 1.95 0 1.95\n")));
  inputFiles.push_back(sameResults(textCase("CONTCAR scaled by 1.95 1.95 1.95, its vectors whole", "cross-check-files",
                                            "CONTCAR", contcarHead, " 1.95 1.95 1.95\n 1 1 0\n 0 1 1\n 1 0 1\n")));
  inputFiles.push_back(sameResults(otherCase("POSCAR of the run scaled by three equal factors", "cross-check-files",
                                             poscarScaledBy(" 3.9 3.9 3.9"))));
  DamageCase otherContcarCell = textCase("CONTCAR scaled by 3.9 3.9 4.0", "cross-check-files", "CONTCAR",
                                         "3\\.8999999999999999", "3.9 3.9 4.0");
  otherContcarCell.expectedLogText =
      "ERROR: CONTCAR: lattice vector 2 is 0 1.95 2 Angstrom, but vasprun.xml gives it as 0.00000000       1.95000000 "
      "      1.95000000 in the final structure (<structure name=\"finalpos\">): CONTCAR is not a structure of the run "
      "that wrote vasprun.xml";
  inputFiles.push_back(otherContcarCell);
  DamageCase otherPoscarCell = otherCase("POSCAR scaled by 3.9 4.0 3.9", "cross-check-files", poscarScaledBy(" 3.9 4.0 3.9"));
  otherPoscarCell.expectedLogText = "ERROR: POSCAR: lattice vector 1 is 1.95 2 0 Angstrom, but vasprun.xml gives it as ";
  inputFiles.push_back(otherPoscarCell);
  const std::vector<std::array<std::string, 2>> scalingLines = {
      {"3.9 3.9", "2 numbers"}, {"3.9 -3.9 3.9", "three numbers of which -3.9 is not positive"}, {"0", "a zero"}};
  for (const auto& line : scalingLines) {
    DamageCase contcar = textCase("CONTCAR line 2 \"" + line[0] + "\"", "cross-check-files", "CONTCAR",
                                  "3\\.8999999999999999", line[0]);
    contcar.expectedLogText = "ERROR: CONTCAR: line 2 (the scaling factor) reads \"" + line[0] + "\", " + line[1];
    inputFiles.push_back(contcar);
    DamageCase poscar = otherCase("POSCAR line 2 \"" + line[0] + "\"", "cross-check-files", poscarScaledBy(line[0]));
    poscar.expectedLogText = "ERROR: POSCAR: line 2 (the scaling factor) reads \"" + line[0] + "\", " + line[1];
    inputFiles.push_back(poscar);
  }
  const std::vector<std::pair<std::string, std::string>> ownInputs = {
      {"INCAR as the run's echo gives it", "SYSTEM = fcc Si\nPREC = normal\nENCUT = 240\nISMEAR = -5\nLORBIT = 11\n"},
      {"INCAR of the run written otherwise", "ENCUT=2.4D2; ismear = -5 # tetrahedra\n! ISPIN = 2\nLORBIT = 11\n"},
      {"POSCAR of the run", ""},
  };
  for (const auto& own : ownInputs) {
    const std::string text = own.second;
    DamageCase same = otherCase(own.first, "cross-check-files",
                                [text](const std::string& folder) {
                                  if (text.empty()) {
                                    const std::string source = sharedDataPath("vasp-data/si-fcc-dos/POSCAR");
                                    ASSERT_FALSE(source.empty());
                                    std::ofstream(in(folder, "POSCAR")) << readWholeFile(source);
                                  } else {
                                    std::ofstream(in(folder, "INCAR")) << text;
                                  }
                                },
                                DamageCase::refusedOrFinished);
    same.sameResultFiles = {"bandOverlaps.tervane"};
    same.check = [](const std::string& folder) {
      return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
                 ? std::string()
                 : std::string("the run's own input was refused");
    };
    inputFiles.push_back(same);
  }
  std::vector<DamageCase> cases = {
      unusedSettings[0],
      unusedSettings[1],
      unusedSettings[2],
      otherCutOff,
      otherElement,
      datasetName,
      tabs,
      foreignRow,
      otherRunsFile("OUTCAR", "mos2-monolayer",
                    "ERROR: OUTCAR lists plane-wave counts for 3 k-points, but IBZKPT lists 286 k-points: the two files "
                    "belong to different calculations"),
      otherRunsFile("WAVECAR", "mos2-monolayer", "ERROR: WAVECAR does not belong to the calculation of the other files:"),
      otherRunsFile("WAVECAR", "ga4-spin",
                    "ERROR: WAVECAR: the header gives 2 spin channels, but vasprun.xml gives ISPIN 1"),
      otherRunsFile("CONTCAR", "ga4-spin",
                    "ERROR: CONTCAR names the elements Ga, but POTCAR holds data sets of Si (PAW_PBE Si 05Jan2001): "
                    "the two files belong to different calculations"),
      ga4AsSilicon,
      cutBeforeAtoms,
      missingIbzkpt,
      textCase("vasprun.xml first two band energies of k-point 1 exchanged", "eigenvalue-order", "vasprun.xml",
               "<r>   -4.3785    1.0000 </r>\\s*<r>   20.6944    0.0000 </r>",
               "<r>   20.6944    0.0000 </r>\n       <r>   -4.3785    1.0000 </r>"),
      cartesian,
  };
  append(cases, inputFiles);
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// An editor's byte-order mark and CRLF line ends in INCAR: the tags are read as VASP wrote them
// into the echo, and a value of another run is still named by its line.
TEST(DamagedVASPCorpus, IncarWithAByteOrderMarkIsReadAsWithout) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  std::vector<DamageCase> cases;
  const auto incar = [](const std::string& name, const std::string& text, DamageCase::Outcome outcome) {
    return otherCase(name, "byte-order-mark",
                     [text](const std::string& folder) { std::ofstream(in(folder, "INCAR")) << text; }, outcome);
  };
  DamageCase marked = incar("INCAR with a byte-order mark and CRLF line ends",
                            "\xEF\xBB\xBF" "ENCUT = 240\r\nISMEAR = -5\r\nSYSTEM = fcc Si\r\n",
                            DamageCase::refusedOrFinished);
  marked.sameResultFiles = {"bandOverlaps.tervane"};
  marked.check = [](const std::string& folder) {
    return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
               ? std::string()
               : std::string("an INCAR with a byte-order mark was refused");
  };
  cases.push_back(marked);
  DamageCase otherCutOff =
      incar("INCAR with a byte-order mark and another ENCUT", "\xEF\xBB\xBF" "ENCUT = 250\r\nISMEAR = -5\r\n",
            DamageCase::refused);
  otherCutOff.expectedLogText = "ERROR: INCAR sets ENCUT = 250 (line 1), but vasprun.xml echoes ENCUT 240.00000000";
  cases.push_back(otherCutOff);
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// A WAVECAR the run may not read is named so both where the reader lists what it misses and
// where the recognition lists what it found; a FIFO in its place is refused at once, by name.
// A Fermi level the occupations of the tetrahedron metal contradict, written alike into
// vasprun.xml and OUTCAR: below every band, in the band the occupations leave full, below the
// whole extent of a band they fill in part, or above the bands they leave empty. It is refused by
// file and figures; a level among the partly filled states is the metal's.
TEST(DamagedVASPCorpus, FermiLevelAtOddsWithTheOccupationsIsRefusedByName) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  const auto bothLevels = [](const std::string& level) {
    return [level](const std::string& folder) {
      ASSERT_TRUE(damage::replaceFirst(in(folder, "vasprun.xml"), "(name=\"efermi\">)\\s*9.89496700", "$1 " + level));
      ASSERT_TRUE(damage::replaceFirst(in(folder, "OUTCAR"), "(E-fermi :)\\s*9.8950", "$1 " + level));
    };
  };
  struct Case {
    std::string level;
    DamageCase::Outcome outcome;
    std::string expectedLogText;
  };
  const std::vector<Case> table = {
      {"-50.0000", DamageCase::refused,
       "ERROR: vasprun.xml: efermi is -50 eV, but the occupations of vasprun.xml (tetrahedra, ISMEAR -5 in "
       "vasprun.xml) fill the state at 8.9629 eV fully, 58.9629 eV above it"},
      {"-3.0000", DamageCase::refused, "ERROR: vasprun.xml: efermi is -3 eV"},
      {"20.0000", DamageCase::refused, "ERROR: vasprun.xml: efermi is 20 eV"},
      // below band 4's lowest energy on the grid, 8.6438 eV: tetrahedra leave the band empty
      {"8.6000", DamageCase::refused,
       "ERROR: vasprun.xml: efermi is 8.6 eV, but the occupations of vasprun.xml (tetrahedra, ISMEAR -5 in "
       "vasprun.xml) fill band 4 in part at 10.6003 eV (it holds -0.0057 of what it can hold), though its lowest "
       "energy on the grid, 8.6438 eV, lies 0.0438 eV above the level"},
      {"10.0000", DamageCase::refusedOrFinished, ""},
  };
  std::vector<DamageCase> cases;
  for (const Case& c : table) {
    DamageCase damageCase = otherCase("efermi and E-fermi " + c.level, "fermi-level", bothLevels(c.level), c.outcome);
    damageCase.expectedLogText = c.expectedLogText;
    if (c.outcome == DamageCase::refusedOrFinished) {
      damageCase.check = [](const std::string& folder) {
        return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
                   ? std::string()
                   : std::string("a level among the partly filled states was refused");
      };
    }
    cases.push_back(damageCase);
  }
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// The occupations of vasprun.xml add up to NELECT: tetrahedron weights do at the level VASP finds
// for them, as every other scheme does. A state of band 4 filled in part (0.7486 at k-point 282,
// of weight 0.00518303) holding half a state less, in vasprun.xml and WAVECAR alike, is within what
// tetrahedra give a state the level cuts, but leaves 0.0052 electrons missing, beyond the 0.0008
// the four printed decimals of every occupation allow.
TEST(DamagedVASPCorpus, OccupationsThatDoNotHoldNelectAreRefusedByName) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  DamageCase damageCase = otherCase(
      "occupation of band 4 of k-point 282 half a state lower", "electron-count", [](const std::string& folder) {
        ASSERT_TRUE(damage::replaceFirst(in(folder, "vasprun.xml"), "(<r>\\s+9\\.5643)\\s+0\\.7486", "$1   0.2486"));
        // the header record of k-point 282 (of 8 bands): plane-wave count, k-vector, then energy
        // (a complex number) and occupation of each band
        const std::uintmax_t at = (2 + 281 * 9) * wavecarRecordLength + (4 + 3 * 3 + 2) * 8;
        const std::string wavecar = in(folder, "WAVECAR");
        damage::overwriteValue(wavecar, at, damage::storedValue<double>(wavecar, at) - 0.5);
      });
  damageCase.expectedLogText =
      "ERROR: vasprun.xml: efermi is 9.894967 eV, but the occupations of vasprun.xml (tetrahedra, ISMEAR -5 in "
      "vasprun.xml) hold 3.9948174 electrons per cell, not the 4 of the calculation (vasprun.xml: NELECT), to within "
      "0.00080655084; tetrahedron weights add up to the electron count at the Fermi level";
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", {damageCase});
}

// VASP's volumeweight is one over the 55566 tetrahedra of the list counted with their
// multiplicities (6 x 21^3): doubled, every tetrahedron weight and so the DOS would double in
// silence. Its 8 printed decimals allow 0.00028 on their sum of 1.
TEST(DamagedVASPCorpus, VolumeWeightAtOddsWithTheTetrahedraIsRefusedByName) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  DamageCase damageCase = textCase("vasprun.xml volumeweight doubled", "tetrahedron-weight", "vasprun.xml",
                                   "name=\"volumeweight\">      0\\.00001800",
                                   "name=\"volumeweight\">      0.00003600");
  damageCase.expectedLogText =
      "ERROR: vasprun.xml: volumeweight is 0.00003600, but the tetrahedronlist holds 55566 tetrahedra counted with "
      "their multiplicities, whose weights then add up to 2.000376 instead of 1 (volumeweight is one over that "
      "count): vasprun.xml is damaged";
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\n", {damageCase});
}

TEST(DamagedVASPCorpus, UnreadableOrFifoWavecarIsNamedAlikeEverywhere) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  DamageCase unreadable = otherCase("WAVECAR of mode 000", "missing-or-unreadable", [](const std::string& folder) {
    fs::permissions(in(folder, "WAVECAR"), fs::no_perms);
  });
  unreadable.run = [](const std::string& folder) {
    return runTervaneBounded(folder, damagedRunTimeLimit, 2, 0, 0, true);
  };
  unreadable.expectedLogText = "WARNING: unreadable WAVECAR\n";
  DamageCase reported = unreadable;
  reported.expectedLogText = "found OUTCAR, CONTCAR, POTCAR, vasprun.xml and KPOINTS; unreadable WAVECAR.";
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", {unreadable, reported, fifoCase("WAVECAR")});
}

//! a case that replaces the first match of pattern within line number (from 1) of POTCAR
DamageCase potcarLineCase(const std::string& name, const std::string& category, std::size_t number,
                          const std::string& pattern, const std::string& replacement, const std::string& expected,
                          DamageCase::Outcome outcome = DamageCase::refused) {
  DamageCase damageCase = otherCase(name, category, [number, pattern, replacement, name](const std::string& folder) {
    std::istringstream text(readWholeFile(in(folder, "POTCAR")));
    std::string line, out;
    std::size_t at = 0;
    bool changed = false;
    while (std::getline(text, line)) {
      if (++at == number) {
        const std::string before = line;
        line = std::regex_replace(line, std::regex(pattern), replacement, std::regex_constants::format_first_only);
        changed = line != before;
      }
      out += line + "\n";
    }
    ASSERT_TRUE(changed) << name << ": line " << number << " holds no match";
    std::ofstream(in(folder, "POTCAR"), std::ios::trunc) << out;
  }, outcome);
  damageCase.expectedLogText = expected;
  return damageCase;
}

// One value of a POTCAR table changed in its exponent or a digit, the layout intact (lines of
// the silicon POTCAR: 658 the count line of the first "Non local Part", 661 the first line of its
// first reciprocal-space table, 832 the point count and sphere radius of the "PAW radial sets",
// 835 the first line of Q_ij, 846 the second line of the grid, 1300 a line of pseudo wavefunction 1,
// 1361 one of ae wavefunction 1, 656 the largest wave number of the reciprocal-space tables, 745
// the count line of the second "Non local Part", 1305 the last line of pseudo wavefunction 1, whose
// last two points lie beyond RCORE, 671 and 680 a middle and the last line of the first
// reciprocal-space table, 703 the first line of the second). Each is refused by file, table and
// line, a reciprocal-space value by the second differences that the transform of a projector
// confined within its radius keeps; a byte-order mark before the title is read past.
TEST(DamagedVASPCorpus, AbsurdPotcarValuesAreRefusedByTableAndLine) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  const std::string said = "ERROR: POTCAR, data set of si: ";
  const std::string grid = "the PAW radial grid of 323 points: ";
  const std::string ae1 = "ae wavefunction 1 (on the PAW radial grid of 323 points) holds a value out of keeping "
                          "with the augmentation charges: ";
  const std::string ps1 = "pseudo wavefunction 1 (on the PAW radial grid of 323 points) holds a value out of keeping "
                          "with the augmentation charges: ";
  const std::string recFirst = "the reciprocal-space table of projector 1 (l = 0, \"Reciprocal Space Part\" on line "
                               "660) changes faster between neighbouring wave numbers than the transform of a "
                               "projector that vanishes beyond the radius R = 1.55770284367 (line 658) can: its "
                               "second difference at point ";
  std::vector<DamageCase> cases = {
      potcarLineCase("ae wavefunction 1 E+00 to E+40", "potcar-partial-wave", 1361, "E\\+00", "E+40", said + ae1),
      potcarLineCase("ae wavefunction 1 E+00 to E+10", "potcar-partial-wave", 1361, "E\\+00", "E+10", said + ae1),
      potcarLineCase("pseudo wavefunction 1 E+00 to E+40", "potcar-partial-wave", 1300, "E\\+00", "E+40",
                     said + ps1),
      potcarLineCase("Q_11 E+00 to E+40", "potcar-augmentation-charge", 835, "E\\+00", "E+40",
                     said + "the augmentation charges: the integral of u_i u_j - u~_i u~_j over the grid is"),
      // made small, Q_11 or one value of a partial wave leaves no value that outweighs the others in
      // the integral: Q_11's line is named, and both partial waves as the other candidates
      potcarLineCase("Q_11 E+00 to E-40", "potcar-augmentation-charge", 835, "E\\+00", "E-40",
                     said + "the augmentation charges and the partial waves disagree: the integral of u_i u_j - "
                            "u~_i u~_j over the grid is -0.118633074278 for the partial waves 1,1, but their "
                            "augmentation charge Q_1,1 is -1.18612867153e-41"),
      potcarLineCase("pseudo wavefunction 1 at point 321 E+01 to E-40", "potcar-partial-wave", 1305,
                     "^   \\.101147901878E\\+01", "   .101147901878E-40",
                     said + "the augmentation charges and the partial waves disagree: the integral of u_i u_j - "
                            "u~_i u~_j over the grid is -0.0862416481195 for the partial waves 1,1, but their "
                            "augmentation charge Q_1,1 is -0.118612867153; the two agree to within 0.00105709035591 (h^2 "
                            "of the partial waves' scale 1.03231480029, h = 0.0320000000062 the grid's logarithmic "
                            "step); no value of ae wavefunction 1 (on the PAW radial grid of 323 points) or pseudo "
                            "wavefunction 1 (on the PAW radial grid of 323 points) weighs more in the integral than all "
                            "the others together, so the odd value is Q_1,1 (on the line named) or any value of the two "
                            "partial waves (line 835 of the file)"),
      potcarLineCase("Q_21 E-03 to E+03", "potcar-augmentation-charge", 835, "(-\\.756362247412E)-03", "$1+03",
                     said + "the augmentation charges give Q_1,2 = -0.000756362247412 (line 835) but Q_2,1 = "
                            "-756.362247412 (line 835), one integral of the partial waves 1,2 that the generator "
                            "writes twice alike"),
      potcarLineCase("Q_11 and Q_21 exchanged", "potcar-augmentation-charge", 835,
                     "^  -\\.118612867153E\\+00  -\\.756362247412E-03", "  -.756362247412E-03  -.118612867153E+00",
                     said + "the augmentation charges give Q_1,2 = -0.000756362247412 (line 835) but Q_2,1 = "
                            "-0.118612867153 (line 835)"),
      potcarLineCase("grid radius 7 E-04 to E+40", "potcar-grid", 846, "(\\.428056664648E)-04", "$1+40",
                     said + grid + "radius 7, 4.28056664648e+39, and radius 8, 4.41975999512e-05, do not rise, but "
                                   "the radii of the grid rise from point to point (line 846 of the file)"),
      potcarLineCase("grid radius 6 negative", "potcar-grid", 846, "^   \\.414575697215E-04", "  -.414575697215E-04",
                     said + grid + "radius 6 is -4.14575697215e-05, but the radii of the grid are positive (line 846 "
                                   "of the file)"),
      potcarLineCase("grid radius 8 off in its 9th digit", "potcar-grid", 846, "\\.441975999512E-04",
                     ".441976009512E-04",
                     said + grid + "radius 8 is 4.41976009512e-05, off the logarithmic grid on which the others rise"),
      potcarLineCase("sphere radius off the grid", "potcar-grid", 832, "0\\.98921847", "0.98821847",
                     said + "the radius of the augmentation sphere, 0.988218471734, is no point of the PAW radial grid "
                            "of 323 points"),
      potcarLineCase("reciprocal-space table of an l = 1 projector non-zero at wave number 0",
                     "potcar-reciprocal-origin", 748, "^   \\.00000000E\\+00", "   .87079657E+01",
                     said + "the reciprocal-space table of projector 3 (l = 1) gives 8.7079657 at wave number 0, "
                            "where the transform of a projector of l >= 1 is 0: the spherical Bessel function j_l "
                            "vanishes there (line 748 of the file)"),
      potcarLineCase("Non local Part announces 3 projectors for 2", "potcar-projector-count", 658, "^ 0 2", " 0 3",
                     said + "the \"Non local Part\" block whose count line is line 658 announces 3 projectors, but "
                            "holds the tables of 2"),
      potcarLineCase("Non local Part announces 1 projector for 2", "potcar-projector-count", 658, "^ 0 2", " 0 1",
                     said + "the \"Non local Part\" block whose count line is line 658 announces 1 projector, but "
                            "holds the tables of more"),
      potcarLineCase("Non local Part with l and count exchanged", "potcar-projector-count", 658, "^ 0 2", " 2 0",
                     said + "a \"Non local Part\" block of l = 2 announces 0 projectors, where VASP writes a block "
                            "only for an angular momentum with 1 projector or more (line 658 of the file)"),
      potcarLineCase("Non local Part of l = -1", "potcar-angular-momentum", 745, "^ 1 2", " -1 2",
                     said + "a \"Non local Part\" block gives the angular momentum l = -1, where VASP writes 0 to 3 "
                            "(line 745 of the file)"),
      potcarLineCase("Non local Part of l = 9", "potcar-angular-momentum", 745, "^ 1 2", " 9 2",
                     said + "a \"Non local Part\" block gives the angular momentum l = 9, where VASP writes 0 to 3 "
                            "(line 745 of the file)"),
      potcarLineCase("largest wave number of the tables negative", "potcar-table-range", 656, "^ 19\\.84",
                     " -19.84",
                     said + "the largest wave number of the reciprocal-space tables is -19.8421228801; the tables "
                            "run from wave number 0 up to it, so it is positive (line 656 of the file)"),
      potcarLineCase("largest wave number of the tables 0", "potcar-table-range", 656, "^ 19\\.8421228800786942",
                     " 0.0",
                     said + "the largest wave number of the reciprocal-space tables is 0; the tables run from wave "
                            "number 0 up to it, so it is positive (line 656 of the file)"),
      potcarLineCase("largest wave number of the tables E+40", "potcar-table-range", 656,
                     "^ (19\\.8421228800786942)", " $1E+40",
                     said + "the largest wave number of the reciprocal-space tables, 1.98421228801e+41, spaces "
                            "their 100 points 2.00425483637e+39 apart, but the projectors vanish beyond the radius "
                            "1.55770284367 (line 658), whose transforms a step wider than pi / 1.55770284367 = "
                            "2.01681127203 cannot represent (line 656 of the file)"),
      potcarLineCase("last two values of pseudo wavefunction 1 exchanged", "potcar-partial-wave-tail", 1305,
                     "\\.100466111560E\\+01   \\.994375951175E\\+00", ".994375951175E+00   .100466111560E+01",
                     said + "pseudo wavefunction 1 (on the PAW radial grid of 323 points) gives 0.994375951175 at "
                            "point 322 (radius 1.02138538864, line 1305), but ae wavefunction 1 (on the PAW radial "
                            "grid of 323 points) gives 1.0046611156 there (line 1371)"),
      potcarLineCase("reciprocal-space value at wave number 0 of an l = 0 projector times 10",
                     "potcar-reciprocal-transform", 661, "^   \\.87079657E\\+01", "   .87079657E+02",
                     said + recFirst + "1 (wave number 0, its value at -dq that at dq) is -156.7782604"),
      potcarLineCase("reciprocal-space value in the middle of a table E-01 to E+40", "potcar-reciprocal-transform",
                     671, "^  -\\.81735140E-01", "  -.81735140E+40",
                     said + recFirst + "51 (wave number 10.0212741819) is 1.6347028e+40"),
      potcarLineCase("last reciprocal-space value of a table E-02 to E+10", "potcar-reciprocal-transform", 680,
                     "\\.17819939E-02$", ".17819939E+10",
                     said + recFirst + "99 (wave number 19.6416973964) is 1781993900"),
      potcarLineCase("reciprocal-space value at wave number 0 of the second l = 0 projector E+02 to E+10",
                     "potcar-reciprocal-transform", 703, "^  -\\.33459269E\\+02", "  -.33459269E+10",
                     said + "the reciprocal-space table of projector 2 (l = 0, \"Reciprocal Space Part\" on line 702) "
                            "changes faster between neighbouring wave numbers"),
      potcarLineCase("real-space end of the projectors 0", "potcar-table-range", 658, "1\\.55770284366884382",
                     "0.0",
                     said + "a \"Non local Part\" block gives the radius 0 where its projectors' real-space tables "
                            "end; the tables run from radius 0 up to it, so it is positive (line 658 of the file)"),
  };
  DamageCase byteOrderMark = otherCase("a UTF-8 byte-order mark before the title", "byte-order-mark",
                                       [](const std::string& folder) {
                                         const std::string text = readWholeFile(in(folder, "POTCAR"));
                                         std::ofstream(in(folder, "POTCAR"), std::ios::trunc) << "\xEF\xBB\xBF" << text;
                                       },
                                       DamageCase::refusedOrFinished);
  byteOrderMark.check = [](const std::string& folder) {
    return readWholeFile(in(folder, "tervaneout")).find("ERROR: ") == std::string::npos
               ? std::string()
               : std::string("a POTCAR with a byte-order mark was refused");
  };
  byteOrderMark.sameResultFiles = {"bandOverlaps.tervane"};
  cases.push_back(byteOrderMark);
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

// WAVECAR's header keeps its counts in doubles: a spin count VASP never writes, a record length
// that is no whole positive number, and a k-point or band count with a fraction are each named
// by the field and the value as it stands, neither as another calculation's nor cut to a whole
// number and read.
TEST(DamagedVASPCorpus, WavecarHeaderFieldsAreNamedAsTheyStand) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  struct Row {
    std::string name;
    std::uintmax_t offset;
    double value;
    std::string said;
  };
  const std::string damaged = ", where VASP writes 1 or 2 (ISPIN): WAVECAR is damaged";
  const std::vector<Row> rows = {
      {"spin count 0", 8, 0.0, "ERROR: WAVECAR: the header gives 0 spin channels" + damaged},
      {"spin count -1", 8, -1.0, "ERROR: WAVECAR: the header gives -1 spin channels" + damaged},
      {"spin count 1e30", 8, 1e30, "ERROR: WAVECAR: the header gives 1e+30 spin channels" + damaged},
      {"record length -1104", 0, -1104.0,
       "ERROR: WAVECAR: the record length -1104 of its first record leaves no second record in the file's 2843904 "
       "bytes (VASP writes a whole positive number of bytes or words there), so WAVECAR is damaged"},
      {"record length 1104.5", 0, 1104.5, "ERROR: WAVECAR: the record length 1104.5 of its first record"},
      {"k-point count 286.000286", kpointCountOffset, 286.000286,
       "ERROR: WAVECAR gives 286.000286 k-points, IBZKPT 286"},
      {"band count 8.5", kpointCountOffset + 8, 8.5, "ERROR: WAVECAR gives 8.5 bands, vasprun.xml NBANDS 8"},
  };
  std::vector<DamageCase> cases;
  for (const Row& row : rows) {
    const std::uintmax_t offset = row.offset;
    const double value = row.value;
    DamageCase field = otherCase("WAVECAR " + row.name, "wavecar-header", [offset, value](const std::string& folder) {
      damage::overwriteValue<double>(in(folder, "WAVECAR"), offset, value);
    });
    field.expectedLogText = row.said;
    cases.push_back(field);
  }
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}

TEST(DamagedVASPCorpus, EveryDamageIsRefusedWithinBounds) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  // No bond analysis: every damage is met while the calculation is read and projected.
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", vaspCorpus(calculation));
}

// Every text file of the run saved as UTF-16 by an editor: a NUL byte beside each letter. Each is
// refused by name as no text, before a word of it is taken; an IBZKPT of no readable count was
// once passed over for vasprun.xml's rounded k-points, and the run finished with other numbers.
TEST(DamagedVASPCorpus, TextFilesSavedAsUtf16AreRefusedByName) {
  const std::string calculation = sharedDataPath("vasp-data/si-fcc-dos");
  if (calculation.empty()) GTEST_SKIP() << "the shared VASP calculation si-fcc-dos is missing";
  std::vector<DamageCase> cases;
  for (const std::string file : {"IBZKPT", "KPOINTS", "POTCAR", "OUTCAR", "vasprun.xml", "POSCAR", "CONTCAR"}) {
    cases.push_back(utf16Case(file));
  }
  runDamageCorpus(calculation, "skipCOHP\nskipCOBI\nskipDOS\n", cases);
}
