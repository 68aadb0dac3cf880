tarnel_test(test_abr_model
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_abr_model.cpp
  LINKS trace_records)
