tarnel_test(test_base64 SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_base64.cpp)
