tarnel_test(test_coords SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_coords.cpp)
