tarnel_test(test_trace_bank
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_bank.cpp ${CMAKE_CURRENT_LIST_DIR}/abr_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/store_bytes.h ${CMAKE_CURRENT_LIST_DIR}/store_experiments.h
  LINKS trace_bank trace_records torch_tensor)
