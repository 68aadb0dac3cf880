# The configuration tree with the defaults the evaluation and training panels read.
tarnel_library(config_defaults
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_defaults.h ${CMAKE_CURRENT_LIST_DIR}/config_defaults.cpp)
