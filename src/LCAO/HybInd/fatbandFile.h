#pragma once
// The fat-band file of one orbital (or shell) of one atom: for every k-point of
// weight 0, the k-point line and, per spin and band, the band energy relative to
// the Fermi level with the weight of that orbital in the band. Only k-points of
// weight 0 appear, the path of a band-structure calculation; an ordinary
// self-consistent grid gives a file with the title line only.

#include <cstddef>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "LCAO/HybInd/HybIndKpoint.h"

//! "FATBAND_" + atomLabel (symbol for printing and atom number, "Ga1") + "_" + orbitalName + ".tervane"
std::string fatbandFilename(const std::string& atomLabel, const std::string& orbitalName);

//! "# K-Point " + number + " : " + the three fractional coordinates with 14 decimals,
//! right-aligned to the widest of them and separated by one blank
std::string fatbandKpointLine(int kpointNumber, const Eigen::Vector3d& coordinatesFrac);

//! creates the fat-band file of the basis functions rows (summed) of atomLabel: the
//! title, then every k-point of weight exactly 0 with bands lines per spin, energies
//! (eV) relative to fermiLevel. Every k-point of weight 0 must hold its weights.
//! Writes "ERROR: " and throws std::runtime_error when the file cannot be written or a
//! k-point lacks a spin, a band or a row.
void writeFatbandFile(const std::string& filename, const std::string& atomLabel, const std::string& orbitalName,
                      const std::vector<HybIndKpointPtr>& kpoints, std::size_t spins, std::size_t bands,
                      double fermiLevel, const std::vector<int>& rows);
