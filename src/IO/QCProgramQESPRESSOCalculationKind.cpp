// The kinds of Quantum ESPRESSO calculation that the reader refuses as soon as the
// file that shows one is found: spinor wavefunctions (noncolin, lspinorb), Gamma-point
// storage (half of the plane waves), a band-structure run (calculation = 'bands') and
// data sets other than PAW.

#include <boost/algorithm/string/trim.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <stdexcept>

#include "IO/QCProgramQESPRESSO.h"
#include "IO/UPFDataSet.h"
#include "IO/textNumbers.h"
#include "IO/unsupportedCalculations.h"
#include "IO/xmlDocument.h"
#include "utils/errors.h"

using boost::property_tree::ptree;

namespace {
// What to run instead of a spinor calculation.
const std::string collinearInstead =
    "Rerun pw.x as a collinear calculation (without noncolin and lspinorb; nspin = 2 for a magnetic crystal)";

// The value of the first of paths (levels separated by '/') that the data file file holds, as
// a yes/no value; none when it holds none of them or not as such a value: a damaged file is
// reported where its values are read. A level given twice is refused by name, since the run
// used one value.
boost::optional<bool> firstFlag(const ptree& root, std::initializer_list<const char*> paths, const std::string& file) {
  for (const char* path : paths) {
    boost::optional<const ptree&> node;
    try {
      node = optionalSingleChildAt(root, path, file, "a calculation writes it once");
    } catch (const std::runtime_error& error) {
      throwWithErrorLine(error.what());
    }
    if (!node) continue;
    try {
      return readSingleBooleanFromText(node->data(), path);
    } catch (const std::exception&) {
      return boost::none;
    }
  }
  return boost::none;
}

// pw.x writes each setting of the run (spin-orbit, non-collinear, Gamma-point storage) with
// the one value of its input wherever it writes it: two places that disagree show a damaged
// file, which would otherwise be read by whichever place came first.
boost::optional<bool> agreedFlag(const ptree& root, std::initializer_list<const char*> paths,
                                 const std::string& file) {
  boost::optional<bool> agreed;
  const char* agreedPath = nullptr;
  for (const char* path : paths) {
    const boost::optional<bool> value = firstFlag(root, {path}, file);
    if (!value) continue;
    if (!agreed) {
      agreed = value;
      agreedPath = path;
      continue;
    }
    if (*value == *agreed) continue;
    throwWithErrorLine(file + ": " + agreedPath + " is " + (*agreed ? "true" : "false") + ", but " + path + " is " +
                       (*value ? "true" : "false") + ", where pw.x writes the one setting of the run in both: the "
                       "file is damaged");
  }
  return agreed;
}
}  // namespace

void QCProgramQESPRESSO::_refuseUnreadableCalculationKind() {
  const std::string& file = _QESPRESSODataFilename;
  std::shared_ptr<const ptree> parsed;
  try {
    parsed = std::make_shared<const ptree>(readXmlDocument(file));
  } catch (const std::exception&) {
    // Reported, with the file named, where the cell is read.
    return;
  }
  // The cell is read from the same document.
  _dataFileDocument = parsed;
  const auto espresso = parsed->get_child_optional("qes:espresso");
  if (!espresso) return;

  if (agreedFlag(*espresso, {"output/magnetization/spinorbit", "output/band_structure/spinorbit", "input/spin/spinorbit"}, file)
          .value_or(false)) {
    refuseCalculationKind(file, "spinorbit is true: a calculation with spin-orbit coupling (lspinorb), whose "
                                "wavefunctions are two-component spinors, which this program cannot project",
                          collinearInstead);
  }
  if (agreedFlag(*espresso, {"output/magnetization/noncolin", "output/band_structure/noncolin", "input/spin/noncolin"}, file)
          .value_or(false)) {
    refuseCalculationKind(file, "noncolin is true: a non-collinear calculation, whose wavefunctions are "
                                "two-component spinors, which this program cannot project",
                          collinearInstead);
  }
  if (agreedFlag(*espresso, {"output/basis_set/gamma_only", "input/basis/gamma_only"}, file).value_or(false)) {
    refuseCalculationKind(file, "gamma_only is true: a Gamma-point calculation (K_POINTS gamma), which stores only "
                                "half of the plane waves and leaves the rest to symmetry; this program reads "
                                "complete plane-wave sets only",
                          "Rerun pw.x with K_POINTS automatic 1 1 1 0 0 0: the same single k-point, stored whole");
  }
  boost::optional<const ptree&> calculation;
  try {
    calculation = optionalSingleChildAt(*espresso, "input/control_variables/calculation", file,
                                        "a calculation writes it once");
  } catch (const std::runtime_error& error) {
    throwWithErrorLine(error.what());
  }
  if (calculation && boost::algorithm::trim_copy(calculation->data()) == "bands") {
    refuseCalculationKind(file, "calculation is bands: a band-structure run, whose k-points follow a path instead of "
                                "sampling the Brillouin zone, and which has replaced the self-consistent run's files "
                                "in " + _QESPRESSOSaveDir,
                          "Rerun the self-consistent calculation (pw.x with calculation = 'scf'), or an nscf run on a "
                          "full k-point grid, in this folder; for fat bands add the path to its K_POINTS list as "
                          "k-points of weight 0");
  }
}

void QCProgramQESPRESSO::_refuseDataSetsOtherThanPAW() {
  for (const std::string& path : _QESPRESSOpseudoPotentialFiles) {
    refuseUnreadableDataSet(path, readUPFHeaderKind(path));
  }
}
