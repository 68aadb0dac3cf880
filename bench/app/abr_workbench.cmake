tarnel_benchmark(bench_abr_workbench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_abr_workbench.cpp ${PROJECT_SOURCE_DIR}/app/abr_workbench.cpp
    ${PROJECT_SOURCE_DIR}/app/abr_workbench.h ${PROJECT_SOURCE_DIR}/app/abr_workbench_text.cpp
    ${PROJECT_SOURCE_DIR}/app/user_text.cpp ${PROJECT_SOURCE_DIR}/app/tensor_entry.cpp
  LINKS trace_scope trace_reader vault_reader vault_process trace_bank crest_scan corlev_cutoff task_runner trace_records
    torch_tensor config_defaults plain_text Qt6::Widgets)
