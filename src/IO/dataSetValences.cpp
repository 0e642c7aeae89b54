/*
 * Holds data sets' valences against what a calculation records and throws an "ERROR: " line naming
 * both sources when they differ by more than valenceAgreement. ValenceLedger keys its entries by
 * lower-case element, so add, covers and electronsOf match symbols in any case. electronsOf and
 * requireElectronCount look elements up with at(), which throws for an element never added, so
 * covers should hold first.
 */
#include "IO/dataSetValences.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <cmath>
#include <sstream>

#include "utils/errors.h"

namespace dataSetValences {

namespace {

// The difference is absolute, not relative: 8.004 and 8 agree (0.004 <= 0.006), while 8 and 9 do
// not.
bool agree(double first, double second) { return std::abs(first - second) <= valenceAgreement; }

}  // namespace

std::string electronsText(double value) {
  std::ostringstream text;
  // Ten significant digits in default notation drop trailing zeros: 0.75 gives "0.75" and 4.0
  // gives "4".
  text.precision(10);
  text << value;
  return text.str();
}

void requireRecordedValence(double dataSetValence, const std::string& dataSetWhat, double recordedValence,
                            const std::string& recordWhat) {
  if (agree(dataSetValence, recordedValence)) return;
  throwWithErrorLine(dataSetWhat + " gives " + electronsText(dataSetValence) + " valence electrons, but " + recordWhat +
                     " gives " + electronsText(recordedValence) +
                     ": the data set is not the one the calculation used, or one of the two files was changed "
                     "afterwards");
}

void ValenceLedger::add(const std::string& element, double valence, const std::string& what) {
  // A second add for the same element replaces the first entry.
  _entries[boost::algorithm::to_lower_copy(element)] = Entry{valence, what};
}

bool ValenceLedger::covers(const std::vector<std::string>& atomElements) const {
  for (const std::string& element : atomElements) {
    if (_entries.count(boost::algorithm::to_lower_copy(element)) == 0) return false;
  }
  return true;
}

double ValenceLedger::electronsOf(const std::vector<std::string>& atomElements) const {
  double electrons = 0.0;
  for (const std::string& element : atomElements) electrons += _entries.at(boost::algorithm::to_lower_copy(element)).valence;
  return electrons;
}

void ValenceLedger::requireElectronCount(const std::vector<std::string>& atomElements, double charge,
                                         double electrons, const std::string& record) const {
  const double valenceElectrons = electronsOf(atomElements);
  // Example: two atoms of valence 4 with charge -1 give 8 - (-1) = 9, which must match electrons.
  if (agree(valenceElectrons - charge, electrons)) return;
  std::map<std::string, int> atomsOf;
  // The std::map sorts elements alphabetically, so the message lists them in that order, each with
  // its atom count.
  for (const std::string& element : atomElements) ++atomsOf[boost::algorithm::to_lower_copy(element)];
  std::string perElement;
  for (const auto& [element, atoms] : atomsOf) {
    const Entry& entry = _entries.at(element);
    perElement += (perElement.empty() ? "" : ", ") + entry.what + " " + electronsText(entry.valence) + " for " +
                  std::to_string(atoms) + (atoms == 1 ? " atom" : " atoms");
  }
  const std::string lessCharge =
      charge == 0.0 ? "" : ", " + electronsText(valenceElectrons - charge) + " with the total charge taken off";
  throwWithErrorLine(record + ", but the data sets' valences add up to " + electronsText(valenceElectrons) +
                     " electrons (" + perElement + ")" + lessCharge +
                     ": a data set is not one the calculation used, or a file was changed afterwards");
}

}  // namespace dataSetValences
