// The message of a folder that no reader recognises: per DFT program, the files its
// reader looks for and which of them the folder holds.

#include "IO/readerRecognition.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

//! a pw.x input as the dft kit writes it (only its start matters here)
const std::string pwInput = "&CONTROL\n  calculation = 'scf'\n  prefix = 'hbn'\n/\n&SYSTEM\n  ibrav = 4\n/\n";

struct RecognitionCase {
  std::string name;
  //! files (with content) and folders (name ending in "/") the folder holds
  std::vector<std::pair<std::string, std::string>> entries;
  std::string vasp, abinit, quantumEspresso;  //!< the end of each line, after its ": "
};

class RecognitionReport : public ::testing::TestWithParam<RecognitionCase> {};

//! the part of line after its first ": "
std::string verdict(const std::string& line) {
  const std::string::size_type colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

}  // namespace

TEST_P(RecognitionReport, NamesWhatEachProgramNeedsAndWhatTheFolderHolds) {
  const RecognitionCase& c = GetParam();
  const fs::path folder = makeScratchFolder("recognition" + c.name);
  for (const auto& entry : c.entries) {
    if (entry.first.back() == '/') {
      fs::create_directories(folder / entry.first);
    } else {
      std::ofstream(folder / entry.first) << entry.second;
    }
  }
  const std::vector<std::string> report = recognitionReport(folder.string());
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(report[0].rfind("VASP needs OUTCAR, CONTCAR, POTCAR, WAVECAR, vasprun.xml and KPOINTS: ", 0), 0u)
      << report[0];
  EXPECT_EQ(report[1].rfind("ABINIT needs a \"files\" file", 0), 0u) << report[1];
  EXPECT_EQ(report[2].rfind("Quantum ESPRESSO needs the pw.x input of the self-consistent run under a name ending "
                            "in \"scf.in\"",
                            0),
            0u)
      << report[2];
  EXPECT_EQ(verdict(report[0]), c.vasp);
  EXPECT_EQ(verdict(report[1]), c.abinit);
  EXPECT_EQ(verdict(report[2]), c.quantumEspresso);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RecognitionReport,
    ::testing::Values(
        RecognitionCase{"Empty", {}, "none found.", "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found."},
        RecognitionCase{"OnlyAnInputNotEndingInScf",
                        {{"hbn.in", pwInput}},
                        "none found.",
                        "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found; hbn.in is a pw.x input under another name "
                        "(for example hbn.scf.in)."},
        RecognitionCase{"PwInputAndItsSaveFolder",
                        {{"pw.in", pwInput}, {"notes.in", "not an input\n"}, {"hbn.save/", ""}},
                        "none found.",
                        "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found; pw.in is a pw.x input under another name "
                        "(for example pw.scf.in); found the folder hbn.save."},
        RecognitionCase{"OnlyTheSaveFolder",
                        {{"hbn.save/", ""}},
                        "none found.",
                        "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found; found the folder hbn.save."},
        RecognitionCase{"OnlyANonSelfConsistentInput",
                        {{"hbn.nscf.in", pwInput}},
                        "none found.",
                        "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found; found hbn.nscf.in, never read."},
        RecognitionCase{"InputWhoseFilesAreMissing",
                        {{"hbn.scf.in", pwInput}},
                        "none found.",
                        "no \"files\" file found.",
                        "found hbn.scf.in, but not all the files it names (the PREFIX.save folder with its data "
                        "file, the UPF data sets) are readable."},
        RecognitionCase{"PartOfVASPAndAnEmptyPOTCAR",
                        {{"OUTCAR", "x"}, {"vasprun.xml", "x"}, {"POTCAR", ""}},
                        "found OUTCAR and vasprun.xml; missing or empty CONTCAR, POTCAR, WAVECAR and KPOINTS.",
                        "no \"files\" file found.",
                        "no input file ending in \"scf.in\" found."},
        RecognitionCase{"ABINITFilesFileWithItsOutputOnly",
                        {{"run.files", "run.abi\nrun.abo\nrun_i\nrun_o\nrun_t\nSi.xml\n"},
                         {"files.txt", "other\n"},
                         {"run.abo", "output"}},
                        "none found.",
                        "found run.files; of the files it names found run.abo; missing or empty Si.xml, run_o_WFK "
                        "and run_o_EIG.",
                        "no input file ending in \"scf.in\" found."},
        // ABINIT 9 run as "abinit h2.abi" writes h2.abo, h2o_WFK and h2o_EIG, and no "files" file
        RecognitionCase{"ABINIT9RunOnItsInputAlone",
                        {{"h2.abi", "ecut 12\npseudos \"H.xml\"\n"},
                         {"h2.abo", "output"},
                         {"h2o_WFK", "x"},
                         {"h2o_EIG", "x"},
                         {"H.xml", "x"}},
                        "none found.",
                        "no \"files\" file found; ABINIT 9 run on its input alone (abinit h2.abi) writes none, so "
                        "write h2.files with the lines h2.abi, h2.abo, h2i, h2o (the root of the output files, the "
                        "name of the _WFK file without \"_WFK\"), h2t and then the PAW data sets, one a line in the "
                        "order of the atom types (the pseudos of the input, each with the pp_dirpath before it).",
                        "no input file ending in \"scf.in\" found."}),
    [](const ::testing::TestParamInfo<RecognitionCase>& info) { return info.param.name; });

// A real calculation whose files are all in place draws no complaint from its own reader.
TEST(RecognitionReport, FindsEveryFileOfRealCalculations) {
  const std::string abinit = sourcePath("tests/data/abinit/si");
  const std::vector<std::string> abinitReport = recognitionReport(abinit);
  EXPECT_EQ(verdict(abinitReport[1]),
            "found si.files; of the files it names found si.abo, ../psp/Si.xml, si_o_WFK and si_o_EIG.");
  const std::vector<std::string> qeReport = recognitionReport(sourcePath("tests/data/qe/si"));
  EXPECT_EQ(verdict(qeReport[0]), "none found.");
  EXPECT_EQ(verdict(qeReport[2]).rfind("found si.scf.in", 0), 0u) << qeReport[2];
}

// A folder of links to a calculation elsewhere, made with relative targets that point nowhere
// from the folder: the "files" file and the pw.x input are named as links to missing files,
// not read as a files file that names no files or an input whose files are missing.
TEST(RecognitionReport, LinksThatPointNowhereAreNamedSo) {
  const fs::path folder = makeScratchFolder("recognitionDanglingLinks");
  fs::create_symlink("calculation/run.files", folder / "run.files");
  fs::create_symlink("calculation/hbn.scf.in", folder / "hbn.scf.in");
  const std::vector<std::string> report = recognitionReport(folder.string());
  ASSERT_EQ(report.size(), 3u);
  EXPECT_EQ(verdict(report[1]), "found run.files, which is a link to a missing file.");
  EXPECT_EQ(verdict(report[2]), "found hbn.scf.in, which is a link to a missing file.");
}

// A data set named by an absolute path is looked for there, not below the folder.
TEST(RecognitionReport, FilesNamedByAnAbsolutePathAreLookedForThere) {
  const fs::path folder = makeScratchFolder("recognitionAbsoluteDataSet");
  const std::string dataSet = sourcePath("tests/data/abinit/psp/Si.xml");
  const std::string missing = (folder / "elsewhere" / "Ga.xml").string();
  ASSERT_TRUE(fs::path(dataSet).is_absolute());
  std::ofstream(folder / "run.files") << "run.abi\nrun.abo\nrun_i\nrun_o\nrun_t\n" << dataSet << "\n" << missing << "\n";
  std::ofstream(folder / "run.abo") << "output";
  std::ofstream(folder / "run_o_EIG") << "x";
  EXPECT_EQ(verdict(recognitionReport(folder.string())[1]),
            "found run.files; of the files it names found run.abo, " + dataSet + " and run_o_EIG; missing or empty " +
                missing + " and run_o_WFK.");
}

// pw.x's outdir may be an absolute path: its save folder is looked for there.
TEST(RecognitionReport, SaveFolderOfAnAbsoluteOutdirIsLookedForThere) {
  const fs::path folder = makeScratchFolder("recognitionAbsoluteOutdir");
  const fs::path elsewhere = fs::path(makeScratchFolder("recognitionAbsoluteOutdirElsewhere"));
  ASSERT_TRUE(elsewhere.is_absolute());
  const std::string save = (elsewhere / "hbn.save/").string();
  fs::create_directories(save);
  std::ofstream(save + "data-file-schema.xml") << "<x/>";
  std::ofstream(folder / "hbn.scf.in") << pwInput;
  const std::vector<std::string> report =
      recognitionReport(folder.string(), {save, save + "data-file-schema.xml", save + "B.UPF"});
  EXPECT_EQ(verdict(report[2]), "found hbn.scf.in and the folder " + save + "; of the files the reader needs there found " +
                                    save + "data-file-schema.xml; missing or empty " + save + "B.UPF.");
}
