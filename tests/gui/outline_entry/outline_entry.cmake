tarnel_test(test_outline_entry
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_outline_entry.cpp
  LINKS item outline_entry Qt6::Widgets)
