tarnel_test(test_image_reader
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_reader.cpp
  LINKS image_reader Qt6::Gui)
