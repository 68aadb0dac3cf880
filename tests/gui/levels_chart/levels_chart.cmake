tarnel_test(test_levels_chart
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_levels_chart.cpp
  LINKS levels_chart Qt6::Widgets Qt6::Test)
