# The annotation workbench through the whole window: counts, commands, the
# shown piece and the selection agreeing across its panels.
tarnel_test(test_shell_agreement
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_agreement.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
