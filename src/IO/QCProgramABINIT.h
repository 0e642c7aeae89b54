#pragma once
// The reader of finished ABINIT PAW calculations. ABINIT's "files" file names
// the main output, the root of the output file names and the PAW data sets;
// from those the reader takes the structure, k-points and scalars (main
// output, "_EIG", "_DOS" and "_DOS_AT0001" text files), the plane waves, band
// energies and coefficients (binary "_WFK" file) and the PAW data sets (XML).
//
// The operations are split over three sources by what they read:
// QCProgramABINIT.cpp (text files), QCProgramABINITWavefunctions.cpp (_WFK)
// and QCProgramABINITDataSets.cpp (PAW data sets).

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "IO/BinaryRecord.h"
#include "IO/FermiLevelCheck.h"
#include "IO/dataSetValences.h"
#include "IO/spinChannelFermiLevels.h"
#include "IO/QCProgramInterface.h"

class FortranRecordFile;

class QCProgramABINIT : public QCProgramInterface {
 public:
  //! nothing read yet: zero lattices and volume, no positions, no k-point count, no _WFK file open
  QCProgramABINIT();
  //! closes the _WFK file
  virtual ~QCProgramABINIT();
  QCProgramABINIT(const QCProgramABINIT&) = delete;
  QCProgramABINIT& operator=(const QCProgramABINIT&) = delete;

  //! true when the working directory holds a "files" file and every file it names that the
  //! reader needs (data sets, main output, _WFK, _EIG) is present and not empty; warns in the
  //! run log when only some are. Ends the run with "ERROR: " lines (ReportedError) when the
  //! files show a calculation of a kind this program cannot analyse: a run of several datasets,
  //! wavefunctions in netCDF form, or what _refuseUnreadableCalculationKind refuses. A run of one
  //! dataset (ndtset 1) is read from its numbered files, or from the root's when they were
  //! renamed to those. The "files" file is the regular file whose name
  //! holds "files", names ending in ".files" first, then in name order; a warning names it when
  //! there are several
  bool areAllFilesReadable() override;
  //! "nsppol =" of the main output
  int getNumberOfSpins() override;
  //! k-points (fractional) and weights (normalised to sum 1) of the _EIG file; the k-point count
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) override;
  //! " nband " of the main output
  int getNumberOfBands() override;
  //! acell times rprim of the outvars block, Angstrom, vectors as columns
  Eigen::Matrix3d getLatticeReal() override;
  //! inverse transpose of the lattice, 1/Angstrom without 2 pi
  Eigen::Matrix3d getLatticeRec() override;
  //! triple product of the lattice vectors, Angstrom^3 (signed)
  double getCellVolume() override;
  //! xred of the outvars block, else of the final structure block
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override;
  //! lower-case element symbol of every atom, from typat and znucl
  std::vector<std::string> getElementNames() override;
  //! the type (typat) of every atom, lowered to the first type that names the same data set
  //! file; ABINIT gives type t the data set on the t-th data set line of the "files" file
  std::vector<int> getDataSetOfAtoms() override;
  //! Fermi (or HOMO) energy of the main output, else of the _DOS file, eV
  double getFermiLevel() override;
  //! ecut of the outvars block, eV
  double getCutOffEnergy() override;
  //! npw of every k-point of spin 1, from the _WFK file
  std::vector<int> getNumberOfPlanewavesAtKpoint() override;
  //! ngfft of the outvars block: FFT grid sizes along a1, a2, a3
  Eigen::Vector3i getSizeOfGvectorGrid() override;
  //! the G-vectors of every k-point in _WFK order, with their index in the FFT grid
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! installs _ABINITReaderPlaneWaveCoefficientsForOneBand in every band; refuses files that
  //! store only half of the plane-wave sphere somewhere (istwfk other than 1)
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! band energies (eV) and occupations (per spin channel, at most 1) of the _WFK file
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! reads the PAW data set (XML) of the type of the augmentation's atom, the data set line of
  //! the "files" file in the type's place, and computes its Q_ij; throws with an "ERROR: " line
  //! when the files file has no such line or its data set is of another element
  void setupAugmentation(Augmentation* augmentation) override;
  //! always throws: the tetrahedra of ABINIT are not read
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) override;
  //! false: the reader takes no tetrahedra from ABINIT's files
  bool canHoldTetrahedra() override { return false; }
  //! lower end of the energy grid of the _DOS_AT0001 file, eV
  double getEnergyMinimumForAnalysis() override;
  //! upper end of the energy grid of the _DOS_AT0001 file, eV
  double getEnergyMaximumForAnalysis() override;
  //! number of points of the energy grid of the _DOS_AT0001 file
  int getEnergyStepsForAnalysis() override;
  //! the valence orbitals found in the PAW data sets read so far; throws when there are none
  std::map<std::string, std::set<std::string>> getValConfigs() override;
  DataSetValencesOfAtoms getDataSetValencesOfAtoms() override;
  //! kptopt of the outvars block: 0 (an explicit list) and 2 (time reversal only) give 0, 3 (no
  //! symmetry) -1, else 1
  int useSymm() override;
  //! nband, nbdbuf and tolwfr of the ABINIT input
  std::string moreConvergedBandsAdvice(std::size_t basisFunctions) const override;

  //! the reading hook: the coefficients of the band whose record is offset + spinOffset,
  //! numberOfPlanewaves complex numbers, into coefficients (resized to that length)
  void _ABINITReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                    std::size_t numberOfPlanewaves,
                                                    Eigen::VectorXcd* coefficients);

  //! the header forms of the _WFK file that the reader understands
  static const std::set<int> _ABINITKnownHeaderForms;
  //! the start of the _EIG file's line that names the unit of the energies below it
  static const std::string _ABINITeigenvalueUnitMarker;

 private:
  //! number of k-points, from "nkpt=" of the _EIG file on the first call
  int _getNumberOfKpoints();
  //! when the main output shows a run of one dataset (ndtset 1) whose files carry its number
  //! (root + "_DS" + jdtset + "_WFK"), makes that the root of the files read, with an "INFO: " line
  void _ABINITreadFilesOfItsOneDataset();
  //! ends the run with "ERROR: " lines when the root of the output files has no _WFK or _EIG
  //! file but files of numbered datasets (root + "_DS1_WFK", ...): a run of several datasets
  void _refuseRunOfSeveralDatasets();
  //! ends the run with "ERROR: " lines when the outvars block of the main output shows a
  //! calculation of a kind this program cannot analyse: several datasets (ndtset 2 or more),
  //! spinor wavefunctions (nspinor 2), a band-structure path (kptopt below 0) or a _WFK file
  //! without coefficients (prtwf 0 or 3)
  void _refuseUnreadableCalculationKind();
  //! finds the "files" file in the working folder and reads from it the names of the main
  //! output, the output root and the data sets; false where there is none to read
  bool _ABINITreadFilesFile();
  //! ends the run with "ERROR: " lines where a file isMissing tells is missing is one the run
  //! was told not to write (prtwf 0, prteig 0) or wrote in a form this program does not read
  //! (the netCDF _WFK.nc)
  void _refuseFilesNotWritten(const std::function<bool(const std::string&)>& isMissing);
  //! the k-points the _EIG file eigFilename lists ("kpt#" lines of the first unit's list), kept
  //! with the unit of their last printed digit; their count
  int _ABINITlistEigKpoints(const std::string& eigFilename);
  //! ends the run with an "ERROR: " line naming the field where record 1 (counts) of the _WFK
  //! file filename gives counts of atom types and data sets ABINIT does not write: ntypat from 1
  //! to natom, usepaw 0 or 1, npsp equal to ntypat in a PAW run and no smaller in another.
  //! npsp and usepaw tell how many header records precede the bands, so they are held first.
  void _ABINITrequireDataSetCounts(const BinaryRecord& counts, const std::string& filename);
  //! ends the run with an "ERROR: " line naming the field where the counts of record 1 of the
  //! _WFK file do not lay out the header as the file holds it (header form headform): record 2
  //! of its length with nband adding up to bantot, record 3 by natom and ntypat, the data sets'
  //! forms by usepaw, and the first k-point group where the header's records end
  void _ABINITrequireHeaderLayout(int headform);
  //! ends the run with an "ERROR: " line where the pspcod of one of the npsp data set records is
  //! of a PAW data set and usepaw is not 1, or of another and usepaw is 1
  void _ABINITrequireDataSetForms(std::int64_t usepaw, std::int64_t npsp);
  //! ends the run with an "ERROR: " line naming headform, npsp and usepaw unless the record where
  //! they end the header holds the first k-point's npw, nspinor 1 and the nband of record 2
  void _ABINITrequireFirstKpointGroup(int headform, std::int64_t npsp, std::int64_t usepaw);
  //! ends the run with an "ERROR: " line where the outvars block after the computation echoes
  //! variable with another value than value (printed there as printed), which the reader took
  //! from read (what names the line); nothing when the block does not list it
  void _ABINITrequireEchoedAlike(const std::string& variable, double value, const std::string& printed,
                                 const std::string& read);
  //! refuses, by name, a variable this reader reads from the outvars blocks of the main output
  //! that a block echoes twice, or that the two blocks echo differently where the computation
  //! leaves it as it is (asked for once every value read from them has been held on its own)
  void _ABINITrequireOutvarsEchoedOnce();
  //! ends the run with "ERROR: " lines when the data set file is not PAW-XML but a
  //! norm-conserving pseudopotential (pspcod 1 to 10 but 7, or psml) or a PAW data set of
  //! ABINIT's own form (pspcod 7)
  void _refuseDataSetOtherThanPAW(const std::string& file);
  //! how ABINIT takes a data set file, by its content whatever its name: PAW-XML when line 1
  //! begins with "<?xml" and the next word with "<paw"; another XML form (psml, for ABINIT)
  //! when line 1 begins with "<?xml" and the next word does not; else one of its text forms
  enum class DataSetForm { pawXml, otherXml, text };
  static DataSetForm _ABINITdataSetForm(const std::string& file);
  //! reads lattice, reciprocal lattice, volume and positions from the main output
  void _ABINITReaderCellParameters();
  //! Fermi (or HOMO) energy of the main output, else of the _DOS file, eV, before it is held
  //! against the bands; notes the file and text it was read after in _ABINITfermiLevelField
  double _ABINITreadFermiLevel();
  //! true for a non-self-consistent run (iscf -2 in the main output's outvars)
  bool _ABINITnonSelfConsistent();
  //! refuses a non-self-consistent run whose bands this program cannot fill: one of a fixed
  //! moment, of prescribed occupations, or of an occupation scheme without a single smearing
  //! function
  void _refuseUnreadableNonSelfConsistentRun();
  //! refuses a non-self-consistent run on an explicit list (kptopt 0) whose points are not one
  //! whole grid: ABINIT writes the weight 1 for every point of such a run, so only a whole
  //! grid is read with the weights it was meant to have
  void _refuseNonSelfConsistentListOtherThanGrid();
  //! eV; the Fermi level of the self-consistent run that a non-self-consistent one keeps
  //! (fermie of the main output's results block); notes its field and rounding
  double _ABINITselfConsistentFermiLevel();
  //! eV; the Fermi level of a non-self-consistent run, held against its bands: under a
  //! smearing the self-consistent level, under fixed occupations the highest state they fill
  double _ABINITnonSelfConsistentFermiLevel();
  //! the level (eV) of the main output's results block, in whichever unit enunit printed it (the
  //! finer print of the two of enunit 2, held against the other), its rounding noted in
  //! _ABINITfermiLevelRounding; none when the main output prints no level
  boost::optional<double> _ABINITmainOutputFermiLevel();
  //! where each spin channel is moved to where the run held its magnetic moment fixed
  //! (spinmagntarget): found from channelStates (the states of each channel) under scheme
  //! (that of occopt and tsmear), against the level the main output prints (that
  //! of the last channel); empty levelAboveShared for any other run, and with a warning for
  //! a fixed-moment run whose occupations do not tell every channel's level. Refuses a
  //! moment the occupations (each within occupationRounding of a full state) do not hold.
  SharedFermiLevel _ABINITsharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                           const OccupationScheme& scheme, double occupationRounding);
  //! the number after "key:" on the first line of the main output file whose first word is
  //! "electrons:" (ABINIT states there nelect, charge, occopt and tsmear, defaults included);
  //! none without that line or key; an "ERROR: " line naming the key when what follows is no
  //! finite number; word, when given, takes the number as printed
  static boost::optional<double> _ABINITelectronsLineValue(const std::string& file, const std::string& key,
                                                           std::string* word = nullptr);
  //! the values of one variable of the outvars block of the main output, found by the first
  //! line after the block's header that holds searchText (continuation lines included); with
  //! halfUnits, the half unit in the last printed digit of each
  std::vector<double> _ABINITOutvarsValues(const std::string& searchText, std::vector<double>* halfUnits = nullptr);
  //! Hartree; the physical temperature tphysel of the main output's outvars as word (its value
  //! there), 0 where it lists none
  double _ABINITphysicalTemperature(const boost::optional<std::string>& word);
  //! the value ABINIT computed with of a quantity the main output prints as word (what names
  //! it there), which the _WFK header holds in full as header: an "ERROR: " line unless the
  //! header's value rounds to the printed one
  double _ABINITheaderValueOf(const std::string& word, double header, const std::string& what);
  //! the first word after name on the line of the main output's outvars block that begins with
  //! name (the block lists every variable that differs from its default); none when it is not listed
  boost::optional<std::string> _ABINIToutvarsWord(const std::string& name);
  //! the text "ixc <value>" of the outvars block, where the calculation names its
  //! exchange-correlation functional; "" when the block does not list ixc (the run took the
  //! data sets' own)
  std::string _ABINITOutvarsIxcText();
  //! how the bands were occupied, as the main output's occopt and tsmear say; an occopt ABINIT
  //! does not know, or a tsmear that is no width where occopt smears, is refused by name
  OccupationScheme _ABINIToccupationScheme();
  //! ends the run with an "ERROR: " line where an occupation of the _WFK (occupations, in the
  //! file's order of spins, k-points and bands; bandCounts bands at each k-point of each spin)
  //! differs from the occ the main output echoes after the computation for prescribed
  //! occupations (occopt 0 and 2) by more than that echo's rounding
  void _ABINITrequirePrescribedOccupationsAsEchoed(const std::vector<double>& occupations,
                                                   const std::vector<int>& bandCounts, std::size_t spins);
  //! the band values of the _WFK file, in its order of spins, k-points and bands
  struct WFKBandValues {
    //! the bands of every k-point of every spin
    std::vector<int> bandCounts;
    //! Hartree, of every state
    std::vector<double> energies;
    //! of every state, as the file holds them
    std::vector<double> occupations;
  };
  //! the band energies and occupations of the _WFK file, for the k-points set up, each band
  //! count held to the bands set up, the energies of each k-point to rising order, every value
  //! to what scheme can write (occupations within rangeAllowance of its range) and every
  //! energy below the cut-off
  WFKBandValues _ABINITreadBandValues(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints,
                                      const OccupationScheme& scheme, double rangeAllowance);
  //! throws with an "ERROR: " line naming both files unless every band energy the _EIG file
  //! prints (each list, in each unit it is printed in) is the one of values, to the digits
  //! printed
  void _ABINITrequireBandEnergiesMatchEIG(const WFKBandValues& values);
  //! the states of each spin channel (energy in eV, occupation, weight of the k-point) as the
  //! run occupied them: as the _WFK holds them, but for a non-self-consistent run under a
  //! smearing, whose states are filled at the self-consistent level; notes the highest state
  //! the file fills and the electrons of a non-self-consistent run
  std::vector<std::vector<ChannelState>> _ABINITstatesAsOccupied(
      const std::vector<boost::shared_ptr<PWKpoint>>& kpoints, const WFKBandValues& values,
      const OccupationScheme& scheme);
  //! gives the bands of the k-points the states of channelStates (bandCounts bands at each
  //! k-point of each spin), each channel moved onto the shared level of a fixed-moment run,
  //! and sets the Fermi-level check up to hold them (occupations within occupationRounding)
  void _ABINITkeepStates(std::vector<boost::shared_ptr<PWKpoint>>* kpoints,
                         const std::vector<std::vector<ChannelState>>& channelStates,
                         const std::vector<int>& bandCounts, const OccupationScheme& scheme,
                         double occupationRounding, bool giveToBands = true);
  //! reads the band energies and occupations of the _WFK file and holds them to the run's
  //! scheme; gives them to the bands where giveToBands (else they were given already)
  void _ABINITreadOccupations(std::vector<boost::shared_ptr<PWKpoint>>* kpoints, bool giveToBands);
  //! true for a self-consistent run whose re-smeared table was started ahead and not yet
  //! finished: its occupations are given to the bands at once and held to the table later
  bool _ABINIToccupationsHeldLater();
  //! the bands' energies and occupations as the _WFK file holds them, for a run whose
  //! occupations are held to its scheme later (_ABINIToccupationsHeldLater); false, with nothing
  //! given, for a fixed-moment run, whose channels the scheme may move onto one level
  bool _ABINITgiveOccupationsAhead(std::vector<boost::shared_ptr<PWKpoint>>* kpoints);
  //! the Fermi-level check of getFermiLevel, of the level read
  void _ABINITholdFermiLevel(double fermiLevel);
  //! true once the occupations wait to be held to a table built meanwhile
  bool _ABINIToccupationChecksDeferred = false;
  //! the magnetic moment the run held fixed (spinmagntarget of the outvars block), in electrons;
  //! none when the block does not list it or lists ABINIT's default. A value that is no finite
  //! number, or a moment the electrons (nelect) and bands (nband) cannot make, is refused by name
  boost::optional<double> _ABINITfixedMoment();
  //! the _DOS_AT0001 file's first line holding marker, split at white space
  std::vector<std::string> _ABINITDOSAT0001Tokens(const std::string& marker);

  //! opens the _WFK file on the first call; true once it is open
  bool _ABINITpwCoeffFileInitialized();
  //! opens filename, the _WFK file, in the first layout (record markers of 4 or 8 bytes, either
  //! byte order) whose record 0 is the header record of a wavefunction file, into _pwCoeffFile;
  //! its header form. Throws with an "ERROR: " line naming what record 0 holds otherwise
  int _ABINITopenWFKFileInItsLayout(const std::string& filename);
  //! the counts, cut-off, occupation scheme and grid of record 1 of the open _WFK file filename
  //! of header form headform, each refused by name where ABINIT writes no such value
  void _ABINITreadWFKHeaderCounts(const std::string& filename, int headform);
  //! headform and fform from record 0 (version text of 6 or 8 characters, headform, fform);
  //! true for a known header form with fform 2
  bool _ABINITReadBinaryHeader(const BinaryRecord& record, int& headform, int& fform) const;
  //! record number record (counted from 0) of the _WFK file
  BinaryRecord _ABINITpositionWFKFileAtRecord(std::uint64_t record);
  //! record numbers of the first record (npw, nspinor, nband) of every k-point group of spin 1
  std::vector<std::uint64_t> _ABINITKpointGroupRecords();
  //! throws with an "ERROR: " line unless the _WFK file holds listSize k-points
  void _ABINITrequireKpointList(std::size_t listSize);
  //! throws with an "ERROR: " line unless the main output's band and spin counts, cut-off and
  //! FFT grid agree with the _WFK header: the header is written with the wavefunctions, so
  //! a main output that disagrees is damaged or belongs to another run
  void _ABINITrequireMainOutputMatchesWFK(const std::vector<std::uint64_t>& groups);
  //! throws with an "ERROR: " line naming both files unless the cell and the atom positions
  //! of the main output are those of the _WFK header, where its header form is one known to
  //! hold the positions in record 3
  void _ABINITrequireMainOutputCrystalMatchesWFK();
  //! ends the run with an "ERROR: " line when the type (typat) or element (znucl) of an atom in
  //! the main output is not the one the _WFK header gives it (typat, znucltypat of record 2),
  //! where the header's record 2 has the layout of form 80 on
  void _ABINITrequireMainOutputAtomTypesMatchWFK();
  //! true when the run relaxed its cell (a non-zero optcell after the computation), with the
  //! cell it started from (lattice vectors as columns, Bohr: acell times rprim of the echo of
  //! the preprocessed input variables) in lattice, how far each of its components may lie from
  //! the cell ABINIT held, by the digits echoed, in rounding (Bohr), and the optcell in optcell
  bool _ABINITcellBeforeRelaxation(Eigen::Matrix3d* lattice, Eigen::Matrix3d* rounding, int* optcell);
  //! throws with an "ERROR: " line unless the weights the _EIG file prints are those the _WFK
  //! header lists, to the digits printed, where its header form is one known to end record 2
  //! with them
  void _ABINITrequireWeightsMatchWFK();
  //! throws with an "ERROR: " line naming both files unless every k-point of the _EIG file
  //! (each spin channel's list) and of the main output's kpt is the k-point the _WFK header
  //! gives, to the precision each prints, where its header form is one known to hold them
  void _ABINITrequireKpointsMatchWFK();
  //! the k-points (kptns, reduced coordinates) and weights (wtk) of the _WFK header, in full
  //! as the run computed with them; false, with nothing set, where its header form is not one
  //! known to hold them at a place this reader finds
  bool _ABINITheaderKpointsAndWeights(std::vector<Eigen::Vector3d>* points, std::vector<double>* weights);
  //! replaces the k-points and weights read from the _EIG file, which prints them rounded, by
  //! those of the _WFK header once both files are found to list the same ones; leaves them where
  //! there is no _WFK file yet or its header does not hold them
  void _ABINITtakeKpointsFromWFKHeader(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights);
  //! ends the run with an "ERROR: " line unless the header's weights, adding up to sum, are
  //! as ABINIT writes them: 1 at every point of a non-self-consistent run on a list or a path,
  //! divided by their sum in any other run
  void _ABINITrequireHeaderWeightsAsWritten(const std::vector<double>& weights, double sum);
  //! the values of kpt in the outvars block after the computation; empty when it has none
  std::vector<double> _ABINITOutvarsKpoints();

  //! the type (typat, from 1) of every atom, each checked to name a znucl entry; the number
  //! of types (the znucl entries) in types when given
  std::vector<int> _ABINITatomTypes(std::size_t* types = nullptr);
  //! reads the PAW-XML data set filename, the data set of atom type type, into augmentation;
  //! throws with an "ERROR: " line when it is the data set of another element
  void _ABINITReaderAugmentationXMLFormat(Augmentation* augmentation, const std::string& filename, int type);
  //! reads of the PAW-XML data set dataset (the file filename, the data set of atom type type)
  //! its atom into augmentation: its element, held to the type's, its functional, held to the
  //! calculation's, and its valence, held to the calculation's records; its element symbol in
  //! lower case and its valence
  std::pair<std::string, double> _ABINITreadDataSetAtom(Augmentation* augmentation,
                                                        const boost::property_tree::ptree& dataset,
                                                        const std::string& filename, int type);
  //! notes valence, the valence of the data set filename of atom type type, whose element has
  //! atomic number z, and refuses with an "ERROR: " line naming both files and both figures a
  //! valence other than the zion the _WFK header records for the data set of that type (the
  //! type-th), and, once every type is in, valences whose sum over the atoms less the cell's
  //! charge is not the nelect of the main output and of the _WFK header (the header where its
  //! form is one known to hold them)
  void _ABINITrequireValenceOfCalculation(int type, int z, double valence, const std::string& filename);
  //! refuses with an "ERROR: " line naming both files a data set file (that of atom type type)
  //! whose MD5 digest is not the one the _WFK header records for the data set of that type,
  //! where its header form is one known to hold them: ABINIT records the digest of every data
  //! set it reads, so any change to the file, in any value, shows there
  void _ABINITrequireDataSetOfCalculation(int type, const std::string& filename);
  //! holds the occupations of the _WFK to the run's electron count: nelect of its header where
  //! the header form holds it, else that of the main output's electrons line, to its digits
  void _ABINITholdOccupationsToElectronCount();
  //! whether the data set file filename of atom type type is the one the calculation read, by
  //! the MD5 digest the _WFK header records of it: none where the header form records none or
  //! the _WFK file is not open yet
  boost::optional<bool> _ABINITdataSetMatchesRecordedDigest(int type, const std::string& filename);
  //! the MD5 digest of the data set file filename, taken once
  std::string _ABINITdataSetDigest(const std::string& filename);

  //! line 2 of the "files" file: the main output file
  std::string _ABINITmainOutputFilename;
  //! line 4 of the "files" file: the root of the output file names (root + "_WFK", "_EIG", ...)
  std::string _ABINIToutputFilenamePrefix;
  //! lines 6 and later of the "files" file, in that order: the PAW data set files, the t-th
  //! that of atom type t
  std::vector<std::string> _ABINITpseudoPotentialFiles;
  //! the "files" file read
  std::string _ABINITfilesFilename;
  //! the input file the files file names on its line 1
  std::string _ABINITinputFilename;
  //! refuses an input file that the files file names but the main output shows another run
  //! was given
  void _ABINITrequireRunInput();
  //! whether the data set lines beyond the atom types were warned of
  bool _ABINITwarnedOfUnreadDataSetLines = false;
  //! true once the spin count of the line "nsppol =" has been held against the outvars echo
  bool _ABINITspinCountHeldToEcho = false;
  //! H: the number of header records of the _WFK file; the first k-point group starts there
  std::uint64_t _ABINITHeaderRecordsToSkipToPWCoefficients;
  //! the open _WFK file, by record; null until the first request
  std::unique_ptr<FortranRecordFile> _pwCoeffFile;
  //! record markers of the _WFK file are 4 times this many bytes (1 or 2)
  std::uint64_t _ABINITRecordmarkerMultiplier;
  //! true when the _WFK file's byte order is not the machine's
  bool _ABINITendianConversionNeeded;
  //! number of k-points in the _WFK header
  int _ABINITwfkKpoints;
  //! number of spin channels in the _WFK header
  int _ABINITwfkSpins;
  //! plane-wave cut-off of the _WFK header, Hartree
  double _ABINITwfkCutOff = 0.0;
  //! occopt, tsmear and tphysel (Hartree) of the _WFK header
  int _ABINITwfkOccopt = 0;
  double _ABINITwfkSmearingWidth = 0.0;
  double _ABINITwfkPhysicalTemperature = 0.0;
  //! header form of the _WFK file; 0 until it is opened
  int _ABINITwfkHeaderForm = 0;
  //! the spin channels of a fixed-moment run have been moved onto the main output's one level
  bool _ABINITchannelsOnSharedLevel = false;
  //! eV; half a unit of the last digit of the Fermi level as the main output (or _DOS) prints it
  double _ABINITfermiLevelRounding = 0.0;
  //! eV; the energy of the highest state of the _WFK file that holds electrons, which fixed
  //! occupations print as their level; -infinity before the bands are read
  double _ABINIThighestOccupiedEnergy = -std::numeric_limits<double>::infinity();
  //! electrons per cell that a non-self-consistent run's smearing puts into its bands; 0 until read
  double _ABINITnonSelfConsistentElectrons = 0.0;
  //! k-point weights of the _EIG file as printed; empty until read
  std::vector<double> _eigPrintedWeights;
  //! Bohr, per component of the cell read from the main output: how far it may lie from the
  //! cell ABINIT held, by the digits of acell and rprim echoed
  Eigen::Matrix3d _ABINITechoedCellRounding = Eigen::Matrix3d::Zero();
  //! the half unit in the last digit of each reduced coordinate of the main output
  std::vector<Eigen::Vector3d> _ABINITechoedPositionHalfUnits;
  //! what the weights of the _EIG file add up to as it prints them
  double _eigWeightSum = 1.0;
  //! the k-points and weights are those the _WFK header holds in full, not the _EIG file's
  bool _ABINITkpointsFromWFKHeader = false;
  //! every "kpt#" line's k-point of the _EIG file (spin channels one after another) and the
  //! unit of the last digit it is printed with; empty until read
  std::vector<Eigen::Vector3d> _eigListedKpoints;
  std::vector<double> _eigListedKpointUnits;
  //! the FFT grid of the _WFK header (the finer of the two grids of a PAW calculation)
  Eigen::Vector3i _ABINITwfkGrid = Eigen::Vector3i::Zero();
  //! lower-case element symbol -> valence orbitals ("3d", "4s") of its PAW data sets, those of
  //! every data set of the element where types of one element have different ones
  std::map<std::string, std::set<std::string>> _valConfigs;
  //! data set file name, as the files file gives it -> the valence shells that data set holds
  std::map<std::string, std::set<std::string>> _valConfigsOfDataSets;
  //! data set file name, as the files file gives it -> the MD5 digest of the file, once taken
  std::map<std::string, std::string> _ABINITdataSetDigests;
  //! the valences of the data sets read so far, by atom type, for the electron count of the
  //! calculation
  dataSetValences::ValenceLedger _ABINITdataSetValences;
  //! the file and text the Fermi level was read after; "" until read
  std::string _ABINITfermiLevelField;
  //! the bands, kept from when their occupations are read to when the Fermi level is delivered
  FermiLevelCheck _ABINITfermiLevelCheck;
};
