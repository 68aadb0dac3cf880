tarnel_test(test_path_chooser
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_path_chooser.cpp
  LINKS path_chooser Qt6::Widgets Qt6::Test)
