tarnel_test(test_conventions SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_conventions.cpp)
