tarnel_test(test_tone_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tone_panel.cpp
  LINKS tone_panel levels_chart tapper piece Qt6::Widgets Qt6::Test)
