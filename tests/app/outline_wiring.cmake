tarnel_test(test_outline_wiring
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_outline_wiring.cpp
    ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS tarnel_shell PkgConfig::TIFF Qt6::Widgets Qt6::Test)
