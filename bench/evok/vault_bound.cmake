tarnel_benchmark(bench_vault_bound
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_vault_bound.cpp
  LINKS vault_file vault_process vault_trials trace_records Qt6::Core)
