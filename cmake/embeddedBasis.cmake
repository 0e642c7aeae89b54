# The basis texts of src/embeddedBasis/data/<family>/ are compressed with bzip2
# at build time and compiled into the embeddedBasis library as byte arrays, one
# generated source per family, so that a run needs no basis files on disk.

find_program(TERVANE_BZIP2_EXECUTABLE bzip2 REQUIRED)

set(_basisDataDir "${CMAKE_SOURCE_DIR}/src/embeddedBasis/data")
set(_basisGeneratedDir "${CMAKE_BINARY_DIR}/generated/embeddedBasis")
file(MAKE_DIRECTORY "${_basisGeneratedDir}")

foreach(family IN ITEMS bunge koga kogaCation kogaAnion kogaVaspPBEFit)
  file(GLOB _texts CONFIGURE_DEPENDS "${_basisDataDir}/${family}/*.sto")
  set(_output "${_basisGeneratedDir}/${family}Texts.cpp")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND "${CMAKE_COMMAND}"
            -DFAMILY=${family}
            -DTEXT_DIR=${_basisDataDir}/${family}
            -DOUTPUT=${_output}
            -DBZIP2=${TERVANE_BZIP2_EXECUTABLE}
            -P "${CMAKE_SOURCE_DIR}/cmake/embedBasisTexts.cmake"
    DEPENDS ${_texts} "${CMAKE_SOURCE_DIR}/cmake/embedBasisTexts.cmake"
    COMMENT "Compressing and embedding the ${family} basis texts"
    VERBATIM)
  target_sources(embeddedBasis PRIVATE "${_output}")
endforeach()
