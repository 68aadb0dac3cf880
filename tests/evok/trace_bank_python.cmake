# The store both ways with python3-torch (tests/data/abr/store/make_store.py);
# reported as skipped where python3-torch is not installed.
tarnel_test(test_trace_bank_python
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_bank_python.cpp ${CMAKE_CURRENT_LIST_DIR}/store_experiments.h
  LINKS trace_bank trace_records torch_tensor Qt6::Core)
if(TEST test_trace_bank_python)
  set_tests_properties(test_trace_bank_python PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
