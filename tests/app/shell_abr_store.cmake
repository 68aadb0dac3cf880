# The ABR workbench's store and Store through the whole window at its start size.
tarnel_test(test_shell_abr_store
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_abr_store.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
