tarnel_test(test_cropping SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cropping.cpp LINKS cropping torch_tensor)
