tarnel_test(test_console_progress SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console_progress.cpp)
