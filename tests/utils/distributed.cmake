tarnel_test(test_distributed
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_distributed.cpp
  LINKS distributed torch_tensor Qt6::Core)
