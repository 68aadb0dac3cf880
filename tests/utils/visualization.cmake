tarnel_test(test_visualization
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_visualization.cpp
  LINKS visualization config_defaults torch_tensor Qt6::Gui)
