tarnel_test(test_trace_bank_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_bank_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/store_bytes.h
  LINKS trace_bank_reader)
