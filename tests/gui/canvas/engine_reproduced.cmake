tarnel_test(test_engine_reproduced SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_engine_reproduced.cpp LINKS canvas)
