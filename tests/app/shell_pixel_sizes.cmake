# Documents holding pixel sizes that give no tiles, through the window.
tarnel_test(test_shell_pixel_sizes
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_pixel_sizes.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
