#include "IO/readerRecognition.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <fstream>
#include <locale>
#include <utility>

#include "IO/inputFiles.h"
#include "utils/wordLists.h"

namespace {

namespace fs = boost::filesystem;

//! the files a VASP calculation must hold, in the order the message names them
const std::vector<std::string> vaspFiles{"OUTCAR", "CONTCAR", "POTCAR", "WAVECAR", "vasprun.xml", "KPOINTS"};
//! the word that the name of ABINIT's "files" file holds
const std::string abinitFilesWord = "files";
//! the extension ABINIT's own convention gives the "files" file
const std::string abinitFilesExtension = ".files";
//! the name ending of the pw.x input read, and that of a non-self-consistent run's input
const std::string qeInputEnding = "scf.in";
const std::string qeNonSelfConsistentEnding = "nscf.in";
//! the ending of other input files, which may be pw.x inputs under another name
const std::string inputEnding = ".in";
//! the ending of pw.x's output folder
const std::string saveEnding = ".save";
//! the part of a text file searched for the namelist of a pw.x input
constexpr std::streamsize inputHeadBytes = 1 << 16;

//! where name lies: itself when absolute, else below folder (as the readers open it from there)
fs::path locatedIn(const fs::path& folder, const std::string& name) {
  const fs::path path(name);
  return path.is_absolute() ? path : folder / path;
}

//! "found A and B; missing or empty C; unreadable D" for the names below folder, in the words
//! the readers' own warnings use for each file
std::string foundAndMissing(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  // the unusable files by the words for their state, in the order the states first occur
  std::vector<std::pair<std::string, std::vector<std::string>>> unusable;
  for (const std::string& name : names) {
    const std::string words = unusableInputFileWords(inputFileState(locatedIn(folder, name).string()));
    if (words.empty()) {
      found.push_back(name);
      continue;
    }
    auto group = std::find_if(unusable.begin(), unusable.end(), [&words](const auto& g) { return g.first == words; });
    if (group == unusable.end()) group = unusable.insert(unusable.end(), {words, {}});
    group->second.push_back(name);
  }
  if (found.empty() && unusable.size() == 1 && unusable.front().first == "missing or empty") return "none found";
  std::string text = found.empty() ? "none found" : "found " + listedInWords(found);
  for (const auto& group : unusable) text += "; " + group.first + " " + listedInWords(group.second);
  return text;
}

//! the names of the entries of folder, sorted; directories only or other entries only
std::vector<std::string> entryNames(const fs::path& folder, bool directories) {
  std::vector<std::string> names;
  boost::system::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (fs::is_directory(entry->path(), error) == directories) names.push_back(entry->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

//! what an entry the folder lists is when it cannot be read: one that no longer opens as
//! anything is a link that points nowhere (or was removed since the listing)
std::string listedEntryWords(InputFileState state) {
  return state == InputFileState::absent ? "a link to a missing file" : unusableInputFileWords(state);
}

std::string vaspLine(const fs::path& folder) {
  return "VASP needs " + listedInWords(vaspFiles) + ": " + foundAndMissing(folder, vaspFiles) + ".";
}

//! for a folder that holds what ABINIT 9 writes when run on its input alone ("abinit x.abi"),
//! how to write the "files" file that such a run lacks, in the names the folder holds; "" for
//! any other folder
std::string filesFileAdvice(const fs::path& folder) {
  std::string input, output, root;
  for (const std::string& name : entryNames(folder, false)) {
    if (input.empty() && boost::algorithm::ends_with(name, ".abi")) input = name;
    if (output.empty() && boost::algorithm::ends_with(name, ".abo")) output = name;
    if (root.empty() && boost::algorithm::ends_with(name, "_WFK")) root = name.substr(0, name.size() - 4);
  }
  if (output.empty() && root.empty()) return "";
  // ABINIT 9 names its outputs after the input: x.abo, and the root xo of xo_WFK and xo_EIG.
  std::string stem = input.empty() ? output : input;
  stem = stem.empty() ? root.substr(0, root.size() - 1) : stem.substr(0, stem.size() - 4);
  if (input.empty()) input = stem + ".abi";
  if (output.empty()) output = stem + ".abo";
  if (root.empty()) root = stem + "o";
  return "; ABINIT 9 run on its input alone (abinit " + input + ") writes none, so write " + stem +
         ".files with the lines " + input + ", " + output + ", " + stem + "i, " + root + " (the root of the " +
         "output files, the name of the _WFK file without \"_WFK\"), " + stem + "t and then the PAW data " +
         "sets, one a line in the order of the atom types (the pseudos of the input, each with the " +
         "pp_dirpath before it)";
}

std::string abinitLine(const fs::path& folder) {
  std::string line = "ABINIT needs a \"files\" file (its name holds \"files\", such as run.files) and the main "
                     "output, the _WFK and _EIG files and the PAW data sets it names: ";
  std::vector<std::string> candidates;
  for (const std::string& name : entryNames(folder, false))
    if (name.find(abinitFilesWord) != std::string::npos) candidates.push_back(name);
  if (candidates.empty()) return line + "no \"files\" file found" + filesFileAdvice(folder) + ".";
  // The reader takes a name with ABINIT's own extension first.
  std::stable_partition(candidates.begin(), candidates.end(), [](const std::string& name) {
    return name.size() > abinitFilesExtension.size() && boost::algorithm::ends_with(name, abinitFilesExtension);
  });
  const std::string& chosen = candidates.front();
  const InputFileState state = inputFileState((folder / chosen).string());
  if (state == InputFileState::absent || state == InputFileState::special || state == InputFileState::unreadable) {
    return line + "found " + chosen + ", which is " + listedEntryWords(state) + ".";
  }
  std::ifstream filesFile = openInputFile((folder / chosen).string());
  std::vector<std::string> named;
  std::string text, prefix;
  for (int number = 1; std::getline(filesFile, text); ++number) {
    boost::algorithm::trim(text);
    if (number == 2 && !text.empty()) named.push_back(text);
    if (number == 4) prefix = text;
    if (number >= 6 && !text.empty()) named.push_back(text);
  }
  if (named.empty() && prefix.empty()) return line + "found " + chosen + ", which names no files.";
  if (!prefix.empty()) {
    named.push_back(prefix + "_WFK");
    named.push_back(prefix + "_EIG");
  }
  return line + "found " + chosen + "; of the files it names " + foundAndMissing(folder, named) + ".";
}

//! whether the start of the file holds a namelist of a pw.x input
bool looksLikePwInput(const fs::path& path) {
  if (inputFileState(path.string()) != InputFileState::readable) return false;
  std::ifstream file(path.string(), std::ios::binary);
  std::string head(static_cast<std::size_t>(inputHeadBytes), '\0');
  file.read(&head[0], inputHeadBytes);
  head.resize(static_cast<std::size_t>(file.gcount()));
  boost::algorithm::to_lower(head, std::locale::classic());
  return head.find("&system") != std::string::npos || head.find("&control") != std::string::npos;
}

//! whether the data file of pw.x records a self-consistent cycle that did not converge
bool recordsUnconvergedCycle(const fs::path& dataFile) {
  if (inputFileState(dataFile.string()) != InputFileState::readable) return false;
  std::ifstream file(dataFile.string());
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t tag = line.find("<convergence_achieved>");
    if (tag == std::string::npos) continue;
    std::string value = line.substr(tag + std::string("<convergence_achieved>").size());
    value = value.substr(0, value.find('<'));
    boost::algorithm::trim(value);
    boost::algorithm::to_lower(value, std::locale::classic());
    return value == "false";
  }
  return false;
}

//! what of the files the Quantum ESPRESSO reader looked for (the save folder first) is
//! missing, and whether pw.x stopped before its cycle converged; explanation says where the
//! reader looked for the save folder and why, for when that is missing
std::string quantumEspressoFiles(const fs::path& folder, const std::string& input,
                                 const std::vector<std::string>& files, const std::string& explanation) {
  const std::string& saveFolder = files.front();
  boost::system::error_code error;
  if (!fs::is_directory(locatedIn(folder, saveFolder), error)) {
    // A folder of another prefix beside the one named is what pw.x wrote for another input:
    // the input at hand is another run's, or one of the two was renamed.
    std::string others;
    std::string path = saveFolder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    const std::string outdir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::vector<std::string> saveFolders;
    for (const std::string& name : entryNames(locatedIn(folder, outdir.empty() ? "." : outdir), true)) {
      if (boost::algorithm::ends_with(name, saveEnding) && name.size() > saveEnding.size()) {
        saveFolders.push_back(outdir + name + "/");
      }
    }
    if (!saveFolders.empty()) {
      std::vector<std::string> prefixes;
      for (const std::string& name : saveFolders) {
        const std::string base = name.substr(outdir.size(), name.size() - outdir.size() - saveEnding.size() - 1);
        prefixes.push_back("'" + base + "'");
      }
      const bool one = saveFolders.size() == 1;
      others = "; the folder" + std::string(one ? " " : "s ") + listedInWords(saveFolders) + " beside it " +
               (one ? "holds" : "hold") + " the data of a run of the prefix " + listedInWords(prefixes) + ": " +
               input + " and " + (one ? saveFolders.front() : "these") + " belong to different calculations, or one "
               "of them was renamed";
    }
    if (explanation.empty()) {
      return "found " + input + ", but not the folder " + saveFolder + " it names (outdir and prefix)" + others + ".";
    }
    return "found " + input + ", but not the folder " + saveFolder + " it names: " + explanation + others + ".";
  }
  std::string text = "found " + input + " and the folder " + saveFolder;
  if (files.size() == 1) return text + ".";
  text += "; of the files the reader needs there " +
          foundAndMissing(folder, std::vector<std::string>(files.begin() + 1, files.end()));
  const auto dataFile = std::find_if(files.begin() + 1, files.end(), [](const std::string& name) {
    return boost::algorithm::ends_with(name, "data-file-schema.xml");
  });
  if (dataFile != files.end() && recordsUnconvergedCycle(locatedIn(folder, *dataFile))) {
    text += "; " + *dataFile +
            " records convergence_achieved false: pw.x stopped before its self-consistent cycle converged, so "
            "converge the run (more electron_maxstep, a smaller mixing_beta) and analyse that one";
  }
  return text + ".";
}

std::string quantumEspressoLine(const fs::path& folder, const std::vector<std::string>& files,
                                const std::string& saveFolder) {
  std::string line = "Quantum ESPRESSO needs the pw.x input of the self-consistent run under a name ending in \"" +
                     qeInputEnding + "\" (not \"" + qeNonSelfConsistentEnding +
                     "\") and the PREFIX.save folder it writes, with data-file-schema.xml (or data-file.xml) "
                     "and the UPF data sets: ";
  std::vector<std::string> inputs, nonSelfConsistentInputs, otherInputs;
  for (const std::string& name : entryNames(folder, false)) {
    if (boost::algorithm::ends_with(name, qeNonSelfConsistentEnding))
      nonSelfConsistentInputs.push_back(name);
    else if (boost::algorithm::ends_with(name, qeInputEnding))
      inputs.push_back(name);
    else if (boost::algorithm::ends_with(name, inputEnding) && looksLikePwInput(folder / name))
      otherInputs.push_back(name);
  }
  if (!inputs.empty() && !files.empty()) return line + quantumEspressoFiles(folder, inputs.front(), files, saveFolder);
  if (!inputs.empty()) {
    const InputFileState state = inputFileState((folder / inputs.front()).string());
    if (state == InputFileState::absent || state == InputFileState::special || state == InputFileState::unreadable)
      return line + "found " + inputs.front() + ", which is " + listedEntryWords(state) + ".";
  }
  if (!inputs.empty())
    return line + "found " + inputs.front() +
           ", but not all the files it names (the PREFIX.save folder with its data file, the UPF data sets) are "
           "readable.";
  line += "no input file ending in \"" + qeInputEnding + "\" found";
  if (!otherInputs.empty())
    line += "; " + listedInWords(otherInputs) + (otherInputs.size() > 1 ? " are pw.x inputs" : " is a pw.x input") +
            " under another name (for example " + fs::path(otherInputs.front()).stem().string() + "." +
            qeInputEnding + ")";
  if (!nonSelfConsistentInputs.empty())
    line += "; found " + listedInWords(nonSelfConsistentInputs) + ", never read";
  std::vector<std::string> saveFolders;
  for (const std::string& name : entryNames(folder, true))
    if (boost::algorithm::ends_with(name, saveEnding)) saveFolders.push_back(name);
  if (!saveFolders.empty()) line += "; found the folder " + listedInWords(saveFolders);
  return line + ".";
}

}  // namespace

std::vector<std::string> recognitionReport(const std::string& folder, const std::vector<std::string>& qeFiles,
                                           const std::string& qeSaveFolder) {
  const fs::path path(folder);
  return {vaspLine(path), abinitLine(path), quantumEspressoLine(path, qeFiles, qeSaveFolder)};
}
