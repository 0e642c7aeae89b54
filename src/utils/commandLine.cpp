#include "utils/commandLine.h"

#include <string>

#include "utils/TervaneInformation.h"

std::string usageText() {
  return "usage: tervane            (no arguments)\n"
         "       tervane --version\n"
         "       tervane --help | -h\n"
         "\n"
         "tervane analyses the chemical bonding of a finished plane-wave PAW calculation made\n"
         "with VASP, ABINIT or Quantum ESPRESSO: it projects the wavefunctions onto local\n"
         "atomic orbitals and writes pCOHP, pCOOP, COBI, densities of states, charges and\n"
         "Madelung energies.\n"
         "\n"
         "Run it without arguments inside the calculation's folder (cd FOLDER && tervane).\n"
         "The control file \"tervanein\" in that folder selects the basis, the bonds and the\n"
         "outputs; the run log goes to \"tervaneout\" and standard output, the results to\n"
         "files ending in \".tervane\" in the same folder.\n"
         "\n"
         "The user guide, docs/guide.md in tervane's source repository, says what a\n"
         "calculation must hold and lists every keyword of \"tervanein\".\n";
}

namespace {

//! 0 when out took the answer whole; otherwise a line on err and the status of a failure:
//! a script that asked for the answer (tervane --version > file) must not take a full disc
//! or a closed output for it
int answerWritten(std::ostream& out, std::ostream& err, const std::string& answer) {
  if (out) return 0;
  err << "tervane: " << answer << " could not be written to standard output (a full disc, or an output that is "
      << "closed)" << std::endl;
  return answerNotWrittenExitStatus;
}

}  // namespace

int answerCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  if (argc <= 1 || argv == nullptr) return -1;
  const std::string first = argv[1] == nullptr ? "" : argv[1];
  if (argc == 2 && first == "--version") {
    out << versionLine(tervaneVersionString, tervaneCompilerText) << std::endl;
    return answerWritten(out, err, "the version");
  }
  if (argc == 2 && (first == "-h" || first == "--help")) {
    // The usage was asked for: the answer is a success, as for the version.
    out << usageText() << std::flush;
    return answerWritten(out, err, "the usage");
  }
  err << "tervane: takes no arguments (got \"" << first << "\"" << (argc > 2 ? " and more" : "") << ")\n\n"
      << usageText() << std::flush;
  return usageExitStatus;
}
