# Peak detection in one ABR waveform, and peak and notch guessing from latency priors.
tarnel_library(crest_scan
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/array_sum.h
    ${CMAKE_CURRENT_LIST_DIR}/peak_search.h
    ${CMAKE_CURRENT_LIST_DIR}/peak_search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trace_stats.h
    ${CMAKE_CURRENT_LIST_DIR}/trace_stats.cpp
    ${CMAKE_CURRENT_LIST_DIR}/latency_prior.h
    ${CMAKE_CURRENT_LIST_DIR}/latency_prior.cpp
    ${CMAKE_CURRENT_LIST_DIR}/crest_scan.h
    ${CMAKE_CURRENT_LIST_DIR}/crest_scan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notch_guess.cpp
  LINKS dsp trace_records)
# Results must not depend on the processor or the build flags: no fused
# multiply-add, even in the functions compiled for wider vector units.
target_compile_options(crest_scan PRIVATE -ffp-contract=off)
