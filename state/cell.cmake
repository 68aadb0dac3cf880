tarnel_library(cell
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cell.h ${CMAKE_CURRENT_LIST_DIR}/cell.cpp
  LINKS item outline_entry)
