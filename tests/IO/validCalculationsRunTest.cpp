// Every valid calculation kept in tests/data, run as a user runs it: each is read with exit
// status 0, no "ERROR: " line and no warning of the reader among those that change the results.
//
// A run makes every check that holds one file of a calculation against another, so running
// the whole corpus runs each of them over every valid calculation:
//   ABINIT - the k-points of the _EIG file and of the main output's kpt against the _WFK header,
//            the cell and positions the main output echoes against the header's, the data sets' valences
//            against the header's zionpsp and the electrons line (nelect, charge), the plane-wave
//            counts of the header against its wavefunction records, the Fermi level and the
//            fixed moment's channel levels against the header's occupations (occopt, tsmear);
//   Quantum ESPRESSO - each wfc file's k-point, spin and band count against the data file's
//            list, the data sets' valences against the data file's electrons, the plane-wave
//            counts against the FFT grid, the Fermi level (or the two of a fixed magnetisation)
//            against the occupations of the data file's occupation scheme.
// A check needs what it compares: one whose file or setting a calculation lacks (the channel
// levels of a run whose moment is free, for one) is not made on it.
//
// Small calculations bring on warnings of the analysis by their size alone: a grid that the
// DFT program reduced by symmetry, too few bands for the basis, bands that do not span it, a
// data set whose shells the basis lacks, semicore bands below the energy window; and a fixed
// moment with fixed occupations fills bands by their count, which no one level does. A row names
// those it may show, from its input; any other line of the summary fails it.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

//! kinds of summary lines that follow from a small calculation's input, not from its reading
enum SizeWarning : unsigned {
  none = 0,
  reducedGrid = 1u << 0,   //!< the DFT program reduced the k-point grid by symmetry
  fewBands = 1u << 1,      //!< no more bands than basis functions, so nothing lies beyond the band cut
  notSpanned = 1u << 2,    //!< at some k-points the kept bands do not span the basis
  missingShell = 1u << 3,  //!< the basis and the data set's valence shells differ
  belowWindow = 1u << 4,   //!< semicore bands below the energy window
  //! fixed occupations with a fixed moment fill each channel's bands by their count at every
  //! k-point, so no one level lies between a channel's full and empty states
  filledByCount = 1u << 5,
};

struct SizeWarningText {
  SizeWarning kind;
  std::string text;
};

//! how the summary words each kind (any one of its texts marks a line of that kind)
const std::vector<SizeWarningText>& sizeWarningTexts() {
  static const std::vector<SizeWarningText> texts = {
      {reducedGrid, "the k-point grid is reduced by symmetry"},
      {fewBands, ", no more than the "},
      {fewBands, " basis functions: no pCOHP"},
      {fewBands, "the degenerate levels left out at the band cut"},
      {notSpanned, "the kept bands do not span the local basis"},
      {notSpanned, " are not orthonormal to "},
      {missingShell, "The default basis of "},
      {missingShell, "The PAW data set of "},
      {belowWindow, " lie below the energy window"},
      {filledByCount, "fills its bands by their count at each k-point"},
  };
  return texts;
}

enum Program { abinit, qespresso };

struct ValidCalculation {
  Program program;
  std::string name;         //!< folder below tests/data/abinit or tests/data/qe
  std::string controlText;  //!< a few bonds; the basis where the default one warns of itself
  unsigned mayShow;         //!< SizeWarning kinds its input brings on
};

const std::string quiet = "skipCOBI\nskipCOOP\nskipDOS\nskipMadelungEnergy\n";
// nearest neighbours: diamond Si 2.35 A, the one-atom fcc Si metal 2.69 A, fcc Al 2.84 A, bcc Fe 2.48 A,
// GaAs 2.45 A, O2 1.21 A, N2 1.10 A, h-BN 1.45 A, fcc Cu 2.55 A, fcc Ni 2.49 A
const std::string siDiamond = "cohpgenerator from 2.2 to 2.5 type Si type Si\n" + quiet;
const std::string siMetal = "cohpgenerator from 2.6 to 2.8 type Si type Si\n" + quiet;
const std::string alMetal = "cohpgenerator from 2.8 to 2.9 type Al type Al\n" + quiet;
const std::string o2Molecule = "cohpstartenergy -31\ncohpgenerator from 1.1 to 1.3 type O type O\n" + quiet;
const std::string gaAs =
    "basisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\ncohpstartenergy -20\n"
    "cohpgenerator from 2.3 to 2.6 type Ga type As\n" + quiet;
// ABINIT's Fe.xml holds 3s and 3p in the valence, Quantum ESPRESSO's data set does not
const std::string feAbinit =
    "basisfunctions Fe 3s 4s 3p 3d\ncohpstartenergy -95\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n" + quiet;
const std::string feQE = "basisfunctions Fe 4s 3d\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n" + quiet;
const std::string cu = "basisfunctions Cu 4s 3d\ncohpgenerator from 2.4 to 2.7 type Cu type Cu\n" + quiet;
const std::string ni =
    "basisfunctions Ni 3s 4s 3p 3d\ncohpstartenergy -110\ncohpgenerator from 2.4 to 2.6 type Ni type Ni\n" + quiet;
// Ni.GGA-PBE-paw.rrkj.xml holds 4s and 3d (and an empty 4p)
const std::string niRrkj = "basisfunctions Ni 4s 3d\ncohpgenerator from 2.4 to 2.6 type Ni type Ni\n" + quiet;
// the default basis of As (4s 4p 3d) on both As atoms, whatever their data sets
const std::string gaAsDefaultBasis = "cohpstartenergy -20\ncohpgenerator from 2.3 to 2.6 type Ga type As\n" + quiet;

const std::vector<ValidCalculation>& validCalculations() {
  static const std::vector<ValidCalculation> table = {
      // ABINIT: kptopt 1 reduces the grid by symmetry; kptopt 2 and 3 and the four-shift set do not
      {abinit, "si", siDiamond, reducedGrid | fewBands},
      {abinit, "fe", feAbinit, reducedGrid | notSpanned},
      {abinit, "si_k2", siDiamond, fewBands | notSpanned},
      {abinit, "gaas", gaAs, reducedGrid},
      {abinit, "si_fourshift", siDiamond, none},
      {abinit, "si_relax", siDiamond, fewBands},
      {abinit, "si_relaxed", siDiamond, fewBands},
      {abinit, "si_charged", siDiamond, reducedGrid | fewBands},
      {abinit, "fe_fixed", feAbinit, reducedGrid | notSpanned},
      {abinit, "si_metal_fd", siMetal, reducedGrid},
      {abinit, "si_metal_cold", siMetal, reducedGrid},
      {abinit, "si_metal_cold5", siMetal, reducedGrid},
      {abinit, "si_metal_mp", siMetal, reducedGrid},
      {abinit, "si_metal_gauss", siMetal, reducedGrid},
      {abinit, "si_metal_uniform", siMetal, reducedGrid},
      // Gaussian smearing re-smearing Fermi-Dirac of the physical temperature tphysel
      {abinit, "si_metal_tphysel", siMetal, reducedGrid},
      {abinit, "si_excited", siDiamond, reducedGrid | fewBands},
      // a spin-polarised insulator with fixed occupations: each channel full up to its own gap
      {abinit, "si_spin_fixed", siDiamond, reducedGrid},
      // the same with the moment held at 2: 5 bands up and 3 down at every k-point, an empty band
      // of a channel below a full one
      {abinit, "si_triplet_fixed", siDiamond, reducedGrid | filledByCount},
      // a fixed moment under cold smearing: one level per channel
      {abinit, "fe_fixed_cold", feAbinit, reducedGrid | notSpanned},
      // the 12-electron data set holds 2s and 2p, which the Si basis (3s 3p) lacks, far below
      // the window; the kept bands, four of them those 2s and 2p, cannot span the 3s 3p basis
      {abinit, "si_two_psp", siDiamond, reducedGrid | missingShell | belowWindow | notSpanned},
      // the same with bands enough for the 2s and 2p of the first atom's data set
      {abinit, "si_two_valences", siDiamond, reducedGrid | missingShell | belowWindow | notSpanned},
      // fcc Al with a data set of the earlier PAW-XML form, on the full grid; 6 bands of a metal
      {abinit, "al_setup", alMetal, notSpanned},
      // bcc Fe with a data set of the earlier form whose functions name their states 1 ... 6
      {abinit, "fe_paw_abinit", feAbinit, reducedGrid | notSpanned},
      // a fixed moment under Gaussian smearing with both channels gapped, each at a level of its own gap
      {abinit, "o2_triplet", o2Molecule, fewBands | notSpanned},
      // fcc Ni with a data set whose projectors drop to zero within one grid step: dual to its
      // pseudo partial waves under ABINIT's integration of the projectors, its bands pass the PAW
      // orthonormality check and no summary line names the set
      {abinit, "ni_rrkj", niRrkj, reducedGrid | notSpanned},
      // GaAs whose As atoms have data sets of 15 and 5 electrons: the 5-electron set keeps 3d in
      // the core, which the default basis of As holds; 10 semicore electrons of As.xml and Ga below
      // the window, on a Gamma-only grid the kept bands do not span the basis
      {abinit, "gaas_two_as", gaAsDefaultBasis, missingShell | belowWindow | notSpanned},
      // fixed occupations on a listed grid of weight 1 beside a band path of weight 0 (a fat-band
      // run): ABINIT's HOMO is the valence top at Gamma, on the path
      {abinit, "si_fatband", siDiamond, fewBands},
      // prtvol 10: a Fermi line after each step of the cycle, the level with the results
      {abinit, "si_metal_prtvol10", siMetal, reducedGrid},
      // enunit 1: the level and _EIG in eV; enunit 2: both in Hartree and in eV
      {abinit, "si_metal_enunit1", siMetal, reducedGrid},
      {abinit, "si_metal_enunit2", siMetal, reducedGrid},
      // Quantum ESPRESSO: symmetry is on unless the input sets nosym
      {qespresso, "si", siDiamond, reducedGrid | fewBands},
      {qespresso, "si_nosym", siDiamond, fewBands | notSpanned},
      {qespresso, "si_full", siDiamond, none},
      {qespresso, "gaas", gaAs, reducedGrid | fewBands},
      {qespresso, "gaas_nosym", gaAs, none},
      {qespresso, "fe", feQE, reducedGrid | notSpanned},
      {qespresso, "si_cell", siDiamond, none},
      {qespresso, "si_skew1", siDiamond, none},
      {qespresso, "si_skew2", siDiamond, none},
      {qespresso, "si_skew3", siDiamond, none},
      {qespresso, "si_super", siDiamond, none},
      {qespresso, "gaas_cell", gaAs, none},
      {qespresso, "gaas_skew1", gaAs, none},
      {qespresso, "gaas_skew2", gaAs, none},
      {qespresso, "gaas_skew3", gaAs, none},
      {qespresso, "n2", "cohpgenerator from 1.0 to 1.2 type N type N\n" + quiet, fewBands | notSpanned},
      {qespresso, "hbn", "cohpgenerator from 1.3 to 1.5 type B type N\n" + quiet, notSpanned},
      {qespresso, "si_charged", siDiamond, reducedGrid | fewBands},
      {qespresso, "si_metal_tetra", siMetal, reducedGrid},
      {qespresso, "si_metal_mag", siMetal, reducedGrid},
      {qespresso, "si_excited", siDiamond, reducedGrid | fewBands},
      // d metals with each tetrahedron method on a coarse grid, and a spin-polarised one
      {qespresso, "cu_tetra", cu, reducedGrid | notSpanned},
      {qespresso, "cu_tetra_lin", cu, reducedGrid | notSpanned},
      {qespresso, "cu_tetra_opt", cu, reducedGrid | notSpanned},
      {qespresso, "ni_tetra", ni, reducedGrid | fewBands | notSpanned},
      // cold smearing with a state at the smearing's greatest occupation
      {qespresso, "cu_cold", cu, reducedGrid | notSpanned},
      // GaAs whose As species have data sets of 15 and 5 electrons (as abinit/gaas_two_as), Gamma only
      {qespresso, "gaas_two_as", gaAsDefaultBasis, missingShell | belowWindow | notSpanned},
  };
  return table;
}

//! the fixtures of kinds that tervane refuses, with the kind; they are no valid calculation
const std::vector<std::pair<std::string, std::string>>& refusedFixtures() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"abinit/si_dtset", "a run of two data sets"},
      {"abinit/si_bands", "a band-structure run"},
      {"abinit/si_prtwf3", "a _WFK file without coefficients (prtwf 3)"},
      {"abinit/si_spinor", "spinor wavefunctions"},
      {"abinit/si_nc", "a norm-conserving data set"},
      {"abinit/si_netcdf", "wavefunctions in netCDF form"},
      {"qe/si_gamma", "Gamma-point storage of half the plane waves"},
      {"qe/si_noncolin", "non-collinear spin"},
      {"qe/si_spinorbit", "spin-orbit coupling"},
      {"qe/si_bands", "a band-structure run"},
      {"qe/c_ultrasoft", "an ultrasoft data set"},
      {"qe/c_normcons1", "a norm-conserving data set (UPF version 1)"},
      {"qe/si_normcons2", "a norm-conserving data set (UPF version 2)"},
  };
  return table;
}

std::string dataFolder(const ValidCalculation& c) {
  return sourcePath(std::string("tests/data/") + (c.program == abinit ? "abinit/" : "qe/") + c.name);
}

std::string rowName(const ValidCalculation& c) { return std::string(c.program == abinit ? "abinit/" : "qe/") + c.name; }

//! a scratch copy of the calculation with its tervanein; an ABINIT run's data sets are put
//! beside it, since its "files" file names them relative to the folder
std::string preparedCopy(const ValidCalculation& c) {
  const std::string copy = copyCalculationFolder(dataFolder(c), std::string("valid-") + (c.program == abinit ? "abinit-" : "qe-") + c.name);
  if (c.program == abinit) {
    const std::string files = copy + "/" + c.name + ".files";
    std::istringstream lines(readWholeFile(files));
    std::ostringstream rewritten;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (number > 5 && line.compare(0, 7, "../psp/") == 0) {
        line = line.substr(7);
        fs::copy_file(sourcePath("tests/data/abinit/psp/" + line), copy + "/" + line,
                      fs::copy_options::overwrite_existing);
      }
      rewritten << line << "\n";
    }
    std::ofstream(files, std::ios::trunc) << rewritten.str();
  }
  std::ofstream(copy + "/tervanein") << c.controlText;
  return copy;
}

//! the lines under the summary's heading, without their "  - "
std::vector<std::string> summaryLines(const std::string& runLog) {
  std::vector<std::string> lines;
  const std::size_t heading = runLog.find("Warnings above that change the results");
  if (heading == std::string::npos) return lines;
  std::istringstream rest(runLog.substr(runLog.find('\n', heading) + 1));
  std::string line;
  while (std::getline(rest, line) && line.compare(0, 4, "  - ") == 0) lines.push_back(line.substr(4));
  return lines;
}

//! the summary lines that no kind in mayShow accounts for
std::vector<std::string> unexpectedSummaryLines(const std::string& runLog, unsigned mayShow) {
  std::vector<std::string> unexpected;
  for (const std::string& line : summaryLines(runLog)) {
    const auto& texts = sizeWarningTexts();
    const bool allowed = std::any_of(texts.begin(), texts.end(), [&](const SizeWarningText& t) {
      return (mayShow & t.kind) != 0 && line.find(t.text) != std::string::npos;
    });
    if (!allowed) unexpected.push_back(line);
  }
  return unexpected;
}

}  // namespace

// The table's own matching: a summary made of one line of each kind and one reader line.
TEST(ValidCalculations, SummaryLinesAreMatchedOnlyByTheKindsARowAllows) {
  const std::string log =
      "INFO: something\n"
      "Warnings above that change the results (docs/guide.md explains them):\n"
      "  - the k-point grid is reduced by symmetry: bonds equivalent by symmetry can get different values.\n"
      "  - The calculation holds 8 bands, no more than the 8 basis functions, so none lies beyond the cut.\n"
      "  - x.abo: spinmagntarget 0 holds the magnetic moment fixed, so each spin channel has a Fermi level\n"
      "Total time\n";
  EXPECT_EQ(summaryLines(log).size(), 3u);
  EXPECT_EQ(unexpectedSummaryLines(log, reducedGrid | fewBands).size(), 1u);
  EXPECT_EQ(unexpectedSummaryLines(log, reducedGrid).size(), 2u);
  EXPECT_EQ(unexpectedSummaryLines(log, notSpanned | missingShell | belowWindow).size(), 3u);
  EXPECT_TRUE(unexpectedSummaryLines("no summary\n", none).empty());
}

// Every folder of tests/data is a row of one table or the other, and every row is a folder:
// a fixture added without a row, or a row whose folder is missing, fails here.
TEST(ValidCalculations, EveryFixtureIsEitherAValidCalculationOrOfAKindThatIsRefused) {
  std::set<std::string> rows;
  for (const ValidCalculation& c : validCalculations()) {
    EXPECT_TRUE(rows.insert(rowName(c)).second) << rowName(c) << " is listed twice";
    EXPECT_TRUE(fs::is_directory(dataFolder(c))) << "tests/data/" << rowName(c) << " is missing";
  }
  for (const auto& refused : refusedFixtures()) {
    EXPECT_TRUE(rows.insert(refused.first).second) << refused.first << " is listed twice";
    EXPECT_TRUE(fs::is_directory(sourcePath("tests/data/" + refused.first))) << refused.first << " is missing";
  }
  for (const std::string program : {"abinit", "qe"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(sourcePath("tests/data/" + program))) {
      const std::string name = entry.path().filename().string();
      if (!fs::is_directory(entry.path()) || name == "psp") continue;
      EXPECT_EQ(rows.count(program + "/" + name), 1u) << "tests/data/" << program << "/" << name << " is in no table";
    }
  }
}

TEST(ValidCalculations, EachIsReadWithoutErrorOrAWarningOfTheReader) {
  // Two runs at a time of one thread each: the corpus takes half a minute on two cores.
  std::vector<const ValidCalculation*> present;
  for (const ValidCalculation& c : validCalculations()) {
    if (fs::is_directory(dataFolder(c))) {
      present.push_back(&c);
    } else {
      ADD_FAILURE() << "tests/data/" << rowName(c) << " is missing: a valid calculation of the table is not run";
    }
  }
  std::vector<std::string> folders;
  for (const ValidCalculation* c : present) folders.push_back(preparedCopy(*c));
  std::vector<ProgramRun> runs(present.size());
  for (std::size_t first = 0; first < present.size(); first += 2) {
    std::vector<std::future<ProgramRun>> pair;
    for (std::size_t i = first; i < std::min(first + 2, present.size()); ++i) {
      pair.push_back(std::async(std::launch::async, [&folders, i] { return runTervaneIn(folders[i], "OMP_NUM_THREADS=1"); }));
    }
    for (std::size_t i = 0; i < pair.size(); ++i) runs[first + i] = pair[i].get();
  }
  for (std::size_t i = 0; i < present.size(); ++i) {
    const ValidCalculation& c = *present[i];
    const ProgramRun& run = runs[i];
    SCOPED_TRACE(rowName(c));
    EXPECT_EQ(run.exitStatus, 0);
    const std::size_t error = run.standardOutput.find("ERROR");
    EXPECT_EQ(error, std::string::npos)
        << run.standardOutput.substr(error == std::string::npos ? 0 : error, 600);
    for (const std::string& line : unexpectedSummaryLines(run.standardOutput, c.mayShow)) {
      ADD_FAILURE() << "a warning that changes the results: " << line;
    }
  }
}
