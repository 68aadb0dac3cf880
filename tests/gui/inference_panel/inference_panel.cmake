tarnel_test(test_inference_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_inference_panel.cpp
  LINKS inference_panel config_defaults tapper colors Qt6::Widgets Qt6::Test)
