tarnel_test(test_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shell_fixtures.h
    ${CMAKE_CURRENT_LIST_DIR}/test_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_duties.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS tarnel_shell PkgConfig::TIFF Qt6::Widgets)
