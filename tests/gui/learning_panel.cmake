tarnel_test(test_learning_panel
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_learning_panel.cpp
  LINKS learning_panel path_chooser config_defaults Qt6::Widgets Qt6::Test)
