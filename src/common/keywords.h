#pragma once
// The control-file vocabulary. Keywords are matched without regard to case, so
// the letter case written here only matters for messages. Each translation unit
// holds its own copy.
//
// Some keywords occur inside others ("BWDF" in "BWDFCOHP" and "bwdfCOBI",
// "basisfunctions" in "writeBasisFunctions", "usecorebasisfunctions" and
// "userecommendedbasisfunctions", "RealSpace" in both plot requests, "Overlap"
// in "overlapCutOffRadius"). A switch counts wherever it stands, so a "BWDFCOHP"
// line switches "BWDF" on too; a keyword's values come from the lines whose first
// word is the keyword, and a line that begins with a longer keyword is none of them.

#include <string>

//! number of points of the energy grid of all energy-resolved results (integer)
static const std::string energyRangePointsKeyword = "cohpsteps";
//! lower end of the energy window, eV relative to the Fermi level (real)
static const std::string energyRangeStartKeyword = "cohpstartenergy";
//! upper end of the energy window, eV relative to the Fermi level (real)
static const std::string energyRangeEndKeyword = "cohpendenergy";
//! keeps the energy window exactly as written (presence)
static const std::string forceExactEnergyWindowKeyword = "forceenergyrange";
//! width of the Gaussian smearing without tetrahedra, eV (real)
static const std::string gaussianSmearingWidthKeyword = "GaussianSmearingWidth";
//! basis set chosen by name (presence, text)
static const std::string basissetSelectionKeyword = "basisset";
//! per element the basis functions to use: symbol, then orbital names (word lists)
static const std::string manualBasisFunctionSelectionKeyword = "basisfunctions";
//! the orbital types (letters s, p, d, f) of elements without "basisfunctions" (text)
static const std::string includeOrbitalsKeyword = "includeOrbitals";
//! writes the basis table (presence)
static const std::string writeBasisFunctionsToFileKeyword = "writeBasisFunctions";
//! rotates the local basis by the angle and axis after the keyword (presence, rest)
static const std::string basisRotationKeyword = "basisRotation";
//! skips the orthonormality check of the PAW bands during the projection (presence)
static const std::string skipPAWOrthonormalityTestKeyword = "skipPAWOrthonormalityTest";
//! skips the re-orthonormalisation of the projected bands (presence)
static const std::string skipBandOrthonormalizationKeyword = "skipReOrthonormalization";
//! keeps bands beyond the number of basis functions (presence)
static const std::string forceIncludeExcessiveBandsKeyword = "doNotIgnoreExcessiveBands";
//! spillings without absolute values (presence)
static const std::string forceOldSpillingKeyword = "doNotUseAbsoluteSpilling";
//! cut-off radius of the real-space overlaps between basis functions, Å (real)
static const std::string forceOverlapCutOffRadiusKeyword = "overlapCutOffRadius";
//! VASP: cell, positions and k-points from "vasprun.xml" alone (presence)
static const std::string vasprunxmlOnly = "onlyReadVasprun.xml";
//! reads binary wavefunction files without memory mapping (presence)
static const std::string noMemoryMappedFiles = "noMemoryMappedFiles";
//! adds core functions to the local basis (presence)
static const std::string coreBasisFunctionsKeyword = "usecorebasisfunctions";
//! Hamilton matrices in the basis as projected, not orthogonalised (presence)
static const std::string forceHCCEFockianMethodKeyword = "doNotOrthogonalizeBasis";
//! writes the spillings per band (presence)
static const std::string printBandwiseSpillings = "bandwiseSpilling";
//! prints the spillings of every k-point in the run log (presence)
static const std::string printKpointwiseSpillings = "kpointwiseSpilling";
//! one two-centre bond per line (lines)
static const std::string interactionPairKeyword = "cohpbetween";
//! two-centre bonds from a distance range (lines)
static const std::string interactionPairGeneratorKeyword = "cohpgenerator";
//! bond-weighted distribution of pCOOP; the value is the width (presence, real)
static const std::string bwdfKeyword = "BWDF";
//! bond-weighted distribution of pCOHP as well (presence)
static const std::string bwdfCOHPKeyword = "BWDFCOHP";
//! the older construction of the Hamilton matrices (presence)
static const std::string oldHCCEMethod = "forceV1HMatrix";
//! energy curves directly from the tetrahedron method (presence)
static const std::string skipDifferentiationForTetrahedronMethod = "useOriginalTetrahedronMethod";
//! number of decimal places of the energy-resolved and list files (presence, unsigned)
static const std::string decimalPlacesForOutputFiles = "useDecimalPlaces";
//! selects no bonds (presence)
static const std::string noInteractionKeyword = "noInteractions";
//! basis functions from the valence configurations of the PAW data sets (presence)
static const std::string recommendedBasisFunctionsKeyword = "userecommendedbasisfunctions";
//! saves the projected system; the text value is the archive name (presence, text)
static const std::string serializationSaveKeyword = "saveProjectionToFile";
//! loads the projected system instead of projecting (presence, text)
static const std::string serializationLoadKeyword = "loadProjectionFromFile";
//! writes the density of energy (presence)
static const std::string densityOfEnergyKeyword = "DensityOfEnergy";
//! writes the six matrix files (presence)
static const std::string matrixPrintingKeyword = "writeMatricesToFile";
//! first part of "RealSpaceOverlap" and "RealSpaceHamiltonian"
static const std::string slaterKosterKeywordPrefix = "RealSpace";
//! second part of "RealSpaceHamiltonian"; also the matrix type of its writer
static const std::string slaterKosterTypeHamiltonian = "Hamiltonian";
//! second part of "RealSpaceOverlap"
static const std::string slaterKosterTypeOverlap = "Overlap";
//! word of the "RealSpace" requests followed by the lattice layers written (count)
static const std::string realSpaceLayersWord = "layers";
//! root-mean-square of the projection (presence)
static const std::string rmssKeyword = "RMSp";
//! PAW plot request; followed by the k-point number (from 1), a blank and the plot parameters
static const std::string pawRealWavefunctionPlottingKeyword = "printPAWRealSpaceWavefunction kpoint ";
//! LCAO plot request; followed by the k-point number (from 1), a blank and the plot parameters
static const std::string lcaoRealWavefunctionPlottingKeyword = "printLCAORealSpaceWavefunction kpoint ";
//! PAW plots without the fast Fourier transform (presence)
static const std::string dontUseFFTForPAWRealspaceWavefunctionPlottingKeyword = "noFFTforVisualization";
//! rotates the local basis towards the shortest bonds (presence)
static const std::string autoRotationKeyword = "autoRotate";
//! no DOS files (presence)
static const std::string skipDOSKeyword = "skipDOS";
//! no COOP curve and list files (presence)
static const std::string skipCOOPKeyword = "skipCOOP";
//! no COHP curve and list files (presence)
static const std::string skipCOHPKeyword = "skipCOHP";
//! k-space COHP files; the rest of the line selects what is written (presence, rest)
static const std::string kspaceCohpMatrixKeyword = "kspaceCOHP";
//! no charge file (presence)
static const std::string skipMullikenLoewdinKeyword = "skipPopulationAnalysis";
//! no gross-population file (presence)
static const std::string skipGrossPopKeyword = "skipGrossPopulation";
//! PAW-only run: ends after the PAW checks and plots (presence)
static const std::string noLCAOAnalysisKeyword = "skipProjection";
//! no Ewald sum, no site-potential and Madelung files (presence)
static const std::string skipMadelungKeyword = "skipMadelungEnergy";
//! no COBI files (presence)
static const std::string skipCOBIKeyword = "skipCOBI";
//! one multi-centre bond per line (presence, lines)
static const std::string threeCenterInteractionPairKeyword = "cobibetween";
//! bond-weighted distribution of COBI as well (presence)
static const std::string bwdfCOBIKeyword = "bwdfCOBI";
//! DOS in the orthonormalised basis (presence)
static const std::string orthonormalizedDOSKeyword = "LSODos";
//! generates multi-centre bonds (presence, lines)
static const std::string mcInteractionGeneratorKeyword = "cobigenerator";
//! settings of the Ewald sum, read from every line holding it (lines)
static const std::string ewaldSumKeyword = "EwaldSum";
//! accuracy of the Ewald sum as 10 to the minus value (real)
static const std::string EwaldAccuracyKeyword = "EwaldAccuracy";

// Basis-set names: the "basisset" value is trimmed and lowered before it is
// compared with the lower-case names; the others name the sets in messages.

//! the Bunge basis set in messages and per element
static const std::string bungeBasisSetName = "Bunge";
//! "basisset" value selecting the Bunge set
static const std::string bungeBasisSetNameLower = "bunge";
//! the Koga basis set in messages and per element
static const std::string kogaBasisSetName = "Koga";
//! "basisset" value selecting the Koga set
static const std::string kogaBasisSetNameLower = "koga";
//! option word selecting the anionic Koga variant for an element
static const std::string kogaAnionicKeyword = "anionic";
//! the anionic Koga variant
static const std::string kogaAnionicBasisSetName = "Koga-";
//! option word selecting the cationic Koga variant for an element
static const std::string kogaCationicKeyword = "cationic";
//! the cationic Koga variant
static const std::string kogaCationicBasisSetName = "Koga+";
//! the basis set fitted to VASP PBE data
static const std::string pbeVaspFit2015Name = "pbeVaspFit2015";
//! "basisset" value selecting the VASP PBE fit
static const std::string pbeVaspFit2015NameLower = "pbevaspfit2015";
