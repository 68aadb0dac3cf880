# What a new user meets in the annotation window at its start size: ASSIGN
# FREQ and the footer beside the messages.
tarnel_test(test_shell_first_use
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_first_use.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
