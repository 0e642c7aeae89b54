#pragma once
// One PAW data set of Quantum ESPRESSO in the UPF format, version 2 (XML with
// the root element "UPF"), as the file holds it: lengths in Bohr, radial
// functions as r times the function, no unit conversion. The Quantum ESPRESSO reader turns these
// into an Augmentation with its projectors.
//
// Reading happens in two steps, so that the data set of another element is
// rejected after its header alone: the constructor parses the file and reads
// the pseudopotential type and the element; readDataSet reads the rest.

#include <Eigen/Dense>
#include <boost/property_tree/ptree.hpp>

#include <set>
#include <string>
#include <vector>

//! the kind of data set a UPF file holds, as its header gives it
struct UPFHeaderKind {
  //! 2 for the header of attributes (version 2), 1 for the header of text lines (version 1),
  //! 0 when the file shows neither
  int version = 0;
  //! the "pseudo_type" attribute (version 2) or the first word of the header's type line
  //! (version 1), as written: "PAW", "US", "USPP", "NC", "SL", ...
  std::string pseudoType;
};

//! the kind of data set filename holds, from its PP_HEADER alone (the rest is not read); version
//! 0 when the file cannot be read or has no PP_HEADER
UPFHeaderKind readUPFHeaderKind(const std::string& filename);

//! ends the run for the data set filename of kind when this program cannot read it: a kind
//! other than PAW (see refuseDataSetOtherThanPAW) or a PAW data set of UPF version 1, whose
//! "ERROR: " lines say how to convert it; returns for a PAW data set of version 2 and for a
//! file whose kind is unknown (version 0)
void refuseUnreadableDataSet(const std::string& filename, const UPFHeaderKind& kind);

//! ends the run for the data set filename of kind, which is not PAW: "ERROR: " lines name the
//! file, what it is (ultrasoft, norm-conserving, ...) and what to use instead; throws ReportedError
[[noreturn]] void refuseDataSetOtherThanPAW(const std::string& filename, const UPFHeaderKind& kind);

class UPFDataSet {
 public:
  //! parses filename as XML; writes an "ERROR: " line naming the file and throws when it
  //! cannot be read, is no XML, or lacks "UPF", its pseudo_type or its element
  explicit UPFDataSet(const std::string& filename);

  //! the "pseudo_type" attribute of "PP_HEADER", e.g. "PAW"
  const std::string& getPseudoType() const { return _pseudoType; }
  //! the "element" attribute of "PP_HEADER" without blanks around it
  const std::string& getElement() const { return _element; }

  //! reads functional, valence charge, mesh, projectors, Q_ij, partial waves and the valence
  //! configuration; writes an "ERROR: " line naming the file and item and throws when one is
  //! missing, malformed, or when the counts of projectors disagree; once, since the parsed
  //! document is released after it
  void readDataSet();

  //! the "functional" attribute of "PP_HEADER", as written
  const std::string& getFunctional() const { return _functional; }
  //! valence charge z_valence, electrons
  double getValenceCharge() const { return _valenceCharge; }
  //! radial grid "PP_R", Bohr; mesh points
  const std::vector<double>& getRadii() const { return _radii; }
  //! radial integration weights "PP_RAB", Bohr; mesh points
  const std::vector<double>& getRadialWeights() const { return _radialWeights; }
  //! number of radial projectors (number_of_proj)
  int getNumberOfProjectors() const { return static_cast<int>(_projectorAngularMomenta.size()); }
  //! angular momentum l of each projector, in file order
  const std::vector<int>& getProjectorAngularMomenta() const { return _projectorAngularMomenta; }
  //! r * beta_i(r) of projector i, as in "PP_BETA.<i+1>", on the first getProjectorPoints()
  //! points of the grid, which are all Quantum ESPRESSO reads of it
  const std::vector<std::vector<double>>& getProjectors() const { return _projectors; }
  //! the points of the grid every projector is integrated over (Quantum ESPRESSO's kkbeta)
  std::size_t getProjectorPoints() const { return _projectorPoints; }
  //! r * phi_i(r), the all-electron partial wave of projector i ("PP_AEWFC.<i+1>")
  const std::vector<std::vector<double>>& getAllElectronPartialWaves() const { return _aePartialWaves; }
  //! r * phi~_i(r), the pseudo partial wave of projector i ("PP_PSWFC.<i+1>")
  const std::vector<std::vector<double>>& getPseudoPartialWaves() const { return _psPartialWaves; }
  //! augmentation charges Q_ij ("PP_Q"), n x n, column-major as written
  const Eigen::MatrixXd& getAugmentationCharges() const { return _augmentationCharges; }
  //! Q_ij as pw.x computes them, n x n: the integral of the augmentation function of i and j
  //! (its l = 0 part, "PP_QIJL.i.j.0", or "PP_QIJ.i.j" where q_with_l is false) by its Simpson
  //! rule over the first getProjectorPoints() points, for projectors of equal angular
  //! momentum; 0 elsewhere. pw.x reads no PP_Q, and its bands are orthonormal with these.
  const Eigen::MatrixXd& getAugmentationChargesOfPwx() const { return _augmentationChargesOfPwx; }
  //! for a data set whose Q_ij come from its PP_QIJL tables (q_with_l): the file, the tables
  //! and the pair whose integral lies farthest from PP_Q, with its table's largest value and
  //! line; "" for other data sets
  const std::string& getAugmentationChargeSource() const { return _augmentationChargeSource; }
  //! occupied valence orbitals of the generation report, lower case ("3s", "3d")
  const std::set<std::string>& getValenceOrbitals() const { return _valenceOrbitals; }

  //! valence orbitals from the "Valence configuration" table of the PP_INFO text: the
  //! labels (lower case) of the occupied rows, in table order, until their occupations
  //! add up to more than zValence; empty when the text has no such table
  static std::set<std::string> valenceOrbitalsFromInfo(const std::string& info, double zValence);

 private:
  //! the work of readDataSet; throws std::runtime_error naming the file and item
  void _readDataSet();
  //! text of the element at path (levels separated by '/'); throws when it is missing
  std::string _text(const std::string& path) const;
  //! the rounding of each number of the arrays as their format writes it, relative to its value
  struct WrittenRoundings {
    std::vector<double> radii, weights, charges;
    std::vector<std::vector<double>> projectors, allElectron, pseudo;
  };

  //! the count numbers of the element at path (levels separated by '/'), which holds no more,
  //! as countSource (words for a message) gives; with the rounding of each in the format the
  //! array is written in (that of most of its numbers other than zeros) in roundings
  std::vector<double> _numbers(const std::string& path, std::size_t count, const std::string& countSource,
                               std::vector<double>& roundings) const;
  //! kkbeta, of projectors whose cutoff_radius_index have been read, on a grid of meshSize
  //! points; throws when the augmentation's cutoff_r_index lies off the grid
  std::size_t _readProjectorPoints(int meshSize) const;
  //! throws unless every projector, as its full PP_BETA element holds it, is 0 at each point
  //! where ld1.x writes 0; for a data set ld1.x made
  void _holdAtomicCodeProjectorTails() const;
  //! throws unless the radii are a grid and the weights are r dx, to the rounding of the written
  //! numbers
  void _holdRadialGrid(const WrittenRoundings& roundings) const;
  //! throws unless each all-electron partial wave equals the pseudo one past its projector's
  //! cutoff index, and every radial function squared integrates to a finite number
  void _holdPartialWaves() const;
  //! throws unless each Q_ij of projectors of equal angular momentum is the integral of the
  //! partial waves it stands for, to the rounding of the written numbers and of the sums
  void _holdAugmentationCharges(const WrittenRoundings& roundings) const;
  //! reads the augmentation functions of equal angular momentum (mesh points each) and fills
  //! _augmentationChargesOfPwx from them
  void _integrateAugmentationFunctionsAsPwx(std::size_t mesh, const std::string& meshSource);
  //! throws unless the projectors are dual to the pseudo partial waves of equal angular
  //! momentum, to the rounding of the written numbers and of the sums
  void _holdDuality(const WrittenRoundings& roundings) const;
  //! " (line N of the file)" for value index (from 0) of the element at path (levels separated
  //! by '/'), as the file's text holds it; "" where the text does not show it plainly
  std::string _lineOfValue(const std::string& path, std::size_t index) const;
  //! the line (from 1) of that value; 0 where the text does not show it plainly
  std::size_t _lineNumberOfValue(const std::string& path, std::size_t index) const;

  //! name of the file, for messages
  std::string _filename;
  //! the "UPF" element of the parsed file
  boost::property_tree::ptree _upf;
  //! see getPseudoType
  std::string _pseudoType;
  //! see getElement
  std::string _element;
  //! see getFunctional
  std::string _functional;
  //! see getValenceCharge
  double _valenceCharge = 0.0;
  //! see getRadii
  std::vector<double> _radii;
  //! see getRadialWeights
  std::vector<double> _radialWeights;
  //! see getProjectorAngularMomenta
  std::vector<int> _projectorAngularMomenta;
  //! the cutoff_radius_index of each projector, 1 to mesh
  std::vector<std::size_t> _projectorCutoffIndices;
  //! see getProjectors
  std::vector<std::vector<double>> _projectors;
  //! see getProjectorPoints
  std::size_t _projectorPoints = 0;
  //! see getAllElectronPartialWaves
  std::vector<std::vector<double>> _aePartialWaves;
  //! see getPseudoPartialWaves
  std::vector<std::vector<double>> _psPartialWaves;
  //! see getAugmentationCharges
  Eigen::MatrixXd _augmentationCharges;
  //! see getAugmentationChargesOfPwx
  Eigen::MatrixXd _augmentationChargesOfPwx;
  std::string _augmentationChargeSource;
  //! see getValenceOrbitals
  std::set<std::string> _valenceOrbitals;
};
