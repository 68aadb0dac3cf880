tarnel_test(test_save_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_save_file.cpp LINKS Qt6::Core)
