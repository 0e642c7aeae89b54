// Real calculations of kinds the program cannot analyse, run through the whole program: each
// ends with a failure status before any work, with "ERROR: " lines of their own that name the
// file showing the kind, say what the calculation is and what to run instead, and leaves no
// result file behind. A re-smearing whose table ABINIT cannot resolve shows only in its
// occupations, so it ends once they are read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/runTervane.h"
#include "support/sharedData.h"
#include "vaspTestSupport.h"

namespace {

namespace fs = boost::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

//! copies the folder from into to, subfolders included
void copyFolder(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const fs::path target = to / entry.path().filename();
    if (fs::is_directory(entry.path())) {
      copyFolder(entry.path(), target);
    } else {
      fs::copy_file(entry.path(), target);
    }
  }
}

//! a scratch copy of the fixture tests/data/<program>/<calculation>; ABINIT's "files" files
//! name their data sets as ../psp/..., so the data sets are copied beside it
std::string copyOfFixture(const std::string& program, const std::string& calculation) {
  const fs::path scratch = makeScratchFolder("refused-" + program + "-" + calculation);
  copyFolder(sourcePath("tests/data/" + program + "/" + calculation), scratch / calculation);
  if (program == "abinit") copyFolder(sourcePath("tests/data/abinit/psp"), scratch / "psp");
  return (scratch / calculation).string();
}

//! the names of the result files (ending in ".tervane") in folder
std::vector<std::string> resultFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".tervane") == 0) names.push_back(name);
  }
  return names;
}

//! replaces every occurrence of from by to in the file path
void replaceEverywhereInFile(const std::string& path, const std::string& from, const std::string& to) {
  std::string text = readWholeFile(path);
  ASSERT_NE(text.find(from), std::string::npos) << from << " not in " << path;
  boost::algorithm::replace_all(text, from, to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct RefusedCalculation {
  //! "qe" or "abinit": the folder below tests/data
  std::string program;
  //! the fixture
  std::string calculation;
  //! the start of the first "ERROR: " line: the file that shows the kind, and what it says
  std::string shownBy;
  //! words of the same line that say what the calculation is
  std::string kind;
  //! the start of the second "ERROR: " line: what to run instead
  std::string instead;
};

std::ostream& operator<<(std::ostream& out, const RefusedCalculation& refused) {
  return out << refused.program << "/" << refused.calculation;
}

//! the log of a run that must have been refused, after the checks every refusal shares
std::string refusedRunLog(const std::string& folder) {
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  // Before any work: nothing of the calculation has been read into the plane-wave system.
  EXPECT_THAT(log, Not(HasSubstr("initializing PW system")));
  EXPECT_THAT(log, Not(HasSubstr("could not determine which program")));
  EXPECT_EQ(resultFilesIn(folder), std::vector<std::string>());
  return log;
}

class RefusedKind : public ::testing::TestWithParam<RefusedCalculation> {};

TEST_P(RefusedKind, EndsBeforeAnyWorkNamingTheFileTheKindAndWhatToRunInstead) {
  const RefusedCalculation& refused = GetParam();
  const std::string log = refusedRunLog(copyOfFixture(refused.program, refused.calculation));
  const std::size_t first = log.find("\nERROR: " + refused.shownBy);
  ASSERT_NE(first, std::string::npos) << log;
  const std::size_t lineEnd = log.find('\n', first + 1);
  const std::string firstLine = log.substr(first + 1, lineEnd - first - 1);
  EXPECT_THAT(firstLine, HasSubstr(refused.kind));
  EXPECT_THAT(log.substr(lineEnd), ::testing::StartsWith("\nERROR: " + refused.instead)) << log;
}

INSTANTIATE_TEST_SUITE_P(
    RealCalculations, RefusedKind,
    ::testing::Values(
        RefusedCalculation{"qe", "si_gamma", "./si_gamma.save/data-file-schema.xml: gamma_only is true",
                           "Gamma-point calculation (K_POINTS gamma)",
                           "Rerun pw.x with K_POINTS automatic 1 1 1 0 0 0"},
        RefusedCalculation{"qe", "si_noncolin", "./si_noncolin.save/data-file-schema.xml: noncolin is true",
                           "non-collinear calculation", "Rerun pw.x as a collinear calculation"},
        RefusedCalculation{"qe", "si_spinorbit", "./si_spinorbit.save/data-file-schema.xml: spinorbit is true",
                           "spin-orbit coupling (lspinorb)", "Rerun pw.x as a collinear calculation"},
        RefusedCalculation{"qe", "si_bands", "./si_bands.save/data-file-schema.xml: calculation is bands",
                           "band-structure run", "Rerun the self-consistent calculation"},
        RefusedCalculation{"qe", "c_ultrasoft", "./c_ultrasoft.save/C.pbe-rrkjus.UPF: PP_HEADER gives pseudo_type=\"US\"",
                           "an ultrasoft pseudopotential, not a PAW data set", "Rerun pw.x with a PAW data set"},
        RefusedCalculation{"qe", "c_normcons1", "./c_normcons1.save/C.UPF: the PP_HEADER (UPF version 1) gives the type \"NC\"",
                           "a norm-conserving pseudopotential, not a PAW data set", "Rerun pw.x with a PAW data set"},
        RefusedCalculation{"qe", "si_normcons2", "./si_normcons2.save/Si.pz-vbc.UPF: PP_HEADER gives pseudo_type=\"NC\"",
                           "a norm-conserving pseudopotential, not a PAW data set", "Rerun pw.x with a PAW data set"},
        RefusedCalculation{"abinit", "si_dtset", "si_dtset.abo: a run of several datasets (ndtset)",
                           "si_dtset_o_DS1_WFK, si_dtset_o_DS2_WFK", "Rerun the dataset to analyse"},
        RefusedCalculation{"abinit", "si_bands", "si_bands.abo: kptopt is -2", "a band-structure run",
                           "Analyse the self-consistent run"},
        RefusedCalculation{"abinit", "si_nscf_prescribed",
                           "si_nscf_prescribed.abo: iscf is -2: a non-self-consistent run with prescribed occupations",
                           "whose _WFK holds every occupation as 0 and whose main output echoes no occ",
                           "Analyse a self-consistent run on the k-point grid wanted"},
        RefusedCalculation{"abinit", "si_nband_kpoints", "si_nband_kpoints.abo: nband is 6 5",
                           "a run whose k-points hold different numbers of bands",
                           "Rerun ABINIT with one nband for every k-point"},
        RefusedCalculation{"abinit", "si_prtwf3", "si_prtwf3.abo: prtwf is 3", "without the wavefunction coefficients",
                           "Rerun ABINIT with prtwf 1"},
        RefusedCalculation{"abinit", "si_spinor", "si_spinor.abo: nspinor is 2", "spinor wavefunctions",
                           "Rerun ABINIT with nspinor 1"},
        RefusedCalculation{"abinit", "si_netcdf", "si_netcdf_o_WFK.nc: the wavefunctions in the netCDF form (iomode 3)",
                           "it reads the Fortran file si_netcdf_o_WFK", "Rerun ABINIT with iomode 0"},
        RefusedCalculation{"abinit", "si_nc", "../psp/Si.psp8: pspcod 8 (line 3)",
                           "a norm-conserving pseudopotential, not a PAW data set",
                           "Rerun ABINIT with PAW data sets in the PAW-XML form"}));

// The files of a run of several datasets beside a _WFK and _EIG under the root's names, another
// run's or the first dataset's renamed: the main output still shows the run, which writes no
// file under those names.
TEST(RefusedKindWithStaleFiles, ARunOfSeveralDatasetsIsRefusedByItsMainOutput) {
  for (const bool renamedDataset : {false, true}) {
    SCOPED_TRACE(renamedDataset ? "the first dataset's files renamed" : "another run's files");
    const std::string folder = copyOfFixture("abinit", "si_dtset");
    if (renamedDataset) {
      fs::rename(folder + "/si_dtset_o_DS1_WFK", folder + "/si_dtset_o_WFK");
    } else {
      fs::copy_file(sourcePath("tests/data/abinit/si/si_o_WFK"), folder + "/si_dtset_o_WFK");
    }
    // The fixture keeps no _EIG of its datasets; any will do, the refusal comes first.
    fs::copy_file(sourcePath("tests/data/abinit/si/si_o_EIG"), folder + "/si_dtset_o_EIG");
    const std::string log = refusedRunLog(folder);
    EXPECT_THAT(log, HasSubstr("\nERROR: si_dtset.abo: ndtset is 2: a run of several datasets, whose main output "
                               "gives the values of each and whose files carry the dataset's number "
                               "(si_dtset_o_DS1_WFK, ...); such a run writes no si_dtset_o_WFK, so the one present is "
                               "a renamed dataset file or another run's.\nERROR: Rerun the dataset to analyse"));
  }
}

// A run told to write no wavefunctions (prtwf 0) leaves no _WFK: its main output names the
// reason, rather than a folder that no reader recognises.
TEST(RefusedKindWithStaleFiles, ARunThatWroteNoWavefunctionsIsRefusedByItsMainOutput) {
  const std::string folder = copyOfFixture("abinit", "si_prtwf3");
  replaceEverywhereInFile(folder + "/si_prtwf3.abo", "prtwf           3", "prtwf           0");
  fs::remove(folder + "/si_prtwf3_o_WFK");
  const std::string log = refusedRunLog(folder);
  EXPECT_THAT(log, HasSubstr("\nERROR: si_prtwf3.abo: prtwf is 0: the run wrote no si_prtwf3_o_WFK"));
  EXPECT_THAT(log, HasSubstr("\nERROR: Rerun ABINIT with prtwf 1, the default"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("could not determine which program")));
}

// The same for a run told to write no band energies (prteig 0), which leaves no _EIG.
TEST(RefusedKindWithStaleFiles, ARunThatWroteNoBandEnergiesIsRefusedByItsMainOutput) {
  const std::string folder = copyOfFixture("abinit", "si_prtwf3");
  replaceEverywhereInFile(folder + "/si_prtwf3.abo", "prtwf           3", "prteig          0");
  fs::remove(folder + "/si_prtwf3_o_EIG");
  const std::string log = refusedRunLog(folder);
  EXPECT_THAT(log, HasSubstr("\nERROR: si_prtwf3.abo: prteig is 0: the run wrote no si_prtwf3_o_EIG"));
  EXPECT_THAT(log, HasSubstr("\nERROR: Rerun ABINIT with prteig 1, the default"));
}

// pw.x 6.7 leaves a run whose self-consistent cycle did not converge without its data sets and
// wavefunctions in the save folder: the message names what is missing and why, and a save
// folder that is not there is named as well.
TEST(UnrecognisedQESPRESSORun, NamesTheMissingFilesAndACycleThatDidNotConverge) {
  struct Case {
    std::string name;
    bool unconverged, withoutSaveFolder;
    std::string qeLine;
  };
  const std::string start =
      "\nERROR: Quantum ESPRESSO needs the pw.x input of the self-consistent run under a name ending in \"scf.in\" "
      "(not \"nscf.in\") and the PREFIX.save folder it writes, with data-file-schema.xml (or data-file.xml) and the "
      "UPF data sets: found si.scf.in";
  for (const Case& c : {Case{"the cycle did not converge", true, false,
                             " and the folder ./si.save/; of the files the reader needs there found "
                             "./si.save/data-file-schema.xml; missing or empty ./si.save/Si.pbe-paw.UPF; "
                             "./si.save/data-file-schema.xml records convergence_achieved false: pw.x stopped before "
                             "its self-consistent cycle converged, so converge the run (more electron_maxstep, a "
                             "smaller mixing_beta) and analyse that one.\n"},
                        Case{"a converged run's data set deleted", false, false,
                             " and the folder ./si.save/; of the files the reader needs there found "
                             "./si.save/data-file-schema.xml; missing or empty ./si.save/Si.pbe-paw.UPF.\n"},
                        Case{"no save folder", false, true,
                             ", but not the folder ./si.save/ it names: si.scf.in gives prefix 'si', and outdir "
                             "'./'.\n"}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = copyOfFixture("qe", "si");
    fs::remove(folder + "/si.save/Si.pbe-paw.UPF");
    if (c.unconverged) {
      replaceEverywhereInFile(folder + "/si.save/data-file-schema.xml",
                              "<convergence_achieved>true</convergence_achieved>",
                              "<convergence_achieved>false</convergence_achieved>");
      for (int k = 1; k <= 8; ++k) fs::remove(folder + "/si.save/wfc" + std::to_string(k) + ".dat");
    }
    if (c.withoutSaveFolder) fs::remove_all(folder + "/si.save");
    const ProgramRun run = runTervaneIn(folder);
    EXPECT_NE(run.exitStatus, 0);
    const std::string log = readWholeFile(folder + "/tervaneout");
    EXPECT_THAT(log, HasSubstr("could not determine which program"));
    EXPECT_THAT(log, HasSubstr(start + c.qeLine)) << log;
  }
}

// A data file that does not say what the wavefunction files are: their own headers still do.
struct HeaderCase {
  std::string calculation;
  //! the values of the data file that are turned to false
  std::vector<std::string> flags;
  //! the start of the first "ERROR: " line
  std::string shownBy;
};

class RefusedByWavefunctionHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RefusedByWavefunctionHeader, WhenTheDataFileIsSilent) {
  const HeaderCase& refused = GetParam();
  const std::string folder = copyOfFixture("qe", refused.calculation);
  const std::string save = folder + "/" + refused.calculation + ".save/";
  for (const std::string& flag : refused.flags) {
    replaceEverywhereInFile(save + "data-file-schema.xml", "<" + flag + ">true</" + flag + ">",
                            "<" + flag + ">false</" + flag + ">");
  }
  // The same data set as the fixture si's, which the refused calculation leaves out.
  fs::copy_file(sourcePath("tests/data/qe/si/si.save/Si.pbe-paw.UPF"), save + "Si.pbe-paw.UPF");
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  EXPECT_THAT(log, HasSubstr("\nERROR: ./" + refused.calculation + ".save/wfc1.dat: " + refused.shownBy));
  EXPECT_THAT(log, HasSubstr("\nERROR: Rerun pw.x"));
  EXPECT_THAT(log, Not(HasSubstr("projecting...")));
  EXPECT_EQ(resultFilesIn(folder), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(RealCalculations, RefusedByWavefunctionHeader,
                         ::testing::Values(HeaderCase{"si_gamma", {"gamma_only"}, "the header gives gamma_only"},
                                           HeaderCase{"si_noncolin", {"noncolin"}, "the header gives npol 2"}));

// VASP: a band-structure run along a path. VASP is not at hand to make one, so the complete
// self-consistent run gets the KPOINTS file of such a run, as VASP's users write it.
TEST(RefusedKindVASP, ABandStructurePathInKPOINTSIsRefused) {
  const std::vector<std::string> pathModes = {"Line-mode", "line", " L"};
  for (const std::string& mode : pathModes) {
    SCOPED_TRACE(mode);
    vasptest::WorkingFolder folder("refused-vasp-line-mode");
    ASSERT_TRUE(folder.copyFrom("si-fcc-dos", vasptest::completeCalculationFiles()));
    vasptest::writeFile("KPOINTS", "k-points along high symmetry lines\n 20\n" + mode +
                                       "\nReciprocal\n 0.5 0.5 0.5 ! L\n 0.0 0.0 0.0 ! G\n\n 0.0 0.0 0.0 ! G\n"
                                       " 0.5 0.0 0.5 ! X\n");
    const std::string log = refusedRunLog(folder.path());
    EXPECT_THAT(log, HasSubstr("\nERROR: KPOINTS: line 3 is \"" + boost::algorithm::trim_copy(mode) +
                               "\": a band-structure run"));
    EXPECT_THAT(log, HasSubstr("\nERROR: Analyse the self-consistent run"));
  }
}

}  // namespace

namespace {

// ABINIT's data sets other than PAW-XML, by the form their first lines show, in the complete
// calculation si whose "files" file names them instead of its own.
struct DataSetForm {
  std::string name;
  std::string head;
  std::string kind;
};

TEST(ABINITReSmearing, WhoseTableCannotResolveTphyselIsRefusedSayingSoNeverAsAnotherCalculation) {
  // tphysel 1e-5 of tsmear: ABINIT sums the convolution at points 167 of Fermi-Dirac's widths
  // apart and writes occupations up to 2.58 for a state of 2
  const std::string folder = copyOfFixture("abinit", "si_metal_tphysel_unresolved");
  const ProgramRun run = runTervaneIn(folder);
  EXPECT_NE(run.exitStatus, 0);
  const std::string log = readWholeFile(folder + "/tervaneout");
  const std::size_t error = log.find("\nERROR: si_metal_tphysel_unresolved_o_WFK: ");
  ASSERT_NE(error, std::string::npos) << log;
  const std::string line = log.substr(error + 1, log.find('\n', error + 1) - error - 1);
  EXPECT_THAT(line, HasSubstr("cannot resolve a Fermi-Dirac width of 2.72e-05 eV beside a smearing of 2.72 eV"));
  EXPECT_THAT(line, HasSubstr("unless a file is damaged, a run with tphysel of at least tsmear / 600, or tphysel 0, "
                              "is read"));
  EXPECT_THAT(log, Not(HasSubstr("different calculations")));
  EXPECT_EQ(resultFilesIn(folder), std::vector<std::string>());
}

class ABINITDataSetForm : public ::testing::TestWithParam<DataSetForm> {};

TEST_P(ABINITDataSetForm, OtherThanPAWXMLIsRefusedByItsForm) {
  const DataSetForm& form = GetParam();
  const std::string folder = copyOfFixture("abinit", "si");
  std::ofstream(folder + "/../psp/" + form.name, std::ios::binary) << form.head;
  replaceEverywhereInFile(folder + "/si.files", "../psp/Si.xml", "../psp/" + form.name);
  const std::string log = refusedRunLog(folder);
  EXPECT_THAT(log, HasSubstr("\nERROR: ../psp/" + form.name + ": " + form.kind)) << log;
  EXPECT_THAT(log, HasSubstr("\nERROR: Rerun ABINIT with PAW data sets in the PAW-XML form"));
}

INSTANTIATE_TEST_SUITE_P(
    FirstLinesOfEachForm, ABINITDataSetForm,
    ::testing::Values(
        DataSetForm{"Si.paw",
                    "Paw atomic data for element Si - Generated by AtomPAW (N. Holzwarth) + AtomPAW2Abinit v3.1.1\n"
                    "  14.000   4.000 20070412               : zatom,zion,pspdat\n"
                    "  7  7  2 0  1398 0.                    : pspcod,pspxc,lmax,lloc,mmax,r2well\n",
                    "pspcod 7 (line 3): a PAW data set in ABINIT's own form"},
        DataSetForm{"Si.pspfhi",
                    "Silicon, fhi98PP : Trouiller-Martins-type, LDA Ceperley/Alder Perdew/Wang (1992)\n"
                    "14.000  4.000    20000101          zatom,zion,pspdat\n"
                    "6   7   3   0   494   0.0          pspcod,pspxc,lmax,lloc,mmax,r2well\n",
                    "pspcod 6 (line 3): a norm-conserving pseudopotential"},
        DataSetForm{"Si.psml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<psml version=\"1.1\" energy_unit=\"hartree\">\n",
                    "a norm-conserving pseudopotential in the psml form"}));

}  // namespace
