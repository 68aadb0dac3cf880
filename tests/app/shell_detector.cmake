# What the model gives, and how it fails, through the whole window.
tarnel_test(test_shell_detector
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_detector.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
