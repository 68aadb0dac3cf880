# The splash screen, and the annotation docks arranged, hidden and brought back.
tarnel_test(test_shell_start
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_start.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
