tarnel_test(test_abr_dsp
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_abr_dsp.cpp ${CMAKE_CURRENT_LIST_DIR}/abr_golden.h
  LINKS dsp trace_records)
