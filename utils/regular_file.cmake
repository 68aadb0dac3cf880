# Reading regular files of bounded size only (recordings, the ABR store).
tarnel_library(regular_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/regular_file.h ${CMAKE_CURRENT_LIST_DIR}/regular_file.cpp)
