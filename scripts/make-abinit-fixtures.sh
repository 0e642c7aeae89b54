#!/usr/bin/env bash
# Re-makes the ABINIT test calculations under tests/data/abinit/ with Debian's
# ABINIT 9.6.2 and the JTH PAW data sets of the abinit-data package.
#
#   usage: scripts/make-abinit-fixtures.sh [NAME...]
#          (default: si fe si_k2 gaas si_fourshift si_dtset si_bands si_prtwf3 si_spinor si_relax si_relaxed si_nc si_netcdf
#          si_charged fe_fixed
#          si_metal_fd si_metal_cold si_metal_cold5 si_metal_mp si_metal_gauss si_metal_uniform si_metal_uniform_wide si_excited
#          si_spin_fixed si_triplet_fixed fe_fixed_cold si_two_psp si_two_valences al_setup fe_paw_abinit si_metal_tphysel si_metal_tphysel_cold si_metal_tphysel_mp si_metal_tphysel_uniform si_metal_tphysel_uniform_narrow si_metal_tphysel_uniform_tiny si_metal_tphysel_unresolved si_metal_tphysel_fixed o2_triplet ni_rrkj gaas_two_as h2
#          si_nscf si_metal_nscf si_metal_cold5_k6 si_prescribed_spin si_nscf_prescribed si_nband_kpoints ba_bcc
#          si_metal_nscf_prtvol10 si_metal_nscf_enunit1
#          si_fatband si_metal_prtvol10 si_metal_enunit1 si_metal_enunit2
#          si_metal_nscf_list si_metal_nscf_k3 si_metal_nscf_path si_k2_converged bao)
#
# Each tests/data/abinit/NAME/ holds the input NAME.abi and the "files" file
# NAME.files (kept under version control); this script runs ABINIT on them in a
# temporary folder and copies back only the files that tervane reads: the main
# output NAME.abo and NAME_o_WFK, NAME_o_EIG, NAME_o_DOS, NAME_o_DOS_AT0001 where
# they exist. The data sets go to tests/data/abinit/psp/ with their licence.
#
# si_dtset, si_bands, si_prtwf3, si_spinor, si_nc and si_netcdf are calculations of kinds that
# tervane refuses: a run of two datasets (its files NAME_o_DS1_WFK and NAME_o_DS2_WFK are kept), a
# band-structure run along a path, a run with prtwf 3, one with spinors (nspinor 2), one with a
# norm-conserving data set and one that wrote its wavefunctions in netCDF form (NAME_o_WFK.nc). A NAME.den.abi beside
# the input is a self-consistent run made first, in the same folder and with the same data sets,
# for the density (NAME_i_DEN) that the band-structure run reads; its own output is not kept.
# The si_metal_* calculations occupy the bands of a metal (one Si atom in a small fcc cell) by each
# smearing ABINIT offers (occopt 3 to 8), si_metal_uniform_wide by a uniform smearing 1 Ha wide, whose
# states lie where ABINIT rounds the box's corners; si_excited prescribes occupations (occopt 0) that leave an
# empty band below full ones. si_spin_fixed is a spin-polarised insulator with fixed occupations
# (occopt 1, spinmagntarget 0), si_triplet_fixed the same held at a moment of 2, whose channels are
# filled by their band counts (an empty band below a full one), fe_fixed_cold a fixed moment under cold smearing (occopt 4) and
# si_two_psp one element described by two data sets (12 and 4 valence electrons); si_two_valences is
# that Si with bands for a basis holding 2s and 2p, al_setup fcc Al with a data set of the earlier
# PAW-XML form (root paw_setup), fe_paw_abinit bcc Fe with another one whose functions name their
# states by number (1 ... 6) where the states' ids are Fe1 ... Fe6;
# si_metal_tphysel is the metal with Gaussian smearing re-smearing
# Fermi-Dirac of a physical temperature (tphysel), si_metal_tphysel_cold, _mp and _uniform the same
# with cold smearing (occopt 4, tphysel ten times tsmear), Methfessel-Paxton (occopt 6, a tenth)
# and uniform smearing (occopt 8, a fifth) on a 2 x 2 x 2 grid, si_metal_tphysel_uniform_narrow uniform smearing
# under a tphysel a fiftieth of tsmear on a 4 x 4 x 4 grid, si_metal_tphysel_uniform_tiny and
# si_metal_tphysel_unresolved the same under a tphysel of 3e-5 and 1e-5 of tsmear, whose points of the
# convolution do not resolve Fermi-Dirac (the second writes occupations above 2), si_metal_tphysel_fixed Gaussian smearing
# under a tphysel half of tsmear with two spin channels and the moment held at 0.5; o2_triplet an O2 molecule held at a moment of 2 under Gaussian
# smearing, both of whose channels are gapped, each with its own level in its own gap; ni_rrkj fcc Ni with a data set whose projectors drop to
# zero within one grid step (Ni.GGA-PBE-paw.rrkj.xml), and gaas_two_as GaAs whose two As atoms have data
# sets of 15 (3d in the valence) and 5 valence electrons; h2 is an H2 molecule with Debian's H.xml, whose
# s and p states after the bound 1s have no n (unbound partial waves). si_nscf and si_metal_nscf are non-self-consistent
# runs (iscf -2) on the grids of si and si_metal_cold5_k6 (the metal of si_metal_cold5 on a 6 x 6 x 6
# grid) from the density of a self-consistent run on a coarser grid (their NAME.den.abi).
# si_prescribed_spin prescribes occupations for each k-point and spin (occopt 2, nsppol 2), and
# si_nscf_prescribed is a non-self-consistent run of prescribed occupations (occopt 0), which
# tervane refuses, as it does si_nband_kpoints, whose two k-points hold 6 and 5 bands. ba_bcc is bcc Ba, whose occupied bands reach above the five functions of the
# basis its data set recommends (5s 6s 5p). bao is rocksalt BaO with that Ba data set and the LDA O.xml, an
# insulator whose default basis lacks the semicore 5s and holds the 4d of the data set's core. si_metal_nscf_prtvol10 and si_metal_nscf_enunit1 are the
# non-self-consistent metal at ecut 6 Ha on the grid of its density, printed with prtvol 10 and enunit 1.
# si_fatband holds fixed occupations on a listed grid
# beside a band path of weight 0 (kptopt 0), si_metal_prtvol10 prints a Fermi line after each step of the cycle
# (prtvol 10), and si_metal_enunit1 and si_metal_enunit2 print energies in eV (enunit 1) and in both units (enunit 2).
# si_metal_nscf_list is the non-self-consistent metal at ecut 6 Ha on an explicit list (kptopt 0) of the whole
# 3 x 3 x 3 grid (the density of that grid), whose points ABINIT all gives the weight 1, si_metal_nscf_k3 the same
# on the grid ABINIT makes (kptopt 3), and si_metal_nscf_path a list of a grid and a band path of weight 0, which
# tervane refuses.
# Run as root when abinit is not installed yet: it is installed first.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DATA="$ROOT/tests/data/abinit"
CALCS=("$@")
[ ${#CALCS[@]} -gt 0 ] || CALCS=(si fe si_k2 gaas si_fourshift si_dtset si_bands si_prtwf3 si_spinor si_relax si_relaxed si_nc si_netcdf
    si_charged fe_fixed
    si_metal_fd si_metal_cold si_metal_cold5 si_metal_mp si_metal_gauss si_metal_uniform si_metal_uniform_wide si_excited
    si_spin_fixed si_triplet_fixed fe_fixed_cold si_two_psp si_two_valences al_setup fe_paw_abinit si_metal_tphysel si_metal_tphysel_cold si_metal_tphysel_mp si_metal_tphysel_uniform si_metal_tphysel_uniform_narrow si_metal_tphysel_uniform_tiny si_metal_tphysel_unresolved si_metal_tphysel_fixed o2_triplet ni_rrkj gaas_two_as h2
    si_nscf si_metal_nscf si_metal_cold5_k6 si_prescribed_spin si_nscf_prescribed si_nband_kpoints ba_bcc
    si_metal_nscf_prtvol10 si_metal_nscf_enunit1
    si_fatband si_metal_prtvol10 si_metal_enunit1 si_metal_enunit2
    si_metal_nscf_list si_metal_nscf_k3 si_metal_nscf_path si_k2_converged bao)
export OMP_NUM_THREADS=1

if ! command -v abinit >/dev/null 2>&1 || ! dpkg -s abinit-data >/dev/null 2>&1; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y abinit abinit-data
    else
        echo "abinit and abinit-data are missing: sudo apt-get install abinit abinit-data" >&2
        exit 1
    fi
fi
PSPDIR="$(dirname "$(dpkg -L abinit-data | grep -m1 '/psp/Si\.xml$')")"

# The JTH data sets are distributed by Debian under GPL-3+ (see
# /usr/share/doc/abinit-data/copyright); their licence text travels with them.
mkdir -p "$DATA/psp"
for f in Si.xml Si_paw_pw_12el.xml Fe.xml Ga.xml As.GGA_PBE-JTH_sp.xml Al.GGA-PBE-paw.abinit.xml Fe-paw-abinit.xml \
    Ni.GGA-PBE-paw.rrkj.xml As.xml Ba.xml; do
    cp "$PSPDIR/$f" "$DATA/psp/"
done
# The Pseudodojo PAW data set of O (PBE), for o2_triplet.
cp "$PSPDIR/Pseudodojo_paw_pbe_standard/O.xml" "$DATA/psp/O.xml"
# Debian's H.xml (Pseudodojo PAW, LDA; the same file as Pseudodojo_paw_pw_standard/H.xml), for h2.
cp "$PSPDIR/H.xml" "$DATA/psp/H.xml"
# Debian's top-level O.xml (JTH, LDA), beside the LDA Ba.xml for bao.
cp "$PSPDIR/O.xml" "$DATA/psp/O_lda.xml"
# The norm-conserving data set of si_nc, which tervane refuses (PseudoDojo, ONCVPSP, psp8).
cp "$PSPDIR/Pseudodojo_nc_sr_04_pbe_standard_psp8/Si.psp8" "$DATA/psp/"
cp /usr/share/common-licenses/GPL-3 "$DATA/psp/COPYING"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cp -r "$DATA/psp" "$WORK/psp"

for c in "${CALCS[@]}"; do
    src="$DATA/$c"
    [ -f "$src/$c.abi" ] && [ -f "$src/$c.files" ] || { echo "no $c.abi or $c.files in $src" >&2; exit 1; }
    mkdir -p "$WORK/$c"
    cp "$src/$c.abi" "$src/$c.files" "$WORK/$c/"
    SCF="$c"
    if [ -f "$src/$c.den.abi" ]; then
        # Its "files" list is made here: a second one in the folder would be a second candidate.
        cp "$src/$c.den.abi" "$WORK/$c/"
        { printf '%s\n' "$c.den.abi" "$c.den.abo" "${c}_x" "${c}_i" "${c}_t"; tail -n +6 "$src/$c.files"; } \
            > "$WORK/$c/$c.den.list"
        ( cd "$WORK/$c" && abinit < "$c.den.list" > "$c.den.log" 2> "$c.den.err" ) || {
            echo "abinit failed for $c.den.abi:" >&2; tail -30 "$WORK/$c/$c.den.log" >&2; exit 1; }
        SCF="$c.den"
    fi
    ( cd "$WORK/$c" && abinit < "$c.files" > "$c.log" 2> "$c.err" ) || {
        echo "abinit failed for $c:" >&2; tail -30 "$WORK/$c/$c.log" >&2; exit 1; }
    grep -q 'Calculation completed' "$WORK/$c/$c.abo" || { echo "$c: abinit did not complete" >&2; exit 1; }
    grep -q 'converged' "$WORK/$c/$SCF.log" || { echo "$c: SCF did not converge" >&2; exit 1; }

    find "$src" -mindepth 1 ! -name "$c.abi" ! -name "$c.files" ! -name "$c.den.abi" -delete
    cp "$WORK/$c/$c.abo" "$src/"
    for kind in WFK EIG DOS DOS_AT0001 WFK.nc; do
        [ -f "$WORK/$c/${c}_o_$kind" ] && cp "$WORK/$c/${c}_o_$kind" "$src/"
    done
    for dataset in "$WORK/$c/${c}"_o_DS*_WFK; do
        [ -f "$dataset" ] && cp "$dataset" "$src/"
    done
    [ -s "$src/${c}_o_WFK" ] && [ -s "$src/${c}_o_EIG" ] || [ -s "$src/${c}_o_DS1_WFK" ] || [ -s "$src/${c}_o_WFK.nc" ] || {
        echo "$c: _WFK or _EIG missing" >&2; exit 1; }
    printf '%-6s %s\n' "$c" "$(du -sh "$src" | cut -f1)"
done
du -sh "$DATA"
