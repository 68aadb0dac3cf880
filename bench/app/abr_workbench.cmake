tarnel_benchmark(bench_abr_workbench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_workbench.cpp ${PROJECT_SOURCE_DIR}/app/abr_workbench.cpp
    ${PROJECT_SOURCE_DIR}/app/abr_workbench.h
  LINKS trace_scope trace_reader vault_reader trace_bank crest_scan corlev_cutoff task_runner trace_records
    torch_tensor Qt6::Widgets)
