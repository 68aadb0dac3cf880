tarnel_test(test_import_wiring
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_import_wiring.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS tarnel_shell PkgConfig::TIFF Qt6::Widgets Qt6::Test)
