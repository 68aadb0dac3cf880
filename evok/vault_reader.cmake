# Reader of ABR recordings stored as HDF5: the file read through HDF5's C
# library (vault_file, all the reader process links), the experiments built
# from what it read (vault_trials), and the two together (vault_reader).
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::HDF5)
  pkg_check_modules(HDF5 REQUIRED IMPORTED_TARGET hdf5)
endif()
tarnel_library(vault_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_file.h ${CMAKE_CURRENT_LIST_DIR}/vault_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vault_trials.h
  LINKS PkgConfig::HDF5 regular_file)
tarnel_library(vault_trials
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_trials.h ${CMAKE_CURRENT_LIST_DIR}/vault_trials.cpp
  LINKS trace_records)
tarnel_library(vault_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_reader.h ${CMAKE_CURRENT_LIST_DIR}/vault_reader.cpp
  LINKS vault_file vault_trials trace_records)
