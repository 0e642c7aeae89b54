#pragma once
// The valence of every PAW data set held against what the calculation records
// of it. The charges and Madelung energies subtract the projected electrons from
// the data sets' valences: a data set of another valence than the one the
// calculation used (an edited file, or another data set of the element) moves
// every charge by the difference while the run still looks sound. Each reader
// compares the valences with its own record: VASP's list of atom types, the
// electron count and total charge of QE and ABINIT, ABINIT's header of the
// wavefunction file. A charged cell is valid: the count is compared with the
// charge taken into account.

#include <map>
#include <string>
#include <vector>

namespace dataSetValences {

//! Valences are printed with at least two decimals (VASP's OUTCAR) and electron counts with
//! at least eight significant digits; two records of one calculation agree to within this
//! many electrons, while another data set differs by whole electrons.
constexpr double valenceAgreement = 0.006;

//! a valence, electron count or charge as the files print it: ten significant digits, no
//! trailing zeros ("4", "0.75", "-1")
std::string electronsText(double value);

//! refuses with an "ERROR: " line unless the valence of a data set (dataSetWhat: its file and
//! field) is the one a record of the calculation gives for it (recordWhat: file and field)
void requireRecordedValence(double dataSetValence, const std::string& dataSetWhat, double recordedValence,
                            const std::string& recordWhat);

//! The valences of the data sets of a calculation's elements, collected as the reader reads
//! them one element after another, and their sum over the atoms.
class ValenceLedger {
 public:
  //! notes the valence of element's data set (element in any case) and the file and field it
  //! was read from
  void add(const std::string& element, double valence, const std::string& what);
  //! true once every element of atomElements (one per atom, any case) has its valence
  bool covers(const std::vector<std::string>& atomElements) const;
  //! the valence electrons of the atoms atomElements: the sum of their data sets' valences
  double electronsOf(const std::vector<std::string>& atomElements) const;
  //! refuses with an "ERROR: " line unless the valence electrons of atomElements less the
  //! cell's total charge (charge, in electrons' units of +1 per missing electron) are the
  //! electron count electrons of the calculation; record names the file and fields of both
  //! ("si.save/data-file-schema.xml gives nelec 8 with tot_charge 0")
  void requireElectronCount(const std::vector<std::string>& atomElements, double charge, double electrons,
                            const std::string& record) const;

 private:
  //! one element's data set
  struct Entry {
    //! valence, electrons
    double valence = 0.0;
    //! file and field it was read from
    std::string what;
  };
  //! lower-case element symbol -> its data set's valence
  std::map<std::string, Entry> _entries;
};

}  // namespace dataSetValences
