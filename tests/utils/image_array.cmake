tarnel_test(test_image_array SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_array.cpp LINKS image_array)
