#pragma once
// Unit conversions and small constants shared by every station. Units live at
// the boundary: the readers convert Bohr and Hartree once with these values and
// nothing downstream converts again.

#include <complex>

//! Bohr radius in Angstrom; the double one step above 0.52917720859 (bits 0x3FE0EF050A95D807)
constexpr double AUTOA = 0.5291772085900001;
//! one Hartree in electronvolt (bits 0x403B361D40AFAF31)
constexpr double HartreeToElectronVolt = 27.211383860484776;
//! potential in volt of one elementary charge at one Angstrom, e / (4 pi eps0 * 1 A)
//! (bits 0x402CCC9E286F8F57); turns e/A into V and e^2/A into eV
constexpr double EPerAngstromToVolt = 14.399644149416117;
//! pi, 2 pi and 4 pi: the plane-wave phases and the radial transforms carry them
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double fourPi = 12.566370614359172;
//! the complex zero, for clearing complex grids
constexpr std::complex<double> complexzero(0.0, 0.0);

//! the DFT program a PAW data set came from; picks a projector's radial
//! integration rule and radial Fourier transform
enum _PAWProgram { unknown = 0, vasp = 1, abinit = 2, qespresso = 3 };
