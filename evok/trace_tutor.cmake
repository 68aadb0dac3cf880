# The threshold-model trainer: an empty library for now.
tarnel_library(trace_tutor SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_tutor.cpp)
