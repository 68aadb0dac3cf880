tarnel_test(test_status_strip
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_status_strip.cpp
  LINKS status_strip cochlea piece cell synapse image_array Qt6::Widgets Qt6::Test)
