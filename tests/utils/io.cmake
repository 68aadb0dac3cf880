tarnel_test(test_io
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_io.cpp ${CMAKE_CURRENT_LIST_DIR}/image_fixtures.cpp
  LINKS io torch_tensor PkgConfig::TIFF Qt6::Gui)
