tarnel_test(test_analyze
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_analyze.cpp
  LINKS analyze piece cochlea cell animal Qt6::Widgets)
