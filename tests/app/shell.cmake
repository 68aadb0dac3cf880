tarnel_test(test_shell
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shell.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS tarnel_shell PkgConfig::TIFF Qt6::Widgets)
