# Best frequencies of hair cells along the cochlea's frequency paths.
tarnel_library(analyze
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analyze.h ${CMAKE_CURRENT_LIST_DIR}/analyze.cpp
  LINKS cell cochlea piece animal)
