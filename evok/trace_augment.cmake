# Random variation of threshold-training samples.
tarnel_library(trace_augment
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_augment.h ${CMAKE_CURRENT_LIST_DIR}/trace_augment.cpp
  LINKS torch_tensor)
