tarnel_test(test_roi SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_roi.cpp LINKS roi)
