# The ABR workbench page, built from the shell's own source.
tarnel_test(test_abr_workbench
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_abr_workbench.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_abr_batch_cancel.cpp
    ${PROJECT_SOURCE_DIR}/app/abr_workbench.h
    ${PROJECT_SOURCE_DIR}/app/abr_workbench.cpp
    ${PROJECT_SOURCE_DIR}/app/tensor_plugin/experiment_store.cpp
    ${PROJECT_SOURCE_DIR}/app/tensor_entry.cpp
    ${PROJECT_SOURCE_DIR}/app/abr_workbench_text.h
    ${PROJECT_SOURCE_DIR}/app/abr_workbench_text.cpp
    ${PROJECT_SOURCE_DIR}/app/user_text.h
    ${PROJECT_SOURCE_DIR}/app/user_text.cpp
  LINKS trace_scope trace_reader vault_reader vault_process trace_bank crest_scan corlev_cutoff task_runner trace_records
    torch_tensor config_defaults plain_text Qt6::Widgets Qt6::Test)
if(TARGET test_abr_workbench)
  # A workbench given no store of its own opens it through the plugin.
  add_dependencies(test_abr_workbench tarnel_tensors)
endif()
