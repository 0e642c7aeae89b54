#pragma once
// The PAW data set of one element as VASP's POTCAR holds it, read from the
// text: title, valence electrons, valence orbitals, the radial projectors with
// their reciprocal- and real-space tables, the radial grid, the pseudo and
// all-electron partial waves and the augmentation charges Q_ij. Lengths stay
// in the file's units (Angstrom; wave numbers in 1/Angstrom).

#include <Eigen/Core>

#include <set>
#include <string>
#include <vector>

//! one radial projector of a POTCAR data set
struct VASPPotcarProjector {
  //! angular momentum
  int l = 0;
  //! wave numbers of the reciprocal-space table, 100 points from 0 to q_max, 1/Angstrom
  Eigen::ArrayXd recGrid;
  //! the projector's radial transform on recGrid
  Eigen::ArrayXd recValues;
  //! radii of the real-space table, 100 points from 0 to rmax, Angstrom
  Eigen::ArrayXd realGrid;
  //! the projector on realGrid
  Eigen::ArrayXd realValues;
};

//! the data set of one element
struct VASPPotcarDataset {
  //! first line of the element's block, as it stands (leading blanks kept)
  std::string title;
  //! valence electron count z_v
  double numberOfElectrons = 0.0;
  //! outermost occupied orbitals ("3d", "4s") whose occupations add up to z_v; empty when
  //! the block has no atomic configuration table
  std::set<std::string> valenceOrbitals;
  //! the radial projectors in file order
  std::vector<VASPPotcarProjector> projectors;
  //! Q_ij, n x n for n projectors, indexed in projector order
  Eigen::MatrixXd augmentationCharges;
  //! radial grid of the partial waves, Angstrom
  Eigen::ArrayXd partialwaveGrid;
  //! per projector: pseudo partial wave on partialwaveGrid, divided by the radius
  std::vector<Eigen::ArrayXd> partialwavesPS;
  //! per projector: all-electron partial wave, divided by the radius
  std::vector<Eigen::ArrayXd> partialwavesAE;
};

//! number of points of every projector table of a POTCAR
constexpr int potcarProjectorTablePoints = 100;

//! reads the first data set of filename whose VRHFIN names elementSymbol (lower case) into
//! dataset; false when the file holds no such data set. A data set that is damaged or has
//! no PAW part gives an "ERROR: " line naming the file and the element, and a runtime error.
bool readVASPPotcarDataset(const std::string& filename, const std::string& elementSymbol,
                           VASPPotcarDataset* dataset);

//! reads data set number (from 0, in file order) of filename into dataset when its VRHFIN names
//! elementSymbol (lower case); gives the element that VRHFIN names, "" when the file holds
//! fewer data sets. A damaged data set is refused as by readVASPPotcarDataset
std::string readVASPPotcarDatasetNumber(const std::string& filename, std::size_t number,
                                        const std::string& elementSymbol, VASPPotcarDataset* dataset);

//! the first line of every data set of filename, trimmed, in file order (the order in which
//! VASP pairs them with the species of POSCAR); empty when the file cannot be read
std::vector<std::string> readVASPPotcarTitles(const std::string& filename);

//! the element symbol that begins a word of a POTCAR title or of the species line of POSCAR
//! and CONTCAR: its leading letters, so "Si" of "Si_d", "Mo" of "Mo_pv/1a2b", "H" of "H.75"
std::string elementOfSpeciesWord(const std::string& word);

//! the element of a POTCAR title ("PAW_PBE Si_d 06Sep2000" gives "Si"): that of its second
//! word; "" when it has none
std::string elementOfPotcarTitle(const std::string& title);
