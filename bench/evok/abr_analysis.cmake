tarnel_benchmark(bench_abr_analysis
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_analysis.cpp
  LINKS corlev_cutoff crest_scan trace_records)
