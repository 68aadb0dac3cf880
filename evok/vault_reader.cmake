# Reader of ABR recordings stored as HDF5, through HDF5's C library.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::HDF5)
  pkg_check_modules(HDF5 REQUIRED IMPORTED_TARGET hdf5)
endif()
tarnel_library(vault_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vault_reader.h ${CMAKE_CURRENT_LIST_DIR}/vault_reader.cpp
  LINKS trace_records PkgConfig::HDF5 Qt6::Core)
