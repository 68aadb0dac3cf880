tarnel_test(test_image_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_reader.cpp ${PROJECT_SOURCE_DIR}/tests/utils/image_fixtures.cpp
  LINKS image_reader PkgConfig::TIFF Qt6::Gui)
