tarnel_test(test_parallel_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_parallel_rows.cpp)
