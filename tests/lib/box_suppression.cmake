tarnel_test(test_box_suppression SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_box_suppression.cpp LINKS box_suppression)
