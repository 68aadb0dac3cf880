tarnel_test(test_canvas_shown_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_canvas_shown_image.cpp
  LINKS canvas piece cochlea Qt6::Widgets)
tarnel_test_again(test_canvas_shown_image_engine_only OF test_canvas_shown_image ENVIRONMENT TARNEL_ENGINE_ONLY=1)
