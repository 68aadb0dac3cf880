# The bounded reader of ABR store files: our own zip reader and unpickler,
# free of the tensor library (the fuzz target links it alone).
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::LIBDEFLATE)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
endif()
tarnel_library(trace_bank_reader
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../trace_bank_reader.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_bank_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_pickle.h
    ${CMAKE_CURRENT_LIST_DIR}/store_pickle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_zip.h
    ${CMAKE_CURRENT_LIST_DIR}/store_zip.cpp
  LINKS regular_file PkgConfig::LIBDEFLATE)
