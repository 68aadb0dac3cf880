tarnel_test(test_palette_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_palette_panel.cpp
  LINKS palette_panel canvas tapper Qt6::Widgets Qt6::Test)
tarnel_test(test_render_panel_rules
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render_panel_rules.cpp
  LINKS palette_panel)
