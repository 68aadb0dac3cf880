tarnel_test(test_tapper
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_push_button_style.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_warning_faces.cpp
  LINKS tapper Qt6::Widgets)
