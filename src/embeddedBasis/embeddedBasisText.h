#pragma once
// The compressed basis texts compiled into the program. The build generates
// one source per family from src/embeddedBasis/data/<family>/ (see
// cmake/embeddedBasis.cmake); each holds a byte array <family>Zxxx_sto_bz2 and
// its length <family>Zxxx_sto_bz2_len per text, and the table below.

#include <cstddef>
#include <cstdint>

//! one compressed basis text of a family
struct embeddedBasisText {
  //! archive key, "Z" + three-digit atomic number + ".sto" ("Z006.sto")
  const char* key;
  //! first byte of one complete bzip2 stream
  unsigned char* data;
  //! length of the stream in bytes
  std::uint32_t length;
};

//! texts of the bunge family in ascending atomic number (bungeTextCount entries)
extern const embeddedBasisText* const bungeTexts;
extern const std::size_t bungeTextCount;
//! texts of the koga family in ascending atomic number
extern const embeddedBasisText* const kogaTexts;
extern const std::size_t kogaTextCount;
//! texts of the kogaCation family in ascending atomic number
extern const embeddedBasisText* const kogaCationTexts;
extern const std::size_t kogaCationTextCount;
//! texts of the kogaAnion family in ascending atomic number
extern const embeddedBasisText* const kogaAnionTexts;
extern const std::size_t kogaAnionTextCount;
//! texts of the kogaVaspPBEFit family; this build carries none (count 0)
extern const embeddedBasisText* const kogaVaspPBEFitTexts;
extern const std::size_t kogaVaspPBEFitTextCount;
