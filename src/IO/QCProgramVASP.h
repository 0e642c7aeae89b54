#pragma once
// The reader of a finished VASP calculation in the working folder: structure
// (CONTCAR or vasprun.xml), k-points and weights (KPOINTS, IBZKPT or
// vasprun.xml), counts, band energies and occupations, Fermi level, cut-off,
// symmetry flag, energy window and tetrahedra (vasprun.xml, OUTCAR), the
// plane-wave coefficients (WAVECAR, one band at a time) with the matching
// G-vector sets, and the PAW data sets and valence configurations (POTCAR).

#include <Eigen/Core>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "IO/FixedLengthRecordFile.h"
#include "IO/FermiLevelCheck.h"
#include "IO/spinChannelFermiLevels.h"
#include "IO/QCProgramInterface.h"

struct VASPPotcarDataset;

class QCProgramVASP : public QCProgramInterface {
 public:
  QCProgramVASP();
  virtual ~QCProgramVASP();

  //! true when OUTCAR, CONTCAR, POTCAR, WAVECAR, vasprun.xml and KPOINTS are present and
  //! not empty; an empty one gets an "ERROR: " line, a partial set a list of "WARNING: " lines.
  //! With all present, a non-collinear run, one of the Gamma-point build or a band-structure
  //! path in KPOINTS ends the run with "ERROR: " lines
  bool areAllFilesReadable() override;
  //! ISPIN of vasprun.xml, read once
  int getNumberOfSpins() override;
  //! k-points from KPOINTS or IBZKPT (weights normalised), or from vasprun.xml
  int getFractionalKpointsAndWeights(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights) override;
  //! NBANDS of the parameter block of vasprun.xml
  int getNumberOfBands() override;
  Eigen::Matrix3d getLatticeReal() override;
  Eigen::Matrix3d getLatticeRec() override;
  double getCellVolume() override;
  std::vector<Eigen::Vector3d> getFractionalIonPositions() override;
  //! the atom list of vasprun.xml, one symbol per atom
  std::vector<std::string> getElementNames() override;
  //! efermi of vasprun.xml, else E-fermi of OUTCAR, eV
  double getFermiLevel() override;
  //! ENCUT of vasprun.xml, else ENMAX, eV
  double getCutOffEnergy() override;
  //! the "plane waves:" counts of OUTCAR, one per k-point
  std::vector<int> getNumberOfPlanewavesAtKpoint() override;
  //! NGX, NGY, NGZ of vasprun.xml, read once
  Eigen::Vector3i getSizeOfGvectorGrid() override;
  //! every plane wave inside the cut-off sphere, in WAVECAR's order
  void setupGvectorGridForKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! opens and checks WAVECAR and gives every band the record of its coefficients
  void prepareReadingOfPlaneWaveCoefficients(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! the eigenvalue block of vasprun.xml
  void addEigenvaluesAndOccupationsNumbersToKpoints(std::vector<boost::shared_ptr<PWKpoint>>* kpoints) override;
  //! the POTCAR data set of the element of augmentation's atom; where POTCAR holds several of
  //! the element, that of the atom's type
  void setupAugmentation(Augmentation* augmentation) override;
  //! per atom, its type of vasprun.xml's atom list where POTCAR holds several data sets of an
  //! element of the atoms; empty otherwise, so that the atoms of an element share its data set
  std::vector<int> getDataSetOfAtoms() override;
  //! per atom, the title of its type's POTCAR data set ("\"PAW_PBE As 22Sep2009\" of POTCAR")
  //! and its valence orbitals, where POTCAR holds several data sets of an element of the atoms
  //! and every atom's was read; empty otherwise
  DataSetValencesOfAtoms getDataSetValencesOfAtoms() override;
  //! the tetrahedron list of vasprun.xml, weights times volumeweight
  Tetrahedra getTetrahedraList(const std::vector<boost::shared_ptr<Kpoint>>* kpoints) override;
  //! EMIN of vasprun.xml, eV
  double getEnergyMinimumForAnalysis() override;
  //! EMAX of vasprun.xml, eV
  double getEnergyMaximumForAnalysis() override;
  //! NEDOS of vasprun.xml
  int getEnergyStepsForAnalysis() override;
  //! the valence orbitals of every element whose POTCAR data set was read
  std::map<std::string, std::set<std::string>> getValConfigs() override;
  //! ISYM of vasprun.xml (else OUTCAR): -1 and 0 as they are, any other value 1
  int useSymm() override;
  //! NBANDS and EDIFF of INCAR
  std::string moreConvergedBandsAdvice(std::size_t basisFunctions) const override;
  //! with LREAL = .FALSE. (OUTCAR), VASP's projectors are the reciprocal tables of POTCAR, as
  //! here: the rounding of WAVECAR's coefficients (2^-23 single, 2^-52 double precision);
  //! with real-space projectors, 0
  double coefficientRoundingOfNormalisedBands() override;
  std::string fileOfBands() const override;
  std::string fileOfDataSets() const override;

  //! WAVECAR stores single-precision coefficients (tag 45200) rather than double (45210)
  bool isSinglePrecisionWAVECAR() const { return _singlePrecisionWAVECAR; }
  //! WAVECAR was written in the other byte order
  bool isDifferentEndianessInWAVECAR() const { return _differentEndianessInWAVECAR; }
  //! length of one WAVECAR record in bytes; 0 until WAVECAR is opened
  std::uint64_t getSuccessfulRecordlength() const { return _successfulRecordlength; }

 protected:
  //! the reading hook: fills coefficients with the npw coefficients of WAVECAR record
  //! offset + spinOffset; an unreadable or truncated record is an error
  void _VASPReaderPlaneWaveCoefficientsForOneBand(std::size_t offset, std::size_t spinOffset,
                                                  std::size_t numberOfPlanewaves,
                                                  Eigen::VectorXcd* coefficients);
  //! the plane waves of one k-point with kinetic energy below cutOffEnergy (eV); counts in
  //! borderline those within borderlineWidth (eV) above it
  void _VASPcalculateGvectorGridsForOneKpoint(PWKpoint* kpoint, const Eigen::MatrixXi& fftIndexTable,
                                              const Eigen::Matrix3d& recLattice2Pi, double& cutOffEnergy,
                                              int& borderline, double borderlineWidth);
  //! 1 single precision, 2 double precision, 0 not recognised, from the first bytes of
  //! WAVECAR read in byte order order; recordLengthWord receives the record-length word (0 when it
  //! is no record length) and recordLengthValue the value that stands in its place.
  //! WAVECAR's spin count beside a precision tag goes to taggedSpinCount (empty when no tag is found)
  int _determineWAVECARPrecision(const BinaryRecord& header, std::uint64_t& recordLengthWord,
                                 double& recordLengthValue, std::optional<double>& taggedSpinCount);
  //! refuses a run of VASP's Gamma-point build, as the subversion of vasprun.xml names it
  void _refuseGammaOnlyBuild();
  //! refuses a band-structure run, whose KPOINTS file gives a path ("Line-mode" on line 3)
  void _refuseBandStructurePath();
  //! refuses a non-collinear (spinor) calculation, as vasprun.xml or OUTCAR gives LNONCOLLINEAR
  void _refuseNonCollinearCalculation();
  //! refuses an INCAR, KPOINTS or POSCAR of the folder that is not the input vasprun.xml records
  void _requireInputFilesOfRun();

 private:
  //! the words vasprun.xml gives the parameters that tell how the bands were occupied (ISMEAR,
  //! SIGMA, NUPDOWN and NELECT) and how many there are (ISPIN, NBANDS) as its <parameters>
  //! block, which VASP writes with every parameter the run used, gives each once (a second is
  //! refused by name; the echo of the INCAR before it may set one twice); efermi_up and
  //! efermi_down, the word of the last line that sets each
  struct RunParameters {
    std::map<std::string, std::string> lastWords;
    //! true when the <parameters> block holds the part "electronic smearing", where VASP
    //! prints ISMEAR and SIGMA in every run
    bool smearingPartFound = false;
    //! the number name is set to; none when vasprun.xml does not set it. A word that is no
    //! finite number is refused by name: a check that reads it would else be left out unseen
    boost::optional<double> number(const std::string& name) const;
  };
  //! efermi of vasprun.xml, else E-fermi of OUTCAR, eV, before it is held against the bands;
  //! notes the file and field it was read from in _fermiLevelField
  double _VASPreadFermiLevel();
  //! where each spin channel is moved to where the run held its magnetic moment fixed
  //! (NUPDOWN): by vasprun.xml's efermi_up and efermi_down, else by the channels' levels
  //! found from channelStates (the states of each channel) under the occupation scheme;
  //! empty levelAboveShared for any other run, and with a warning for a fixed-moment run
  //! whose files do not tell every channel's level
  SharedFermiLevel _VASPsharedFermiLevel(const std::vector<std::vector<ChannelState>>& channelStates,
                                         const OccupationScheme& scheme, const RunParameters& parameters);
  //! the run parameters of RunParameters, from one pass over vasprun.xml
  static RunParameters _VASPrunParameters();
  //! structure from vasprun.xml with "onlyReadVasprun.xml", else from CONTCAR
  void _VASPReaderCellParameters();
  //! how the bands were occupied, as vasprun.xml's ISMEAR and SIGMA say
  OccupationScheme _occupationScheme(const RunParameters& parameters);
  //! structure of the first ionic step of vasprun.xml
  void _VASPReaderCellParametersXML();
  //! structure from CONTCAR
  void _VASPReaderCellParametersCONTCAR();
  //! the version word of vasprun.xml ("5.4.4")
  std::string _VASPReaderGetVersion();
  //! major version of the VASP that wrote vasprun.xml
  int _getVASPMajorVersionNumer();
  //! k-point list and weights of vasprun.xml; returns their number. units, when given, receives
  //! per k-point the unit of the last digit its coordinates are printed with
  int _VASPReaderGetKpointsListAndWeightsXML(Eigen::Matrix3Xd* kpoints, Eigen::VectorXd* weights,
                                             std::vector<double>* units = nullptr);
  //! refuses the k-points and weights (normalised to 1) of the list file (IBZKPT or KPOINTS) unless
  //! they are those of vasprun.xml's k-point list, when vasprun.xml has one: the same run wrote both
  void _requireWeightsOfVasprunList(const Eigen::Matrix3Xd& kpoints, const Eigen::VectorXd& weights);
  //! refuses a k-point of the list read, or of OUTCAR's plane-wave lines, that is not the k-point
  //! WAVECAR holds the wavefunctions of (every spin channel's record): a list edited after the
  //! run, or of another run, would give the coefficients of one k-point to another
  void _requireKpointsOfWAVECAR(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints);
  //! keeps the k-point that an OUTCAR line "k-point N :  x y z  plane waves: ..." gives, for the
  //! comparison with WAVECAR; a line without three numbers leaves OUTCAR's list out of it
  void _keepOUTCARKpoint(const std::string& line);
  //! refuses CONTCAR's positions unless they are the final (or the last computed) positions of
  //! vasprun.xml, up to lattice vectors, when vasprun.xml lists positions for as many atoms
  void _requireCONTCARPositionsOfVasprun();
  //! opens WAVECAR and finds precision, byte order and record length
  void _openWAVECAR(std::size_t numberOfKpoints, std::size_t numberOfBands);
  //! checks that the header record of every k-point announces its bands' plane-wave count
  void _checkWAVECARPlaneWaveCounts(const std::vector<boost::shared_ptr<PWKpoint>>& kpoints);
  //! refuses counts (what names them in the message) that need more records of at least
  //! 8 bytes than WAVECAR's size allows: 2 header records and, per spin and k-point, one
  //! record and one per band; nothing is checked while WAVECAR's size cannot be asked
  void _checkWAVECARHoldsRecords(std::uint64_t spins, std::uint64_t kpoints, std::uint64_t bands,
                                 const std::string& what);

  //! refuses with an "ERROR: " line naming both files and both figures a POTCAR data set
  //! (dataset) whose valence or title is not that of its atom type in vasprun.xml's list of atom
  //! types, or whose valence is not that of OUTCAR's ZVAL list: VASP pairs the types and the
  //! data sets by order and records the data sets it used in both files. The type is type (from
  //! 0) where given, else the first whose POTCAR data set has the title of dataset
  void _requireValenceOfCalculation(const VASPPotcarDataset& dataset,
                                    std::size_t type = std::numeric_limits<std::size_t>::max());
  //! the type (from 1) of every atom, as the atom list of vasprun.xml gives it
  std::vector<int> _atomTypes();
  //! the elements (lower case) of which POTCAR holds more than one data set, by their titles
  std::set<std::string> _elementsOfSeveralDataSets();

  //! major version of the VASP that wrote vasprun.xml; 0 until read
  int _VASPMajorVersion;
  //! FFT grid (NGX, NGY, NGZ); (0, 0, 0) until read
  Eigen::Vector3i _sizeOfGvectorGrid;
  //! WAVECAR as fixed-length records; null until opened
  std::unique_ptr<FixedLengthRecordFile> _wavecar;
  //! coefficients stored as pairs of 4-byte floats (tag 45200); false: 8-byte doubles (45210)
  bool _singlePrecisionWAVECAR;
  //! the spin channels of a fixed-moment run have been moved onto vasprun.xml's one level
  bool _VASPchannelsOnSharedLevel = false;
  //! eV; half a unit of the last digit of the Fermi level as vasprun.xml or OUTCAR prints it
  double _VASPfermiLevelRounding = 0.0;
  //! every number in WAVECAR must have its byte order reversed
  bool _differentEndianessInWAVECAR;
  //! length of one WAVECAR record in bytes
  std::uint64_t _successfulRecordlength;
  //! number of spin channels, 1 or 2; 0 until read
  int _numberOfSpins;
  //! NBANDS as last read, for the bound on the k-point count; 0 until read
  int _numberOfBandsRead;
  //! true once the files were found to be of a collinear calculation: vasprun.xml, which may be
  //! large, is searched for LNONCOLLINEAR once
  bool _collinearnessChecked = false;
  //! element symbol (lower case) -> valence orbitals of its POTCAR data set
  std::map<std::string, std::set<std::string>> _valConfigs;
  //! atom type (from 1) -> valence orbitals of its POTCAR data set, for the types read by type
  std::map<int, std::set<std::string>> _valConfigsOfTypes;
  //! the file the k-point list was read from (IBZKPT, KPOINTS or vasprun.xml); "" until read
  std::string _kpointListFilename;
  //! the file the atom positions were read from (CONTCAR or vasprun.xml); "" until read
  std::string _positionsFilename;
  //! per k-point of the list read, the unit of the last digit its file prints the coordinates with
  std::vector<double> _kpointListUnits;
  //! the k-points of OUTCAR's plane-wave lines and the unit of their last printed digit;
  //! empty when a line gives none
  std::vector<Eigen::Vector3d> _outcarKpoints;
  std::vector<double> _outcarKpointUnits;
  //! per atom read from CONTCAR, the unit of the last printed digit of its position (fractional)
  std::vector<double> _positionUnits;
  //! the file and field the Fermi level was read from ("vasprun.xml: efermi"); "" until read
  std::string _fermiLevelField;
  //! the bands, kept from when their occupations are read to when the Fermi level is delivered
  FermiLevelCheck _fermiLevelCheck;
};
