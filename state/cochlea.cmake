tarnel_library(cochlea
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cochlea.h ${CMAKE_CURRENT_LIST_DIR}/cochlea.cpp
  LINKS item piece)
