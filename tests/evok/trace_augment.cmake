tarnel_test(test_trace_augment
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_trace_augment.cpp
  LINKS trace_augment trace_tutor torch_tensor)
