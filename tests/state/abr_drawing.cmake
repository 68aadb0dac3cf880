tarnel_test(test_abr_drawing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_abr_drawing.cpp
  LINKS trace_records Qt6::Widgets)
