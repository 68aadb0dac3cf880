tarnel_test(test_regular_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_regular_file.cpp LINKS regular_file)
