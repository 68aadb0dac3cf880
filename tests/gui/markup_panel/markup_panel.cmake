tarnel_test(test_markup_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_markup_panel.cpp
  LINKS markup_panel tapper colors Qt6::Widgets Qt6::Test)
