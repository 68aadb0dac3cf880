# Reader of threshold-training recordings with their analysed-threshold companions.
tarnel_library(corpus_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/corpus_reader.h ${CMAKE_CURRENT_LIST_DIR}/corpus_reader.cpp
  LINKS trace_records trace_reader torch_tensor Qt6::Core)
