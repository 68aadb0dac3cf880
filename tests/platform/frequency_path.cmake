tarnel_test(test_frequency_path SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_frequency_path.cpp
  LINKS frequency_path cell Qt6::Widgets)
