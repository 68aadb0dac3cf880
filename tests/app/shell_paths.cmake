# The detector's ways through the whole window with the test model.
tarnel_test(test_shell_paths
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_paths.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
