tarnel_test(test_markup_intake
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_markup_intake.cpp
  LINKS markup_intake save piece cochlea cell Qt6::Widgets)
