tarnel_library(item
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/item.h ${CMAKE_CURRENT_LIST_DIR}/item.cpp
  LINKS outline_entry Qt6::Core)
