tarnel_test(test_pool_hand_over SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_pool_hand_over.cpp)
