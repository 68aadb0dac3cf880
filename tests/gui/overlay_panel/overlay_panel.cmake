tarnel_test(test_overlay_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_overlay_panel.cpp
  LINKS overlay_panel Qt6::Widgets Qt6::Test)
