tarnel_benchmark(bench_abr_readers
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_readers.cpp
  LINKS trace_reader vault_reader vault_process trace_records Qt6::Core)
