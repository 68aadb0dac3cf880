tarnel_test(test_colors
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_colors.cpp
  LINKS colors Qt6::Gui)
