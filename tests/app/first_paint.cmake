tarnel_test(test_first_paint
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_first_paint.cpp
  LINKS tarnel_shell Qt6::Widgets Qt6::Test)
