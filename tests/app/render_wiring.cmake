tarnel_test(test_render_wiring
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_render_wiring.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
