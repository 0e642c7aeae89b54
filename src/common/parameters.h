#pragma once
// File names, name parts, analysis types and comment markers shared by every
// station of a run. Each translation unit holds its own copy of the strings.
// All names are relative to the working directory and compared exactly.

#include <string>

//! the run log written beside standard output
static const std::string logFilename = "tervaneout";
//! the control file read from the working directory
static const std::string controlFilename = "tervanein";

//! band overlaps of k-points that fail the orthonormality test
static const std::string bandOverlapsFilename = "bandOverlaps.tervane";
//! spillings per band
static const std::string bandwiseSpillingFilename = "bandwiseSpilling.tervane";
//! basis table
static const std::string basisFunctionsFilename = "basisFunctions.tervane";
//! densities of states
static const std::string pDOSFilename = "DOSCAR.tervane";
//! Mulliken and Löwdin charges
static const std::string CHARGEFilename = "CHARGE.tervane";
//! gross populations
static const std::string GROSSPOPFilename = "GROSSPOP.tervane";
//! type + suffix: "COOPCAR.tervane", "COHPCAR.tervane", "COBICAR.tervane", "absCOBICAR.tervane"
static const std::string COXPCARFilenameSuffix = "CAR.tervane";
//! prefix + type + list suffix: "ICOOPLIST.tervane", ...
static const std::string ICOXPLISTFilenamePrefix = "I";
//! see ICOXPLISTFilenamePrefix
static const std::string ICOXPLISTFilenameSuffix = "LIST.tervane";
//! bond-weighted distribution of pCOOP
static const std::string bwdfCOOPFilename = "BWDF.tervane";
//! bond-weighted distribution of pCOHP
static const std::string bwdfCOHPFilename = "BWDFCOHP.tervane";
//! default projection archive
static const std::string serializationDefaultFilename = "projectionData.tervane";
//! density of energy
static const std::string densityOfEnergyFilename = "DensityOfEnergy.tervane";
//! overlap matrices per k-point
static const std::string overlapMatrixFilename = "overlapMatrices.tervane";
//! Hamilton matrices per k-point
static const std::string hamiltonMatrixFilename = "hamiltonMatrices.tervane";
//! transfer matrices per k-point
static const std::string transferMatrixFilename = "transferMatrices.tervane";
//! coefficient matrices per k-point
static const std::string coefficientMatrixFilename = "coefficientMatrices.tervane";
//! coefficients after the band re-orthonormalisation
static const std::string bandOrthonormalizedCoefficientMatrxFilename = "coefficientMatricesLSO1.tervane";
//! coefficients in the orthogonalised basis
static const std::string orthogonalizedBasisCoefficientMatrxFilename = "coefficientMatricesLSO2.tervane";
//! prefix + matrix type + suffix: "RealSpaceOverlaps.tervane", "RealSpaceHamiltonians.tervane"
static const std::string slaterKosterFilenamePrefix = "RealSpace";
//! see slaterKosterFilenamePrefix
static const std::string slaterKosterFilenameSuffix = "s.tervane";
//! root-mean-square of the projection
static const std::string rmssFilename = "RMSp.tervane";
//! first part of the LCAO plot file names
static const std::string lcaoRealWavefunctionPlottingFilenamePrefix = "LCAOWaveFunction";
//! last part of an LCAO plot made before the band re-orthonormalisation
static const std::string lcaoRealWavefunctionPlottingSuffixPreLSO = "BeforeLSO1";
//! last part of an LCAO plot made after the band re-orthonormalisation
static const std::string lcaoRealWavefunctionPlottingSuffixPostLSO = "AfterLSO1";
//! first part of the PAW plot file names
static const std::string pawRealWavefunctionPlottingFilenamePrefix = "PAWWaveFunctionPlotOfSpin";
//! first part of the k-space COHP file names
static const std::string kSpaceCohpPrefix = "KspaceCOHPBand";
//! Ewald site potentials
static const std::string SitePotentialFilename = "SitePotentials.tervane";
//! Madelung energies
static const std::string MadelungFilename = "MadelungEnergies.tervane";
//! densities of states in the orthonormalised basis
static const std::string pDOSLSOFilename = "DOSCAR.LSO.tervane";
//! bond-weighted distribution of COBI
static const std::string bwdfCOBIFilename = "BWDFCOBI.tervane";

// Analysis types: select the kind of curve and form file names and the
// "skip" + type keywords.

//! densities of states
static const std::string pDOStype = "DOS";
//! density of energy and pCOHP
static const std::string pCOHPtype = "COHP";
//! pCOOP
static const std::string pCOOPtype = "COOP";
//! COBI
static const std::string COBItype = "COBI";

//! control-file comment markers, separated by single blanks: "!", "#", "//"
static const std::string commentSymbols = "! # //";
//! comment line of the DOS files (begins and ends with a blank)
static const std::string TotalDOSFileCommentLine =
    " DOS and projected DOS file by TERVANE. Energy is shifted such that the Fermi level lies at 0 eV. ";
//! comment line of the density-of-energy file (begins and ends with a blank)
static const std::string DOEFileCommentLine =
    " Density of energy (DOE) file by TERVANE. Energy is shifted such that the Fermi level lies at 0 eV. ";
