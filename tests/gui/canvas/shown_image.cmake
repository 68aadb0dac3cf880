tarnel_test(test_canvas_shown_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_shown_image.cpp
  LINKS canvas piece cochlea Qt6::Widgets)
