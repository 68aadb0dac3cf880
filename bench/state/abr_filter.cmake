tarnel_benchmark(bench_abr_filter
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_filter.cpp
  LINKS dsp trace_records)
