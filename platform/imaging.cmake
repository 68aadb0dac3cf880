tarnel_library(imaging
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/imaging.h ${CMAKE_CURRENT_LIST_DIR}/imaging.cpp
  LINKS image_array Qt6::Core)
