tarnel_test(test_valid
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_valid.cpp
  LINKS valid torch_frontend)
