tarnel_library(synapse
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/synapse.h ${CMAKE_CURRENT_LIST_DIR}/synapse.cpp
  LINKS item outline_entry)
