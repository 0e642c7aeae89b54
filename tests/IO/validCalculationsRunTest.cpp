// Every valid calculation kept in tests/data, run as a user runs it: each is read with exit
// status 0, no "ERROR: " line and no warning of the reader among those that change the results.
//
// A run makes every check that holds one file of a calculation against another, so running
// the whole corpus runs each of them over every valid calculation:
//   ABINIT - the k-points of the _EIG file and of the main output's kpt against the _WFK header,
//            the cell and positions the main output echoes against the header's, the data sets' valences
//            against the header's zionpsp and the electrons line (nelect, charge), the plane-wave
//            counts of the header against its wavefunction records, the Fermi level and the
//            fixed moment's channel levels against the header's occupations (occopt, tsmear);
//   Quantum ESPRESSO - each wfc file's k-point, spin and band count against the data file's
//            list, the data sets' valences against the data file's electrons, the plane-wave
//            counts against the FFT grid, the Fermi level (or the two of a fixed magnetisation)
//            against the occupations of the data file's occupation scheme.
// A check needs what it compares: one whose file or setting a calculation lacks (the channel
// levels of a run whose moment is free, for one) is not made on it.
//
// Small calculations bring on warnings of the analysis by their size alone: a grid that the
// DFT program reduced by symmetry, too few bands for the basis, bands that do not span it, a
// data set whose shells the basis lacks, semicore bands below the energy window; and a fixed
// moment with fixed occupations fills bands by their count, which no one level does. Curves smeared
// by Gaussians count the states at the Fermi level otherwise than the occupations: the highest
// occupied state of fixed occupations half, the states of a coarsely sampled metal by another
// smearing. A row names those it may show, from its input; any other line of the summary fails it.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/damagedRun.h"
#include "support/runTervane.h"
#include "support/sharedData.h"

namespace {

namespace fs = boost::filesystem;

//! kinds of summary lines that follow from a small calculation's input, not from its reading
enum SizeWarning : unsigned {
  none = 0,
  reducedGrid = 1u << 0,   //!< the DFT program reduced the k-point grid by symmetry
  fewBands = 1u << 1,      //!< no more bands than basis functions, so nothing lies beyond the band cut
  notSpanned = 1u << 2,    //!< at some k-points the kept bands do not span the basis
  missingShell = 1u << 3,  //!< the basis and the data set's valence shells differ
  belowWindow = 1u << 4,   //!< semicore bands below the energy window
  //! fixed occupations with a fixed moment fill each channel's bands by their count at every
  //! k-point, so no one level lies between a channel's full and empty states
  filledByCount = 1u << 5,
  //! occupied bands beyond the band cut: a wide smearing's tail (by less than a thousandth of an
  //! electron), or bands of a shell the basis lacks
  occupiedBeyondCut = 1u << 6,
  //! the integrated DOS at the Fermi level, of curves smeared by 0.2 eV, is not the occupations'
  //! count: under fixed occupations the level is the highest occupied state, which counts half;
  //! a metal on a coarse grid, smeared otherwise by the DFT program, misses it too
  readOffAtLevel = 1u << 7,
  //! some band spills less than exact overlaps allow: the overlaps left out beyond the default
  //! radius of 12 Angstrom hold part of it (1.6 points of a band of barium with its diffuse 6s,
  //! 0.02 points of one of bcc Cr)
  cutOverlaps = 1u << 8,
};

struct SizeWarningText {
  SizeWarning kind;
  std::string text;
};

//! how the summary words each kind (any one of its texts marks a line of that kind)
const std::vector<SizeWarningText>& sizeWarningTexts() {
  static const std::vector<SizeWarningText> texts = {
      {reducedGrid, "the k-point grid is reduced by symmetry"},
      {fewBands, ", no more than the "},
      {fewBands, " basis functions: no pCOHP"},
      {fewBands, "the degenerate levels left out at the band cut"},
      {notSpanned, "the kept bands do not span the local basis"},
      {notSpanned, " are not orthonormal to "},
      {missingShell, "The default basis of "},
      {missingShell, "The PAW data set of "},
      {belowWindow, " lie below the energy window"},
      {filledByCount, "fills its bands by their count at each k-point"},
      {occupiedBeyondCut, "The bands beyond the band cut (from band "},
      {readOffAtLevel, "the integrated values are read off the curves at the Fermi level"},
      {cutOverlaps, " Angstrom move the spillings below what exact overlaps allow"},
  };
  return texts;
}

enum Program { abinit, qespresso };

struct ValidCalculation {
  Program program;
  std::string name;         //!< folder below tests/data/abinit or tests/data/qe
  std::string controlText;  //!< a few bonds; the basis where the default one warns of itself
  unsigned mayShow;         //!< SizeWarning kinds its input brings on
};

const std::string quiet = "skipCOBI\nskipCOOP\nskipDOS\nskipMadelungEnergy\n";
// nearest neighbours: diamond Si 2.35 A, the one-atom fcc Si metal 2.69 A, fcc Al 2.84 A, bcc Fe 2.48 A,
// GaAs 2.45 A, O2 1.21 A, N2 1.10 A, h-BN 1.45 A, fcc Cu 2.55 A, fcc Ni 2.49 A, H2 0.74 A
const std::string siDiamond = "cohpgenerator from 2.2 to 2.5 type Si type Si\n" + quiet;
const std::string siMetal = "cohpgenerator from 2.6 to 2.8 type Si type Si\n" + quiet;
const std::string alMetal = "cohpgenerator from 2.8 to 2.9 type Al type Al\n" + quiet;
const std::string o2Molecule = "cohpstartenergy -31\ncohpgenerator from 1.1 to 1.3 type O type O\n" + quiet;
const std::string gaAs =
    "basisfunctions Ga 4s 4p 3d\nbasisfunctions As 4s 4p\ncohpstartenergy -20\n"
    "cohpgenerator from 2.3 to 2.6 type Ga type As\n" + quiet;
// ABINIT's Fe.xml holds 3s and 3p in the valence, Quantum ESPRESSO's data set does not
const std::string feAbinit =
    "basisfunctions Fe 3s 4s 3p 3d\ncohpstartenergy -95\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n" + quiet;
const std::string feQE = "basisfunctions Fe 4s 3d\ncohpgenerator from 2.4 to 2.55 type Fe type Fe\n" + quiet;
const std::string cu = "basisfunctions Cu 4s 3d\ncohpgenerator from 2.4 to 2.7 type Cu type Cu\n" + quiet;
const std::string ni =
    "basisfunctions Ni 3s 4s 3p 3d\ncohpstartenergy -110\ncohpgenerator from 2.4 to 2.6 type Ni type Ni\n" + quiet;
// Ni.GGA-PBE-paw.rrkj.xml holds 4s and 3d (and an empty 4p)
const std::string niRrkj = "basisfunctions Ni 4s 3d\ncohpgenerator from 2.4 to 2.6 type Ni type Ni\n" + quiet;
// bcc Cr 2.49 A; Debian's Cr data set holds 3s and 3p in the valence
const std::string cr =
    "basisfunctions Cr 3s 4s 3p 3d\ncohpstartenergy -75\ncohpgenerator from 2.4 to 2.6 type Cr type Cr\n" + quiet;
const std::string hydrogen = "cohpgenerator from 0.6 to 0.9 type H type H\n" + quiet;
// nearest neighbours of bcc Ba 4.35 A; the basis its data set recommends, 5s 6s 5p, lacks the d
// shell its 6s band mixes with
const std::string bariumRecommended =
    "userecommendedbasisfunctions\ncohpgenerator from 4.2 to 4.5 type Ba type Ba\n" + quiet;
const std::string bariumWithD = "basisfunctions Ba 5s 6s 5p 4d\ncohpgenerator from 4.2 to 4.5 type Ba type Ba\n" + quiet;
// rocksalt BaO, Ba-O 2.76 A, with the basis its default basis's warnings lead to: the semicore 5s
// added, the 4d of the data set's core left out
const std::string bariumOxide = "basisfunctions Ba 5s 6s 5p\nbasisfunctions O 2s 2p\ncohpstartenergy -28\n"
                                "cohpgenerator from 2.6 to 2.9 type Ba type O\n" + quiet;
// the default basis of As (4s 4p 3d) on both As atoms, whatever their data sets
const std::string gaAsDefaultBasis = "cohpstartenergy -20\ncohpgenerator from 2.3 to 2.6 type Ga type As\n" + quiet;

const std::vector<ValidCalculation>& validCalculations() {
  static const std::vector<ValidCalculation> table = {
      // ABINIT: kptopt 1 reduces the grid by symmetry; kptopt 2 and 3 and the four-shift set do not
      {abinit, "si", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {abinit, "fe", feAbinit, reducedGrid | notSpanned | readOffAtLevel},
      {abinit, "si_k2", siDiamond, fewBands | notSpanned | readOffAtLevel},
      {abinit, "si_k2_converged", siDiamond, notSpanned | readOffAtLevel},
      {abinit, "gaas", gaAs, reducedGrid | readOffAtLevel},
      {abinit, "si_fourshift", siDiamond, readOffAtLevel},
      {abinit, "si_relax", siDiamond, fewBands | readOffAtLevel},
      {abinit, "si_relaxed", siDiamond, fewBands | readOffAtLevel},
      {abinit, "si_charged", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {abinit, "fe_fixed", feAbinit, reducedGrid | notSpanned | readOffAtLevel},
      {abinit, "si_metal_fd", siMetal, reducedGrid | readOffAtLevel},
      {abinit, "si_metal_cold", siMetal, reducedGrid | readOffAtLevel},
      {abinit, "si_metal_cold5", siMetal, reducedGrid | readOffAtLevel},
      {abinit, "si_metal_mp", siMetal, reducedGrid | readOffAtLevel},
      // Gaussian smearing of 0.1 Ha leaves 0.0007 electrons in band 5, beyond the 4 functions of 3s 3p
      {abinit, "si_metal_gauss", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      {abinit, "si_metal_uniform", siMetal, reducedGrid | readOffAtLevel},
      // states where ABINIT rounds the corners of the box, one of them a little below empty; a box
      // 27 eV wide fills every band in part
      {abinit, "si_metal_uniform_wide", siMetal, reducedGrid | readOffAtLevel | occupiedBeyondCut},
      // Gaussian smearing re-smearing Fermi-Dirac of the physical temperature tphysel
      {abinit, "si_metal_tphysel", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      // the same with cold smearing under a tphysel ten times tsmear, Methfessel-Paxton under one a
      // tenth of it (whose occupations still overshoot 0 and 1) and uniform smearing under a fifth
      {abinit, "si_metal_tphysel_cold", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      {abinit, "si_metal_tphysel_mp", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      {abinit, "si_metal_tphysel_uniform", siMetal, reducedGrid | readOffAtLevel},
      // the same with tphysel a fiftieth of tsmear: ABINIT's rule errs by up to 2.9e-6 there
      {abinit, "si_metal_tphysel_uniform_narrow", siMetal, reducedGrid | readOffAtLevel},
      // and with tphysel 3e-5 of tsmear, below the points at which ABINIT sums the convolution:
      // its occupations lie up to 0.074 of a state from the convolution, on ABINIT's own table
      {abinit, "si_metal_tphysel_uniform_tiny", siMetal, reducedGrid | readOffAtLevel},
      // a fixed moment under double smearing: each channel's occupations put its own level
      {abinit, "si_metal_tphysel_fixed", siMetal, reducedGrid | readOffAtLevel},
      {abinit, "si_excited", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      // prescribed occupations of each k-point and spin (occopt 2, two spin channels), held to the
      // occ of the main output
      {abinit, "si_prescribed_spin", siDiamond, reducedGrid | readOffAtLevel},
      // a spin-polarised insulator with fixed occupations: each channel full up to its own gap
      {abinit, "si_spin_fixed", siDiamond, reducedGrid | readOffAtLevel},
      // the same with the moment held at 2: 5 bands up and 3 down at every k-point, an empty band
      // of a channel below a full one
      {abinit, "si_triplet_fixed", siDiamond, reducedGrid | filledByCount | readOffAtLevel},
      // a fixed moment under cold smearing: one level per channel
      {abinit, "fe_fixed_cold", feAbinit, reducedGrid | notSpanned | readOffAtLevel},
      // the 12-electron data set holds 2s and 2p, which the Si basis (3s 3p) lacks, far below
      // the window; the kept bands, four of them those 2s and 2p, cannot span the 3s 3p basis
      {abinit, "si_two_psp", siDiamond, reducedGrid | missingShell | belowWindow | notSpanned | readOffAtLevel},
      // the same with bands enough for the 2s and 2p of the first atom's data set
      {abinit, "si_two_valences", siDiamond, reducedGrid | missingShell | belowWindow | notSpanned | readOffAtLevel},
      // fcc Al with a data set of the earlier PAW-XML form, on the full grid; 6 bands of a metal
      {abinit, "al_setup", alMetal, notSpanned},
      // bcc Fe with a data set of the earlier form whose functions name their states 1 ... 6
      {abinit, "fe_paw_abinit", feAbinit, reducedGrid | notSpanned | readOffAtLevel},
      // a fixed moment under Gaussian smearing with both channels gapped, each at a level of its own gap
      {abinit, "o2_triplet", o2Molecule, fewBands | notSpanned},
      // fcc Ni with a data set whose projectors drop to zero within one grid step: dual to its
      // pseudo partial waves under ABINIT's integration of the projectors, its bands pass the PAW
      // orthonormality check and no summary line names the set
      {abinit, "ni_rrkj", niRrkj, reducedGrid | notSpanned | readOffAtLevel},
      // GaAs whose As atoms have data sets of 15 and 5 electrons: the 5-electron set keeps 3d in
      // the core, which the default basis of As holds; 10 semicore electrons of As.xml and Ga below
      // the window, on a Gamma-only grid the kept bands do not span the basis
      {abinit, "gaas_two_as", gaAsDefaultBasis, missingShell | belowWindow | notSpanned | readOffAtLevel},
      // H2 with a data set whose s and p states after the bound 1s have no n: the valence is 1s alone,
      // which the default basis holds; its two functions do not span the four bands at Gamma
      {abinit, "h2", hydrogen, notSpanned | readOffAtLevel},
      // bcc Ba read with the basis its data set recommends: occupied bands reach band 8, above the
      // 5 functions of 5s 6s 5p, and those beyond the cut hold 0.22 electrons per cell
      {abinit, "ba_bcc", bariumRecommended,
       reducedGrid | occupiedBeyondCut | fewBands | belowWindow | readOffAtLevel | cutOverlaps},
      // rocksalt BaO on the full 2 x 2 x 2 grid: at 3 of its 8 k-points the kept bands leave Ba d unheld
      {abinit, "bao", bariumOxide, notSpanned | readOffAtLevel},
      // non-self-consistent runs (iscf -2) on grids denser than their self-consistent ones: fixed
      // occupations whose valence top the self-consistent grid missed, and cold smearing at the level of
      // a coarser grid near convergence, with the self-consistent run on the denser grid beside it
      // (at one of its 16 k-points the 6 bands do not span 3s 3p)
      {abinit, "si_nscf", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {abinit, "si_metal_nscf", siMetal, reducedGrid | notSpanned | readOffAtLevel},
      {abinit, "si_metal_cold5_k6", siMetal, reducedGrid | notSpanned | readOffAtLevel},
      // the same metal at ecut 6 Ha on the grid of its density, printed with prtvol 10 and with enunit 1
      {abinit, "si_metal_nscf_prtvol10", siMetal, reducedGrid | readOffAtLevel},
      {abinit, "si_metal_nscf_enunit1", siMetal, reducedGrid | readOffAtLevel},
      // the same metal on an explicit list (kptopt 0) of the whole 3 x 3 x 3 grid, each point of
      // weight 1 in both files, and on the grid ABINIT makes of it (kptopt 3)
      {abinit, "si_metal_nscf_list", siMetal, readOffAtLevel},
      {abinit, "si_metal_nscf_k3", siMetal, readOffAtLevel},
      // fixed occupations on a listed grid of weight 1 beside a band path of weight 0 (a fat-band
      // run): ABINIT's HOMO is the valence top at Gamma, on the path
      {abinit, "si_fatband", siDiamond, fewBands | readOffAtLevel},
      // prtvol 10: a Fermi line after each step of the cycle, the level with the results
      {abinit, "si_metal_prtvol10", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      // enunit 1: the level and _EIG in eV; enunit 2: both in Hartree and in eV
      {abinit, "si_metal_enunit1", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      {abinit, "si_metal_enunit2", siMetal, reducedGrid | occupiedBeyondCut | readOffAtLevel},
      // Quantum ESPRESSO: symmetry is on unless the input sets nosym
      {qespresso, "si", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {qespresso, "si_nosym", siDiamond, fewBands | notSpanned | readOffAtLevel},
      // wf_collect = .false., which pw.x 6 ignores: it writes the whole save folder all the same
      {qespresso, "si_wf_uncollected", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {qespresso, "si_full", siDiamond, readOffAtLevel},
      {qespresso, "gaas", gaAs, reducedGrid | fewBands | readOffAtLevel},
      {qespresso, "gaas_nosym", gaAs, readOffAtLevel},
      {qespresso, "fe", feQE, reducedGrid | notSpanned | readOffAtLevel},
      // the same Fe held at 1 Bohr magneton: a level per spin channel, 0.76 eV apart, with states
      // between them at k-points whose kept bands do not span the basis
      {qespresso, "fe_fixed", feQE, reducedGrid | notSpanned | readOffAtLevel},
      {qespresso, "si_cell", siDiamond, readOffAtLevel},
      {qespresso, "si_skew1", siDiamond, readOffAtLevel},
      {qespresso, "si_skew2", siDiamond, readOffAtLevel},
      {qespresso, "si_skew3", siDiamond, readOffAtLevel},
      {qespresso, "si_super", siDiamond, readOffAtLevel},
      {qespresso, "si_shifted", siDiamond, readOffAtLevel},
      {qespresso, "gaas_cell", gaAs, readOffAtLevel},
      {qespresso, "gaas_skew1", gaAs, readOffAtLevel},
      {qespresso, "gaas_skew2", gaAs, readOffAtLevel},
      {qespresso, "gaas_skew3", gaAs, readOffAtLevel},
      {qespresso, "n2", "cohpgenerator from 1.0 to 1.2 type N type N\n" + quiet, fewBands | notSpanned | readOffAtLevel},
      // H2 with fixed occupations at Gamma: its one occupied state is the level, which counts it half;
      // the second kept band, a diffuse state of the box, is no H 1s combination
      {qespresso, "h2", "basisfunctions H 1s\ncohpgenerator from 0.6 to 0.9 type H type H\n" + quiet,
       notSpanned | readOffAtLevel},
      {qespresso, "hbn", "cohpgenerator from 1.3 to 1.5 type B type N\n" + quiet, notSpanned | readOffAtLevel},
      // an H atom in a base-centred monoclinic cell of unique axis b (ibrav -13), which the data file
      // records by its positive index with the name of its axes
      {qespresso, "h_monoclinic", "basisfunctions H 1s\ncohpgenerator from 3.0 to 3.1 type H type H\n" + quiet,
       reducedGrid | notSpanned | readOffAtLevel},
      {qespresso, "si_charged", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      {qespresso, "si_metal_tetra", siMetal, reducedGrid | readOffAtLevel},
      {qespresso, "si_metal_mag", siMetal, reducedGrid | readOffAtLevel},
      {qespresso, "si_excited", siDiamond, reducedGrid | fewBands | readOffAtLevel},
      // d metals with each tetrahedron method on a coarse grid, and a spin-polarised one
      {qespresso, "cu_tetra", cu, reducedGrid | notSpanned | readOffAtLevel},
      {qespresso, "cu_tetra_lin", cu, reducedGrid | notSpanned | readOffAtLevel},
      {qespresso, "cu_tetra_opt", cu, reducedGrid | notSpanned | readOffAtLevel},
      {qespresso, "ni_tetra", ni, reducedGrid | fewBands | notSpanned | readOffAtLevel},
      // cold smearing with a state at the smearing's greatest occupation
      {qespresso, "cu_cold", cu, reducedGrid | notSpanned | readOffAtLevel},
      // one density's bands on the full grid, occupied by a non-self-consistent run under cold smearing
      // and under each tetrahedron method; and a ferromagnet's, under smearing and Bloechl's tetrahedra
      {qespresso, "cu_nscf_smearing", cu, notSpanned | readOffAtLevel},
      {qespresso, "cu_nscf_tetra", cu, notSpanned | readOffAtLevel},
      {qespresso, "cu_nscf_tetra_lin", cu, notSpanned | readOffAtLevel},
      {qespresso, "cu_nscf_tetra_opt", cu, notSpanned | readOffAtLevel},
      {qespresso, "ni_nscf_smearing", ni, fewBands | notSpanned | belowWindow | occupiedBeyondCut | readOffAtLevel},
      {qespresso, "ni_nscf_tetra", ni, fewBands | notSpanned | belowWindow | readOffAtLevel},
      // a semicore bcc Cr density's bands under smearing and the optimised tetrahedra
      {qespresso, "cr_nscf_smearing", cr, notSpanned | readOffAtLevel | cutOverlaps},
      {qespresso, "cr_nscf_tetra_opt", cr, notSpanned | readOffAtLevel | cutOverlaps},
      // Si in an hcp cell, a metal whose bands on the full grid Bloechl's tetrahedra occupy
      {qespresso, "si_hcp_nscf_tetra", "cohpgenerator from 2.6 to 2.8 type Si type Si\n" + quiet,
       notSpanned | readOffAtLevel},
      // the same Si on a shifted 2 x 2 x 2 grid with nosym_evc: the grid's points and their images under
      // the hexagonal rotations, 12 of one weight and no grid, none standing for another
      {qespresso, "si_hcp_evc", "cohpgenerator from 2.6 to 2.8 type Si type Si\n" + quiet, readOffAtLevel},
      // GaAs whose As species have data sets of 15 and 5 electrons (as abinit/gaas_two_as), Gamma only
      {qespresso, "gaas_two_as", gaAsDefaultBasis, missingShell | belowWindow | notSpanned | readOffAtLevel},
      // the fat-band recipe: the full 2x2x2 grid with weight 1, then the path Gamma-X with weight 0, at
      // which pw.x writes every occupation 0; fixed occupations, Marzari-Vanderbilt smearing, a moment
      // held at 2 (nspin 2), and an nscf run on that list after a self-consistent run on the grid reduced
      // by symmetry, whose data file records the nscf run's nosym and noinv, its scf.in neither
      {qespresso, "si_fatband", siDiamond, fewBands | readOffAtLevel},
      {qespresso, "si_fatband_smearing", siDiamond, fewBands | readOffAtLevel},
      {qespresso, "si_fatband_mag", siDiamond, fewBands | readOffAtLevel},
      {qespresso, "si_fatband_nscf", siDiamond, fewBands | readOffAtLevel},
  };
  return table;
}

//! the fixtures of kinds that tervane refuses, with the kind; they are no valid calculation
const std::vector<std::pair<std::string, std::string>>& refusedFixtures() {
  static const std::vector<std::pair<std::string, std::string>> table = {
      {"abinit/si_dtset", "a run of two data sets"},
      {"abinit/si_bands", "a band-structure run"},
      {"abinit/si_prtwf3", "a _WFK file without coefficients (prtwf 3)"},
      {"abinit/si_spinor", "spinor wavefunctions"},
      {"abinit/si_nc", "a norm-conserving data set"},
      {"abinit/si_netcdf", "wavefunctions in netCDF form"},
      {"abinit/si_nscf_prescribed", "a non-self-consistent run of prescribed occupations, which no file holds"},
      {"abinit/si_nband_kpoints", "a band count of its own at each k-point (nband 6 5)"},
      {"abinit/si_metal_nscf_path", "a non-self-consistent run on a list of a grid and a band path, all of weight 1"},
      {"abinit/si_metal_tphysel_unresolved", "occupations above 2, off a table that cannot resolve tphysel"},
      {"qe/si_gamma", "Gamma-point storage of half the plane waves"},
      {"qe/si_noncolin", "non-collinear spin"},
      {"qe/si_spinorbit", "spin-orbit coupling"},
      {"qe/si_bands", "a band-structure run"},
      {"qe/c_ultrasoft", "an ultrasoft data set"},
      {"qe/c_normcons1", "a norm-conserving data set (UPF version 1)"},
      {"qe/si_normcons2", "a norm-conserving data set (UPF version 2)"},
  };
  return table;
}

std::string dataFolder(const ValidCalculation& c) {
  return sourcePath(std::string("tests/data/") + (c.program == abinit ? "abinit/" : "qe/") + c.name);
}

std::string rowName(const ValidCalculation& c) { return std::string(c.program == abinit ? "abinit/" : "qe/") + c.name; }

//! a scratch copy of the calculation with its tervanein (a folder of its own for each variant);
//! an ABINIT run's data sets are put beside it, since its "files" file names them relative to the folder
std::string preparedCopy(const ValidCalculation& c, const std::string& variant = "") {
  const std::string copy = copyCalculationFolder(
      dataFolder(c), std::string("valid-") + (c.program == abinit ? "abinit-" : "qe-") + c.name + variant);
  if (c.program == abinit) {
    const std::string files = copy + "/" + c.name + ".files";
    std::istringstream lines(readWholeFile(files));
    std::ostringstream rewritten;
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
      if (number > 5 && line.compare(0, 7, "../psp/") == 0) {
        line = line.substr(7);
        fs::copy_file(sourcePath("tests/data/abinit/psp/" + line), copy + "/" + line,
                      fs::copy_options::overwrite_existing);
      }
      rewritten << line << "\n";
    }
    std::ofstream(files, std::ios::trunc) << rewritten.str();
  }
  std::ofstream(copy + "/tervanein") << c.controlText;
  return copy;
}

//! the lines under the summary's heading, without their "  - "
std::vector<std::string> summaryLines(const std::string& runLog) {
  std::vector<std::string> lines;
  const std::size_t heading = runLog.find("Warnings above that change the results");
  if (heading == std::string::npos) return lines;
  std::istringstream rest(runLog.substr(runLog.find('\n', heading) + 1));
  std::string line;
  while (std::getline(rest, line) && line.compare(0, 4, "  - ") == 0) lines.push_back(line.substr(4));
  return lines;
}

//! the summary lines that no kind in mayShow accounts for
std::vector<std::string> unexpectedSummaryLines(const std::string& runLog, unsigned mayShow) {
  std::vector<std::string> unexpected;
  for (const std::string& line : summaryLines(runLog)) {
    const auto& texts = sizeWarningTexts();
    const bool allowed = std::any_of(texts.begin(), texts.end(), [&](const SizeWarningText& t) {
      return (mayShow & t.kind) != 0 && line.find(t.text) != std::string::npos;
    });
    if (!allowed) unexpected.push_back(line);
  }
  return unexpected;
}

//! every result file of the run in plain is in other, byte for byte
void expectSameResultFiles(const std::string& plain, const std::string& other) {
  int compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(plain)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".tervane") continue;
    EXPECT_EQ(readWholeFile(other + "/" + name), readWholeFile(entry.path().string())) << name;
    ++compared;
  }
  EXPECT_GE(compared, 3);
}

}  // namespace

// The table's own matching: a summary made of one line of each kind and one reader line.
TEST(ValidCalculations, SummaryLinesAreMatchedOnlyByTheKindsARowAllows) {
  const std::string log =
      "INFO: something\n"
      "Warnings above that change the results (docs/guide.md explains them):\n"
      "  - the k-point grid is reduced by symmetry: bonds equivalent by symmetry can get different values.\n"
      "  - The calculation holds 8 bands, no more than the 8 basis functions, so none lies beyond the cut.\n"
      "  - x.abo: spinmagntarget 0 holds the magnetic moment fixed, so each spin channel has a Fermi level\n"
      "Total time\n";
  EXPECT_EQ(summaryLines(log).size(), 3u);
  EXPECT_EQ(unexpectedSummaryLines(log, reducedGrid | fewBands).size(), 1u);
  EXPECT_EQ(unexpectedSummaryLines(log, reducedGrid).size(), 2u);
  EXPECT_EQ(unexpectedSummaryLines(log, notSpanned | missingShell | belowWindow).size(), 3u);
  EXPECT_TRUE(unexpectedSummaryLines("no summary\n", none).empty());
}

// Every folder of tests/data is a row of one table or the other, and every row is a folder:
// a fixture added without a row, or a row whose folder is missing, fails here.
TEST(ValidCalculations, EveryFixtureIsEitherAValidCalculationOrOfAKindThatIsRefused) {
  std::set<std::string> rows;
  for (const ValidCalculation& c : validCalculations()) {
    EXPECT_TRUE(rows.insert(rowName(c)).second) << rowName(c) << " is listed twice";
    EXPECT_TRUE(fs::is_directory(dataFolder(c))) << "tests/data/" << rowName(c) << " is missing";
  }
  for (const auto& refused : refusedFixtures()) {
    EXPECT_TRUE(rows.insert(refused.first).second) << refused.first << " is listed twice";
    EXPECT_TRUE(fs::is_directory(sourcePath("tests/data/" + refused.first))) << refused.first << " is missing";
  }
  for (const std::string program : {"abinit", "qe"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(sourcePath("tests/data/" + program))) {
      const std::string name = entry.path().filename().string();
      if (!fs::is_directory(entry.path()) || name == "psp") continue;
      EXPECT_EQ(rows.count(program + "/" + name), 1u) << "tests/data/" << program << "/" << name << " is in no table";
    }
  }
}

TEST(ValidCalculations, EachIsReadWithoutErrorOrAWarningOfTheReader) {
  // Two runs at a time of one thread each: the corpus takes half a minute on two cores.
  std::vector<const ValidCalculation*> present;
  for (const ValidCalculation& c : validCalculations()) {
    if (fs::is_directory(dataFolder(c))) {
      present.push_back(&c);
    } else {
      ADD_FAILURE() << "tests/data/" << rowName(c) << " is missing: a valid calculation of the table is not run";
    }
  }
  std::vector<std::string> folders;
  for (const ValidCalculation* c : present) folders.push_back(preparedCopy(*c));
  std::vector<ProgramRun> runs(present.size());
  for (std::size_t first = 0; first < present.size(); first += 2) {
    std::vector<std::future<ProgramRun>> pair;
    for (std::size_t i = first; i < std::min(first + 2, present.size()); ++i) {
      pair.push_back(std::async(std::launch::async, [&folders, i] { return runTervaneIn(folders[i], "OMP_NUM_THREADS=1"); }));
    }
    for (std::size_t i = 0; i < pair.size(); ++i) runs[first + i] = pair[i].get();
  }
  for (std::size_t i = 0; i < present.size(); ++i) {
    const ValidCalculation& c = *present[i];
    const ProgramRun& run = runs[i];
    SCOPED_TRACE(rowName(c));
    EXPECT_EQ(run.exitStatus, 0);
    const std::size_t error = run.standardOutput.find("ERROR");
    EXPECT_EQ(error, std::string::npos)
        << run.standardOutput.substr(error == std::string::npos ? 0 : error, 600);
    for (const std::string& line : unexpectedSummaryLines(run.standardOutput, c.mayShow)) {
      ADD_FAILURE() << "a warning that changes the results: " << line;
    }
  }
}

// pw.x 6.7 ignores wf_collect = .false.: run on qe/si's input with that one line changed, it
// writes every wfc<n>.dat and the data set byte for byte as before, and a data file that differs
// in its <wf_collect> tag (and the run's date and timings) alone. That run is this copy of
// qe/si with the two settings changed, and its results are those of qe/si to the byte.
TEST(ValidCalculations, QuantumEspressoRunWithWfCollectFalseGivesTheResultsOfTheSameRunWithTrue) {
  const ValidCalculation si{qespresso, "si", siDiamond, reducedGrid | fewBands | readOffAtLevel};
  const std::string plain = preparedCopy(si, "-wf-collect-true");
  const std::string uncollected = copyCalculationFolder(plain, "valid-qe-si-wf-collect-false");
  ASSERT_TRUE(damage::replaceFirst(uncollected + "/si.scf.in", "wf_collect *= *\\.true\\.", "wf_collect  = .false."));
  ASSERT_TRUE(damage::replaceFirst(uncollected + "/si.save/data-file-schema.xml", "<wf_collect>true</wf_collect>",
                                   "<wf_collect>false</wf_collect>"));
  const ProgramRun plainRun = runTervaneIn(plain, "OMP_NUM_THREADS=1");
  const ProgramRun run = runTervaneIn(uncollected, "OMP_NUM_THREADS=1");
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.standardOutput;
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardOutput.find("ERROR"), std::string::npos) << run.standardOutput;
  EXPECT_TRUE(unexpectedSummaryLines(run.standardOutput, si.mayShow).empty()) << run.standardOutput;
  expectSameResultFiles(plain, uncollected);
}

// pw.x takes prefix pwscf and, for outdir, ESPRESSO_TMPDIR of its environment or else the working
// folder, where the input gives none (pw.x 6.7, run here: a blank ESPRESSO_TMPDIR counts as unset,
// and an outdir in the input wins over it). qe/si's run without the two lines is that run with its
// save folder so named and placed, and its results are qe/si's to the byte.
TEST(ValidCalculations, QuantumEspressoRunWithoutPrefixAndOutdirIsReadWhereThePwxDefaultsPutIt) {
  const ValidCalculation si{qespresso, "si", siDiamond, reducedGrid | fewBands | readOffAtLevel};
  const std::string plain = preparedCopy(si, "-named");
  const ProgramRun plainRun = runTervaneIn(plain, "ESPRESSO_TMPDIR=elsewhere OMP_NUM_THREADS=1");
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.standardOutput;
  struct Case {
    const char* name;
    const char* saveFolder;   //!< where pw.x wrote its save folder
    const char* environment;  //!< the ESPRESSO_TMPDIR of the run
    const char* refused;      //!< empty: read with qe/si's results
  };
  const std::vector<Case> cases = {
      {"unset", "pwscf.save", "", ""},
      {"blank", "pwscf.save", "ESPRESSO_TMPDIR=' '", ""},
      {"a folder", "scratch/pwscf.save", "ESPRESSO_TMPDIR=scratch", ""},
      {"a folder with a slash", "scratch/pwscf.save", "ESPRESSO_TMPDIR=scratch/", ""},
      // where it looked, why, and where a data folder of the prefix lies instead: the advice
      // given is the unset case above
      {"a folder, the save folder not in it", "pwscf.save", "ESPRESSO_TMPDIR=scratch",
       "directory scratch/pwscf.save/ can NOT be found.\nWARNING: si.scf.in gives no prefix, so pw.x took pwscf, "
       "and no outdir, so pw.x took ESPRESSO_TMPDIR, set here to 'scratch'.\nWARNING: ./pwscf.save holds a data "
       "file; if it is the run of si.scf.in, leave ESPRESSO_TMPDIR unset (or outdir = './' in si.scf.in) to read "
       "it."},
      // the advice given is the folder case above
      {"unset, the save folder in a folder", "scratch/pwscf.save", "",
       "ERROR: Quantum ESPRESSO needs the pw.x input of the self-consistent run under a name ending in \"scf.in\" "
       "(not \"nscf.in\") and the PREFIX.save folder it writes, with data-file-schema.xml (or data-file.xml) and "
       "the UPF data sets: found si.scf.in, but not the folder ./pwscf.save/ it names: si.scf.in gives no prefix, so "
       "pw.x took pwscf, and no outdir, so pw.x took the working folder, ESPRESSO_TMPDIR being unset here; "
       "scratch/pwscf.save holds a data file; if it is the run of si.scf.in, set ESPRESSO_TMPDIR=scratch (or "
       "outdir = 'scratch' in si.scf.in) to read it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = copyCalculationFolder(plain, std::string("valid-qe-si-defaults-") + c.name);
    ASSERT_TRUE(damage::replaceFirst(folder + "/si.scf.in", " *prefix *= *'si'\n", ""));
    ASSERT_TRUE(damage::replaceFirst(folder + "/si.scf.in", " *outdir *= *'./'\n", ""));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".tervane") fs::remove(entry.path());
    }
    fs::create_directories(fs::path(folder + "/" + c.saveFolder).parent_path());
    fs::rename(folder + "/si.save", folder + "/" + c.saveFolder);
    const std::string environment = std::string(*c.environment ? c.environment : "env -u ESPRESSO_TMPDIR") +
                                    " OMP_NUM_THREADS=1";
    const ProgramRun run = runTervaneIn(folder, environment);
    if (*c.refused) {
      EXPECT_NE(run.exitStatus, 0);
      EXPECT_NE(run.standardOutput.find(c.refused), std::string::npos) << run.standardOutput;
      continue;
    }
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput.find("ERROR"), std::string::npos) << run.standardOutput;
    EXPECT_TRUE(unexpectedSummaryLines(run.standardOutput, si.mayShow).empty()) << run.standardOutput;
    expectSameResultFiles(plain, folder);
  }
}

// The input file is held against the input the data file records of its run. The same run's
// input written otherwise - positions in alat, Bohr or Angstrom units, the lattice constant as
// A in Angstrom, cards with braces, comments and blank lines, names in capitals and Fortran's
// D exponents - is the input of that run, and its results are qe/si's to the byte.
TEST(ValidCalculations, QuantumEspressoInputOfTheSameRunWrittenOtherwiseIsReadAlike) {
  const ValidCalculation si{qespresso, "si", siDiamond, reducedGrid | fewBands | readOffAtLevel};
  const std::string plain = preparedCopy(si, "-as-written");
  const ProgramRun plainRun = runTervaneIn(plain, "OMP_NUM_THREADS=1");
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.standardOutput;
  // pw.x's Bohr radius of the version that wrote qe/si, Angstrom
  const double bohr = 0.52917720859;
  const auto digits = [](double value) {
    std::ostringstream text;
    text.precision(17);
    text << value;
    return text.str();
  };
  const std::string positions = "ATOMIC_POSITIONS crystal\nSi 0.00 0.00 0.00\nSi 0.25 0.25 0.25";
  struct Case {
    std::string name, pattern, replacement;
  };
  const std::vector<Case> cases = {
      {"alat", positions, "ATOMIC_POSITIONS alat\nSi 0.00 0.00 0.00\nSi -0.25 0.25 0.25"},
      {"bohr", positions, "ATOMIC_POSITIONS {bohr}\nSi 0 0 0\nSi -2.565 2.565 2.565"},
      {"angstrom", positions,
       "ATOMIC_POSITIONS (angstrom)\nSi 0 0 0\nSi " + digits(-2.565 * bohr) + " " + digits(2.565 * bohr) + " " +
           digits(2.565 * bohr)},
      {"A", "celldm\\(1\\) = 10.26", "A = " + digits(10.26 * bohr)},
      {"comments", "K_POINTS automatic\n", "! the grid\nK_POINTS {automatic}\n\n# four each way\n"},
      {"capitals", "ecutwfc   = 30.0", "ECUTWFC = 3.0D1 ! Ry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = copyCalculationFolder(plain, "valid-qe-si-as-written-" + c.name);
    ASSERT_TRUE(damage::replaceFirst(folder + "/si.scf.in", c.pattern, c.replacement));
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".tervane") fs::remove(entry.path());
    }
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.standardOutput.find("ERROR"), std::string::npos) << run.standardOutput;
    expectSameResultFiles(plain, folder);
  }
}

// Si diamond under fixed occupations fills 4 of its 8 bands with 8 electrons at every k-point.
// A basis of 3s alone (2 functions) cuts after band 2, so the bands beyond hold 8 - 2 x 2 = 4
// electrons; the basis the warning advises (4 to 8 functions: 3s 3p is 8) keeps them all.
TEST(ValidCalculations, ElectronsOfBandsBeyondTheCutAreWarnedOfAndTheAdvisedBasisKeepsThem) {
  struct Case {
    ValidCalculation cut;
    std::string warning;
    ValidCalculation advised;
    std::string electronsKept;  //!< the occupations' count the advised basis reads, all of nelect
  };
  const std::vector<Case> table = {
      // Si with its 3p left out: the valence bands reach band 4
      {{abinit, "si", "basisfunctions Si 3s\n" + siDiamond, none},
       "WARNING: The bands beyond the band cut (from band 3 of 8 on) hold 4.0000 electrons per cell, which the "
       "charges and every integrated value miss, since the occupied bands reach band 4 and the basis has 2 "
       "functions: a basis of 4 to 8 functions keeps them (docs/guide.md, \"The band cut\"). The basis of Si lacks "
       "3p, which its PAW data set fills: basisfunctions Si 3s 3p adds it; do that first.",
       {abinit, "si", "basisfunctions Si 3s 3p\n" + siDiamond, none}, "against the 8.0000 electrons"},
      // bcc Ba with the basis its data set recommends: the 6s band mixes with 5d, which it lacks; a
      // d shell brings the basis to 10 functions, within the advice
      {{abinit, "ba_bcc", bariumRecommended, none},
       "WARNING: The bands beyond the band cut (from band 6 of 12 on) hold 0.2189 electrons per cell, which the "
       "charges and every integrated value miss, since the occupied bands reach band 8 and the basis has 5 "
       "functions: a basis of 8 to 12 functions keeps them (docs/guide.md, \"The band cut\"). The basis of Ba has "
       "no d function, though its PAW data set has d partial waves: basisfunctions Ba 5s 6s 5p 4d adds one (4d, "
       "which the data set keeps in the core; no basis set here holds a d shell of Ba that the data set treats as "
       "valence).",
       {abinit, "ba_bcc", bariumWithD, none}, "against the 10.0000 electrons"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.cut.name);
    const ProgramRun cut = runTervaneIn(preparedCopy(c.cut, "-cut"), "OMP_NUM_THREADS=1");
    EXPECT_EQ(cut.exitStatus, 0);
    EXPECT_NE(cut.standardOutput.find(c.warning), std::string::npos) << cut.standardOutput;
    const ProgramRun kept = runTervaneIn(preparedCopy(c.advised, "-advised"), "OMP_NUM_THREADS=1");
    EXPECT_EQ(kept.exitStatus, 0);
    EXPECT_EQ(kept.standardOutput.find("beyond the band cut (from band"), std::string::npos) << kept.standardOutput;
    EXPECT_EQ(kept.standardOutput.find("left out at the band cut"), std::string::npos) << kept.standardOutput;
    EXPECT_NE(kept.standardOutput.find(c.electronsKept), std::string::npos) << kept.standardOutput;
  }
}

// Debian's H.xml lists 1s, then an s and a p state without n: the shells of its valence are 1s
// alone, so the recommended basis is H 1s (not 1p 1s) and no shell goes missing from it.
TEST(ValidCalculations, StatesWithoutNAddNoShellToTheRecommendedBasis) {
  const ValidCalculation h2{abinit, "h2", "userecommendedbasisfunctions\n" + hydrogen, notSpanned | readOffAtLevel};
  const ProgramRun run = runTervaneIn(preparedCopy(h2, "-recommended"), "OMP_NUM_THREADS=1");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.standardOutput.find("recommended basis functions:\nH 1s \n"), std::string::npos) << run.standardOutput;
  EXPECT_EQ(run.standardOutput.find("1p"), std::string::npos) << run.standardOutput;
  EXPECT_TRUE(unexpectedSummaryLines(run.standardOutput, h2.mayShow).empty()) << run.standardOutput;
}

namespace {
//! one line of a FATBAND file: the k-point's number, the band energy (eV) and the weight
struct FatBandLine {
  int kpoint = 0;
  double energy = 0.0;
  double weight = 0.0;
};

std::vector<FatBandLine> fatBandLines(const std::string& path) {
  std::vector<FatBandLine> lines;
  std::istringstream text(readWholeFile(path));
  std::string line;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    FatBandLine read;
    words >> read.kpoint >> read.energy >> read.weight;
    if (words) lines.push_back(read);
  }
  return lines;
}
}  // namespace

// The fat-band recipe run by pw.x: only the path, the k-points of weight 0, is written. The two
// atoms of the Si diamond are equivalent (inversion maps one onto the other and k onto -k, time
// reversal -k back onto k), so at every path point their orbital weights summed over each
// degenerate level are equal; and the self-consistent run on the listed points and the nscf run
// on the same list after a self-consistent run on the reduced grid are one calculation, to
// pw.x's convergence. The moment held at 2 breaks that equivalence in pw.x's own solution
// (its output gives the atoms the charges 1.8312 and 1.8468 and the moments 0.4281 and 0.4205),
// so there only the path is checked.
TEST(ValidCalculations, QuantumEspressoFatBandRunsGiveEquivalentAtomsEqualWeightsAndBothRoutesAlike) {
  const std::string control = "createFatband Si 3s 3p\n" + siDiamond;
  const std::vector<std::string> names = {"si_fatband", "si_fatband_nscf", "si_fatband_smearing", "si_fatband_mag"};
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string folder = preparedCopy({qespresso, name, control, none}, "-fatbands");
    const ProgramRun run = runTervaneIn(folder, "OMP_NUM_THREADS=1");
    ASSERT_EQ(run.exitStatus, 0) << run.standardOutput;
    folders.push_back(folder);
    const std::size_t spins = name == "si_fatband_mag" ? 2 : 1;
    for (const std::string orbital : {"3s", "3p"}) {
      SCOPED_TRACE(orbital);
      const std::vector<FatBandLine> first = fatBandLines(folder + "/FATBAND_Si1_" + orbital + ".tervane");
      const std::vector<FatBandLine> second = fatBandLines(folder + "/FATBAND_Si2_" + orbital + ".tervane");
      ASSERT_EQ(first.size(), 3 * 8 * spins);
      ASSERT_EQ(second.size(), first.size());
      // each k-point's bands of one spin channel, in groups of one energy to the printed digits
      for (std::size_t start = 0; start < first.size();) {
        std::size_t end = start + 1;
        while (end < first.size() && end % 8 != 0 && std::abs(first[end].energy - first[start].energy) <= 0.005) ++end;
        double firstSum = 0.0, secondSum = 0.0;
        for (std::size_t i = start; i < end; ++i) {
          EXPECT_EQ(first[i].kpoint, 9 + static_cast<int>(i / (8 * spins)));
          EXPECT_EQ(second[i].kpoint, first[i].kpoint);
          EXPECT_EQ(second[i].energy, first[i].energy);
          firstSum += first[i].weight;
          secondSum += second[i].weight;
        }
        if (spins == 1) {
          EXPECT_NEAR(firstSum, secondSum, 0.0015 * static_cast<double>(end - start))
              << "k-point " << first[start].kpoint << ", bands from line " << start + 1;
        }
        start = end;
      }
    }
  }
  for (const std::string file : {"FATBAND_Si1_3s", "FATBAND_Si1_3p", "FATBAND_Si2_3s", "FATBAND_Si2_3p"}) {
    SCOPED_TRACE(file);
    const std::vector<FatBandLine> scf = fatBandLines(folders[0] + "/" + file + ".tervane");
    const std::vector<FatBandLine> nscf = fatBandLines(folders[1] + "/" + file + ".tervane");
    ASSERT_EQ(nscf.size(), scf.size());
    for (std::size_t i = 0; i < scf.size(); ++i) {
      EXPECT_EQ(nscf[i].kpoint, scf[i].kpoint);
      EXPECT_NEAR(nscf[i].energy, scf[i].energy, 0.0015) << "line " << i + 1;
      EXPECT_NEAR(nscf[i].weight, scf[i].weight, 0.0015) << "line " << i + 1;
    }
  }
}
