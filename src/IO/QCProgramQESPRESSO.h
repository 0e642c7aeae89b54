#pragma once
// The reader of finished Quantum ESPRESSO PAW calculations, in either directory
// layout: before version 6 ("data-file.xml", one folder K00001... per k-point
// holding "eigenval.xml", "gkvectors.dat" and "evc.dat") and from version 6 on
// ("data-file-schema.xml" with the band energies, "wfc<n>.dat" per k-point).
//
// Everything is found from the working directory: the input file whose name
// ends in "scf.in" names the save folder (outdir + prefix + ".save/") and the
// PAW data sets (UPF, version 2), which pw.x copies into the save folder.
//
// The getters are lazy: the first one that finds its value unset reads the data
// file, which fills every value at once (QCProgramQESPRESSODataFiles.cpp). The
// wavefunction files are read in QCProgramQESPRESSOWavefunctions.cpp, the UPF
// data sets in QCProgramQESPRESSOAugmentation.cpp.

#include <Eigen/Core>
#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <streambuf>
#include <string>
#include <vector>

#include "IO/FermiLevelCheck.h"
#include "IO/dataSetValences.h"
#include "IO/QCProgramInterface.h"
#include "IO/RecordFileCache.h"

class BinaryFile;
class FortranRecordFile;

class QCProgramQESPRESSO : public QCProgramInterface {
 public:
  //! a reader that has read nothing yet
  QCProgramQESPRESSO();
  ~QCProgramQESPRESSO() override;

  //! recognises a calculation in the working directory: an input file ending in "scf.in", its
  //! save folder, the data file and every PAW data set; false (with a warning when the folder
  //! looks like a Quantum ESPRESSO calculation) when one is missing or empty. Throws when the
  //! input file lacks "ntyp" or "ATOMIC_SPECIES" ("prefix" and "outdir" take pw.x's defaults:
  //! pwscf, and ESPRESSO_TMPDIR of the environment or ./), and when the data file or
  //! a data set shows a calculation of a kind this program cannot analyse (_refuseUnreadableCalculationKind, _refuseDataSetsOtherThanPAW)
  bool areAllFilesReadable() override;
  //! the save folder, the data file and the data sets that areAllFilesReadable looked for, as
  //! far as it got (nothing where it found no input), for the message of a run it refused
  std::vector<std::string> recognitionFiles() const;
  //! where areAllFilesReadable looked for the save folder and why (the input's prefix and outdir
  //! or pw.x's defaults, with ESPRESSO_TMPDIR), with a data folder of the prefix it found
  //! elsewhere in or right below the working folder; "" before it found an input
  std::string saveFolderExplanation() const;
  //! number of spin channels, 1 or 2
  int getNumberOfSpins() override;
  //! fractional k-points as columns and their weights (adding up to 1); returns their number
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) override;
  //! bands per spin channel
  int getNumberOfBands() override;
  std::string fileOfStructure() const override { return _QESPRESSODataFilename; }
  //! lattice vectors as columns, Angstrom
  Eigen::Matrix3d getLatticeReal() override;
  //! reciprocal vectors as columns, 1/Angstrom without 2 pi
  Eigen::Matrix3d getLatticeRec() override;
  //! cell volume, Angstrom^3
  double getCellVolume() override;
  //! fractional coordinates of every atom, in the data file's order
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override;
  //! element symbol of every atom (species label without a trailing digit, "Ni1" -> "Ni")
  std::vector<std::string> getElementNames() override;
  //! Fermi level (highest occupied level of an insulator), eV
  double getFermiLevel() override;
  //! plane-wave cut-off ecutwfc, eV
  double getCutOffEnergy() override;
  //! number of plane waves of every k-point
  std::vector<int> getNumberOfPlanewavesAtKpoint() override;
  //! the smooth FFT grid of the wavefunctions (N1, N2, N3)
  Eigen::Vector3i getSizeOfGvectorGrid() override;
  //! reads every k-point's Miller indices from its wavefunction file (or "gkvectors.dat")
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! installs the coefficient-reading hook of the layout on every band; opens no file
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! appends every band's eigenvalue (eV) and occupation (as written) per spin channel
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! fills augmentation from the UPF data set of its atom's species (of its element where the
  //! element's species share one) and records its valence orbitals
  void setupAugmentation(Augmentation* augmentation) override;
  //! per atom, the number (from 1, in order of first use) of its element with the data-set file
  //! its species has in ATOMIC_SPECIES; empty when a species label of the data file is not in
  //! that card
  std::vector<int> getDataSetOfAtoms() override;
  //! the tetrahedra of the data file (layout before version 6 only; throws for the later one)
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) override;
  //! only the older data-file.xml lists tetrahedra; data-file-schema.xml never does
  bool canHoldTetrahedra() override { return !_qe6Above; }
  std::string unlistedTetrahedra() override;
  //! -20 eV
  double getEnergyMinimumForAnalysis() override;
  //! 20 eV
  double getEnergyMaximumForAnalysis() override;
  //! 100
  int getEnergyStepsForAnalysis() override;
  //! element symbol (lower case) -> valence orbitals of its data set; throws when none was read
  std::map<std::string, std::set<std::string>> getValConfigs() override;
  //! per atom: the data-set file of its species with the species that use it ("As.pbe-paw.UPF
  //! (species As2)") and the valence orbitals of that file; empty until every atom's data set
  //! is read, or when getDataSetOfAtoms is
  DataSetValencesOfAtoms getDataSetValencesOfAtoms() override;
  //! 1 without "nosym" and "nosym_evc"; with either -1 when "noinv" is set too, else 0
  int useSymm() override;
  //! nbnd and diago_full_acc of the pw.x input
  std::string moreConvergedBandsAdvice(std::size_t basisFunctions) const override;
  //! every k-point has files of its own, read through a cache that serves several threads
  bool readsKpointsConcurrently() const override { return true; }
  //! reads the bands of a k-point a range of plane waves at a time, each spin channel's file
  //! open for the k-point's pass; null unless reading is prepared and every band's record
  //! holds its coefficients
  std::unique_ptr<PlanewaveCoefficientSource> openCoefficientStream(const PWKpoint& kpoint) override;

  //! index of the plane wave with Miller indices miller in the full FFT grid gridSize,
  //! i1 + N1 (i2 + N2 i3) with negative indices wrapped by the grid size; -1 when a Miller
  //! index lies outside [-N/2, N/2] of its direction
  static std::int64_t fullGridIndexOfMillerIndices(const Eigen::Vector3i& miller,
                                                   const Eigen::Vector3i& gridSize);

 protected:
  //! one value of the input file fileName, wherever keyword (any case) first occurs on a line:
  //! the first word after it once '=', ',', '"' and '\'' are taken as blanks. "noinv",
  //! "nosym" and "nosym_evc" give 1 when set to anything but .false. and 0 when absent, an absent
  //! "wf_collect" gives ""; any other missing keyword writes a warning and throws
  int _QESPRESSOReadscfinNamelistInt(const std::string& fileName, const std::string& keyword);
  //! the text form of _QESPRESSOReadscfinNamelistInt (first word of the value, "" when none)
  std::string _QESPRESSOReadscfinNamelistString(const std::string& fileName, const std::string& keyword);
  //! a stream buffer over the text file fileName: memory-mapped, or buffered when
  //! _NoMemoryMappedFiles is set; writes an "ERROR: " line and throws when it cannot be read
  std::unique_ptr<std::streambuf> _readingBuffer(const std::string& fileName) const;
  //! fills _QESPRESSOpseudoPotentialFiles and _QESPRESSOspeciesFiles from the ATOMIC_SPECIES
  //! card of inputFile
  void _getPotentialFileList(const std::string& inputFile, int numberOfSpecies);
  //! the data-set path (save folder + file) of the species of atom (from 0); "" when its label
  //! is not in ATOMIC_SPECIES
  std::string _dataSetFileOfAtom(std::size_t atom);
  //! true when the atoms of element (any case) have species of different data-set files
  bool _elementHasSeveralDataSets(const std::string& element);

  //! ends the run with "ERROR: " lines when the data file of version 6 and later shows a
  //! calculation of a kind this program cannot analyse: spinor wavefunctions (noncolin,
  //! lspinorb), Gamma-point storage (gamma_only) or a band-structure run (calculation
  //! 'bands'); keeps the parsed file for the reading of the cell
  void _refuseUnreadableCalculationKind();
  //! takes nosym, noinv and nosym_evc from symmetry_flags of the parsed data file (layout of
  //! version 6 and later), which the run that wrote it used: a non-self-consistent run in the
  //! folder has replaced the self-consistent one's, whose input file alone is read. Keeps the
  //! input file's values where the file holds none; a value other than true or false ends the
  //! run with an "ERROR: " line naming the file and the field.
  void _readSymmetrySwitchesOfTheRun();
  //! ends the run with "ERROR: " lines naming both files and the first field that differs
  //! when the input file and the <input> record of espresso (the data file's root element)
  //! are not of one run: the crystal always, the cut-offs, bands, occupations and k-points
  //! when the input's run wrote the file (an nscf run's input in the folder is held to all);
  //! with momentOnly, the moment held fixed (tot_magnetization) alone, which is held once the
  //! occupations are found to hold the moment the file records
  void _requireDataFileOfTheInput(const boost::property_tree::ptree& espresso, bool momentOnly = false);
  //! the band energies and occupations of the layout before Quantum ESPRESSO 6, one
  //! eigenval.xml per k-point (and spin) in the k-point folders, added to kpoints
  void _addBandValuesOfOlderLayout(std::vector<boost::shared_ptr<PWKpoint>>* kpoints);
  //! the "ERROR: " lines _requireDataFileOfTheInput kept for an input whose noncolin or lspinorb
  //! differs from the data file's, once the wavefunction files' headers have been read
  void _refuseInputOfAnotherSpinorSetting() const;
  //! ends the run with "ERROR: " lines when a data set of ATOMIC_SPECIES is not PAW
  //! (ultrasoft, norm-conserving) or is PAW in the UPF format of version 1, as its header gives it
  void _refuseDataSetsOtherThanPAW();
  //! reads the data file of the layout into every cached member
  void _QESPRESSOReaderCellParameters();
  //! reads "data-file-schema.xml" (version 6 and later)
  void _QESPRESSOReaderCellParameters4QE6Above();
  //! reads one UPF file into augmentation when it is the data set of augmentation's element
  void _QESPRESSOReaderAugmentationUPFFormat(Augmentation* augmentation, const std::string& path);
  //! a data-set file read ahead of its turn, with what reading it wrote and threw
  struct PreparedDataSet;
  //! reads every data-set file once, side by side, on the first call; the elements then
  //! take theirs in turn, and what the reading wrote or threw comes out at the point a
  //! one-by-one reading reaches it
  void _readDataSetsSideBySide();
  //! reads nelec of the band structure bands and tot_charge of the input of espresso (the
  //! data file's root element), as far as they are given
  void _readElectronCountAndCharge(const boost::property_tree::ptree& espresso,
                                   const boost::property_tree::ptree& bands);
  //! once every element's data set is read: refuses with an "ERROR: " line naming the data
  //! sets and the data file unless their valences summed over the atoms, less tot_charge,
  //! give the data file's nelec (layout of version 6 and later, where the data file gives both)
  void _requireValencesOfCalculation();

  //! reading hook of the layout before version 6: band offset % nBands of k-point
  //! offset / nBands from "evc.dat" ("evc1.dat"/"evc2.dat" by spinOffset)
  void _QESPRESSOReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                      std::size_t numberOfPlanewaves,
                                                      Eigen::VectorXcd* coefficients);
  //! reading hook of version 6 and later: the same band from "wfc<n>.dat"
  //! ("wfcup<n>.dat"/"wfcdw<n>.dat" by spinOffset)
  void _QESPRESSOReaderPlaneWaveCoefficientsForOneBand4QE6Above(std::size_t offset, std::size_t spinOffset,
                                                               std::size_t numberOfPlanewaves,
                                                               Eigen::VectorXcd* coefficients);

  //! the pw.x input file read (its name in the working folder)
  std::string _QESPRESSOInputFile;
  //! where the input's run wrote its data folder, in words, for messages: the prefix and
  //! outdir the input gives or the defaults pw.x took in their place
  std::string _saveFolderOrigin;
  //! the message on an input of another spinor setting than the data file's; empty for none
  std::vector<std::string> _inputOfAnotherSpinorSetting;
  //! where a data folder of the prefix lies instead, when the one looked for is missing and one
  //! is found in or right below the working folder; "" otherwise
  std::string _saveFolderHint;
  //! value of "prefix" in the input file
  std::string _QESPRESSOPrefix;
  //! value of "outdir" in the input file, ending in "/"
  std::string _QESPRESSOOutDir;
  //! save folder + "data-file.xml" or + "data-file-schema.xml"
  std::string _QESPRESSODataFilename;
  //! _QESPRESSOOutDir + _QESPRESSOPrefix + ".save/"
  std::string _QESPRESSOSaveDir;
  //! save folder + data-set file name of every species
  std::set<std::string> _QESPRESSOpseudoPotentialFiles;
  //! species label of ATOMIC_SPECIES -> save folder + its data-set file name
  std::map<std::string, std::string> _QESPRESSOspeciesFiles;
  //! layout before version 6: the folder of every k-point (save folder + "K00001", ...)
  std::vector<std::string> _QESPRESSOKPointsDirs;
  //! element symbol of every atom
  std::vector<std::string> _elementNames;
  //! species label of every atom, as the data file gives it (blanks trimmed)
  std::vector<std::string> _speciesLabels;
  //! species label -> the data-set file name the data file's output gives it (version 6 and
  //! later; empty before)
  std::map<std::string, std::string> _dataFileSpeciesFiles;
  //! number of spin channels; -1 until read
  int _numberOfSpins = -1;
  //! bands per spin channel; -1 until read
  int _numberOfBands = -1;
  //! number of k-points; -1 until read (the interface's member of this name is not used)
  int _numberOfKpoints = -1;
  //! Fermi level, eV; the lowest double until read
  double _fermiEne = std::numeric_limits<double>::lowest();
  //! plane-wave cut-off, eV; the lowest double until read
  double _eCut = std::numeric_limits<double>::lowest();
  //! layout before version 6 with two Fermi levels: spin-down minus spin-up Fermi level, eV
  double _deltaFermi = 0.0;
  //! the field of the data file the Fermi level was read from ("fermi_energy"); named when
  //! the level contradicts the occupations
  std::string _fermiLevelField;
  //! the bands, kept from when their occupations are read to when the Fermi level is delivered
  FermiLevelCheck _fermiLevelCheck;
  //! fractional k-points as columns
  Eigen::Matrix3Xd _kcoord;
  //! k-point weights, adding up to 1
  Eigen::VectorXd _kweights;
  //! number of plane waves of every k-point
  std::vector<int> _PWAtKpoint;
  //! smooth FFT grid of the wavefunctions; (0, 0, 0) until read
  Eigen::Vector3i _sizeOfGvectorGrid = Eigen::Vector3i::Zero();
  //! true when the control file holds "noMemoryMappedFiles" (set when coefficient reading is prepared);
  //! chooses how _readingBuffer reads text files (wavefunction files are read by positioned reads)
  bool _NoMemoryMappedFiles = false;
  //! true for the layout of version 6 and later
  bool _qe6Above = false;
  //! the wavefunction files the band readers opened last (set when coefficient reading is prepared)
  std::shared_ptr<RecordFileCache> _wavefunctionFiles;
  //! the parsed data file of version 6 and later, kept from the reading of the cell to that
  //! of the band energies, which releases it: parsing it was a sizeable part of the start
  std::shared_ptr<const boost::property_tree::ptree> _dataFileDocument;
  //! whether the band energies of version 6 and later have been read (see _dataFileDocument)
  bool _bandEnergiesRead = false;
  //! data-set path -> the file read ahead (see _readDataSetsSideBySide)
  std::map<std::string, std::shared_ptr<PreparedDataSet>> _preparedDataSets;
  //! nelec of the data file's band structure, electrons; NaN until read or when not given
  double _dataFileElectrons = std::numeric_limits<double>::quiet_NaN();
  //! tot_charge of the data file's input, in units of +e (one missing electron is +1); NaN
  //! until read or when not given
  double _dataFileTotalCharge = std::numeric_limits<double>::quiet_NaN();
  //! the valences of the data sets read so far, for the electron count of the data file
  dataSetValences::ValenceLedger _dataSetValences;
  //! element symbol (lower case) -> occupied valence orbitals of its data set ("3d", "4s")
  std::map<std::string, std::set<std::string>> _valConfigs;
  //! elements (lower case) whose atoms have species of different data-set files, once
  //! _severalDataSetsFound
  std::set<std::string> _elementsOfSeveralDataSets;
  //! whether _elementsOfSeveralDataSets has been found from the atoms and ATOMIC_SPECIES
  bool _severalDataSetsFound = false;
  //! data-set path -> occupied valence orbitals of that file, for the files read so far
  std::map<std::string, std::set<std::string>> _valConfigsOfDataSets;
  //! the exchange-correlation functional the data file names (dft/functional of its output);
  //! "" when it names none or is of the layout before version 6
  std::string _dataFileFunctional;
  //! "nosym" of the run analysed: 1 set, 0 false or absent (see _readSymmetrySwitchesOfTheRun)
  int _nosym = 0;
  //! "noinv" of the run analysed: 1 set, 0 false or absent
  int _noinv = 0;
  //! "nosym_evc" of the run analysed: 1 set, 0 false or absent
  int _nosymEvc = 0;
  //! whether the input file sets wf_collect to .false., which keeps the wavefunctions of a pw.x
  //! before version 6 out of the save folder
  bool _wfCollectFalse = false;
  //! the data file's cell is the one pw.x chose the plane waves in (no vc-relax or vc-md run),
  //! so that every plane wave lies within the cut-off in it
  bool _QESPRESSOCellOfTheRun = false;

 private:
  //! the value text of keyword in fileName after the separators are blanked (see
  //! _QESPRESSOReadscfinNamelistInt), with the defaults of wf_collect, noinv, nosym, prefix and
  //! outdir applied
  std::string _namelistValueText(const std::string& fileName, const std::string& keyword);
  //! the wavefunction file of k-point kpointNumber (from 1) and spin channel spin (from 0)
  std::string _wavefunctionFilename(std::size_t kpointNumber, std::size_t spin) const;
  //! opens fileName as a Fortran sequential file (4-byte markers) in the access the control
  //! file chose; throws "unable to read " + fileName when it cannot be opened, and with an
  //! "ERROR: " line when it was written in the other byte order (recognised by the fixed
  //! first record of the version-6 layout when versionSixHeader, else by its markers)
  std::unique_ptr<FortranRecordFile> _openRecordFile(const std::string& fileName,
                                                     bool versionSixHeader) const;
  //! copies numberOfPlanewaves coefficients of record of fileName into coefficients, through the
  //! kept open file when reading is prepared
  void _readCoefficientRecord(const std::string& fileName, bool versionSixHeader, std::uint64_t record,
                              std::uint64_t payloadOffset, std::size_t numberOfPlanewaves,
                              Eigen::VectorXcd* coefficients);
  //! copies numberOfPlanewaves coefficients of record of file into coefficients
  static void _readCoefficientRecord(FortranRecordFile& file, std::uint64_t record,
                                     std::uint64_t payloadOffset, std::size_t numberOfPlanewaves,
                                     Eigen::VectorXcd* coefficients);
  //! the coefficients of one k-point, read range by range (openCoefficientStream)
  class CoefficientStream;
  //! reads "data-file.xml" (before version 6)
  void _readCellParametersBeforeQE6();
  // The parts of the data file's reading: each fills its members from the document's element
  // it is given and throws, without writing, where a value is missing or damaged; the reader
  // of the whole file writes the message.
  //! the lattices, atoms, cut-off and grid of the Root element of "data-file.xml"; returns the
  //! reciprocal vectors as columns, in units of 2 pi / alat
  Eigen::Matrix3d _readCellBeforeQE6(const boost::property_tree::ptree& root);
  //! the k-points (fractional, through the reciprocal vectors b) and weights of "data-file.xml",
  //! with the folder of each; returns their number
  int _readKpointsBeforeQE6(const boost::property_tree::ptree& root, const Eigen::Matrix3d& b);
  //! the spin channels, bands and Fermi level (or the two of a fixed moment) of "data-file.xml"
  void _readBandsAndFermiLevelBeforeQE6(const boost::property_tree::ptree& root);
  //! the lattices, atoms, species files, functional, cut-off and grid of output in
  //! "data-file-schema.xml"; returns the reciprocal vectors as columns, in units of 2 pi / alat
  Eigen::Matrix3d _readCellOfVersion6(const boost::property_tree::ptree& output);
  //! the k-points (fractional, through b), their weights as written and plane-wave counts of
  //! band_structure bands; returns their number
  int _readKpointsOfVersion6(const boost::property_tree::ptree& bands, const Eigen::Matrix3d& b);
  //! the Fermi level of band_structure bands: the highest occupied level, the Fermi energy or
  //! the two levels of a fixed moment, the first of them the file holds
  void _readFermiLevelOfVersion6(const boost::property_tree::ptree& bands);
  //! empties every list the data file fills, so a second read does not append twice
  void _clearDataFileLists();
  //! writes text to the run log as it stands (its messages are not all whole lines) and flushes
  static void _writeToRunLog(const std::string& text);
};
